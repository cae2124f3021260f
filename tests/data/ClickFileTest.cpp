// SPDX-License-Identifier: GPL-3.0-or-later
// The click line (its text, what its reader refuses), the click file beside
// the protocol with its pending file, and click lines in results files.
#include "../common/TraceFixture.h"
#include "DataFixture.h"

#include "FileIo.h"
#include "UClickLine.h"

#include <QFile>


namespace {
const QByteArray KBom("\xEF\xBB\xBF");

TProtocolEntry Entry(const QString &APlayer = "Anna")
{
    TProtocolEntry e;
    e.Player = APlayer;
    e.SetName = "SetA";
    e.Targets = "M T";
    e.Stufe = 1;
    e.Level = 3;
    e.NextStufe = 1;
    e.NextLevel = 3;
    e.Cols = 3;
    e.Rows = 2;
    e.ItemCount = 6;
    e.Stats = {3, 2, 1, 1, 1, 1, 1, 0, 1, 0, 0, 9000};
    return e;
}

// A 3 x 2 board with targets 0, 3 and 4: an empty click, a hit, a wrong
// click, a repeat click on the hit and a second hit; 4 missed.
TRoundTrace Trace()
{
    return kftest::GridTrace(3, 2, 9000,
                             {{300, 5100, 4000, crEmpty, -1, 5100, 4000},
                              {1200, 1700, 2600, crHit, 0, 1667, 2500},
                              {2500, 5000, 2500, crError, 1, 5000, 2500},
                              {2600, 1600, 2400, crRepeat, 0, 1667, 2500},
                              {8000, 1600, 7600, crHit, 3, 1667, 7500}},
                             {{0, 1667, 2500, true}, {3, 1667, 7500, true}, {4, 5000, 7500, false}}, 1200, 700);
}

const char *const KRow = "14.03.2025;10:15:42;2.3;SetA;3x2;nein;M T;3;2;1;1;1;1;1;0;1;0;0;9,0;wiederholen;2.3;T";
const char *const KLine = "#Kringelfix-Klicks;1;14.03.2025;10:15:42;2.3;M T;3x2;1200x700;9000;0;"
                          "300,5100,4000,N 1200,1700,2600,T,0,1667,2500 2500,5000,2500,F,1,5000,2500 "
                          "2600,1600,2400,W,0,1667,2500 8000,1600,7600,T,3,1667,7500;"
                          "0,1667,2500,1 3,1667,7500,1 4,5000,7500,0";

void ExpectSameTrace(const TRoundTrace &A, const TRoundTrace &B)
{
    EXPECT_EQ(A.Moving, B.Moving);
    EXPECT_EQ(A.Cols, B.Cols);
    EXPECT_EQ(A.Rows, B.Rows);
    EXPECT_EQ(A.ItemCount, B.ItemCount);
    EXPECT_EQ(A.FieldW, B.FieldW);
    EXPECT_EQ(A.FieldH, B.FieldH);
    EXPECT_EQ(A.DurationMs, B.DurationMs);
    EXPECT_EQ(A.Dropped, B.Dropped);
    ASSERT_EQ(A.Clicks.size(), B.Clicks.size());
    for (std::size_t i = 0; i < A.Clicks.size(); ++i) {
        const TClickEvent &a = A.Clicks[i], &b = B.Clicks[i];
        EXPECT_EQ(std::tie(a.TimeMs, a.X, a.Y, a.Result, a.Item, a.ItemX, a.ItemY),
                  std::tie(b.TimeMs, b.X, b.Y, b.Result, b.Item, b.ItemX, b.ItemY))
            << "click " << i;
    }
    ASSERT_EQ(A.Targets.size(), B.Targets.size());
    for (std::size_t i = 0; i < A.Targets.size(); ++i)
        EXPECT_EQ(std::tie(A.Targets[i].Item, A.Targets[i].X, A.Targets[i].Y, A.Targets[i].Found),
                  std::tie(B.Targets[i].Item, B.Targets[i].X, B.Targets[i].Y, B.Targets[i].Found));
}

class ClickFile : public DataTest {};

// Holds a file as another program would (created first where it is missing).
class THeldLock {
public:
    explicit THeldLock(const QString &APath) : FHold((Touch(APath), APath)) { EXPECT_TRUE(FHold.Held()); }

private:
    static void Touch(const QString &APath)
    {
        QFile f(APath);
        EXPECT_TRUE(f.open(QIODevice::Append));
    }
    kf::TForeignHold FHold;
};

QString RoundKey(const QString &ARowText)
{
    TProtocolRow r;
    EXPECT_TRUE(ParseProtocolRow(ARowText, r));
    return RowKey(r);
}
} // namespace

TEST_F(ClickFile, LineTextReadsBackAndIsNoProtocolRow)
{
    const QByteArray line = ClickLineText(KRow, Trace());
    EXPECT_EQ(line, KLine);
    TClickLine back;
    ASSERT_TRUE(ParseClickLine(line, back));
    EXPECT_EQ(back.Key, RoundKey(KRow));
    ExpectSameTrace(back.Trace, Trace());
    QString key;
    ASSERT_TRUE(ClickLineKey(line, key));
    EXPECT_EQ(key, "14.03.2025;10:15:42;2.3;M T");

    // A reader of protocol rows alone, and the row parser itself, skip it.
    TProtocolRow row;
    EXPECT_FALSE(ParseProtocolRow(QString::fromUtf8(line), row));
    EXPECT_TRUE(RowsOfLines({QString::fromUtf8(line)}).isEmpty());

    // A moving board, positions outside the field while wrapping, dropped
    // clicks, and no click at all.
    TRoundTrace m;
    m.Moving = true;
    m.ItemCount = 40;
    m.FieldW = 1900;
    m.FieldH = 1000;
    m.DurationMs = 1500;
    m.Dropped = 7;
    m.Clicks = {{10, -2500, 12500, crHit, 39, -2400, 12000}};
    m.Targets = {{39, -100, 10400, true}, {0, 0, 0, false}};
    TClickLine mb;
    ASSERT_TRUE(ParseClickLine(ClickLineText(KRow, m), mb));
    ExpectSameTrace(mb.Trace, m);
    m.Clicks.clear();
    m.Targets = {{0, 0, 0, false}};
    ASSERT_TRUE(ParseClickLine(ClickLineText(KRow, m), mb));
    ExpectSameTrace(mb.Trace, m);

    EXPECT_TRUE(ClickLineText("not a row", Trace()).isEmpty());
}

// One change each to the good line; every one is refused, the line itself
// and those of later versions (more fields at the end) are read.
TEST_F(ClickFile, ReaderRefusesWhatCannotBe)
{
    struct TCase {
        const char *What;
        QByteArray From, To;
        bool Read;
    };
    const QByteArray good(KLine);
    const TCase cases[] = {
        {"the line itself", "", "", true},
        {"a later version with one more field", "#Kringelfix-Klicks;1;", "#Kringelfix-Klicks;2;", true},
        {"a later version's extra field", "4,5000,7500,0", "4,5000,7500,0;neu", true},
        {"another tag", "#Kringelfix-Klicks;", "#Kringelfix-Klick;", false},
        {"version 0", "Klicks;1;", "Klicks;0;", false},
        {"version not a number", "Klicks;1;", "Klicks;eins;", false},
        {"a field missing", ";0,1667,2500,1 3,1667,7500,1 4,5000,7500,0", "", false},
        {"no date", "14.03.2025", "31.02.2025", false},
        {"position label", ";2.3;", ";0.3;", false},
        {"grid too wide", ";3x2;", ";61x2;", false},
        {"grid without rows", ";3x2;", ";3x0;", false},
        {"moving board too big", ";3x2;", ";401;", false},
        {"field without height", ";1200x700;", ";1200x0;", false},
        {"negative duration", ";9000;", ";-1;", false},
        {"negative dropped count", ";9000;0;", ";9000;-3;", false},
        {"click after the end", "8000,1600,7600,T", "9001,1600,7600,T", false},
        {"clicks out of order", "2600,1600,2400,W", "2400,1600,2400,W", false},
        {"click far outside", "300,5100,4000,N", "300,12501,4000,N", false},
        {"position not a number", "300,5100,4000,N", "300,5100,4e3,N", false},
        {"unknown kind", "4000,N", "4000,X", false},
        {"empty click with an item", "4000,N ", "4000,N,1,2,3 ", false},
        {"hit without item", "2600,T,0,1667,2500", "2600,T", false},
        {"item beyond the board", "F,1,5000", "F,6,5000", false},
        {"wrong click on a target", "F,1,5000", "F,4,5000", false},
        {"hit on no target", "T,3,1667,7500;", "T,5,1667,7500;", false},
        {"the same item marked twice", "2500,5000,2500,F,1,5000,2500", "2500,5000,2500,F,0,5000,2500", false},
        {"repeat click on an unmarked item", "W,0,1667", "W,2,1667", false},
        {"found target without a hit", "4,5000,7500,0", "4,5000,7500,1", false},
        {"hit target listed as missed", "3,1667,7500,1", "3,1667,7500,0", false},
        {"target listed twice", "4,5000,7500,0", "3,5000,7500,0", false},
        {"found flag", "4,5000,7500,0", "4,5000,7500,2", false},
        {"two blanks between clicks", "N 1200", "N  1200", false},
        {"a target with three numbers", "4,5000,7500,0", "4,5000,0", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        QByteArray line = good;
        if (!c.From.isEmpty()) {
            ASSERT_TRUE(line.contains(c.From));
            line.replace(line.indexOf(c.From), c.From.size(), c.To);
        }
        TClickLine out;
        EXPECT_EQ(ParseClickLine(line, out), c.Read);
    }
    // Longer than any board can give.
    TClickLine out;
    QByteArray huge = good;
    huge.insert(huge.indexOf(";M T;") + 1, QByteArray(KMaxClickLineBytes, 'Z'));
    EXPECT_FALSE(ParseClickLine(huge, out));
    QString key;
    EXPECT_FALSE(ClickLineKey(huge, key));
}

TEST_F(ClickFile, LineFollowsItsRowWithBomAndHeader)
{
    const QString row = WriteProtocolRow(Entry());
    EXPECT_EQ(row, KRow);
    WriteClickLine("Anna", row, Trace());
    EXPECT_EQ(ClickPath("Anna"), Data("Protokolle/Anna.klicks.txt"));
    EXPECT_EQ(ClickPendingPath("Anna"), Data("Protokolle/Anna.klicks.ausstehend.txt"));
    EXPECT_EQ(ReadBytes(ClickPath("Anna")), KBom + KClickHeader + "\r\n" + KLine + "\r\n");
    const TClickTraces traces = ReadPlayerClicks("Anna");
    ASSERT_EQ(traces.size(), 1);
    ExpectSameTrace(traces.value(RoundKey(KRow)), Trace());

    // No player, or no row: nothing.
    WriteClickLine("", row, Trace());
    WriteClickLine("Bob", "", Trace());
    EXPECT_EQ(QDir(Data("Protokolle")).entryList(QDir::Files), QStringList({"Anna.csv", "Anna.klicks.txt"}));
}

TEST_F(ClickFile, LockedClickFileMakesTheLineWaitAndNeverTheRow)
{
    WriteClickLine("Anna", WriteProtocolRow(Entry()), Trace());
    {
        const THeldLock held(ClickPath("Anna"));
        SetNow(14, 11);
        WriteClickLine("Anna", WriteProtocolRow(Entry()), Trace());
        EXPECT_EQ(ReadPlayerRows("Anna").size(), 2); // the row is in
        EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
        EXPECT_EQ(ReadBytes(ClickPendingPath("Anna")).count("\r\n"), 1);
        EXPECT_EQ(ReadPlayerClicks("Anna").size(), 2); // readers see waiting lines
    }
    SetNow(14, 12);
    WriteClickLine("Anna", WriteProtocolRow(Entry()), Trace());
    EXPECT_FALSE(QFileInfo::exists(ClickPendingPath("Anna")));
    QStringList lines;
    AppendFileLines(lines, ClickPath("Anna"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].startsWith("#Kringelfix-Klicks;1;14.03.2025;11:00:00;"));
    EXPECT_TRUE(lines[3].startsWith("#Kringelfix-Klicks;1;14.03.2025;12:00:00;"));
    EXPECT_EQ(ReadPlayerClicks("Anna").size(), 3);
}

// A row that could reach neither the protocol nor its pending file stays in
// memory; its click line must not reach the disk before it (a killed program
// would leave a click line without a row), and both go out together.
TEST_F(ClickFile, LineOfARowHeldInMemoryWaitsInMemoryToo)
{
    WriteClickLine("Anna", WriteProtocolRow(Entry()), Trace());
    const QByteArray clicks = ReadBytes(ClickPath("Anna"));
    // A full disk for the protocol and its pending file only.
    kf::SetFileFaultHook([](kf::TFileOp AOp, const QString &APath) {
        const bool row = APath.endsWith(".csv") || APath.endsWith("Anna_ausstehend.txt");
        return row && (AOp == kf::TFileOp::Append || AOp == kf::TFileOp::WriteWhole) ? ENOSPC : 0;
    });
    SetNow(14, 11);
    WriteClickLine("Anna", WriteProtocolRow(Entry()), Trace());
    EXPECT_EQ(UnsavedRowCount(), 1);
    EXPECT_EQ(UnsavedClickLineCount(), 1);
    EXPECT_EQ(ReadBytes(ClickPath("Anna")), clicks);
    EXPECT_FALSE(QFileInfo::exists(ClickPendingPath("Anna")));
    EXPECT_EQ(ReadPlayerClicks("Anna").size(), 2);
    EXPECT_EQ(UnsavedRowFiles(), QStringList{ProtocolPath("Anna")});
    EXPECT_FALSE(RetryUnsavedRows());
    EXPECT_EQ(ReadBytes(ClickPath("Anna")), clicks);

    kf::SetFileFaultHook({});
    EXPECT_TRUE(RetryUnsavedRows());
    EXPECT_EQ(UnsavedClickLineCount(), 0);
    EXPECT_EQ(ReadPlayerRows("Anna").size(), 2);
    EXPECT_EQ(ReadBytes(ClickPath("Anna")).count("\r\n"), 3);
    ForgetUnsavedRowsForTesting();
    EXPECT_EQ(ReadPlayerClicks("Anna").size(), 2);
}

// The first valid line of a round counts; broken lines, lines of other
// versions' tags and a last line without its break are handled line by line.
TEST_F(ClickFile, ReaderTakesTheFirstValidLineOfEachRound)
{
    TRoundTrace other = Trace();
    other.DurationMs = 9500;
    const QByteArray second = ClickLineText(KRow, other);
    QByteArray broken = KLine;
    broken.chop(5);
    WriteBytes(ClickPath("Anna"), KBom + KClickHeader + "\n" + broken + "\r" + "rubbish\r\n" + KLine + "\r\n" + second);
    const TClickTraces t = ReadPlayerClicks("Anna");
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t.value(RoundKey(KRow)).DurationMs, 9000);

    const QSet<QString> none{"01.01.2025;10:00:00;1.0;A"};
    EXPECT_TRUE(ReadPlayerClicks("Anna", &none).isEmpty());
}

TEST_F(ClickFile, ResultsFileCarriesClickLinesAfterTheRows)
{
    WriteClickLine("Anna", WriteProtocolRow(Entry()), Trace());
    SetNow(14, 11);
    const QString row2 = WriteProtocolRow(Entry()); // a round without clicks recorded
    // A click line whose round is not in the protocol stays behind.
    QByteArray orphan = KLine;
    orphan.replace("10:15:42", "09:00:00");
    WriteBytes(ClickPath("Anna"), ReadBytes(ClickPath("Anna")) + orphan + "\r\n");

    const QString file = Data("Anna.kfprot");
    EXPECT_EQ(ExportResults("Anna", file), 2);
    QString player;
    QStringList lines;
    ASSERT_TRUE(ReadResultsFile(file, player, lines));
    EXPECT_EQ(lines, QStringList({KProtocolHeader, KRow, row2, KLine}));
    // A reader built on rows alone finds the two rows and nothing else.
    EXPECT_EQ(RowsOfLines(lines).size(), 2);

    // Into a therapist's folder that has neither: rows and the click line.
    SetDataFolderForTesting(Data("praxis"));
    int added = 0, present = 0;
    ASSERT_TRUE(ImportRows("Anna", lines, added, present));
    EXPECT_EQ(added, 2);
    EXPECT_EQ(ReadBytes(ClickPath("Anna")), KBom + KClickHeader + "\r\n" + KLine + "\r\n");
    // Again: nothing new.
    ASSERT_TRUE(ImportRows("Anna", lines, added, present));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(present, 2);
    EXPECT_EQ(ReadBytes(ClickPath("Anna")).count("\r\n"), 2);
}

// Rows imported earlier from a file without click lines: a later file with
// them adds the click lines although every row is already there; malformed,
// doubled and foreign lines are left out one by one.
TEST_F(ClickFile, ImportAddsMissingClickLinesLineByLine)
{
    const QStringList oldFile = {KProtocolHeader, KRow};
    int added = 0, present = 0;
    ASSERT_TRUE(ImportRows("Anna", oldFile, added, present));
    EXPECT_EQ(added, 1);
    EXPECT_FALSE(QFileInfo::exists(ClickPath("Anna"))); // exactly as before
    const QByteArray protocol = ReadBytes(ProtocolPath("Anna"));

    QByteArray foreign = KLine; // a round of someone else
    foreign.replace("10:15:42", "17:00:00");
    QByteArray impossible = KLine;
    impossible.replace("300,5100,4000,N", "300,99999,4000,N");
    const QStringList newFile = {KProtocolHeader, KRow, QString::fromUtf8(impossible), QString::fromUtf8(foreign),
                                 QString::fromUtf8(KLine), QString::fromUtf8(KLine)};
    ASSERT_TRUE(ImportRows("Anna", newFile, added, present));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), protocol);
    EXPECT_EQ(ReadBytes(ClickPath("Anna")), KBom + KClickHeader + "\r\n" + KLine + "\r\n");
}
