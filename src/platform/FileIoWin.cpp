// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer's Windows form: share modes where POSIX has flock, MoveFileExW
// for atomic replacement, FlushFileBuffers for fsync, a delete-on-close file
// for the write test. File permissions are left to Windows (a new file takes
// its folder's).
#include "FileIo.h"
#include "FileIoInternal.h"
#include "WinFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <io.h>
#include <string>

namespace kf {

using fileio::Fail;
using fileio::FailErrno;
using fileio::Fault;
using win::Native;
using win::Refused;
using win::THandle;

namespace {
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

} // namespace

int WriteFully(int AFd, const char *AData, qint64 ASize)
{
    while (ASize > 0) {
        const int n = ::_write(AFd, AData, unsigned(qMin<qint64>(ASize, 1 << 30)));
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

bool WriteFileAtomic(const QString &APath, const QByteArray &ABytes, QString *AError, TNewFileAccess)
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

bool CopyFileNoOverwrite(const QString &ASource, const QString &ATarget, QString *AError)
{
    if (const int e = Fault(TFileOp::Copy, ATarget))
        return FailErrno(AError, e);
    QFile src(ASource);
    if (!src.copy(ATarget))
        return Fail(AError, src.errorString());
    return true;
}

bool FreshStampOf(const QString &APath, TFileStamp &AStamp)
{
    // No access rights asked: another program's share mode cannot refuse this.
    const THandle file(::CreateFileW(Native(APath).c_str(), 0, win::KShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.Valid() && win::StampOfHandle(file.Get(), AStamp);
}

bool FreshStampOf(int AFd, TFileStamp &AStamp)
{
    const intptr_t h = ::_get_osfhandle(AFd);
    return h != -1 && win::StampOfHandle(reinterpret_cast<HANDLE>(h), AStamp);
}

TReadResult ReadWholeFile(const QString &APath, QByteArray &ABytes, qint64 AMaxBytes)
{
    ABytes.clear();
    const THandle file(::CreateFileW(Native(APath).c_str(), GENERIC_READ, win::KShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD e = ::GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? TReadResult::Missing : TReadResult::Failed;
    }
    TFileStamp st;
    if (!win::StampOfHandle(file.Get(), st))
        return TReadResult::Failed;
    // To the end, not to the size: the file may have grown since.
    return fileio::ReadToEnd(st.Size, AMaxBytes, ABytes, [&file](char *AData, qint64 AMax) -> qint64 {
        DWORD n = 0;
        if (!::ReadFile(file.Get(), AData, DWORD(qMin<qint64>(AMax, 1 << 30)), &n, nullptr))
            return -1;
        return n;
    });
}

bool IsNetworkFileSystem(const QString &APath)
{
    const std::wstring path = Native(QFileInfo(APath).absoluteFilePath());
    // A UNC path, also in its long form.
    if ((path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\?\\", 0) != 0) || path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return true;
    wchar_t volume[MAX_PATH + 1];
    if (!::GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1))
        return false;
    return ::GetDriveTypeW(volume) == DRIVE_REMOTE;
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
