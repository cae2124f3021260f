// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A data folder of its own, a German locale and a fixed clock for each test.
#include "Clock.h"
#include "FileIo.h"
#include "FolderLock.h"
#include "UDataFolder.h"
#include "UProtocol.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A file that cannot be opened reads as "<missing>", so a comparison can tell it from an empty
// one.
inline QByteArray ReadBytes(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content. A failed open is a fatal failure but returns only from this helper,
// so the calling test runs on.
inline void WriteBytes(const QString &APath, const QByteArray &ABytes)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
}

class DataTest : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    // Takes the default locale when the fixture is constructed, before SetUp changes it.
    QLocale FSavedLocale;

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetDataFolderForTesting(FDir.path());
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        kf::SetNowForTesting(QDateTime(QDate(2025, 3, 14), QTime(10, 15, 42)));
        ForgetUnsavedRowsForTesting();
    }
    // Runs even after a failed ASSERT in the test, so process-wide settings do not reach the next
    // one.
    void TearDown() override
    {
        kf::SetFileFaultHook({});
        kf::SetFolderLockWaitForTesting(-1);
        kf::SetOwnerOnlyFolder(QString());
        ForgetUnsavedRowsForTesting();
        kf::ResetNow();
        QLocale::setDefault(FSavedLocale);
        ResetDataFolder();
    }
    QString Data(const QString &ARelative) const { return FDir.filePath(ARelative); }
    // Month and year stay fixed: SetNow(15, 9) gives 15 March 2025, 09:00:00.
    static void SetNow(int ADay, int AHour, int AMinute = 0, int ASecond = 0)
    {
        kf::SetNowForTesting(QDateTime(QDate(2025, 3, ADay), QTime(AHour, AMinute, ASecond)));
    }
};

// A program folder "prog/" (made) and a documents data folder "docs/Kringelfix/"
// (not made) for the choice between them.
class TwoFoldersTest : public DataTest {
protected:
    QString P, D;
    void SetUp() override
    {
        DataTest::SetUp();
        // The closing slash stays, so tests can append file names directly. The data folder
        // remains FDir until a test sets another.
        P = Data("prog/");
        D = Data("docs/Kringelfix/");
        QDir().mkpath(P);
    }
};

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must be in Qt's
// namespace if it has one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }
inline void PrintTo(const QStringList &AList, std::ostream *AOut)
{
    *AOut << '[' << AList.join("|").toStdString() << ']';
}
QT_END_NAMESPACE
