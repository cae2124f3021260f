// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIoFixture.h"
#include "FolderLock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>

using kf::TLockedWrite;


// Runs the file layer against real files in a scratch folder and reads the outcome back with Read
// and Entries, so that both damaged content and leftover files show. Locks come from a
// TForeignHold, a second process or a planted lock file. Failures come from a TScopedFileFault,
// whose callback returns an error number for an operation, or 0 to let it go ahead. The fault and
// the holds last as long as their objects, so the block around them sets what they affect.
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

    // An existing file of zero bytes counts as new and gets the header.
    Write(p, "");
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "4\r\n"), TLockedWrite::Done);
    EXPECT_EQ(Read(p), "H\r\n4\r\n");
}

// Append and rewrite must both answer Locked and leave the content alone, whoever holds the file.
// Once the holder is gone the same calls succeed, so a refusal leaves nothing behind that blocks
// later writes.
TEST_F(FileIo, AppendAndRewriteRefuseALockedFile)
{
    const QString p = Path("a.csv");
    Write(p, "H\r\n");

    {   // another open file in this process holds it
        const kf::TForeignHold hold(p);
        ASSERT_TRUE(hold.Held());
        EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "1\r\n"), TLockedWrite::Locked);
        EXPECT_EQ(kf::RewriteLocked(p, "new"), TLockedWrite::Locked);
    }
    {   // another process holds it
        QProcess holder;
        holder.start(KF_FILE_HOLDER, {p});
        ASSERT_TRUE(holder.waitForReadyRead(20000));
        // The holder prints "y" only once it has the file, so waiting for that line keeps the
        // writes below from running too early.
        ASSERT_EQ(holder.readLine().trimmed(), "y");
        EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "1\r\n"), TLockedWrite::Locked);
        EXPECT_EQ(kf::RewriteLocked(p, "new"), TLockedWrite::Locked);
        // One line on its input ends the holder; waiting for its exit makes sure that the file is
        // free again.
        holder.write("x\n");
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(20000));
    }
    EXPECT_EQ(Read(p), "H\r\n");
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "1\r\n"), TLockedWrite::Done);

    // LibreOffice's lock file beside the document.
    const QString lock = Path(".~lock.a.csv#");
    EXPECT_EQ(kf::SpreadsheetLockPath(p), lock);
    Write(lock, ",user,host,01.01.2025 10:00,file:///x;");
    // No program has the document open here: the lock file beside it is enough to count as open.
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
    // Every operation reports a full disk until the end of the test, so the folder, remove and
    // copy calls at the bottom fail too.
    kf::TScopedFileFault fault([](kf::TFileOp, const QString &) { return ENOSPC; });
    QString why;
    EXPECT_EQ(kf::AppendLocked(p, "H\r\n", "2222222222\r\n", &why), TLockedWrite::Failed);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(Read(p), "H\r\n1\r\n"); // the half-written row is cut away
    EXPECT_FALSE(kf::WriteFileAtomic(p, "replacement"));
    EXPECT_FALSE(kf::RewriteLocked(p, "replacement") == TLockedWrite::Done);
    // Neither whole-file call may touch the old content before the new content is complete.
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
    // A whole-file write does not create the missing folder; that is left to MakePath.
    EXPECT_FALSE(kf::WriteFileAtomic(Path("nofolder/a.txt"), "x"));
    // A regular file where a folder must be.
    EXPECT_FALSE(kf::MakePath(Path("a.txt/sub")));
    EXPECT_TRUE(kf::MakePath(Path("x/y/z")));
    // Removing a file that is not there counts as success, since the wanted state is already
    // reached.
    EXPECT_TRUE(kf::RemoveFile(Path("never-there")));
    EXPECT_TRUE(kf::CopyFileNoOverwrite(p, Path("b.txt")));
    Write(Path("c.txt"), "mine");
    // An existing target makes the copy fail and keeps its own content.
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
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // All four files are made ten minutes old, so age cannot be what spares the three others:
        // the name has to decide.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    QStringList during;
    {
        // Used as a spy, not a fault: it returns 0, so the write goes on, and lists the folder at
        // the moment the temp file exists.
        kf::TScopedFileFault spy([&](kf::TFileOp AOp, const QString &) {
            if (AOp == kf::TFileOp::WriteWhole)
                during = Entries();
            return 0;
        });
        EXPECT_TRUE(kf::WriteFileAtomic(p, "new"));
    }
    // With the known names taken out, only the temp file of this write can remain.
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
    // The name has 254 characters, and the prefix ".kringelfix-tmp." would add 16 more, past the
    // 255 that common file systems allow, so the temp name cannot simply contain the whole name.
    EXPECT_TRUE(kf::WriteFileAtomic(longName, "x"));
    EXPECT_EQ(Read(longName), "x");
}

// The probe tests a folder by writing to it, so it must cope with a file of the same name left
// there and remove its own afterwards.
TEST_F(FileIo, WriteProbeLeavesNothingAndCleansUpAStaleProbe)
{
    Write(Path("schreibprobe.tmp"), "left by a killed run");
    EXPECT_TRUE(kf::ProbeWritableFolder(FDir.path(), "schreibprobe.tmp"));
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(",").toStdString();
    EXPECT_FALSE(kf::ProbeWritableFolder(Path("missing"), "schreibprobe.tmp"));
    {
        // Only the probe itself fails, as on a read-only file system, though the folder is in fact
        // writable.
        kf::TScopedFileFault fault([](kf::TFileOp AOp, const QString &) { return AOp == kf::TFileOp::Probe ? EROFS : 0; });
        EXPECT_FALSE(kf::ProbeWritableFolder(FDir.path(), "schreibprobe.tmp"));
    }
}

TEST_F(FileIo, FolderLockShutsOutASecondHolderUntilReleasedAndLeavesNothing)
{
    // A short wait, so that the second lock below gives up quickly.
    kf::SetFolderLockWaitForTesting(20);
    {
        const kf::TFolderLock first(FDir.path());
        ASSERT_TRUE(first.Held());
        EXPECT_FALSE(first.Busy());
        const kf::TFolderLock second(FDir.path());
        EXPECT_FALSE(second.Held());
        EXPECT_TRUE(second.Busy());
    }
    {
        // With no waiting time, this succeeds only if the first lock was fully released at the end
        // of its block.
        const kf::TFolderLock again(FDir.path(), 0);
        EXPECT_TRUE(again.Held());
    }
    // A folder that cannot hold a lock: the writer goes on unguarded.
    const kf::TFolderLock missing(Path("missing"), 0);
    EXPECT_FALSE(missing.Held());
    EXPECT_FALSE(missing.Busy());
    // The wait applies to the whole process, so the override is taken back for later tests.
    kf::SetFolderLockWaitForTesting(-1);
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(",").toStdString();
}

// A stamp shows whether a file was replaced since it was last looked at. Reading in between leaves
// it equal; a replacement of the same length must still change it.
TEST_F(FileIo, StampChangesWithEveryReplacementButNotWithReading)
{
    const QString p = Path("users.ini");
    kf::TFileStamp none;
    EXPECT_FALSE(kf::FreshStampOf(p, none));
    EXPECT_FALSE(kf::FreshStampOf(FDir.path(), none)); // a folder is no file

    ASSERT_TRUE(kf::WriteFileAtomic(p, "[A]\r\nx=1\r\n"));
    kf::TFileStamp a, b, c;
    ASSERT_TRUE(kf::FreshStampOf(p, a));
    // "[A]" and "x=1" with their line breaks make 5 + 5 = 10 bytes.
    EXPECT_EQ(a.Size, 10);
    EXPECT_EQ(Read(p), "[A]\r\nx=1\r\n");
    ASSERT_TRUE(kf::FreshStampOf(p, b));
    EXPECT_EQ(a, b);
    // Same size, maybe the same time tick: the new file's identity tells.
    ASSERT_TRUE(kf::WriteFileAtomic(p, "[A]\r\nx=2\r\n"));
    ASSERT_TRUE(kf::FreshStampOf(p, c));
    EXPECT_EQ(c.Size, 10);
    EXPECT_FALSE(a == c);
    EXPECT_GT(a.MTimeNs, 0);
}
