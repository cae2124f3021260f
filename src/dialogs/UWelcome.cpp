// SPDX-License-Identifier: GPL-3.0-or-later
#include "UWelcome.h"

#include "DialogScale.h"
#include "Messages.h"
#include "UUserManager.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

namespace {
// Runs the dialog that ends with a chosen player name or with none. Each show clears the last
// choice, takes the mode from the edition and, where several players are allowed, refills the
// list. The button handlers then either change the stored players and rebuild the list from the
// store, or set the selected name and accept. Leaving in another way goes through reject(), which
// empties the name. The user manager is handed over after construction and must be set before the
// buttons that use it are pressed.
const QString NameTooLong = QStringLiteral("Der Name darf höchstens %1 Zeichen lang sein.");
} // namespace

TFormWelcome::TFormWelcome(QWidget *AOwner, char AEdition) : QDialog(AOwner), FEdition(AEdition)
{
    setWindowTitle(QStringLiteral("Kringelfix - Willkommen"));
    // Listing the hints one by one leaves only a title and a close box, with a frame that cannot
    // be dragged on Windows; this fits the fixed size set below.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    const kf::TDialogScale S(this, {QSize(520, 420), 12}, FEdition != 'P');
    // Kept because S is gone once the constructor returns, while Scale() is still asked for.
    FScale = S.Factor();
    setFixedSize(S.Size(520, 420));
    setFont(S.Font(12));

    auto *head = new QFrame(this);
    head->setGeometry(S.Rect(0, 0, 520, 88));
    // A child widget does not paint its own background by default; without this the dark palette
    // colour would not show.
    head->setAutoFillBackground(true);
    QPalette hp = head->palette();
    hp.setColor(QPalette::Window, QColor(22, 38, 33));
    head->setPalette(hp);

    auto *title = new QLabel(QStringLiteral("Kringelfix"), head);
    title->move(S.Point(24, 8));
    title->setFont(S.Font(22, true));
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(tp);
    // The label has a position but no size of its own, so it is fitted after the larger font is
    // set.
    title->adjustSize();

    FLabelPlayers = new QLabel(QStringLiteral("Wer spielt gerade?"), this);
    FLabelPlayers->move(S.Point(24, 108));
    FLabelPlayers->adjustSize();

    FListBoxUsers = new QListWidget(this);
    FListBoxUsers->setGeometry(S.Rect(24, 129, 313, 160));
    connect(FListBoxUsers, &QListWidget::itemDoubleClicked, this, [this] { ListBoxUsersDblClick(); });

    // Lies over the area of the player list. ApplyMode shows one or the other, and until then this
    // label stays hidden.
    FLabelSingle = new QLabel(QStringLiteral("Viel Freude beim Spielen."), this);
    FLabelSingle->setGeometry(S.Rect(24, 150, 472, 60));
    FLabelSingle->setFont(S.Font(17));
    FLabelSingle->setTextFormat(Qt::PlainText); // it names the player
    FLabelSingle->setWordWrap(true);
    FLabelSingle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLabelSingle->hide();

    FButtonDeleteUser = new QPushButton(QStringLiteral("Spieler löschen"), this);
    FButtonDeleteUser->setGeometry(S.Rect(353, 129, 143, 30));
    connect(FButtonDeleteUser, &QPushButton::clicked, this, [this] { ButtonDeleteUserClick(); });

    FLabelNewUser = new QLabel(QStringLiteral("Neuer Spielername (max. %1 Zeichen)").arg(MaxNameLength), this);
    FLabelNewUser->move(S.Point(24, 300));
    FLabelNewUser->adjustSize();

    FEditNewUser = new QLineEdit(this);
    FEditNewUser->setGeometry(S.Rect(24, 321, 193, 23));
    FEditNewUser->setMaxLength(MaxNameLength);

    FButtonNewUser = new QPushButton(QStringLiteral("Spieler anlegen"), this);
    FButtonNewUser->setGeometry(S.Rect(229, 320, 108, 25));
    connect(FButtonNewUser, &QPushButton::clicked, this, [this] { ButtonNewUserClick(); });

    FButtonStart = new QPushButton(QStringLiteral("Los geht's"), this);
    FButtonStart->setGeometry(S.Rect(353, 320, 143, 40));
    FButtonStart->setFont(S.Font(13, true));
    // Enter in the name field presses this button, which is one reason why ButtonStartClick can
    // also create a player.
    FButtonStart->setDefault(true);
    connect(FButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });

    FButtonQuit = new QPushButton(QStringLiteral("Beenden"), this);
    FButtonQuit->setGeometry(S.Rect(353, 372, 143, 28));
    connect(FButtonQuit, &QPushButton::clicked, this, [this] { ButtonQuitClick(); });
}

void TFormWelcome::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    FormShow();
    // Centres without the window frame: a 520 x 420 dialog on a 1920 x 1080 screen at the origin
    // goes to 959 - 259 = 700 and 539 - 209 = 330.
    if (QScreen *s = screen())
        move(s->geometry().center() - rect().center());
    // FSinglePlayer is up to date only after FormShow; in single-player mode the field is hidden
    // and cannot use the focus.
    if (!FSinglePlayer)
        FEditNewUser->setFocus();
}

void TFormWelcome::FormShow()
{
    FSelectedUser.clear();
    ApplyMode();
    if (!FSinglePlayer)
        RefreshUserList();
}

void TFormWelcome::ApplyMode()
{
    FSinglePlayer = FEdition == 'P';
    // The casts give the braced list one element type; the mixed widget pointers would not compile
    // in this loop.
    for (QWidget *w : {static_cast<QWidget *>(FLabelPlayers), static_cast<QWidget *>(FListBoxUsers),
                       static_cast<QWidget *>(FLabelNewUser), static_cast<QWidget *>(FEditNewUser),
                       static_cast<QWidget *>(FButtonNewUser), static_cast<QWidget *>(FButtonDeleteUser)})
        w->setVisible(!FSinglePlayer);
    FLabelSingle->setVisible(FSinglePlayer);
    // Asking for the name also saves it, so showing the greeting already writes to the user store.
    // Without a manager the neutral text of the constructor stays.
    if (FSinglePlayer && FUserManager)
        FLabelSingle->setText(QStringLiteral("Viel Freude beim Spielen, %1.").arg(SinglePlayerName()));
}

// A sole player is taken as is. With several, the last user wins if still listed, otherwise the
// first: for Anna and Ben, a last user "ben" gives "Ben" and "Carl" gives "Anna". With no players
// the name is "Spieler". Needs a user manager.
QString TFormWelcome::SinglePlayerName()
{
    const QStringList users = FUserManager->GetUsers();
    QString name;
    if (users.size() == 1) {
        name = users.first();
    } else {
        const QString last = FUserManager->LastUser();
        if (!last.isEmpty())
            for (const QString &u : users)
                if (u.compare(last, Qt::CaseInsensitive) == 0) {
                    // Takes the spelling of the list, not that of the remembered name.
                    name = u;
                    break;
                }
        if (name.isEmpty() && users.size() > 1)
            name = users.first();
    }
    if (name.isEmpty())
        name = QStringLiteral("Spieler");
    FUserManager->SaveUser(name);
    return name;
}

// Without a match the current row stays as it was; RefreshUserList relies on this to notice that
// the last user is gone.
void TFormWelcome::SelectName(const QString &AName)
{
    for (int i = 0; i < FListBoxUsers->count(); ++i) {
        if (FListBoxUsers->item(i)->text().compare(AName, Qt::CaseInsensitive) == 0) {
            FListBoxUsers->setCurrentRow(i);
            return;
        }
    }
}

void TFormWelcome::RefreshUserList()
{
    // Also resets the current row to -1, so the test further down can tell whether SelectName
    // found anything.
    FListBoxUsers->clear();
    if (FUserManager)
        FListBoxUsers->addItems(FUserManager->GetUsers());
    const QString last = FUserManager ? FUserManager->LastUser() : QString();
    if (!last.isEmpty())
        SelectName(last);
    if (FListBoxUsers->currentRow() < 0 && FListBoxUsers->count() > 0)
        FListBoxUsers->setCurrentRow(0);
    FButtonDeleteUser->setEnabled(FListBoxUsers->count() > 0);
}

void TFormWelcome::ButtonNewUserClick()
{
    const QString name = FEditNewUser->text().trimmed();
    if (name.isEmpty()) {
        kf::ShowInformation(QStringLiteral("Bitte zuerst einen Namen eintragen."));
        FEditNewUser->setFocus();
        return;
    }
    if (name.size() > MaxNameLength) {
        kf::ShowInformation(NameTooLong.arg(MaxNameLength));
        FEditNewUser->setFocus();
        return;
    }
    if (FUserManager->UserExists(name)) {
        kf::ShowInformation(QStringLiteral("Diesen Spieler gibt es bereits."));
        return;
    }
    FUserManager->SaveUser(name);
    FEditNewUser->clear();
    RefreshUserList();
    // Comes after the refill, which would otherwise leave the last user or the first row selected.
    SelectName(name);
}

void TFormWelcome::ButtonDeleteUserClick()
{
    QListWidgetItem *item = FListBoxUsers->currentItem();
    if (!item || FListBoxUsers->currentRow() < 0)
        return;
    // Copied out because RefreshUserList destroys the list item.
    const QString name = item->text();
    if (kf::AskYesNo(QStringLiteral("Spieler \"%1\" mit allen Fortschritten löschen?").arg(name)) !=
        kf::TMessageResult::Yes)
        return;
    FUserManager->DeleteUser(name);
    RefreshUserList();
}

void TFormWelcome::ButtonStartClick()
{
    if (FSinglePlayer) {
        FSelectedUser = SinglePlayerName();
        accept();
        return;
    }
    const QString name = FEditNewUser->text().trimmed();
    if (!name.isEmpty() && name.size() > MaxNameLength) {
        kf::ShowInformation(NameTooLong.arg(MaxNameLength));
        FEditNewUser->setFocus();
        return;
    }
    if (!name.isEmpty() && !FUserManager->UserExists(name)) {
        FUserManager->SaveUser(name);
        RefreshUserList();
        // Makes the new player the current row, from which the selected name is read below.
        SelectName(name);
    }
    QListWidgetItem *item = FListBoxUsers->currentItem();
    if (!item || FListBoxUsers->currentRow() < 0) {
        kf::ShowInformation(QStringLiteral("Bitte einen Spieler auswählen oder einen neuen anlegen."));
        return;
    }
    FSelectedUser = item->text();
    accept();
}

void TFormWelcome::ListBoxUsersDblClick()
{
    // Uses the same path as the start button, so the same checks apply.
    if (FListBoxUsers->currentRow() >= 0)
        ButtonStartClick();
}

void TFormWelcome::ButtonQuitClick()
{
    reject();
}

void TFormWelcome::reject()
{
    // Esc, the close box and "Beenden" all end here.
    FSelectedUser.clear();
    // Comes after the clearing, so whoever reacts to the rejection already finds an empty
    // SelectedUser().
    QDialog::reject();
}
