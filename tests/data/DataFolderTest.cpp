// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataFixture.h"
#include "Messages.h"
#include "UPlan.h"
#include "UUserManager.h"

#include <cerrno>

namespace {
class DataFolderChoice : public TwoFoldersTest {
protected:
    QStringList Files(const QString &AFolder) const
    {
        return QDir(AFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The program folder fails the write test although root could write it.
    void MakeReadOnly(const QString &AFolder)
    {
        kf::SetFileFaultHook([AFolder](kf::TFileOp AOp, const QString &APath) {
            return AOp == kf::TFileOp::Probe && APath.startsWith(AFolder) ? EACCES : 0;
        });
    }
};
} // namespace

TEST_F(DataFolderChoice, Choice)
{
    // Writable and no switch: the program folder; the documents folder is not touched.
    EXPECT_EQ(ChooseDataFolder(P, D, false), P);
    EXPECT_FALSE(QFileInfo::exists(Data("docs")));
    EXPECT_TRUE(Files(P).isEmpty()); // no write probe left

    // The switch: the documents folder, created, and the copy runs.
    WriteBytes(P + "users.ini", "[Anna]\r\nStufe=2\r\n");
    EXPECT_EQ(ChooseDataFolder(P.chopped(1), D.chopped(1), true), D);
    EXPECT_EQ(ReadBytes(D + "users.ini"), "[Anna]\r\nStufe=2\r\n");
    EXPECT_EQ(Files(D), QStringList{"users.ini"});

    // An unwritable program folder takes the documents folder without switch.
    QDir(Data("docs")).removeRecursively();
    MakeReadOnly(P);
    EXPECT_EQ(ChooseDataFolder(P, D, false), D);
    EXPECT_TRUE(QFileInfo::exists(D + "users.ini"));

    // Neither writable: the program folder all the same.
    MakeReadOnly(FDir.path());
    EXPECT_EQ(ChooseDataFolder(P, D, true), P);
    // A regular file where the documents folder must be.
    kf::SetFileFaultHook({});
    WriteBytes(Data("plain"), "x");
    EXPECT_EQ(ChooseDataFolder(P, Data("plain/Kringelfix/"), true), P);
}

TEST_F(DataFolderChoice, SwitchOnTheCommandLine)
{
    const struct {
        QStringList Args;
        bool Given;
    } cases[] = {
        {{"kf"}, false},
        {{"kf", "-eigenedateien"}, true},
        {{"kf", "x", "/EigeneDateien", "y"}, true},
        {{"kf", "-EIGENEDATEIEN"}, true},
        {{"/eigenedateien"}, false}, // the program itself does not count
        {{"kf", "eigenedateien"}, false},
        {{"kf", "-eigenedateien2"}, false},
        {{"kf", "/eıgenedateien"}, false}, // dotless i: ASCII folding only
    };
    for (const auto &c : cases)
        EXPECT_EQ(DocumentsSwitchGiven(c.Args), c.Given) << c.Args.join(' ').toStdString();
}

TEST_F(DataFolderChoice, OneTimeCopyNeverOverwrites)
{
    WriteBytes(P + "users.ini", "program");
    WriteBytes(P + "Protokolle/Anna.csv", "anna-program");
    WriteBytes(P + "Protokolle/Bob.csv", "bob-program");
    WriteBytes(P + "Protokolle/sub/Old.csv", "old");

    // Documents already have protocols but no store: only missing files come.
    WriteBytes(D + "Protokolle/Anna.csv", "anna-docs");
    MigrateToDocuments(P, D);
    EXPECT_EQ(ReadBytes(D + "users.ini"), "program");
    EXPECT_EQ(ReadBytes(D + "Protokolle/Anna.csv"), "anna-docs");
    EXPECT_EQ(ReadBytes(D + "Protokolle/Bob.csv"), "bob-program");
    EXPECT_FALSE(QFileInfo::exists(D + "Protokolle/sub"));
    EXPECT_EQ(ReadBytes(P + "Protokolle/Bob.csv"), "bob-program"); // sources stay

    // Once the documents folder has its store, nothing is copied again.
    WriteBytes(P + "Protokolle/Carl.csv", "carl");
    WriteBytes(P + "users.ini", "newer");
    MigrateToDocuments(P, D);
    EXPECT_FALSE(QFileInfo::exists(D + "Protokolle/Carl.csv"));
    EXPECT_EQ(ReadBytes(D + "users.ini"), "program");
}

TEST_F(DataFolderChoice, WithoutStoreTheCopyRepeatsAndSkipsFailures)
{
    WriteBytes(P + "Protokolle/Anna.csv", "a");
    WriteBytes(P + "Protokolle/Bob.csv", "b");
    kf::SetFileFaultHook([](kf::TFileOp AOp, const QString &APath) {
        return AOp == kf::TFileOp::Copy && APath.endsWith("Anna.csv") ? EIO : 0;
    });
    MigrateToDocuments(P, D);
    EXPECT_EQ(Files(D + "Protokolle"), QStringList{"Bob.csv"}); // a failed copy is skipped
    kf::SetFileFaultHook({});
    WriteBytes(P + "Protokolle/Carl.csv", "c");
    MigrateToDocuments(P, D); // still no users.ini in the documents folder
    EXPECT_EQ(Files(D + "Protokolle"), QStringList({"Anna.csv", "Bob.csv", "Carl.csv"}));
    EXPECT_FALSE(QFileInfo::exists(D + "users.ini"));
}

TEST_F(DataFolderChoice, DecidedOncePerRun)
{
    ResetDataFolder();
    const QString first = DataFolder();
    EXPECT_TRUE(first.endsWith('/'));
    EXPECT_FALSE(QFileInfo::exists(first + "schreibprobe.tmp"));
    kf::SetFileFaultHook([](kf::TFileOp, const QString &) { return EACCES; });
    EXPECT_EQ(DataFolder(), first);
    EXPECT_EQ(first, ProgramFolder()); // the test binary's folder is writable
    EXPECT_TRUE(DocumentsDataFolder().endsWith("/Kringelfix/"));
}

// A file handed over into the data folder waits for the folder's lock like
// every writer there, and is written all the same when another workstation
// keeps it; the warning names that workstation.
TEST_F(DataFolderChoice, HandedOverFileIsWrittenWhileAnotherWorkstationHoldsTheFolder)
{
    ASSERT_EQ(ChooseDataFolder(P, D, true), D);
    SetDataFolderForTesting(D);
    WriteBytes(D + ".kringelfix-sperre", "Kringelfix-Sperre\r\nArbeitsplatz=raum2\r\nKennung=1\r\n");
    kf::SetFolderLockWaitForTesting(100);
    kf::TScriptedMessages messages;
    EXPECT_TRUE(WritePlanFile(DefaultPlan(), D + "Bob.kfplan"));
    EXPECT_TRUE(QFileInfo::exists(D + "Bob.kfplan"));
    ASSERT_EQ(messages.Calls().size(), 1);
    EXPECT_TRUE(messages.Calls()[0].Text.contains("„raum2“"));
    kf::SetFolderLockWaitForTesting(-1);
}
