// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer's POSIX form: flock for the protocol, rename for atomic
// replacement, statx for what the file server has now, O_TMPFILE for the
// write test.
#include "FileIo.h"
#include "FileIoInternal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kf {

using fileio::Fail;
using fileio::FailErrno;
using fileio::Fault;

namespace {
QByteArray Native(const QString &APath) { return QFile::encodeName(APath); }

class TFd {
public:
    explicit TFd(int AFd) : FFd(AFd) {}
    ~TFd() { if (FFd >= 0) ::close(FFd); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// The path still names the file we opened (nobody renamed a new one over it).
bool StillLinked(int AFd, const QByteArray &APath)
{
    struct stat a, b;
    if (::fstat(AFd, &a) != 0 || a.st_nlink == 0)
        return false;
    return ::stat(APath.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a symbolic link points to, followed as far as it goes: the link stays a
// link and its target gets the new text.
QString FinalTarget(const QString &APath)
{
    QFileInfo fi(APath);
    for (int depth = 0; depth < 40 && fi.isSymLink(); ++depth) {
        const QString next = fi.symLinkTarget();
        if (next.isEmpty())
            break;
        fi.setFile(next);
    }
    return fi.isSymLink() ? APath : fi.filePath();
}
} // namespace

int WriteFully(int AFd, const char *AData, qint64 ASize)
{
    while (ASize > 0) {
        const ssize_t n = ::write(AFd, AData, size_t(ASize));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        AData += n;
        ASize -= n;
    }
    return 0;
}

bool WriteFileAtomic(const QString &APath, const QByteArray &ABytes, QString *AError, TNewFileAccess AAccess)
{
    const QString target = FinalTarget(APath);
    const QFileInfo fi(target);
    const QByteArray targetName = Native(target);
    const TFileAccess access = FileAccessFor(target, AAccess);
    const QString stem = fi.path() + u'/' + fileio::TempStem(fi.fileName());
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = Native(stem + fileio::RandomTempPart());
        // No wider than the file it replaces, or a new file's rights.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode_t(CreationMode(access)));
        if (fd < 0 && errno != EEXIST)
            return FailErrno(AError, errno);
    }
    if (fd < 0)
        return FailErrno(AError, EEXIST);

    int e = Fault(TFileOp::WriteWhole, APath);
    if (e != 0)
        WriteFully(fd, ABytes.constData(), ABytes.size() / 2);
    else
        e = WriteFully(fd, ABytes.constData(), ABytes.size());
    if (e == 0)
        e = ApplyFileAccess(fd, access);
    // On the disk before it takes the old file's place; a file system that
    // cannot sync is no reason to fail.
    if (e == 0 && ::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        e = errno;
    // Network file systems may report a failed write only here.
    if (::close(fd) != 0 && e == 0 && errno != EINTR)
        e = errno;
    if (e == 0 && ::rename(temp.constData(), targetName.constData()) != 0)
        e = errno;
    if (e != 0) {
        ::unlink(temp.constData());
        return FailErrno(AError, e);
    }
    fileio::RemoveWriteLeftovers(target);
    return true;
}

bool RemoveFile(const QString &APath, QString *AError)
{
    if (const int e = Fault(TFileOp::Remove, APath))
        return FailErrno(AError, e);
    if (::unlink(Native(APath).constData()) == 0 || errno == ENOENT)
        return true;
    return FailErrno(AError, errno);
}

bool CopyFileNoOverwrite(const QString &ASource, const QString &ATarget, QString *AError)
{
    if (const int e = Fault(TFileOp::Copy, ATarget))
        return FailErrno(AError, e);
    const TFileAccess access = FileAccessFor(ATarget, TNewFileAccess::FollowFolder);
    QFile src(ASource);
    if (!src.copy(ATarget))
        return Fail(AError, src.errorString());
    // The copy took the source's mode, which may be wider than its new place allows.
    const int fd = ::open(Native(ATarget).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        ApplyFileAccess(fd, access);
        ::close(fd);
    }
    return true;
}

bool ProbeWritableFolder(const QString &ADir, const QString &AProbeName)
{
    const QString dir = ADir.endsWith(u'/') ? ADir : ADir + u'/';
    const QByteArray probe = Native(dir + AProbeName);
    if (Fault(TFileOp::Probe, dir + AProbeName))
        return false;
    struct stat st;
    if (::lstat(probe.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(probe.constData());
#ifdef O_TMPFILE
    {
        const int fd = ::open(Native(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
#endif
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::unlink(probe.constData());
    ::close(fd);
    return true;
}

TLockedWrite AppendLocked(const QString &APath, const QByteArray &AHeaderIfNew, const QByteArray &AData,
                          QString *AError)
{
    if (fileio::HeldBySpreadsheet(APath, AError))
        return TLockedWrite::Locked;
    const QByteArray path = Native(APath);
    // A rewrite may rename a new file over the one we opened while we waited
    // for nothing; then start again on the new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const TFileAccess access = FileAccessFor(APath, TNewFileAccess::FollowFolder);
        TFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, mode_t(CreationMode(access))));
        if (fd.Get() < 0) {
            FailErrno(AError, errno);
            return TLockedWrite::Failed;
        }
        if (!access.Existing)
            ApplyFileAccess(fd.Get(), access);
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            FailErrno(AError, e);
            return e == EWOULDBLOCK ? TLockedWrite::Locked : TLockedWrite::Failed;
        }
        if (!StillLinked(fd.Get(), path))
            continue;
        // The size the server has: whether the header is due, and where our
        // rows begin, must not come from a look before another workstation's.
        TFileStamp st;
        if (!FreshStampOf(fd.Get(), st)) {
            FailErrno(AError, errno);
            return TLockedWrite::Failed;
        }
        const off_t oldSize = off_t(st.Size);
        char last = '\n';
        if (oldSize > 0 && ::pread(fd.Get(), &last, 1, oldSize - 1) != 1)
            last = '\n';
        const QByteArray out = fileio::AppendBytes(oldSize, last, AHeaderIfNew, AData);
        int e = 0;
        if (const int injected = Fault(TFileOp::Append, APath)) {
            WriteFully(fd.Get(), out.constData(), out.size() / 2);
            e = injected;
        } else {
            e = WriteFully(fd.Get(), out.constData(), out.size());
        }
        if (e == 0 && ::fdatasync(fd.Get()) != 0)
            e = errno;
        if (e != 0) {
            // No half row may stay behind; the caller keeps the rows.
            if (::ftruncate(fd.Get(), oldSize) == 0)
                ::fdatasync(fd.Get());
            FailErrno(AError, e);
            return TLockedWrite::Failed;
        }
        ::flock(fd.Get(), LOCK_UN);
        return TLockedWrite::Done;
    }
    Fail(AError, QStringLiteral("file keeps being replaced"));
    return TLockedWrite::Locked;
}

TLockedWrite RewriteLocked(const QString &APath, const QByteArray &ABytes, QString *AError)
{
    if (fileio::HeldBySpreadsheet(APath, AError))
        return TLockedWrite::Locked;
    TFd fd(::open(Native(APath).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0 && errno != ENOENT) {
        FailErrno(AError, errno);
        return TLockedWrite::Failed;
    }
    if (fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        FailErrno(AError, e);
        return e == EWOULDBLOCK ? TLockedWrite::Locked : TLockedWrite::Failed;
    }
    return WriteFileAtomic(APath, ABytes, AError) ? TLockedWrite::Done : TLockedWrite::Failed;
}

namespace {
bool StampOf(const struct statx &ASx, TFileStamp &AStamp)
{
    if (!S_ISREG(ASx.stx_mode))
        return false;
    AStamp.Size = qint64(ASx.stx_size);
    AStamp.MTimeNs = qint64(ASx.stx_mtime.tv_sec) * 1000000000 + ASx.stx_mtime.tv_nsec;
    AStamp.Inode = ASx.stx_ino;
    AStamp.Device = (quint64(ASx.stx_dev_major) << 32) | ASx.stx_dev_minor;
    return true;
}

bool FreshStatx(int ADirFd, const char *APath, int AFlags, TFileStamp &AStamp)
{
    struct statx sx;
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO;
    if (::statx(ADirFd, APath, AFlags | AT_STATX_FORCE_SYNC, mask, &sx) == 0)
        return StampOf(sx, AStamp);
    if (errno != ENOSYS && errno != EPERM)
        return false;
    // A kernel or sandbox without statx: the plain look is all there is.
    struct stat st;
    if (::fstatat(ADirFd, APath, &st, AFlags) != 0 || !S_ISREG(st.st_mode))
        return false;
    AStamp.Size = st.st_size;
    AStamp.MTimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    AStamp.Inode = st.st_ino;
    AStamp.Device = st.st_dev;
    return true;
}
} // namespace

bool FreshStampOf(const QString &APath, TFileStamp &AStamp)
{
    return FreshStatx(AT_FDCWD, Native(APath).constData(), 0, AStamp);
}

bool FreshStampOf(int AFd, TFileStamp &AStamp) { return FreshStatx(AFd, "", AT_EMPTY_PATH, AStamp); }

TReadResult ReadWholeFile(const QString &APath, QByteArray &ABytes, qint64 AMaxBytes)
{
    ABytes.clear();
    TFd fd(::open(Native(APath).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == ENOENT ? TReadResult::Missing : TReadResult::Failed;
    TFileStamp st;
    if (!FreshStampOf(fd.Get(), st))
        return TReadResult::Failed;
    // To the end, not to the size: the file may have grown since.
    return fileio::ReadToEnd(st.Size, AMaxBytes, ABytes, [&fd](char *AData, qint64 AMax) -> qint64 {
        for (;;) {
            const ssize_t n = ::read(fd.Get(), AData, size_t(AMax));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    });
}

bool IsNetworkFileSystem(const QString &APath)
{
    struct statfs fs;
    if (::statfs(Native(APath).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs and others)
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
        return true;
    default:
        return false;
    }
}

TForeignHold::TForeignHold(const QString &APath)
{
    const int fd = ::open(Native(APath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    FHandle = fd;
    FHeld = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

TForeignHold::~TForeignHold()
{
    if (FHandle >= 0)
        ::close(int(FHandle));
}

} // namespace kf
