// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lists of ids stored as comma text: ids joined by ",", with no blanks added;
// an id holding a comma or a double quote is put in double quotes with inner
// quotes doubled. Blanks belong to the ids.
#include <QString>
#include <QStringList>

namespace kf {

// Splits at commas outside double quotes. Empty text gives an empty list;
// empty fields count ("a,,b" gives three ids).
QStringList SplitCommaText(const QString &AText);
QString JoinCommaText(const QStringList &AIds);

} // namespace kf
