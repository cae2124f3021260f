// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared bits of the fuzz targets: a scratch folder per process and a helper
// that puts the input into a file, since most readers take paths.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace kffuzz {

inline QTemporaryDir &Scratch()
{
    static QTemporaryDir dir;
    return dir;
}

inline QString WriteInput(const char *AName, const std::uint8_t *AData, std::size_t ASize)
{
    const QString path = Scratch().filePath(QString::fromLatin1(AName));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(AData), qint64(ASize));
    return path;
}

inline QByteArray Bytes(const std::uint8_t *AData, std::size_t ASize)
{
    return QByteArray(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

#define KF_FUZZ_CHECK(cond)                                                                        \
    do {                                                                                           \
        if (!(cond))                                                                               \
            __builtin_trap();                                                                      \
    } while (0)

} // namespace kffuzz
