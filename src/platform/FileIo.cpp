// The portable part of the file layer; the system calls are in FileIoPosix.cpp
// and FileIoWin.cpp.
#include "FileIo.h"
#include "FileIoInternal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <cstring>

namespace kf {

namespace {
TFileFaultHook GHook;
constexpr int KFolderLockWaitMs = 5000;
int GFolderLockWaitMs = KFolderLockWaitMs;
} // namespace

namespace fileio {

int Fault(TFileOp AOp, const QString &APath) { return GHook ? GHook(AOp, APath) : 0; }

bool Fail(QString *AError, const QString &AText)
{
    if (AError)
        *AError = AText;
    return false;
}

bool FailErrno(QString *AError, int AErrno) { return Fail(AError, QString::fromLocal8Bit(std::strerror(AErrno))); }

int FolderLockWaitMs(int AWaitMs) { return AWaitMs < 0 ? GFolderLockWaitMs : AWaitMs; }

QByteArray AppendBytes(qint64 AOldSize, char ALast, const QByteArray &AHeaderIfNew, const QByteArray &AData)
{
    if (AOldSize == 0)
        return AHeaderIfNew + AData;
    QByteArray out;
    if (ALast != '\n' && ALast != '\r')
        out = QByteArrayLiteral("\r\n");
    return out + AData;
}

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
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList names = QDir(target.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix) || !IsWriteLeftoverName(name))
            continue;
        const QFileInfo fi(target.path() + u'/' + name);
        if (fi.isFile() && !fi.isSymLink() && fi.lastModified().secsTo(now) > 60)
            QFile::remove(fi.filePath());
    }
}

} // namespace fileio

bool IsWriteLeftoverName(const QString &AFileName)
{
    static const QRegularExpression re(QStringLiteral("\\.(csv|txt|ini)\\.[A-Za-z0-9]{6}$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(AFileName).hasMatch();
}

void SetFolderLockWaitForTesting(int AMs) { GFolderLockWaitMs = AMs < 0 ? KFolderLockWaitMs : AMs; }

void SetFileFaultHook(TFileFaultHook AHook) { GHook = std::move(AHook); }

bool MakePath(const QString &ADir, QString *AError)
{
    if (const int e = fileio::Fault(TFileOp::MakePath, ADir))
        return fileio::FailErrno(AError, e);
    if (QDir().mkpath(ADir) && QFileInfo(ADir).isDir())
        return true;
    return fileio::Fail(AError, QStringLiteral("cannot create folder"));
}

bool CopyFileNoOverwrite(const QString &ASource, const QString &ATarget, QString *AError)
{
    if (const int e = fileio::Fault(TFileOp::Copy, ATarget))
        return fileio::FailErrno(AError, e);
    QFile src(ASource);
    if (!src.copy(ATarget))
        return fileio::Fail(AError, src.errorString());
    return true;
}

QString SpreadsheetLockPath(const QString &APath)
{
    const QFileInfo fi(APath);
    return fi.path() + QStringLiteral("/.~lock.") + fi.fileName() + u'#';
}

bool OpenInSpreadsheet(const QString &APath) { return QFileInfo::exists(SpreadsheetLockPath(APath)); }

} // namespace kf
