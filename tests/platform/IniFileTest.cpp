// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include "FileIo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

using kf::TIniFile;

namespace {
// Runs TIniFile on real files in a temporary folder made anew for each test, and compares what is
// on disk with what the object returns. Read and Write use plain QFile, so a test can play another
// program that changes the file behind the object's back. Read gives empty bytes for a file it
// cannot open, so a missing file looks like an empty one.
QByteArray Read(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// ASSERT_TRUE returns from the function it stands in, so a failed open leaves Write but not the
// calling test, and it needs the void return type.
void Write(const QString &APath, const QByteArray &ABytes)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
}
} // namespace

TEST(IniFile, WritesKeepOtherLinesAndReadsFollowTheFile)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("users.ini");
    TIniFile ini(p);
    EXPECT_EQ(ini.ReadString("A", "k", "dflt"), "dflt"); // missing file
    Write(p, "; hand-made\n[A]\nk=1\n\n[B]\nx=2\n");
    EXPECT_EQ(ini.ReadString("a", "K", ""), "1");
    ASSERT_TRUE(ini.WriteString("A", "new", "v"));
    // One new key rewrites the whole file: the input had bare \n and no byte order mark, the
    // output has \r\n throughout and the mark in front.
    EXPECT_EQ(Read(p), "\xEF\xBB\xBF; hand-made\r\n[A]\r\nk=1\r\nnew=v\r\n\r\n[B]\r\nx=2\r\n");
    Write(p, "[A]\nk=changed outside\n");
    EXPECT_EQ(ini.ReadString("A", "k", ""), "changed outside");
    EXPECT_TRUE(ini.EraseKey("A", "k"));
    // Erasing the last key leaves the header, so a section can exist without keys.
    EXPECT_FALSE(ini.SectionHasKeys("A"));
    EXPECT_TRUE(ini.SectionExists("A"));
    EXPECT_TRUE(ini.EraseSection("A"));
    EXPECT_TRUE(ini.Sections().isEmpty());
}

TEST(IniFile, LongValuesReadBackCut)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("u.ini"));
    ASSERT_TRUE(ini.WriteString("A", "k", QString(3000, u'x')));
    EXPECT_EQ(ini.ReadString("A", "k", "").size(), 2047);
    // 2047 characters is the longest value that comes back whole; the other letter proves that the
    // second write is being read.
    ASSERT_TRUE(ini.WriteString("A", "k", QString(2047, u'y')));
    EXPECT_EQ(ini.ReadString("A", "k", ""), QString(2047, u'y'));
}

TEST(IniFile, RefusedWritesReportFailureAndChangeNothing)
{
    QTemporaryDir dir;
    // The folder of the file is a regular file.
    Write(dir.filePath("notadir"), "x");
    EXPECT_FALSE(TIniFile(dir.filePath("notadir/u.ini")).WriteString("A", "k", "v"));

    // An existing file that cannot be read is never replaced by a new one.
    ASSERT_TRUE(QDir(dir.path()).mkdir("u.ini"));
    EXPECT_FALSE(TIniFile(dir.filePath("u.ini")).WriteString("A", "k", "v"));

    const QString p = dir.filePath("ok.ini");
    TIniFile ini(p);
    ASSERT_TRUE(ini.WriteString("A", "k", "v"));
    const QByteArray before = Read(p);
    {
        // The handler answers ENOSPC whatever operation and path it is given. The braces end its
        // life before the file is examined.
        kf::TScopedFileFault full([](kf::TFileOp, const QString &) { return ENOSPC; });
        EXPECT_FALSE(ini.WriteString("A", "k", "w"));
        EXPECT_FALSE(ini.EraseSection("A"));
    }
    EXPECT_EQ(Read(p), before);
    // The pattern and the Hidden flag would also show a leftover whose name starts with ok.ini.
    EXPECT_EQ(QDir(dir.path()).entryList({"ok.ini*"}, QDir::Files | QDir::Hidden), QStringList{"ok.ini"});
    // A line break in a name would make another section or key.
    EXPECT_FALSE(ini.WriteString("A]\r\n[B", "k", "v"));
    EXPECT_FALSE(ini.WriteString("A", "k\nx", "v"));
    EXPECT_FALSE(ini.SectionExists("B"));
}

TEST(IniFile, SectionNamesRoundTrip)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("u.ini"));
    ASSERT_TRUE(ini.WriteString("Anna", "k", "anna"));
    const QStringList names = {"[x", "x]", "]", "[", "[A]", "a=b", ";c", "Anna]", "[Anna", "Ann]a[", "#1", ""};
    for (const QString &n : names)
        ASSERT_TRUE(ini.WriteString(n, "k", "v:" + n)) << n.toStdString();
    // Reading waits until all names are written: if two names fell together, the later value would
    // have replaced the earlier one, and the name inside the value would show it.
    for (const QString &n : names)
        EXPECT_EQ(ini.ReadString(n, "k", "missing"), "v:" + n) << n.toStdString();
    EXPECT_EQ(ini.ReadString("Anna", "k", ""), "anna");
    EXPECT_EQ(ini.Sections(), QStringList{"Anna"} + names);
}

TEST(IniFile, ReadsSeeEveryChangeOfTheFile)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("u.ini");
    TIniFile ini(p);
    auto age = [&p]() { // an old file, so that the parsed text is kept
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    };
    // Truncates and refills the existing file instead of putting a new one in its place, so the
    // file's identity gives no hint of the change.
    auto inPlace = [&p](const QByteArray &ABytes) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
        f.write(ABytes);
    };
    Write(p, "[A]\nk=1\n");
    age();
    EXPECT_EQ(ini.ReadString("A", "k", ""), "1");
    inPlace("[A]\nk=2\n"); // same size, same inode, new time
    EXPECT_EQ(ini.ReadString("A", "k", ""), "2");
    // Here the time changes and the content does not, so the value must stay 2.
    age();
    EXPECT_EQ(ini.ReadString("A", "k", ""), "2");
    inPlace("[A]\nk=345\n");
    age(); // other size, even with an old time
    EXPECT_EQ(ini.ReadString("A", "k", ""), "345");
    QFile::remove(p);
    EXPECT_EQ(ini.ReadString("A", "k", "gone"), "gone");
    ASSERT_TRUE(TIniFile(p).WriteString("A", "k", "6")); // another object writes
    EXPECT_EQ(ini.ReadString("A", "k", ""), "6");
}
