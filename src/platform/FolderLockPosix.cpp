// SPDX-License-Identifier: GPL-3.0-or-later
// The folder lock's POSIX form: flock on the folder as the local fast path,
// /proc for who lives on this system, O_EXCL for the lock file.
#include "FolderLockInternal.h"

#include "FileIo.h"

#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kf::folderlock {

namespace {
QByteArray Native(const QString &APath) { return QFile::encodeName(APath); }

int WriteAll(int AFd, const QByteArray &AData) { return WriteFully(AFd, AData.constData(), AData.size()); }

QByteArray ReadProcFile(const char *APath, int *AErrno = nullptr)
{
    const int fd = ::open(APath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (AErrno)
            *AErrno = errno;
        return {};
    }
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? QByteArray(buf, n) : QByteArray();
}
} // namespace

qint64 BootNs()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// In clock ticks since boot.
qint64 ProcessStart(qint64 APid)
{
    int e = 0;
    const QByteArray stat = ReadProcFile(QByteArray("/proc/" + QByteArray::number(APid) + "/stat").constData(), &e);
    if (stat.isEmpty())
        return e == ENOENT || e == ESRCH ? -1 : -2;
    // "pid (name) state ppid ...": the name may hold anything, even ") ".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -2;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (!fields.isEmpty() && (fields[0] == "Z" || fields[0] == "X"))
        return -1; // dead, only not yet reaped
    bool ok = false;
    const qint64 start = fields.size() > 19 ? fields[19].toLongLong(&ok) : 0; // field 22
    return ok ? start : -2;
}

TIdentity RealIdentity()
{
    TIdentity id;
    id.Workstation = QSysInfo::machineHostName();
    const QByteArray boot = ReadProcFile("/proc/sys/kernel/random/boot_id").trimmed();
    char ns[128];
    const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns);
    if (!boot.isEmpty() && n > 0)
        id.System = QString::fromLatin1(boot + '/' + QByteArray(ns, int(n)));
    id.Process = ::getpid();
    id.Start = ProcessStart(id.Process);
    return id;
}

TLook Look(const QString &APath, qint64 AMaxBytes)
{
    TLook r;
    const int fd = ::open(Native(APath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return r;
    TFileStamp stamp;
    if (FreshStampOf(fd, stamp)) {
        r.Exists = true;
        r.MTimeNs = stamp.MTimeNs;
        QByteArray buf(qsizetype(AMaxBytes), Qt::Uninitialized);
        qint64 got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf.data() + got, size_t(AMaxBytes - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
            if (got == AMaxBytes)
                break;
        }
        buf.truncate(qsizetype(got));
        r.Text = std::move(buf);
    }
    ::close(fd);
    return r;
}

bool ServerNow(const QString &AProbePath, qint64 &ANowNs)
{
    const QByteArray probe = Native(AProbePath);
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    TFileStamp stamp;
    // A write, so that file systems that stamp creation with the client's
    // clock still give the server's.
    const bool ok = WriteAll(fd, QByteArray(1, '.')) == 0 && FreshStampOf(fd, stamp);
    ::close(fd);
    ::unlink(probe.constData());
    ANowNs = stamp.MTimeNs;
    return ok;
}

TCreate CreateExclusive(const QString &APath, const TFileAccess &AAccess, const QByteArray &AText, bool &AWritten)
{
    const QByteArray path = Native(APath);
    AWritten = false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(CreationMode(AAccess)));
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST || e == EINTR)
            return TCreate::Exists;
        // Some network file systems refuse an exclusive create of an existing
        // file with another error (sshfs: EPERM), and the holder may have let
        // go again before we look.
        struct stat st;
        if (::lstat(path.constData(), &st) == 0)
            return TCreate::Exists;
        return e == EPERM || e == EACCES ? TCreate::Refused : TCreate::Impossible;
    }
    ApplyFileAccess(fd, AAccess);
    const bool written = WriteAll(fd, AText) == 0;
    // Closing sends the text to the server (NFS reports write errors here).
    AWritten = ::close(fd) == 0 && written;
    return TCreate::Created;
}

void Overwrite(const QString &APath, const QByteArray &AText)
{
    const int fd = ::open(Native(APath).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        WriteAll(fd, AText);
        ::close(fd);
    }
}

void Remove(const QString &APath) { ::unlink(Native(APath).constData()); }

TLocalLock::TLocalLock(const QString &ADir, const QString &ALocalName) : FDir(ADir), FLocalName(ALocalName) {}

bool TLocalLock::Open()
{
    FHandle = ::open(Native(FDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return FHandle >= 0;
}

TLocalLock::TTry TLocalLock::Try()
{
    if (::flock(int(FHandle), LOCK_EX | LOCK_NB) == 0) {
        FHeld = true;
        return TTry::Held;
    }
    if (errno == EWOULDBLOCK || errno == EINTR)
        return TTry::Wait;
    Release();
    return TTry::NotHere;
}

void TLocalLock::Release()
{
    if (FHandle >= 0)
        ::close(int(FHandle)); // releases the flock
    FHandle = -1;
    FHeld = false;
}

} // namespace kf::folderlock
