// SPDX-License-Identifier: GPL-3.0-or-later
// Two instances of the program on one data folder, each playing 1,000 rounds:
// for two players, and both for the same player, on one machine (the program
// started twice). The same across two workstations is in
// TwoWorkstationsTest.cpp.
#include "TwoWriters.h"

#include <QTemporaryDir>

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
