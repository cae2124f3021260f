// SPDX-License-Identifier: GPL-3.0-or-later
// Two instances of the program on one data folder, each playing 1,000 rounds:
// for two players, and both for the same player. On one machine (the program
// started twice), and on two workstations that share the data folder over a
// network file system: here the folder mounted twice with sshfs, whose flock
// holds only within one mount, as a PC's holds only within that PC.
#include "IniFile.h"
#include "SshfsShare.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
struct TWriter {
    const char *Player;
    const char *Tag;
};

// Each writer on its own folder (one data folder seen through different
// mounts), checked afterwards on ACheckFolder.
void RunTogether(const QStringList &AFolders, const QString &ACheckFolder, std::initializer_list<TWriter> AWriters,
                 const QString &AWorkstationPrefix = QString())
{
    std::vector<std::unique_ptr<QProcess>> procs;
    int i = 0;
    for (const TWriter &w : AWriters) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        if (!AWorkstationPrefix.isEmpty()) {
            // Two PCs: neither can see the other's processes.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("KF_TEST_WORKSTATION", AWorkstationPrefix + QString::number(i + 1));
            p->setProcessEnvironment(env);
        }
        p->start(KF_CRASH_WRITER, {"rounds", AFolders.value(i, AFolders.last()), w.Player, "1000", w.Tag});
        ASSERT_TRUE(p->waitForStarted());
        procs.push_back(std::move(p));
        ++i;
    }
    for (auto &p : procs) {
        ASSERT_TRUE(p->waitForFinished(240000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << "rows were left unsaved";
    }
    // Every row whole, each writer's rows all there in its order, one
    // header, every key each one wrote into the store, no lock left behind.
    for (const TWriter &w : AWriters)
        EXPECT_EQ(QProcess::execute(KF_CRASH_WRITER, {"count", ACheckFolder, w.Player, w.Tag, "1000"}), 0)
            << w.Player << w.Tag;
}

void RunTogether(const QString &ADir, std::initializer_list<TWriter> AWriters) { RunTogether({ADir}, ADir, AWriters); }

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

TEST(TwoInstances, DifferentPlayers)
{
    QTemporaryDir dir;
    RunTogether(dir.path(), {{"Anna", "A"}, {"Bob", "B"}});
}

TEST(TwoInstances, SamePlayer)
{
    QTemporaryDir dir;
    RunTogether(dir.path(), {{"Anna", "A"}, {"Anna", "B"}});
}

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
