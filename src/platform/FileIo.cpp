#include "FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace kf {

namespace {
TFileFaultHook GHook;
constexpr int KFolderLockWaitMs = 5000;
int GFolderLockWaitMs = KFolderLockWaitMs;

int Fault(TFileOp AOp, const QString &APath) { return GHook ? GHook(AOp, APath) : 0; }

bool Fail(QString *AError, const QString &AText)
{
    if (AError)
        *AError = AText;
    return false;
}

bool FailErrno(QString *AError, int AErrno) { return Fail(AError, QString::fromLocal8Bit(std::strerror(AErrno))); }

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
// Removes "NAME.XXXXXX" files beside APath that a killed write left, once per
// path and run.
void RemoveWriteLeftovers(const QString &APath)
{
    static QMutex mutex;
    static QSet<QString> done;
    {
        QMutexLocker lock(&mutex);
        if (done.contains(APath))
            return;
        done.insert(APath);
    }
    const QFileInfo target(APath);
    const QString prefix = target.fileName() + u'.';
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const QStringList names = QDir(target.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix) || !IsWriteLeftoverName(name))
            continue;
        const QByteArray p = Native(target.path() + u'/' + name);
        struct stat st;
        if (::lstat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && now.tv_sec - st.st_mtim.tv_sec > 60)
            ::unlink(p.constData());
    }
}
} // namespace

bool IsWriteLeftoverName(const QString &AFileName)
{
    static const QRegularExpression re(QStringLiteral("\\.(csv|txt|ini)\\.[A-Za-z0-9]{6}$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(AFileName).hasMatch();
}

void SetFolderLockWaitForTesting(int AMs) { GFolderLockWaitMs = AMs < 0 ? KFolderLockWaitMs : AMs; }

TFolderLock::TFolderLock(const QString &ADir, int AWaitMs)
{
    if (AWaitMs < 0)
        AWaitMs = GFolderLockWaitMs;
    FFd = ::open(Native(ADir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0)
        return;
    // Short waits first: the usual holder is another instance writing one row.
    for (int tries = 0;; ++tries) {
        if (::flock(FFd, LOCK_EX | LOCK_NB) == 0) {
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
    if (FFd >= 0)
        ::close(FFd); // releases the lock
}

void SetFileFaultHook(TFileFaultHook AHook) { GHook = std::move(AHook); }

bool MakePath(const QString &ADir, QString *AError)
{
    if (const int e = Fault(TFileOp::MakePath, ADir))
        return FailErrno(AError, e);
    if (QDir().mkpath(ADir) && QFileInfo(ADir).isDir())
        return true;
    return Fail(AError, QStringLiteral("cannot create folder"));
}

bool WriteFileAtomic(const QString &APath, const QByteArray &ABytes, QString *AError)
{
    QSaveFile f(APath);
    if (!f.open(QIODevice::WriteOnly))
        return Fail(AError, f.errorString());
    if (const int e = Fault(TFileOp::WriteWhole, APath)) {
        f.write(ABytes.left(ABytes.size() / 2));
        f.cancelWriting();
        return FailErrno(AError, e);
    }
    if (f.write(ABytes) != ABytes.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        return Fail(AError, why);
    }
    if (!f.commit())
        return Fail(AError, f.errorString());
    RemoveWriteLeftovers(APath);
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
    QFile src(ASource);
    if (!src.copy(ATarget))
        return Fail(AError, src.errorString());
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

QString SpreadsheetLockPath(const QString &APath)
{
    const QFileInfo fi(APath);
    return fi.path() + QStringLiteral("/.~lock.") + fi.fileName() + u'#';
}

bool OpenInSpreadsheet(const QString &APath) { return QFileInfo::exists(SpreadsheetLockPath(APath)); }

TLockedWrite AppendLocked(const QString &APath, const QByteArray &AHeaderIfNew, const QByteArray &AData,
                          QString *AError)
{
    if (OpenInSpreadsheet(APath)) {
        Fail(AError, QStringLiteral("open in a spreadsheet program"));
        return TLockedWrite::Locked;
    }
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
        QByteArray out;
        if (oldSize == 0) {
            out = AHeaderIfNew + AData;
        } else {
            char last = '\n';
            if (::pread(fd.Get(), &last, 1, oldSize - 1) == 1 && last != '\n' && last != '\r')
                out = QByteArrayLiteral("\r\n");
            out += AData;
        }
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
    if (OpenInSpreadsheet(APath)) {
        Fail(AError, QStringLiteral("open in a spreadsheet program"));
        return TLockedWrite::Locked;
    }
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

} // namespace kf
