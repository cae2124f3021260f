// SPDX-License-Identifier: GPL-3.0-or-later
// Two instances of the program on one data folder, each playing 1,000 rounds:
// for two players, and both for the same player (the program started twice).
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct TWriter {
    const char *Player;
    const char *Tag;
};

void RunTogether(const QString &ADir, std::initializer_list<TWriter> AWriters)
{
    std::vector<std::unique_ptr<QProcess>> procs;
    for (const TWriter &w : AWriters) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(KF_CRASH_WRITER, {"rounds", ADir, w.Player, "1000", w.Tag});
        ASSERT_TRUE(p->waitForStarted());
        procs.push_back(std::move(p));
    }
    for (auto &p : procs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << "rows were left unsaved";
    }
    // Every row whole, each writer's rows all there in its order, and every
    // key each one wrote into the store.
    for (const TWriter &w : AWriters)
        EXPECT_EQ(QProcess::execute(KF_CRASH_WRITER, {"count", ADir, w.Player, w.Tag, "1000"}), 0) << w.Player << w.Tag;
}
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
