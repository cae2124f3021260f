// SPDX-License-Identifier: GPL-3.0-or-later
// Taps on a touch screen, sent through Qt's touch events to the real main
// window: each does what a left click does, once.
#include "MainWindowTestBase.h"
#include "USummary.h"

#include <QMenu>
#include <QStyleHints>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>

using kf::TMessageResult;
using namespace kfmain;

namespace {

QPoint Centre(const TRect &ARect) { return QPoint((ARect.Left + ARect.Right) / 2, (ARect.Top + ARect.Bottom) / 2); }

// Registered with the window system once, for the whole test program. A
// touch screen whose touches Qt turns into mouse events when nobody takes
// them; a touchpad that moves the pointer itself, as real ones do.
QPointingDevice *Device(QInputDevice::DeviceType AType)
{
    static QPointingDevice *screen = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    static QPointingDevice *pad =
        QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad,
                                 QInputDevice::Capability::Position | QInputDevice::Capability::MouseEmulation);
    return AType == QInputDevice::DeviceType::TouchPad ? pad : screen;
}

class MainWindowTouchTest : public MainWindowTest {
protected:
    // One finger on AWidget at APoint, lifted after AHoldMs.
    void Tap(QWidget *AWidget, QPoint APoint, int AHoldMs = 0,
             QInputDevice::DeviceType ADevice = QInputDevice::DeviceType::TouchScreen)
    {
        QWidget *window = AWidget->window();
        const QPoint p = AWidget->mapTo(window, APoint);
        QTest::touchEvent(window, Device(ADevice)).press(0, p, window);
        if (AHoldMs > 0)
            QTest::qWait(AHoldMs);
        QTest::touchEvent(window, Device(ADevice)).release(0, p, window);
        QCoreApplication::processEvents();
    }
    void TapAt(QPoint APoint, int AHoldMs = 0) { Tap(FForm->PaintBox(), APoint, AHoldMs); }
    void TapItem(int AIndex)
    {
        FForm->ComposeFrame();
        TapAt(Centre(FForm->Board()->ItemRect(AIndex, Now())));
    }

    // A round from the start screen's first tile: every target and one other
    // character, then the action button; by taps or by clicks. Returns the
    // protocol row.
    QStringList PlayRound(const QString &APlayer, bool ATaps)
    {
        kf::RandomSeed(7); // the same board both ways
        SetValue(APlayer, "Einflug", "0");
        Open(APlayer);
        const auto press = [&](QPoint APoint) {
            if (ATaps) {
                TapAt(APoint);
            } else {
                ClickAt(APoint);
            }
        };
        press(Centre(FForm->Start()->Tiles()[0]));
        EXPECT_EQ(Game().Phase(), phSearch);
        std::vector<int> order = Items(true);
        order.push_back(Items(false).front());
        for (int i : order) {
            FForm->ComposeFrame();
            press(Centre(FForm->Board()->ItemRect(i, Now())));
        }
        Run(1500);
        press(Centre(FForm->RectAction()));
        EXPECT_EQ(Game().Phase(), phResult);
        const TProtocolRows rows = ReadPlayerRows(APlayer);
        FForm.reset();
        return rows.size() == 1 ? rows[0].Line.split(u';') : QStringList();
    }
};

} // namespace

TEST_F(MainWindowTouchTest, ARoundByTapsWritesTheRowOfARoundByClicks)
{
    const QStringList clicked = PlayRound(QStringLiteral("Maus"), false);
    const QStringList tapped = PlayRound(QStringLiteral("Finger"), true);
    ASSERT_EQ(clicked.size(), 22);
    ASSERT_EQ(tapped.size(), 22);
    EXPECT_NE(clicked[8], "0") << "hits";
    EXPECT_EQ(clicked[9], "1") << "one wrong click";
    for (int c = 0; c < 22; ++c) {
        if (c == 0 || c == 1 || c == 18) // date, time, duration
            continue;
        EXPECT_EQ(tapped[c], clicked[c]) << "column " << c;
    }
}

// Each control, tapped briefly or held: its action, once, and nothing of a
// right click.
TEST_F(MainWindowTouchTest, EachControlTakesATapAsOneClick)
{
    enum TControl { ctTile, ctCharacter, ctAction, ctMenu, ctCloseBoard, ctCloseStart };
    const struct {
        TControl Control;
        const char *Name;
    } cases[] = {{ctTile, "Stufe tile"},     {ctCharacter, "character"},        {ctAction, "action button"},
                 {ctMenu, "menu button"},    {ctCloseBoard, "close on the board"}, {ctCloseStart, "close on the start screen"}};
    const int longPress = QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200;
    for (int hold : {0, longPress}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(hold);
            SetValue("Anna", "Einflug", "0");
            Open("Anna");
            if (c.Control != ctTile && c.Control != ctCloseStart)
                StartSearch();
            if (c.Control == ctAction)
                ClickItem(Items(true).front());
            FMessages.Clear();
            if (c.Control == ctCloseStart)
                FMessages.Queue(TMessageResult::No);
            const int presses = FForm->PressCount();
            const int wrong = Game().Count() > 0 ? Items(false).front() : -1;
            switch (c.Control) {
            case ctTile: TapAt(Centre(FForm->Start()->Tiles()[0]), hold); break;
            case ctCharacter:
                FForm->ComposeFrame();
                TapAt(Centre(FForm->Board()->ItemRect(wrong, Now())), hold);
                break;
            case ctAction: TapAt(Centre(FForm->RectAction()), hold); break;
            case ctMenu: TapAt(Centre(FForm->RectMenu()), hold); break;
            case ctCloseBoard:
            case ctCloseStart: TapAt(Centre(FForm->RectClose()), hold); break;
            }
            EXPECT_EQ(FForm->PressCount() - presses, 1);
            switch (c.Control) {
            case ctTile: EXPECT_EQ(Game().Phase(), phSearch); break;
            case ctCharacter:
                EXPECT_EQ(Game().GetItem(wrong).Mark, mkError);
                EXPECT_EQ(Game().Stats().Errors, 1);
                break;
            case ctAction: EXPECT_EQ(Game().Phase(), phResult); break;
            case ctMenu: EXPECT_TRUE(FForm->PopupMenuMain()->isVisible()); break;
            case ctCloseBoard: EXPECT_EQ(FForm->Screen(), scMenu); break;
            case ctCloseStart: EXPECT_TRUE(FForm->isVisible()); break;
            }
            EXPECT_EQ(FMessages.Calls().size(), c.Control == ctCloseStart ? 1 : 0) << "Kringelfix beenden?";
            FForm->PopupMenuMain()->hide();
            FForm.reset();
        }
    }
}

// Some platforms deliver a touch and also their own mouse events for it: the
// tap counts once. A touchpad's fingers only move the pointer.
TEST_F(MainWindowTouchTest, ThePlatformsMouseCopyOfATapAndTouchpadFingersDoNothing)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    const int presses = FForm->PressCount();
    Tap(FForm->PaintBox(), Centre(FForm->RectClose()), 0, QInputDevice::DeviceType::TouchPad);
    EXPECT_EQ(FForm->Screen(), scGame);

    const QPoint p = Centre(FForm->RectClose());
    TapAt(p);
    ASSERT_EQ(FForm->Screen(), scMenu);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent copy(type, p, FForm->PaintBox()->mapTo(FForm.get(), p), FForm->PaintBox()->mapToGlobal(p),
                         Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                         Qt::NoModifier, Qt::MouseEventSynthesizedBySystem);
        QApplication::sendEvent(FForm->PaintBox(), &copy);
    }
    EXPECT_TRUE(FMessages.Calls().isEmpty()) << "the copy would ask whether to quit";
    EXPECT_EQ(FForm->PressCount() - presses, 1);
}

// A dialog opened by a tap is used by taps: the session summary, which the
// tap on the close button opens before the finger is lifted, closes by a tap
// on its button, and the start screen takes the next tap.
TEST_F(MainWindowTouchTest, ADialogOpenedByATapIsClosedByATap)
{
    kf::SetEdition('P');
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    TapAt(Centre(FForm->Start()->Tiles()[0]));
    ASSERT_EQ(Game().Phase(), phSearch);
    TapItem(Items(false).front());
    TapAt(Centre(FForm->RectAction()));
    ASSERT_EQ(Game().Phase(), phResult);

    bool shown = false, closedByTap = false;
    QTimer::singleShot(50, [&] {
        auto *dlg = qobject_cast<TFormSummary *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        shown = true;
        Tap(dlg->Button(), dlg->Button()->rect().center());
        closedByTap = !dlg->isVisible();
    });
    QTimer::singleShot(3000, [] { // instead of hanging when taps do not reach it
        if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dlg->reject();
    });
    TapAt(Centre(FForm->RectClose()));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closedByTap);
    ASSERT_EQ(FForm->Screen(), scMenu);
    TapAt(Centre(FForm->Start()->Tiles()[0]));
    EXPECT_EQ(FForm->Screen(), scGame);
}

// The command menu opened by a tap takes a tap on an entry.
TEST_F(MainWindowTouchTest, TheCommandMenuWorksByTaps)
{
    Open("Anna");
    TapAt(Centre(FForm->RectMenu()));
    QMenu *menu = FForm->PopupMenuMain();
    ASSERT_TRUE(menu->isVisible());
    FMessages.Clear();
    Tap(menu, menu->actionGeometry(FForm->MenuAbout()).center());
    EXPECT_FALSE(menu->isVisible());
    ASSERT_EQ(FMessages.Calls().size(), 1);
    EXPECT_TRUE(FMessages.Calls()[0].Text.startsWith(QStringLiteral("Kringelfix ")));
}
