// SPDX-License-Identifier: GPL-3.0-or-later
// The round flow, screens, input, players and commands of the main window.
#include "MainWindowTestBase.h"
#include "UOverview.h"
#include "USettings.h"
#include "UStats.h"
#include "USummary.h"

#include "GuiPlatform.h"

#include <QAction>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <functional>
#include <limits>
#include <typeinfo>

using kf::TMessageKind;
using kf::TMessageResult;
using namespace kfmain;

namespace {

// Ten Levels of the same characters per Stufe; the last Stufe moves.
QString Table(int AGrids, bool AMovingLast)
{
    // Levels are numbered from 0 to 9 inside each section, while the Stufe sections start at 1.
    // The tests keep both conventions: the stored key Stufe is one-based, Game().Stufe() is
    // zero-based, and Level is zero-based in both places.
    QString ini;
    for (int s = 1; s <= AGrids; ++s) {
        // A still board of 5 x 3 cells. MaxFehler=2 is the bound the result tests rely on: two
        // faults keep the Level, four lower it.
        ini += QStringLiteral("[Stufe %1]\nSpalten=5\nZeilen=3\nMaxFehler=2\nZielanteil=25\n").arg(s);
        for (int l = 0; l < 10; ++l)
            ini += QStringLiteral("B%1=X | O L\nZ%1=4 | 0 8\n").arg(l);
    }
    // The moving Stufe comes after the still ones, so Table(3, true) puts it in section "Stufe 4",
    // which is index 3 in the game. A call with false leaves only the grids.
    if (AMovingLast) {
        ini += QStringLiteral("[Stufe %1]\nBewegt=1\nAnzahl=12\nTempo=0.05\nMaxFehler=3\nZielanteil=25\n").arg(AGrids + 1);
        for (int l = 0; l < 10; ++l)
            ini += QStringLiteral("B%1=X | O L\n").arg(l);
    }
    return ini;
}

} // namespace

// Finishing and continuing share their keys, so the phase decides what Enter and Space do. In the
// search they need at least one click first; in the result they need one second to have passed.
TEST_F(MainWindowTest, EnterNeedsAClickAndContinuingWaitsOneSecond)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    ASSERT_EQ(FForm->Screen(), scMenu);
    StartSearch();
    EXPECT_EQ(FForm->Screen(), scGame);

    Key(Qt::Key_Return);
    Key(Qt::Key_Space);
    EXPECT_EQ(Game().Phase(), phSearch) << "no click yet";
    ASSERT_FALSE(FForm->CanFinish());

    // One wrong click is enough to allow finishing. The click need not hit a target.
    ClickItem(Items(false).front());
    EXPECT_EQ(Game().Stats().Errors, 1);
    EXPECT_TRUE(FForm->CanFinish());
    Key(Qt::Key_Return);
    ASSERT_EQ(Game().Phase(), phResult);
    EXPECT_EQ(Value("Anna", "Runden"), "1");

    // 990 ms lies just inside the waiting second, and the 15 ms further down bring the clock to
    // 1005 ms, just past it. Both keys are tried before the limit because either one could end the
    // result.
    Run(990);
    Key(Qt::Key_Return);
    Key(Qt::Key_Space);
    EXPECT_EQ(Game().Phase(), phResult) << "within the first second";
    Run(15);
    Key(Qt::Key_Space);
    EXPECT_EQ(Game().Phase(), phSearch);
    EXPECT_EQ(FForm->ResultText(), "");
    // Still 1: a round is counted when it is finished, not when the next one starts.
    EXPECT_EQ(Value("Anna", "Runden"), "1");
}

// Same rules as for Enter, but by mouse: one button both finishes and continues, so a double click
// must not skip the result.
TEST_F(MainWindowTest, ActionButtonFinishesAndContinuesLikeEnter)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    const TRect a = FForm->RectAction();
    const QPoint centre((a.Left + a.Right) / 2, (a.Top + a.Bottom) / 2);
    // Without a mark on the board the button does nothing, just as CanFinish() is false for the
    // keys.
    ClickAt(centre);
    EXPECT_EQ(Game().Phase(), phSearch);
    ClickItem(Items(true).front());
    ClickAt(centre);
    ASSERT_EQ(Game().Phase(), phResult);
    // This click comes with no time passed since the result appeared, so it falls into the waiting
    // second and is ignored.
    ClickAt(centre);
    EXPECT_EQ(Game().Phase(), phResult);
    Run(1000);
    ClickAt(centre);
    EXPECT_EQ(Game().Phase(), phSearch);
}

// Plays one faultless round from the middle of a Stufe and checks what it leaves in three places:
// the protocol row, the player's stored keys and the counters of the session.
TEST_F(MainWindowTest, ProtocolRowAndStoredKeysAfterARound)
{
    SetValue("Anna", "Einflug", "0");
    SetValue("Anna", "Stufe", "2");
    SetValue("Anna", "Level", "5");
    Levels(Table(3, false));
    Open("Anna");
    StartSearch();
    // The stored "2" becomes index 1, while the stored Level "5" is used as it stands.
    ASSERT_EQ(Game().Stufe(), 1);
    ASSERT_EQ(Game().Level(), 5);
    for (int i : Items(true))
        ClickItem(i);
    Key(Qt::Key_Return);

    const TProtocolRows rows = ReadPlayerRows("Anna");
    ASSERT_EQ(rows.size(), 1);
    const QStringList c = rows[0].Line.split(u';');
    ASSERT_EQ(c.size(), 22);
    // The protocol writes the position as people read it, with the Stufe one-based: index 1 and
    // Level 5 give "2.5". Column 20 holds the position after the round in the same form, here
    // "2.6".
    EXPECT_EQ(c[2], "2.5");
    EXPECT_EQ(c[3], FForm->CurrentSet()->Name());
    EXPECT_EQ(c[4], "5x3");
    EXPECT_EQ(c[5], "nein");
    EXPECT_EQ(c[6], "X");
    EXPECT_EQ(c[7], QString::number(Items(true).size()));
    EXPECT_EQ(c[8], c[7]);
    // Hits equal targets because the loop clicked each target once, so the two columns after it
    // must be zero.
    EXPECT_EQ(c[9], "0");
    EXPECT_EQ(c[10], "0");
    EXPECT_EQ(c[19], "fehlerfrei");
    EXPECT_EQ(c[20], "2.6");
    EXPECT_EQ(c[21], "T");

    EXPECT_EQ(Value("Anna", "Stufe"), "2");
    EXPECT_EQ(Value("Anna", "Level"), "6");
    // Bestlevel packs Stufe and Level into one number, zero-based Stufe times ten plus Level. The
    // round leads to Stufe index 1, Level 6, so 1 * 10 + 6 = 16.
    EXPECT_EQ(Value("Anna", "Bestlevel"), "16");
    EXPECT_EQ(Value("Anna", "Runden"), "1");
    EXPECT_EQ(Value("Anna", "Sterne"), "1");
    EXPECT_EQ(FForm->SessRounds(), 1);
    EXPECT_EQ(FForm->SessPerfect(), 1);
    // The session remembers where it began, in the same packing: 1 * 10 + 5 = 15. The advance to
    // 16 must not move it.
    EXPECT_EQ(FForm->SessStartPos(), 15);
}

// Whole numbers beyond int in the store are clamped where they are used, not
// taken for junk: a Stufe past the table is its last one, and counters at the
// limit neither wrap nor start again.
TEST_F(MainWindowTest, HugeStoredNumbersAreClampedNotReset)
{
    SetValue("Anna", "Einflug", "0");
    // 99999999999 is a valid whole number but larger than the int limit 2147483647, so a plain
    // conversion to int would fail and could be mistaken for a missing value.
    for (const char *key : {"Stufe", "Level", "Runden", "Sterne"})
        SetValue("Anna", key, "99999999999");
    // The same check at the lower end: a hugely negative Stufe has to come out as the first one.
    SetValue("Bert", "Stufe", "-99999999999");
    Levels(Table(3, false));
    Open("Anna");
    // Three Stufen with ten Levels each make index 2 and Level 9 the last position of the table.
    EXPECT_EQ(Game().Stufe(), 2);
    EXPECT_EQ(Game().Level(), 9);
    EXPECT_EQ(FForm->Start()->SavedStufe, 2);
    EXPECT_EQ(FForm->Start()->SavedLevel, 9);
    EXPECT_EQ(FForm->Stars(), std::numeric_limits<int>::max());
    StartSearch();
    for (int i : Items(true))
        ClickItem(i);
    Key(Qt::Key_Return);
    ASSERT_EQ(Game().Phase(), phResult);
    // The stored count is clamped to 2147483647 when read and then raised by one in a wider type,
    // giving 2147483648. A 32-bit sum would have wrapped to a negative number. The stars below
    // stop at the limit instead.
    EXPECT_EQ(Value("Anna", "Runden"), "2147483648");
    EXPECT_EQ(Value("Anna", "Sterne"), "2147483647");
    // No Bestlevel was stored for Anna. The value comes out at the int limit and not at 29, the
    // packed last position of the table, so the multiplication by ten must saturate and not
    // overflow.
    EXPECT_EQ(Value("Anna", "Bestlevel"), "2147483647");
    FForm.reset();

    Open("Bert");
    EXPECT_EQ(Game().Stufe(), 0);
    EXPECT_EQ(FForm->Start()->SavedStufe, 0);
}

// Each case starts at Level 5 and differs only in its missed targets and wrong clicks. These two
// numbers decide the text, the colour, the sound, the next Level and whether a banner appears.
TEST_F(MainWindowTest, ResultLinesColoursAndSounds)
{
    struct TCase {
        const char *Player;
        int MissedTargets;
        int WrongClicks;
        const char *Text;
        TColor Color;
        TSoundKind Sound;
        const char *NextLevel;
    };
    const TColor orange = RGB(255, 140, 50);
    // With MaxFehler=2, two wrong clicks or one miss keep Level 5. One miss plus three wrong
    // clicks make four faults, which is over the bound, so the Level falls to 4 with its own
    // sound. No fault at all raises it to 6.
    const TCase cases[] = {
        {"Ohne", 0, 0, "Fehlerfrei - sehr gut!", RGB(120, 230, 120), sndPerfect, "6"},
        {"Falsch", 0, 2, "Die rot markierten Zeichen gehören nicht dazu", orange, sndFinish, "5"},
        {"Uebersehen", 1, 0, "Die markierten Zeichen haben Sie übersehen", orange, sndFinish, "5"},
        {"Beides", 1, 3, "Gelb: übersehen  -  Rot: falsch angeklickt", orange, sndStufeDown, "4"},
    };
    Levels(Table(2, false));
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.Player);
        SetValue(t.Player, "Einflug", "0");
        SetValue(t.Player, "Level", "5");
        Open(t.Player);
        StartSearch();
        const std::vector<int> targets = Items(true), others = Items(false);
        // Strictly greater, so that at least one target is left to click. "Uebersehen" makes no
        // wrong clicks, and without any click Enter would not finish the round.
        ASSERT_GT(int(targets.size()), t.MissedTargets);
        ASSERT_GE(int(others.size()), t.WrongClicks);
        // Leaving out the first MissedTargets entries is what makes them overlooked.
        for (size_t i = size_t(t.MissedTargets); i < targets.size(); ++i)
            ClickItem(targets[i]);
        for (int i = 0; i < t.WrongClicks; ++i)
            ClickItem(others[size_t(i)]);
        // The clicks above have made their own sounds. Clearing here leaves only the sound of
        // finishing for the comparison below.
        FSound.Clear();
        Key(Qt::Key_Return);
        ASSERT_EQ(Game().Phase(), phResult);
        EXPECT_EQ(FForm->ResultText(), QString::fromUtf8(t.Text));
        EXPECT_EQ(FForm->ResultColor(), t.Color);
        EXPECT_EQ(FSound.Played(), std::vector<TSoundKind>{t.Sound});
        EXPECT_EQ(Value(t.Player, "Level"), t.NextLevel);
        // Both sides are true or false together: any fault means no banner, and a faultless round
        // must have one.
        EXPECT_EQ(FForm->Banner().isEmpty(), t.WrongClicks + t.MissedTargets > 0);
        FForm.reset();
    }
}

// Compares an ordinary faultless round with one that completes a Stufe, then follows the clock
// until banner and particles are gone.
TEST_F(MainWindowTest, BannerAndConfettiAfterAFaultlessRound)
{
    struct TCase {
        const char *Player;
        const char *Level;
        const char *Banner;
        size_t Particles;
        TSoundKind Sound;
        const char *NextStufe;
    };
    // Level 9 is the last of the ten, so a faultless round there leads to Stufe 2 and gets its own
    // text and sound and twice the particles, 220 instead of 110. Level 3 only moves up within
    // Stufe 1.
    const TCase cases[] = {
        {"Mitte", "3", "Fehlerfrei!", 110, sndPerfect, "1"},
        {"Ende", "9", "Stufe 2 erreicht!", 220, sndStufeUp, "2"},
    };
    Levels(Table(4, false));
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.Player);
        SetValue(t.Player, "Einflug", "0");
        SetValue(t.Player, "Level", t.Level);
        Open(t.Player);
        StartSearch();
        for (int i : Items(true))
            ClickItem(i);
        FSound.Clear();
        Key(Qt::Key_Return);
        EXPECT_EQ(FForm->Banner(), t.Banner);
        EXPECT_EQ(FForm->Particles().size(), t.Particles);
        EXPECT_EQ(FSound.Played(), std::vector<TSoundKind>{t.Sound});
        EXPECT_EQ(Value(t.Player, "Stufe"), t.NextStufe);
        EXPECT_EQ(FForm->Stars(), 1);
        // 2595 ms is just short of the 2600 ms the banner lasts, and the next 15 ms take the clock
        // to 2610. Changing the banner's duration means changing both numbers.
        Run(2595);
        EXPECT_EQ(FForm->Banner(), t.Banner) << "still up at 2.6 s";
        Run(15);
        EXPECT_EQ(FForm->Banner(), "") << "gone after 2.6 s";
        Run(3000);
        EXPECT_TRUE(FForm->Particles().empty()) << "every particle lives at most 2.6 s";
        FForm.reset();
    }
}

// Follows a player from the last still Level onto the moving Stufe. The notice appears when a
// moving board is entered from a still one or from the start screen, not between two moving
// rounds.
TEST_F(MainWindowTest, MovingBoardNoticeWaits800msThenConsecutiveMovingRoundsStartDirectly)
{
    Levels(Table(3, true));
    // Stufe 3, Level 9 is the last position before the moving Stufe in this table, so one
    // faultless round is enough to get there.
    SetValue("Anna", "Stufe", "3");
    SetValue("Anna", "Level", "9");
    Open("Anna");
    StartSearch(); // with the fly-in
    for (int i : Items(true))
        ClickItem(i);
    Key(Qt::Key_Return);
    ASSERT_TRUE(Game().StufeUp());
    // Lets the result's waiting second pass, otherwise the Space below would be ignored and no
    // notice would come.
    Run(1000);
    FSound.Clear();
    Key(Qt::Key_Space);
    ASSERT_TRUE(FForm->NoticeShown());
    // While the notice is up there is no round yet: the board is empty, and banner and result text
    // of the previous round are already cleared.
    EXPECT_EQ(Game().Phase(), phIdle);
    EXPECT_EQ(Game().Count(), 0);
    EXPECT_EQ(FForm->Banner(), "");
    EXPECT_EQ(FForm->ResultText(), "");

    // 780 ms is still within the notice's 800 ms, and the 30 ms below bring it to 810. A key and a
    // click are both tried early, since both can confirm later.
    Run(780);
    Key(Qt::Key_Space);
    ClickAt(QPoint(500, 500));
    EXPECT_TRUE(FForm->NoticeShown()) << "earlier presses are ignored";
    Run(30);
    ClickAt(QPoint(500, 500)); // a click anywhere confirms
    EXPECT_FALSE(FForm->NoticeShown());
    EXPECT_TRUE(Game().Moving());
    EXPECT_EQ(Game().Phase(), phFlyIn);
    // The list was cleared before the notice came up, so a single entry also proves that the
    // notice and the ignored presses were silent.
    EXPECT_EQ(FSound.Played(), std::vector<TSoundKind>{sndFlyIn});

    // Bounded to 400 steps of 15 ms, six seconds of test time, so a fly-in that never ends fails
    // at the assertion below instead of hanging the test.
    for (int i = 0; i < 400 && Game().Phase() == phFlyIn; ++i)
        Run(15);
    ASSERT_EQ(Game().Phase(), phSearch);
    EXPECT_EQ(FForm->Field(), (TRect{0, 0, 1920, 1080})) << "a moving board uses the whole screen";
    // Twelve characters with a quarter as targets make three; one hit leaves two missed, within
    // MaxFehler=3. Falling back to a still Stufe would make the direct start below untestable.
    ClickItem(Items(true).front()); // few enough missed to stay on the moving Stufe
    Key(Qt::Key_Return);
    ASSERT_EQ(Game().Phase(), phResult);
    Run(1000);
    Key(Qt::Key_Return);
    EXPECT_FALSE(FForm->NoticeShown());
    EXPECT_TRUE(Game().Moving());
    EXPECT_EQ(Game().Phase(), phFlyIn);

    // Back to the start screen and in again: the notice comes again.
    Key(Qt::Key_Escape);
    Key(Qt::Key_Return);
    EXPECT_TRUE(FForm->NoticeShown());
}

// Leaving a board in mid-search throws the round away without asking. Both ways out run in the
// same window, so the second pass also shows that a dropped round does not hinder the next.
TEST_F(MainWindowTest, EscAndTheCloseButtonDropARunningRound)
{
    SetValue("Anna", "Einflug", "0");
    SetValue("Anna", "Runden", "4");
    Open("Anna");
    for (bool useKey : {true, false}) {
        SCOPED_TRACE(useKey ? "Esc" : "close button");
        StartSearch();
        // A click makes the round one that could be finished, so it is dropped because of the way
        // out and not because it was still untouched.
        ClickItem(Items(true).front());
        if (useKey) {
            Key(Qt::Key_Escape);
        } else {
            const TRect r = FForm->RectClose();
            ClickAt(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        }
        EXPECT_EQ(FForm->Screen(), scMenu);
        EXPECT_EQ(Game().Phase(), phIdle);
    }
    // Nothing of either round is left: no protocol file, the stored count still at 4, no round in
    // the session and no question to the user.
    EXPECT_FALSE(QFile::exists(ProtocolPath("Anna")));
    EXPECT_EQ(Value("Anna", "Runden"), "4");
    EXPECT_EQ(FForm->SessRounds(), 0);
    EXPECT_TRUE(FMessages.Calls().isEmpty());
}

// Two things can bar a Stufe: a training plan that ends before it and, in the patient edition
// only, not having reached it yet. The cases cover each alone and both together.
TEST_F(MainWindowTest, LocksAndTheirMessagesPerEdition)
{
    const QString locked =
        QStringLiteral("Stufe 3 ist noch gesperrt.\r\nSie wird frei, sobald Sie sie beim Üben erreicht haben.");
    struct TCase {
        char Edition;
        bool Plan; // Stufen 1 to 3 only
        QList<bool> Locked;
        int Key;
        QString Message; // empty: the Stufe starts
    };
    const QString plan = QStringLiteral("Ihr Trainingsplan sieht Stufe 1 bis 3 vor.");
    // Key 4 with a plan in the patient edition is barred for both reasons, and the plan's message
    // wins. Key 3 lies inside the plan but is not reached, so it gets the other message. The
    // therapist has only the plan as a limit.
    const TCase cases[] = {
        {'P', false, {false, false, true, true, true}, Qt::Key_3, locked},
        {'P', false, {false, false, true, true, true}, Qt::Key_2, {}},
        {'P', true, {false, false, true, true, true}, Qt::Key_4, plan},
        {'P', true, {false, false, true, true, true}, Qt::Key_3, locked},
        {'T', false, {false, false, false, false, false}, Qt::Key_5, {}},
        {'T', true, {false, false, false, true, true}, Qt::Key_4, plan},
        {'T', true, {false, false, false, true, true}, Qt::Key_3, {}},
    };
    Levels(Table(5, false));
    int n = 0;
    for (const TCase &t : cases) {
        const QString player = QStringLiteral("Spieler%1").arg(++n);
        SCOPED_TRACE(player.toStdString());
        kf::SetEdition(t.Edition);
        QDir(FData.path()).remove("users.ini"); // the patient edition has one player
        SetValue(player, "Einflug", "0");
        // 17 means Stufe index 1, Level 7, so Stufen 1 and 2 are open and the third is the first
        // locked one.
        SetValue(player, "Bestlevel", "17"); // Stufe 2 reached
        if (t.Plan) {
            SetValue(player, "PlanVorhanden", "1");
            SetValue(player, "PlanStufeVon", "1");
            SetValue(player, "PlanStufeBis", "3");
        }
        Open(player);
        EXPECT_EQ(FForm->Start()->Locked, t.Locked);
        // Only messages caused by the key press are to be counted.
        FMessages.Clear();
        Key(t.Key);
        if (t.Message.isEmpty()) {
            EXPECT_TRUE(FMessages.Calls().isEmpty());
            EXPECT_EQ(FForm->Screen(), scGame);
            // The digit keys have consecutive codes, so the distance from Key_1 is the zero-based
            // Stufe.
            EXPECT_EQ(Game().Stufe(), t.Key - Qt::Key_1);
        } else {
            ASSERT_EQ(FMessages.Calls().size(), 1);
            EXPECT_EQ(FMessages.Calls()[0].Text, t.Message);
            EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Information);
            EXPECT_EQ(FMessages.Calls()[0].Buttons, kf::TMessageButtons::Ok);
            EXPECT_EQ(FForm->Screen(), scMenu);
        }
        FForm.reset();
    }
}

// The saved Stufe goes on at its saved Level, whichever way it is chosen; another Stufe starts at
// Level 0.
TEST_F(MainWindowTest, DigitKeysEnterAndTilesChooseTheStufe)
{
    Levels(Table(4, false));
    SetValue("Anna", "Einflug", "0");
    SetValue("Anna", "Stufe", "2");
    SetValue("Anna", "Level", "3");
    Open("Anna");
    ASSERT_EQ(FForm->Start()->SavedStufe, 1);
    ASSERT_EQ(FForm->Start()->SavedLevel, 3);

    // A digit beyond the table is ignored without a message, unlike a locked Stufe, which explains
    // itself.
    Key(Qt::Key_5); // only four Stufen
    EXPECT_EQ(FForm->Screen(), scMenu);
    EXPECT_TRUE(FMessages.Calls().isEmpty());

    struct TCase {
        const char *Name;
        std::function<void()> Choose;
        int Stufe, Level;
    };
    // The saved position is index 1, Level 3. Enter and keypad 2 both lead there, so they expect
    // Level 3. Key 3 and tile 1 choose other Stufen and expect Level 0.
    const TCase cases[] = {
        {"Enter", [&] { Key(Qt::Key_Enter, Qt::KeypadModifier); }, 1, 3},
        {"key 3", [&] { Key(Qt::Key_3); }, 2, 0},
        {"keypad 2", [&] { Key(Qt::Key_2, Qt::KeypadModifier); }, 1, 3},
        {"tile 1",
         [&] {
             const TRect r = FForm->Start()->Tiles()[0];
             ClickAt(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
         },
         0, 0},
    };
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.Name);
        t.Choose();
        ASSERT_EQ(FForm->Screen(), scGame);
        EXPECT_EQ(Game().Stufe(), t.Stufe);
        EXPECT_EQ(Game().Level(), t.Level);
        // The new position is stored at the start, before any round is finished, with the Stufe
        // turned back to one-based.
        EXPECT_EQ(Value("Anna", "Stufe"), QString::number(t.Stufe + 1));
        EXPECT_EQ(Value("Anna", "Level"), QString::number(t.Level));
        Key(Qt::Key_Escape);
        // Starting a Stufe stores it as the saved one.
        SetValue("Anna", "Stufe", "2");
        // Puts the saved position back for the next case. After "key 3" the store holds Stufe 3,
        // Level 0, and keypad 2 could then no longer resume at Level 3.
        SetValue("Anna", "Level", "3");
        FForm->ShowMenu();
    }
    // On the board, digits do nothing.
    Key(Qt::Key_Return);
    Key(Qt::Key_3);
    EXPECT_EQ(Game().Stufe(), 1);
}

namespace {
// Runs AAction and closes the first modal dialog it opens; returns that
// dialog's type name, or an empty string when none opened.
std::string ModalOpenedBy(const std::function<void()> &AAction)
{
    std::string opened;
    // A modal dialog blocks AAction until it closes, so nothing after that call could dismiss it.
    // The timer keeps firing inside the dialog's own event loop and closes it from there. Declared
    // after opened, it is destroyed first and cannot write to a dead string.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            // Dereferencing gives the dynamic type, so the name is that of the derived form and
            // compares equal to typeid(TFormSettings).name() and the like. If several dialogs
            // follow each other, each is rejected and the last name stays.
            opened = typeid(*dlg).name();
            dlg->reject();
        }
    });
    poll.start();
    AAction();
    // Lets events that AAction has only queued run while the timer is still there to close a
    // dialog they may open.
    QCoreApplication::processEvents();
    return opened;
}
} // namespace

// Each key is tried on the start screen and during a search. Only F4 depends on the edition: it
// opens the overview for the therapist and nothing for the patient.
TEST_F(MainWindowTest, FunctionKeysOpenTheirDialogsOnBothScreens)
{
    struct TCase {
        char Edition;
        int Key;
        const char *Dialog; // empty: nothing opens
    };
    const TCase cases[] = {
        {'T', Qt::Key_F2, typeid(TFormSettings).name()}, {'T', Qt::Key_F3, typeid(TFormStats).name()},
        {'T', Qt::Key_F4, typeid(TFormOverview).name()}, {'P', Qt::Key_F2, typeid(TFormSettings).name()},
        {'P', Qt::Key_F3, typeid(TFormStats).name()},    {'P', Qt::Key_F4, ""},
    };
    SetValue("Anna", "Einflug", "0");
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Edition << " key " << c.Key);
        kf::SetEdition(c.Edition);
        Open("Anna");
        for (TScreen screen : {scMenu, scGame}) {
            if (screen == scGame)
                StartSearch();
            EXPECT_EQ(ModalOpenedBy([&] { Key(c.Key); }), c.Dialog);
            // Cancelled dialogs leave the screen and the round as they were.
            EXPECT_EQ(FForm->Screen(), screen);
        }
        // The dialogs on the board were opened and rejected in mid-search, and the round must
        // still be running.
        EXPECT_EQ(Game().Phase(), phSearch);
        FForm.reset();
    }
}

// An unhandled key has to be passed on, so the test looks at the event's accepted flag and not at
// what the window did with the key.
TEST_F(MainWindowTest, HandledKeysAreConsumedOtherKeysPassOn)
{
    struct TCase {
        TScreen Screen;
        int Key;
        Qt::KeyboardModifiers Mods;
        bool Therapist, Patient; // consumed in that edition
    };
    constexpr Qt::KeyboardModifiers none = Qt::NoModifier, pad = Qt::KeypadModifier;
    // Three rows are less obvious: N counts only on the board, F4 is passed on in the patient
    // edition, and key 9 is consumed on the start screen although the table has four Stufen.
    std::vector<TCase> cases = {
        {scMenu, Qt::Key_Return, none, true, true},  {scMenu, Qt::Key_Enter, pad, true, true},
        {scMenu, Qt::Key_Space, none, true, true},   {scMenu, Qt::Key_Escape, none, true, true},
        {scMenu, Qt::Key_1, none, true, true},       {scMenu, Qt::Key_1, pad, true, true},
        {scMenu, Qt::Key_9, none, true, true}, // no ninth Stufe: does nothing, still the Stufe key
        {scMenu, Qt::Key_N, none, false, false},     {scMenu, Qt::Key_F2, none, true, true},
        {scMenu, Qt::Key_F3, none, true, true},      {scMenu, Qt::Key_F4, none, true, false},
        {scGame, Qt::Key_Return, none, true, true},  {scGame, Qt::Key_Space, none, true, true},
        {scGame, Qt::Key_N, none, true, true},       {scGame, Qt::Key_Escape, none, true, true},
        {scGame, Qt::Key_F2, none, true, true},      {scGame, Qt::Key_F3, none, true, true},
        {scGame, Qt::Key_F4, none, true, false},
    };
    // On the board the digits have no meaning, so all nine are passed on, from the main row and
    // from the keypad alike: 18 more cases.
    for (int k = Qt::Key_1; k <= Qt::Key_9; ++k)
        for (Qt::KeyboardModifiers m : {none, pad})
            cases.push_back({scGame, k, m, false, false});
    // Keys without a function on either screen, including 0, which is a digit but no Stufe key.
    for (TScreen screen : {scMenu, scGame})
        for (int k : {Qt::Key_0, Qt::Key_A, Qt::Key_F5})
            cases.push_back({screen, k, none, false, false});

    Levels(Table(4, false));
    SetValue("Anna", "Einflug", "0");
    for (char edition : {'T', 'P'}) {
        kf::SetEdition(edition);
        Open("Anna");
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << edition << (c.Screen == scMenu ? " start screen" : " board") << " key 0x"
                                            << std::hex << c.Key << (c.Mods == pad ? " keypad" : ""));
            // Every case begins on a fresh start screen, because the key before it may have
            // started a Stufe or left the board.
            FForm->ShowMenu();
            if (c.Screen == scGame)
                StartSearch();
            // As the event loop delivers it: the window's answer is the event's state.
            QKeyEvent press(QEvent::KeyPress, c.Key, c.Mods);
            // Some of these keys open a modal dialog, and sendEvent would not return until it is
            // closed. The helper closes it; its return value does not matter here.
            ModalOpenedBy([&] { QCoreApplication::sendEvent(FForm.get(), &press); });
            EXPECT_EQ(press.isAccepted(), edition == 'T' ? c.Therapist : c.Patient);
        }
        EXPECT_TRUE(FForm->isVisible()); // Esc on the start screen only asked
        FForm.reset();
    }
}

// Aims the right button at places where the left one acts, the menu button and the first tile, on
// both screens.
TEST_F(MainWindowTest, TheRightButtonDoesNothing)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    for (TScreen screen : {scMenu, scGame}) {
        if (screen == scGame)
            StartSearch();
        const TRect r = FForm->RectMenu();
        ClickAt(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), Qt::RightButton);
        const TRect t = FForm->Start()->Tiles()[0];
        ClickAt(QPoint((t.Left + t.Right) / 2, (t.Top + t.Bottom) / 2), Qt::RightButton);
        EXPECT_EQ(FForm->Screen(), screen);
        EXPECT_FALSE(FForm->PopupMenuMain()->isVisible());
    }
    // On the board the tile's position may lie over a character, so the counts are checked as
    // well: the right button must not mark anything.
    EXPECT_EQ(Game().Stats().Hits + Game().Stats().Errors, 0);
    EXPECT_TRUE(FMessages.Calls().isEmpty());
}

// The summary belongs to finished rounds. The test leaves the board before one, after one and
// again without a new one, and expects a dialog only the second time and only for the patient.
TEST_F(MainWindowTest, SessionSummaryFollowsLeavingTheBoardInThePatientEditionOnly)
{
    for (char edition : {'P', 'T'}) {
        SCOPED_TRACE(edition);
        kf::SetEdition(edition);
        SetValue("Anna", "Einflug", "0");
        Open("Anna");
        // Leaving a board without a finished round shows nothing.
        StartSearch();
        EXPECT_EQ(ModalOpenedBy([&] { Key(Qt::Key_Escape); }), "");
        StartSearch();
        // A wrong click is enough to finish the round. How well it went plays no part in showing
        // the summary.
        ClickItem(Items(false).front());
        Key(Qt::Key_Return);
        ASSERT_EQ(Game().Phase(), phResult);
        EXPECT_EQ(ModalOpenedBy([&] { Key(Qt::Key_Escape); }), edition == 'P' ? typeid(TFormSummary).name() : "");
        EXPECT_EQ(FForm->Screen(), scMenu);
        // Once shown, it waits for the next finished round.
        StartSearch();
        EXPECT_EQ(ModalOpenedBy([&] { Key(Qt::Key_Escape); }), "");
        FForm.reset();
    }
}

// No Bestlevel is stored here, so opening the player has to work it out from the protocol rows and
// the stored position and write it back.
TEST_F(MainWindowTest, BestPositionIsRebuiltFromTheProtocol)
{
    struct TCase {
        const char *Player, *Stufe, *Level;
        int Best;
    };
    // The rows alone give 14. "Erste" stands at 0, so 14 remains; "Zweite" stands at Stufe 3,
    // Level 2, which is 2 * 10 + 2 = 22 and wins.
    const TCase cases[] = {{"Erste", "1", "0", 14}, {"Zweite", "3", "2", 22}};
    Levels(Table(4, false));
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.Player);
        SetValue(t.Player, "Stufe", t.Stufe);
        SetValue(t.Player, "Level", t.Level);
        // Pairs of packed positions, before and after a round. The highest number, 14, is a
        // starting position whose round led down to 13, so looking only at the next positions
        // would give 13. It is also not in the last row.
        for (auto [from, to] : {std::pair{3, 4}, std::pair{14, 13}, std::pair{2, 1}}) {
            TProtocolEntry e;
            e.Player = t.Player;
            // Unpacks the position: 14 becomes Stufe index 1 and Level 4.
            e.Stufe = from / 10;
            e.Level = from % 10;
            e.NextStufe = to / 10;
            e.NextLevel = to % 10;
            WriteProtocolRow(e);
        }
        Open(t.Player);
        EXPECT_EQ(FForm->BestBefore(), t.Best);
        EXPECT_EQ(Value(t.Player, "Bestlevel"), QString::number(t.Best));
        FForm.reset();
    }
}

// The saved Stufe 7 lies above a plan for Stufen 2 to 3, so play begins at the plan's upper end.
// Level 5 belonged to the old Stufe and is dropped for Level 0.
TEST_F(MainWindowTest, LoadPlayerSettingsMovesThePositionIntoThePlanRange)
{
    Levels(Table(8, false));
    SetValue("Anna", "Stufe", "7");
    SetValue("Anna", "Level", "5");
    SetValue("Anna", "PlanVorhanden", "1");
    SetValue("Anna", "PlanStufeVon", "2");
    SetValue("Anna", "PlanStufeBis", "3");
    SetValue("Anna", "Einflug", "0");
    SetValue("Anna", "FesterHintergrund", "1");
    SetValue("Anna", "Sterne", "12");
    Open("Anna");
    // The plan's bounds are stored one-based like the Stufe, so 2 and 3 become the indices 1 and
    // 2.
    EXPECT_EQ(Game().RangeFrom(), 1);
    EXPECT_EQ(Game().RangeTo(), 2);
    EXPECT_EQ(Game().Stufe(), 2);
    EXPECT_EQ(Game().Level(), 0);
    EXPECT_EQ(FForm->Start()->SavedStufe, 2);
    EXPECT_EQ(FForm->Start()->SavedLevel, 0);
    EXPECT_EQ(Value("Anna", "Stufe"), "7") << "not written back until played";
    EXPECT_FALSE(FForm->FlyIn());
    EXPECT_TRUE(FForm->FixedBack());
    EXPECT_EQ(FForm->Stars(), 12);
    EXPECT_EQ(FForm->windowTitle(), "Kringelfix  -  Anna");
}

// First checks which event makes which sound and in what order, then that the switch in the menu
// silences them.
TEST_F(MainWindowTest, SoundsForEachEvent)
{
    Open("Anna"); // fly-in on by default
    Key(Qt::Key_Return);
    EXPECT_EQ(FSound.Played(), std::vector<TSoundKind>{sndFlyIn});
    for (int i = 0; i < 400 && Game().Phase() == phFlyIn; ++i)
        Run(15);
    ASSERT_EQ(Game().Phase(), phSearch);
    FSound.Clear();
    // Items() is asked again for each click, and its first target is the same one both times. That
    // makes the third click a repeat on a character already marked.
    ClickItem(Items(true).front());
    ClickItem(Items(false).front());
    ClickItem(Items(true).front()); // clicked again: no new mark, no sound
    Key(Qt::Key_N);
    EXPECT_EQ(FSound.Played(), (std::vector<TSoundKind>{sndHit, sndError, sndSwap}));
    EXPECT_EQ(Game().Stats().NeglectCount, 1);

    // The sound toggle silences and is stored for this player only.
    SetValue("Bert", "Sound", "1");
    FSound.Clear();
    FForm->MenuSound()->trigger();
    EXPECT_FALSE(FForm->MenuSound()->isChecked());
    Run(800);
    // Takes the last wrong character because the first is already marked. A click on a marked one
    // is silent anyway and would prove nothing about the switch.
    ClickItem(Items(false).back());
    EXPECT_TRUE(FSound.Played().empty());
    EXPECT_EQ(Value("Anna", "Sound"), "0");
    EXPECT_EQ(Value("Bert", "Sound"), "1");
}

// The plan can forbid the N key. The second half switches the plan off in the store and reloads
// the settings in the middle of the search, which must take effect without ending the round.
TEST_F(MainWindowTest, TheNeglectKeyFollowsThePlan)
{
    SetValue("Anna", "Einflug", "0");
    SetValue("Anna", "PlanVorhanden", "1");
    SetValue("Anna", "PlanNeglect", "0");
    Open("Anna");
    StartSearch();
    Key(Qt::Key_N);
    // Neither counted nor heard: a forbidden key must not give the impression that it did
    // something.
    EXPECT_EQ(Game().Stats().NeglectCount, 0);
    EXPECT_TRUE(FSound.Played().empty());

    SetValue("Anna", "PlanAktiv", "0"); // a plan that is switched off forbids nothing
    FForm->LoadPlayerSettings();
    Key(Qt::Key_N);
    EXPECT_EQ(Game().Stats().NeglectCount, 1);
}

// Covers four clicks that must not count: during the fly-in, between two characters, in the header
// and in the result.
TEST_F(MainWindowTest, ClicksOutsideTheSearchDoNothing)
{
    Open("Anna");
    Key(Qt::Key_Return);
    ASSERT_EQ(Game().Phase(), phFlyIn);
    ClickItem(0);
    EXPECT_EQ(Game().GetItem(0).Mark, mkNone) << "during the fly-in";
    for (int i = 0; i < 400 && Game().Phase() == phFlyIn; ++i)
        Run(15);
    const TBoardPainter &b = *FForm->Board();
    // One cell width from the left edge of the grid is the border of the first two columns, and
    // half a cell height down is the middle of the first row.
    const QPoint between(int(b.GridLeft() + b.CellWidth()), int(b.GridTop() + b.CellHeight() / 2));
    // Makes sure that the point really is empty. If a larger glyph reached it, the click below
    // would test something else.
    ASSERT_EQ(b.ItemAt(between.x(), between.y(), Now()), -1);
    ClickAt(between);                                  // between two characters
    ClickAt(QPoint(FForm->width() / 2, FForm->HeaderH() - 2)); // in the header
    EXPECT_EQ(Game().Stats().Hits + Game().Stats().Errors, 0);
    ClickItem(Items(false).front());
    Key(Qt::Key_Return);
    ClickItem(Items(false).back());
    // The one error comes from the click made in the search. The second wrong character was
    // clicked after finishing and leaves the count at 1.
    EXPECT_EQ(Game().Stats().Errors, 1) << "in the result";
}

// Checks the window's title, its frame and the menu entries that each edition can see, then what a
// window shows before any player is chosen.
TEST_F(MainWindowTest, WindowTitleMenuAndEdition)
{
    struct TCase {
        char Edition;
        QStringList Visible;
    };
    // The empty strings are the separators, whose actions have no text. The patient's list leaves
    // out changing the player, opening the protocol, reading in results and the patient overview.
    const TCase cases[] = {
        {'T', {"Einstellungen ...\tF2", "Spieler wechseln ...", "Protokoll öffnen", "Verlauf ...\tF3",
               "Trainingsplan ...", "Ergebnisse weitergeben ...", "Ergebnisse einlesen ...",
               "Patientenübersicht ...\tF4", "Ton", "", "Über Kringelfix ...", "", "Beenden\tEsc"}},
        {'P', {"Einstellungen ...\tF2", "Verlauf ...\tF3", "Trainingsplan ...", "Ergebnisse weitergeben ...", "Ton",
               "", "Über Kringelfix ...", "", "Beenden\tEsc"}},
    };
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.Edition);
        kf::SetEdition(t.Edition);
        Open("Anna");
        EXPECT_EQ(FForm->windowTitle(), "Kringelfix  -  Anna");
        EXPECT_TRUE(FForm->windowFlags() & Qt::FramelessWindowHint);
        QStringList visible;
        for (QAction *a : FForm->PopupMenuMain()->actions())
            if (a->isVisible())
                visible << a->text();
        EXPECT_EQ(visible, t.Visible);
        EXPECT_TRUE(FForm->MenuSound()->isCheckable());
        EXPECT_TRUE(FForm->MenuSound()->isChecked());

        const TRect r = FForm->RectMenu();
        ClickAt(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
        EXPECT_TRUE(FForm->PopupMenuMain()->isVisible());
        // The open popup has to go before the player dialog is asked for below.
        FForm->PopupMenuMain()->hide();

        bool asked = false;
        // Queued beforehand because the dialog blocks MenuUserClick() in the therapist edition;
        // the callback then runs inside the dialog's event loop and closes it.
        QTimer::singleShot(0, [&asked] {
            if (auto *dlg = qobject_cast<TFormWelcome *>(QApplication::activeModalWidget())) {
                asked = true;
                dlg->ButtonQuitClick();
            }
        });
        FForm->MenuUserClick(); // hidden in the patient edition, and does nothing there
        // In the patient edition no dialog runs the queued callback, so it runs here at the
        // latest. It refers to the local variable asked and must not outlive this pass.
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, t.Edition == 'T');
        FForm.reset();
    }
    TFormMainSetup setup;
    setup.AssetFolder = FAssets.path();
    setup.SoundCommands = &FSound;
    TFormMain fresh(setup);
    EXPECT_EQ(fresh.windowTitle(), "Kringelfix");
}

// Changing the player resets the session but keeps what the former player has stored. Cancelling
// the choice keeps the current player and, unlike at program start, the window stays open.
TEST_F(MainWindowTest, SwitchingThePlayerStartsANewSession)
{
    SetValue("Bert", "Stufe", "2");
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    ClickItem(Items(true).front());
    Key(Qt::Key_Return);
    ASSERT_EQ(FForm->SessRounds(), 1);
    // Has to be queued before MenuUserClick(), which does not return while the dialog is open. A
    // failed assertion in here leaves only this callback, not the whole test.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TFormWelcome *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->ListBoxUsers()->setCurrentRow(1); // Bert
        dlg->ButtonStartClick();
    });
    FForm->MenuUserClick();
    EXPECT_EQ(FForm->Users()->CurrentUser(), "Bert");
    EXPECT_EQ(FForm->windowTitle(), "Kringelfix  -  Bert");
    EXPECT_EQ(FForm->Screen(), scMenu);
    EXPECT_EQ(FForm->Start()->SavedStufe, 1);
    // The finished round belongs to Anna: it stays in her stored count below, while Bert's session
    // starts from zero.
    EXPECT_EQ(FForm->SessRounds(), 0);
    EXPECT_EQ(Value("Anna", "Runden"), "1");

    QTimer::singleShot(0, [] {
        if (auto *dlg = qobject_cast<TFormWelcome *>(QApplication::activeModalWidget()))
            dlg->ButtonQuitClick();
    });
    FForm->MenuUserClick(); // cancelled: Bert stays
    EXPECT_EQ(FForm->Users()->CurrentUser(), "Bert");
    EXPECT_TRUE(FForm->isVisible());
}

namespace {
// RecordOpen is handed over as a plain function and has no object to keep its results in, so the
// paths are collected here. The list outlives a single test and has to be cleared before use.
QStringList GOpened;
bool RecordOpen(const QString &APath)
{
    GOpened << APath;
    // Reports success, so the window takes the document as opened although no program was started.
    return true;
}
} // namespace

// Before the first finished round there is no protocol, and the command says so. Afterwards it
// hands exactly the player's own file to the document opener.
TEST_F(MainWindowTest, ProtocolCommand)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    FForm->MenuProtocol()->trigger();
    EXPECT_EQ(Texts(), QStringList{"Für Anna ist noch kein Durchgang protokolliert."});

    StartSearch();
    ClickItem(Items(true).front());
    Key(Qt::Key_Return);
    GOpened.clear();
    // The opener is a setting for the whole process. The former one is kept and put back right
    // after the command, so that later tests do not end up in RecordOpen.
    const kf::TDocumentOpener previous = kf::SetDocumentOpener(&RecordOpen);
    FForm->MenuProtocol()->trigger();
    kf::SetDocumentOpener(previous);
    EXPECT_EQ(GOpened, QStringList{ProtocolPath("Anna")});

}

// The About box counts in the right number, names where the Stufen come from
// and speaks the user's words, in both editions.
enum TStufenSource { ssFile, ssMissing, ssEmptyFile };
// Source decides whether a Stufen file exists at all, and LevelText is written only if it does.
// SoundFiles is the number of sound files left in the folder, and Expected holds the parts the
// text must contain.
struct TAboutCase {
    char Edition;
    bool DigitSet;
    TStufenSource Source;
    const char *LevelText;
    int SoundFiles;
    std::vector<const char *> Expected;
};

// GoogleTest finds this overload by itself and uses it to describe a case when a test fails,
// instead of printing the bytes of the struct.
void PrintTo(const TAboutCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Edition << ", source " << int(ACase.Source) << ", " << ACase.SoundFiles << " sound files";
}

// Joins the window's fixture with the parameter interface that TEST_P needs. Everything in
// MainWindowTest can be used unchanged.
class MainWindowAboutTest : public MainWindowTest, public ::testing::WithParamInterface<TAboutCase> {};

// Prepares glyph sets, sounds and Stufen before the window opens, since the text reports what was
// found there.
TEST_P(MainWindowAboutTest, CountsAndNamesItsSources)
{
    const TAboutCase &c = GetParam();
    kf::SetEdition(c.Edition);
    FDigitSet = c.DigitSet;
    // Sorted by name, so that the same files stay every time: the loop removes everything from
    // position SoundFiles on. With 8 nothing is removed, with 0 all of them go.
    const QStringList files = QDir(FSounds.path()).entryList(QDir::Files, QDir::Name);
    for (qsizetype i = c.SoundFiles; i < files.size(); ++i)
        ASSERT_TRUE(QFile::remove(FSounds.filePath(files[i])));
    if (c.Source != ssMissing)
        Levels(QString::fromUtf8(c.LevelText));
    Open("Anna");
    // Anything reported while opening is left out, so the one message expected below is the box
    // itself.
    FMessages.Clear();
    FForm->MenuAbout()->trigger();
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Information);
    const QString about = FMessages.Calls()[0].Text;
    // Paths as the system writes them (backslashes on Windows).
    QStringList expected{"Kringelfix ", QDir::toNativeSeparators(DataFolder()), QDir::toNativeSeparators(FAssets.path()), "Stufen.ini",
                         "GNU General Public License, Version 3 oder neuer", "KEINE GARANTIE"};
    for (const char *part : c.Expected)
        expected << QString::fromUtf8(part);
    // A file without a usable Stufe is named as well, although the built-in table is used, so that
    // the user can find the file to correct.
    if (c.Source != ssMissing)
        expected << QDir::toNativeSeparators(FStufenFile);
    for (const QString &part : expected)
        EXPECT_TRUE(about.contains(part)) << part.toStdString() << " in " << about.toStdString();
    // The first two entries catch a plural after the number 1. The others are words the user
    // should never meet in this text.
    for (const char *wrong : {"1 Zeichensätze", "1 Stufen", "WAV", "Asset", "bereit", "Ausgabe"})
        EXPECT_FALSE(about.contains(QString::fromUtf8(wrong))) << wrong << " in " << about.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowAboutTest,
    ::testing::Values(
        TAboutCase{'T', false, ssFile, "[Stufe 1]\nB0=X | O\n", 1,
                   {"Therapeutenversion", "(1 Zeichensatz)", "1 Stufe aus Stufen.ini: ",
                    "Klänge: 1 von 8 vorhanden, davon 0 "}},
        TAboutCase{'P', true, ssFile, "[Stufe 1]\nB0=X | O\n[Stufe 2]\nB0=O | X\n", 8,
                   {"Patientenversion", "(2 Zeichensätze)", "2 Stufen aus Stufen.ini: ",
                    "Klänge: 8 von 8 vorhanden, davon 2 "}},
        TAboutCase{'T', true, ssMissing, "", 0, {"eingebaute Tabelle", "keine Stufen.ini", "Klänge: keine"}},
        TAboutCase{'P', true, ssEmptyFile, "[Allgemein]\nName=leer\n", 8,
                   {"eingebaute Tabelle", "keine gültige Stufe"}}));

// Esc on the start screen, the close button and the menu entry all ask the same question. The
// answers are queued in advance, two times No and then Yes, and only Yes closes the window.
TEST_F(MainWindowTest, QuittingAsksFirst)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    FMessages.Queue(TMessageResult::No);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Texts(), QStringList{"Kringelfix beenden?"});
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Question);
    EXPECT_EQ(FMessages.Calls()[0].Buttons, kf::TMessageButtons::YesNo);
    EXPECT_TRUE(FForm->isVisible());

    FMessages.Queue(TMessageResult::No);
    const TRect r = FForm->RectClose();
    ClickAt(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    // The list of messages is not cleared in between, so 2 means that the close button asked once
    // more.
    EXPECT_EQ(FMessages.Calls().size(), 2);
    EXPECT_TRUE(FForm->isVisible());

    FMessages.Queue(TMessageResult::Yes);
    FForm->MenuQuit()->trigger();
    EXPECT_FALSE(FForm->isVisible());
}

// Without a player there is nothing to show, so quitting the first dialog closes the window,
// leaves the animation timer stopped and the title without a name.
TEST_F(MainWindowTest, CancellingThePlayerChoiceAtStartEndsTheProgram)
{
    ASSERT_TRUE(WriteFixtureAssets(FAssets.path(), false));
    TFormMainSetup setup;
    setup.AssetFolder = FAssets.path();
    setup.SoundCommands = &FSound;
    FForm = std::make_unique<TFormMain>(setup);
    // Shown first, so that the window being hidden at the end proves that FormShow() closed it.
    FForm->show();
    QTimer::singleShot(0, [] {
        if (auto *dlg = qobject_cast<TFormWelcome *>(QApplication::activeModalWidget()))
            dlg->ButtonQuitClick();
    });
    FForm->FormShow();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_FALSE(FForm->TimerAnim()->isActive());
    EXPECT_EQ(FForm->windowTitle(), "Kringelfix");
}

// This edition does not ask who is playing: with an empty store it begins with the player
// "Spieler", and the menu entries for other players and the protocol are hidden.
TEST_F(MainWindowTest, PatientEditionStartsWithItsOnePlayer)
{
    kf::SetEdition('P');
    Open(QString()); // empty store
    EXPECT_EQ(FForm->Users()->CurrentUser(), "Spieler");
    EXPECT_EQ(FForm->windowTitle(), "Kringelfix  -  Spieler");
    EXPECT_EQ(Value("Spieler", "Stufe"), "<none>");
    EXPECT_EQ(FForm->Screen(), scMenu);
    EXPECT_FALSE(FForm->MenuUser()->isVisible());
    EXPECT_FALSE(FForm->MenuProtocol()->isVisible());
}

// Without glyph sets the program has nothing to draw, yet it must stay usable: one warning, then a
// game screen with an empty board and no current set.
TEST_F(MainWindowTest, NoGlyphSetsWarnsAndStartsNoBoard)
{
    TFormMainSetup setup;
    // A folder name that the test never creates, so there is nothing to load from it.
    setup.AssetFolder = FData.filePath("leer");
    setup.SoundCommands = &FSound;
    FForm = std::make_unique<TFormMain>(setup);
    // The warning comes from the constructor, before a player is chosen or anything is shown.
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Warning);
    EXPECT_EQ(FMessages.Calls()[0].Text, "Es wurden keine Zeichensätze gefunden in\r\n" + setup.AssetFolder);
    FForm->SelectPlayer("Anna");
    FForm->ShowMenu();
    FForm->StartStufe(0);
    EXPECT_EQ(FForm->Screen(), scGame);
    EXPECT_EQ(Game().Count(), 0);
    EXPECT_EQ(FForm->CurrentSet(), nullptr);
    FForm->ComposeFrame(); // the header says so; nothing may crash
}

// With two letter sets the rounds should nearly always change between them; with one the same set
// has to come again without the choice getting stuck.
TEST_F(MainWindowTest, GlyphSetsAlternateWhenTheyCan)
{
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "two letter sets" : "one letter set");
        FSecondSet = two;
        SetValue("Anna", "Einflug", "0");
        Open("Anna");
        StartSearch();
        int changes = 0;
        const TGlyphSet *previous = FForm->CurrentSet();
        for (int i = 0; i < 40; ++i) {
            // Starts the next round directly, without playing the one before, since only the
            // choice of the set matters here.
            FForm->StartRound();
            ASSERT_NE(FForm->CurrentSet(), nullptr);
            EXPECT_EQ(FForm->CurrentSet()->Kind(), ckLetters);
            // Compares pointers, which is enough because both point to sets of the same window. A
            // change adds one, a repeat nothing.
            changes += FForm->CurrentSet() != previous;
            previous = FForm->CurrentSet();
        }
        if (two)
            EXPECT_GE(changes, 37); // a repeat needs six equal draws in a row
        else
            EXPECT_EQ(changes, 0);
        FForm.reset();
    }
}

// The store breaks only after the round has begun, so the failure falls into the moment of
// finishing. It must be reported once, not once per key, and the next round must still start.
TEST_F(MainWindowTest, AStoreThatCannotBeWrittenIsReportedAndTheGameGoesOn)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    ClickItem(Items(true).front());
    // A folder in the store's place refuses every write, also for root.
    ASSERT_TRUE(QFile::remove(UsersFile()));
    ASSERT_TRUE(QDir().mkdir(UsersFile()));
    Key(Qt::Key_Return);
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(FMessages.Calls()[0].Text.startsWith("In ")) << FMessages.Calls()[0].Text.toStdString();
    EXPECT_TRUE(FMessages.Calls()[0].Text.endsWith("kann nicht geschrieben werden"));
    EXPECT_EQ(Game().Phase(), phResult);
    EXPECT_EQ(ReadPlayerRows("Anna").size(), 1) << "the protocol row went out before";
    Run(1000);
    Key(Qt::Key_Return);
    EXPECT_EQ(Game().Phase(), phSearch);
}

// Rounds that could not be saved are lost at shutdown: the warning says so in
// the edition's words, singular or plural, with what to do, and names the
// protocol only to the therapist.
struct TUnsavedCase {
    // The edition decides the wording: "Durchgang" for the therapist, "Aufgabe" for the patient.
    char Edition;
    int Rounds;
    // Parts the warning must contain and, below, parts it must not, mostly the words of the other
    // edition or the other number.
    std::vector<const char *> Expected;
    std::vector<const char *> Wrong;
};

// Names the case in the output of a failed test.
void PrintTo(const TUnsavedCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Edition << ", " << ACase.Rounds << " rounds";
}

// A class of its own, because the cases of a parameterised test belong to its fixture and these
// differ from those of the About box.
class MainWindowUnsavedTest : public MainWindowTest, public ::testing::WithParamInterface<TUnsavedCase> {};

// Plays the given number of rounds while the protocol cannot be written, then closes the window
// and reads the warning.
TEST_P(MainWindowUnsavedTest, RoundsAreNamedAtShutdown)
{
    const TUnsavedCase &c = GetParam();
    kf::SetEdition(c.Edition);
    SetValue("Anna", "Einflug", "0");
    {
        // With a plain file of this name the protocol folder cannot be created, so every row stays
        // unsaved in memory. The block closes the file again before the window opens.
        QFile blocker(FData.filePath("Protokolle")); // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Open("Anna");
    for (int round = 0; round < c.Rounds; ++round) {
        StartSearch();
        ClickItem(Items(true).front());
        Key(Qt::Key_Return);
        // Back to the start screen after each round. For the patient this opens the summary, which
        // would block the test; for the therapist nothing opens and the helper just returns.
        ModalOpenedBy([&] { Key(Qt::Key_Escape); }); // the patient's summary
    }
    // Makes sure that the rows really are waiting. Otherwise the warning's number would be checked
    // against rounds that had been saved.
    ASSERT_EQ(UnsavedRowCount(), c.Rounds);
    // Failed writes may have been reported during the rounds. Only what closing says is of
    // interest here.
    FMessages.Clear();
    FForm->close();
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_EQ(FMessages.Calls()[0].Kind, TMessageKind::Warning);
    const QString text = FMessages.Calls()[0].Text;
    for (const char *part : c.Expected)
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
    for (const char *part : c.Wrong)
        EXPECT_FALSE(text.contains(QString::fromUtf8(part))) << part << " in " << text.toStdString();
    // Both sides have to agree, so this checks two things at once: the therapist is told the path,
    // and the patient is not shown it.
    EXPECT_EQ(text.contains(QDir::toNativeSeparators(ProtocolPath("Anna"))), c.Edition == 'T') << text.toStdString();
    EXPECT_EQ(text.contains(QDir::toNativeSeparators(FData.path())), c.Edition == 'T') << text.toStdString();
}

// Some of the forbidden words end in a space on purpose. "Aufgaben" contains "Aufgabe", so only
// "Aufgabe " with the space catches a singular in the plural text. " sie " is the plural pronoun
// and must not follow a single round.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowUnsavedTest,
    ::testing::Values(
        TUnsavedCase{'T', 1, {"1 Durchgang konnte ", " geht ", "verloren", "Bitte prüfen Sie", "in diese Datei:"},
                     {"Durchgänge", "Aufgabe", " sie "}},
        TUnsavedCase{'T', 2, {"2 Durchgänge konnten ", " gehen ", "verloren", "Bitte prüfen Sie", "in diese Datei:"},
                     {"Durchgang ", "Aufgabe"}},
        TUnsavedCase{'P', 1, {"1 Aufgabe konnte ", " geht ", "verloren", "Bitte sagen Sie"},
                     {"Aufgaben", "Durchgang", " sie "}},
        TUnsavedCase{'P', 2, {"2 Aufgaben konnten ", " gehen ", "verloren", "Bitte sagen Sie"},
                     {"Aufgabe ", "Durchgang"}}));

// Closing tries the waiting rows once more before it warns. If the obstacle is gone by then,
// nothing is lost and nothing is said.
TEST_F(MainWindowTest, UnsavedRoundsThatGoOutOnRetryAreNotReported)
{
    SetValue("Anna", "Einflug", "0");
    const QString blocker = FData.filePath("Protokolle");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Open("Anna");
    StartSearch();
    ClickItem(Items(true).front());
    Key(Qt::Key_Return);
    ASSERT_EQ(UnsavedRowCount(), 1);
    // The obstacle goes away between the round and the closing, so only the retry at shutdown can
    // have written the row.
    ASSERT_TRUE(QFile::remove(blocker));
    FForm->close();
    EXPECT_TRUE(FMessages.Calls().isEmpty());
    // Exactly one row: the retry must neither lose the round nor write it twice.
    EXPECT_EQ(ReadPlayerRows("Anna").size(), 1);
}
