// SPDX-License-Identifier: GPL-3.0-or-later
#include "UOverview.h"

#include "Clock.h"
#include "DialogScale.h"
#include "Edition.h"
#include "Rounding.h"
#include "TextUtil.h"
#include "UGame.h"
#include "UPlan.h"
#include "UProtocol.h"
#include "USearchReport.h"
#include "USearchView.h"
#include "UStats.h"
#include "USummary.h"
#include "UUserManager.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Builds one summary row per player from the store, the protocol and the training plan, sorts the
// rows and shows them in a modal table. BuildOverviewRow gathers the figures, SortOverviewRows
// orders them, and OverviewRowTexts turns them into cells in the order OverviewColumns gives. The
// dialog's constructor leaves the table empty, so Fill must run before exec, as Execute does. The
// selected row's first cell is the player name that the history and the choice work with. A choice
// travels back through FChosen, which Execute reads after the dialog was accepted.
constexpr int KClientWidth = 1080;
constexpr int KClientHeight = 520;
constexpr int KPanelHeight = 50;

// Counts milliseconds from the date and time fields alone, so no time zone or daylight saving
// shift enters the comparison. The argument must be valid: an invalid date has an extreme day
// number that would overflow the product.
qint64 LocalMs(const QDateTime &AWhen)
{
    return AWhen.date().toJulianDay() * 86400000LL + AWhen.time().msecsSinceStartOfDay();
}

} // namespace

// A position index packs Stufe and level as tens and ones: 23 becomes StufeLabel(2, 3).
QString PosLabel(int APos)
{
    return APos < 0 ? QStringLiteral("-") : TGame::StufeLabel(APos / 10, APos % 10);
}

TOverviewRow BuildOverviewRow(const TUserManager &AUsers, const TStufenList &AStufen, const QString &APlayer)
{
    TOverviewRow row;
    row.Player = APlayer;

    row.Current = StoredPositionIndex(AUsers, APlayer);
    // A missing or unreadable "Bestlevel" counts as -1, which never lifts the best above the
    // current position.
    const int stored =
        kf::StrToIntDef(AUsers.GetUserString(APlayer, QStringLiteral("Bestlevel"), QStringLiteral("-1")), -1);
    row.Best = std::max(row.Current, stored);

    const TProtocolRows rows = ReadPlayerRows(APlayer);
    // Days are counted by change of date from one row to the next, so rows of one day must stand
    // together. Dates 1, 1, 2 give two days, while 1, 2, 1 would give three.
    row.Rounds = int(rows.size());
    QDate previous;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TProtocolRow &r = rows[i];
        const QDate day = r.When.date();
        // The first row needs its own test because "previous" is still a null date, which would
        // equal an invalid date in that row.
        if (i == 0 || day != previous)
            ++row.Days;
        previous = day;
        if (r.Edition == u'P')
            ++row.Home;
        // NextPos counts too, so a position just reached shows as best before any round was
        // recorded there.
        row.Best = std::max({row.Best, r.Pos, r.NextPos});
    }

    if (!rows.isEmpty()) {
        row.Last = rows.last().When;
        const QDate lastDay = row.Last.date();
        long long targets = 0, faults = 0;
        // Walks back from the last row and stops at the first other date, so the sums cover the
        // last training day only. This relies on the newest row being the last.
        for (qsizetype i = rows.size() - 1; i >= 0 && rows[i].When.date() == lastDay; --i) {
            const TProtocolRow &r = rows[i];
            targets += r.Targets;
            faults += r.Errors + r.Missed;
            row.MissL += r.MissedL;
            row.MissR += r.MissedR;
            row.Neglect += r.Neglect;
        }
        // Without targets ErrPct keeps its -1, shown as "-", and the division by zero is avoided.
        // With 50 targets, 2 errors and 4 missed give 6 * 100 / 50 = 12 percent.
        if (targets > 0)
            row.ErrPct = kf::Round(double(faults) * 100.0 / double(targets));
        row.CocX = LastDayCocX(APlayer, rows);
    }

    // Three cases: a plan in force shows its range, one that exists but is not in force shows
    // "abgeschaltet", and no plan shows "-".
    const TTrainingPlan plan = LoadPlan(&AUsers, APlayer);
    if (PlanInForce(plan))
        row.Plan = PlanRangeText(plan, AStufen.Count());
    else if (plan.Exists)
        row.Plan = QStringLiteral("abgeschaltet");
    else
        row.Plan = QStringLiteral("-");
    return row;
}

void SortOverviewRows(QList<TOverviewRow> &ARows)
{
    std::stable_sort(ARows.begin(), ARows.end(), [](const TOverviewRow &a, const TOverviewRow &b) {
        const bool va = a.Last.isValid(), vb = b.Last.isValid();
        // Settles valid against invalid first, so LocalMs below sees valid times only. Two players
        // who never trained fall through to the name.
        if (va != vb)
            return va;
        if (va) {
            const qint64 ka = LocalMs(a.Last), kb = LocalMs(b.Last);
            if (ka != kb)
                return ka > kb;
        }
        return kf::CompareTextAscii(a.Player, b.Player) < 0;
    });
}

// Reads the protocol of each player anew on every call, so the cost grows with players and rounds.
QList<TOverviewRow> BuildOverviewRows(const TUserManager &AUsers, const TStufenList &AStufen)
{
    QList<TOverviewRow> rows;
    const QStringList names = AUsers.GetUsers();
    rows.reserve(names.size());
    for (const QString &name : names)
        rows.push_back(BuildOverviewRow(AUsers, AStufen, name));
    SortOverviewRows(rows);
    return rows;
}

// The order must match OverviewRowTexts, and the name must stay first because SelectedPlayer reads
// column 0. The widths add up to 1245, more than the 1080 the window starts with, so FitColumns
// widens it where the screen allows.
const QList<TOverviewColumn> &OverviewColumns()
{
    static const QList<TOverviewColumn> columns = {
        {QStringLiteral("Spieler"), 130},
        {QStringLiteral("Letztes Training"), 130},
        {QStringLiteral("Tage"), 50},
        {QStringLiteral("Durchgänge"), 85},
        {QStringLiteral("Stufe jetzt"), 80},
        {QStringLiteral("Höchste"), 70},
        {QStringLiteral("Fehler letzte Sitzung"), 140},
        {QStringLiteral("Auslassungen li : re"), 140},
        {QStringLiteral("CoC letzte Sitzung"), 130},
        {QStringLiteral("Neglecttaste"), 95},
        {QStringLiteral("Zu Hause"), 75},
        {QStringLiteral("Trainingsplan"), 120},
    };
    return columns;
}

// Fields without a meaningful value become "-" here: a negative ErrPct, and the omissions when
// there are no rounds, which would otherwise read "0 : 0".
QStringList OverviewRowTexts(const TOverviewRow &ARow)
{
    return {
        ARow.Player,
        ARow.Last.isValid() ? ARow.Last.toString(QStringLiteral("dd.MM.yyyy hh:mm")) : QStringLiteral("noch nie"),
        QString::number(ARow.Days),
        QString::number(ARow.Rounds),
        PosLabel(ARow.Current),
        PosLabel(ARow.Best),
        ARow.ErrPct < 0 ? QStringLiteral("-") : QString::number(ARow.ErrPct) + QStringLiteral(" %"),
        ARow.Rounds < 1 ? QStringLiteral("-") : QStringLiteral("%1 : %2").arg(ARow.MissL).arg(ARow.MissR),
        CocText(ARow.CocX),
        QString::number(ARow.Neglect),
        QString::number(ARow.Home),
        ARow.Plan,
    };
}

TFormOverview::TFormOverview(QWidget *AOwner, TUserManager *AUsers, TStufenList *AStufen)
    : QDialog(AOwner), FUsers(AUsers), FStufen(AStufen)
{
    setWindowTitle(QStringLiteral("Kringelfix - Patientenübersicht"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    const kf::TDialogScale S(this, {QSize(KClientWidth, KClientHeight), 40.0 / 3}, kf::IsTherapistEdition());
    setFont(S.PointFont(10));
    // Kept because FitColumns needs the same scale after the constructor's S is gone.
    FScale = S.Factor();
    resize(kf::FitOnScreen(this, S.Size(KClientWidth, KClientHeight)));

    FList = new QTreeWidget(this);
    FList->setRootIsDecorated(false);
    FList->setItemsExpandable(false);
    FList->setUniformRowHeights(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setAllColumnsShowFocus(true);
    FList->header()->setStretchLastSection(false);
    FList->header()->setSectionsMovable(false);
    // The selection stays as visible as with the focus.
    QPalette lp = FList->palette();
    lp.setColor(QPalette::Inactive, QPalette::Highlight, lp.color(QPalette::Active, QPalette::Highlight));
    lp.setColor(QPalette::Inactive, QPalette::HighlightedText, lp.color(QPalette::Active, QPalette::HighlightedText));
    FList->setPalette(lp);
    // Anywhere in the list, as long as a row is selected.
    FList->viewport()->installEventFilter(this);

    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFixedHeight(S(KPanelHeight));

    struct TButtonDef {
        QString Caption;
        int Width;
    };
    const TButtonDef defs[] = {{QStringLiteral("Verlauf ..."), 120},
                               {QStringLiteral("Diesen Spieler wählen"), 180},
                               {QStringLiteral("Schließen"), 110}};
    QPushButton *buttons[3];
    // Positions are in unscaled units and S.Rect scales them: the buttons start at 12, 12 + 120 +
    // 10 = 142 and 142 + 180 + 10 = 332.
    int left = 12;
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new QPushButton(defs[i].Caption, panel);
        buttons[i]->setGeometry(S.Rect(left, 10, defs[i].Width, 30));
        left += defs[i].Width + 10;
    }
    FButtonHistory = buttons[0];
    FButtonChoose = buttons[1];
    FButtonClose = buttons[2];
    // Enter in the list takes the selected player, as the dialog's OK.
    FButtonChoose->setDefault(true);
    connect(FButtonHistory, &QPushButton::clicked, this, [this] { ButtonHistoryClick(); });
    connect(FButtonChoose, &QPushButton::clicked, this, [this] { ButtonChooseClick(); });
    connect(FButtonClose, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FList, 1);
    layout->addWidget(panel);
}

// AChosen is emptied before the dialog opens, so a caller never finds an old name there after
// closing without a choice.
bool TFormOverview::Execute(QWidget *AOwner, TUserManager *AUsers, TStufenList *AStufen, QString &AChosen)
{
    AChosen.clear();
    TFormOverview dlg(AOwner, AUsers, AStufen);
    dlg.Fill();
    if (dlg.exec() != QDialog::Accepted || dlg.Chosen().isEmpty())
        return false;
    AChosen = dlg.Chosen();
    return true;
}

void TFormOverview::Fill()
{
    FList->clear();
    const QList<TOverviewColumn> &columns = OverviewColumns();
    QStringList captions;
    for (const TOverviewColumn &c : columns)
        captions << c.Caption;
    FList->setColumnCount(int(columns.size()));
    FList->setHeaderLabels(captions);

    QList<TOverviewRow> rows;
    if (FUsers && FStufen)
        rows = BuildOverviewRows(*FUsers, *FStufen);

    FList->setUpdatesEnabled(false);
    QList<QTreeWidgetItem *> items;
    items.reserve(rows.size());
    for (const TOverviewRow &r : rows)
        items.push_back(new QTreeWidgetItem(OverviewRowTexts(r)));
    FList->addTopLevelItems(items);
    FList->setUpdatesEnabled(true);
    // Must follow the filling, since the widths are measured on the items' texts.
    FitColumns();

    // Selecting the first row lets the buttons and Enter work at once.
    if (!items.isEmpty()) {
        FList->setCurrentItem(items.first());
        items.first()->setSelected(true);
    }
}

// Each column as wide as given, or as its caption and its widest text need
// where that is more; the window grows so that it shows them all side by
// side, with room for a vertical scroll bar, as far as its screen allows.
void TFormOverview::FitColumns()
{
    const QList<TOverviewColumn> &columns = OverviewColumns();
    const kf::TDialogScale S(FScale);
    const QFontMetrics metrics(FList->font());
    // Room on both sides of a cell's text: a style margin of 2 gives 2 * (2 + 1) = 6 pixels.
    const int margin = 2 * (FList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FList) + 1);
    int total = 0;
    for (int i = 0; i < columns.size(); ++i) {
        int w = std::max(S(columns[i].Width), FList->header()->sectionSizeHint(i));
        for (int row = 0; row < FList->topLevelItemCount(); ++row)
            w = std::max(w, metrics.horizontalAdvance(FList->topLevelItem(row)->text(i)) + margin);
        FList->setColumnWidth(i, w);
        total += w;
    }
    const int needed = total + 2 * FList->frameWidth() + FList->verticalScrollBar()->sizeHint().width();
    // The window only grows here; spare width is left as it is.
    if (needed > width())
        resize(kf::FitOnScreen(this, QSize(needed, height())));
}

QString TFormOverview::SelectedPlayer() const
{
    const QList<QTreeWidgetItem *> sel = FList->selectedItems();
    return sel.isEmpty() ? QString() : sel.first()->text(0);
}

void TFormOverview::ButtonHistoryClick()
{
    const QString player = SelectedPlayer();
    if (!player.isEmpty())
        TFormStats::Execute(this, player, kf::Now());
}

void TFormOverview::ListDblClick() { ButtonHistoryClick(); }

// Returning true consumes the double click, so the tree does not handle it as well. Everything
// else goes on to QDialog.
bool TFormOverview::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FList->viewport() && AEvent->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
        ListDblClick();
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TFormOverview::ButtonChooseClick()
{
    const QString player = SelectedPlayer();
    if (player.isEmpty())
        return;
    // Set before accept, because Execute reads the name once exec has returned.
    FChosen = player;
    accept();
}
