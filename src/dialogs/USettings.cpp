// SPDX-License-Identifier: GPL-3.0-or-later
#include "USettings.h"

#include "CommaText.h"
#include "DialogScale.h"
#include "Errors.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "TextUtil.h"
#include "UGlyphSets.h"
#include "UPlan.h"
#include "UUserManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

namespace {

// Lets a player's settings be edited in a modal dialog and stores them on OK through the user
// manager. The constructor only builds the controls; FormShow fills them on the first show and
// then lays the training plan over them. FPlanSets and FPlanBack record what the plan dictates:
// they lock those controls and later keep the plan's values from being stored as the player's own.
// FOldStufe and FOldLevel hold the position as shown at the start, so that only a real change is
// written and reported by Execute. Each list row carries its set's library index, which the row
// painter and the handlers use to find the set.
const QString KSets = QStringLiteral("Sets");
const QString KFlyIn = QStringLiteral("Einflug");
const QString KSound = QStringLiteral("Sound");
const QString KFixedBack = QStringLiteral("FesterHintergrund");
const QString KStufe = QStringLiteral("Stufe");
const QString KLevel = QStringLiteral("Level");

// Holds the set's index in the library; readers check it against Count() before use.
constexpr int SetIndexRole = Qt::UserRole;

// FormShow reads these back by comparing with "1", so any other stored text counts as off.
QString Switch(bool AOn) { return AOn ? QStringLiteral("1") : QStringLiteral("0"); }

QPushButton *MakeButton(QWidget *AParent, const QString &ACaption, const QRect &AGeometry)
{
    auto *b = new QPushButton(ACaption, AParent);
    b->setGeometry(AGeometry);
    return b;
}

QCheckBox *MakeCheck(QWidget *AParent, const QString &ACaption, const QRect &AGeometry)
{
    auto *c = new QCheckBox(ACaption, AParent);
    c->setGeometry(AGeometry);
    return c;
}

QLabel *MakeLabel(QWidget *AParent, const QString &ACaption, const QPoint &APlace)
{
    auto *l = new QLabel(ACaption, AParent);
    l->move(APlace);
    // There is no layout manager here, so a label has to be sized to its text by hand.
    l->adjustSize();
    return l;
}

} // namespace

// ---------------------------------------------------------------------------
// TSetRowDelegate

TSetRowDelegate::TSetRowDelegate(const TGlyphLibrary &ALibrary, double AScale, QObject *AParent)
    : QStyledItemDelegate(AParent), FLibrary(ALibrary), FScale(AScale)
{
}

// Gives the set's name and its number of characters, such as "(10 Ziffern)", for both the painted
// row and its tool tip. An index outside the library gives an empty text.
QString TSetRowDelegate::RowText(const TGlyphLibrary &ALibrary, int ASetIndex)
{
    if (ASetIndex < 0 || ASetIndex >= ALibrary.Count())
        return {};
    const TGlyphSet *set = ALibrary.GetSet(ASetIndex);
    const QString format = set->Kind() == ckDigits ? QStringLiteral("%1  (%2 Ziffern)")
                                                   : QStringLiteral("%1  (%2 Buchstaben)");
    return format.arg(set->Name()).arg(set->Chars().size());
}

QSize TSetRowDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    QSize s = QStyledItemDelegate::sizeHint(AOption, AIndex);
    // The height is fixed, whatever the font or style suggests, because the preview cells are
    // derived from it.
    s.setHeight(kf::TDialogScale(FScale)(TFormSettings::RowHeight));
    return s;
}

// The list's CheckListSetsDrawItem: the check box is the style's, the rest is
// drawn here in the list's own colours.
void TSetRowDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                            const QModelIndex &AIndex) const
{
    QStyleOptionViewItem opt = AOption;
    // Fills the copy with the item's own data, such as its check state, which the code below
    // relies on.
    initStyleOption(&opt, AIndex);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // Disabled takes precedence over the window's active state, so a list locked by the plan is
    // painted in the disabled colours.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    const QBrush brush = opt.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base);
    const QColor textColor = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

    APainter->save();
    APainter->fillRect(opt.rect, brush);

    // QStyledItemDelegate takes clicks in this same rectangle, so the box must be painted exactly
    // where the style puts it.
    const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
    QStyleOptionViewItem checkOpt = opt;
    checkOpt.rect = check;
    // The focus frame belongs to the whole row and is drawn at the end, not around the box.
    checkOpt.state &= ~QStyle::State_HasFocus;
    // The style draws the tick from these state flags, not from checkState.
    checkOpt.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &checkOpt, APainter, widget);

    const kf::TDialogScale S(FScale);
    QRect row = opt.rect;
    // From here on the row begins right of the check box; the text and the previews are both
    // placed from this edge.
    row.setLeft(check.right() + S(3));

    const int setIndex = AIndex.data(SetIndexRole).toInt();
    if (setIndex >= 0 && setIndex < FLibrary.Count()) {
        const TGlyphSet *set = FLibrary.GetSet(setIndex);
        APainter->setFont(opt.font);
        APainter->setPen(textColor);
        const QFontMetrics fm(opt.font);
        // Centres the text vertically: a row of 30 with a font height of 16 puts the top 7 pixels
        // down, and the ascent then leads to the baseline.
        const int top = row.top() + (row.height() - fm.height()) / 2;
        APainter->drawText(QPoint(row.left() + S(4), top + fm.ascent()), RowText(FLibrary, setIndex));

        const QList<QRect> cells = TFormSettings::PreviewRects(row, int(set->Chars().size()), FScale);
        for (int i = 0; i < cells.size(); ++i)
            TGlyphSet::DrawGlyphCell(*APainter, set, i, cells[i]);
    }

    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the common part of the option, such as rectangle, state and palette, as the
        // focus option is a different subclass.
        focus.QStyleOption::operator=(opt);
        focus.backgroundColor = brush.color();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, APainter, widget);
    }
    APainter->restore();
}

// ---------------------------------------------------------------------------
// TFormSettings

QList<QRect> TFormSettings::PreviewRects(const QRect &ARow, int ACharCount, double AScale)
{
    // Places square cells in one line, starting 250 scaled units into the row. At scale 1 a row 30
    // high has a gap of 3 and cells of 24, so they start 27 apart. If the row begins at 20 and is
    // 400 wide, cells start at 270, 297, 324, 351 and 378; the next would end at 429, past the
    // limit of 417, so at most five fit.
    const kf::TDialogScale S(AScale);
    const int gap = S(3);
    int start = ARow.left() + S(250);
    const int cell = ARow.height() - 2 * gap;
    QList<QRect> r;
    // A row too low for its two gaps gets no previews.
    if (cell <= 0)
        return r;
    // QRect::right() is the last pixel inside; the edge lies one beyond it.
    const int edge = ARow.left() + ARow.width();
    for (int i = 0; i < ACharCount && i < MaxPreviews; ++i) {
        // Cells that don't fit whole are left out rather than cut off; the row's text still gives
        // the full count.
        if (start + cell > edge - gap)
            break;
        r.append(QRect(start, ARow.top() + gap, cell, cell));
        start += cell + gap;
    }
    return r;
}

bool TFormSettings::Execute(QWidget *AOwner, TGlyphLibrary &ALibrary, TUserManager &AUsers, TStufenList &AStufen,
                            bool ATherapist, bool &APositionChanged)
{
    // Cleared before the dialog opens, so a cancelled dialog reports no change of position.
    APositionChanged = false;
    TFormSettings dlg(AOwner, ALibrary, AUsers, AStufen, ATherapist);
    const bool ok = dlg.exec() == QDialog::Accepted;
    APositionChanged = ok && dlg.FPositionChanged;
    return ok;
}

TFormSettings::TFormSettings(QWidget *AOwner, TGlyphLibrary &ALibrary, TUserManager &AUsers, TStufenList &AStufen,
                             bool ATherapist)
    : QDialog(AOwner), FLibrary(&ALibrary), FUsers(&AUsers), FStufen(&AStufen), FTherapist(ATherapist)
{
    setWindowTitle(QStringLiteral("Kringelfix - Einstellungen"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The coordinates below are written for a 680 x 626 dialog with a 13 pixel font, and S
    // converts them. The factor is kept because the row delegate needs it after construction.
    const kf::TDialogScale S(this, {QSize(680, 626), 13}, FTherapist);
    FScale = S.Factor();
    setFixedSize(S.Size(680, 626));
    // Must precede the labels: they inherit this font, and adjustSize measures their text with it.
    setFont(S.Font(13));

    FLabelPlayer = new QLabel(QStringLiteral("Einstellungen für ..."), this);
    FLabelPlayer->move(S.Point(20, 14));
    // By default QLabel guesses whether a text is rich text, so a name containing tags would be
    // shown formatted.
    FLabelPlayer->setTextFormat(Qt::PlainText); // it names the player
    FLabelPlayer->setFont(S.Font(16, true));
    FLabelPlayer->adjustSize();

    FLabelSets = MakeLabel(this, QStringLiteral("Zeichensätze (das Spiel wählt je Durchgang einen davon aus)"),
                           S.Point(20, 48));

    FCheckListSets = new QListWidget(this);
    FCheckListSets->setGeometry(S.Rect(20, 70, 640, 300));
    // Lets the view take one row's size for the others, which holds because sizeHint gives a fixed
    // height.
    FCheckListSets->setUniformItemSizes(true);
    // The view does not own its delegate, so the list is made its parent and deletes it.
    FCheckListSets->setItemDelegate(new TSetRowDelegate(ALibrary, FScale, FCheckListSets));
    FCheckListSets->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    FButtonAllLetters = MakeButton(this, QStringLiteral("Alle Buchstaben"), S.Rect(20, 378, 150, 28));
    FButtonAllDigits = MakeButton(this, QStringLiteral("Alle Ziffern"), S.Rect(178, 378, 150, 28));
    FButtonNone = MakeButton(this, QStringLiteral("Keinen"), S.Rect(336, 378, 110, 28));
    connect(FButtonAllLetters, &QPushButton::clicked, this, [this] { ButtonAllLettersClick(); });
    connect(FButtonAllDigits, &QPushButton::clicked, this, [this] { ButtonAllDigitsClick(); });
    connect(FButtonNone, &QPushButton::clicked, this, [this] { ButtonNoneClick(); });

    FCheckFlyIn = MakeCheck(this, QStringLiteral("Zeichen fliegen zu Beginn von der Mitte an ihren Platz"),
                            S.Rect(20, 420, 420, 21));
    FCheckSound = MakeCheck(this, QStringLiteral("Ton"), S.Rect(20, 446, 420, 21));
    FCheckFixedBack = MakeCheck(this, QStringLiteral("Immer denselben ruhigen Hintergrund (erleichtert die Suche)"),
                                S.Rect(20, 472, 560, 21));

    FGroupStufe = new QGroupBox(QStringLiteral(" Stufe "), this);
    FGroupStufe->setGeometry(S.Rect(20, 504, 640, 70));
    FLabelStufe = MakeLabel(FGroupStufe, QStringLiteral("Stufe"), S.Point(14, 30));
    FComboStufe = new QComboBox(FGroupStufe);
    FComboStufe->setGeometry(S.Rect(56, 26, 100, 25));
    FLabelLevel = MakeLabel(FGroupStufe, QStringLiteral("Level"), S.Point(176, 30));
    FComboLevel = new QComboBox(FGroupStufe);
    FComboLevel->setGeometry(S.Rect(218, 26, 60, 25));
    FLabelStufeInfo = new QLabel(FGroupStufe);
    FLabelStufeInfo->setGeometry(S.Rect(300, 30, 320, 17));
    connect(FComboStufe, &QComboBox::currentIndexChanged, this, [this] { ComboStufeChange(); });

    FButtonOK = new QPushButton(QStringLiteral("OK"), this);
    FButtonOK->setGeometry(S.Rect(450, 586, 100, 30));
    FButtonOK->setDefault(true);
    connect(FButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    FButtonCancel = MakeButton(this, QStringLiteral("Abbrechen"), S.Rect(560, 586, 100, 30));
    // Cancelling passes through no storing code, so the edits are simply dropped.
    connect(FButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormSettings::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Qt can send a show event again, for instance after the dialog was hidden. Filling the
    // controls a second time would throw away the user's unsaved changes.
    if (FShown)
        return;
    FShown = true;
    FormShow();
    // Subtracting the dialog's own centre gives its top left corner: on a 1920 x 1080 screen at
    // the origin, (959, 539) less (339, 312) is (620, 227).
    if (QScreen *s = screen())
        move(s->geometry().center() - rect().center());
    FButtonOK->setFocus();
}

void TFormSettings::FormShow()
{
    const QString player = FUsers->CurrentUser();
    FLabelPlayer->setText(QStringLiteral("Einstellungen für ") + player);
    FLabelPlayer->adjustSize();

    {
        // Repainting is held back until the list is complete.
        FCheckListSets->setUpdatesEnabled(false);
        FCheckListSets->clear();
        const QStringList chosen = SelectedSetIds(FUsers, FLibrary);
        for (int i = 0; i < FLibrary->Count(); ++i) {
            const TGlyphSet *set = FLibrary->GetSet(i);
            auto *item = new QListWidgetItem(set->Name(), FCheckListSets);
            item->setData(SetIndexRole, i);
            item->setToolTip(kf::PlainToolTip(TSetRowDelegate::RowText(*FLibrary, i)));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // A chosen id that matches no set in the library ticks no row, so it is missing from
            // the list the next time the sets are stored.
            const bool ticked = std::any_of(chosen.begin(), chosen.end(),
                                            [&](const QString &id) { return kf::SameTextAscii(id, set->Id()); });
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        }
        FCheckListSets->setUpdatesEnabled(true);
    }

    // A player with nothing stored starts with fly-in and sound on and the fixed background off.
    FCheckFlyIn->setChecked(FUsers->GetUserString(player, KFlyIn, QStringLiteral("1")) == u"1");
    FCheckSound->setChecked(FUsers->GetUserString(player, KSound, QStringLiteral("1")) == u"1");
    FCheckFixedBack->setChecked(FUsers->GetUserString(player, KFixedBack, QStringLiteral("0")) == u"1");
    // Without a fixed background in the library the choice would have no effect, so it cannot be
    // changed.
    FCheckFixedBack->setEnabled(!FLibrary->FixedBackground().isEmpty());

    const int count = FStufen->Count();
    {
        // The first addItem already selects an entry and would fire ComboStufeChange in the middle
        // of filling. The info text is therefore updated once, after the block.
        const QSignalBlocker block(FComboStufe);
        FComboStufe->clear();
        for (int i = 1; i <= count; ++i)
            FComboStufe->addItem(QStringLiteral("Stufe %1").arg(i));
        FComboLevel->clear();
        for (int i = 0; i <= 9; ++i)
            FComboLevel->addItem(QString::number(i));

        const int top = std::max(count - 1, 0);
        // Stored numbers start at 1, combo indexes at 0. With five entries a stored 9 is clamped
        // to 5 and becomes index 4; text that is no number counts as 1. With no entries the result
        // is 0, while the combo shows nothing.
        FOldStufe = std::clamp(kf::StrToIntDef(FUsers->GetUserString(player, KStufe, QStringLiteral("1")), 1), 1, top + 1) - 1;
        FOldLevel = std::clamp(kf::StrToIntDef(FUsers->GetUserString(player, KLevel, QStringLiteral("0")), 0), 0, 9);
        FComboStufe->setCurrentIndex(count > 0 ? FOldStufe : -1);
        FComboLevel->setCurrentIndex(FOldLevel);
    }
    UpdateStufeInfo();

    const TTrainingPlan plan = LoadPlan(FUsers, player);
    // A plan in force with an empty list of sets leaves the choice of sets to the player.
    FPlanSets = PlanInForce(plan) && !plan.Sets.isEmpty();
    FPlanBack = PlanInForce(plan) && plan.FixedBack;

    if (FPlanSets) {
        FLabelSets->setText(QStringLiteral("Zeichensätze (vom Trainingsplan vorgegeben)"));
        FLabelSets->adjustSize();
        for (QWidget *w : std::initializer_list<QWidget *>{FCheckListSets, FButtonAllLetters, FButtonAllDigits, FButtonNone})
            w->setEnabled(false);
    }
    if (FPlanBack) {
        // Comes after the stored value was loaded, so the plan's tick wins on screen;
        // WriteSettings does not store it.
        FCheckFixedBack->setChecked(true);
        FCheckFixedBack->setEnabled(false);
        FCheckFixedBack->setText(FCheckFixedBack->text() + QStringLiteral(" - vom Trainingsplan vorgegeben"));
        // The added words can outgrow the width set in the constructor, so the box widens if
        // needed but never shrinks.
        FCheckFixedBack->resize(std::max(FCheckFixedBack->width(), FCheckFixedBack->sizeHint().width()),
                                FCheckFixedBack->height());
    }

    // Without the therapist edition the position is still shown, but cannot be changed.
    FComboStufe->setEnabled(FTherapist);
    FComboLevel->setEnabled(FTherapist);
    if (!FTherapist)
        FGroupStufe->setTitle(QStringLiteral(" Stufe (nur in der Therapeutenversion änderbar) "));
}

void TFormSettings::CheckAllOfKind(TCharKind AKind)
{
    for (int r = 0; r < FCheckListSets->count(); ++r) {
        QListWidgetItem *item = FCheckListSets->item(r);
        const int i = item->data(SetIndexRole).toInt();
        const bool match = i >= 0 && i < FLibrary->Count() && FLibrary->GetSet(i)->Kind() == AKind;
        // Rows of the other kind are unticked, so the button replaces the selection instead of
        // adding to it.
        item->setCheckState(match ? Qt::Checked : Qt::Unchecked);
    }
}

void TFormSettings::ButtonAllLettersClick() { CheckAllOfKind(ckLetters); }

void TFormSettings::ButtonAllDigitsClick() { CheckAllOfKind(ckDigits); }

void TFormSettings::ButtonNoneClick()
{
    // This may leave nothing ticked; ButtonOKClick then refuses to close.
    for (int r = 0; r < FCheckListSets->count(); ++r)
        FCheckListSets->item(r)->setCheckState(Qt::Unchecked);
}

void TFormSettings::ComboStufeChange() { UpdateStufeInfo(); }

void TFormSettings::UpdateStufeInfo()
{
    // The index is -1 when nothing is selected, which clears the text.
    const int s = FComboStufe->currentIndex();
    if (s >= 0 && s < FStufen->Count())
        FLabelStufeInfo->setText(DescribeStufe(FStufen->Get(s)));
    else
        FLabelStufeInfo->clear();
}

void TFormSettings::ButtonOKClick()
{
    QStringList ids;
    // When the plan sets the character sets, the list is locked. Its ticks are then neither
    // checked for being empty nor stored, so the player's own selection is kept for later.
    if (!FPlanSets) {
        for (int r = 0; r < FCheckListSets->count(); ++r) {
            const QListWidgetItem *item = FCheckListSets->item(r);
            const int i = item->data(SetIndexRole).toInt();
            if (item->checkState() == Qt::Checked && i >= 0 && i < FLibrary->Count())
                ids << FLibrary->GetSet(i)->Id();
        }
        if (ids.isEmpty()) {
            kf::ShowInformation(QStringLiteral("Bitte mindestens einen Zeichensatz auswählen."));
            return;
        }
    }
    try {
        if (!FPlanSets)
            FUsers->SetUserString(KSets, kf::JoinCommaText(ids));
        WriteSettings();
    } catch (const kf::EKfError &e) {
        // The write was refused: say so and keep the dialog open, as with any
        // other failed command.
        kf::ShowError(e.Message());
        return;
    }
    // Reached only when the writes went through, so an accepted dialog means stored settings.
    accept();
}

void TFormSettings::WriteSettings()
{
    FUsers->SetUserString(KFlyIn, Switch(FCheckFlyIn->isChecked()));
    FUsers->SetUserString(KSound, Switch(FCheckSound->isChecked()));
    // A tick forced by the plan is not the player's choice; storing it would overwrite that
    // choice.
    if (!FPlanBack)
        FUsers->SetUserString(KFixedBack, Switch(FCheckFixedBack->isChecked()));
    // Reset on each run, since a refused write keeps the dialog open and OK can be pressed again.
    FPositionChanged = false;
    const int s = FComboStufe->currentIndex(), l = FComboLevel->currentIndex();
    // Compared with the clamped values shown at the start, so pressing OK without touching the
    // combos leaves even an out-of-range stored position as it is. Index 2 with level 4 is stored
    // as "3" and "4". A combo without a selection blocks the write.
    if (FTherapist && s >= 0 && l >= 0 && (s != FOldStufe || l != FOldLevel)) {
        FUsers->SetUserString(KStufe, QString::number(s + 1));
        FUsers->SetUserString(KLevel, QString::number(l));
        FPositionChanged = true;
    }
}
