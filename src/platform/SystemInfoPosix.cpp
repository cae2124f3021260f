// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace kf {

QString ProgramFilePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // With no application object the path comes from the kernel's link to the running program,
    // which already names an absolute target.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QStringList ProcessArguments()
{
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    QFile f(QStringLiteral("/proc/self/cmdline"));
    QStringList r;
    // Each argument in this file ends with a zero byte, so the split leaves an empty piece after
    // the last one; the isEmpty test drops it.
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &a : f.readAll().split('\0'))
            if (!a.isEmpty())
                r << QString::fromLocal8Bit(a);
    return r;
}

QString ShellDocumentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString UserProfileFolder() { return qEnvironmentVariable("HOME"); }

std::size_t Level1DataCacheBytes()
{
    const long l1 = ::sysconf(_SC_LEVEL1_DCACHE_SIZE);
    // sysconf gives -1 when it does not know the name; cast unchecked to the unsigned size_t, that
    // would become a huge cache size.
    return l1 > 0 ? std::size_t(l1) : 0;
}

std::size_t Level2CacheBytes()
{
    const long l2 = ::sysconf(_SC_LEVEL2_CACHE_SIZE);
    return l2 > 0 ? std::size_t(l2) : 0;
}

} // namespace kf
