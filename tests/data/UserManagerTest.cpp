// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataFixture.h"
#include "Errors.h"
#include "UUserManager.h"

#include <cerrno>

namespace {
// The tests drive TUserManager against a users.ini in the test's data folder and check the results
// on two levels: through the manager's own getters, and through the raw bytes or sections of the
// file. Files written by hand stand for stores that the manager did not create itself. Ini() is
// the path a manager built without arguments uses.
class UserManager : public DataTest {
protected:
    QString Ini() const { return Data("users.ini"); }
};
} // namespace

TEST_F(UserManager, CreatingPlayers)
{
    TUserManager um;
    EXPECT_EQ(um.FileName(), Ini());
    EXPECT_TRUE(um.GetUsers().isEmpty()); // missing file
    EXPECT_EQ(um.LastUser(), "");
    // A name of blanks is dropped without an error and does not even create the file.
    um.SaveUser("   ");
    EXPECT_FALSE(QFileInfo::exists(Ini()));

    um.SaveUser("Anna");
    // The new section gets a key at once, because a section without keys does not count as a
    // player.
    EXPECT_EQ(ReadBytes(Ini()), "\xEF\xBB\xBF[Anna]\r\nTotalSolvedCount=0\r\n");
    EXPECT_EQ(um.GetUsers(), QStringList{"Anna"});
    um.SetCurrentUser("Anna");
    um.SetUserString("Stufe", "3");
    um.SaveUser("ANNA"); // exists already (case ignored): untouched
    EXPECT_EQ(um.GetUserString("anna", "stufe", "1"), "3");
    EXPECT_EQ(um.GetUsers(), QStringList{"Anna"});

    // Without a current player the write must go nowhere; the last player, Anna, keeps her 3.
    um.SetCurrentUser("");
    um.SetUserString("Stufe", "9"); // no current player: ignored
    EXPECT_EQ(um.GetUserString("Anna", "Stufe", "1"), "3");

    // A section without keys is no player.
    WriteBytes(Ini(), "[Leer]\r\n[Anna]\r\nx=1\r\n[]\r\nStufe=5\r\n");
    EXPECT_FALSE(um.UserExists("Leer"));
    EXPECT_TRUE(um.UserExists("anna"));
    // The file does hold Stufe=5 under an empty section name, yet an empty player name gets the
    // default.
    EXPECT_EQ(um.GetUserString("", "Stufe", "dflt"), "dflt");
}

TEST_F(UserManager, ListingSortsByTheLocaleAndSkipsReservedSections)
{
    WriteBytes(Ini(), "[Programm]\nLastUser=bob\n[bob]\nx=1\n[Zoe]\nx=1\n[PROGRAMM]\nx=1\n[Ärger]\nx=1\n"
                      "[anton]\nx=1\n[Anna]\nx=1\n[Anna_Solved]\nx=1\n[y_SOLVED]\nx=1\n[Émile]\nx=1\n");
    TUserManager um;
    // Plain code order would put Zoe before anton, and Ärger and Émile last.
    EXPECT_EQ(um.GetUsers(), QStringList({"Anna", "anton", "Ärger", "bob", "Émile", "Zoe"}));
    EXPECT_FALSE(um.UserExists("Programm"));
    EXPECT_FALSE(um.UserExists("anna_solved"));
    EXPECT_EQ(um.LastUser(), "bob");
    // A name from outside must not reach the program's section.
    um.SaveUser("programm");
    // Even with the reserved name set as current player, the write must not replace bob.
    um.SetCurrentUser("Programm");
    um.SetUserString("LastUser", "evil");
    EXPECT_EQ(um.LastUser(), "bob");
    EXPECT_EQ(um.GetUserString("Programm", "LastUser", "none"), "none");
}

TEST_F(UserManager, DeletingPlayers)
{
    TUserManager um;
    for (const char *n : {"Anna", "Bob"})
        um.SaveUser(n);
    // Anna_Solved belongs to Anna: deleting her has to take it along, or it would still be among
    // the sections checked below.
    WriteBytes(Ini(), ReadBytes(Ini()) + "[Anna_Solved]\r\nx=1\r\n");
    // Stored in lower case, so clearing it on deleting "Anna" shows that the comparison ignores
    // case.
    um.SetLastUser("anna");
    um.DeleteUser("Bob");
    EXPECT_EQ(um.LastUser(), "anna"); // another player: stays
    um.DeleteUser("Anna");
    EXPECT_EQ(um.LastUser(), "");
    EXPECT_EQ(um.GetUsers(), QStringList());
    EXPECT_EQ(kf::TIniFile(Ini()).Sections(), QStringList{"Programm"});

    // The same name again starts with defaults; the protocol stays.
    WriteBytes(Data("Protokolle/Anna.csv"), "kept");
    um.SaveUser("Anna");
    EXPECT_EQ(um.GetUserString("Anna", "Stufe", "1"), "1");
    EXPECT_EQ(ReadBytes(Data("Protokolle/Anna.csv")), "kept");
}

TEST_F(UserManager, NamesWithBracketsStayInTheirSection)
{
    TUserManager um;
    // These names contain characters with a meaning in INI syntax. Each player stores its own name
    // as the value, so two names that fell into one section would show up as a wrong value.
    const QStringList names = {"Anna", "[Anna]", "Anna]", "[Anna", "A=B", ";Anna", "Anna]x[Bob"};
    for (const QString &n : names) {
        um.SaveUser(n);
        um.SetCurrentUser(n);
        um.SetUserString("Stufe", n);
    }
    EXPECT_EQ(um.GetUsers().size(), names.size());
    for (const QString &n : names)
        EXPECT_EQ(um.GetUserString(n, "Stufe", "?"), n) << n.toStdString();
    EXPECT_FALSE(um.UserExists("Bob"));
    // A line break would start another section: refused, nothing written.
    const QByteArray before = ReadBytes(Ini());
    EXPECT_THROW(um.SaveUser("Eve\r\n[Anna]"), kf::EWriteError);
    EXPECT_EQ(ReadBytes(Ini()), before);
}

TEST_F(UserManager, LongValuesAndUnicode)
{
    TUserManager um;
    um.SaveUser("Jürgen");
    um.SetCurrentUser("Jürgen");
    // The limit counts characters, not bytes: 2047 of the 2100 come back, which is 4094 bytes in
    // UTF-8.
    um.SetUserString("Sets", QString(2100, u'ä'));
    EXPECT_EQ(um.GetUserString("JÜRGEN", "Sets", ""), QString(2047, u'ä'));
    EXPECT_TRUE(ReadBytes(Ini()).contains("[J\xC3\xBCrgen]"));
}

TEST_F(UserManager, RefusedWritesRaiseTheStoreError)
{
    {
        // A plain file takes the place of the parent folder, so users.ini cannot be created below
        // it. Building the manager still succeeds; the error comes with the first write.
        WriteBytes(Data("blocked"), "a file where a folder must be");
        TUserManager um(Data("blocked/users.ini"));
        try {
            um.SaveUser("Anna");
            FAIL() << "no error raised";
        } catch (const kf::EWriteError &e) {
            EXPECT_EQ(e.Message(), "In " + Data("blocked/users.ini") + " kann nicht geschrieben werden");
        }
    }
    TUserManager um;
    um.SaveUser("Anna");
    um.SetCurrentUser("Anna");
    const QByteArray before = ReadBytes(Ini());
    // The hook fails file operations with "disk full" until an empty one replaces it, so it covers
    // all three calls below.
    kf::SetFileFaultHook([](kf::TFileOp, const QString &) { return ENOSPC; });
    EXPECT_THROW(um.SetUserString("Stufe", "4"), kf::EWriteError);
    EXPECT_THROW(um.SetLastUser("Anna"), kf::EWriteError);
    EXPECT_THROW(um.DeleteUser("Anna"), kf::EWriteError);
    kf::SetFileFaultHook({});
    EXPECT_EQ(ReadBytes(Ini()), before); // the file stays whole
    {
        // The scope switches the current player for this block, and its destructor puts Anna back.
        // Bob needs no section in the store for that.
        TCurrentUserScope scope(um, "Bob");
        EXPECT_EQ(um.CurrentUser(), "Bob");
    }
    EXPECT_EQ(um.CurrentUser(), "Anna");
}
