// SPDX-License-Identifier: GPL-3.0-or-later
// Names, authors, notes and set names from files and users, made to look like
// markup, go through the real dialogs and the real message boxes: every label
// and box that shows them is in plain text and shows them exactly as they are.
#include "Clock.h"
#include "DialogFixture.h"
#include "UExchange.h"
#include "UPlan.h"
#include "UPlanDialog.h"
#include "USettings.h"
#include "UWelcome.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <deque>

using kf::TMessageButtons;
using kf::TMessageKind;
using kf::TMessageResult;

namespace {

// The program's own message boxes, answered from a queue by clicking the
// button once the box is up; records what the box itself holds.
class TAnsweredQtMessages : public kf::TMessageService {
public:
    // The format is recorded twice because the box and the label inside it each have their own
    // text format, and the label is what the user reads.
    struct TSeen {
        Qt::TextFormat BoxFormat, LabelFormat;
        QString Text;
    };

    // Installs itself for its own lifetime and puts the previous service back in the destructor,
    // so instances must end in the reverse order of their creation. Copying is ruled out because a
    // copy's destructor would restore the service a second time.
    TAnsweredQtMessages() { FPrevious = kf::SetMessageService(this); }
    ~TAnsweredQtMessages() override { kf::SetMessageService(FPrevious); }
    TAnsweredQtMessages(const TAnsweredQtMessages &) = delete;
    TAnsweredQtMessages &operator=(const TAnsweredQtMessages &) = delete;

    // Answers are used first in, first out, one per box. A box that finds the queue empty gets the
    // answer that closing it would give.
    void Queue(TMessageResult AAnswer) { FAnswers.push_back(AAnswer); }
    const QList<TSeen> &Seen() const { return FSeen; }
    // Empties only the record of boxes seen; answers still queued stay.
    void Clear() { FSeen.clear(); }

    // The real service blocks in the box's event loop until it is answered. A timer running in
    // that loop therefore reads the box and clicks the button, and the result returned is the one
    // the real service makes of that click.
    TMessageResult Show(TMessageKind AKind, const QString &ATitle, const QString &AText,
                        TMessageButtons AButtons) override
    {
        TMessageResult answer = kf::ClosedAnswer(AButtons);
        if (!FAnswers.empty()) {
            answer = FAnswers.front();
            FAnswers.pop_front();
        }
        // May live on the stack and capture by reference, because the real Show below returns only
        // after the box has closed.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Until the box is up the active modal widget may be missing or be another dialog; the
            // cast then yields null and the next tick tries again.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stops before anything is recorded, so that one box gives exactly one entry.
            poll.stop();
            // Qt gives the label with the main text of a QMessageBox this object name. If it were
            // not found, the fallback of AutoText and an empty text below would fail the checks
            // instead of passing unnoticed.
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            FSeen.push_back({box->textFormat(), label ? label->textFormat() : Qt::AutoText,
                             label ? label->text() : QString()});
            // An answer the box has no button for rejects the box, as otherwise the blocked call
            // would hang the test.
            if (QAbstractButton *b = box->button(Button(answer)))
                b->click();
            else
                box->reject();
        });
        poll.start();
        return FReal.Show(AKind, ATitle, AText, AButtons);
    }

private:
    static QMessageBox::StandardButton Button(TMessageResult AAnswer)
    {
        switch (AAnswer) {
        case TMessageResult::Ok: return QMessageBox::Ok;
        case TMessageResult::Yes: return QMessageBox::Yes;
        case TMessageResult::No: return QMessageBox::No;
        case TMessageResult::Cancel: return QMessageBox::Cancel;
        }
        return QMessageBox::NoButton;
    }

    kf::TQtMessageService FReal;
    std::deque<TMessageResult> FAnswers;
    QList<TSeen> FSeen;
    TMessageService *FPrevious = nullptr;
};

// What a tooltip shows of its text.
QString ShownToolTip(const QString &ATip)
{
    // Qt tooltips guess the format from the text. A plain text passes through unchanged; one that
    // looks like markup is rendered as HTML and read back, so an escaped name comes out as the
    // reader sees it.
    if (!Qt::mightBeRichText(ATip))
        return ATip;
    QTextDocument doc;
    doc.setHtml(ATip);
    return doc.toPlainText();
}

// Different ways to go wrong: a simple tag, an image reference, tags left open, an entity that
// would turn into another character, and tags mixed with a bare ampersand and an umlaut.
const QString KHostile[] = {
    QStringLiteral("<b>Anna</b>"),
    QStringLiteral("<img src=\"/tmp/kf-bild.png\">"),
    QStringLiteral("<table><tr><td>Zelle"),
    QStringLiteral("A &lt; B"),
    QStringLiteral("<h1>Groß</h1> & <i>klein</i>"),
};

// Fixture for dialogs that show foreign text. FBoxes is built after the DialogTest base and
// destroyed before it, so during a test the real message boxes answer and afterwards the earlier
// service is back.
class PlainTextTest : public kftest::DialogTest {
protected:
    TAnsweredQtMessages FBoxes;

    // Both checks are needed: a plain label holding escaped text would show the escapes, and the
    // right text in a label that guesses its format could be rendered as markup.
    void ExpectLabel(const QLabel *ALabel, const QString &AText, const QString &AName) const
    {
        EXPECT_EQ(ALabel->textFormat(), Qt::PlainText) << AName.toStdString();
        EXPECT_EQ(ALabel->text(), AText) << AName.toStdString();
    }
    void ExpectBoxes(const QStringList &ATexts, const QString &AName) const
    {
        // Stops this helper on a wrong number of boxes, before the loop would index past the end
        // of the record.
        ASSERT_EQ(FBoxes.Seen().size(), ATexts.size()) << AName.toStdString();
        for (int i = 0; i < ATexts.size(); ++i) {
            EXPECT_EQ(FBoxes.Seen()[i].BoxFormat, Qt::PlainText) << AName.toStdString();
            EXPECT_EQ(FBoxes.Seen()[i].LabelFormat, Qt::PlainText) << AName.toStdString();
            EXPECT_EQ(FBoxes.Seen()[i].Text, ATexts[i]) << AName.toStdString();
        }
    }
    // The bytes are flushed when the QFile goes out of scope, so the file is complete once the
    // function returns.
    void WriteFile(const QString &APath, const QByteArray &ABytes) const
    {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
    }
};

TEST_F(PlainTextTest, PlayerSelection)
{
    for (const QString &name : KHostile) {
        // Clears out the player of the previous round, so that the name under test is the only one
        // and the single-player greeting applies.
        for (const QString &u : FUsers->GetUsers())
            FUsers->DeleteUser(u);
        FUsers->SaveUser(name);

        TFormWelcome single(nullptr, 'P');
        single.SetUserManager(FUsers.get());
        single.show();
        ExpectLabel(single.LabelSingle(), QStringLiteral("Viel Freude beim Spielen, %1.").arg(name), name);

        FBoxes.Clear();
        // Answering No keeps the player, which the last check of the loop confirms.
        FBoxes.Queue(TMessageResult::No);
        TFormWelcome list(nullptr, 'T');
        list.SetUserManager(FUsers.get());
        list.show();
        ASSERT_EQ(list.ListBoxUsers()->currentItem()->text(), name);
        list.ButtonDeleteUserClick();
        ExpectBoxes({QStringLiteral("Spieler \"%1\" mit allen Fortschritten löschen?").arg(name)}, name);
        EXPECT_TRUE(FUsers->UserExists(name));
    }
}

TEST_F(PlainTextTest, SettingsNameThePlayerAndTheSets)
{
    int n = 0;
    for (const QString &name : KHostile) {
        // A set whose "set.ini" gives it the name.
        const QString root = FDir.filePath(QStringLiteral("odd%1").arg(n++));
        QDir().mkpath(root + QStringLiteral("/Satz"));
        // Three letter images are what the tooltip later counts as "3 Buchstaben".
        QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        for (const char *c : {"A", "B", "C"})
            img.save(root + QStringLiteral("/Satz/%1.png").arg(QLatin1String(c)));
        WriteFile(root + QStringLiteral("/Satz/set.ini"), "[Zeichensatz]\nName=" + name.toUtf8() + "\n");
        TGlyphLibrary library;
        library.LoadFolder(root);
        ASSERT_EQ(library.Count(), 1);
        // Makes sure the odd name really arrived from the file; otherwise the checks on the
        // dialogs would prove nothing about it.
        ASSERT_EQ(library.GetSet(0)->Name(), name);

        // The player gets the same name as the set, so one pass covers both the heading and the
        // list.
        MakePlayer(name);
        TFormSettings dlg(nullptr, library, *FUsers, FStufen, true);
        dlg.show();
        ExpectLabel(dlg.LabelPlayer(), QStringLiteral("Einstellungen für ") + name, name);
        const QListWidgetItem *row = dlg.CheckListSets()->item(0);
        // Compares what the reader sees, not the raw tooltip, which may hold the name escaped.
        EXPECT_EQ(ShownToolTip(row->toolTip()), name + QStringLiteral("  (3 Buchstaben)")) << name.toStdString();

        TFormPlan plan(nullptr, *FUsers, library, FStufen, true);
        EXPECT_EQ(plan.ListSets()->item(0)->text(), name);
    }
}

TEST_F(PlainTextTest, TrainingPlanLinesQuestionsAndNote)
{
    kf::TFixedNow now(QDateTime(QDate(2025, 3, 14), QTime(9, 0)));
    for (const QString &name : KHostile) {
        MakePlayer(name);
        TTrainingPlan p = DefaultPlan();
        p.Exists = true;
        p.Active = true;
        p.Author = name;
        // Different from the current player, so the state line adds for whom the plan was made and
        // the import has to ask.
        p.ForPlayer = name + QStringLiteral(" 2");
        p.Note = name + QStringLiteral("\r\n<br>Bitte <u>täglich</u> üben.");
        p.Created = QDate(2025, 3, 1);
        SavePlan(*FUsers, p);

        {
            TFormPlan dlg(nullptr, *FUsers, FLibrary, FStufen, false);
            ExpectLabel(dlg.LabelHead(), QStringLiteral("Trainingsplan für ") + name, name);
            ExpectLabel(dlg.LabelState(),
                        QStringLiteral("Plan vom 01.03.2025 von %1 (erstellt für %1 2) - wird angewendet.").arg(name),
                        name);
            // The stored note has CR LF line ends, while a QPlainTextEdit returns its text with LF
            // alone. The message box at the end gets the stored form unchanged.
            EXPECT_EQ(dlg.MemoNote()->toPlainText(), name + QStringLiteral("\n<br>Bitte <u>täglich</u> üben."));

            // A plan file written for another player: the question names him.
            const QString file = FDir.filePath(QStringLiteral("fremd.kfplan"));
            ASSERT_TRUE(WritePlanFile(p, file));
            FFiles.Queue(file);
            FBoxes.Clear();
            // Declining leaves the stored plan as it was for the note check that follows.
            FBoxes.Queue(TMessageResult::No);
            dlg.ButtonImportClick();
            ExpectBoxes({QStringLiteral("Der Plan wurde für \"%1 2\" erstellt.\r\nTrotzdem für \"%1\" übernehmen?")
                             .arg(name)},
                        name);
        }

        // The daily note at the start of a session.
        FBoxes.Clear();
        Set("PlanHinweisGezeigt", QString());
        ShowPlanNote(*FUsers);
        // The note is appended after arg has run, so its text is not searched for place markers.
        ExpectBoxes({QStringLiteral("Hinweis zu Ihrem Trainingsplan von %1:\r\n\r\n").arg(name) + p.Note}, name);
    }
}

TEST_F(PlainTextTest, ResultsImportQuestionAndReport)
{
    MakePlayer("Bert");
    int n = 0;
    for (QString name : KHostile) {
        // The header line separates its fields with semicolons, so the entity in "A &lt; B" would
        // cut the name short; it becomes "A &lt, B".
        name.replace(u';', u','); // as the export writes it
        const QString file = FDir.filePath(QStringLiteral("r%1.kfprot").arg(n++));
        // A byte order mark and the header line, with no result rows after it; hence the report of
        // 0 rounds taken over and 0 already present.
        WriteFile(file, "\xEF\xBB\xBF#Kringelfix-Ergebnisse;Spieler=" + name.toUtf8() + ";Weitergegeben=14.03.2025 18:30\r\n");
        FFiles.Queue(file);
        FBoxes.Clear();
        // Only the question needs an answer. The report box finds the queue empty and is closed
        // with its default.
        FBoxes.Queue(TMessageResult::Yes);
        const TImportOutcome r = ImportResultsCommand(nullptr, *FUsers, true);
        EXPECT_TRUE(r.PlayerCreated) << name.toStdString();
        // Bert is named in every pass, so creating a player by import must not make that player
        // the current one.
        ExpectBoxes({QStringLiteral("Den Spieler \"%1\" gibt es hier noch nicht.\r\n\r\nJa: als neuen Spieler "
                                    "anlegen\r\nNein: dem aktuellen Spieler \"Bert\" zuordnen")
                         .arg(name),
                     QStringLiteral("0 Durchgänge übernommen, 0 waren schon vorhanden.")},
                    name);
    }
}

} // namespace
