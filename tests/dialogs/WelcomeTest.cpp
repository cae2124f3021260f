// SPDX-License-Identifier: GPL-3.0-or-later
#include "UWelcome.h"

#include "Messages.h"
#include "UUserManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using kf::TMessageResult;

namespace {

// Drives the welcome dialog against a users.ini in a temporary folder, with message boxes replaced
// by scripted answers. Each test stores players in FUsers, calls Open and then triggers handlers
// or sends key and mouse events. It checks the dialog's result, the stored players and the
// recorded messages. Edition 'T' offers a list of players to choose from or add to, while 'P'
// greets a single one. Players must be stored before Open where a test expects them in the list or
// preselected.
class WelcomeTest : public ::testing::Test {
protected:
    // Must stay declared before FUsers: members are initialised in declaration order, and the path
    // of users.ini comes from this folder. It is also destroyed after FUsers.
    QTemporaryDir FDir;
    TUserManager FUsers{FDir.filePath("users.ini")};
    // Answers are queued here in advance, and each message shown can be read back through Calls().
    kf::TScriptedMessages FMessages;

    std::unique_ptr<TFormWelcome> Open(char AEdition)
    {
        auto dlg = std::make_unique<TFormWelcome>(nullptr, AEdition);
        // The dialog gets a pointer to the fixture's manager. The dialogs are locals of the test
        // bodies, so FUsers outlives them.
        dlg->SetUserManager(&FUsers);
        // show() returns at once, unlike exec(), so the test can go on and operate the open
        // dialog.
        dlg->show();
        return dlg;
    }

    static QStringList Items(const TFormWelcome &ADlg)
    {
        QStringList r;
        for (int i = 0; i < ADlg.ListBoxUsers()->count(); ++i)
            r << ADlg.ListBoxUsers()->item(i)->text();
        return r;
    }
    static QString Selected(const TFormWelcome &ADlg)
    {
        auto *item = ADlg.ListBoxUsers()->currentItem();
        // currentItem() is null when nothing is selected; the tests then see an empty string.
        return item ? item->text() : QString();
    }
    QStringList Texts() const
    {
        QStringList r;
        for (const auto &c : FMessages.Calls())
            r << c.Text;
        return r;
    }
};

TEST_F(WelcomeTest, ListShowsPlayersAndPreselectsTheLastOne)
{
    for (const char *n : {"bert", "Anna", "Carl"})
        FUsers.SaveUser(n);
    // Spelled differently from the stored "Carl" on purpose: the last player is matched without
    // regard to case. The list is sorted that way too, or "bert" would come after "Carl".
    FUsers.SetLastUser("CARL");
    auto dlg = Open('T');
    EXPECT_EQ(Items(*dlg), QStringList({"Anna", "bert", "Carl"}));
    EXPECT_EQ(Selected(*dlg), "Carl");
    EXPECT_TRUE(dlg->ButtonDeleteUser()->isEnabled());
    EXPECT_FALSE(dlg->LabelSingle()->isVisible());
    EXPECT_EQ(dlg->EditNewUser()->maxLength(), 12);
}

TEST_F(WelcomeTest, NewNamesAreCheckedTrimmedAndSelected)
{
    FUsers.SaveUser("Anna");
    auto dlg = Open('T');

    // Blanks alone count as no name, and "anna" clashes with "Anna" because case is ignored. Each
    // attempt leaves one message, in this order.
    dlg->EditNewUser()->setText("   ");
    dlg->ButtonNewUserClick();
    dlg->EditNewUser()->setText("anna");
    dlg->ButtonNewUserClick();
    EXPECT_EQ(Texts(), QStringList({"Bitte zuerst einen Namen eintragen.", "Diesen Spieler gibt es bereits."}));
    EXPECT_EQ(dlg->EditNewUser()->text(), "anna"); // kept for correction
    EXPECT_EQ(FUsers.GetUsers(), QStringList{"Anna"});

    // The surrounding blanks are removed before storing, and the new player becomes the selection.
    dlg->EditNewUser()->setText("  Zoe ");
    dlg->ButtonNewUserClick();
    EXPECT_EQ(FUsers.GetUsers(), QStringList({"Anna", "Zoe"}));
    EXPECT_EQ(Selected(*dlg), "Zoe");
    EXPECT_TRUE(dlg->EditNewUser()->text().isEmpty());
    EXPECT_EQ(dlg->result(), 0); // still open
}

TEST_F(WelcomeTest, DeletingAsksAndKeepsTheListConsistent)
{
    FUsers.SaveUser("Anna");
    FUsers.SaveUser("Bert");
    FUsers.SetLastUser("Bert");
    auto dlg = Open('T');

    // The answer has to be queued before the click, since the handler asks and acts on the reply
    // within the same call.
    FMessages.Queue(TMessageResult::No);
    dlg->ButtonDeleteUserClick();
    EXPECT_EQ(FUsers.GetUsers().size(), 2);
    EXPECT_EQ(FMessages.Calls().last().Text, QString::fromUtf8("Spieler \"Bert\" mit allen Fortschritten löschen?"));
    EXPECT_EQ(FMessages.Calls().last().Buttons, kf::TMessageButtons::YesNo);

    FMessages.Queue(TMessageResult::Yes);
    dlg->ButtonDeleteUserClick();
    EXPECT_EQ(Items(*dlg), QStringList{"Anna"});
    // With the selected player gone, the selection moves to the one left, and the deleted name is
    // no longer remembered as the last player.
    EXPECT_EQ(Selected(*dlg), "Anna");
    EXPECT_TRUE(FUsers.LastUser().isEmpty());

    FMessages.Queue(TMessageResult::Yes);
    dlg->ButtonDeleteUserClick();
    EXPECT_TRUE(Items(*dlg).isEmpty());
    EXPECT_FALSE(dlg->ButtonDeleteUser()->isEnabled());
    // With no selection and no typed name, Start only shows a message and the dialog stays open.
    dlg->ButtonStartClick();
    EXPECT_EQ(FMessages.Calls().last().Text, "Bitte einen Spieler auswählen oder einen neuen anlegen.");
    EXPECT_EQ(dlg->result(), 0);
    EXPECT_TRUE(dlg->SelectedUser().isEmpty());
}

TEST_F(WelcomeTest, StartTakesTheSelectionOrTheTypedNewPlayer)
{
    const struct {
        const char *typed;
        bool dblClick;
        const char *expected;
    } cases[] = {
        {"", false, "Bert"},      // selection decides
        {"anna", false, "Bert"},  // an existing typed name is not selected
        {"Neu", false, "Neu"},    // Enter in the edit: create and start in one step
        {"Neu", true, "Neu"},     // the double click does the same
    };
    for (const auto &c : cases) {
        FUsers.SaveUser("Anna");
        FUsers.SaveUser("Bert");
        // Set anew in every pass so that each dialog opens with Bert selected, whoever was started
        // before.
        FUsers.SetLastUser("Bert");
        auto dlg = Open('T');
        dlg->EditNewUser()->setText(c.typed);
        if (c.dblClick)
            dlg->ListBoxUsersDblClick();
        else
            dlg->ButtonStartClick();
        EXPECT_EQ(dlg->result(), QDialog::Accepted) << c.typed;
        EXPECT_EQ(dlg->SelectedUser(), c.expected) << c.typed;
        EXPECT_TRUE(FUsers.UserExists(c.expected));
        // "Neu" must be gone before the next case. If it still existed, it would count as an
        // existing typed name and the selection, Bert, would be started instead.
        FUsers.DeleteUser("Neu");
    }
}

TEST_F(WelcomeTest, EscAndBeendenCancel)
{
    FUsers.SaveUser("Anna");
    auto dlg = Open('T');
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_TRUE(dlg->SelectedUser().isEmpty());

    // A second dialog is needed because Escape has already closed the first.
    auto dlg2 = Open('T');
    QTest::mouseClick(dlg2->ButtonQuit(), Qt::LeftButton);
    EXPECT_EQ(dlg2->result(), QDialog::Rejected);
}

TEST_F(WelcomeTest, PatientEditionGreetsItsOnePlayer)
{
    // Without players "Spieler" is created. A lone player is taken whatever the last name says.
    // Among several the last one wins, ignoring case, and if that name is unknown the choice is
    // Anna, though Bert was saved first.
    const struct {
        QStringList players;
        const char *last;
        const char *expected;
    } cases[] = {
        {{}, "", "Spieler"},
        {{"Zora"}, "Anna", "Zora"},
        {{"Bert", "Anna", "Carl"}, "carl", "Carl"},
        {{"Bert", "Anna"}, "Gone", "Anna"},
    };
    for (const auto &c : cases) {
        // FUsers is shared by all passes, so each case first removes the players of the one
        // before.
        for (const QString &p : FUsers.GetUsers())
            FUsers.DeleteUser(p);
        for (const QString &p : c.players)
            FUsers.SaveUser(p);
        FUsers.SetLastUser(c.last);
        auto dlg = Open('P');
        EXPECT_TRUE(dlg->SinglePlayer());
        EXPECT_FALSE(dlg->ListBoxUsers()->isVisible());
        EXPECT_FALSE(dlg->ButtonNewUser()->isVisible());
        EXPECT_TRUE(dlg->LabelSingle()->isVisible());
        EXPECT_EQ(dlg->LabelSingle()->text(), QString("Viel Freude beim Spielen, %1.").arg(c.expected));
        EXPECT_TRUE(FUsers.UserExists(c.expected));
        // Return on a QDialog presses its default button, so one key is enough to start.
        QTest::keyClick(dlg.get(), Qt::Key_Return);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_EQ(dlg->SelectedUser(), c.expected);
    }
}

} // namespace
