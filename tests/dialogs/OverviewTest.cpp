// SPDX-License-Identifier: GPL-3.0-or-later
#include "UOverview.h"

#include "Clock.h"
#include "ReportFixtures.h"
#include "UGame.h"
#include "UStats.h"
#include "UUserManager.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using kftest::At;
using kftest::RowLine;
using kftest::TRowData;

namespace {

// Checks the rows of the player overview and the dialog that lists them. A test first writes
// player keys through Set and protocol, pending or click files through FFolder. It then reads the
// result back from BuildOverviewRow as values, from OverviewRowTexts as cell texts, or from a real
// TFormOverview. GoogleTest builds a new fixture for each test, so no player or file carries over.
// Rows are computed when asked for, so the files must be written before Row, Column or Fill is
// called.
class Overview : public ::testing::Test {
protected:
    // Must stay declared before FUsers: members are built in this order, and FUsers takes its path
    // from this folder.
    kftest::TDataFolder FFolder;
    TUserManager FUsers{FFolder.UsersIni()};
    TStufenList FStufen;

    Overview() { FStufen.LoadBuiltIn(); }

    // Creates the player and writes the keys under that name; the scope makes APlayer the user
    // SetUserString writes for. An empty list still creates the player, which the tests of
    // untouched players rely on.
    void Set(const QString &APlayer, std::initializer_list<std::pair<const char *, const char *>> AKeys)
    {
        FUsers.SaveUser(APlayer);
        TCurrentUserScope scope(FUsers, APlayer);
        for (const auto &[k, v] : AKeys)
            FUsers.SetUserString(k, v);
    }
    TOverviewRow Row(const QString &APlayer) { return BuildOverviewRow(FUsers, FStufen, APlayer); }
    // Builds the whole row afresh on every call, so it reflects the store and files as they are at
    // that moment. AColumn is one of the enum values below.
    QString Column(const QString &APlayer, int AColumn) { return OverviewRowTexts(Row(APlayer)).at(AColumn); }

    // Fills only the fields the overview tests care about; position fields such as Pos and Next
    // keep their defaults unless the test sets them. AMissed is passed separately from its left
    // and right parts and is not checked against them. Edition "P" is what the home column counts,
    // "T" is the default.
    static TRowData Rec(const QDateTime &AWhen, int ATargets, int AErrors, int AMissed, int AMissedL = 0,
                         int AMissedR = 0, int ANeglect = 0, const char *AEdition = "T")
    {
        TRowData r;
        r.When = AWhen;
        r.Targets = ATargets;
        r.Errors = AErrors;
        r.Missed = AMissed;
        r.MissedL = AMissedL;
        r.MissedR = AMissedR;
        r.Neglect = ANeglect;
        r.Edition = AEdition;
        return r;
    }
};

// Indexes into OverviewRowTexts, in the order of the twelve list columns. A column inserted in the
// middle shifts every later value, so the enum, the expected text lists and the widths below must
// change together.
enum { cPlayer, cLast, cDays, cRounds, cNow, cBest, cErr, cMiss, cCoc, cNeglect, cHome, cPlan };

TEST_F(Overview, LastTrainingDaySumsFaultsOmissionsAndNeglect)
{
    Set("Anna", {{"Stufe", "2"}, {"Level", "3"}});
    // The older day carries deliberately large numbers. Were it summed too, the share would be (23
    // + 22) * 100 / 90 = 50 instead of 12, and neglect 10 instead of 3.
    TRowData older = Rec(At(2025, 3, 12, 9), 50, 20, 20, 10, 10, 7, "P");
    older.Pos = "3.4";
    older.Next = "3.5";
    // The last day: 40 targets, 3 wrong clicks and 2 omissions in all.
    FFolder.WriteProtocol("Anna", {RowLine(older), RowLine(Rec(At(2025, 3, 14, 9), 20, 2, 1, 1, 0, 1, "P")),
                                   RowLine(Rec(At(2025, 3, 14, 11), 20, 1, 1, 0, 1, 2, "T"))});
    // A pending row counts towards rounds, days and home rounds like a protocol row, but being
    // from the 13th it does not touch the last day's sums.
    FFolder.WritePending("Anna", {RowLine(Rec(At(2025, 3, 13, 9), 6, 0, 0, 0, 0, 0, "P"))});

    const TOverviewRow r = Row("Anna");
    // Three protocol rows and one pending row make four rounds on the 12th, 13th and 14th; three
    // of them have edition "P".
    EXPECT_EQ(r.Rounds, 4);
    EXPECT_EQ(r.Days, 3);
    EXPECT_EQ(r.Home, 3);
    EXPECT_EQ(r.Last, At(2025, 3, 14, 11));
    // Positions are one number, (Stufe - 1) * 10 + Level: Stufe 2 and Level 3 give 13, and 3.5
    // gives 25.
    EXPECT_EQ(r.Current, 13);
    EXPECT_EQ(r.Best, 25); // from the protocol's 3.5
    EXPECT_EQ(r.ErrPct, 12); // 5 * 100 / 40 = 12.5, halves to even
    EXPECT_EQ(r.MissL, 1);
    EXPECT_EQ(r.MissR, 1);
    // 1 + 2 from the two rounds of the 14th.
    EXPECT_EQ(r.Neglect, 3);
    EXPECT_EQ(OverviewRowTexts(r), QStringList({"Anna", "14.03.2025 11:00", "3", "4", "2.3", "3.5", "12 %", "1 : 1",
                                                "-", "3", "3", "-"}));
}

// The share is (errors + omissions) * 100 / targets. Both directions of a half are needed to pin
// the rounding: 5 of 40 is 12.5 and goes down to 12, 7 of 40 is 17.5 and goes up to 18. Rounding
// half up would fail the first, truncating the second. With no targets there is nothing to divide
// by, so the cell shows a dash even with two errors.
TEST_F(Overview, FaultShareRoundsHalvesToEvenAndNeedsTargets)
{
    struct {
        int Targets, Errors, Missed;
        const char *Text;
    } const cases[] = {
        {40, 3, 2, "12 %"}, {40, 4, 2, "15 %"}, {40, 5, 2, "18 %"}, // 17.5 -> 18
        {8, 1, 0, "12 %"},  {3, 1, 0, "33 %"},  {0, 2, 0, "-"},
    };
    int i = 0;
    for (const auto &c : cases) {
        // One player per case, P0 to P5, so that the rows of one case cannot enter the sums of
        // another.
        const QString name = QStringLiteral("P%1").arg(i++);
        Set(name, {{"Stufe", "1"}});
        FFolder.WriteProtocol(name, {RowLine(Rec(At(2025, 3, 14, 9), c.Targets, c.Errors, c.Missed))});
        EXPECT_EQ(Column(name, cErr), c.Text) << c.Targets << " " << c.Errors;
    }
}

TEST_F(Overview, PlayersWithoutRowsOrWithOddKeys)
{
    // Without any keys the player starts at position 0, shown as 1.0. Counts show 0, while values
    // that need a round to exist show a dash.
    Set("Neu", {});
    EXPECT_EQ(OverviewRowTexts(Row("Neu")),
              QStringList({"Neu", "noch nie", "0", "0", "1.0", "1.0", "-", "-", "-", "0", "0", "-"}));

    // By the position formula Stufe 0 with Level 4 would be -6, which is no valid position, so a
    // dash appears instead of a number.
    Set("Null", {{"Stufe", "0"}, {"Level", "4"}});
    EXPECT_EQ(Column("Null", cNow), "-");

    // Text that is no number falls back to the same start values as a missing key: Stufe 1 and
    // Level 0.
    Set("Kaputt", {{"Stufe", "zwei"}, {"Level", "x"}, {"Bestlevel", "viel"}});
    EXPECT_EQ(Column("Kaputt", cNow), "1.0");
    EXPECT_EQ(Column("Kaputt", cBest), "1.0");

    // The stored best of 37 is 3 * 10 + 7, hence 4.7. It outranks the current position 3.1, which
    // is 21.
    Set("Hoch", {{"Stufe", "3"}, {"Level", "1"}, {"Bestlevel", "37"}});
    EXPECT_EQ(Column("Hoch", cBest), "4.7");

    // Rows of a day without targets: rounds, but no share.
    Set("Leer", {});
    FFolder.WriteProtocol("Leer", {RowLine(Rec(At(2025, 3, 14, 9), 0, 0, 0)), RowLine(Rec(At(2025, 3, 14, 10), 0, 1, 0))});
    EXPECT_EQ(Column("Leer", cRounds), "2");
    EXPECT_EQ(Column("Leer", cErr), "-");
    // Omissions are plain counts and need no targets, so rounds that exist give "0 : 0", unlike
    // the dash of a player without rounds.
    EXPECT_EQ(Column("Leer", cMiss), "0 : 0");
}

// The mean horizontal Center of Cancellation of the rounds of the last
// training day that have a click line.
TEST_F(Overview, CocColumnIsTheMeanOfTheLastTrainingDay)
{
    Set("Anna", {});
    // The row lines are kept because the click lines are written for these very rows, one entry
    // per row in the same order.
    const QStringList rows = {RowLine(Rec(At(2025, 3, 13, 9), 2, 0, 0)), RowLine(Rec(At(2025, 3, 14, 9), 2, 0, 0)),
                              RowLine(Rec(At(2025, 3, 14, 10), 2, 0, 0)), RowLine(Rec(At(2025, 3, 14, 11), 2, 0, 0))};
    FFolder.WriteProtocol("Anna", rows);
    // The day before (-1) stays out; +1, none and 0 on the last day.
    kftest::WriteClickLines("Anna", rows,
                            {kftest::TwoTargets(true, false), kftest::TwoTargets(false, true), std::nullopt,
                             kftest::TwoTargets(true, true)});
    // The mean covers only rounds with click data: (1 + 0) / 2 = 0.5. Counting the round without a
    // line would give a third, and including the day before would give 0. As 0.5 is exact in
    // binary, an exact comparison is fine.
    EXPECT_EQ(Row("Anna").CocX, 0.5);
    EXPECT_EQ(Column("Anna", cCoc), "+0,50 (rechts)");

    Set("Bert", {});
    FFolder.WriteProtocol("Bert", {RowLine(Rec(At(2025, 3, 14, 9), 6, 0, 0))}); // rounds from before the recording
    EXPECT_EQ(Column("Bert", cCoc), "-");
    Set("Carl", {});
    EXPECT_EQ(Column("Carl", cCoc), "-");
}

TEST_F(Overview, PlanColumn)
{
    Set("Ohne", {});
    // The keys hold Stufen counted from 1, as they are displayed.
    Set("Aktiv", {{"PlanVorhanden", "1"}, {"PlanAktiv", "1"}, {"PlanStufeVon", "2"}, {"PlanStufeBis", "3"}});
    // Two rules at once: a plan without the PlanAktiv key counts as switched on, and an upper
    // Stufe below the lower one is raised to it, so 3 to 2 becomes just 3.
    Set("Eine", {{"PlanVorhanden", "1"}, {"PlanStufeVon", "3"}, {"PlanStufeBis", "2"}});
    Set("Weit", {{"PlanVorhanden", "1"}, {"PlanStufeVon", "1"}, {"PlanStufeBis", "99"}});
    Set("Aus", {{"PlanVorhanden", "1"}, {"PlanAktiv", "0"}, {"PlanStufeVon", "2"}});
    // PlanVorhanden decides first; an active flag left over from a plan that no longer exists has
    // no effect.
    Set("Weg", {{"PlanVorhanden", "0"}, {"PlanAktiv", "1"}});
    EXPECT_EQ(Column("Ohne", cPlan), "-");
    EXPECT_EQ(Column("Aktiv", cPlan), "Stufe 2 bis 3");
    EXPECT_EQ(Column("Eine", cPlan), "Stufe 3");
    EXPECT_EQ(Column("Weit", cPlan), "Stufe 1 bis 4"); // the level table has four Stufen
    EXPECT_EQ(Column("Aus", cPlan), "abgeschaltet");
    EXPECT_EQ(Column("Weg", cPlan), "-");
}

// Newest training comes first, equal times are ordered by name without regard to case, and
// untrained players follow by name. The tie of bert and Zoe proves the case rule, since a
// comparison by character code would put the capital Z before the small b.
TEST_F(Overview, LatestTrainingFirstNeverTrainedLastByName)
{
    for (const char *n : {"Zoe", "bert", "Anna", "carl", "Dora", "emil"})
        Set(n, {});
    FFolder.WriteProtocol("Zoe", {RowLine(Rec(At(2025, 3, 14, 9), 6, 0, 0))});
    FFolder.WriteProtocol("Dora", {RowLine(Rec(At(2025, 3, 13, 20), 6, 0, 0))});
    FFolder.WriteProtocol("emil", {RowLine(Rec(At(2025, 3, 13, 20), 6, 0, 0))});
    FFolder.WriteProtocol("bert", {RowLine(Rec(At(2025, 3, 14, 9), 6, 0, 0))});
    QStringList order;
    for (const TOverviewRow &r : BuildOverviewRows(FUsers, FStufen))
        order << r.Player;
    EXPECT_EQ(order, QStringList({"bert", "Zoe", "Dora", "emil", "Anna", "carl"}));
}

TEST_F(Overview, ListShowsTwelveColumnsAndSelectsTheFirstRow)
{
    Set("Anna", {});
    Set("Bert", {});
    FFolder.WriteProtocol("Bert", {RowLine(Rec(At(2025, 3, 14, 9), 6, 0, 0))});
    TFormOverview dlg(nullptr, &FUsers, &FStufen);
    dlg.Fill();
    QTreeWidget *list = dlg.List();
    ASSERT_EQ(list->columnCount(), 12);
    // Widths in column order; entry 8 belongs to cCoc.
    const int widths[] = {130, 130, 50, 85, 80, 70, 140, 140, 130, 95, 75, 120};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(list->headerItem()->text(i), OverviewColumns()[i].Caption);
        EXPECT_EQ(list->columnWidth(i), widths[i]);
    }
    EXPECT_EQ(list->headerItem()->text(6), "Fehler letzte Sitzung");
    EXPECT_EQ(list->headerItem()->text(cCoc), "CoC letzte Sitzung");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Bert was created second but has trained, so he precedes Anna; Fill then selects the first
    // row, which makes him the selected player.
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Bert");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "noch nie");
    EXPECT_EQ(dlg.SelectedPlayer(), "Bert");
    EXPECT_EQ(dlg.windowTitle(), "Kringelfix - Patientenübersicht");
    EXPECT_EQ(dlg.ButtonChoose()->geometry(), QRect(142, 10, 180, 30));
    EXPECT_EQ(dlg.ButtonClose()->geometry(), QRect(332, 10, 110, 30));

    // Filling again replaces the rows.
    dlg.Fill();
    EXPECT_EQ(list->topLevelItemCount(), 2);
}

// With no rows there is no current item and SelectedPlayer is empty. History and choose must then
// return without opening or closing anything, and only the close button ends the dialog, as
// rejected.
TEST_F(Overview, EmptyStoreButtonsDoNothing)
{
    TFormOverview dlg(nullptr, &FUsers, &FStufen);
    dlg.Fill();
    dlg.show();
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 0);
    EXPECT_EQ(dlg.SelectedPlayer(), "");
    dlg.ButtonHistory()->click(); // would block in a modal history otherwise
    dlg.ButtonChoose()->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Chosen(), "");
    dlg.ButtonClose()->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Runs AAction on the next modal window that opens.
void OnNextModal(std::function<void(QWidget *)> AAction)
{
    // Modal calls block, so this must be armed before the call that opens the window; the timer
    // then fires inside that window's own event loop. It lives on the heap because this function
    // returns long before. It keeps polling until a modal window turns up, so every call needs one
    // to follow.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, AAction] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Stopped before the action runs, so that an action which itself spins the event loop
            // is not started a second time. Deletion is deferred because the timer is still
            // delivering its signal.
            timer->stop();
            timer->deleteLater();
            AAction(w);
        }
    });
    timer->start();
}

TEST_F(Overview, ExecuteReturnsTheChosenPlayer)
{
    Set("Anna", {});
    Set("Bert", {});
    OnNextModal([](QWidget *w) {
        auto *dlg = qobject_cast<TFormOverview *>(w);
        ASSERT_NE(dlg, nullptr);
        // Neither player has trained, so they are sorted by name and row 1 is Bert. Choosing a row
        // other than the preselected one shows that the selection is what gets returned.
        dlg->List()->setCurrentItem(dlg->List()->topLevelItem(1));
        dlg->ButtonChoose()->click();
    });
    // A value no player has, to show that Execute overwrites the variable.
    QString chosen = "alt";
    EXPECT_TRUE(TFormOverview::Execute(nullptr, &FUsers, &FStufen, chosen));
    EXPECT_EQ(chosen, "Bert");
}

TEST_F(Overview, ExecuteClosedWithSchliessenReturnsFalse)
{
    Set("Anna", {});
    OnNextModal([](QWidget *w) {
        auto *dlg = qobject_cast<TFormOverview *>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->SelectedPlayer(), "Anna");
        dlg->ButtonClose()->click();
    });
    QString chosen = "alt";
    EXPECT_FALSE(TFormOverview::Execute(nullptr, &FUsers, &FStufen, chosen));
    // A closed dialog empties the variable instead of leaving the old text, so callers should go
    // by the return value.
    EXPECT_EQ(chosen, "");
}

TEST_F(Overview, HistoryOpensForTheSelectedPlayerWithTheLatestSession)
{
    kf::TFixedNow now(At(2025, 3, 14, 18));
    Set("Anna", {});
    Set("Bert", {});
    FFolder.WriteProtocol("Bert", {RowLine(Rec(At(2025, 3, 10, 9), 6, 0, 0)), RowLine(Rec(At(2025, 3, 12, 9), 6, 0, 0))});
    TFormOverview dlg(nullptr, &FUsers, &FStufen);
    dlg.Fill();
    dlg.show();
    ASSERT_EQ(dlg.SelectedPlayer(), "Bert");

    QString title, session;
    QWidget *owner = nullptr;
    // Capturing locals by reference works because the double click below does not return until the
    // history window is closed by the reject in here.
    OnNextModal([&](QWidget *w) {
        auto *stats = qobject_cast<TFormStats *>(w);
        ASSERT_NE(stats, nullptr);
        title = stats->windowTitle();
        session = stats->SessionTitle();
        owner = stats->parentWidget();
        stats->reject();
    });
    // A double click below the rows still opens the selected player's history.
    QTest::mouseDClick(dlg.List()->viewport(), Qt::LeftButton, {}, QPoint(50, dlg.List()->viewport()->height() - 5));
    EXPECT_EQ(title, "Kringelfix - Verlauf für Bert");
    // The newest round is from the 12th although the fixed clock says the 14th: the title follows
    // the data, not today.
    EXPECT_EQ(session, "Letzte Sitzung vom 12.03.2025");
    EXPECT_EQ(owner, &dlg);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.List()->topLevelItemCount(), 2);
}

} // namespace
