// SPDX-License-Identifier: GPL-3.0-or-later
#include "Edition.h"

#include "IniDocument.h"
#include "TextUtil.h"

#include <QDir>

namespace kf {

namespace {
// Holds the edition for the whole process and works out its starting value. EditionFromStartup
// only returns a letter; it takes effect once the caller passes it to SetEdition, and until then
// Edition answers 'T'.
char GEdition = 'T';
} // namespace

char EditionFromStartup(const QStringList &AArguments, const QString &AProgramFolder)
{
    // 0 means no switch seen; later matches overwrite earlier ones.
    char fromSwitch = 0;
    for (qsizetype i = 1; i < AArguments.size(); ++i) {
        const QString &a = AArguments[i];
        if (a.size() < 2 || (a[0] != u'-' && a[0] != u'/'))
            continue;
        const QString word = a.mid(1);
        if (SameTextAscii(word, QStringLiteral("patient")))
            fromSwitch = 'P';
        else if (SameTextAscii(word, QStringLiteral("therapeut")))
            fromSwitch = 'T';
    }
    // A switch settles the matter, so the INI file is not even read.
    if (fromSwitch)
        return fromSwitch;
    TIniDocument ini;
    if (ini.LoadFromFile(QDir(AProgramFolder).filePath(QStringLiteral("Kringelfix.ini")))) {
        const QString v = ini.ReadString(QStringLiteral("Programm"), QStringLiteral("Ausgabe"), QString());
        if (SameTextAscii(v, QStringLiteral("P")))
            return 'P';
    }
    return 'T';
}

char Edition() { return GEdition; }
// Anything but a capital 'P' becomes 'T', so no third value can be stored.
void SetEdition(char AEdition) { GEdition = AEdition == 'P' ? 'P' : 'T'; }

} // namespace kf
