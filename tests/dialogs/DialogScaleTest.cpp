// SPDX-License-Identifier: GPL-3.0-or-later
// Every dialog on a screen of 144 logical DPI with a device pixel ratio of 2:
// the 96-DPI geometry and pixel fonts grow by 144 / 96, point fonts follow the
// logical DPI by themselves, and the device pixel ratio comes on top.
#include "DialogFixture.h"
#include "DialogScale.h"
#include "Edition.h"
#include "Rounding.h"
#include "UOverview.h"
#include "UPlanDialog.h"
#include "USettings.h"
#include "UStats.h"
#include "USummary.h"
#include "UWelcome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

namespace {

// The expected factor is worked out here, apart from kf::DialogScaleFactor, so that an error in
// that function cannot cancel itself out. The tests give the places of the controls in 96-DPI
// units, scale them by 1.5 and compare them with the real widgets after show().
constexpr double KFactor = 144.0 / 96.0;

// A half goes to the even neighbour: 13 gives 19.5 and becomes 20, 3 gives 4.5 and becomes 4.
// Expected values need the same rounding as the dialogs, or they are off by a pixel.
int Scaled(int A96) { return kf::Round(A96 * KFactor); }
QSize Scaled(QSize A96) { return {Scaled(A96.width()), Scaled(A96.height())}; }
// Position and size are rounded separately, not the far edge. A label at y 13 with height 17 gets
// 20 and 26 and so ends at 46, although 30 x 1.5 is 45.
QRect Scaled(QRect A96) { return {Scaled(A96.x()), Scaled(A96.y()), Scaled(A96.width()), Scaled(A96.height())}; }

struct TPlace {
    // Borrowed, and must not be null: ExpectPlaces reads it unchecked.
    const QWidget *Widget;
    // Relative to the widget's parent, so a control in a group box is given from the corner of
    // that box.
    QRect At96;
};

// The index in the failure message counts from 0 in the order of the list.
void ExpectPlaces(const char *ADialog, std::initializer_list<TPlace> APlaces)
{
    int i = 0;
    for (const TPlace &p : APlaces) {
        EXPECT_EQ(p.Widget->geometry(), Scaled(p.At96)) << ADialog << ", control " << i;
        ++i;
    }
}

// QFontInfo gives the pixel size really used, also for fonts set in points, where
// QFont::pixelSize() returns -1.
int PixelHeight(const QWidget *AWidget) { return QFontInfo(AWidget->font()).pixelSize(); }

class DialogScaleTest : public kftest::DialogTest {};

TEST_F(DialogScaleTest, ScreenIsDenserThan96Dpi)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The test does not set the screen up; the platform it runs on has to provide these values. If
    // this fails, the failures of the other tests follow from it.
    ASSERT_EQ(screen->logicalDotsPerInch(), 144);
    ASSERT_EQ(screen->devicePixelRatio(), 2);
    // Without a widget, and for one not shown yet, the factor has to be that of the primary
    // screen.
    EXPECT_EQ(kf::DialogScaleFactor(nullptr), KFactor);
    QWidget w;
    EXPECT_EQ(kf::DialogScaleFactor(&w), KFactor);
}

TEST_F(DialogScaleTest, PlayerSelection)
{
    FUsers->SaveUser("Anna");
    TFormWelcome dlg(nullptr, 'T');
    dlg.SetUserManager(FUsers.get());
    dlg.show();
    EXPECT_EQ(dlg.size(), Scaled(QSize(520, 420)));
    // The list and LabelSingle overlap. Both can be checked in one go because geometry() also
    // answers for hidden widgets.
    ExpectPlaces("welcome", {
                                {dlg.ListBoxUsers(), {24, 129, 313, 160}},
                                {dlg.ButtonDeleteUser(), {353, 129, 143, 30}},
                                {dlg.EditNewUser(), {24, 321, 193, 23}},
                                {dlg.ButtonNewUser(), {229, 320, 108, 25}},
                                {dlg.ButtonStart(), {353, 320, 143, 40}},
                                {dlg.ButtonQuit(), {353, 372, 143, 28}},
                                {dlg.LabelSingle(), {24, 150, 472, 60}},
                            });
    EXPECT_EQ(PixelHeight(&dlg), Scaled(12));
    EXPECT_EQ(PixelHeight(dlg.ButtonStart()), Scaled(13));
    EXPECT_EQ(PixelHeight(dlg.LabelSingle()), Scaled(17));

    // The device pixel ratio multiplies on top: twice the pixels of the size.
    const QPixmap shot = dlg.grab();
    EXPECT_EQ(shot.devicePixelRatio(), 2);
    // 520 x 420 becomes 780 x 630 in logical pixels and 1560 x 1260 in the picture.
    EXPECT_EQ(shot.size(), 2 * Scaled(QSize(520, 420)));
}

TEST_F(DialogScaleTest, Settings)
{
    // The dialog gets no player name, just the manager, so a current player has to be set first.
    MakePlayer("Anna");
    TFormSettings dlg(nullptr, FLibrary, *FUsers, FStufen, true);
    dlg.show();
    EXPECT_EQ(dlg.size(), Scaled(QSize(680, 626)));
    // The two combo boxes and LabelStufeInfo are placed within GroupStufe, hence their small y
    // values.
    ExpectPlaces("settings", {
                                 {dlg.CheckListSets(), {20, 70, 640, 300}},
                                 {dlg.ButtonAllLetters(), {20, 378, 150, 28}},
                                 {dlg.ButtonNone(), {336, 378, 110, 28}},
                                 {dlg.CheckFlyIn(), {20, 420, 420, 21}},
                                 {dlg.CheckFixedBack(), {20, 472, 560, 21}},
                                 {dlg.GroupStufe(), {20, 504, 640, 70}},
                                 {dlg.ComboStufe(), {56, 26, 100, 25}},
                                 {dlg.ComboLevel(), {218, 26, 60, 25}},
                                 {dlg.LabelStufeInfo(), {300, 30, 320, 17}},
                                 {dlg.ButtonOK(), {450, 586, 100, 30}},
                                 {dlg.ButtonCancel(), {560, 586, 100, 30}},
                             });
    EXPECT_EQ(PixelHeight(&dlg), Scaled(13));
    EXPECT_EQ(PixelHeight(dlg.LabelPlayer()), Scaled(16));
    EXPECT_EQ(dlg.CheckListSets()->visualItemRect(dlg.CheckListSets()->item(0)).height(),
              Scaled(TFormSettings::RowHeight));
    // Previews 250 px right of the row's start, 3 px apart (4.5 rounds to 4).
    const QList<QRect> cells = TFormSettings::PreviewRects(QRect(10, 100, 2000, 60), 20, dlg.Scale());
    // Twenty previews are asked for, and the number is capped at MaxPreviews. The row is 2000 wide
    // so that its width is not what limits them.
    ASSERT_EQ(cells.size(), TFormSettings::MaxPreviews);
    // 250 x 1.5 = 375 from the row's left edge at 10. A margin of 4 above and below leaves 60 - 8
    // = 52 for the square. The next one starts at 385 + 52 + 4 = 441.
    EXPECT_EQ(cells[0], QRect(10 + 375, 104, 52, 52));
    EXPECT_EQ(cells[1].x(), 10 + 375 + 52 + 4);
}

TEST_F(DialogScaleTest, TrainingPlan)
{
    MakePlayer("Anna");
    TFormPlan dlg(nullptr, *FUsers, FLibrary, FStufen, true);
    dlg.show();
    EXPECT_EQ(dlg.size(), Scaled(QSize(640, 636)));
    ExpectPlaces("plan", {
                             {dlg.LabelState(), {20, 42, 600, 40}},
                             {dlg.CheckActive(), {20, 86, 600, 22}},
                             {dlg.GroupPlan(), {20, 116, 600, 420}},
                             {dlg.ComboFrom(), {100, 26, 110, 24}},
                             {dlg.ComboTo(), {252, 26, 110, 24}},
                             {dlg.CheckSetsFixed(), {14, 64, 560, 22}},
                             {dlg.ListSets(), {14, 90, 572, 130}},
                             {dlg.CheckNeglect(), {14, 230, 560, 22}},
                             {dlg.EditAuthor(), {120, 288, 300, 26}},
                             {dlg.MemoNote(), {14, 346, 572, 60}},
                             {dlg.ButtonSave(), {20, 550, 120, 30}},
                             {dlg.ButtonExport(), {148, 550, 170, 30}},
                             {dlg.ButtonImport(), {326, 550, 110, 30}},
                             {dlg.ButtonRemove(), {444, 550, 100, 30}},
                             {dlg.ButtonClose(), {520, 590, 100, 30}},
                         });
    EXPECT_EQ(PixelHeight(&dlg), Scaled(13));
    EXPECT_EQ(PixelHeight(dlg.LabelHead()), Scaled(16));
    // Two columns of sets side by side in the scaled list.
    const QRect first = dlg.ListSets()->visualItemRect(dlg.ListSets()->item(0));
    // The columns share the width inside the frame: 572 becomes 858, and with a frame of 1 pixel
    // each column is (858 - 2) / 2 = 428 wide.
    EXPECT_EQ(first.width(), (Scaled(572) - 2 * dlg.ListSets()->frameWidth()) / 2);
}

// The patient edition's history: the two charts of always.
// The therapist's history: three charts beside the round view.
TEST_F(DialogScaleTest, History)
{
    // No edition is set here: the test relies on 'T' being in force, which is why the patient's
    // test below sets it back.
    TFormStats dlg(nullptr);
    // No protocol was written for Anna, so the charts have no rounds to show; what counts here is
    // the layout.
    dlg.LoadHistory("Anna", QDateTime::currentDateTime());
    dlg.show();
    EXPECT_EQ(dlg.size(), Scaled(QSize(1000, 700)));
    // The minimum is 640 x 420 less 16 x 39 for the window frame: 624 x 381 becomes 936 x 572.
    EXPECT_EQ(dlg.minimumSize(), Scaled(QSize(640 - 16, 420 - 39)));
    EXPECT_EQ(dlg.Scale(), KFactor);
    // On a smaller screen the window would start no larger than the screen's
    // available area with a frame around it, and never below its minimum.
    const QSize room = dlg.screen()->availableGeometry().size() - Scaled(QSize(16, 39));
    // The room is the available area less a scaled frame of 24 x 58 pixels. The request for 10 x
    // 10 below is raised to the minimum instead.
    EXPECT_EQ(kf::FitOnScreen(&dlg, QSize(5000, 5000)), room);
    EXPECT_EQ(kf::FitOnScreen(&dlg, QSize(10, 10)), dlg.minimumSize());
    // The buttons in the top bar hang on the right edge, so their x is counted back from the real
    // width: at 1500, ButtonPrint starts at 1500 - 330 = 1170.
    const int w = dlg.width();
    EXPECT_EQ(dlg.ButtonPrint()->geometry(), QRect(w - Scaled(220), Scaled(8), Scaled(100), Scaled(28)));
    EXPECT_EQ(dlg.ButtonClose()->geometry(), QRect(w - Scaled(110), Scaled(8), Scaled(100), Scaled(28)));
    EXPECT_EQ(PixelHeight(&dlg), Scaled(13));
    // The charts take the same factor for their fonts.
    EXPECT_EQ(ChartTextFont(dlg.Scale()).pixelSize(), Scaled(12));
    // What is left below the top bar: 1050 - 66 = 984. The chart positions below are relative to
    // this area, not to the window.
    const int body = dlg.height() - Scaled(44);
    EXPECT_EQ(dlg.ButtonExport()->geometry(), QRect(w - Scaled(390), Scaled(8), Scaled(160), Scaled(28)));
    EXPECT_EQ(dlg.LabelInfo()->geometry(), QRect(Scaled(14), Scaled(13), w - Scaled(420), Scaled(17)));
    // Three charts above one another, each 984 / 3 = 328 high.
    EXPECT_EQ(dlg.PaintBoxSession()->height(), body / 3);
    // QRect::bottom() is the last row inside, hence the - 1. Checking the edge rather than the
    // height lets the last chart take up what the division by 3 leaves over.
    EXPECT_EQ(dlg.PaintBoxCoc()->geometry().bottom(), body - 1);
    // The round view takes 9/20 of the width, 675 of 1500, starting at x 825. A strip of 44 units
    // above it stays free, so it is 984 - 66 = 918 high.
    EXPECT_EQ(dlg.PaintBoxRound()->geometry(), QRect(w - w * 9 / 20, Scaled(44), w * 9 / 20, body - Scaled(44)));
    EXPECT_EQ(dlg.ComboRound()->geometry().height(), Scaled(28));
}

// The patient's: the two charts of always, at the patient edition's factor.
TEST_F(DialogScaleTest, HistoryOfThePatient)
{
    // The edition matters while the form is being built: it is set back to 'T' right after the
    // constructor, and the form still has the patient's layout. Leaving it at 'P' would change the
    // tests that follow.
    kf::SetEdition('P');
    TFormStats dlg(nullptr);
    kf::SetEdition('T');
    dlg.LoadHistory("Anna", QDateTime::currentDateTime());
    dlg.show();
    // The factor is taken from the dialog because the patient edition may use another than
    // KFactor. This test therefore checks the proportions, not the factor itself.
    const kf::TDialogScale S(dlg.Scale());
    const int w = dlg.width();
    EXPECT_EQ(dlg.ButtonPrint()->geometry(), QRect(w - S(220), S(8), S(100), S(28)));
    EXPECT_EQ(dlg.LabelInfo()->geometry(), QRect(S(14), S(13), w - S(250), S(17)));
    // With two charts instead of three, each gets half of the area below the bar.
    EXPECT_EQ(dlg.PaintBoxSession()->height(), (dlg.height() - S(44)) / 2);
    // The therapist's controls are not created at all, so code that uses these accessors in the
    // patient edition has to expect null.
    EXPECT_EQ(dlg.PaintBoxCoc(), nullptr);
    EXPECT_EQ(dlg.ButtonExport(), nullptr);
}

TEST_F(DialogScaleTest, SessionSummary)
{
    TSummaryData data;
    data.Player = "Anna";
    data.Rounds = 3;
    TFormSummary dlg(nullptr, data);
    dlg.show();
    EXPECT_EQ(dlg.size(), Scaled(QSize(560, 430)));
    EXPECT_EQ(dlg.Box()->geometry(), Scaled(QRect(0, 0, 560, 370)));
    // The button is centred: 220 + 120 / 2 = 280, half of 560.
    EXPECT_EQ(dlg.Button()->geometry(), Scaled(QRect(220, 380, 120, 34)));
    EXPECT_EQ(dlg.Scale(), KFactor);
    // 10 pt at 144 DPI is 20 px, as 13 px at 96 DPI scaled.
    EXPECT_EQ(PixelHeight(&dlg), 20);
    const QPixmap box = dlg.Box()->grab();
    // 560 x 370 becomes 840 x 555, and 1680 x 1110 in device pixels.
    EXPECT_EQ(box.size(), 2 * Scaled(QSize(560, 370)));
}

TEST_F(DialogScaleTest, PatientOverview)
{
    MakePlayer("Anna");
    TFormOverview dlg(nullptr, FUsers.get(), &FStufen);
    // Filled before it is shown, so that the rows are there when the final size is measured.
    dlg.Fill();
    dlg.show();
    // As wide as the columns need, and never narrower than given.
    EXPECT_EQ(dlg.height(), Scaled(520));
    EXPECT_GE(dlg.width(), Scaled(1080));
    ExpectPlaces("overview", {
                                 {dlg.ButtonHistory(), {12, 10, 120, 30}},
                                 {dlg.ButtonChoose(), {142, 10, 180, 30}},
                                 {dlg.ButtonClose(), {332, 10, 110, 30}},
                             });
    // The buttons sit in a bar of their own, 50 units high: 10 above, 30 for the button, 10 below.
    EXPECT_EQ(dlg.ButtonClose()->parentWidget()->height(), Scaled(50));
    const QList<TOverviewColumn> &columns = OverviewColumns();
    // Has to stop the test on a mismatch, because the loop uses one index for both the table of
    // columns and the list.
    ASSERT_EQ(dlg.List()->columnCount(), columns.size());
    int total = 0;
    for (int i = 0; i < columns.size(); ++i) {
        // The given width, or what the caption needs where that is more.
        const int given = Scaled(columns[i].Width);
        EXPECT_EQ(dlg.List()->columnWidth(i), std::max(given, dlg.List()->header()->sectionSizeHint(i)))
            << columns[i].Caption.toStdString();
        // Adds up the real widths, including columns widened for their caption, since the window
        // width checked below depends on them.
        total += dlg.List()->columnWidth(i);
    }
    // Room for the vertical scroll bar is included whether or not it is showing, so that it does
    // not cover part of the last column when rows are added. If the sum stays below 1080 x 1.5 =
    // 1620, the window is 1620 wide.
    EXPECT_EQ(dlg.width(), std::max(Scaled(1080), total + 2 * dlg.List()->frameWidth() +
                                                      dlg.List()->verticalScrollBar()->sizeHint().width()));
    EXPECT_EQ(PixelHeight(&dlg), 20);
}

} // namespace
