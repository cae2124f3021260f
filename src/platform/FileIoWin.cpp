// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer's Windows form: share modes where POSIX has flock, MoveFileExW
// for atomic replacement, FlushFileBuffers for fsync, a delete-on-close file
// for the write test. File permissions are left to Windows (a new file takes
// its folder's).
#include "FileIo.h"
#include "FileIoInternal.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <string>
#include <windows.h>

namespace kf {

using fileio::Fail;
using fileio::FailErrno;
using fileio::Fault;

namespace {
// Paths past MAX_PATH need the "\\?\" form, which takes an absolute path
// with backslashes only.
std::wstring Native(const QString &APath)
{
    QString p = QDir::toNativeSeparators(APath);
    if (p.size() >= 248 && QDir::isAbsolutePath(APath) && !p.startsWith(QStringLiteral("\\\\?\\"))) {
        p = QDir::toNativeSeparators(QDir::cleanPath(APath));
        p = p.startsWith(QStringLiteral("\\\\")) ? QStringLiteral("\\\\?\\UNC\\") + p.mid(2)
                                          : QStringLiteral("\\\\?\\") + p;
    }
    return p.toStdWString();
}

bool FailWin(QString *AError, DWORD ACode)
{
    wchar_t *text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, ACode, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString why = n ? QString::fromWCharArray(text, int(n)).trimmed()
                          : QStringLiteral("Windows error %1").arg(ACode);
    ::LocalFree(text);
    return Fail(AError, why);
}

// Another handle's share mode refuses ours.
bool Refused(DWORD ACode) { return ACode == ERROR_SHARING_VIOLATION || ACode == ERROR_LOCK_VIOLATION; }

class THandle {
public:
    explicit THandle(HANDLE AHandle) : FHandle(AHandle) {}
    ~THandle() { Close(); }
    THandle(const THandle &) = delete;
    THandle &operator=(const THandle &) = delete;
    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (Valid())
            ::CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE FHandle;
};

// Writes everything or gives the error code.
DWORD WriteAll(HANDLE AFile, const char *AData, qint64 ASize)
{
    while (ASize > 0) {
        const DWORD chunk = DWORD(qMin<qint64>(ASize, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(AFile, AData, chunk, &written, nullptr))
            return ::GetLastError();
        AData += written;
        ASize -= written;
    }
    return ERROR_SUCCESS;
}

bool SeekTo(HANDLE AFile, qint64 APos)
{
    LARGE_INTEGER at;
    at.QuadPart = APos;
    return ::SetFilePointerEx(AFile, at, nullptr, FILE_BEGIN);
}

// Virus scanners and search indexers open a file for a moment after it
// changed; a rename or delete that meets them is tried again for about half a
// second. A file that stays held (a spreadsheet program) fails after that.
template <typename F> DWORD RetryWhileHeld(F AStep)
{
    for (int i = 0;; ++i) {
        if (AStep())
            return ERROR_SUCCESS;
        const DWORD e = ::GetLastError();
        if ((!Refused(e) && e != ERROR_ACCESS_DENIED) || i >= 35)
            return e;
        ::Sleep(i < 10 ? 1 : 20);
    }
}

// Readers may go on reading; anyone else who writes the file, or holds it
// denying writes (a spreadsheet program), makes this fail with a sharing
// violation, and nobody else can start writing while we hold it.
HANDLE OpenAsOnlyWriter(const QString &APath, DWORD ADisposition)
{
    return ::CreateFileW(Native(APath).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, ADisposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A file that exists (or is being deleted) under that name.
bool Present(const std::wstring &APath)
{
    if (::GetFileAttributesW(APath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD e = ::GetLastError();
    return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}
} // namespace

TFolderLock::TFolderLock(const QString &ADir, int AWaitMs)
{
    AWaitMs = fileio::FolderLockWaitMs(AWaitMs);
    const QString dir = ADir.endsWith(u'/') || ADir.endsWith(u'\\') ? ADir : ADir + u'/';
    const std::wstring path = Native(dir + QStringLiteral("ordnersperre.tmp"));
    const qint64 deadline = qint64(::GetTickCount64()) + AWaitMs;
    for (int tries = 0;; ++tries) {
        const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                       nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            FHandle = reinterpret_cast<std::intptr_t>(h);
            FHeld = true;
            return;
        }
        const DWORD e = ::GetLastError();
        // Access is denied both while the last holder's file is being deleted
        // and in a folder we may not write; only the first is worth a wait.
        if (!Refused(e) && !(e == ERROR_ACCESS_DENIED && Present(path)))
            return; // no folder lock here
        if (qint64(::GetTickCount64()) >= deadline && tries >= 20) {
            FBusy = true;
            return;
        }
        ::Sleep(tries < 20 ? 0 : 1);
    }
}

TFolderLock::~TFolderLock()
{
    if (FHeld)
        ::CloseHandle(reinterpret_cast<HANDLE>(FHandle)); // deletes the lock file
}

bool WriteFileAtomic(const QString &APath, const QByteArray &ABytes, QString *AError)
{
    const QFileInfo fi(APath);
    const QString stem = fi.path() + u'/' + fileio::TempStem(fi.fileName());
    QString temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = stem + fileio::RandomTempPart();
        // Hidden like the POSIX form's dot name, until it takes the target's place.
        h = ::CreateFileW(Native(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return FailWin(AError, ::GetLastError());
    }
    if (h == INVALID_HANDLE_VALUE)
        return Fail(AError, QStringLiteral("no free temporary name"));
    THandle file(h);
    const std::wstring tempPath = Native(temp);
    DWORD e = ERROR_SUCCESS;
    if (const int injected = Fault(TFileOp::WriteWhole, APath)) {
        WriteAll(file.Get(), ABytes.constData(), ABytes.size() / 2);
        file.Close();
        ::DeleteFileW(tempPath.c_str());
        return FailErrno(AError, injected);
    }
    e = WriteAll(file.Get(), ABytes.constData(), ABytes.size());
    if (e == ERROR_SUCCESS && !::FlushFileBuffers(file.Get()))
        e = ::GetLastError();
    file.Close();
    if (e == ERROR_SUCCESS && !::SetFileAttributesW(tempPath.c_str(), FILE_ATTRIBUTE_NORMAL))
        e = ::GetLastError();
    if (e == ERROR_SUCCESS) {
        const std::wstring target = Native(APath);
        e = RetryWhileHeld([&] {
            return ::MoveFileExW(tempPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        });
    }
    if (e != ERROR_SUCCESS) {
        ::DeleteFileW(tempPath.c_str());
        return FailWin(AError, e);
    }
    fileio::RemoveWriteLeftovers(APath);
    return true;
}

bool RemoveFile(const QString &APath, QString *AError)
{
    if (const int e = Fault(TFileOp::Remove, APath))
        return FailErrno(AError, e);
    const std::wstring path = Native(APath);
    const DWORD e = RetryWhileHeld([&] { return ::DeleteFileW(path.c_str()); });
    if (e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
        return true;
    return FailWin(AError, e);
}

bool ProbeWritableFolder(const QString &ADir, const QString &AProbeName)
{
    const QString dir = ADir.endsWith(u'/') ? ADir : ADir + u'/';
    if (Fault(TFileOp::Probe, dir + AProbeName))
        return false;
    const std::wstring probe = Native(dir + AProbeName);
    // A probe that a killed run left would refuse our attributes.
    ::DeleteFileW(probe.c_str());
    const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(h); // deletes it
    return true;
}

bool StampFile(const QString &APath, TFileStamp &AStamp)
{
    // No access rights asked: another program's share mode cannot refuse this.
    THandle file(::CreateFileW(Native(APath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.Valid() || !::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    AStamp.Size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // 100 ns ticks since 1601.
    const qint64 ticks = (qint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    AStamp.MTimeNs = (ticks - 116444736000000000LL) * 100;
    AStamp.Id = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    AStamp.Device = info.dwVolumeSerialNumber;
    return true;
}

TLockedWrite AppendLocked(const QString &APath, const QByteArray &AHeaderIfNew, const QByteArray &AData,
                          QString *AError)
{
    if (fileio::HeldBySpreadsheet(APath, AError))
        return TLockedWrite::Locked;
    THandle file(OpenAsOnlyWriter(APath, OPEN_ALWAYS));
    if (!file.Valid()) {
        const DWORD e = ::GetLastError();
        FailWin(AError, e);
        return Refused(e) ? TLockedWrite::Locked : TLockedWrite::Failed;
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.Get(), &size)) {
        FailWin(AError, ::GetLastError());
        return TLockedWrite::Failed;
    }
    const qint64 oldSize = size.QuadPart;
    char last = '\n';
    DWORD got = 0;
    if (oldSize > 0 && !(SeekTo(file.Get(), oldSize - 1) && ::ReadFile(file.Get(), &last, 1, &got, nullptr) && got == 1))
        last = '\n';
    const QByteArray out = fileio::AppendBytes(oldSize, last, AHeaderIfNew, AData);
    if (!SeekTo(file.Get(), oldSize)) {
        FailWin(AError, ::GetLastError());
        return TLockedWrite::Failed;
    }
    DWORD e = ERROR_SUCCESS;
    int injected = Fault(TFileOp::Append, APath);
    if (injected)
        WriteAll(file.Get(), out.constData(), out.size() / 2);
    else
        e = WriteAll(file.Get(), out.constData(), out.size());
    if (!injected && e == ERROR_SUCCESS && !::FlushFileBuffers(file.Get()))
        e = ::GetLastError();
    if (injected || e != ERROR_SUCCESS) {
        // No half row may stay behind; the caller keeps the rows.
        if (SeekTo(file.Get(), oldSize) && ::SetEndOfFile(file.Get()))
            ::FlushFileBuffers(file.Get());
        if (injected)
            FailErrno(AError, injected);
        else
            FailWin(AError, e);
        return TLockedWrite::Failed;
    }
    return TLockedWrite::Done;
}

TLockedWrite RewriteLocked(const QString &APath, const QByteArray &ABytes, QString *AError)
{
    if (fileio::HeldBySpreadsheet(APath, AError))
        return TLockedWrite::Locked;
    {
        // The rename below would be refused too.
        THandle file(OpenAsOnlyWriter(APath, OPEN_EXISTING));
        if (!file.Valid()) {
            const DWORD e = ::GetLastError();
            if (Refused(e)) {
                FailWin(AError, e);
                return TLockedWrite::Locked;
            }
            if (e != ERROR_FILE_NOT_FOUND) {
                FailWin(AError, e);
                return TLockedWrite::Failed;
            }
        }
    }
    return WriteFileAtomic(APath, ABytes, AError) ? TLockedWrite::Done : TLockedWrite::Failed;
}

TForeignHold::TForeignHold(const QString &APath)
{
    const HANDLE h = ::CreateFileW(Native(APath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    FHandle = reinterpret_cast<std::intptr_t>(h);
    FHeld = true;
}

TForeignHold::~TForeignHold()
{
    if (FHeld)
        ::CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

} // namespace kf
