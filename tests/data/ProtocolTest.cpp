// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataFixture.h"

#include "IniFile.h"

#include <cerrno>

namespace {
// The UTF-8 byte-order mark, spelt out because the tests compare whole files byte by byte.
const QByteArray KBom("\xEF\xBB\xBF");

// The round of the example row: 14.03.2025;10:15:42;2.3;SetA;7x4;nein;M T;...
TProtocolEntry Entry(const QString &APlayer = "Anna")
{
    TProtocolEntry e;
    e.Player = APlayer;
    e.SetName = "SetA";
    e.Targets = "M T";
    // Stufe counts from 0 but Level is printed as it is, so 1 and 3 appear as "2.3" in the row.
    e.Stufe = 1;
    e.Level = 3;
    e.NextStufe = 1;
    e.NextLevel = 3;
    e.Cols = 7;
    e.Rows = 4;
    // Equal to 7 times 4, so the size column reads "7x4". A count that does not match the grid is
    // printed as a plain number instead.
    e.ItemCount = 28;
    // Eleven counts in the order of the row's columns, then the duration in milliseconds: 23400
    // becomes "23,4". The values are given by position, so reordering the fields of the struct
    // would shift them.
    e.Stats = {6, 5, 1, 1, 3, 2, 0, 1, 0, 1, 0, 23400};
    e.Outcome = ocSame;
    e.Edition = u'T';
    return e;
}

// The row expected for Entry() at the fixture's starting time. It has 22 columns, and its date and
// time come from the test clock, not from the entry.
const char *const KExample = "14.03.2025;10:15:42;2.3;SetA;7x4;nein;M T;6;5;1;1;3;2;0;1;0;1;0;23,4;wiederholen;2.3;T";

QByteArray Header() { return KBom + KProtocolHeader.toUtf8() + "\r\n"; }

// Builds a full row of 22 columns for tests that need only time, position or result to vary. The
// position fills two columns, the one played and the next one.
QString Row(const char *ADate, const char *ATime, const char *APos = "1.0", const char *AResult = "wiederholen")
{
    return QString("%1;%2;%3;S;5x5;nein;A;1;1;0;0;1;0;0;0;0;0;0;1,0;%4;%3;T").arg(ADate, ATime, APos, AResult);
}

class Protocol : public DataTest {};

// Holds the protocol as another program would (a spreadsheet program).
class THeldLock {
public:
    // The check makes a failed hold visible; otherwise a test would go on with a file that isn't
    // locked. The hold ends with the object, so the tests limit it with a block.
    explicit THeldLock(const QString &APath) : FHold(APath) { EXPECT_TRUE(FHold.Held()); }

private:
    kf::TForeignHold FHold;
};

// Another instance of the program inside a write.
class THeldFolder {
public:
    // Takes the lock on the whole folder, not on one file, and keeps it until the object goes out
    // of scope.
    explicit THeldFolder(const QString &AFolder) : FLock(AFolder) { EXPECT_TRUE(FLock.Held()); }

private:
    kf::TFolderLock FLock;
};
} // namespace

TEST_F(Protocol, FirstRowCreatesFolderBomHeaderAndRow)
{
    ASSERT_FALSE(QFileInfo::exists(Data("Protokolle")));
    WriteProtocolRow(Entry());
    EXPECT_EQ(ProtocolPath("Anna"), Data("Protokolle/Anna.csv"));
    EXPECT_EQ(PendingPath("Anna"), Data("Protokolle/Anna_ausstehend.txt"));
    EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), Header() + KExample + "\r\n");
    // 21 separators make 22 columns, the same number that RowColumns demands of a data row.
    EXPECT_EQ(KProtocolHeader.count(';'), 21);

    TProtocolEntry e;
    WriteProtocolRow(e); // no player: nothing
    // The file list shows that the entry without a player created no file under a substitute name
    // either.
    EXPECT_EQ(QDir(Data("Protokolle")).entryList(QDir::Files), QStringList{"Anna.csv"});
}

TEST_F(Protocol, RowColumns)
{
    TProtocolEntry e = Entry();
    // A semicolon in free text would add a column, so it is written as a comma.
    e.SetName = "Set;A";
    e.Targets = "M;T";
    e.Moving = true;
    e.ItemCount = 30;
    e.Outcome = ocDown;
    e.Edition = u'P';
    e.Stats.DurationMs = 9960;
    SetNow(4, 9, 5, 7);
    const QString row = ProtocolRowText(e);
    // 30 items do not fill the 7 by 4 grid, so the plain count stands in the size column. 9960 ms
    // rounds up to 10,0, and day, month and time are padded to two digits.
    EXPECT_EQ(row, "04.03.2025;09:05:07;2.3;Set,A;30;ja;M,T;6;5;1;1;3;2;0;1;0;1;0;10,0;Rückstufung;2.3;P");
    EXPECT_EQ(row.count(';'), 21);
    e.Outcome = ocUp;
    e.NextStufe = 2;
    e.NextLevel = 0;
    EXPECT_TRUE(ProtocolRowText(e).endsWith(";fehlerfrei;3.0;P"));

    // Tenths of a second, with halves rounded up: 49 ms gives 0,0 and 50 ms gives 0,1. Long rounds
    // stay in seconds, so ten minutes read 600,0.
    const struct {
        qint64 Ms;
        const char *Text;
    } durations[] = {{0, "0,0"}, {49, "0,0"}, {50, "0,1"}, {23449, "23,4"}, {61250, "61,3"}, {600000, "600,0"}};
    for (const auto &d : durations) {
        e.Stats.DurationMs = d.Ms;
        EXPECT_EQ(ProtocolRowText(e).split(';')[18], d.Text) << d.Ms;
    }
    // The decimal sign follows the default locale. The comma and the point are both harmless to
    // the columns, which are split at semicolons.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    e.Stats.DurationMs = 23400;
    EXPECT_EQ(ProtocolRowText(e).split(';')[18], "23.4");
}

TEST_F(Protocol, FileSafeNamesStayInTheProtocolFolder)
{
    // Characters that can't stand in a file name become one underscore each, and so do control
    // characters. A name that is empty or only blanks becomes "Spieler", but blanks around a real
    // name are kept. Two dots alone may stay, because the ending added to them makes an ordinary
    // file name.
    const struct {
        const char *Name;
        const char *File;
    } cases[] = {
        {"Anna", "Anna"},   {"A/B:C", "A_B_C"}, {"??", "__"},        {"  ", "Spieler"},
        {"", "Spieler"},    {"..", ".."},       {"../../x", ".._.._x"}, {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {" Anna ", " Anna "}, {"Tab\tNul", "Tab_Nul"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileSafeName(c.Name), c.File) << c.Name;
        const QFileInfo fi(ProtocolPath(c.Name));
        // Checks the resulting folder and not just the text, so that no name in the table leads
        // out of "Protokolle".
        EXPECT_EQ(fi.absolutePath() + "/", QDir::cleanPath(Data("Protokolle")) + "/") << c.Name;
        EXPECT_EQ(QFileInfo(PendingPath(c.Name)).absolutePath(), fi.absolutePath()) << c.Name;
    }
    // Built from a QChar because a zero in the table's C strings would end them early.
    EXPECT_EQ(FileSafeName(QString("a") + QChar(0) + "b"), "a_b");
    WriteProtocolRow(Entry("../../escape"));
    EXPECT_TRUE(QFileInfo::exists(Data("Protokolle/.._.._escape.csv")));
}

TEST_F(Protocol, LockedProtocolCollectsRowsInThePendingFile)
{
    WriteProtocolRow(Entry());
    // The protocol must exist before it can be held. Its bytes are kept to show later that nothing
    // was written to it and that new rows were only appended.
    const QByteArray start = ReadBytes(ProtocolPath("Anna"));
    QStringList rows;
    {
        THeldLock lock(ProtocolPath("Anna"));
        for (int i = 1; i <= 3; ++i) {
            SetNow(14, 11, i);
            WriteProtocolRow(Entry());
            // ProtocolRowText takes the current test time, so the expected text has to be made
            // before the clock moves on.
            rows << ProtocolRowText(Entry());
        }
        EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), start);
        // The pending file holds bare rows, with no byte-order mark and no header, so they can be
        // appended to the protocol as they are.
        EXPECT_EQ(ReadBytes(PendingPath("Anna")), (rows.join("\r\n") + "\r\n").toUtf8());
        EXPECT_EQ(ReadPlayerRows("Anna").size(), 4); // readers see the waiting rows
    }
    SetNow(14, 11, 4);
    WriteProtocolRow(Entry());
    rows << ProtocolRowText(Entry());
    // The waiting rows go in first and the new one last, which keeps the protocol in the order of
    // play.
    EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), start + (rows.join("\r\n") + "\r\n").toUtf8());
    EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));

    // A spreadsheet program's lock file counts as a lock too.
    WriteBytes(Data("Protokolle/.~lock.Anna.csv#"), "x");
    SetNow(14, 12);
    WriteProtocolRow(Entry());
    EXPECT_TRUE(QFileInfo::exists(PendingPath("Anna")));
    QFile::remove(Data("Protokolle/.~lock.Anna.csv#"));
    SetNow(14, 13);
    WriteProtocolRow(Entry());
    EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
    // One first row, three collected under the lock, one that merged them, one held back by the
    // lock file and one that merged that: seven in all.
    EXPECT_EQ(ReadPlayerRows("Anna").size(), 7);
}

// The program writes pending files only with CR LF and no mark; people and
// other tools write them with a byte-order mark, other line breaks or no break
// at the end. They go into the protocol line by line, so that every row read
// before the merge is read after it, in order, and the protocol stays clean.
TEST_F(Protocol, PendingFilesOfOtherToolsMergeLineByLine)
{
    // Times and positions differ, so a lost, doubled or swapped row shows up in the comparison.
    const QString old = Row("14.03.2025", "08:00:00", "1.1"), p1 = Row("14.03.2025", "09:00:00", "1.2"),
                  p2 = Row("14.03.2025", "10:00:00", "1.3");
    const QByteArray a = p1.toUtf8(), b = p2.toUtf8();
    const struct {
        const char *Name;
        QByteArray Pending;
        bool P1InProtocol; // a kill after the append left it in both places
    } cases[] = {
        {"mark, CR LF", KBom + a + "\r\n" + b + "\r\n", false},
        {"LF", a + "\n" + b + "\n", false},
        {"CR", a + "\r" + b + "\r", false},
        {"no last break", a + "\r\n" + b, false},
        {"mark, LF, no last break", KBom + a + "\n" + b, false},
        {"two files glued, each with its mark", KBom + a + "\r\n" + KBom + b + "\r\n", false},
        {"blank lines", "\r\n" + a + "\r\n\r\n" + b + "\n\n", false},
        {"already merged row, CR", a + "\r" + b, true},
        {"already merged row, mark", KBom + a + "\n" + b + "\n", true},
    };
    // Each form of the pending file is tried with a protocol that already has an older row and
    // without that row. When p1 is already merged, a protocol with at least p1 exists in both
    // rounds.
    for (const auto &c : cases) {
        for (bool hadProtocol : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (hadProtocol ? "" : ", new protocol"));
            // The round before left its merged protocol behind.
            QFile::remove(ProtocolPath("Anna"));
            // The rows expected from reading. p1 is listed once, even in the cases where it stands
            // in both files.
            QStringList before = {p1, p2};
            if (hadProtocol || c.P1InProtocol) {
                QByteArray protocol = Header();
                if (hadProtocol)
                    protocol += old.toUtf8() + "\r\n";
                if (c.P1InProtocol)
                    protocol += a + "\r\n";
                WriteBytes(ProtocolPath("Anna"), protocol);
            }
            if (hadProtocol)
                before.prepend(old);
            WriteBytes(PendingPath("Anna"), c.Pending);
            QStringList got;
            for (const TProtocolRow &r : ReadPlayerRows("Anna"))
                got << r.Line;
            // Reading comes before the merge and must already skip the doubled row and ignore
            // marks and blank lines.
            EXPECT_EQ(got, before);

            SetNow(14, 11);
            WriteProtocolRow(Entry());
            const QStringList after = before + QStringList{ProtocolRowText(Entry())};
            // Comparing bytes proves that there is one mark at the very start, that each break is
            // CR LF and that p1 was not appended a second time.
            EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), Header() + (after.join("\r\n") + "\r\n").toUtf8());
            EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
        }
    }

    // While the protocol is locked, the rows wait in the pending file, now in
    // the program's own form.
    WriteBytes(ProtocolPath("Anna"), Header() + old.toUtf8() + "\r\n");
    WriteBytes(PendingPath("Anna"), KBom + a + "\n" + b);
    {
        THeldLock lock(ProtocolPath("Anna"));
        WriteProtocolRow(Entry());
    }
    EXPECT_EQ(ReadBytes(PendingPath("Anna")), a + "\r\n" + b + "\r\n" + ProtocolRowText(Entry()).toUtf8() + "\r\n");
    // One row from the protocol, two that were waiting and the new one.
    EXPECT_EQ(ReadPlayerRows("Anna").size(), 4);
}

TEST_F(Protocol, RowsThatCannotBeWrittenWaitInMemory)
{
    WriteProtocolRow(Entry());
    const QByteArray start = ReadBytes(ProtocolPath("Anna"));
    // A full disk: the append fails half-way, and so does the pending file.
    kf::SetFileFaultHook([](kf::TFileOp AOp, const QString &) {
        return AOp == kf::TFileOp::Append || AOp == kf::TFileOp::WriteWhole ? ENOSPC : 0;
    });
    SetNow(14, 11);
    WriteProtocolRow(Entry());
    SetNow(14, 12);
    WriteProtocolRow(Entry());
    EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), start); // no half row
    EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
    EXPECT_EQ(UnsavedRowCount(), 2);
    EXPECT_EQ(UnsavedRowFiles(), QStringList{ProtocolPath("Anna")});
    // Rows held in memory are read like the others: one on disk and two waiting.
    EXPECT_EQ(ReadPlayerRows("Anna").size(), 3);
    // The fault still holds, so the retry reports failure, and both rows must stay in memory for
    // the next step.
    EXPECT_FALSE(RetryUnsavedRows());

    // Only the protocol is blocked now: all waiting rows go to the pending file.
    kf::SetFileFaultHook([](kf::TFileOp AOp, const QString &) { return AOp == kf::TFileOp::Append ? EIO : 0; });
    SetNow(14, 13);
    WriteProtocolRow(Entry());
    EXPECT_EQ(UnsavedRowCount(), 0);
    // Two rows from memory and the new one, each with its line break.
    EXPECT_EQ(ReadBytes(PendingPath("Anna")).count("\r\n"), 3);

    // The vanished folder: rows wait in memory and go out at close.
    kf::SetFileFaultHook([](kf::TFileOp, const QString &) { return ENOENT; });
    SetNow(14, 14);
    WriteProtocolRow(Entry());
    // Only the newest row is in memory; the other three are already in the pending file.
    EXPECT_EQ(UnsavedRowCount(), 1);
    // The fault has to be lifted first, as the retry needs the real file operations.
    kf::SetFileFaultHook({});
    EXPECT_TRUE(RetryUnsavedRows());
    EXPECT_EQ(UnsavedRowCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
    const TProtocolRows rows = ReadPlayerRows("Anna");
    ASSERT_EQ(rows.size(), 5);
    // The rows were made at 10, 11, 12, 13 and 14 o'clock, so the hour grows with the index. This
    // shows that the order survived the way through memory and the pending file.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(rows[i].When.time().hour(), 10 + i);
    // One break for the header and five for the rows, so no row was written twice.
    EXPECT_EQ(ReadBytes(ProtocolPath("Anna")).count("\r\n"), 6);
}

// Another instance that keeps the folder lock beyond its patience (hung, or
// a network share gone slow): nothing may be lost and nothing taken twice.
TEST_F(Protocol, AFolderHeldTooLongKeepsRowsInMemoryAndRefusesTheImport)
{
    WriteProtocolRow(Entry());
    const QByteArray start = ReadBytes(ProtocolPath("Anna"));
    // Sets how long a write waits for the folder lock, so the test needn't sit through the usual
    // wait.
    kf::SetFolderLockWaitForTesting(30);
    {
        const THeldFolder held(QFileInfo(ProtocolPath("Anna")).path());
        SetNow(14, 11);
        WriteProtocolRow(Entry());
        EXPECT_EQ(UnsavedRowCount(), 1);
        EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), start);
        // The pending file lies in the same folder, so it may not be written without the lock
        // either. The row stays in memory instead.
        EXPECT_FALSE(QFileInfo::exists(PendingPath("Anna")));
        EXPECT_FALSE(RetryUnsavedRows());
        int added = -1, present = -1;
        // The import reports failure while the lock is held, and the check below shows that the
        // protocol was left as it was.
        EXPECT_FALSE(ImportRows("Anna", {KProtocolHeader, Row("15.03.2025", "09:00:00")}, added, present));
        EXPECT_EQ(ReadBytes(ProtocolPath("Anna")), start);
    }
    {
        // The player store does not give up a change for a stuck holder.
        const THeldFolder held(FDir.path());
        kf::TIniFile ini(Data("users.ini"));
        EXPECT_TRUE(ini.WriteString("Anna", "Stufe", "3"));
        EXPECT_EQ(ini.ReadString("Anna", "Stufe", ""), "3");
    }

    // Once the holder lets go, the waiting row goes out before the next one.
    SetNow(14, 12);
    WriteProtocolRow(Entry());
    EXPECT_EQ(UnsavedRowCount(), 0);
    const TProtocolRows rows = ReadPlayerRows("Anna");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].When.time().hour(), 11);
    EXPECT_EQ(rows[2].When.time().hour(), 12);
    // Header and three rows: the row that waited in memory was written once, although a retry had
    // been tried in between.
    EXPECT_EQ(ReadBytes(ProtocolPath("Anna")).count("\r\n"), 4);
}

TEST_F(Protocol, ParsingLines)
{
    // A position label becomes ten times the Stufe counted from 0, plus the level: "2.3" gives 13
    // and "3.12" gives 32. A bad date or position rejects the row, but a bad time only sets
    // midnight. A result text that isn't recognised counts as S. The edition is trimmed and a
    // small p is raised, and a row without that column is accepted with a blank.
    const struct {
        QString Line;
        bool Ok;
        QDateTime When;
        int Pos;
        char16_t Outcome;
        char16_t Edition;
    } cases[] = {
        {KExample, true, QDateTime(QDate(2025, 3, 14), QTime(10, 15, 42)), 13, 'S', 'T'},
        {Row("01.02.2024", "08:00:00", "3.12", "fehlerfrei"), true, QDateTime(QDate(2024, 2, 1), QTime(8, 0)), 32, 'P', 'T'},
        {Row("01.02.2024", "25:00:00", "1.0", "Fehlerfrei!"), true, QDateTime(QDate(2024, 2, 1), QTime(0, 0)), 0, 'P', 'T'},
        {Row("01.02.2024", "xx", "1.0", "Rückstufung"), true, QDateTime(QDate(2024, 2, 1), QTime(0, 0)), 0, 'D', 'T'},
        {Row("01.02.2024", "08:00:00", "1.0", "RÜCK"), true, QDateTime(QDate(2024, 2, 1), QTime(8, 0)), 0, 'S', 'T'},
        {Row("29.02.2024", "08:00:00", "2.9", ""), true, QDateTime(QDate(2024, 2, 29), QTime(8, 0)), 19, 'S', 'T'},
        {Row("01.02.2024", "08:00:00").chopped(2), true, QDateTime(QDate(2024, 2, 1), QTime(8, 0)), 0, 'S', ' '},
        {Row("01.02.2024", "08:00:00").chopped(1) + " p ", true, QDateTime(QDate(2024, 2, 1), QTime(8, 0)), 0, 'S', 'P'},
        {Row("01.02.2024", "08:00:00").chopped(1) + "ü", true, QDateTime(QDate(2024, 2, 1), QTime(8, 0)), 0, 'S', u'ü'},
        {KProtocolHeader, false, {}, 0, 0, 0},
        {"", false, {}, 0, 0, 0},
        {"a;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p;q;r;s;t", false, {}, 0, 0, 0}, // 20 fields
        {Row("31.02.2024", "08:00:00"), false, {}, 0, 0, 0},
        {Row("01.02.0000", "08:00:00"), false, {}, 0, 0, 0},
        {Row("01.02.2024", "08:00:00", "0.5"), false, {}, 0, 0, 0},
        {Row("01.02.2024", "08:00:00", "x"), false, {}, 0, 0, 0},
        {Row("01.02.2024", "08:00:00", "2.x"), false, {}, 0, 0, 0},
    };
    for (const auto &c : cases) {
        TProtocolRow r;
        ASSERT_EQ(ParseProtocolRow(c.Line, r), c.Ok) << c.Line.toStdString();
        // The remaining fields are compared only for accepted lines.
        if (!c.Ok)
            continue;
        // Equality of QDateTime compares points in time, so the date and the clock time are
        // checked on their own as well.
        EXPECT_EQ(r.When, c.When) << c.Line.toStdString();
        EXPECT_EQ(r.When.date(), c.When.date());
        EXPECT_EQ(r.When.time(), c.When.time());
        EXPECT_EQ(r.Pos, c.Pos) << c.Line.toStdString();
        EXPECT_EQ(r.Outcome, QChar(c.Outcome)) << c.Line.toStdString();
        EXPECT_EQ(r.Edition, QChar(c.Edition)) << c.Line.toStdString();
        // The line is kept exactly as it was read, even where single values were repaired.
        EXPECT_EQ(r.Line, c.Line);
    }
    TProtocolRow r;
    ASSERT_TRUE(ParseProtocolRow(KExample, r));
    // The columns with 3 and 2 in the example are not among the parsed values, so ErrorsL starts
    // at the 0 after them.
    EXPECT_EQ(std::vector<int>({r.Targets, r.Hits, r.Errors, r.Missed, r.ErrorsL, r.ErrorsR, r.MissedL, r.MissedR,
                                r.Neglect, r.NextPos}),
              std::vector<int>({6, 5, 1, 1, 0, 1, 0, 1, 0, 13}));
    // 21 columns, so just enough. Text and empty fields count as 0, blanks around a number are
    // ignored and a negative number is kept. The last field, 1.1, gives the next position 1.
    ASSERT_TRUE(ParseProtocolRow("01.01.2024;10:00:00;1.0;S;5x5;nein;A;x;-2; 3 ;;;;;;;;;;;1.1", r));
    EXPECT_EQ(std::vector<int>({r.Targets, r.Hits, r.Errors, r.Missed, r.NextPos}), std::vector<int>({0, -2, 3, 0, 1}));

    // -1 means that the label is no position. The first part starts at 1 and the second at 0, and
    // both must be present.
    const struct {
        const char *Label;
        int Pos;
    } labels[] = {{"3.12", 32}, {"1.0", 0}, {"2.4", 14}, {"0.5", -1}, {"x", -1}, {"2", -1},
                  {"2.", -1},   {".3", -1}, {"-1.3", -1}, {"1.-1", -1}, {"10.9", 99}};
    for (const auto &l : labels)
        EXPECT_EQ(ParsePosition(QString(l.Label)), l.Pos) << l.Label;
}

TEST_F(Protocol, ReadingSortsStablyAndIncludesThePendingFile)
{
    const QString a = Row("02.03.2025", "10:00:00", "1.1"), b = Row("02.03.2025", "10:00:00", "1.2"),
                  c = Row("01.03.2025", "09:00:00", "1.3"), pending = Row("28.02.2025", "23:59:59", "1.4");
    // The last line lacks its line break; a blank line and junk are skipped.
    WriteBytes(ProtocolPath("Anna"), Header() + (a + "\r\n\r\njunk\n" + b + "\r" + c).toUtf8());
    WriteBytes(PendingPath("Anna"), (pending + "\r\n").toUtf8());
    const TProtocolRows rows = ReadPlayerRows("Anna");
    QStringList got;
    for (const auto &r : rows)
        got << r.Line;
    // Sorted by time across both files. a and b have the same time and keep their order in the
    // file, which a sort that isn't stable could swap.
    EXPECT_EQ(got, QStringList({pending, c, a, b}));

    QStringList lines;
    AppendFileLines(lines, ProtocolPath("Anna"));
    // The raw lines in file order, with the header, the blank line and the junk but without the
    // byte-order mark. Sorting and filtering are left to ReadPlayerRows.
    EXPECT_EQ(lines, QStringList({KProtocolHeader, a, "", "junk", b, c}));
    AppendFileLines(lines, Data("missing.csv"));
    // A missing file adds nothing and keeps the lines already collected.
    EXPECT_EQ(lines.size(), 6);
    EXPECT_TRUE(ReadPlayerRows("Nobody").isEmpty());
}
