// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer's POSIX form: flock for the protocol and the folder, rename
// for atomic replacement, O_TMPFILE for the write test.
#include "FileIo.h"
#include "FileIoInternal.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kf {

using fileio::Fail;
using fileio::FailErrno;
using fileio::Fault;

namespace {
QByteArray Native(const QString &APath) { return QFile::encodeName(APath); }

// Writes everything or reports the errno; retries short writes and EINTR.
int WriteAll(int AFd, const char *AData, qint64 ASize)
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

TFolderLock::TFolderLock(const QString &ADir, int AWaitMs)
{
    AWaitMs = fileio::FolderLockWaitMs(AWaitMs);
    const int fd = ::open(Native(ADir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    FHandle = fd;
    // Short waits first: the usual holder is another instance writing one row.
    for (int tries = 0;; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            FHeld = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return; // no folder locks here
        if (tries >= AWaitMs + 20) { // 20 x 0.1 ms, then 1 ms each
            FBusy = true;
            return;
        }
        QThread::usleep(tries < 20 ? 100 : 1000);
    }
}

TFolderLock::~TFolderLock()
{
    if (FHandle >= 0)
        ::close(int(FHandle)); // releases the lock
}

bool WriteFileAtomic(const QString &APath, const QByteArray &ABytes, QString *AError)
{
    const QString target = FinalTarget(APath);
    const QFileInfo fi(target);
    const QByteArray targetName = Native(target);
    struct stat old;
    const bool existed = ::stat(targetName.constData(), &old) == 0;
    const QString stem = fi.path() + u'/' + fileio::TempStem(fi.fileName());
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = Native(stem + fileio::RandomTempPart());
        // Private until it has the old file's rights; a new file gets the usual ones.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, existed ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            return FailErrno(AError, errno);
    }
    if (fd < 0)
        return FailErrno(AError, EEXIST);

    int e = Fault(TFileOp::WriteWhole, APath);
    if (e != 0)
        WriteAll(fd, ABytes.constData(), ABytes.size() / 2);
    else
        e = WriteAll(fd, ABytes.constData(), ABytes.size());
    if (e == 0 && existed && ::fchmod(fd, old.st_mode & 07777) != 0 && errno != EPERM)
        e = errno;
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

bool StampFile(const QString &APath, TFileStamp &AStamp)
{
    struct stat st;
    if (::stat(Native(APath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    AStamp.Size = st.st_size;
    AStamp.MTimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    AStamp.Id = st.st_ino;
    AStamp.Device = st.st_dev;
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
        TFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (fd.Get() < 0) {
            FailErrno(AError, errno);
            return TLockedWrite::Failed;
        }
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            FailErrno(AError, e);
            return e == EWOULDBLOCK ? TLockedWrite::Locked : TLockedWrite::Failed;
        }
        if (!StillLinked(fd.Get(), path))
            continue;
        struct stat st;
        if (::fstat(fd.Get(), &st) != 0) {
            FailErrno(AError, errno);
            return TLockedWrite::Failed;
        }
        const off_t oldSize = st.st_size;
        char last = '\n';
        if (oldSize > 0 && ::pread(fd.Get(), &last, 1, oldSize - 1) != 1)
            last = '\n';
        const QByteArray out = fileio::AppendBytes(oldSize, last, AHeaderIfNew, AData);
        int e = 0;
        if (const int injected = Fault(TFileOp::Append, APath)) {
            WriteAll(fd.Get(), out.constData(), out.size() / 2);
            e = injected;
        } else {
            e = WriteAll(fd.Get(), out.constData(), out.size());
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
