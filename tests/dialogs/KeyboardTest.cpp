// SPDX-License-Identifier: GPL-3.0-or-later
// Every dialog by keyboard alone: Tab walks the controls in the order the
// layout shows them, Enter presses the focused button or else the default
// one, and Esc cancels.
#include "DialogFixture.h"
#include "Edition.h"
#include "GuiPlatform.h"
#include "UOverview.h"
#include "UPlanDialog.h"
#include "USettings.h"
#include "UStats.h"
#include "USummary.h"
#include "UWelcome.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Describes a control for failure output and for comparing orders. Two controls of the same class
// look alike here unless they are buttons with different captions.
QString Name(const QWidget *AWidget)
{
    // A dialog without focus gives a null pointer, which must not reach metaObject below.
    if (!AWidget)
        return QStringLiteral("(none)");
    if (auto *b = qobject_cast<const QAbstractButton *>(AWidget))
        return QStringLiteral("%1 \"%2\"").arg(AWidget->metaObject()->className(), b->text());
    return QString::fromLatin1(AWidget->metaObject()->className());
}

// Window coordinates make controls from different nested containers comparable. AWindow must be an
// ancestor of AWidget for mapTo.
QRect PlaceIn(const QWidget *AWindow, const QWidget *AWidget)
{
    return {AWidget->mapTo(AWindow, QPoint(0, 0)), AWidget->size()};
}

// The controls Tab can reach, in reading order: rows of controls that overlap
// vertically, top to bottom, each row left to right.
QList<QWidget *> LayoutOrder(QWidget *AWindow)
{
    QList<QWidget *> all;
    // findChildren goes through all levels and also finds controls in child windows, hence the
    // window check. A control with a focus proxy hands the focus on and would never hold it
    // itself.
    for (QWidget *w : AWindow->findChildren<QWidget *>())
        if (w->window() == AWindow && w->isVisibleTo(AWindow) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy())
            all << w;
    // The sort by top edge comes first, because the grouping below looks only at the following
    // neighbours.
    std::stable_sort(all.begin(), all.end(), [&](QWidget *A, QWidget *B) {
        return PlaceIn(AWindow, A).top() < PlaceIn(AWindow, B).top();
    });
    QList<QWidget *> order;
    // Each pass takes one row. The lower edge grows with the row: controls at 10 to 30, 25 to 60
    // and 55 to 70 form one row, although the first and the last do not overlap. QRect's bottom is
    // the last pixel inside, so a control starting right below another opens a new row.
    for (qsizetype i = 0; i < all.size();) {
        int bottom = PlaceIn(AWindow, all[i]).bottom();
        qsizetype j = i + 1;
        while (j < all.size() && PlaceIn(AWindow, all[j]).top() <= bottom)
            bottom = std::max(bottom, PlaceIn(AWindow, all[j++]).bottom());
        QList<QWidget *> row = all.mid(i, j - i);
        std::stable_sort(row.begin(), row.end(), [&](QWidget *A, QWidget *B) {
            return PlaceIn(AWindow, A).left() < PlaceIn(AWindow, B).left();
        });
        order << row;
        i = j;
    }
    return order;
}

// One dialog with what the tests must know about it. Open builds a new one on each call, since a
// key press may close the dialog or change its contents.
struct TKeyCase {
    const char *Name;
    std::function<std::unique_ptr<QDialog>()> Open;
    const char *Default; // caption of the default button
    // A control without a button's own Enter, from which Enter must reach the
    // default button; empty: the dialog's first focus.
    std::function<QWidget *(QDialog *)> EnterFrom;
};

class KeyboardTest : public kftest::DialogTest {
protected:
    void TearDown() override
    {
        // The edition is set through a free function and outlasts a test, so it is put back before
        // the base class cleans up.
        kf::SetEdition('T');
        DialogTest::TearDown();
    }

    // The factories keep a pointer to the fixture and use its players and library when they run,
    // so they are valid only within the test that asked for them.
    std::vector<TKeyCase> Cases()
    {
        // Returns a factory for one edition. The inner lambda copies AEdition, because the
        // parameter is gone by the time the dialog is opened.
        auto welcome = [this](char AEdition) {
            return [this, AEdition]() -> std::unique_ptr<QDialog> {
                FUsers->SaveUser("Anna");
                auto dlg = std::make_unique<TFormWelcome>(nullptr, AEdition);
                dlg->SetUserManager(FUsers.get());
                return dlg;
            };
        };
        auto plan = [this](bool ATherapist) {
            return [this, ATherapist]() -> std::unique_ptr<QDialog> {
                MakePlayer("Anna");
                return std::make_unique<TFormPlan>(nullptr, *FUsers, FLibrary, FStufen, ATherapist);
            };
        };
        // EnterFrom names a text field or list where one is suited; with nullptr the test starts
        // from the control that has the focus when the dialog opens.
        return {
            {"Spielerauswahl T", welcome('T'), "Los geht's",
             [](QDialog *D) -> QWidget * { return static_cast<TFormWelcome *>(D)->EditNewUser(); }},
            {"Spielerauswahl P", welcome('P'), "Los geht's", nullptr},
            {"Einstellungen",
             [this]() -> std::unique_ptr<QDialog> {
                 MakePlayer("Anna");
                 return std::make_unique<TFormSettings>(nullptr, FLibrary, *FUsers, FStufen, true);
             },
             "OK", [](QDialog *D) -> QWidget * { return static_cast<TFormSettings *>(D)->CheckListSets(); }},
            {"Trainingsplan T", plan(true), "Schließen",
             [](QDialog *D) -> QWidget * { return static_cast<TFormPlan *>(D)->EditAuthor(); }},
            {"Trainingsplan P", plan(false), "Schließen", nullptr},
            {"Verlauf",
             []() -> std::unique_ptr<QDialog> {
                 auto dlg = std::make_unique<TFormStats>(nullptr);
                 dlg->LoadHistory("Anna", QDateTime::currentDateTime());
                 return dlg;
             },
             "Schließen", nullptr},
            {"Zusammenfassung",
             []() -> std::unique_ptr<QDialog> {
                 TSummaryData data;
                 data.Player = "Anna";
                 data.Rounds = 2;
                 return std::make_unique<TFormSummary>(nullptr, data);
             },
             "Weiter", nullptr},
            {"Patientenübersicht",
             [this]() -> std::unique_ptr<QDialog> {
                 MakePlayer("Anna");
                 auto dlg = std::make_unique<TFormOverview>(nullptr, FUsers.get(), &FStufen);
                 dlg->Fill();
                 return dlg;
             },
             "Diesen Spieler wählen", [](QDialog *D) -> QWidget * { return static_cast<TFormOverview *>(D)->List(); }},
            {"Frage",
             []() -> std::unique_ptr<QDialog> {
                 // The box asks with Yes as the default, while Esc has to answer No.
                 return kf::MakeMessageBox(nullptr, kf::TMessageKind::Question, {}, "Kringelfix beenden?",
                                           kf::TMessageButtons::YesNo);
             },
             "&Yes", nullptr},
        };
    }

    static std::unique_ptr<QDialog> Shown(const TKeyCase &ACase)
    {
        std::unique_ptr<QDialog> dlg = ACase.Open();
        dlg->show();
        dlg->activateWindow();
        // Showing and activating take effect through events. Without this the tests could read the
        // focus before the dialog has set it.
        QCoreApplication::processEvents();
        return dlg;
    }

    static QPushButton *Button(QDialog *ADialog, const QString &ACaption)
    {
        // The caption is compared with and without "&", so "&Yes" also finds a button whose style
        // drops the mnemonic. The result is null if neither form matches.
        for (QPushButton *b : ADialog->findChildren<QPushButton *>())
            if (b->text() == ACaption || b->text() == QString(ACaption).remove(u'&'))
                return b;
        return nullptr;
    }
};

// Tab and Shift+Tab visit every reachable control once, in the layout's order.
TEST_F(KeyboardTest, TabFollowsTheLayout)
{
    for (const TKeyCase &c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QDialog> dlg = Shown(c);
        const QList<QWidget *> expected = LayoutOrder(dlg.get());
        ASSERT_FALSE(expected.isEmpty());
        // The start must be one of the expected controls, or indexOf would give -1 and shift the
        // whole wanted order.
        ASSERT_TRUE(expected.contains(dlg->focusWidget())) << Name(dlg->focusWidget()).toStdString();
        const qsizetype start = expected.indexOf(dlg->focusWidget());
        // One full round of Tab ends where it began, so the Shift+Tab round can use the same
        // start.
        for (const bool back : {false, true}) {
            QStringList seen, wanted;
            for (qsizetype k = 1; k <= expected.size(); ++k) {
                QTest::keyClick(dlg->focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
                seen << Name(dlg->focusWidget());
                const qsizetype n = expected.size();
                // The remainder of a negative number is negative in C++, hence the added n. With 4
                // controls, start 1 and two steps back, (1 - 2) % 4 is -1, and (-1 + 4) % 4 gives
                // 3, the last control.
                wanted << Name(expected[((start + (back ? -k : k)) % n + n) % n]);
            }
            EXPECT_EQ(seen, wanted) << (back ? "Shift+Tab" : "Tab");
        }
        dlg->close();
    }
}

// Enter presses the default button from a control that is no button, and the
// focused button itself when a button has the focus.
TEST_F(KeyboardTest, EnterPressesTheDefaultOrTheFocusedButton)
{
    for (const TKeyCase &c : Cases()) {
        SCOPED_TRACE(c.Name);
        {
            // The block ends this dialog's life before the loop below opens others of the same
            // kind.
            std::unique_ptr<QDialog> dlg = Shown(c);
            QPushButton *def = Button(dlg.get(), QString::fromUtf8(c.Default));
            ASSERT_NE(def, nullptr);
            EXPECT_TRUE(def->isDefault());
            QWidget *from = c.EnterFrom ? c.EnterFrom(dlg.get()) : dlg->focusWidget();
            ASSERT_NE(from, nullptr);
            from->setFocus();
            QSignalSpy pressed(def, &QAbstractButton::clicked);
            FMessages.Clear();
            QTest::keyClick(from, Qt::Key_Return);
            // Exactly one click: Enter must neither be swallowed by the control nor trigger the
            // button twice.
            EXPECT_EQ(pressed.size(), 1) << "Enter in " << Name(from).toStdString();
        }
        // Each button in turn, in a fresh dialog: what it opens is closed again.
        QTimer closer;
        // A button may open a modal dialog that runs its own event loop, and then keyClick does
        // not return until that one closes. The timer still fires inside that loop and rejects it.
        closer.setInterval(5);
        QDialog *current = nullptr;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // The dialog under test is spared, as it must close through its own button and not
            // through the timer.
            if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()); modal && modal != current)
                modal->reject();
        });
        closer.start();
        // There is no fixed count: the loop ends once k has passed the last button of a newly
        // opened dialog. Buttons are collected anew each time, because those of the previous pass
        // are gone with their dialog.
        for (int k = 0;; ++k) {
            std::unique_ptr<QDialog> dlg = Shown(c);
            current = dlg.get();
            QList<QPushButton *> buttons;
            for (QPushButton *b : dlg->findChildren<QPushButton *>())
                if (b->isVisibleTo(dlg.get()) && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus))
                    buttons << b;
            if (k >= buttons.size())
                break;
            QPushButton *b = buttons[k];
            QPushButton *def = Button(dlg.get(), QString::fromUtf8(c.Default));
            b->setFocus();
            // Both spies watch the same key press: the focused button must take it, and the
            // default button must not get it as well.
            QSignalSpy pressed(b, &QAbstractButton::clicked), defaultPressed(def, &QAbstractButton::clicked);
            QTest::keyClick(b, Qt::Key_Return);
            EXPECT_EQ(pressed.size(), 1) << Name(b).toStdString();
            // For the default button itself both spies see the same click, so the second check
            // would fail.
            if (b != def) {
                EXPECT_EQ(defaultPressed.size(), 0) << Name(b).toStdString();
            }
            // Cleared before the dialog is destroyed at the end of the pass, so the timer does not
            // compare against a dead pointer.
            current = nullptr;
        }
    }
}

// Esc closes the dialog as cancelled.
TEST_F(KeyboardTest, EscCancels)
{
    for (const TKeyCase &c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<QDialog> dlg = Shown(c);
        QSignalSpy done(dlg.get(), &QDialog::finished);
        // Without a focused control the key goes to the dialog itself.
        QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg.get(), Qt::Key_Escape);
        ASSERT_EQ(done.size(), 1);
        EXPECT_FALSE(dlg->isVisible());
        // A message box reports the value of the button that Esc stands for, here No, while the
        // other dialogs report Rejected.
        const int expected = qobject_cast<QMessageBox *>(dlg.get()) ? int(QMessageBox::No) : int(QDialog::Rejected);
        EXPECT_EQ(done.first().first().toInt(), expected);
    }
}

} // namespace
