// SPDX-License-Identifier: GPL-3.0-or-later
// Two workstations that share the data folder over a network file system:
// here the folder mounted twice with sshfs, whose flock holds only within one
// mount, as a PC's holds only within that PC. Linux only: it needs FUSE, an
// SSH server and utimensat.
#include "IniFile.h"
#include "SshfsShare.h"
#include "TwoWriters.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
// sshfs keeps no directory cache of its own here ("dir_cache=no"): a share
// that hid one workstation's changes from the other for seconds could not be
// shared safely by any program. The kernel still caches names and
// attributes for a second, as network file systems do.
const char *const KShareOptions = "dir_cache=no";

class TwoWorkstations : public ::testing::Test {
protected:
    static inline TSshfsShare *GShare = nullptr;
    static inline QString GSkip, GError;

    static void SetUpTestSuite()
    {
        GSkip = TSshfsShare::FuseUnavailable();
        if (!GSkip.isEmpty())
            return;
        GShare = new TSshfsShare;
        if (!GShare->Start(2, KShareOptions, GError)) {
            delete GShare;
            GShare = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete GShare;
        GShare = nullptr;
    }
    void SetUp() override
    {
        if (!GSkip.isEmpty())
            GTEST_SKIP() << qPrintable(GSkip) << "; the test across two network mounts is skipped";
        ASSERT_TRUE(GShare) << qPrintable(GError);
        QDir share(GShare->Folder());
        for (const QString &e : share.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            ASSERT_TRUE(QFileInfo(share.filePath(e)).isDir() ? QDir(share.filePath(e)).removeRecursively()
                                                              : share.remove(e));
    }
    static QStringList Mounts() { return {GShare->Mount(0), GShare->Mount(1)}; }
};
} // namespace

TEST_F(TwoWorkstations, DifferentPlayers)
{
    RunTogether(Mounts(), GShare->Folder(), {{"Anna", "A"}, {"Bob", "B"}}, "raum");
}

TEST_F(TwoWorkstations, SamePlayer)
{
    RunTogether(Mounts(), GShare->Folder(), {{"Anna", "A"}, {"Anna", "B"}}, "raum");
}

// Reads through one mount see what the other workstation wrote, even when its
// change keeps the file's size and modification time (a change within the
// same second, or a server whose clock is behind this machine's: here the
// time is set back by hand) and sshfs keeps the file's inode number.
TEST_F(TwoWorkstations, StoreReadsSeeTheOtherWorkstationsChange)
{
    const QString onServer = GShare->Folder() + "/users.ini";
    auto backdate = [&onServer] {
        const struct timespec t[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(onServer).constData(), t, 0), 0);
    };
    kf::TIniFile here(GShare->Mount(0) + "/users.ini"), there(GShare->Mount(1) + "/users.ini");
    ASSERT_TRUE(here.WriteString("Anna", "Sound", "0"));
    backdate();
    EXPECT_EQ(there.ReadString("Anna", "Sound", ""), "0");
    EXPECT_EQ(here.ReadString("Anna", "Sound", ""), "0");
    ASSERT_TRUE(there.WriteString("Anna", "Sound", "1")); // same size
    backdate();
    EXPECT_EQ(here.ReadString("Anna", "Sound", ""), "1");
    ASSERT_TRUE(here.WriteString("Anna", "Sound", "0"));
    backdate();
    EXPECT_EQ(there.ReadString("Anna", "Sound", ""), "0");
}
