// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemInfo.h"

#include <QCoreApplication>
#include <QDir>

#include <vector>
#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

namespace kf {

QString ProgramFilePath()
{
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0)
            return {};
        // A path that does not fit is cut and n then equals the buffer size, so only a smaller n
        // proves the path is whole. Otherwise the buffer doubles, 260 to 520 and so on, and the
        // call is repeated.
        if (n < buf.size())
            return QDir::fromNativeSeparators(QString::fromWCharArray(buf.data(), int(n)));
        buf.resize(buf.size() * 2);
    }
}

QStringList ProcessArguments()
{
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    int n = 0;
    // Null on failure, which the loop condition turns into an empty list. The array and its
    // strings are one block, released by the single LocalFree.
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    QStringList r;
    for (int i = 0; argv && i < n; ++i)
        r << QString::fromWCharArray(argv[i]);
    ::LocalFree(argv);
    return r;
}

QString ShellDocumentsFolder()
{
    // The shell allocates this string; it must go back through CoTaskMemFree whether or not the
    // call succeeded.
    wchar_t *path = nullptr;
    QString r;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        r = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return r;
}

QString UserProfileFolder() { return QDir::fromNativeSeparators(qEnvironmentVariable("USERPROFILE")); }

namespace {
// The first cache of ALevel that holds data (a unified one or a data cache).
std::size_t CacheBytes(BYTE ALevel)
{
    DWORD bytes = 0;
    ::GetLogicalProcessorInformation(nullptr, &bytes);
    // The first call only reported the size needed. The extra entry keeps the vector from being
    // empty if that size was 0.
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    bytes = DWORD(info.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (!::GetLogicalProcessorInformation(info.data(), &bytes))
        return 0;
    // The second call has set bytes to the length it wrote, so the spare entry is not examined.
    for (size_t i = 0; i < bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION); ++i)
        if (info[i].Relationship == RelationCache && info[i].Cache.Level == ALevel &&
            info[i].Cache.Type != CacheInstruction)
            return info[i].Cache.Size;
    return 0;
}
} // namespace

std::size_t Level1DataCacheBytes() { return CacheBytes(1); }

std::size_t Level2CacheBytes() { return CacheBytes(2); }

} // namespace kf
