// SPDX-License-Identifier: GPL-3.0-or-later
#include "UDataFolder.h"

#include "FileIo.h"
#include "SystemInfo.h"
#include "TextUtil.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString GDataFolder; // empty until decided

QString WithDelimiter(const QString &APath)
{
    return APath.endsWith(u'/') ? APath : APath + u'/';
}
} // namespace

QString ProgramFolder()
{
    return WithDelimiter(QDir::cleanPath(QFileInfo(kf::ProgramFilePath()).absolutePath()));
}

QString DocumentsDataFolder()
{
    QString docs = kf::ShellDocumentsFolder();
    if (docs.isEmpty())
        docs = kf::UserProfileFolder(); // "USERPROFILE"; "HOME" where there is none
    if (docs.isEmpty())
        docs = ProgramFolder();
    return WithDelimiter(docs) + QStringLiteral("Kringelfix/");
}

bool IsWritableFolder(const QString &AFolder)
{
    if (AFolder.isEmpty() || !kf::MakePath(AFolder))
        return false;
    return kf::ProbeWritableFolder(AFolder, QStringLiteral("schreibprobe.tmp"));
}

bool DocumentsSwitchGiven(const QStringList &AArguments)
{
    for (qsizetype i = 1; i < AArguments.size(); ++i)
        if (kf::SameTextAscii(AArguments[i], QStringLiteral("/eigenedateien")) ||
            kf::SameTextAscii(AArguments[i], QStringLiteral("-eigenedateien")))
            return true;
    return false;
}

bool DocumentsSwitchGiven() { return DocumentsSwitchGiven(kf::ProcessArguments()); }

void MigrateToDocuments(const QString &AProgramFolder, const QString &ADocumentsFolder)
{
    const QString p = WithDelimiter(AProgramFolder), d = WithDelimiter(ADocumentsFolder);
    if (QFileInfo::exists(d + QStringLiteral("users.ini")))
        return;
    if (QFileInfo(p + QStringLiteral("users.ini")).isFile())
        kf::CopyFileNoOverwrite(p + QStringLiteral("users.ini"), d + QStringLiteral("users.ini"));
    const QString from = p + QStringLiteral("Protokolle/"), to = d + QStringLiteral("Protokolle/");
    if (!QFileInfo(from).isDir() || !kf::MakePath(to))
        return;
    const QFileInfoList files = QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &fi : files) {
        // Neither our own write's temp file nor a spreadsheet's lock file is
        // data; a copied lock would keep the protocol locked for good. Every
        // other file is someone's, whatever its name.
        const QString name = fi.fileName();
        if (kf::IsAtomicWriteTemp(name) || (name.startsWith(QStringLiteral(".~lock.")) && name.endsWith(u'#')))
            continue;
        kf::CopyFileNoOverwrite(fi.filePath(), to + fi.fileName()); // a failed copy is skipped
    }
}

QString ChooseDataFolder(const QString &AProgramFolder, const QString &ADocumentsFolder, bool ASwitch)
{
    const QString p = WithDelimiter(AProgramFolder);
    if (ASwitch || !IsWritableFolder(p)) {
        const QString d = WithDelimiter(ADocumentsFolder);
        if (IsWritableFolder(d)) {
            MigrateToDocuments(p, d);
            return d;
        }
    }
    return p;
}

QString DataFolder()
{
    if (GDataFolder.isEmpty())
        GDataFolder = ChooseDataFolder(ProgramFolder(), DocumentsDataFolder(), DocumentsSwitchGiven());
    return GDataFolder;
}

void SetDataFolderForTesting(const QString &AFolder) { GDataFolder = AFolder.isEmpty() ? QString() : WithDelimiter(AFolder); }

void ResetDataFolder() { GDataFolder.clear(); }
