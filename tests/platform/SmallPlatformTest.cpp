// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"
#include "CommaText.h"
#include "Errors.h"
#include "Messages.h"

#include <QLocale>
#include <gtest/gtest.h>

TEST(CommaText, SplitAndJoin)
{
    struct TCase {
        QString Text;
        QStringList Ids;
    };
    const TCase cases[] = {
        {"", {}},
        {"SetA,SetB", {"SetA", "SetB"}},
        {" A , B", {" A ", " B"}},                     // blanks belong to the ids
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"a,,b", {"a", "", "b"}},
        {"a\"b,c", {"a\"b", "c"}},                    // a quote inside an unquoted id
        {"\"open", {"open"}},                          // unterminated quote
    };
    for (const TCase &c : cases)
        EXPECT_EQ(kf::SplitCommaText(c.Text), c.Ids) << c.Text.toStdString();
    for (const QStringList &ids : {QStringList{"a,b", "c"}, QStringList{"say \"hi\"", "x y"}, QStringList{"\"", ","},
                                   QStringList{"A", "", "B"}})
        EXPECT_EQ(kf::SplitCommaText(kf::JoinCommaText(ids)), ids) << kf::JoinCommaText(ids).toStdString();
    EXPECT_EQ(kf::JoinCommaText({"SetA", "Set,B", "q\""}), "SetA,\"Set,B\",\"q\"\"\"");
}

TEST(Messages, ScriptedServiceRecordsAndAnswers)
{
    {
        kf::TScriptedMessages script;
        script.Queue(kf::TMessageResult::Yes);
        EXPECT_EQ(kf::AskYesNo("Frage?", "Titel"), kf::TMessageResult::Yes);
        EXPECT_EQ(kf::AskYesNoCancel("Noch eine?"), kf::TMessageResult::Cancel); // queue empty: closed
        kf::ShowError("Fehler!");
        ASSERT_EQ(script.Calls().size(), 3);
        EXPECT_EQ(script.Calls()[0].Title, "Titel");
        EXPECT_EQ(script.Calls()[0].Buttons, kf::TMessageButtons::YesNo);
        EXPECT_EQ(script.Calls()[1].Buttons, kf::TMessageButtons::YesNoCancel);
        EXPECT_EQ(script.Calls()[2].Kind, kf::TMessageKind::Error);
        EXPECT_EQ(&kf::Messages(), &script);
    }
    EXPECT_EQ(kf::AskYesNo("nobody answers"), kf::TMessageResult::No); // the console fallback is back
}

TEST(Clock, FixedNowAndLocaleSeparators)
{
    const QDateTime t(QDate(2025, 3, 14), QTime(10, 15, 42));
    {
        kf::TFixedNow fixed(t);
        EXPECT_EQ(kf::Now(), t);
        EXPECT_EQ(kf::Today(), QDate(2025, 3, 14));
    }
    EXPECT_NE(kf::Now(), t);
    EXPECT_EQ(kf::Now().time().msec(), 0);

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(kf::LocaleTimeSeparator(), ":");
    EXPECT_EQ(kf::LocaleDecimalSeparator(), ",");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(kf::LocaleDecimalSeparator(), ".");
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    EXPECT_EQ(kf::LocaleTimeSeparator(), QLocale().timeFormat(QLocale::ShortFormat).contains('.') ? "." : ":");
    QLocale::setDefault(saved);
}

TEST(Errors, WriteErrorNamesTheFile)
{
    const kf::EWriteError e("/x/users.ini");
    EXPECT_EQ(e.Message(), "In /x/users.ini kann nicht geschrieben werden");
    EXPECT_STREQ(e.what(), "In /x/users.ini kann nicht geschrieben werden");
}
