// SPDX-License-Identifier: GPL-3.0-or-later
#include "UPlanDialog.h"

#include "Clock.h"
#include "CommaText.h"
#include "DialogScale.h"
#include "Errors.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "TextUtil.h"
#include "UExchange.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "UUserManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

namespace {

// Shows the current player's training plan and lets the therapist edit, save and export it, while
// both editions can import it, remove it or switch it on and off. FPlan holds the plan on display:
// saving and importing write to the store, load the plan back into FPlan and call ShowPlan, which
// refills the controls from it. PlanFromControls goes the other way and builds a plan from the
// fields. Button handlers that can fail run inside Guarded, which turns the program's own
// exceptions into a message. FChanged records any change to the stored plan and is what Execute
// returns.
const QString KPlanFilter = QStringLiteral("Kringelfix-Trainingsplan (*.kfplan)");
// Each list item carries its set's index in the library under this role, which leads from a row
// back to the set's id.
constexpr int SetIndexRole = Qt::UserRole;

// The size is taken from the text in the font the parent has now, so the dialog's font must be set
// before labels are made.
QLabel *MakeLabel(QWidget *AParent, const QString &ACaption, const QPoint &APlace)
{
    auto *l = new QLabel(ACaption, AParent);
    l->move(APlace);
    l->adjustSize();
    return l;
}

QCheckBox *MakeCheck(QWidget *AParent, const QString &ACaption, const QRect &AGeometry)
{
    auto *c = new QCheckBox(ACaption, AParent);
    c->setGeometry(AGeometry);
    return c;
}

QPushButton *MakeButton(QWidget *AParent, const QString &ACaption, const QRect &AGeometry)
{
    auto *b = new QPushButton(ACaption, AParent);
    b->setGeometry(AGeometry);
    return b;
}

// The item index is the Stufe counted from 0, the caption counts from 1: index 4 reads "Stufe 5".
// With ACount 0 the box stays empty and its current index is -1.
QComboBox *MakeStufeCombo(QWidget *AParent, const QRect &AGeometry, int ACount)
{
    auto *c = new QComboBox(AParent);
    c->setGeometry(AGeometry);
    for (int n = 1; n <= ACount; ++n)
        c->addItem(QStringLiteral("Stufe %1").arg(n));
    return c;
}

// Upper and lower case do not matter, so a plan made for "Anna" raises no question for "anna".
bool SamePlayer(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// The memo speaks "\n", the plan "\r\n".
QString NoteToMemo(QString ANote)
{
    // The pair must go first; replacing single "\r" before it would turn each "\r\n" into two line
    // breaks.
    ANote.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ANote.replace(u'\r', u'\n');
    return ANote;
}

// Brings all line ends to "\n" before widening them. Replacing "\n" directly would turn an
// existing "\r\n" into "\r\r\n".
QString MemoToNote(QString AText)
{
    AText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    AText.replace(u'\r', u'\n');
    AText.replace(u'\n', QStringLiteral("\r\n"));
    return AText;
}

} // namespace

bool TFormPlan::Execute(QWidget *AOwner, TUserManager &AUsers, TGlyphLibrary &ALibrary, TStufenList &AStufen,
                        bool ATherapist)
{
    TFormPlan dlg(AOwner, AUsers, ALibrary, AStufen, ATherapist);
    dlg.exec();
    return dlg.FChanged;
}

// The controls must exist before ShowPlan fills them, and the members set in the initializer list
// before BuildControls, which reads the library, the Stufen and the edition.
TFormPlan::TFormPlan(QWidget *AOwner, TUserManager &AUsers, TGlyphLibrary &ALibrary, TStufenList &AStufen,
                     bool ATherapist)
    : QDialog(AOwner), FUsers(&AUsers), FLibrary(&ALibrary), FStufen(&AStufen), FTherapist(ATherapist)
{
    BuildControls();
    FPlan = LoadPlan(FUsers, FUsers->CurrentUser());
    ShowPlan();
}

// An exception must not leave a slot and run through Qt's event loop, so EKfError ends here as a
// message. The handler's remaining steps are skipped: when SavePlan throws, FPlan and FChanged
// stay as they were. Other exception types pass through.
template <class F> void TFormPlan::Guarded(F AHandler)
{
    try {
        AHandler();
    } catch (const kf::EKfError &e) {
        kf::ShowError(e.Message());
    }
}

void TFormPlan::BuildControls()
{
    setWindowTitle(QStringLiteral("Kringelfix - Trainingsplan"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const kf::TDialogScale S(this, {QSize(640, 636), 13}, FTherapist);
    FScale = S.Factor();
    setFixedSize(S.Size(640, 636));
    // Comes before the controls, which inherit this font and are partly measured with it.
    setFont(S.Font(13)); // 10 pt

    // Both lines name players and the author.
    FLabelHead = new QLabel(QStringLiteral("Trainingsplan"), this);
    // Plain text shows a name containing "<b>" as it is written instead of taking it for markup.
    FLabelHead->setTextFormat(Qt::PlainText);
    FLabelHead->setFont(S.Font(16, true)); // 12 pt
    FLabelHead->move(S.Point(20, 14));
    FLabelHead->adjustSize();

    FLabelState = new QLabel(this);
    FLabelState->setTextFormat(Qt::PlainText);
    FLabelState->setGeometry(S.Rect(20, 42, 600, 40));
    FLabelState->setWordWrap(true);
    FLabelState->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    FCheckActive = MakeCheck(this, QStringLiteral("Nach Trainingsplan trainieren"), S.Rect(20, 86, 600, 22));
    // Connected to clicked, not toggled, so that only the user's own click starts the handler and
    // not the setChecked calls in ShowPlan and CheckActiveClick.
    connect(FCheckActive, &QCheckBox::clicked, this, [this] { Guarded([this] { CheckActiveClick(); }); });

    FGroupPlan = new QGroupBox(QStringLiteral(" Inhalt des Plans "), this);
    FGroupPlan->setGeometry(S.Rect(20, 116, 600, 420));

    const int count = FStufen->Count();
    MakeLabel(FGroupPlan, QStringLiteral("Stufen von"), S.Point(14, 30));
    FComboFrom = MakeStufeCombo(FGroupPlan, S.Rect(100, 26, 110, 24), count);
    MakeLabel(FGroupPlan, QStringLiteral("bis"), S.Point(222, 30));
    FComboTo = MakeStufeCombo(FGroupPlan, S.Rect(252, 26, 110, 24), count);

    FCheckSetsFixed = MakeCheck(FGroupPlan, QStringLiteral("Zeichensätze vorgeben (sonst wählt der Spieler selbst):"),
                                S.Rect(14, 64, 560, 22));
    // The list of sets can be used only while this box is ticked, so each change has to renew the
    // enabled states.
    connect(FCheckSetsFixed, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });

    FListSets = new QListWidget(FGroupPlan);
    FListSets->setGeometry(S.Rect(14, 90, 572, 130));
    // Two columns: the rows run down the first column, then the second.
    FListSets->setFlow(QListView::TopToBottom);
    FListSets->setWrapping(true);
    FListSets->setResizeMode(QListView::Adjust);
    // Each cell takes half the inner width, which makes the two columns: at scale 1 with a frame
    // of 1 it is (572 - 2) / 2 = 285.
    FListSets->setGridSize(QSize((S(572) - 2 * FListSets->frameWidth()) / 2, QFontMetrics(font()).height() + S(4)));
    for (int i = 0; i < FLibrary->Count(); ++i) {
        auto *item = new QListWidgetItem(FLibrary->GetSet(i)->Name(), FListSets);
        item->setData(SetIndexRole, i);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    FCheckNeglect = MakeCheck(FGroupPlan, QStringLiteral("Neglecttaste N erlaubt"), S.Rect(14, 230, 560, 22));
    FCheckFixedBack =
        MakeCheck(FGroupPlan, QStringLiteral("Ruhigen Hintergrund vorschreiben"), S.Rect(14, 256, 560, 22));

    MakeLabel(FGroupPlan, QStringLiteral("Therapeut/in:"), S.Point(14, 292));
    FEditAuthor = new QLineEdit(FGroupPlan);
    FEditAuthor->setGeometry(S.Rect(120, 288, 300, 26));
    // The limit holds for setText too, so ShowPlan cannot put a longer author into the field.
    FEditAuthor->setMaxLength(MaxAuthorLength);

    MakeLabel(FGroupPlan, QStringLiteral("Hinweis für den Patienten (erscheint einmal am Tag beim Start):"),
              S.Point(14, 324));
    FMemoNote = new QPlainTextEdit(FGroupPlan);
    FMemoNote->setGeometry(S.Rect(14, 346, 572, 60));
    FMemoNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of entering a tab character into the note.
    FMemoNote->setTabChangesFocus(true);
    connect(FMemoNote, &QPlainTextEdit::textChanged, this, [this] { LimitNote(); });

    // Saving and exporting exist for the therapist only, which is why UpdateEnabled tests
    // FButtonExport before using it.
    if (FTherapist) {
        FButtonSave = MakeButton(this, QStringLiteral("Plan speichern"), S.Rect(20, 550, 120, 30));
        FButtonExport = MakeButton(this, QStringLiteral("Als Datei weitergeben ..."), S.Rect(148, 550, 170, 30));
        FButtonImport = MakeButton(this, QStringLiteral("Plan einlesen ..."), S.Rect(326, 550, 110, 30));
        FButtonRemove = MakeButton(this, QStringLiteral("Plan entfernen"), S.Rect(444, 550, 100, 30));
        connect(FButtonSave, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonSaveClick(); }); });
        connect(FButtonExport, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonExportClick(); }); });
    } else {
        FButtonImport = MakeButton(this, QStringLiteral("Plan einlesen ..."), S.Rect(20, 550, 130, 30));
        FButtonRemove = MakeButton(this, QStringLiteral("Plan entfernen"), S.Rect(158, 550, 120, 30));
    }
    connect(FButtonImport, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonImportClick(); }); });
    connect(FButtonRemove, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonRemoveClick(); }); });

    // "Schließen" is OK and cancel button at once; Esc and the close box end
    // here too, and the result of Execute is FChanged either way.
    FButtonClose = MakeButton(this, QStringLiteral("Schließen"), S.Rect(520, 590, 100, 30));
    FButtonClose->setDefault(true);
    connect(FButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    // The patient can change nothing in the plan's fields; start on the button.
    if (!FTherapist)
        FButtonClose->setFocus();
}

// Runs on every textChanged and cuts the note back to MaxNoteLength characters, keeping the
// beginning.
void TFormPlan::LimitNote()
{
    // A memo's maximum length holds back typing and pasting, not the text a
    // plan brings along.
    if (FFillingNote)
        return;
    const QString text = FMemoNote->toPlainText();
    if (text.size() <= MaxNoteLength)
        return;
    // setPlainText emits textChanged, which would call this method again from within itself.
    const QSignalBlocker block(FMemoNote);
    // setPlainText puts the cursor at the start, so its place is saved first. A position beyond
    // the cut moves to the new end, because setPosition needs one inside the text.
    const int pos = std::min(FMemoNote->textCursor().position(), MaxNoteLength);
    FMemoNote->setPlainText(text.left(MaxNoteLength));
    QTextCursor c = FMemoNote->textCursor();
    c.setPosition(pos);
    FMemoNote->setTextCursor(c);
}

// Refills all controls from FPlan, replacing whatever was entered in them. It runs after each
// change to the plan, so head, state line and fields describe the same plan.
void TFormPlan::ShowPlan()
{
    const QString player = FUsers->CurrentUser();
    FLabelHead->setText(QStringLiteral("Trainingsplan für ") + player);
    FLabelHead->adjustSize();

    if (FPlan.Exists) {
        QString s = QStringLiteral("Plan");
        // A plan without a usable date is described without one.
        if (FPlan.Created.isValid() && FPlan.Created > ZeroDate())
            s += QStringLiteral(" vom ") + FPlan.Created.toString(QStringLiteral("dd.MM.yyyy"));
        if (!FPlan.Author.isEmpty())
            // The whole author, as far as the author field holds it.
            s += QStringLiteral(" von ") + ShownName(FPlan.Author, MaxAuthorLength);
        // The recipient is named only when the plan was made for somebody else.
        if (!FPlan.ForPlayer.isEmpty() && !SamePlayer(FPlan.ForPlayer, player))
            s += QStringLiteral(" (erstellt für ") + ShownName(FPlan.ForPlayer) + u')';
        s += FPlan.Active ? QStringLiteral(" - wird angewendet.") : QStringLiteral(" - zurzeit abgeschaltet.");
        FLabelState->setText(s);
    } else {
        FLabelState->setText(
            FTherapist ? QStringLiteral("Für diesen Spieler gibt es noch keinen Plan. Stellen Sie die Werte ein und "
                                        "betätigen Sie \"Plan speichern\".")
                       : QStringLiteral("Es ist kein Trainingsplan eingelesen. Wenn Ihr Therapeut Ihnen eine "
                                        "Plandatei mitgegeben hat, lesen Sie sie mit \"Plan einlesen ...\" ein."));
        FPlan = DefaultPlan();
        // The player's own selection becomes the ticks a new plan starts from, so the therapist
        // need not begin with an empty list.
        FPlan.Sets = FUsers->GetUserString(player, QStringLiteral("Sets"), QString());
    }

    FCheckActive->setChecked(FPlan.Exists && FPlan.Active); // clicked() is not emitted
    // Without a plan there is nothing to switch on or off.
    FCheckActive->setVisible(FPlan.Exists);

    int first = 0, last = 0;
    PlanRange(FPlan, FStufen->Count(), first, last);
    // An empty box accepts only -1, whatever range PlanRange gives.
    FComboFrom->setCurrentIndex(FComboFrom->count() > 0 ? first : -1);
    FComboTo->setCurrentIndex(FComboTo->count() > 0 ? last : -1);

    const QStringList ids = kf::SplitCommaText(FPlan.Sets);
    for (int r = 0; r < FListSets->count(); ++r) {
        QListWidgetItem *item = FListSets->item(r);
        const int i = item->data(SetIndexRole).toInt();
        const QString id = i >= 0 && i < FLibrary->Count() ? FLibrary->GetSet(i)->Id() : QString();
        // Ids match regardless of ASCII case. An id the library does not hold ticks nothing, and a
        // later save from the controls leaves it out.
        const bool ticked = std::any_of(ids.begin(), ids.end(), [&](const QString &s) { return kf::SameTextAscii(s, id); });
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }

    {
        // Holds back toggled, as UpdateEnabled runs once at the end when all fields are filled.
        const QSignalBlocker block(FCheckSetsFixed);
        // Exists is tested as well, so the player's own sets taken over above do not count as a
        // prescription.
        FCheckSetsFixed->setChecked(FPlan.Exists && !FPlan.Sets.isEmpty());
    }
    FCheckNeglect->setChecked(FPlan.Neglect);
    FCheckFixedBack->setChecked(FPlan.FixedBack);
    FEditAuthor->setText(FPlan.Author);
    // Shows the beginning of a long name rather than its end.
    FEditAuthor->setCursorPosition(0);
    // textChanged arrives during setPlainText, so the flag has to enclose that call for LimitNote
    // to let a longer note through uncut.
    FFillingNote = true;
    FMemoNote->setPlainText(NoteToMemo(FPlan.Note));
    FFillingNote = false;

    UpdateEnabled();
}

// Decides from the edition, the sets box, the plan and the library what can be used. The patient's
// fields are locked, while import, removal and the switch for the plan are not restricted by
// edition here.
void TFormPlan::UpdateEnabled()
{
    FComboFrom->setEnabled(FTherapist);
    FComboTo->setEnabled(FTherapist);
    FCheckSetsFixed->setEnabled(FTherapist);
    FCheckNeglect->setEnabled(FTherapist);
    FListSets->setEnabled(FTherapist && FCheckSetsFixed->isChecked());
    // Without a fixed background in the library there is nothing to prescribe. The box may still
    // show a plan's tick while disabled, which PlanFromControls takes into account.
    FCheckFixedBack->setEnabled(FTherapist && !FLibrary->FixedBackground().isEmpty());
    // Read-only instead of disabled, so the patient can still scroll through the note and select
    // its text.
    FEditAuthor->setReadOnly(!FTherapist);
    FMemoNote->setReadOnly(!FTherapist);
    FButtonRemove->setEnabled(FPlan.Exists);
    if (FButtonExport)
        FButtonExport->setEnabled(true);
}

// Starts from DefaultPlan, so whatever no control covers has its default. It only reads the
// controls; storing is left to SaveFromControls.
TTrainingPlan TFormPlan::PlanFromControls() const
{
    TTrainingPlan p = DefaultPlan();
    p.Exists = true;
    // Saving always switches the plan on, even one that was switched off before.
    p.Active = true;
    p.StufeFrom = std::max(FComboFrom->currentIndex(), 0);
    // The end never lies below the start: "Stufe 5" to "Stufe 3" has the indices 4 and 2 and is
    // saved as 4 to 4. The line above turns the -1 of an empty box into 0.
    p.StufeTo = std::max(FComboTo->currentIndex(), p.StufeFrom);
    // With the box off the ticks are ignored and Sets keeps its default.
    if (FCheckSetsFixed->isChecked()) {
        QStringList ids;
        for (int r = 0; r < FListSets->count(); ++r) {
            const QListWidgetItem *item = FListSets->item(r);
            const int i = item->data(SetIndexRole).toInt();
            if (item->checkState() == Qt::Checked && i >= 0 && i < FLibrary->Count())
                ids << FLibrary->GetSet(i)->Id();
        }
        p.Sets = kf::JoinCommaText(ids);
    }
    p.Neglect = FCheckNeglect->isChecked();
    // A tick on a disabled box does not count, so no background is prescribed that the library
    // lacks.
    p.FixedBack = FCheckFixedBack->isChecked() && FCheckFixedBack->isEnabled();
    p.Author = FEditAuthor->text().trimmed();
    p.Note = MemoToNote(FMemoNote->toPlainText()).trimmed();
    p.Created = kf::Today();
    p.ForPlayer = FUsers->CurrentUser();
    return p;
}

// Returns false only when sets are to be prescribed and none is ticked; nothing has been stored
// then. An error in SavePlan leaves as an exception for Guarded.
bool TFormPlan::SaveFromControls()
{
    const TTrainingPlan plan = PlanFromControls();
    if (FCheckSetsFixed->isChecked() && plan.Sets.isEmpty()) {
        kf::ShowInformation(QStringLiteral(
            "Bitte mindestens einen Zeichensatz ankreuzen - oder die Vorgabe der Zeichensätze abschalten."));
        return false;
    }
    SavePlan(*FUsers, plan);
    // Reading the plan back makes the display and a following export work with what was stored,
    // not with what was entered.
    FPlan = LoadPlan(FUsers, FUsers->CurrentUser());
    FChanged = true;
    ShowPlan();
    return true;
}

void TFormPlan::ButtonSaveClick() { SaveFromControls(); }

void TFormPlan::ButtonExportClick()
{
    // The export writes FPlan, so the fields are saved first. Cancelling the file dialog
    // afterwards leaves that saved plan in place.
    if (!SaveFromControls())
        return;
    // For the player "Anna" the proposal ends in "/Anna Trainingsplan.kfplan"; FileNamePart keeps
    // a name with path characters from leading into another folder.
    const QString proposed = UserDocumentsFolder() + u'/' + FileNamePart(FUsers->CurrentUser()) +
                             QStringLiteral(" Trainingsplan.kfplan");
    const QString path = kf::FileDialogs().SaveFileName(this, QStringLiteral("Trainingsplan weitergeben"), proposed,
                                                        KPlanFilter, QStringLiteral("kfplan"));
    if (path.isEmpty())
        return;
    if (WritePlanFile(FPlan, path))
        kf::ShowInformation(QStringLiteral("Der Plan wurde gespeichert:\r\n") + path + QStringLiteral("\r\n\r\n") +
                            QStringLiteral("Geben Sie die Datei dem Patienten mit (USB-Stick, E-Mail). ") +
                            QStringLiteral("Er liest sie in seiner Patientenversion mit \"Trainingsplan ...\" und ") +
                            QStringLiteral("\"Plan einlesen ...\" ein."));
    else
        kf::ShowError(QStringLiteral("Die Datei konnte nicht gespeichert werden."));
}

void TFormPlan::ButtonImportClick()
{
    const QString path =
        kf::FileDialogs().OpenFileName(this, QStringLiteral("Trainingsplan einlesen"), UserDocumentsFolder(), KPlanFilter);
    if (path.isEmpty())
        return;
    // The file is read into a local plan, so FPlan and the store stay untouched when reading fails
    // or the question is declined.
    TTrainingPlan plan;
    if (!ReadPlanFile(path, plan)) {
        kf::ShowError(QStringLiteral("Diese Datei enthält keinen Kringelfix-Trainingsplan."));
        return;
    }
    const QString player = FUsers->CurrentUser();
    // A plan that names no recipient is taken over without a question.
    if (!plan.ForPlayer.isEmpty() && !SamePlayer(plan.ForPlayer, player)) {
        // The arg call with two texts replaces both marks in one pass, so a "%2" inside the first
        // name is not mistaken for a mark.
        const QString q = QStringLiteral("Der Plan wurde für \"%1\" erstellt.\r\nTrotzdem für \"%2\" übernehmen?")
                              .arg(ShownName(plan.ForPlayer), player);
        if (kf::AskYesNo(q) != kf::TMessageResult::Yes)
            return;
    }
    SavePlan(*FUsers, plan);
    FPlan = LoadPlan(FUsers, player);
    FChanged = true;
    ShowPlan();
    kf::ShowInformation(QStringLiteral("Der Trainingsplan ist übernommen und gilt ab sofort."));
}

void TFormPlan::ButtonRemoveClick()
{
    if (!FPlan.Exists)
        return;
    // Any answer other than Yes keeps the plan.
    if (kf::AskYesNo(QStringLiteral("Trainingsplan entfernen?\r\nDanach gelten wieder die eigenen Einstellungen.")) !=
        kf::TMessageResult::Yes)
        return;
    RemovePlan(*FUsers);
    // Clears the removed plan from FPlan as well, since ShowPlan draws from there and not from the
    // store.
    FPlan = DefaultPlan();
    FChanged = true;
    ShowPlan();
}

void TFormPlan::CheckActiveClick()
{
    if (!FPlan.Exists)
        return;
    // The box has already changed when clicked arrives, so this is the state the user wants.
    const bool on = FCheckActive->isChecked();
    // Only the patient is asked, and only when switching off; switching on needs no confirmation.
    if (!on && !FTherapist) {
        if (kf::AskYesNo(QStringLiteral("Ihr Therapeut hat diesen Plan für Sie erstellt.\r\nMöchten Sie wirklich "
                                        "ohne Trainingsplan üben?")) != kf::TMessageResult::Yes) {
            // Puts back the tick the click took away. The store was not touched, so FChanged stays
            // as it is.
            FCheckActive->setChecked(true);
            return;
        }
    }
    // The store comes first: if it throws, FPlan and FChanged keep their values.
    SetPlanActive(*FUsers, on);
    FPlan.Active = on;
    FChanged = true;
    ShowPlan();
}
