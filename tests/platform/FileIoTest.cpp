// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIo.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kf::TLockedWrite;

namespace {
QByteArray Read(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString &APath, const QByteArray &ABytes)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
}

class FileIo : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    QString Path(const QString &AName) const { return FDir.filePath(AName); }
    QStringList Entries() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }
};
} // namespace

TEST_F(FileIo, AppendWritesHeaderOnlyIntoNewOrEmptyFiles)
{
    const QString p = Path("a.csv");
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "1\r\n"), TLockedWrite::Done);
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "2\r\n"), TLockedWrite::Done);
    EXPECT_EQ(Read(p), "H\r\n1\r\n2\r\n");

    // A file saved without its last line break must not glue our row to it.
    Write(p, "H\r\nold");
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "3\r\n"), TLockedWrite::Done);
    EXPECT_EQ(Read(p), "H\r\nold\r\n3\r\n");

    Write(p, "");
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "4\r\n"), TLockedWrite::Done);
    EXPECT_EQ(Read(p), "H\r\n4\r\n");
}

TEST_F(FileIo, AppendAndRewriteRefuseALockedFile)
{
    const QString p = Path("a.csv");
    Write(p, "H\r\n");

    {   // another open file description in this process holds the lock
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "1\r\n"), TLockedWrite::Locked);
        EXPECT_EQ(kf::RewriteLocked(p, "new"), TLockedWrite::Locked);
        ::close(fd);
    }
    {   // another process holds it
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY);
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 'y');
        EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "1\r\n"), TLockedWrite::Locked);
        (void)!::write(release[1], "x", 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        for (int fd : {ready[0], ready[1], release[0], release[1]})
            ::close(fd);
    }
    EXPECT_EQ(Read(p), "H\r\n");
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "1\r\n"), TLockedWrite::Done);

    // LibreOffice's lock file beside the document.
    const QString lock = Path(".~lock.a.csv#");
    EXPECT_EQ(kf::SpreadsheetLockPath(p), lock);
    Write(lock, ",user,host,01.01.2025 10:00,file:///x;");
    EXPECT_TRUE(kf::OpenInSpreadsheet(p));
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "2\r\n"), TLockedWrite::Locked);
    EXPECT_EQ(kf::RewriteLocked(p, "new"), TLockedWrite::Locked);
    EXPECT_EQ(Read(p), "H\r\n1\r\n");
    QFile::remove(lock);
    EXPECT_EQ(kf::RewriteLocked(p, "new"), TLockedWrite::Done);
    EXPECT_EQ(Read(p), "new");
}

TEST_F(FileIo, FailedWritesLeaveTheOldFileWhole)
{
    const QString p = Path("a.csv");
    Write(p, "H\r\n1\r\n");
    kf::TScopedFileFault fault([](kf::TFileOp, const QString &) { return ENOSPC; });
    QString why;
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "2222222222\r\n", &why), TLockedWrite::Failed);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(Read(p), "H\r\n1\r\n"); // the half-written row is cut away
    EXPECT_FALSE(kf::WriteFileAtomic(p, "replacement"));
    EXPECT_FALSE(kf::RewriteLocked(p, "replacement") == TLockedWrite::Done);
    EXPECT_EQ(Read(p), "H\r\n1\r\n");
    EXPECT_EQ(Entries(), QStringList{"a.csv"}); // no temporary file stays
    EXPECT_FALSE(kf::MakePath(Path("sub")));
    EXPECT_FALSE(kf::RemoveFile(p));
    EXPECT_FALSE(kf::CopyFileNoOverwrite(p, Path("b.csv")));
}

TEST_F(FileIo, WholeFileWritesReplaceAtomically)
{
    const QString p = Path("a.txt");
    EXPECT_TRUE(kf::WriteFileAtomic(p, "one"));
    EXPECT_TRUE(kf::WriteFileAtomic(p, "two"));
    EXPECT_EQ(Read(p), "two");
    EXPECT_FALSE(kf::WriteFileAtomic(Path("nofolder/a.txt"), "x"));
    // A regular file where a folder must be.
    EXPECT_FALSE(kf::MakePath(Path("a.txt/sub")));
    EXPECT_TRUE(kf::MakePath(Path("x/y/z")));
    EXPECT_TRUE(kf::RemoveFile(Path("never-there")));
    EXPECT_TRUE(kf::CopyFileNoOverwrite(p, Path("b.txt")));
    Write(Path("c.txt"), "mine");
    EXPECT_FALSE(kf::CopyFileNoOverwrite(p, Path("c.txt")));
    EXPECT_EQ(Read(Path("c.txt")), "mine");
}

// The temp file of a whole-file write is hidden and named for the program;
// cleaning up after killed writes takes only such files, never a person's
// copy that merely looks like one (nor an older version's temp file).
TEST_F(FileIo, WholeFileWritesUseATempFileNoPersonWouldName)
{
    const QString p = Path("users.ini");
    Write(p, "old");
    const QStringList others = {"users.ini.backup", "users.ini.Ab12Cd", "users.ini.sicher"};
    const QString stale = ".kringelfix-tmp.users.ini.Zz9y8X";
    for (const QString &name : others + QStringList{stale}) {
        Write(Path(name), "mine");
        const struct timespec old[2] = {{std::time(nullptr) - 600, 0}, {std::time(nullptr) - 600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path(name)).constData(), old, 0), 0);
    }
    QStringList during;
    {
        kf::TScopedFileFault spy([&](kf::TFileOp AOp, const QString &) {
            if (AOp == kf::TFileOp::WriteWhole)
                during = Entries();
            return 0;
        });
        EXPECT_TRUE(kf::WriteFileAtomic(p, "new"));
    }
    for (const QString &name : others + QStringList{stale, "users.ini"})
        during.removeAll(name);
    ASSERT_EQ(during.size(), 1) << during.join(",").toStdString();
    EXPECT_TRUE(during[0].startsWith(".kringelfix-tmp.users.ini.")) << during[0].toStdString();
    EXPECT_TRUE(kf::IsAtomicWriteTemp(during[0]));
    EXPECT_EQ(Read(p), "new");
    for (const QString &name : others)
        EXPECT_EQ(Read(Path(name)), "mine") << name.toStdString();
    EXPECT_FALSE(QFile::exists(Path(stale)));

    // A name near the limit of the file system still has room for its temp file.
    const QString longName = Path(QString(250, u'a') + ".csv");
    EXPECT_TRUE(kf::WriteFileAtomic(longName, "x"));
    EXPECT_EQ(Read(longName), "x");
}

TEST_F(FileIo, WholeFileWritesKeepLinksAndRights)
{
    const QString real = Path("real.ini"), link = Path("link.ini");
    Write(real, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_TRUE(kf::WriteFileAtomic(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(real), "new");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), QStringList({"link.ini", "real.ini"}));
}

TEST_F(FileIo, WriteProbeLeavesNothingAndCleansUpAStaleProbe)
{
    Write(Path("schreibprobe.tmp"), "left by a killed run");
    EXPECT_TRUE(kf::ProbeWritableFolder(FDir.path(), "schreibprobe.tmp"));
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(",").toStdString();
    EXPECT_FALSE(kf::ProbeWritableFolder(Path("missing"), "schreibprobe.tmp"));
    {
        kf::TScopedFileFault fault([](kf::TFileOp AOp, const QString &) { return AOp == kf::TFileOp::Probe ? EROFS : 0; });
        EXPECT_FALSE(kf::ProbeWritableFolder(FDir.path(), "schreibprobe.tmp"));
    }
}
