// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogFixture.h"
#include "FileIo.h"
#include "UPlan.h"
#include "USettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

using kf::TMessageKind;

namespace {

// Opens the settings dialog for a test player and checks what it shows, what OK writes and what it
// leaves alone. A typical test makes a player, stores values or a training plan, and then opens
// the dialog, because the stored state is what it shows on opening. Controls are set directly, OK
// is triggered, and the player's stored keys are compared. Message boxes land in FMessages, so a
// refused OK can be checked without anyone at the screen.
class SettingsTest : public kftest::DialogTest {
protected:
    // Shows the dialog without running it modally, so the test goes on at once and reads result()
    // itself. The caller owns the dialog; ATherapist decides whether the position can be changed.
    std::unique_ptr<TFormSettings> Open(bool ATherapist)
    {
        auto dlg = std::make_unique<TFormSettings>(nullptr, FLibrary, *FUsers, FStufen, ATherapist);
        dlg->show();
        return dlg;
    }
    // Ticked set ids in row order, and whether the row is enabled.
    static QStringList Ticked(const TFormSettings &ADlg, const TGlyphLibrary &ALib)
    {
        QStringList r;
        // A row finds its set through the library index kept in its UserRole data, not through its
        // row number.
        for (int i = 0; i < ADlg.CheckListSets()->count(); ++i)
            if (ADlg.CheckListSets()->item(i)->checkState() == Qt::Checked)
                r << ALib.GetSet(ADlg.CheckListSets()->item(i)->data(Qt::UserRole).toInt())->Id();
        return r;
    }
    // Sets the state of each row, so sets not named in AIds are unticked. The match is exact in
    // case, and an id without a row has no effect.
    void Tick(TFormSettings &ADlg, const QStringList &AIds)
    {
        for (int i = 0; i < ADlg.CheckListSets()->count(); ++i) {
            const QString id = FLibrary.GetSet(ADlg.CheckListSets()->item(i)->data(Qt::UserRole).toInt())->Id();
            ADlg.CheckListSets()->item(i)->setCheckState(AIds.contains(id) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Keys of the current player's section, in file order.
    QStringList KeysInFileOrder() const
    {
        const QString text = QString::fromUtf8(StoreBytes());
        QStringList keys;
        bool inSection = false;
        // Splitting at runs of CR and LF copes with both kinds of line end and swallows blank
        // lines.
        for (const QString &l : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
            // Each section header switches the flag anew, so keys are collected until the next
            // player's section begins. "Level=4" adds "Level".
            if (l.startsWith(u'['))
                inSection = l == u'[' + FUsers->CurrentUser() + u']';
            else if (inSection && l.contains(u'='))
                keys << l.section(u'=', 0, 0);
        }
        return keys;
    }
    // Stores a plan for the current player, so MakePlayer has to come first and Open afterwards.
    // With AActive false the plan exists but is switched off.
    void PlanInForce(const QString &ASets, bool AFixedBack, bool AActive = true)
    {
        TTrainingPlan p = DefaultPlan();
        p.Exists = true;
        p.Active = AActive;
        p.Sets = ASets;
        p.FixedBack = AFixedBack;
        SavePlan(*FUsers, p);
    }
};

TEST_F(SettingsTest, WindowAndRowsAsDesigned)
{
    MakePlayer("Anna");
    auto dlg = Open(true);
    EXPECT_EQ(dlg->windowTitle(), "Kringelfix - Einstellungen");
    EXPECT_EQ(dlg->size(), QSize(680, 626));
    EXPECT_EQ(dlg->LabelPlayer()->text(), "Einstellungen für Anna");
    EXPECT_EQ(dlg->CheckListSets()->geometry(), QRect(20, 70, 640, 300));
    EXPECT_EQ(dlg->ButtonOK()->geometry(), QRect(450, 586, 100, 30));
    EXPECT_TRUE(dlg->ButtonOK()->isDefault());
    ASSERT_EQ(dlg->CheckListSets()->count(), 3);
    EXPECT_EQ(dlg->CheckListSets()->visualItemRect(dlg->CheckListSets()->item(0)).height(), TFormSettings::RowHeight);
    // The word after the number follows the kind of the set: letters for row 0, digits for row 2.
    EXPECT_EQ(TSetRowDelegate::RowText(FLibrary, 0), "Druckschrift  (20 Buchstaben)");
    EXPECT_EQ(TSetRowDelegate::RowText(FLibrary, 2), "Ziffern  (10 Ziffern)");
    EXPECT_EQ(dlg->ComboStufe()->count(), FStufen.Count());
    EXPECT_EQ(dlg->ComboStufe()->itemText(0), "Stufe 1");
    EXPECT_EQ(dlg->ComboLevel()->count(), 10);
}

TEST_F(SettingsTest, PreviewsStopAtFourteenOrAtTheRightEdge)
{
    struct Case {
        int Width, Chars, Expected;
    } cases[] = {
        {2000, 20, 14}, // plenty of room: at most 14
        {2000, 3, 3},   // fewer characters than room
        {600, 20, 9},   // 250 + 9 * 37 = 583 <= 597 < 620
        {286, 20, 0},   // 250 + 34 = 284 > 286 - 3
        {287, 20, 1},   // exactly on the edge minus the gap
    };
    for (const Case &c : cases) {
        // Cells are 34 wide and 37 apart, starting 250 into the row; the last must end at least 3
        // before the row's right edge. The row begins at 10,100, so the first cell is at 260 and,
        // centred in a height of 40, at 103.
        const QList<QRect> r = TFormSettings::PreviewRects(QRect(10, 100, c.Width, 40), c.Chars);
        EXPECT_EQ(r.size(), c.Expected) << c.Width << " " << c.Chars;
        // At width 286 the list is empty, and first() and last() need at least one element.
        if (!r.isEmpty()) {
            EXPECT_EQ(r.first(), QRect(260, 103, 34, 34));
            EXPECT_LE(r.last().x() + r.last().width(), 10 + c.Width - 3);
        }
    }
}

TEST_F(SettingsTest, RowsShowTheSetsPreviewsInTheirTileColour)
{
    MakePlayer("Anna");
    auto dlg = Open(true);
    QListWidget *list = dlg->CheckListSets();
    QApplication::processEvents(); // the list lays its rows out late
    const QImage shot = list->viewport()->grab().toImage();
    // With KF_SHOTS set to a folder, the picture is kept there for a look by eye; the test's
    // result doesn't depend on it.
    if (qEnvironmentVariableIsSet("KF_SHOTS"))
        shot.save(qEnvironmentVariable("KF_SHOTS") + "/settings_list.png");
    const QRect row = list->visualItemRect(list->item(2)); // Ziffern, orange tiles
    // Somewhere in the first preview cell the tile colour shows.
    bool orange = false;
    // Scans an area instead of one pixel, because the character covers part of its tile.
    // Coordinates are multiplied by the device pixel ratio, since the grabbed image is in physical
    // pixels.
    for (int x = row.left() + 250; x < row.left() + 300 && !orange; ++x)
        for (int y = row.top() + 4; y < row.bottom() - 4 && !orange; ++y)
            orange = shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio()) == QColor(255, 160, 64);
    EXPECT_TRUE(orange);
    // The letter rows have no tile: left of the previews the row is plain.
    const QRect row0 = list->visualItemRect(list->item(0));
    EXPECT_NE(shot.pixelColor(row0.left() + 240, row0.center().y()), QColor(255, 160, 64));
}

TEST_F(SettingsTest, MissingOrUnknownSetsTickAllLetterSets)
{
    for (const char *sets : {"<none>", "Weg,Nichtda"}) {
        // The first character of the case goes into the name, giving "P<" and "PW", so the second
        // case doesn't inherit what the first one saved.
        MakePlayer(QString::fromLatin1("P") + sets[0]);
        if (QString::fromLatin1(sets) != "<none>")
            Set("Sets", sets);
        auto dlg = Open(true);
        EXPECT_EQ(Ticked(*dlg, FLibrary), QStringList({"Druck", "Schreib"})) << sets;
        dlg->ButtonOKClick();
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        // OK writes the fallback as an ordinary choice, so the unknown names are gone from the
        // store afterwards.
        EXPECT_EQ(Get("Sets"), "Druck,Schreib") << sets;
    }
}

TEST_F(SettingsTest, StoredChoiceIsTickedIgnoringCase)
{
    MakePlayer("Anna");
    // The id is "Ziffern" with a capital; the stored spelling differs just in case.
    Set("Sets", "ziffern");
    auto dlg = Open(true);
    EXPECT_EQ(Ticked(*dlg, FLibrary), QStringList({"Ziffern"}));
}

TEST_F(SettingsTest, KindButtons)
{
    MakePlayer("Anna");
    Set("Sets", "Schreib");
    auto dlg = Open(true);
    dlg->ButtonAllDigits()->click();
    EXPECT_EQ(Ticked(*dlg, FLibrary), QStringList({"Ziffern"}));
    dlg->ButtonAllLetters()->click();
    // The button replaces the choice instead of adding to it: the digits ticked a moment ago are
    // gone.
    EXPECT_EQ(Ticked(*dlg, FLibrary), QStringList({"Druck", "Schreib"}));
    dlg->ButtonNone()->click();
    EXPECT_TRUE(Ticked(*dlg, FLibrary).isEmpty());
}

TEST_F(SettingsTest, OkWithoutASetAsksAndStaysOpen)
{
    MakePlayer("Anna");
    const QByteArray before = StoreBytes();
    auto dlg = Open(true);
    dlg->ButtonNone()->click();
    // A second change beside the empty choice. The store must stay the same byte for byte, so the
    // check for a set has to come before the first write.
    dlg->CheckSound()->setChecked(false);
    dlg->ButtonOK()->click();
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Information);
    EXPECT_EQ(FMessages.Calls()[0].Text, "Bitte mindestens einen Zeichensatz auswählen.");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(StoreBytes(), before);
}

TEST_F(SettingsTest, OkWritesInOrderAndOnlyAChangedPosition)
{
    MakePlayer("Anna");
    auto dlg = Open(true);
    // Named in the reverse of the row order, to show that the saved list follows the rows.
    Tick(*dlg, {"Ziffern", "Druck"});
    dlg->CheckFlyIn()->setChecked(false);
    dlg->CheckFixedBack()->setChecked(true);
    // Stufe is stored counting from 1 and Level from 0, so index 2 is saved as "3" and index 4,
    // set below, as "4".
    dlg->ComboStufe()->setCurrentIndex(2);
    dlg->ComboLevel()->setCurrentIndex(4);
    dlg->ButtonOKClick();
    EXPECT_TRUE(dlg->PositionChanged());
    EXPECT_EQ(KeysInFileOrder(), QStringList({"TotalSolvedCount", "Sets", "Einflug", "Sound", "FesterHintergrund",
                                              "Stufe", "Level"}));
    EXPECT_EQ(Get("Sets"), "Druck,Ziffern"); // row order, not tick order
    EXPECT_EQ(Get("Einflug"), "0");
    EXPECT_EQ(Get("Sound"), "1");
    EXPECT_EQ(Get("FesterHintergrund"), "1");
    EXPECT_EQ(Get("Stufe"), "3");
    EXPECT_EQ(Get("Level"), "4");

    // Unchanged combo boxes: the odd stored values stay as they are.
    Set("Stufe", "x");
    Set("Level", "12");
    auto again = Open(true);
    EXPECT_EQ(again->ComboStufe()->currentIndex(), 0);
    EXPECT_EQ(again->ComboLevel()->currentIndex(), 9);
    again->ButtonOKClick();
    EXPECT_FALSE(again->PositionChanged());
    EXPECT_EQ(Get("Stufe"), "x");
    EXPECT_EQ(Get("Level"), "12");
}

TEST_F(SettingsTest, StoredPositionIsShownClamped)
{
    const int last = FStufen.Count() - 1;
    struct Case {
        const char *Stufe, *Level;
        // Shown values are box indexes: " 2 " is trimmed and gives index 1. Text that is no number
        // shows the first entry, and numbers too large for an int end at the nearer limit instead
        // of falling back to the first.
        int ShownStufe, ShownLevel;
    } cases[] = {
        {"0", "0", 0, 0}, {"-4", "-1", 0, 0}, {"abc", "x", 0, 0}, {"999", "12", last, 9}, {" 2 ", "7", 1, 7},
        {"99999999999", "99999999999", last, 9}, {"-99999999999", "-99999999999", 0, 0},
    };
    MakePlayer("Anna");
    for (const Case &c : cases) {
        Set("Stufe", c.Stufe);
        Set("Level", c.Level);
        // A new dialog for each case, because the stored position is read on opening.
        auto dlg = Open(true);
        EXPECT_EQ(dlg->ComboStufe()->currentIndex(), c.ShownStufe) << c.Stufe;
        EXPECT_EQ(dlg->ComboLevel()->currentIndex(), c.ShownLevel) << c.Level;
        EXPECT_EQ(dlg->LabelStufeInfo()->text(), DescribeStufe(FStufen.Get(c.ShownStufe)));
    }
}

TEST_F(SettingsTest, StufeInfoFollowsTheChoice)
{
    MakePlayer("Anna");
    auto dlg = Open(true);
    ASSERT_GE(FStufen.Count(), 2);
    dlg->ComboStufe()->setCurrentIndex(FStufen.Count() - 1);
    EXPECT_EQ(dlg->LabelStufeInfo()->text(), DescribeStufe(FStufen.Get(FStufen.Count() - 1)));
    // Makes sure that the first and last texts differ; otherwise the check above would also pass
    // with a label that isn't updated.
    EXPECT_NE(DescribeStufe(FStufen.Get(0)), DescribeStufe(FStufen.Get(FStufen.Count() - 1)));
}

TEST_F(SettingsTest, PatientEditionNeverWritesThePosition)
{
    MakePlayer("Anna");
    Set("Stufe", "2");
    Set("Level", "3");
    auto dlg = Open(false);
    EXPECT_FALSE(dlg->ComboStufe()->isEnabled());
    EXPECT_FALSE(dlg->ComboLevel()->isEnabled());
    EXPECT_EQ(dlg->GroupStufe()->title(), " Stufe (nur in der Therapeutenversion änderbar) ");
    // A disabled box can still be changed from code. So OK is tested with a position that differs
    // from the stored one, and it still must not write it.
    dlg->ComboStufe()->setCurrentIndex(0);
    dlg->ComboLevel()->setCurrentIndex(0);
    dlg->ButtonOKClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->PositionChanged());
    EXPECT_EQ(Get("Stufe"), "2");
    EXPECT_EQ(Get("Level"), "3");
}

TEST_F(SettingsTest, PlanImposingSetsAndBackgroundLocksThem)
{
    MakePlayer("Anna");
    // The player's own values differ from the plan's on purpose, so that a plan written into them
    // would be noticed.
    Set("Sets", "Druck");
    Set("FesterHintergrund", "0");
    PlanInForce("Schreib,Ziffern", true);
    auto dlg = Open(true);
    EXPECT_EQ(dlg->LabelSets()->text(), "Zeichensätze (vom Trainingsplan vorgegeben)");
    EXPECT_EQ(Ticked(*dlg, FLibrary), QStringList({"Schreib", "Ziffern"}));
    for (QWidget *w : std::initializer_list<QWidget *>{dlg->CheckListSets(), dlg->ButtonAllLetters(),
                                                       dlg->ButtonAllDigits(), dlg->ButtonNone(), dlg->CheckFixedBack()})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(dlg->CheckFixedBack()->isChecked());
    EXPECT_TRUE(dlg->CheckFixedBack()->text().endsWith(" - vom Trainingsplan vorgegeben"));
    dlg->ButtonOKClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // OK closes the dialog but leaves the player's own choice as it was, so it is there again once
    // the plan ends.
    EXPECT_EQ(Get("Sets"), "Druck");
    EXPECT_EQ(Get("FesterHintergrund"), "0");
}

TEST_F(SettingsTest, PlanWithoutSetsOrSwitchedOffLeavesTheOwnChoice)
{
    struct Case {
        const char *Sets;
        // An active plan with an empty set list imposes no sets, and a plan that is switched off
        // imposes nothing even if it names some.
        bool Active;
    } cases[] = {{"", true}, {"Ziffern", false}};
    for (const Case &c : cases) {
        // The flag becomes 1 or 0 in the name, so each case has a player of its own.
        MakePlayer(QStringLiteral("P%1").arg(c.Active));
        Set("Sets", "Druck");
        PlanInForce(c.Sets, false, c.Active);
        auto dlg = Open(true);
        EXPECT_EQ(dlg->LabelSets()->text(), "Zeichensätze (das Spiel wählt je Durchgang einen davon aus)");
        EXPECT_TRUE(dlg->CheckListSets()->isEnabled());
        EXPECT_EQ(Ticked(*dlg, FLibrary), QStringList({"Druck"}));
        EXPECT_TRUE(dlg->CheckFixedBack()->isEnabled());
        Tick(*dlg, {"Schreib"});
        dlg->ButtonOKClick();
        EXPECT_EQ(Get("Sets"), "Schreib");
    }
}

TEST_F(SettingsTest, WithoutFixedBackgroundTheStoredValueShowsAndStays)
{
    // Has to run before the dialog opens, which gets the library these assets belong to.
    LoadAssets(false);
    MakePlayer("Anna");
    Set("FesterHintergrund", "1");
    auto dlg = Open(true);
    EXPECT_FALSE(dlg->CheckFixedBack()->isEnabled());
    EXPECT_TRUE(dlg->CheckFixedBack()->isChecked());
    // The box is disabled but keeps its tick, so OK leaves the stored 1 in place.
    dlg->ButtonOKClick();
    EXPECT_EQ(Get("FesterHintergrund"), "1");
}

TEST_F(SettingsTest, RefusedWriteIsReportedAndTheDialogStaysOpen)
{
    MakePlayer("Anna");
    auto dlg = Open(true);
    {
        // While this object lives, file operations that ask it fail with EACCES. Player and dialog
        // are made before it, so the fault meets the writing done by OK.
        kf::TScopedFileFault fault([](kf::TFileOp, const QString &) { return EACCES; });
        dlg->ButtonOKClick();
    }
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(FMessages.Calls()[0].Text.contains("kann nicht geschrieben werden"));
    EXPECT_NE(dlg->result(), QDialog::Accepted);
}

TEST_F(SettingsTest, ExecuteReturnsOkOrCancel)
{
    MakePlayer("Anna");
    const QByteArray before = StoreBytes();
    // Starts as true so that the cancelled call has to reset it itself.
    bool moved = true;
    // Esc: Cancel, nothing written.
    QTimer::singleShot(0, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            static_cast<QDialog *>(w)->reject();
    });
    EXPECT_FALSE(TFormSettings::Execute(nullptr, FLibrary, *FUsers, FStufen, true, moved));
    EXPECT_FALSE(moved);
    EXPECT_EQ(StoreBytes(), before);

    QTimer::singleShot(0, [] {
        // The cast gives null for any other window, in which case nothing is clicked.
        if (auto *d = qobject_cast<TFormSettings *>(QApplication::activeModalWidget())) {
            d->ComboLevel()->setCurrentIndex(5);
            d->ButtonOK()->click();
        }
    });
    EXPECT_TRUE(TFormSettings::Execute(nullptr, FLibrary, *FUsers, FStufen, true, moved));
    // The flag reports a changed position: level index 5 differs from the one the new player
    // started with.
    EXPECT_TRUE(moved);
    EXPECT_EQ(Get("Level"), "5");
}

} // namespace
