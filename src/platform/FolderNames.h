// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names found in a folder the way a file system that ignores letter case finds
// them: asset folders are made and copied on such systems, so "Korrekt.WAV" or
// "SOUNDS" must serve where "korrekt.wav" or "Sounds" is looked for.
#include <QDir>
#include <QString>
#include <QStringList>

namespace kf {

// The entries of a folder without "." and "..", in one fixed order (UTF-16
// code units), so that every run picks the same one where several could serve.
QStringList ListFolder(const QString &AFolder, QDir::Filters AFilter);

// A name in composed form: a folder copied from a system that stores umlauts
// decomposed still matches.
QString ComposedName(const QString &AName);

// The entry that stands for AName: AName itself if listed, else the first entry
// that equals it (composed) ignoring the case of A-Z only. Empty if none does.
QString FindNameNoCase(const QStringList &AEntries, const QString &AName);

} // namespace kf
