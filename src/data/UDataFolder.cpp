// SPDX-License-Identifier: GPL-3.0-or-later
#include "UDataFolder.h"

#include "FileIo.h"
#include "FolderLock.h"
#include "SystemInfo.h"
#include "TextUtil.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace {
QString GDataFolder; // empty until decided

QString WithDelimiter(const QString &APath)
{
    return APath.endsWith(u'/') ? APath : APath + u'/';
}

// Whether the documents data folder is the user's own: on this machine's
// disk, and not a link to a folder elsewhere (a practice may link it to its
// share, whose files follow the share's folder).
bool UsersOwnFolder(const QString &AFolder)
{
    QString existing = QDir::cleanPath(AFolder);
    while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    if (kf::IsNetworkFileSystem(existing))
        return false;
    const QFileInfo fi(QDir::cleanPath(AFolder));
    if (!fi.exists())
        return true;
    const QString parent = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return !fi.isSymLink() && fi.canonicalFilePath() == parent + u'/' + fi.fileName();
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
        // Neither our own write's temp file nor a spreadsheet's or a
        // workstation's lock file is data; a copied lock would keep the
        // protocol locked. Every other file is someone's, whatever its name.
        const QString name = fi.fileName();
        if (kf::IsAtomicWriteTemp(name) || kf::IsFolderLockFileName(name) ||
            (name.startsWith(QStringLiteral(".~lock.")) && name.endsWith(u'#')))
            continue;
        kf::CopyFileNoOverwrite(fi.filePath(), to + fi.fileName()); // a failed copy is skipped
    }
}

QString ChooseDataFolder(const QString &AProgramFolder, const QString &ADocumentsFolder, bool ASwitch)
{
    const QString p = WithDelimiter(AProgramFolder);
    if (ASwitch || !IsWritableFolder(p)) {
        const QString d = WithDelimiter(ADocumentsFolder);
        kf::SetOwnerOnlyFolder(UsersOwnFolder(d) ? d : QString());
        if (IsWritableFolder(d)) {
            MigrateToDocuments(p, d);
            return d;
        }
    }
    kf::SetOwnerOnlyFolder(QString());
    return p;
}

QString DataFolder()
{
    if (GDataFolder.isEmpty())
        GDataFolder = ChooseDataFolder(ProgramFolder(), DocumentsDataFolder(), DocumentsSwitchGiven());
    return GDataFolder;
}

bool WriteHandedOverFile(const QString &APath, const QByteArray &ABytes)
{
    // The folder as decided, never deciding it here.
    const QString data = GDataFolder.isEmpty() ? QString() : QDir::cleanPath(GDataFolder);
    const QString dir = QDir::cleanPath(QFileInfo(APath).absolutePath());
    std::optional<kf::TFolderLock> lock;
    if (!data.isEmpty() && (dir == data || dir.startsWith(data + u'/')))
        lock.emplace(dir); // a holder that never lets go does not keep the user's file from being saved
    return kf::WriteFileAtomic(APath, ABytes, nullptr, kf::TNewFileAccess::OwnerOnly);
}

void SetDataFolderForTesting(const QString &AFolder) { GDataFolder = AFolder.isEmpty() ? QString() : WithDelimiter(AFolder); }

void ResetDataFolder() { GDataFolder.clear(); }
