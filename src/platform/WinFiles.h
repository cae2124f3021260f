// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Windows forms of the platform layer (*Win.cpp) share: wide paths,
// handles that close themselves, file stamps from a handle. Included only by
// those files.
#include "FileIo.h"

#include <QDir>
#include <QString>

#include <string>
#include <windows.h>

namespace kf::win {

// Paths past MAX_PATH need the "\\?\" form, which takes an absolute path with
// backslashes only.
inline std::wstring Native(const QString &APath)
{
    QString p = QDir::toNativeSeparators(APath);
    if (p.size() >= 248 && QDir::isAbsolutePath(APath) && !p.startsWith(QStringLiteral("\\\\?\\"))) {
        p = QDir::toNativeSeparators(QDir::cleanPath(APath));
        p = p.startsWith(QStringLiteral("\\\\")) ? QStringLiteral("\\\\?\\UNC\\") + p.mid(2)
                                                : QStringLiteral("\\\\?\\") + p;
    }
    return p.toStdWString();
}

class THandle {
public:
    explicit THandle(HANDLE AHandle) : FHandle(AHandle) {}
    ~THandle() { Close(); }
    THandle(const THandle &) = delete;
    THandle &operator=(const THandle &) = delete;
    HANDLE Get() const { return FHandle; }
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
    // False when closing reports an error (a file server's late write failure).
    bool Close()
    {
        const bool ok = !Valid() || ::CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE FHandle;
};

// Every other opener may read, write and delete meanwhile: lock files and
// stamps must never stand in another holder's way.
constexpr DWORD KShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100 ns ticks since 1601 as ns since 1970.
inline qint64 UnixNs(const FILETIME &ATime)
{
    const qint64 ticks = (qint64(ATime.dwHighDateTime) << 32) | ATime.dwLowDateTime;
    return (ticks - 116444736000000000LL) * 100;
}

// False for anything but a regular file.
inline bool StampOfHandle(HANDLE AFile, TFileStamp &AStamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(AFile, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    AStamp.Size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    AStamp.MTimeNs = UnixNs(info.ftLastWriteTime);
    AStamp.Inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    AStamp.Device = info.dwVolumeSerialNumber;
    return true;
}

// A file that exists (or is being deleted) under that name.
inline bool Present(const std::wstring &APath)
{
    if (::GetFileAttributesW(APath.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD e = ::GetLastError();
    return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
}

// Another handle's share mode refuses ours.
inline bool Refused(DWORD ACode) { return ACode == ERROR_SHARING_VIOLATION || ACode == ERROR_LOCK_VIOLATION; }

} // namespace kf::win
