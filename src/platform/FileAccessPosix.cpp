// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kf {

namespace {
QMutex GMutex;
QString GOwnerOnly; // cleaned, with a trailing "/"; empty: none

QString Cleaned(const QString &APath)
{
    QString p = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

// At or below the owner-only folder, or on the way to it.
bool OwnerOnlyPlace(const QString &APath)
{
    QMutexLocker lock(&GMutex);
    if (GOwnerOnly.isEmpty())
        return false;
    const QString p = Cleaned(APath);
    return p.startsWith(GOwnerOnly) || GOwnerOnly.startsWith(p);
}

bool StatOf(const QString &APath, struct stat &ASt)
{
    return ::stat(QFile::encodeName(APath).constData(), &ASt) == 0;
}
} // namespace

void SetOwnerOnlyFolder(const QString &AFolder)
{
    QMutexLocker lock(&GMutex);
    GOwnerOnly = AFolder.isEmpty() ? QString() : Cleaned(AFolder);
}

TFileAccess FileAccessFor(const QString &APath, TNewFileAccess AAccess)
{
    TFileAccess a;
    struct stat st;
    if (::lstat(QFile::encodeName(APath).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        a.Known = true;
        a.Existing = true;
        a.Mode = st.st_mode & 07777;
        a.Group = st.st_gid;
        return a;
    }
    return NewFileAccessFor(APath, AAccess);
}

TFileAccess NewFileAccessFor(const QString &APath, TNewFileAccess AAccess)
{
    TFileAccess a;
    if (AAccess == TNewFileAccess::OwnerOnly || OwnerOnlyPlace(APath)) {
        a.Known = true;
        a.Mode = 0600;
        return a;
    }
    struct stat folder;
    if (!StatOf(QFileInfo(APath).absolutePath(), folder))
        return a;
    a.Known = true;
    a.Mode = 0600 | (folder.st_mode & (S_IRGRP | S_IWGRP | S_IROTH));
    a.Group = folder.st_gid;
    return a;
}

int ApplyFileAccess(int AFd, const TFileAccess &AAccess)
{
    struct stat st;
    if (!AAccess.Known || ::fstat(AFd, &st) != 0)
        return 0;
    unsigned mode = AAccess.Mode;
    if (AAccess.Group >= 0 && st.st_gid != gid_t(AAccess.Group) && ::fchown(AFd, uid_t(-1), gid_t(AAccess.Group)) != 0)
        mode &= ~0070u;
    if ((st.st_mode & 07777) != mode && ::fchmod(AFd, mode_t(mode)) != 0 && errno != EPERM)
        return errno;
    return 0;
}

unsigned CreationMode(const TFileAccess &AAccess)
{
    if (!AAccess.Known)
        return 0600;
    // Until ApplyFileAccess has given it its group, the file may belong to
    // another one: that group may have no more than everybody.
    const unsigned group = (AAccess.Mode >> 3) & 7, others = AAccess.Mode & 7;
    return AAccess.Mode & ((group & ~others) != 0 ? 0606u : 0666u);
}

bool MakeFolderFollowingParent(const QString &ADir)
{
    const QByteArray dir = QFile::encodeName(ADir);
    struct stat parent;
    const bool ownerOnly = OwnerOnlyPlace(ADir);
    const bool parentKnown = StatOf(QFileInfo(QDir::cleanPath(ADir)).absolutePath(), parent);
    if (::mkdir(dir.constData(), 0700) != 0)
        return errno == EEXIST && QFileInfo(ADir).isDir();
    // Set explicitly: the umask must neither open a private folder nor close
    // a shared one. Read and enter for the group and others as the parent
    // allows, writing for the group only; its setgid bit passes its group on.
    unsigned mode = 0700;
    struct stat st;
    if (!ownerOnly && parentKnown && ::stat(dir.constData(), &st) == 0) {
        mode |= parent.st_mode & (S_IRWXG | S_IROTH | S_IXOTH | S_ISGID);
        if (st.st_gid != parent.st_gid && ::chown(dir.constData(), uid_t(-1), parent.st_gid) != 0)
            mode &= ~unsigned(S_IRWXG | S_ISGID);
    }
    (void)::chmod(dir.constData(), mode_t(mode));
    return true;
}

} // namespace kf
