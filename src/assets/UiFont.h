// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program asks for Windows fonts by name; these resolve them to what is
// installed here, so every drawing unit gets the same face for the same name.
#include <QFont>
#include <QString>

namespace kf {

// "Segoe UI": Segoe UI, Open Sans, DejaVu Sans; "Arial": Arial, Liberation Sans,
// the first installed. Other names are returned unchanged.
QString UiFontFamily(const QString &AFamily);

// The resolved family at a pixel size.
QFont UiFont(const QString &AFamily, int APixelSize, bool ABold = false);

} // namespace kf
