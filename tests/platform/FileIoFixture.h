// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scratch folder for the file layer's tests.
#include "FileIo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Gives each file test its own temporary folder, with helpers that use plain QFile and so check
// the file layer independently.
inline QByteArray Read(const QString &APath)
{
    QFile f(APath);
    // The marker tells an unreadable file from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void Write(const QString &APath, const QByteArray &ABytes)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
}

class FileIo : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    QString Path(const QString &AName) const { return FDir.filePath(AName); }
    // Hidden files count too, so leftover dot files show up.
    QStringList Entries() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }
};
