// SPDX-License-Identifier: GPL-3.0-or-later
#include "UPlan.h"

#include "Clock.h"
#include "CommaText.h"
#include "IniDocument.h"
#include "Messages.h"
#include "TextUtil.h"
#include "UDataFolder.h"
#include "USetLookup.h"
#include "UUserManager.h"

#include <QFile>
#include <algorithm>

// Moves a training plan between the TTrainingPlan record, the player store's "Plan..." keys and an
// INI plan file. The record counts levels from 0 while store, file and display count from 1, so
// StufeIndex and StufeToNumber convert on the way in and out. Dates and notes pass through text
// helpers that both formats share. ShowPlanNote and SelectedSetIds start from LoadPlan and heed
// the plan only while PlanInForce holds.
const QString KPlanSection = QStringLiteral("Kringelfix-Trainingsplan");

namespace {
// A plan file is a few hundred bytes; anything this big is not one.
constexpr qint64 KMaxPlanFileBytes = qint64(16) * 1024 * 1024;

QString Switch(bool AOn) { return AOn ? QStringLiteral("1") : QStringLiteral("0"); }

// max(v - 1, floor) without overflow for v = INT_MIN.
int StufeIndex(int AValue, int AFloor) { return int(std::max<qint64>(qint64(AValue) - 1, AFloor)); }

// Capping before adding 1 avoids overflow and writes the open end INT_MAX as 99. It reads back as
// 98, so an open end does not survive a round trip as INT_MAX.
int StufeToNumber(int AStufeTo) { return std::min(AStufeTo, 98) + 1; }
} // namespace

QDate ZeroDate() { return QDate(1899, 12, 30); }

QString PlanDateText(const QDate &ADate)
{
    return (ADate.isValid() ? ADate : ZeroDate()).toString(QStringLiteral("yyyy-MM-dd"));
}

QDate ParsePlanDate(const QString &AText)
{
    // The separators are not checked: "2024/03/05" parses like "2024-03-05". A missing or
    // unreadable part becomes 0, which the test below rejects.
    auto num = [&AText](qsizetype AFrom, qsizetype ALen) { return kf::StrToIntDef(AText.mid(AFrom, ALen), 0); };
    const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    // QDate accepts years before 1, so the year needs its own bound.
    if (y < 1 || y > 9999 || !QDate::isValid(y, m, d))
        return ZeroDate();
    return QDate(y, m, d);
}

QString EscapeNote(const QString &ANote)
{
    QString s = ANote;
    // Backslashes must be doubled first, or those inserted for line breaks below would be doubled
    // too. CR LF goes before LF so that a pair yields one \n, not two.
    s.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    s.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    s.remove(u'\r');
    return s;
}

// A single pass from left to right keeps an escaped backslash followed by "n" apart from a line
// break, which successive replacements would confuse. Breaks come back as CR LF, even where the
// note had a bare LF.
QString UnescapeNote(const QString &AText)
{
    QString r;
    r.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        // A backslash at the very end has no partner and is kept as it stands.
        if (c == u'\\' && i + 1 < AText.size()) {
            const QChar next = AText[++i];
            if (next == u'n')
                r += QStringLiteral("\r\n");
            else
                r += next;
        } else {
            r += c;
        }
    }
    return r;
}

TTrainingPlan DefaultPlan() { return TTrainingPlan(); }

bool PlanInForce(const TTrainingPlan &APlan) { return APlan.Exists && APlan.Active; }

void PlanRange(const TTrainingPlan &APlan, int AStufeCount, int &AFirst, int &ALast)
{
    // With 20 levels the default plan gives 0 to 19, and a plan starting at index 30 gives 19 to
    // 19. A count of 0 still gives 0 to 0, which keeps the clamp bounds in order.
    const int top = std::max(AStufeCount - 1, 0);
    AFirst = std::clamp(APlan.StufeFrom, 0, top);
    ALast = std::clamp(APlan.StufeTo, AFirst, top);
}

QString PlanRangeText(const TTrainingPlan &APlan, int AStufeCount)
{
    int first, last;
    PlanRange(APlan, AStufeCount, first, last);
    if (first == last)
        return QStringLiteral("Stufe %1").arg(first + 1);
    return QStringLiteral("Stufe %1 bis %2").arg(first + 1).arg(last + 1);
}

TTrainingPlan LoadPlan(const TUserManager *AStore, const QString &APlayer)
{
    TTrainingPlan p = DefaultPlan();
    if (!AStore || APlayer.isEmpty())
        return p;
    auto get = [&](const char *AKey, const QString &ADefault) {
        return AStore->GetUserString(APlayer, QString::fromLatin1(AKey), ADefault);
    };
    // RemovePlan leaves the other keys in the store, so nothing past this flag may be read once it
    // is off.
    p.Exists = get("PlanVorhanden", QStringLiteral("0")) == u"1";
    if (!p.Exists)
        return p;
    p.Active = get("PlanAktiv", QStringLiteral("1")) == u"1";
    p.StufeFrom = StufeIndex(kf::StrToIntDef(get("PlanStufeVon", QStringLiteral("1")), 1), 0);
    // The lower bound is the floor, so the range is never inverted: "5" to "3" becomes 4 to 4.
    p.StufeTo = StufeIndex(kf::StrToIntDef(get("PlanStufeBis", QStringLiteral("99")), 99), p.StufeFrom);
    p.Sets = get("PlanSaetze", QString());
    p.Neglect = get("PlanNeglect", QStringLiteral("1")) == u"1";
    p.FixedBack = get("PlanRuhig", QStringLiteral("0")) == u"1";
    p.Note = UnescapeNote(get("PlanHinweis", QString()));
    p.Author = get("PlanTherapeut", QString());
    p.Created = ParsePlanDate(get("PlanDatum", QString()));
    p.ForPlayer = get("PlanFuer", APlayer);
    return p;
}

void SavePlan(TUserManager &AStore, const TTrainingPlan &APlan)
{
    AStore.SetUserString(QStringLiteral("PlanVorhanden"), QStringLiteral("1"));
    AStore.SetUserString(QStringLiteral("PlanAktiv"), Switch(APlan.Active));
    // Widened before adding 1, since StufeFrom may be as large as INT_MAX.
    AStore.SetUserString(QStringLiteral("PlanStufeVon"), QString::number(qint64(APlan.StufeFrom) + 1));
    AStore.SetUserString(QStringLiteral("PlanStufeBis"), QString::number(StufeToNumber(APlan.StufeTo)));
    AStore.SetUserString(QStringLiteral("PlanSaetze"), APlan.Sets);
    AStore.SetUserString(QStringLiteral("PlanNeglect"), Switch(APlan.Neglect));
    AStore.SetUserString(QStringLiteral("PlanRuhig"), Switch(APlan.FixedBack));
    AStore.SetUserString(QStringLiteral("PlanHinweis"), EscapeNote(APlan.Note));
    AStore.SetUserString(QStringLiteral("PlanTherapeut"), APlan.Author);
    AStore.SetUserString(QStringLiteral("PlanDatum"), PlanDateText(APlan.Created));
    AStore.SetUserString(QStringLiteral("PlanFuer"), APlan.ForPlayer);
    // Forgets the day the note was last shown, so a plan saved today shows its note even if an
    // earlier one appeared today.
    AStore.SetUserString(QStringLiteral("PlanHinweisGezeigt"), QString());
}

void RemovePlan(TUserManager &AStore)
{
    AStore.SetUserString(QStringLiteral("PlanVorhanden"), QStringLiteral("0"));
    AStore.SetUserString(QStringLiteral("PlanAktiv"), QStringLiteral("0"));
}

void SetPlanActive(TUserManager &AStore, bool AActive)
{
    // Switching on has no effect after RemovePlan, because LoadPlan stops at PlanVorhanden.
    AStore.SetUserString(QStringLiteral("PlanAktiv"), Switch(AActive));
}

bool WritePlanFile(const TTrainingPlan &APlan, const QString &APath)
{
    kf::TIniDocument d;
    auto put = [&](const char *AKey, const QString &AValue) {
        return d.WriteString(KPlanSection, QString::fromLatin1(AKey), AValue);
    };
    // The chain stops at the first value the document refuses, and then no file is written. Exists
    // and Active are not stored; ReadPlanFile sets both.
    const bool ok = put("Spieler", APlan.ForPlayer) && put("Therapeut", APlan.Author) &&
                    put("Datum", PlanDateText(APlan.Created)) &&
                    put("StufeVon", QString::number(qint64(APlan.StufeFrom) + 1)) &&
                    put("StufeBis", QString::number(StufeToNumber(APlan.StufeTo))) && put("Saetze", APlan.Sets) &&
                    put("Neglecttaste", Switch(APlan.Neglect)) &&
                    put("RuhigerHintergrund", Switch(APlan.FixedBack)) && put("Hinweis", EscapeNote(APlan.Note));
    return ok && WriteHandedOverFile(APath, d.ToBytes());
}

bool ReadPlanFile(const QString &APath, TTrainingPlan &APlan)
{
    // The caller's plan is overwritten even when reading fails; it then holds the default, which
    // is not in force.
    APlan = DefaultPlan();
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly) || f.size() > KMaxPlanFileBytes)
        return false;
    const QByteArray bytes = f.readAll();
    // readAll returns whatever it got before an error, so only this check tells a partial plan
    // from a whole one.
    if (f.error() != QFileDevice::NoError)
        return false;
    kf::TIniDocument d;
    d.LoadFromBytes(bytes);
    if (!d.SectionExists(KPlanSection))
        return false;
    auto str = [&](const char *AKey) { return d.ReadString(KPlanSection, QString::fromLatin1(AKey), QString()); };
    auto num = [&](const char *AKey, int ADefault) {
        return d.ReadInteger(KPlanSection, QString::fromLatin1(AKey), ADefault);
    };
    APlan.Exists = true;
    APlan.Active = true;
    APlan.ForPlayer = str("Spieler");
    APlan.Author = str("Therapeut");
    APlan.Created = ParsePlanDate(str("Datum"));
    APlan.StufeFrom = StufeIndex(num("StufeVon", 1), 0);
    APlan.StufeTo = StufeIndex(num("StufeBis", 99), APlan.StufeFrom);
    APlan.Sets = str("Saetze");
    // Any number but 0 means on here, whereas the store's switches count only as on when exactly
    // "1".
    APlan.Neglect = num("Neglecttaste", 1) != 0;
    APlan.FixedBack = num("RuhigerHintergrund", 0) != 0;
    APlan.Note = UnescapeNote(str("Hinweis"));
    return true;
}

void ShowPlanNote(TUserManager &AStore)
{
    const TTrainingPlan plan = LoadPlan(&AStore, AStore.CurrentUser());
    if (!PlanInForce(plan) || plan.Note.trimmed().isEmpty())
        return;
    const QString today = PlanDateText(kf::Today());
    if (AStore.GetUserString(AStore.CurrentUser(), QStringLiteral("PlanHinweisGezeigt"), QString()) == today)
        return;
    // Marked before the message appears: if the store raises on writing, the note is not shown.
    AStore.SetUserString(QStringLiteral("PlanHinweisGezeigt"), today);
    QString text = QStringLiteral("Hinweis zu Ihrem Trainingsplan");
    if (!plan.Author.isEmpty())
        text += QStringLiteral(" von ") + plan.Author;
    text += QStringLiteral(":\r\n\r\n") + plan.Note;
    kf::ShowInformation(text);
}

QStringList SelectedSetIds(const TUserManager *AStore, const TSetLookup *ALibrary)
{
    const QString player = AStore ? AStore->CurrentUser() : QString();
    const TTrainingPlan plan = LoadPlan(AStore, player);
    QStringList ids;
    // A plan in force that names no sets leaves the player's own choice standing.
    if (PlanInForce(plan) && !plan.Sets.isEmpty())
        ids = kf::SplitCommaText(plan.Sets);
    else if (AStore)
        ids = kf::SplitCommaText(AStore->GetUserString(player, QStringLiteral("Sets"), QString()));
    // Runs backwards so that removing an entry does not shift those still to be checked. Without a
    // library every id is dropped and the result is empty.
    for (qsizetype i = ids.size() - 1; i >= 0; --i)
        if (!ALibrary || !ALibrary->HasSet(ids[i]))
            ids.removeAt(i);
    // Also reached when all of a plan's ids are unknown; the player's own choice is not tried
    // then.
    if (ids.isEmpty() && ALibrary)
        ids = ALibrary->LetterSetIds();
    return ids;
}
