// SPDX-License-Identifier: GPL-3.0-or-later
// Who may read the data folder and what is written into it: POSIX modes,
// which Windows leaves to the folders' access lists (Linux only).
#include "DataFixture.h"
#include "Messages.h"
#include "UPlan.h"
#include "UUserManager.h"

#include <sys/stat.h>

namespace {
class DataFolderRights : public TwoFoldersTest {};
} // namespace

// A data folder in the user's documents is the user's alone: made 0700, and
// everything in it 0600, the copied data too. Files handed over are 0600
// wherever they go; one written into the data folder waits for the folder's
// lock like every writer there, and is written all the same.
TEST_F(DataFolderRights, DocumentsDataFolderIsTheUsersAlone)
{
    const mode_t saved = ::umask(022);
    auto mode = [](const QString &APath) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(APath).constData(), &st), 0) << qPrintable(APath);
        return unsigned(st.st_mode & 0777);
    };
    ::chmod(QFile::encodeName(Data("")).constData(), 0755);
    WriteBytes(P + "users.ini", "[Anna]\r\nStufe=2\r\n");
    WriteBytes(P + "Protokolle/Anna.csv", "a");
    ASSERT_EQ(ChooseDataFolder(P, D, true), D);
    SetDataFolderForTesting(D);
    EXPECT_EQ(mode(Data("docs")), 0700u); // made on the way
    EXPECT_EQ(mode(D), 0700u);
    EXPECT_EQ(mode(D + "Protokolle"), 0700u);
    EXPECT_EQ(mode(D + "users.ini"), 0600u);
    EXPECT_EQ(mode(D + "Protokolle/Anna.csv"), 0600u);
    EXPECT_EQ(mode(P + "users.ini"), 0644u); // the program folder's copy is left as it was

    TUserManager um;
    um.SaveUser("Bob");
    TProtocolEntry e;
    e.Player = "Bob";
    WriteProtocolRow(e);
    WriteBytes(D + "Protokolle/.~lock.Carl.csv#", "x"); // Carl's rows wait in the pending file
    e.Player = "Carl";
    WriteProtocolRow(e);
    ASSERT_TRUE(QFileInfo::exists(PendingPath("Carl")));
    for (const QString &f : {D + "users.ini", ProtocolPath("Bob"), PendingPath("Carl")})
        EXPECT_EQ(mode(f), 0600u) << qPrintable(f);

    const QString away = Data("stick/");
    QDir().mkpath(away);
    ::chmod(QFile::encodeName(away).constData(), 0777);
    EXPECT_EQ(ExportResults("Bob", away + "Bob.kfprot"), 1);
    EXPECT_TRUE(WritePlanFile(DefaultPlan(), away + "Bob.kfplan"));
    EXPECT_EQ(mode(away + "Bob.kfprot"), 0600u);
    EXPECT_EQ(mode(away + "Bob.kfplan"), 0600u);

    // Another workstation holds the data folder.
    WriteBytes(D + ".kringelfix-sperre", "Kringelfix-Sperre\r\nArbeitsplatz=raum2\r\nKennung=1\r\n");
    kf::SetFolderLockWaitForTesting(100);
    kf::TScriptedMessages messages;
    EXPECT_TRUE(WritePlanFile(DefaultPlan(), D + "Bob.kfplan"));
    EXPECT_EQ(mode(D + "Bob.kfplan"), 0600u);
    ASSERT_EQ(messages.Calls().size(), 1);
    EXPECT_TRUE(messages.Calls()[0].Text.contains("„raum2“"));
    ::umask(saved);
}

// A practice may link the documents data folder to its share: files there
// follow the share's folder, so that the other therapists can read them.
TEST_F(DataFolderRights, DocumentsDataFolderLinkedToAShareFollowsTheShare)
{
    const mode_t saved = ::umask(022);
    const QString share = Data("praxis/Kringelfix");
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_EQ(::chmod(QFile::encodeName(share).constData(), 02770), 0);
    ASSERT_TRUE(QDir().mkpath(Data("docs")));
    ASSERT_TRUE(QFile::link(share, D.chopped(1)));
    ASSERT_EQ(ChooseDataFolder(P, D, true), D);
    SetDataFolderForTesting(D);
    TUserManager um;
    um.SaveUser("Anna");
    TProtocolEntry e;
    e.Player = "Anna";
    WriteProtocolRow(e);
    struct stat st {};
    for (const QString &f : {share + "/users.ini", share + "/Protokolle/Anna.csv"}) {
        ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0) << qPrintable(f);
        EXPECT_EQ(st.st_mode & 0777, 0660u) << qPrintable(f);
    }
    ::umask(saved);
}
