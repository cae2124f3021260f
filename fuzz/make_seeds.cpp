// SPDX-License-Identifier: GPL-3.0-or-later
// Writes seed inputs for the fuzz targets with the program's own writers, so
// the fuzzers start from real files: a level file, a player store, a
// protocol with its click file and its results file, a plan file and small
// images.
#include "IniDocument.h"
#include "UDataFolder.h"
#include "UPlan.h"
#include "UProtocol.h"
#include "UUserManager.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {
void Put(const QString &APath, const QByteArray &ABytes)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    if (f.open(QIODevice::WriteOnly))
        f.write(ABytes);
}

QByteArray Read(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString data = out.filePath(QStringLiteral("scratch"));
    QDir().mkpath(data);
    SetDataFolderForTesting(data);

    // Level file.
    Put(out.filePath("ini/stufen.ini"),
        "\xEF\xBB\xBF[Stufe 1]\r\nSpalten=5\r\nZeilen=3\r\nB0=X | O L\r\n[Stufe 2]\r\nBewegt=1\r\nAnzahl=45\r\n"
        "Tempo=0,08\r\nB5=a b|c\r\n");
    Put(out.filePath("ini/set.ini"), "[Zeichensatz]\r\nName=Fett\r\nEinfaerben=rahmen\r\nKachel= ff8000 \r\n");

    // Player store with odd names, then a protocol and its results file.
    TUserManager users;
    for (const QString &n : {QStringLiteral("Anna"), QStringLiteral("[x]=;"), QStringLiteral("Bert_Solved")})
        users.SaveUser(n);
    users.SetCurrentUser(QStringLiteral("Anna"));
    users.SetUserString(QStringLiteral("Stufe"), QStringLiteral("2"));
    Put(out.filePath("ini/users.ini"), Read(data + QStringLiteral("/users.ini")));

    for (int i = 0; i < 3; ++i) {
        TProtocolEntry e;
        e.Player = QStringLiteral("Anna");
        e.SetName = QStringLiteral("Fett; schwarz");
        e.Targets = QStringLiteral("X");
        e.Stufe = 0;
        e.Level = i;
        e.NextStufe = 0;
        e.NextLevel = i + 1;
        e.Cols = 5;
        e.Rows = 3;
        e.ItemCount = 15;
        e.Stats.Targets = 4;
        e.Stats.Hits = 4 - i;
        e.Stats.Missed = i;
        e.Stats.DurationMs = 12345 + i;
        e.Outcome = i ? ocSame : ocUp;
        // Its search: an empty click, the hits, a wrong and a repeat click;
        // the last round on a moving board, a character beyond the edge.
        TRoundTrace t;
        t.Moving = i == 2;
        t.Cols = t.Moving ? 0 : 5;
        t.Rows = t.Moving ? 0 : 3;
        t.ItemCount = 15;
        t.FieldW = 1904;
        t.FieldH = 990;
        t.DurationMs = e.Stats.DurationMs;
        t.Dropped = i;
        t.Clicks.push_back({300, 5000, 5000, crEmpty, -1, 5000, 5000});
        for (int k = 0; k < 4 - i; ++k)
            t.Clicks.push_back({1000 * (k + 1), 1000 + 2000 * k, 1667, crHit, k, 1000 + 2000 * k, k == 3 ? -900 : 1667});
        t.Clicks.push_back({9000, 3000, 5000, crError, 7, 3000, 5000});
        t.Clicks.push_back({9500, 1000, 1667, crRepeat, 0, 1000, 1667});
        for (int k = 0; k < 4; ++k)
            t.Targets.push_back({k, 1000 + 2000 * k, 1667, k < 4 - i});
        WriteClickLine(e.Player, WriteProtocolRow(e), t);
    }
    Put(out.filePath("protocol/protocol.csv"), Read(ProtocolPath(QStringLiteral("Anna"))));
    Put(out.filePath("clicks/anna.klicks.txt"), Read(ClickPath(QStringLiteral("Anna"))));
    ExportResults(QStringLiteral("Anna"), out.filePath("results/anna.kfprot"));

    // Plan file.
    TTrainingPlan plan = DefaultPlan();
    plan.Exists = plan.Active = true;
    plan.ForPlayer = QStringLiteral("Anna");
    plan.Author = QStringLiteral("Dr. Weiß");
    plan.StufeFrom = 1;
    plan.StufeTo = 2;
    plan.Sets = QStringLiteral("Fett,\"a,b\"");
    plan.Note = QStringLiteral("Zeile 1\r\nC:\\Pfad");
    plan.Created = QDate(2026, 12, 20);
    WritePlanFile(plan, out.filePath("plan/plan.kfplan"));
    Put(out.filePath("plan/note.txt"), EscapeNote(plan.Note).toUtf8());

    // Images.
    QImage img(24, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(4, 4, 16, 24, QColor(20, 20, 20));
    p.end();
    QDir().mkpath(out.filePath("image"));
    img.save(out.filePath("image/a.png"), "PNG");
    img.convertToFormat(QImage::Format_RGB32).save(out.filePath("image/a.jpg"), "JPEG", 80);

    QDir(data).removeRecursively();
    return 0;
}
