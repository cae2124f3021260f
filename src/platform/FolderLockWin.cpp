// SPDX-License-Identifier: GPL-3.0-or-later
// The folder lock's Windows form: the same lock file protocol as the POSIX
// form (a Linux and a Windows workstation on one share respect each other's
// lock), CreateFileW(CREATE_NEW) for the exclusive create, an unshared
// delete-on-close file as the local fast path in place of flock, and process
// id plus creation time for whether a holder on this machine still lives.
#include "FolderLockInternal.h"

#include "WinFiles.h"

#include <QSysInfo>

namespace kf::folderlock {

using win::KShareAll;
using win::Native;
using win::THandle;

namespace {
bool WriteAll(HANDLE AFile, const QByteArray &AText)
{
    const char *data = AText.constData();
    qint64 left = AText.size();
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(AFile, data, DWORD(left), &written, nullptr) || written == 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// The machine's own identity, which Windows keeps across boots and renames.
QString MachineGuid()
{
    wchar_t value[128];
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                       RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(value).trimmed();
}
} // namespace

qint64 BootNs() { return qint64(::GetTickCount64()) * 1000000; }

// The creation time in 100 ns ticks since 1601. Process ids are reused, the
// creation time tells a later process under the same id from the holder.
qint64 ProcessStart(qint64 APid)
{
    const THandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(APid)));
    if (!process.Valid())
        return ::GetLastError() == ERROR_INVALID_PARAMETER ? -1 : -2; // no such process, or not ours to ask
    DWORD code = 0;
    if (::GetExitCodeProcess(process.Get(), &code) && code != STILL_ACTIVE)
        return -1; // ended; only its handle is still held somewhere
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process.Get(), &created, &exited, &kernel, &user))
        return -2;
    return (qint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

TIdentity RealIdentity()
{
    TIdentity id;
    id.Workstation = QSysInfo::machineHostName();
    const QString machine = MachineGuid();
    if (!machine.isEmpty())
        id.System = QStringLiteral("windows/") + machine;
    id.Process = qint64(::GetCurrentProcessId());
    id.Start = ProcessStart(id.Process);
    return id;
}

TLook Look(const QString &APath, qint64 AMaxBytes)
{
    TLook r;
    const THandle file(::CreateFileW(Native(APath).c_str(), GENERIC_READ, KShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    TFileStamp stamp;
    if (!file.Valid() || !win::StampOfHandle(file.Get(), stamp))
        return r;
    r.Exists = true;
    r.MTimeNs = stamp.MTimeNs;
    QByteArray buf(qsizetype(AMaxBytes), Qt::Uninitialized);
    qint64 got = 0;
    while (got < AMaxBytes) {
        DWORD n = 0;
        if (!::ReadFile(file.Get(), buf.data() + got, DWORD(AMaxBytes - got), &n, nullptr) || n == 0)
            break;
        got += n;
    }
    buf.truncate(qsizetype(got));
    r.Text = std::move(buf);
    return r;
}

bool ServerNow(const QString &AProbePath, qint64 &ANowNs)
{
    const std::wstring probe = Native(AProbePath);
    bool ok = false;
    {
        const THandle file(::CreateFileW(probe.c_str(), GENERIC_WRITE, KShareAll, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!file.Valid())
            return false;
        // A write, so that the time is that of a change, as the POSIX form's.
        ok = WriteAll(file.Get(), QByteArray(1, '.'));
    }
    // Read back after closing: a file server may set the time only then.
    TFileStamp stamp;
    ok = ok && FreshStampOf(AProbePath, stamp);
    ::DeleteFileW(probe.c_str());
    ANowNs = stamp.MTimeNs;
    return ok;
}

TCreate CreateExclusive(const QString &APath, const TFileAccess &, const QByteArray &AText, bool &AWritten)
{
    const std::wstring path = Native(APath);
    AWritten = false;
    THandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, KShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS || win::Refused(e))
            return TCreate::Exists;
        // A file that is being deleted while someone still has it open
        // refuses a new one of its name with "access denied".
        if (win::Present(path))
            return TCreate::Exists;
        return e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT ? TCreate::Refused : TCreate::Impossible;
    }
    const bool written = WriteAll(file.Get(), AText);
    AWritten = file.Close() && written;
    return TCreate::Created;
}

void Overwrite(const QString &APath, const QByteArray &AText)
{
    const THandle file(::CreateFileW(Native(APath).c_str(), GENERIC_WRITE, KShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.Valid())
        WriteAll(file.Get(), AText);
}

void Remove(const QString &APath)
{
    // A virus scanner may hold the file for a moment without sharing deletion.
    const std::wstring path = Native(APath);
    for (int i = 0; i < 20 && !::DeleteFileW(path.c_str()) && win::Refused(::GetLastError()); ++i)
        ::Sleep(5);
}

TLocalLock::TLocalLock(const QString &ADir, const QString &ALocalName) : FDir(ADir), FLocalName(ALocalName) {}

bool TLocalLock::Open()
{
    const DWORD a = ::GetFileAttributesW(Native(FDir).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Unshared: a second opener gets a sharing violation until the holder closes
// it, and the system deletes it then, also when the holder is killed.
TLocalLock::TTry TLocalLock::Try()
{
    const std::wstring path = Native(FDir + u'/' + FLocalName);
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                   nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        FHandle = reinterpret_cast<std::intptr_t>(h);
        FHeld = true;
        return TTry::Held;
    }
    const DWORD e = ::GetLastError();
    // Access is denied both while the last holder's file is being deleted and
    // in a folder we may not write; only the first is worth a wait.
    if (win::Refused(e) || (e == ERROR_ACCESS_DENIED && win::Present(path)))
        return TTry::Wait;
    return TTry::NotHere;
}

void TLocalLock::Release()
{
    if (FHeld)
        ::CloseHandle(reinterpret_cast<HANDLE>(FHandle)); // deletes the file
    FHandle = -1;
    FHeld = false;
}

} // namespace kf::folderlock
