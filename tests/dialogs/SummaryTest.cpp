// SPDX-License-Identifier: GPL-3.0-or-later
#include "USummary.h"

#include "ReportFixtures.h"
#include "UUserManager.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>

#include <limits>

using kftest::At;
using kftest::RowLine;
using kftest::TRowData;

namespace {

// Checks the end-of-session summary at three depths: the text functions, the painted picture and
// the finished dialog. Data builds the input for the text and painting tests, so a row such as
// Data(4, 0, 12, 13) reads as rounds, faultless rounds, start and end position. Positions are
// single numbers, ten to a Stufe: 12 is shown as 2.2 and 99 as 10.9. The painting tests render
// into an image and look for exact colours, while the form and store tests work on files in a
// temporary data folder.
TSummaryData Data(int ARounds, int APerfect, int AStart, int AEnd, int ABest = -1, int AStars = 0)
{
    return TSummaryData{"Clara", ARounds, APerfect, AStart, AEnd, ABest, AStars};
}

TEST(SummaryTexts, FollowTheSessionsCounters)
{
    // "Gut gemacht" needs a faultless round or an end above the start; otherwise the greeting only
    // thanks. A best of -1 means there is no earlier best, so even reaching 99 is not a new one.
    // With an earlier best the end must exceed it: 14 beats 13 but not 14.
    struct {
        TSummaryData D;
        const char *Greeting, *Tasks, *Level;
        bool Best;
    } const cases[] = {
        {Data(4, 0, 12, 12), "Danke fürs Üben, Clara!", "Diesmal: 4 Aufgaben", "Stufe 2.2 gehalten", false},
        {Data(4, 0, 12, 13), "Gut gemacht, Clara!", "Diesmal: 4 Aufgaben", "Stufe 2.2  →  2.3", false},
        {Data(1, 1, 12, 12), "Gut gemacht, Clara!", "Diesmal: 1 Aufgabe, davon 1 fehlerfrei", "Stufe 2.2 gehalten",
         false},
        {Data(5, 2, 21, 19), "Gut gemacht, Clara!", "Diesmal: 5 Aufgaben, davon 2 fehlerfrei",
         "Weiter geht es mit Stufe 2.9", false},
        // No round in the session: no level line, but a position now counts as "up".
        {Data(0, 0, -1, 0), "Gut gemacht, Clara!", "Diesmal: 0 Aufgaben", "", false},
        {Data(3, 0, 12, 14, 13), "Gut gemacht, Clara!", "Diesmal: 3 Aufgaben", "Stufe 2.2  →  2.4", true},
        {Data(3, 0, 12, 14, 14), "Gut gemacht, Clara!", "Diesmal: 3 Aufgaben", "Stufe 2.2  →  2.4", false},
        {Data(3, 0, 12, 99, -1), "Gut gemacht, Clara!", "Diesmal: 3 Aufgaben", "Stufe 2.2  →  10.9", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tasks);
        EXPECT_EQ(SummaryGreeting(c.D), QString::fromUtf8(c.Greeting));
        EXPECT_EQ(SummaryTasksLine(c.D), QString::fromUtf8(c.Tasks));
        EXPECT_EQ(SummaryLevelLine(c.D), QString::fromUtf8(c.Level));
        EXPECT_EQ(SummaryNewBest(c.D), c.Best);
    }
    EXPECT_EQ(SummaryTotalsLine(Data(1, 1, 0, 0, -1, 37), 6), QStringLiteral("Sterne insgesamt: 37      Übungstage: 6"));
}

TEST(SummaryDays, CountsDifferentCalendarDays)
{
    QStringList lines;
    // Six rounds on three dates: two on the 1st, three on the 3rd and one on the 9th. 23:59:59 and
    // 0:00 sit at the edges of a day.
    for (const QDateTime &t : {At(2025, 3, 1, 9), At(2025, 3, 1, 23, 59, 59), At(2025, 3, 3, 0), At(2025, 3, 3, 8),
                               At(2025, 3, 3, 20), At(2025, 3, 9, 12)}) {
        TRowData r;
        r.When = t;
        lines << RowLine(r);
    }
    EXPECT_EQ(CountPracticeDays(RowsOfLines(lines)), 3);
    EXPECT_EQ(CountPracticeDays({}), 0);
}

// Gold runs across the row through the stars' centres: one per star.
int StarsIn(const QImage &AImage)
{
    const QRgb fill = qRgb(255, 200, 40);
    // The search ends at the topmost row holding pure fill colour, which is the tip of the stars,
    // so only the first row of stars is counted.
    int top = -1;
    for (int y = 0; y < AImage.height() && top < 0; ++y)
        for (int x = 0; x < AImage.width(); ++x)
            if (AImage.pixel(x, y) == fill) {
                top = y;
                break;
            }
    // No gold at all means no stars; without this exit the scan below would read row 17 and count
    // whatever is there.
    if (top < 0)
        return 0;
    const int y = top + 18; // corner 0 points up from the centre by the radius
    int runs = 0;
    // A run is counted where gold begins, not per pixel, so the width of a star does not matter.
    bool in = false;
    for (int x = 0; x < AImage.width(); ++x) {
        const bool gold = AImage.pixel(x, y) == fill;
        if (gold && !in)
            ++runs;
        in = gold;
    }
    return runs;
}

QImage Paint(const TSummaryData &AData, int ADays = 2, int *AEnd = nullptr)
{
    QImage img(560, 370, QImage::Format_ARGB32_Premultiplied);
    // Red is not a colour of the summary's background, so any spot PaintSummary leaves out stays
    // visible to the pixel checks.
    img.fill(Qt::red);
    QPainter p(&img);
    // The return value tells how far down the painting reached; tests compare it between two
    // inputs to see whether a line was added.
    const int end = PaintSummary(p, 560, 370, AData, ADays, 1.0);
    if (AEnd)
        *AEnd = end;
    return img;
}

TEST(SummaryPainting, OneStarPerFaultlessRoundUpToTen)
{
    struct {
        int Perfect, Stars;
        bool More;
    } const cases[] = {{0, 0, false}, {1, 1, false}, {4, 4, false}, {10, 10, false}, {13, 10, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Perfect);
        const QImage img = Paint(Data(15, c.Perfect, 12, 12));
        // A corner pixel shows that the background was painted over the red.
        EXPECT_EQ(img.pixel(2, 2), qRgb(36, 32, 40));
        EXPECT_EQ(StarsIn(img), c.Stars);
        // The "und 3 weitere" line is in its own colour.
        EXPECT_EQ(kftest::CountColor(img, qRgb(255, 210, 90)) > 0, c.More);
    }
    // The extra line pushes the lines below it down.
    int ten = 0, thirteen = 0;
    // Both calls differ only in the faultless rounds, and both draw ten stars, so a difference in
    // height comes from the extra line alone.
    Paint(Data(15, 10, 12, 12), 2, &ten);
    Paint(Data(15, 13, 12, 12), 2, &thirteen);
    EXPECT_GT(thirteen, ten);
}

TEST(SummaryPainting, StarsAreCentredAndOutlined)
{
    const QImage img = Paint(Data(3, 3, 12, 13));
    // Three stars of radius 18 with gaps of 8: 124 pixels wide, centred.
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == qRgb(255, 200, 40)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The outer stars' side corners lie 18 * cos 18° from their centres, 2 * 44
    // apart; the outline takes a few pixels off the pure fill.
    EXPECT_NEAR((left + right) / 2.0, 280, 1.0);
    // 88 between the outer centres plus twice 17.1 gives about 122 pixels; the tolerance of 8
    // covers the outline.
    EXPECT_NEAR(right - left, 2 * 44 + 2 * 18 * std::cos(M_PI / 10), 8);
    EXPECT_GT(kftest::CountColor(img, qRgb(190, 120, 0)), 20);
}

TEST(SummaryPainting, BestMarkAndLevelLineOnlyWhenDue)
{
    const QRgb green = qRgb(120, 230, 120);
    // The end 14 beats the best 13, so the green mark appears; with -1 there is nothing to beat.
    EXPECT_GT(kftest::CountColor(Paint(Data(3, 0, 12, 14, 13)), green), 20);
    EXPECT_EQ(kftest::CountColor(Paint(Data(3, 0, 12, 14, -1)), green), 0);
    int withLevel = 0, withoutLevel = 0;
    Paint(Data(3, 0, 12, 14), 2, &withLevel);
    // A start of -1 drops the level line, so the painting ends higher up.
    Paint(Data(3, 0, -1, 14), 2, &withoutLevel);
    EXPECT_GT(withLevel, withoutLevel);
}

TEST(SummaryForm, CountsPracticeDaysFromTheProtocolAndCloses)
{
    kftest::TDataFolder folder;
    QStringList lines;
    for (const QDateTime &t : {At(2025, 3, 1, 9), At(2025, 3, 5, 9), At(2025, 3, 5, 10)}) {
        TRowData r;
        r.When = t;
        lines << RowLine(r);
    }
    folder.WriteProtocol("Clara", lines);
    // The pending round lies on a date the protocol lacks. Protocol (1st and 5th) and pending
    // (7th) together give the three days expected below.
    TRowData pending;
    pending.When = At(2025, 3, 7, 9);
    folder.WritePending("Clara", {RowLine(pending)});

    TFormSummary dlg(nullptr, Data(2, 1, 12, 13, 12, 9));
    EXPECT_EQ(dlg.Days(), 3);
    EXPECT_EQ(dlg.windowTitle(), "Kringelfix - Ihr Training");
    EXPECT_EQ(dlg.size(), QSize(560, 430));
    EXPECT_EQ(dlg.Box()->geometry(), QRect(0, 0, 560, 370));
    EXPECT_EQ(dlg.Button()->geometry(), QRect(220, 380, 120, 34));
    EXPECT_TRUE(dlg.Button()->isDefault());
    dlg.show();
    dlg.Button()->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // A player without any recorded rounds has zero practice days.
    TFormSummary none(nullptr, TSummaryData{"Niemand", 1, 0, 0, 0, -1, 0});
    EXPECT_EQ(none.Days(), 0);
}

TEST(SummaryData, EndPositionFromTheStore)
{
    kftest::TDataFolder folder;
    TUserManager users(folder.UsersIni());
    struct {
        // The index is (Stufe - 1) * 10 + Level: "3" and "4" give 24, "0" and "2" give -8. A
        // missing or unreadable Stufe counts as 1, so "x" and "7" give 7. nullptr leaves the key
        // unwritten.
        const char *Name, *Stufe, *Level;
        int Pos;
    } const cases[] = {{"A", "3", "4", 24}, {"B", nullptr, nullptr, 0}, {"C", "x", "7", 7}, {"D", "0", "2", -8},
                   // whole numbers beyond int: clamped, and the index does not overflow
                   {"E", "99999999999", "0", std::numeric_limits<int>::max()},
                   {"F", "-99999999999", "5", std::numeric_limits<int>::min()},
                   {"G", "2", "99999999999", std::numeric_limits<int>::max()}};
    for (const auto &c : cases) {
        users.SaveUser(c.Name);
        // SetUserString takes no player name; the scope makes this case's player the current one
        // until the end of the pass.
        TCurrentUserScope scope(users, c.Name);
        if (c.Stufe)
            users.SetUserString("Stufe", c.Stufe);
        if (c.Level)
            users.SetUserString("Level", c.Level);
        EXPECT_EQ(StoredPositionIndex(users, c.Name), c.Pos) << c.Name;
    }
}

} // namespace
