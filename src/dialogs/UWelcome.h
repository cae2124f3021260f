// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player selection at the start of a session. The therapist edition lists,
// creates and deletes players; the patient edition greets its one player.
#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TUserManager;

class TFormWelcome : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxNameLength = 12;

    explicit TFormWelcome(QWidget *AOwner, char AEdition);

    void SetUserManager(TUserManager *AUsers) { FUserManager = AUsers; }
    TUserManager *UserManager() const { return FUserManager; }
    const QString &SelectedUser() const { return FSelectedUser; }
    bool SinglePlayer() const { return FSinglePlayer; }

    // Exposed for tests that drive the dialog without a message loop.
    QListWidget *ListBoxUsers() const { return FListBoxUsers; }
    QLineEdit *EditNewUser() const { return FEditNewUser; }
    QPushButton *ButtonStart() const { return FButtonStart; }
    QPushButton *ButtonQuit() const { return FButtonQuit; }
    QPushButton *ButtonNewUser() const { return FButtonNewUser; }
    QPushButton *ButtonDeleteUser() const { return FButtonDeleteUser; }
    // The dialog's scale factor over its 96-DPI layout.
    double Scale() const { return FScale; }
    QLabel *LabelSingle() const { return FLabelSingle; }

    void ButtonNewUserClick();
    void ButtonDeleteUserClick();
    void ButtonStartClick();
    void ListBoxUsersDblClick();
    void ButtonQuitClick();

protected:
    void showEvent(QShowEvent *AEvent) override;
    void reject() override;

private:
    TUserManager *FUserManager = nullptr;
    QString FSelectedUser;
    bool FSinglePlayer = false;
    char FEdition;
    double FScale = 1.0;

    QLabel *FLabelPlayers, *FLabelSingle, *FLabelNewUser;
    QListWidget *FListBoxUsers;
    QLineEdit *FEditNewUser;
    QPushButton *FButtonDeleteUser, *FButtonNewUser, *FButtonStart, *FButtonQuit;

    void FormShow();
    void ApplyMode();
    QString SinglePlayerName();
    void RefreshUserList();
    void SelectName(const QString &AName);
};
