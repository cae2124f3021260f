// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two instances of the program (crash_writer processes) writing into one data
// folder at the same time, each playing 1,000 rounds, then checked.
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct TWriter {
    const char *Player;
    const char *Tag;
};

// Each writer on its own folder (one data folder seen through different
// mounts), checked afterwards on ACheckFolder.
inline void RunTogether(const QStringList &AFolders, const QString &ACheckFolder, std::initializer_list<TWriter> AWriters,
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

inline void RunTogether(const QString &ADir, std::initializer_list<TWriter> AWriters) { RunTogether({ADir}, ADir, AWriters); }
