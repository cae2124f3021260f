// SPDX-License-Identifier: GPL-3.0-or-later
#include "GameTestUtil.h"

#include <QDir>

#include <functional>
#include <limits>

namespace {

// Checks how INI text becomes a table of TStufeDef records, and what is derived from that table.
// Most tests load text through a TLevelFile and read its List back with Get; the tests of the
// built-in table fill a TStufenList directly. Get clamps its index and answers even on an empty
// list, so several tests assert Count first, since a lost section could otherwise pass unseen. The
// other tests cover the parsing of one sub-level text, the descriptions and labels, and the search
// for Stufen.ini.
struct TIntCase {
    const char *Line;
    std::function<int(const TStufeDef &)> Field;
    int Expected;
};

// Each case puts one line into a single section and reads one field back. A whole number outside
// the range goes to the nearest limit, so Spalten=100 gives 60, while text that is no whole
// number, such as 7.5 or an empty value, gives the default 6. For Bewegt, 2 and -1 both count as
// true, but "ja" is no number and leaves the default 0.
TEST(StufenList, IntegerKeysTakeDefaultsAndAreClamped)
{
    auto cols = [](const TStufeDef &d) { return d.Cols; };
    auto rows = [](const TStufeDef &d) { return d.Rows; };
    auto count = [](const TStufeDef &d) { return d.MovingCount; };
    auto size = [](const TStufeDef &d) { return d.SizePercent; };
    auto maxErr = [](const TStufeDef &d) { return d.MaxErrors; };
    auto share = [](const TStufeDef &d) { return d.TargetPercent; };
    // The cast lets a bool field share the int column Expected.
    auto moving = [](const TStufeDef &d) { return int(d.Moving); };
    // An empty Line leaves the section without keys, so those cases show the defaults. Spaces
    // around a value, a plus sign and leading zeros do not spoil a number, and the case of a key
    // does not matter.
    const TIntCase cases[] = {
        {"", cols, 6}, {"", rows, 4}, {"", count, 40}, {"", size, 100},
        {"", maxErr, 2}, {"", share, 20}, {"", moving, 0},
        {"Spalten=0", cols, 1}, {"Spalten=100", cols, 60}, {"Spalten= 7 ", cols, 7},
        {"Spalten=7.5", cols, 6}, {"Spalten=abc", cols, 6}, {"Spalten=", cols, 6},
        {"spalten=9", cols, 9}, {"Zeilen=0", rows, 1}, {"Zeilen=41", rows, 40},
        {"Anzahl=1", count, 2}, {"Anzahl=401", count, 400}, {"Anzahl=-4", count, 2},
        {"Zielanteil=95", share, 90}, {"Zielanteil=0", share, 1},
        {"Groesse=10", size, 30}, {"Groesse=250", size, 200},
        {"MaxFehler=-3", maxErr, 0}, {"MaxFehler=1000", maxErr, 1000}, {"MaxFehler=x", maxErr, 2},
        {"Bewegt=1", moving, 1}, {"Bewegt=2", moving, 1}, {"Bewegt=-1", moving, 1},
        {"Bewegt=0", moving, 0}, {"Bewegt=ja", moving, 0},
        // A whole number beyond int is still one: clamped, not the default.
        {"Anzahl=99999999999", count, 400}, {"Anzahl=-99999999999", count, 2},
        {"MaxFehler=99999999999", maxErr, std::numeric_limits<int>::max()}, {"MaxFehler=-99999999999", maxErr, 0},
        {"Bewegt=99999999999", moving, 1}, {"Bewegt=-99999999999", moving, 1},
        {"Spalten=99999999999999999999999999", cols, 60}, {"Zeilen=-2147483649", rows, 1},
        {"Groesse=2147483648", size, 200}, {"Zielanteil= +000000000000000000000000000050 ", share, 50},
        {"Anzahl=99999999999x", count, 40},
    };
    for (const auto &c : cases) {
        TLevelFile f;
        f.Load(QStringLiteral("[Stufe 1]\n") + QString::fromUtf8(c.Line) + u'\n');
        // Without this check a section that was not recognised would go unnoticed in the default
        // cases, because Get(0) on an empty list returns the same defaults.
        ASSERT_EQ(f.List.Count(), 1) << c.Line;
        EXPECT_EQ(c.Field(f.List.Get(0)), c.Expected) << c.Line;
    }
}

// Either a comma or a point may be the decimal sign, but only one of them and only once: "0,0,8"
// and "1.000,5" fall back to 0.05. Infinity, NaN and a number too large to represent, such as
// 1e400, fall back as well.
TEST(StufenList, TempoAcceptsCommaOrPointAndIgnoresLocale)
{
    const struct {
        const char *Value;
        float Expected;
    } cases[] = {
        {"0,08", 0.08f}, {"0.08", 0.08f}, {"-0,1", -0.1f}, {"2", 2.0f}, {"1e-1", 0.1f},
        {"schnell", 0.05f}, {"", 0.05f}, {"0,0,8", 0.05f}, {"1.000,5", 0.05f},
        {"inf", 0.05f}, {"nan", 0.05f}, {"1e400", 0.05f},
    };
    // German writes decimals with a comma, so a parser that followed the default locale would
    // treat "0.08" and "0,08" differently here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const auto &c : cases) {
        TLevelFile f;
        f.Load(QStringLiteral("[Stufe 1]\nTempo=") + QString::fromUtf8(c.Value) + u'\n');
        EXPECT_FLOAT_EQ(f.List.Get(0).Speed, c.Expected) << c.Value;
    }
    // The default locale belongs to the whole process, so it must not stay German for tests that
    // run later. The checks in the loop are EXPECTs, which do not leave the function, so this line
    // is reached even after a mismatch.
    QLocale::setDefault(QLocale::c());
    TLevelFile f;
    // A missing key gives the same default as an unreadable value.
    f.Load(QStringLiteral("[Stufe 1]\n"));
    EXPECT_FLOAT_EQ(f.List.Get(0).Speed, 0.05f);
}

TEST(StufenList, SectionsMustBeNumberedFromOneWithoutGaps)
{
    TLevelFile f;
    // Reading ends at the first missing number: 1 and 2 are kept, and section 4 is dropped rather
    // than moved up to third place.
    f.Load(QStringLiteral("[Stufe 1]\nSpalten=3\n[Stufe 2]\nSpalten=4\n[Stufe 4]\nSpalten=9\n"));
    ASSERT_EQ(f.List.Count(), 2);
    EXPECT_EQ(f.List.Get(1).Cols, 4);

    // Comments, a byte-order mark, CR LF and any letter case of the section name.
    TLevelFile g;
    g.Load(QStringLiteral("\uFEFF; Kommentar\r\n[ stufe 1 ]\r\nSPALTEN = 8\r\n;Zeilen=9\r\n"));
    ASSERT_EQ(g.List.Count(), 1);
    EXPECT_EQ(g.List.Get(0).Cols, 8);
    // Zeilen=9 is commented out, so the default of 4 rows stays.
    EXPECT_EQ(g.List.Get(0).Rows, 4);
}

// Three kinds of unusable file are tried: one whose sections do not start at 1, one that does not
// exist, and a folder bearing a file's name. Each gives the four built-in records, while FileName
// still reports the path that was asked for.
TEST(StufenList, UnusableFileGivesBuiltInTableAndKeepsName)
{
    TLevelFile f;
    const QString startsAt2 = f.Write(QStringLiteral("[Stufe 2]\nSpalten=9\n"));
    const QString missing = f.Path(QStringLiteral("fehlt.ini"));
    QDir(f.Path(QString())).mkdir(QStringLiteral("ordner.ini"));
    for (const QString &name : {startsAt2, missing, f.Path(QStringLiteral("ordner.ini"))}) {
        TStufenList list;
        list.LoadFromFile(name);
        EXPECT_EQ(list.FileName(), name);
        ASSERT_EQ(list.Count(), 4) << name.toStdString();
        // Five columns can only be the built-in first record: the file says 9 and the default is
        // 6.
        EXPECT_EQ(list.Get(0).Cols, 5);
    }
}

TEST(StufenList, BuiltInTable)
{
    TStufenList list;
    list.LoadBuiltIn();
    ASSERT_EQ(list.Count(), 4);
    // LT and LD are the expected targets and distractors of the letters, DT and DD those of the
    // digits.
    const struct {
        int Cols, Rows;
        bool Moving;
        int Count, MaxErrors, Share;
        const char *LT, *LD, *DT, *DD;
    } expected[] = {
        {5, 3, false, 40, 2, 25, "X", "OL", "4", "08"},
        {7, 4, false, 40, 2, 20, "MT", "BEN", "14", "79"},
        {11, 6, false, 40, 2, 20, "X", "KIWAM", "7", "124"},
        {6, 4, true, 45, 3, 20, "4", "79", "4", "79"},
    };
    for (int s = 0; s < 4; ++s) {
        const TStufeDef d = list.Get(s);
        const auto &e = expected[s];
        EXPECT_EQ(d.Cols, e.Cols);
        EXPECT_EQ(d.Rows, e.Rows);
        EXPECT_EQ(d.Moving, e.Moving);
        EXPECT_EQ(d.MovingCount, e.Count);
        EXPECT_EQ(d.MaxErrors, e.MaxErrors);
        EXPECT_EQ(d.TargetPercent, e.Share);
        EXPECT_EQ(d.SizePercent, 100);
        EXPECT_FLOAT_EQ(d.Speed, 0.05f);
        // The built-in table gives all ten sub-levels of a record the same texts.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(d.Letters[i].Targets, QLatin1String(e.LT)) << s << i;
            EXPECT_EQ(d.Letters[i].Distractors, QLatin1String(e.LD)) << s << i;
            EXPECT_EQ(d.Digits[i].Targets, QLatin1String(e.DT)) << s << i;
            EXPECT_EQ(d.Digits[i].Distractors, QLatin1String(e.DD)) << s << i;
        }
    }
    // The text names the first error count that leads to the step back, which is MaxErrors + 1: 2
    // allowed errors read as "ab 3".
    EXPECT_EQ(DescribeStufe(list.Get(0)), QStringLiteral("5 × 3 Zeichen, Rückstufung ab 3 Fehlern"));
    EXPECT_EQ(DescribeStufe(list.Get(3)), QStringLiteral("45 bewegte Zeichen, Rückstufung ab 4 Fehlern"));
    // A record at rest has columns times rows items, here 11 × 6 = 66. A moving one has
    // MovingCount items, here 45, whatever its 6 × 4 grid would hold.
    EXPECT_EQ(StufeItemCount(list.Get(2)), 66);
    EXPECT_EQ(StufeItemCount(list.Get(3)), 45);
}

// An index below zero gives the first record and one past the end the last, out to both limits of
// int. The two records differ in Cols, 2 and 3, which shows the end that was chosen.
TEST(StufenList, GetClampsAnyIndex)
{
    TLevelFile f;
    f.Load(RepeatStufe(1, QStringLiteral("Spalten=2")) + QStringLiteral("[Stufe 2]\nSpalten=3\n"));
    const int n = f.List.Count();
    ASSERT_EQ(n, 2);
    EXPECT_EQ(f.List.Get(-1).Cols, 2);
    EXPECT_EQ(f.List.Get(std::numeric_limits<int>::min()).Cols, 2);
    EXPECT_EQ(f.List.Get(n + 5).Cols, 3);
    EXPECT_EQ(f.List.Get(std::numeric_limits<int>::max()).Cols, 3);

    // Before any load: the record of an empty section rather than a crash.
    TStufenList empty;
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Get(3).Cols, 6);
    EXPECT_EQ(empty.Get(3).Letters[9].Targets, QStringLiteral("X"));
}

// The first bar separates targets from distractors; a second bar is skipped like any other
// separator, so "x,y|z|w" gives XY and ZW. Letters become upper case, and characters other than
// letters and digits are dropped, as the dash in "3-4".
TEST(StufenList, SubLevelTextsParse)
{
    const struct {
        QString Text, Targets, Distractors;
    } cases[] = {
        {"x,y|z|w", "XY", "ZW"},
        {"a b | c", "AB", "C"},
        {"M T | B E N", "MT", "BEN"},
        {"aAb|bcB", "AB", "BC"}, // repeats dropped per side; both sides may share
        {"ab", "AB", ""},
        {"|q", "", "Q"},
        {"", "", ""},
        {" 1 2 | 3-4 ", "12", "34"},
        // one character at a time: no "SS" for "ß", no "FI" for the ligature
        {QStringLiteral("ä ß|ö"), QStringLiteral("Äß"), QStringLiteral("Ö")},
        {QStringLiteral("straße|ﬁ ŉ"), QStringLiteral("STRAßE"), QStringLiteral("ﬁŉ")},
        {QStringLiteral("A\u0308 a|o\u0308"), QStringLiteral("ÄA"), QStringLiteral("Ö")}, // decomposed umlauts
        // decimal digits of any script count; superscripts and fractions do not
        {QStringLiteral("\u0663²½|7"), QStringLiteral("\u0663"), "7"},
    };
    for (const auto &c : cases) {
        const TLevelDef d = ParseLevelDef(c.Text);
        EXPECT_EQ(d.Targets, c.Targets) << c.Text.toStdString();
        EXPECT_EQ(d.Distractors, c.Distractors) << c.Text.toStdString();
    }
}

// A sub-level without its own key takes the text of sub-level 0 of the same kind, or the default
// where that is missing too. In the first section B5 changes only letter sub-level 5, and the
// empty Z3 only digit sub-level 3.
TEST(StufenList, SubLevelsRepeatLevelZeroUnlessGiven)
{
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nB0=a|b\nB5=c|d\nZ3=\n[Stufe 2]\nB0=\nZ9=5|6\n"));
    ASSERT_EQ(f.List.Count(), 2);
    const TStufeDef s1 = f.List.Get(0), s2 = f.List.Get(1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s1.Letters[i].Targets, i == 5 ? "C" : "A") << i;
        EXPECT_EQ(s1.Letters[i].Distractors, i == 5 ? "D" : "B") << i;
        // present but empty is not missing
        EXPECT_EQ(s1.Digits[i].Targets, i == 3 ? "" : "4") << i;
        EXPECT_EQ(s1.Digits[i].Distractors, i == 3 ? "" : "7") << i;
        // The empty B0 is itself repeated, so all ten letter sub-levels of the second section are
        // empty instead of taking the default.
        EXPECT_TRUE(s2.Letters[i].Targets.isEmpty() && s2.Letters[i].Distractors.isEmpty()) << i;
        EXPECT_EQ(s2.Digits[i].Targets, i == 9 ? "5" : "4") << i;
    }
}

TEST(StufenList, DescriptionAndLabel)
{
    TLevelFile f;
    // MaxFehler takes both its limits here: 0 reads as "ab 1", and the largest int as 2147483648,
    // a sum that no longer fits into an int.
    f.Load(QStringLiteral("[Stufe 1]\nSpalten=9\nZeilen=2\nMaxFehler=0\n"
                          "[Stufe 2]\nBewegt=1\nAnzahl=400\nMaxFehler=2147483647\n"));
    EXPECT_EQ(DescribeStufe(f.List.Get(0)), QStringLiteral("9 × 2 Zeichen, Rückstufung ab 1 Fehlern"));
    EXPECT_EQ(DescribeStufe(f.List.Get(1)),
              QStringLiteral("400 bewegte Zeichen, Rückstufung ab 2147483648 Fehlern"));
    EXPECT_EQ(StufeItemCount(f.List.Get(0)), 18);
    // Only the first number is counted from zero and raised by one for display; the sub-level is
    // shown as it is, so (11, 5) reads "12.5".
    EXPECT_EQ(TGame::StufeLabel(0, 0), "1.0");
    EXPECT_EQ(TGame::StufeLabel(3, 9), "4.9");
    EXPECT_EQ(TGame::StufeLabel(11, 5), "12.5");
}

// The nearest file wins: with Present 6 the one a folder up is taken before the one two up. With
// none present the path beside the program is returned all the same.
TEST(StufenList, FindStufenFileLooksUpToTwoFoldersUp)
{
    // Bits: 1 = beside the program, 2 = one up, 4 = two up.
    const struct {
        int Present;
        const char *Expected;
    } cases[] = {
        {0, "Stufen.ini"}, {4, "../../Stufen.ini"}, {6, "../Stufen.ini"},
        {7, "Stufen.ini"}, {5, "Stufen.ini"},
    };
    for (const auto &c : cases) {
        // A new folder for each case keeps files of the case before from being found.
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("a/b"));
        ASSERT_TRUE(QDir().mkpath(bin));
        // The order must match the bits of Present: index 0 is bit 1, index 2 is bit 4.
        const QString where[] = {bin, root.filePath(QStringLiteral("a")), root.path()};
        for (int i = 0; i < 3; ++i)
            if (c.Present & (1 << i)) {
                // The file stays empty, so its presence alone decides the search.
                QFile file(where[i] + QStringLiteral("/Stufen.ini"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        // The result keeps its ".." parts, so the expected path is joined as text and not
        // simplified.
        const QString expected = bin + u'/' + QLatin1String(c.Expected);
        EXPECT_EQ(FindStufenFile(bin), expected) << c.Present;
        // A trailing slash on the folder must not lead to a doubled one in the result.
        EXPECT_EQ(FindStufenFile(bin + u'/'), expected) << c.Present;
    }
}

} // namespace
