// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs and message boxes laid out on screens from 1024 x 600 to 4K. In the
// patient edition the text the patient reads is at least 2.2 % of the screen's
// height and every dialog still fits its screen; the therapist edition keeps
// the 96-DPI layout scaled by the screen's DPI alone.
#include "DialogFixture.h"
#include "DialogScale.h"
#include "Edition.h"
#include "GuiPlatform.h"
#include "ScreenScale.h"
#include "UOverview.h"
#include "UPlanDialog.h"
#include "UProtocol.h"
#include "ReportFixtures.h"
#include "USettings.h"
#include "UStats.h"
#include "USummary.h"
#include "UWelcome.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// A text shown in AWidget, or empty.
QString ShownText(const QWidget *AWidget)
{
    if (auto *l = qobject_cast<const QLabel *>(AWidget))
        return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(AWidget))
        return b->text();
    if (auto *g = qobject_cast<const QGroupBox *>(AWidget))
        return g->title();
    if (auto *c = qobject_cast<const QComboBox *>(AWidget))
        return c->currentText();
    if (qobject_cast<const QLineEdit *>(AWidget) || qobject_cast<const QPlainTextEdit *>(AWidget) ||
        qobject_cast<const QAbstractItemView *>(AWidget))
        return QStringLiteral("-"); // what it holds is drawn in its font
    return {};
}

struct TLaidOut {
    int SmallestText = 0; // character height in pixels of the smallest text
    QStringList Faults;   // widgets outside the dialog, texts cut off
};

// Every visible widget with text: its font's pixel size, and whether it and
// its text fit.
TLaidOut Measure(const QWidget *ADialog)
{
    TLaidOut r;
    r.SmallestText = INT_MAX;
    const QRect inside = ADialog->rect();
    for (const QWidget *w : ADialog->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(ADialog) || w->window() != ADialog)
            continue;
        const QRect place(w->mapTo(ADialog, QPoint(0, 0)), w->size());
        const QString text = ShownText(w);
        if (!inside.contains(place))
            r.Faults << QStringLiteral("%1 \"%2\" leaves the dialog").arg(w->metaObject()->className(), text);
        if (text.isEmpty())
            continue;
        r.SmallestText = std::min(r.SmallestText, QFontInfo(w->font()).pixelSize());
        if (auto *l = qobject_cast<const QLabel *>(w)) {
            const bool fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                            : l->sizeHint().width() <= l->width();
            if (!fits)
                r.Faults << QStringLiteral("label \"%1\" is cut off").arg(text);
        } else if (auto *b = qobject_cast<const QAbstractButton *>(w)) {
            if (b->fontMetrics().horizontalAdvance(QString(text).remove(u'&')) > b->width())
                r.Faults << QStringLiteral("button \"%1\" is cut off").arg(text);
        }
    }
    return r;
}

class ReadableTest : public kftest::DialogTest {
protected:
    void TearDown() override
    {
        kf::SetEdition('T');
        DialogTest::TearDown();
    }

    // A window on AScreen that owns the dialogs, as the main window does.
    std::unique_ptr<QWidget> OwnerOn(QScreen *AScreen)
    {
        auto owner = std::make_unique<QWidget>();
        owner->setScreen(AScreen);
        owner->setGeometry(AScreen->geometry());
        owner->show();
        return owner;
    }

    // The dialog's frame and caption must fit beside it.
    static QSize Room(const QScreen *AScreen)
    {
        return AScreen->availableGeometry().size() -
               QSize(kf::KFrameWidth96, kf::KFrameHeight96) * kf::DpiScale(AScreen);
    }
};

TEST_F(ReadableTest, FiveScreensSideBySide)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 5);
}

struct TDialogCase {
    const char *Name;
    // Shows the dialog over the owner; returns it with the size of its painted
    // text (0 when it paints none).
    std::function<std::pair<std::unique_ptr<QDialog>, int>(QWidget *, bool)> Open;
    QSize Client96;
    bool Listed; // one the patient reads at every visit: its text must reach the readable size
};

class ReadableDialogs : public ReadableTest {
protected:
    std::vector<TDialogCase> Cases()
    {
        return {
            {"Spielerauswahl",
             [this](QWidget *AOwner, bool ATherapist) {
                 auto dlg = std::make_unique<TFormWelcome>(AOwner, ATherapist ? 'T' : 'P');
                 dlg->SetUserManager(FUsers.get());
                 dlg->show();
                 return std::pair<std::unique_ptr<QDialog>, int>(std::move(dlg), 0);
             },
             {520, 420}, true},
            {"Zusammenfassung",
             [](QWidget *AOwner, bool) {
                 TSummaryData data;
                 data.Player = "Anna";
                 data.Rounds = 14;
                 data.Perfect = 13;
                 data.StartPos = 12;
                 data.EndPos = 15;
                 data.BestBefore = 13;
                 auto dlg = std::make_unique<TFormSummary>(AOwner, data);
                 dlg->show();
                 const int painted = kf::Round(14 * dlg->Scale()); // "und %d weitere", its smallest line
                 return std::pair<std::unique_ptr<QDialog>, int>(std::move(dlg), painted);
             },
             {560, 430}, true},
            {"Einstellungen",
             [this](QWidget *AOwner, bool ATherapist) {
                 auto dlg = std::make_unique<TFormSettings>(AOwner, FLibrary, *FUsers, FStufen, ATherapist);
                 dlg->show();
                 return std::pair<std::unique_ptr<QDialog>, int>(std::move(dlg), 0);
             },
             {680, 626}, false},
            {"Trainingsplan",
             [this](QWidget *AOwner, bool ATherapist) {
                 auto dlg = std::make_unique<TFormPlan>(AOwner, *FUsers, FLibrary, FStufen, ATherapist);
                 dlg->show();
                 return std::pair<std::unique_ptr<QDialog>, int>(std::move(dlg), 0);
             },
             {640, 636}, false},
            {"Verlauf",
             [](QWidget *AOwner, bool) {
                 auto dlg = std::make_unique<TFormStats>(AOwner);
                 dlg->LoadHistory("Anna", QDateTime::currentDateTime());
                 dlg->show();
                 const int painted = ChartTextFont(dlg->Scale()).pixelSize();
                 return std::pair<std::unique_ptr<QDialog>, int>(std::move(dlg), painted);
             },
             {1000, 700}, false},
        };
    }
};

// Patient edition: the player selection and the session summary reach the
// readable size on every screen; the taller settings, plan and history grow
// as far as their screen lets them. All of them fit their screen.
TEST_F(ReadableDialogs, PatientEditionIsReadableAndFits)
{
    kf::SetEdition('P');
    MakePlayer("Anna");
    for (QScreen *screen : QGuiApplication::screens()) {
        const auto owner = OwnerOn(screen);
        const int readable = kf::ReadableTextPixels(screen);
        ASSERT_GE(readable, 0.022 * screen->geometry().height());
        for (const TDialogCase &c : Cases()) {
            SCOPED_TRACE(std::string(c.Name) + " on " + screen->name().toStdString());
            auto [dlg, painted] = c.Open(owner.get(), false);
            QCoreApplication::processEvents();
            ASSERT_EQ(dlg->screen(), screen);
            const TLaidOut m = Measure(dlg.get());
            const int smallest = painted > 0 ? std::min(m.SmallestText, painted) : m.SmallestText;
            EXPECT_TRUE(m.Faults.isEmpty()) << m.Faults.join("; ").toStdString();
            const QSize room = Room(screen);
            EXPECT_LE(dlg->width(), room.width());
            EXPECT_LE(dlg->height(), room.height());
            // The whole layout grows by one factor.
            const double f = double(dlg->height()) / c.Client96.height();
            EXPECT_NEAR(double(dlg->width()) / c.Client96.width(), f, 0.01);
            if (c.Listed) {
                EXPECT_GE(smallest, readable) << "screen height " << screen->geometry().height();
            } else if (smallest < readable) {
                // Only the screen holds it back.
                const double fit = std::min(room.width() / double(c.Client96.width()),
                                            room.height() / double(c.Client96.height()));
                EXPECT_NEAR(f, fit, 0.01);
            }
            std::printf("    %-16s %-16s factor %.3f, text %3d px = %.2f %% of %d, dialog %4d x %4d\n",
                        screen->name().toUtf8().constData(), c.Name, f, smallest,
                        100.0 * smallest / screen->geometry().height(), screen->geometry().height(), dlg->width(),
                        dlg->height());
        }
    }
}

// Therapist edition: the Part's layout times the screen's DPI / 96, whatever
// the screen's size.
TEST_F(ReadableDialogs, TherapistEditionKeepsTheDpiRule)
{
    MakePlayer("Anna");
    for (QScreen *screen : QGuiApplication::screens()) {
        const auto owner = OwnerOn(screen);
        const double dpi = kf::DpiScale(screen);
        for (const TDialogCase &c : Cases()) {
            SCOPED_TRACE(std::string(c.Name) + " on " + screen->name().toStdString());
            auto [dlg, painted] = c.Open(owner.get(), true);
            QCoreApplication::processEvents();
            const QSize expected = kf::TDialogScale(dpi).Size(c.Client96.width(), c.Client96.height());
            // The sizeable history starts no larger than its screen.
            const bool sizeable = std::string(c.Name) == "Verlauf";
            EXPECT_EQ(dlg->size(), sizeable ? kf::FitOnScreen(dlg.get(), expected) : expected);
            const TLaidOut m = Measure(dlg.get());
            EXPECT_TRUE(m.Faults.isEmpty()) << m.Faults.join("; ").toStdString();
        }
    }
}

// Message boxes the patient sees (the plan's note, locked Stufen, questions),
// short and long: the text at the readable size, the box on its screen.
TEST_F(ReadableTest, PatientMessageBoxesAreReadableAndFit)
{
    const QString note = QString("Bitte üben Sie jeden Tag zehn Minuten, am besten vormittags. ").repeated(8).left(500);
    const struct {
        kf::TMessageKind Kind;
        kf::TMessageButtons Buttons;
        QString Text;
    } boxes[] = {
        {kf::TMessageKind::Information, kf::TMessageButtons::Ok, "Stufe 4 ist noch gesperrt."},
        {kf::TMessageKind::Question, kf::TMessageButtons::YesNo, "Kringelfix beenden?"},
        {kf::TMessageKind::Information, kf::TMessageButtons::Ok, note},
    };
    for (const char edition : {'T', 'P'}) {
        kf::SetEdition(edition);
        for (QScreen *screen : QGuiApplication::screens()) {
            const auto owner = OwnerOn(screen);
            for (const auto &b : boxes) {
                SCOPED_TRACE(screen->name().toStdString() + ", " + edition + ", " + b.Text.left(20).toStdString());
                const std::unique_ptr<QMessageBox> box =
                    kf::MakeMessageBox(owner.get(), b.Kind, "Hinweis zu Ihrem Trainingsplan", b.Text, b.Buttons);
                box->show();
                QCoreApplication::processEvents();
                ASSERT_EQ(box->screen(), screen);
                const TLaidOut m = Measure(box.get());
                const QSize room = Room(screen);
                EXPECT_TRUE(m.Faults.isEmpty()) << m.Faults.join("; ").toStdString();
                EXPECT_LE(box->width(), room.width());
                EXPECT_LE(box->height(), room.height());
                if (edition == 'P') {
                    EXPECT_GE(m.SmallestText, kf::ReadableTextPixels(screen));
                } else {
                    EXPECT_EQ(box->font(), QApplication::font());
                }
                std::printf("    %-16s %c %-24s text %3d px = %.2f %% of %d, box %4d x %4d\n",
                            screen->name().toUtf8().constData(), edition, b.Text.left(24).toUtf8().constData(),
                            m.SmallestText, 100.0 * m.SmallestText / screen->geometry().height(),
                            screen->geometry().height(), box->width(), box->height());
                box->close();
            }
        }
    }
}

// The therapist's overview shows every column whole, header and contents,
// without a horizontal scroll bar on the monitors of a practice.
TEST_F(ReadableTest, OverviewShowsEveryColumnWhole)
{
    // The widest texts a column holds.
    QDir().mkpath(FDir.path() + "/data/Protokolle");
    QStringList lines;
    for (int day = 0; day < 12; ++day) {
        kftest::TRowData r;
        r.When = kftest::At(2025, 12, 20 + day % 11, 23, 59);
        r.Pos = "12.8";
        r.Next = "12.9";
        r.Targets = 999;
        r.Errors = 999;
        r.Missed = 999;
        r.MissedL = 888;
        r.MissedR = 888;
        r.Neglect = 9999;
        r.Edition = "P";
        lines << kftest::RowLine(r);
    }
    for (const QString &name : {QStringLiteral("Wilhelmine W"), QStringLiteral("Anna")}) {
        MakePlayer(name);
        QFile f(ProtocolPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((KProtocolHeader + "\r\n" + lines.join("\r\n") + "\r\n").toUtf8());
    }
    Set("Stufe", "12");
    Set("Level", "9");
    Set("PlanVorhanden", "1");
    Set("PlanAktiv", "0");
    // Enough players for a vertical scroll bar.
    for (int i = 0; i < 40; ++i)
        FUsers->SaveUser(QStringLiteral("Spieler %1").arg(i));

    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().width() < 1280)
            continue;
        SCOPED_TRACE(screen->name().toStdString());
        const auto owner = OwnerOn(screen);
        TFormOverview dlg(owner.get(), FUsers.get(), &FStufen);
        dlg.Fill();
        dlg.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(dlg.screen(), screen);
        QTreeWidget *list = dlg.List();
        EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_LE(dlg.width(), Room(screen).width());
        int sum = 0;
        for (int i = 0; i < list->columnCount(); ++i) {
            const QString caption = list->headerItem()->text(i);
            EXPECT_GE(list->columnWidth(i), list->header()->sectionSizeHint(i)) << caption.toStdString();
            // An item view keeps a margin beside its text on either side.
            const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
            for (int row = 0; row < list->topLevelItemCount(); ++row) {
                const QString text = list->topLevelItem(row)->text(i);
                EXPECT_GE(list->columnWidth(i), list->fontMetrics().horizontalAdvance(text) + margin)
                    << caption.toStdString() << ": " << text.toStdString();
            }
            sum += list->columnWidth(i);
        }
        EXPECT_LE(sum, list->viewport()->width());
        std::printf("    %-16s overview %4d x %4d, columns %d of %d\n", screen->name().toUtf8().constData(),
                    dlg.width(), dlg.height(), sum, list->viewport()->width());
    }
}

} // namespace
