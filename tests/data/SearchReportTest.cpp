// SPDX-License-Identifier: GPL-3.0-or-later
// The measures joined to the protocol: the means the history and the overview
// show, and the table saved for a spreadsheet program.
#include "DataFixture.h"

#include "UClickLine.h"
#include "USearchReport.h"

#include <cerrno>

namespace {
const QByteArray KBom("\xEF\xBB\xBF");

// The round of the click file tests: a 3 x 2 board on a field of 1200 x 700
// pixels, targets 0 (1667,2500) and 3 (1667,7500) hit at 1.2 s and 8 s, 4
// (5000,7500) missed, one wrong, one repeat and one empty click, 9 s.
const char *const KRow = "14.03.2025;10:15:42;2.3;SetA;3x2;nein;M T;3;2;1;1;1;1;1;0;1;0;0;9,0;wiederholen;2.3;T";
const char *const KLine = "#Kringelfix-Klicks;1;14.03.2025;10:15:42;2.3;M T;3x2;1200x700;9000;0;"
                          "300,5100,4000,N 1200,1700,2600,T,0,1667,2500 2500,5000,2500,F,1,5000,2500 "
                          "2600,1600,2400,W,0,1667,2500 8000,1600,7600,T,3,1667,7500;"
                          "0,1667,2500,1 3,1667,7500,1 4,5000,7500,0";

// The same board with only target 4 hit: CoC x = 1 - (-1/3) = 4/3.
QByteArray OtherRound(const char *ATime, const char *AHits = "1000,5000,7500,T,4,5000,7500",
                      const char *ASpots = "0,1667,2500,0 3,1667,7500,0 4,5000,7500,1")
{
    return QByteArray("#Kringelfix-Klicks;1;") + ATime + ";2.3;M T;3x2;1200x700;9000;0;" + AHits + ";" + ASpots;
}

QString RowAt(const char *ADateTime)
{
    QString r = KRow;
    return r.replace("14.03.2025;10:15:42", ADateTime);
}

TClickTraces Traces(const QList<QByteArray> &ALines)
{
    TClickTraces t;
    for (const QByteArray &l : ALines) {
        TClickLine c;
        EXPECT_TRUE(ParseClickLine(l, c)) << l.toStdString();
        t.insert(c.Key, c.Trace);
    }
    return t;
}

class SearchReport : public DataTest {};
} // namespace

TEST_F(SearchReport, DecimalComma)
{
    struct TCase {
        double Value;
        int Decimals;
        const char *Text;
    };
    for (const TCase &c : {TCase{0.6875, 3, "0,688"}, TCase{-0.35, 2, "-0,35"}, TCase{-0.0001, 2, "0,00"},
                           TCase{-0.4, 0, "0"}, TCase{1.0 / 3, 2, "0,33"}, TCase{9.0, 1, "9,0"},
                           TCase{-12.345, 1, "-12,3"}, TCase{std::nan(""), 2, ""}})
        EXPECT_EQ(DecimalComma(c.Value, c.Decimals), c.Text) << c.Value;
}

// Session means count the rounds that have a CoC: a round without click
// line, and one without a hit, stay out.
TEST_F(SearchReport, MeanOfTheRoundsThatHaveAValue)
{
    WriteBytes(ClickPath("Anna"), QByteArray(KLine) + "\r\n" + OtherRound("14.03.2025;11:00:00") + "\r\n" +
                                      OtherRound("14.03.2025;12:00:00", "1000,5000,2500,F,1,5000,2500",
                                                 "0,1667,2500,0 3,1667,7500,0 4,5000,7500,0"));
    const TRoundCocs t = ReadPlayerCocs("Anna");
    EXPECT_EQ(t.size(), 2); // the round without a hit has none
    const QString a = "14.03.2025;10:15:42;2.3;M T", b = "14.03.2025;11:00:00;2.3;M T",
                  none = "14.03.2025;12:00:00;2.3;M T", missing = "14.03.2025;13:00:00;2.3;M T";
    // x lo 1667, span 3333: the targets at -1, -1, 1, mean -1/3.
    // a: found -1, -1 -> -1 + 1/3 = -2/3; b: found 1 -> 4/3.
    EXPECT_NEAR(*MeanCocX(t, {a}), -2.0 / 3, 1e-4);
    EXPECT_NEAR(*MeanCocX(t, {a, b, none, missing}), (-2.0 / 3 + 4.0 / 3) / 2, 1e-4);
    EXPECT_FALSE(MeanCocX(t, {none, missing}).has_value());
    EXPECT_FALSE(MeanCocX(t, {}).has_value());
    const QSet<QString> only{b};
    EXPECT_EQ(ReadPlayerCocs("Anna", &only).keys(), QStringList{b});
}

TEST_F(SearchReport, LastTrainingDayOnly)
{
    WriteBytes(ProtocolPath("Anna"), KBom + KProtocolHeader.toUtf8() + "\r\n" +
                                         RowAt("13.03.2025;09:00:00").toUtf8() + "\r\n" + QByteArray(KRow) + "\r\n");
    WriteBytes(ClickPath("Anna"), OtherRound("13.03.2025;09:00:00") + "\r\n" + KLine + "\r\n");
    EXPECT_NEAR(*LastDayCocX("Anna", ReadPlayerRows("Anna")), -2.0 / 3, 1e-4);
    EXPECT_FALSE(LastDayCocX("Bob", ReadPlayerRows("Bob")).has_value());
}

// Worked by hand (aspect 1200 / 700, diagonal sqrt(1.7143² + 1) x 10000 =
// 19846.35): CoC x -2/3; CoC y: targets at -1, 1, 1 (mean 1/3), found -1 and
// 1 -> -1/3; start -1; two hits: no crossing, rate 0, no best R; distance
// 5000 / 19846.35 = 0.252; standard distance 2500 / 19846.35 = 0.126; time
// 6.8 s; Q 2/3 x 2/9 = 0.148.
TEST_F(SearchReport, TableLineOfARound)
{
    TProtocolRow row, plain;
    ASSERT_TRUE(ParseProtocolRow(KRow, row));
    ASSERT_TRUE(ParseProtocolRow(RowAt("13.03.2025;09:00:00"), plain)); // no click line: no table line
    EXPECT_EQ(MeasureTableLines({plain, row}, Traces({KLine})),
              QStringList{"14.03.2025;10:15:42;2.3;M T;3x2;3;2;1;1;1;9,0;-0,667;-0,333;-1,000;0;0,000;;"
                          "0,252;0,126;6,80;0,148"});
    EXPECT_EQ(KMeasuresHeader.count(u';'), 20);

    // Targets from a results file of elsewhere that read like a formula.
    QString formula = KRow;
    formula.replace(";M T;", ";=1+2;");
    QByteArray formulaLine = KLine;
    formulaLine.replace(";M T;", ";=1+2;");
    ASSERT_TRUE(ParseProtocolRow(formula, row));
    EXPECT_TRUE(MeasureTableLines({row}, Traces({formulaLine}))
                    .value(0)
                    .startsWith("14.03.2025;10:15:42;2.3;'=1+2;3x2;"));
    ASSERT_TRUE(ParseProtocolRow(KRow, row));

    WriteBytes(ProtocolPath("Anna"), KBom + KProtocolHeader.toUtf8() + "\r\n" + QByteArray(KRow) + "\r\n");
    WriteBytes(ClickPath("Anna"), QByteArray(KLine) + "\r\n");
    const QString file = Data("aus/Anna Messwerte.csv");
    EXPECT_EQ(ExportSearchMeasures("Anna", file), 1);
    const QByteArray line = MeasureTableLines({row}, Traces({KLine})).first().toUtf8();
    EXPECT_EQ(ReadBytes(file), KBom + KMeasuresHeader.toUtf8() + "\r\n" + line + "\r\n");
    kf::SetFileFaultHook([](kf::TFileOp, const QString &) { return ENOSPC; });
    EXPECT_EQ(ExportSearchMeasures("Anna", file), -1);
}
