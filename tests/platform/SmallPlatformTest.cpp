// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"
#include "CommaText.h"
#include "Errors.h"
#include "Messages.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

// Covers comma-separated lists with quoting, messages, the clock with locale separators, and error
// texts. The message service and the clock are global, and tests replace them with scoped objects:
// TScriptedMessages and TFixedNow take over when built and give way when destroyed. That is why
// they sit in inner blocks, and the lines after those blocks check that the normal behaviour has
// returned.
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
    // Splitting must undo joining, even for ids made of nothing but a quote or a comma, and for an
    // empty id between others.
    for (const QStringList &ids : {QStringList{"a,b", "c"}, QStringList{"say \"hi\"", "x y"}, QStringList{"\"", ","},
                                   QStringList{"A", "", "B"}})
        EXPECT_EQ(kf::SplitCommaText(kf::JoinCommaText(ids)), ids) << kf::JoinCommaText(ids).toStdString();
    // Plain ids stay bare. A comma or quote puts the id in quotes, and an inner quote is doubled,
    // so q" becomes "q""".
    EXPECT_EQ(kf::JoinCommaText({"SetA", "Set,B", "q\""}), "SetA,\"Set,B\",\"q\"\"\"");
}

TEST(Messages, ScriptedServiceRecordsAndAnswers)
{
    {
        kf::TScriptedMessages script;
        // One answer for two questions: the first takes Yes, the second finds the queue empty.
        script.Queue(kf::TMessageResult::Yes);
        EXPECT_EQ(kf::AskYesNo("Frage?", "Titel"), kf::TMessageResult::Yes);
        EXPECT_EQ(kf::AskYesNoCancel("Noch eine?"), kf::TMessageResult::Cancel); // queue empty: closed
        kf::ShowError("Fehler!");
        // ShowError takes no answer but is recorded too, so the count is three.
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
    // The real clock also comes cut to whole seconds.
    EXPECT_EQ(kf::Now().time().msec(), 0);

    // Copies the current default locale. The default is process-wide, so it is put back at the end
    // of the test.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(kf::LocaleTimeSeparator(), ":");
    EXPECT_EQ(kf::LocaleDecimalSeparator(), ",");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(kf::LocaleDecimalSeparator(), ".");
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    // The Finnish separator depends on Qt's locale data, so the expected value is derived from the
    // short time format instead of being fixed.
    EXPECT_EQ(kf::LocaleTimeSeparator(), QLocale().timeFormat(QLocale::ShortFormat).contains('.') ? "." : ":");
    QLocale::setDefault(saved);
}

TEST(Errors, WriteErrorNamesTheFile)
{
    const kf::EWriteError e("/x/users.ini");
    EXPECT_EQ(e.Message(), "In /x/users.ini kann nicht geschrieben werden");
    EXPECT_STREQ(e.what(), "In /x/users.ini kann nicht geschrieben werden");
}

// What escapes an operation reaches the user as German with advice; only our
// own errors keep their text, a library's what() never shows.
TEST(Messages, FailuresAreShownInGermanWithAdvice)
{
    // The table below stores pointers to these objects, so they must outlive the loop.
    const kf::EWriteError write("/x/users.ini");
    const std::bad_alloc memory;
    const std::out_of_range range("vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)");
    const std::runtime_error runtime("basic_string: construction from null is not valid");
    const struct {
        const std::exception *Error;
        QString Expected;
    } cases[] = {
        {&write, "In /x/users.ini kann nicht geschrieben werden"},
        {&memory, "Arbeitsspeicher"},
        {&range, "Bitte beenden Sie das Programm und starten Sie es neu."},
        {&runtime, "Bitte beenden Sie das Programm und starten Sie es neu."},
    };
    for (const auto &c : cases) {
        // A new script for each case keeps the call count at one and the recorded text that of
        // this failure.
        kf::TScriptedMessages script;
        kf::ShowFailure(*c.Error);
        ASSERT_EQ(script.Calls().size(), 1);
        EXPECT_EQ(script.Calls()[0].Kind, kf::TMessageKind::Error);
        const QString text = script.Calls()[0].Text;
        EXPECT_TRUE(text.contains(c.Expected)) << text.toStdString();
        // The write error is exempt because its what() is the very text the user should see.
        if (c.Error != &write) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(c.Error->what()))) << text.toStdString();
        }
    }
}
