// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kf::TIniDocument;

namespace {
// Parses INI text held in byte literals, edits it in memory and compares lookups and the complete
// resulting text. The cases go from reading rules, through edits that must leave other lines
// alone, to names and values that look like INI syntax, and end with saving and reloading. Each
// test builds its own documents, so no state passes between them. Doc stops at the first NUL byte
// of its literal, so a test text cannot contain one.
TIniDocument Doc(const char *AUtf8)
{
    TIniDocument d;
    d.LoadFromBytes(QByteArray(AUtf8));
    return d;
}
} // namespace

TEST(IniDocument, ReadingRules)
{
    // Lines end here in \r\n, \n and, after Spalten, a lone \r. If that \r did not end the line,
    // the value would run on into ";Zeilen=9" and not read as 5.
    const TIniDocument d = Doc("\xEF\xBB\xBF; comment\r\n"
                               "[ Stufe 1 ]\n"
                               "  Spalten =  5  \r"
                               ";Zeilen=9\r\n"
                               "Zeilen=x\n"
                               "B0=X | O L\n"
                               "noequals\n"
                               "[stufe 1]\n"
                               "Spalten=7\n"
                               "[Ärger]\n"
                               "Wert=1\n");
    EXPECT_TRUE(d.SectionExists("STUFE 1"));
    EXPECT_EQ(d.ReadInteger("Stufe 1", "spalten", 0), 5); // first section wins
    EXPECT_EQ(d.ReadInteger("Stufe 1", "Zeilen", 4), 4);  // comment skipped, "x" not a number
    EXPECT_EQ(d.ReadString("Stufe 1", "B0", ""), "X | O L");
    EXPECT_FALSE(d.KeyExists("Stufe 1", "noequals"));
    EXPECT_EQ(d.ReadString("ärger", "WERT", ""), "1");
    EXPECT_EQ(d.ReadString("missing", "k", "dflt"), "dflt");
    // Lookup ignores case, yet the list keeps both spellings in file order; the blanks inside "[
    // Stufe 1 ]" are gone.
    EXPECT_EQ(d.Sections(), QStringList({"Stufe 1", "stufe 1", QString::fromUtf8("Ärger")}));
}

TEST(IniDocument, WritesKeepUntouchedLinesAndSpelling)
{
    TIniDocument d = Doc("; kept\r\n[Programm]\r\nLastUser=Anna\r\n\r\n[anna]\r\nSound = 1\r\n");
    EXPECT_TRUE(d.WriteString("ANNA", "sound", "0"));
    EXPECT_TRUE(d.WriteString("Programm", "Neu", "x"));
    EXPECT_TRUE(d.WriteString("Bert", "Stufe", "2"));
    // Neu lands before the blank line that closes its section, and Bert goes to the end. "Sound =
    // 1" keeps the file's spelling of the key but loses the blanks around the equals sign.
    EXPECT_EQ(d.ToText(), "; kept\r\n[Programm]\r\nLastUser=Anna\r\nNeu=x\r\n\r\n[anna]\r\nSound=0\r\n"
                          "[Bert]\r\nStufe=2\r\n");
    EXPECT_TRUE(d.EraseKey("programm", "LASTUSER"));
    EXPECT_TRUE(d.EraseSection("Anna"));
    EXPECT_FALSE(d.EraseSection("Anna"));
    EXPECT_EQ(d.ToText(), "; kept\r\n[Programm]\r\nNeu=x\r\n\r\n[Bert]\r\nStufe=2\r\n");
    EXPECT_TRUE(d.ToBytes().startsWith("\xEF\xBB\xBF"));
}

TEST(IniDocument, OddSectionNamesRoundTripAndCannotInject)
{
    const QString names[] = {"[x]", "a]b", "=", ";semi", "x] \r\n", "k=v", "[Programm]", "Anna_Solved"};
    TIniDocument d;
    for (const auto &n : names)
        if (TIniDocument::ValidSectionName(n))
            EXPECT_TRUE(d.WriteString(n, "Key", n));
    EXPECT_FALSE(d.WriteString("a\nb", "Key", "v"));
    EXPECT_FALSE(d.WriteString("s", "k=1", "v"));
    EXPECT_FALSE(d.WriteString("s", "[k", "v"));
    // The write succeeds, but after reloading, the text behind the line break must not have become
    // a section or a key.
    EXPECT_TRUE(d.WriteString("s", "k", "line1\r\n[Programm]\r\nLastUser=Evil"));

    TIniDocument back;
    back.LoadFromText(d.ToText());
    for (const auto &n : names) {
        if (!TIniDocument::ValidSectionName(n))
            continue;
        EXPECT_TRUE(back.SectionExists(n)) << n.toStdString();
        // Outer white space of a value does not survive reading, hence the trimmed expectation.
        EXPECT_EQ(back.ReadString(n, "Key", "?"), n.trimmed()) << n.toStdString();
    }
    EXPECT_FALSE(back.SectionExists("Programm"));
    EXPECT_FALSE(back.KeyExists("s", "LastUser"));
    EXPECT_EQ(back.Keys("s"), QStringList{"k"});
}

TEST(IniDocument, SaveToFileIsWholeOrNothing)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("users.ini");
    TIniDocument d;
    d.WriteString("A", "k", QString::fromUtf8("ä"));
    ASSERT_TRUE(d.SaveToFile(path));
    TIniDocument r;
    ASSERT_TRUE(r.LoadFromFile(path));
    EXPECT_EQ(r.ReadString("a", "K", ""), QString::fromUtf8("ä"));

    // A target whose folder does not exist: the write fails and says why.
    QString err;
    EXPECT_FALSE(d.SaveToFile(tmp.filePath("nofolder/users.ini"), &err));
    EXPECT_FALSE(err.isEmpty());
    // r still holds section A from the load above; a failed load must empty it.
    EXPECT_FALSE(r.LoadFromFile(tmp.filePath("nothing.ini")));
    EXPECT_TRUE(r.Sections().isEmpty());
    // The failed save must not leave a second visible file behind.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), QStringList{"users.ini"});
}

TEST(IniDocument, SavedTextReadsBackUnchangedEvenWithStrayByteOrderMarks)
{
    // A second mark after the encoding's one is text; it must survive a save.
    TIniDocument d = Doc("\xEF\xBB\xBF\xEF\xBB\xBF[a]\r\nk=v\r\n");
    TIniDocument back;
    back.LoadFromBytes(d.ToBytes());
    EXPECT_EQ(back.ToBytes(), d.ToBytes());
    EXPECT_EQ(d.ToText().front(), QChar(0xFEFF));
}
