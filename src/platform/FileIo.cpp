// SPDX-License-Identifier: GPL-3.0-or-later
// The portable part of the file layer; the system calls are in FileIoPosix.cpp
// and FileIoWin.cpp.
#include "FileIo.h"
#include "FileIoInternal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <cstring>

namespace kf {

namespace {
TFileFaultHook GHook;

// The temporary file of a whole-file write is ".kringelfix-tmp." + the target's
// name + "." + six letters or digits: hidden, and a name no person picks, so
// that cleaning up can never take a file of someone else's (a "users.ini.backup"
// kept by hand). The target's part is shortened where the whole would not fit a
// file name.
const QString KTempPrefix = QStringLiteral(".kringelfix-tmp.");
constexpr int KTempRandomLength = 6;
constexpr qsizetype KMaxNameBytes = 255;

bool IsTempChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool EndsInTempRandom(const QString &AName)
{
    if (AName.size() < KTempRandomLength + 1 || AName[AName.size() - KTempRandomLength - 1] != u'.')
        return false;
    for (qsizetype i = AName.size() - KTempRandomLength; i < AName.size(); ++i)
        if (!IsTempChar(AName[i]))
            return false;
    return true;
}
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

bool HeldBySpreadsheet(const QString &APath, QString *AError)
{
    if (!OpenInSpreadsheet(APath))
        return false;
    Fail(AError, QStringLiteral("open in a spreadsheet program"));
    return true;
}

QByteArray AppendBytes(qint64 AOldSize, char ALast, const QByteArray &AHeaderIfNew, const QByteArray &AData)
{
    if (AOldSize == 0)
        return AHeaderIfNew + AData;
    QByteArray out;
    if (ALast != '\n' && ALast != '\r')
        out = QByteArrayLiteral("\r\n");
    return out + AData;
}

QString TempStem(const QString &ATargetName)
{
    QString name = ATargetName;
    while (!name.isEmpty() &&
           QFile::encodeName(KTempPrefix + name).size() + 1 + KTempRandomLength > KMaxNameBytes)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    return KTempPrefix + name + u'.';
}

QString RandomTempPart()
{
    static const char KChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString r(KTempRandomLength, u'x');
    for (QChar &c : r)
        c = QChar::fromLatin1(KChars[QRandomGenerator::global()->bounded(int(sizeof(KChars) - 1))]);
    return r;
}

TReadResult ReadToEnd(qint64 AKnownSize, qint64 AMaxBytes, QByteArray &ABytes,
                      const std::function<qint64(char *AData, qint64 AMax)> &ARead)
{
    if (AKnownSize > AMaxBytes)
        return TReadResult::Failed;
    QByteArray bytes(qsizetype(AKnownSize) + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > AMaxBytes)
                return TReadResult::Failed;
            bytes.resize(std::min<qint64>(AMaxBytes + 1, got * 2 + 4096));
        }
        const qint64 n = ARead(bytes.data() + got, bytes.size() - got);
        if (n < 0)
            return TReadResult::Failed;
        if (n == 0)
            break;
        got += n;
    }
    if (got > AMaxBytes)
        return TReadResult::Failed;
    bytes.truncate(qsizetype(got));
    ABytes = std::move(bytes);
    return TReadResult::Ok;
}

// Their age is measured against APath, just written: on a share both times
// are the file server's, whatever this machine's clock says.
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
    const QString stem = TempStem(target.fileName());
    TFileStamp written;
    if (!FreshStampOf(APath, written))
        return;
    const qint64 nowSec = written.MTimeNs / 1000000000;
    const QStringList names = QDir(target.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.size() != stem.size() + KTempRandomLength || !name.startsWith(stem) || !EndsInTempRandom(name))
            continue;
        const QFileInfo fi(target.path() + u'/' + name);
        if (fi.isFile() && !fi.isSymLink() && nowSec - fi.lastModified().toSecsSinceEpoch() > 60)
            QFile::remove(fi.filePath());
    }
}

} // namespace fileio

bool IsAtomicWriteTemp(const QString &AFileName)
{
    return AFileName.startsWith(KTempPrefix) && AFileName.size() > KTempPrefix.size() + KTempRandomLength + 1 &&
           EndsInTempRandom(AFileName);
}

void SetFileFaultHook(TFileFaultHook AHook) { GHook = std::move(AHook); }

bool MakePath(const QString &ADir, QString *AError)
{
    if (const int e = fileio::Fault(TFileOp::MakePath, ADir))
        return fileio::FailErrno(AError, e);
    // Top down, so that every new folder follows the one it is made in.
    const QString clean = QDir::cleanPath(QFileInfo(ADir).absoluteFilePath());
    QStringList missing;
    for (QString p = clean; !QFileInfo(p).exists(); p = QFileInfo(p).absolutePath()) {
        missing.prepend(p);
        if (p == QFileInfo(p).absolutePath())
            break;
    }
    for (const QString &p : std::as_const(missing))
        if (!MakeFolderFollowingParent(p))
            break;
    if (QFileInfo(clean).isDir())
        return true;
    return fileio::Fail(AError, QStringLiteral("cannot create folder"));
}

QString SpreadsheetLockPath(const QString &APath)
{
    const QFileInfo fi(APath);
    return fi.path() + QStringLiteral("/.~lock.") + fi.fileName() + u'#';
}

bool OpenInSpreadsheet(const QString &APath) { return QFileInfo::exists(SpreadsheetLockPath(APath)); }

} // namespace kf
