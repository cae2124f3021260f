// SPDX-License-Identifier: GPL-3.0-or-later
#include "Edition.h"
#include "Stopwatch.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Checks how the start of the program chooses its edition, and that stopwatches follow a manual
// clock. A switch in the arguments decides first, the later of two winning; then Ausgabe in
// Kringelfix.ini; and 'T' is the answer when neither gives a known value. The ini file is made
// anew for each case in one shared folder.
TEST(Edition, SwitchesThenProgramIniThenTherapist)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const struct {
        QStringList args;
        const char *ini; // contents of Kringelfix.ini, or nullptr for none
        char expected;
    } cases[] = {
        {{"prog"}, nullptr, 'T'},
        {{"prog", "-patient"}, nullptr, 'P'},
        {{"prog", "/PATIENT", "-eigenedateien"}, nullptr, 'P'},
        {{"prog", "-eigenedateien", "/Patient"}, nullptr, 'P'},
        {{"prog", "-patient", "-therapeut"}, nullptr, 'T'},
        {{"prog", "--patient"}, nullptr, 'T'},
        {{"prog", "patient"}, nullptr, 'T'},
        {{"prog"}, "[Programm]\r\nAusgabe=P\r\n", 'P'},
        {{"prog"}, "[programm]\nausgabe = p\n", 'P'},
        {{"prog"}, "[Programm]\r\nAusgabe=X\r\n", 'T'},
        {{"prog", "/therapeut"}, "[Programm]\r\nAusgabe=P\r\n", 'T'},
    };
    for (const auto &c : cases) {
        // Otherwise a case without an ini would read the one before it.
        QFile::remove(dir.filePath("Kringelfix.ini"));
        if (c.ini) {
            QFile f(dir.filePath("Kringelfix.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so its text is on disk before the
            // edition is read.
            f.write(c.ini);
        }
        EXPECT_EQ(kf::EditionFromStartup(c.args, folder), c.expected) << c.args.join(' ').toStdString();
    }
    // The last case left Ausgabe=P, which would turn the expected 'T' below into 'P'.
    QFile::remove(dir.filePath("Kringelfix.ini"));
    // The program's own name never counts as a switch.
    EXPECT_EQ(kf::EditionFromStartup({"/patient"}, folder), 'T');
}

TEST(Stopwatch, ManualTimeDrivesEveryStopwatch)
{
    kf::SetManualTime(true, 1000);
    kf::TStopwatch w;
    EXPECT_EQ(w.ElapsedMs(), 0);
    kf::StepManualTime(15);
    // 15 + 985 makes the 1000 ms expected next; the starting value of 1000 does not count as
    // elapsed.
    kf::StepManualTime(985);
    EXPECT_EQ(w.ElapsedMs(), 1000);
    // Manual time is shared by all stopwatches, so it is switched off again.
    kf::SetManualTime(false);
    const auto a = kf::MonotonicMs();
    EXPECT_GE(kf::MonotonicMs(), a);
}
