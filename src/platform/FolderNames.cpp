// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderNames.h"

#include "TextUtil.h"

#include <algorithm>

namespace kf {

// Lists folders in a repeatable order and picks from such a list the entry that stands for a
// wanted name, an exact match winning over any looser one.
QStringList ListFolder(const QString &AFolder, QDir::Filters AFilter)
{
    QStringList names = QDir(AFolder).entryList(AFilter | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(names.begin(), names.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseSensitive) < 0; });
    return names;
}

QString ComposedName(const QString &AName)
{
    return AName.normalized(QString::NormalizationForm_C);
}

QString FindNameNoCase(const QStringList &AEntries, const QString &AName)
{
    if (AEntries.contains(AName))
        return AName;
    // Only the entry is composed, so AName must already be; the entry is returned as listed.
    for (const QString &e : AEntries)
        if (SameTextAscii(ComposedName(e), AName))
            return e;
    return {};
}

} // namespace kf
