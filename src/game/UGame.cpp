// SPDX-License-Identifier: GPL-3.0-or-later
#include "UGame.h"

#include "IniDocument.h"
#include "RandomGen.h"
#include "Rounding.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// ---------------------------------------------------------------------------
// Level table

namespace {

// Reads the level table from INI text and runs the rounds of a search game on it. SetPosition
// picks the place in the table, NewRound builds the board, and Tick ends the fly-in and starts the
// search. Click and NeglectSwap work only during the search; Finish counts what was missed and
// lets DecideNext work out the next position, which Advance then takes over. The caller passes in
// the time in milliseconds, and it must come from one clock throughout. Item positions are in
// cells on a still board and in fractions of the field when characters move.
const char *const BuiltInTable =
    "[Stufe 1]\n"
    "Spalten=5\nZeilen=3\nMaxFehler=2\nZielanteil=25\nB0=X | O L\nZ0=4 | 0 8\n"
    "[Stufe 2]\n"
    "Spalten=7\nZeilen=4\nMaxFehler=2\nZielanteil=20\nB0=M T | B E N\nZ0=1 4 | 7 9\n"
    "[Stufe 3]\n"
    "Spalten=11\nZeilen=6\nMaxFehler=2\nZielanteil=20\nB0=X | K I W A M\nZ0=7 | 1 2 4\n"
    "[Stufe 4]\n"
    "Bewegt=1\nAnzahl=45\nTempo=0.05\nMaxFehler=3\nZielanteil=20\nB0=4 | 7 9\nZ0=4 | 7 9\n";

// Stands in for text that does not parse; keep it equal to the "0.05" that ReadSpeed uses for a
// missing key.
constexpr float DefaultSpeed = 0.05f;

// One character at a time, as glyph sets upper-case their file names: a
// character whose upper case is more than one ("ß" is "SS") stays as it is, and
// a letter written decomposed (A and a combining diaeresis) is the one letter.
QString NormaliseChars(const QString &AText)
{
    const QString composed = AText.normalized(QString::NormalizationForm_C);
    QString r;
    r.reserve(composed.size());
    for (QChar c : composed) {
        c = c.toUpper();
        // Blanks and punctuation drop out and a repeated character keeps its first place: "x, o X"
        // gives "XO". A character's place later serves as its glyph number, so repeats would give
        // one character two numbers.
        if ((c.isLetter() || c.isDigit()) && !r.contains(c))
            r.append(c);
    }
    return r;
}

// Decimal comma or point, whatever the user's locale; junk gives the default.
float ReadSpeed(const kf::TIniDocument &ADoc, const QString &ASection)
{
    QString text = ADoc.ReadString(ASection, QStringLiteral("Tempo"), QStringLiteral("0.05"));
    // Only the first comma becomes a point. A second one makes the conversion fail, since group
    // separators are rejected, and the default is used.
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0)
        text[comma] = u'.';
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double d = c.toDouble(text, &ok);
    // "inf", "nan" and values beyond float would freeze or lose the characters.
    if (!ok || !std::isfinite(d) || !std::isfinite(static_cast<float>(d)))
        return DefaultSpeed;
    return static_cast<float>(d);
}

// A value out of range goes to the nearer limit, not to the default: "Spalten=99" gives 60, a
// missing key gives 6.
int ReadClamped(const kf::TIniDocument &ADoc, const QString &ASection, const char *AKey, int ADefault,
                int AMin, int AMax)
{
    return std::clamp(ADoc.ReadInteger(ASection, QString::fromLatin1(AKey), ADefault), AMin, AMax);
}

// A missing section reads as all defaults.
TStufeDef ReadStufe(const kf::TIniDocument &ADoc, const QString &ASection)
{
    constexpr int Big = std::numeric_limits<int>::max();
    TStufeDef d;
    d.Cols = ReadClamped(ADoc, ASection, "Spalten", 6, 1, 60);
    d.Rows = ReadClamped(ADoc, ASection, "Zeilen", 4, 1, 40);
    d.Moving = ADoc.ReadInteger(ASection, QStringLiteral("Bewegt"), 0) != 0;
    d.MovingCount = ReadClamped(ADoc, ASection, "Anzahl", 40, 2, 400);
    d.Speed = ReadSpeed(ADoc, ASection);
    d.SizePercent = ReadClamped(ADoc, ASection, "Groesse", 100, 30, 200);
    d.MaxErrors = ReadClamped(ADoc, ASection, "MaxFehler", 2, 0, Big);
    d.TargetPercent = ReadClamped(ADoc, ASection, "Zielanteil", 20, 1, 90);
    // The first entry is the default for the other nine, so a section with only B0 and Z0 uses the
    // same characters on all ten levels.
    const QString b0 = ADoc.ReadString(ASection, QStringLiteral("B0"), QStringLiteral("X | O"));
    const QString z0 = ADoc.ReadString(ASection, QStringLiteral("Z0"), QStringLiteral("4 | 7"));
    for (int i = 0; i < 10; ++i) {
        d.Letters[i] = ParseLevelDef(ADoc.ReadString(ASection, QStringLiteral("B%1").arg(i), b0));
        d.Digits[i] = ParseLevelDef(ADoc.ReadString(ASection, QStringLiteral("Z%1").arg(i), z0));
    }
    return d;
}

std::vector<TStufeDef> ReadStufen(const kf::TIniDocument &ADoc)
{
    std::vector<TStufeDef> r;
    // Sections must be numbered from 1 without a gap: with "Stufe 1" and "Stufe 3" only the first
    // is read. Section n lands at index n - 1.
    for (int n = 1;; ++n) {
        const QString section = QStringLiteral("Stufe %1").arg(n);
        if (!ADoc.SectionExists(section))
            break;
        r.push_back(ReadStufe(ADoc, section));
    }
    return r;
}

} // namespace

// "X | O L" gives the target X and the distractors O and L. Without a bar all characters are
// targets; a second bar is dropped like other punctuation.
TLevelDef ParseLevelDef(const QString &AText)
{
    TLevelDef r;
    const qsizetype bar = AText.indexOf(u'|');
    if (bar < 0) {
        r.Targets = NormaliseChars(AText);
    } else {
        r.Targets = NormaliseChars(AText.left(bar));
        r.Distractors = NormaliseChars(AText.mid(bar + 1));
    }
    return r;
}

// A file that is missing, cannot be loaded or has no "Stufe 1" section leads to the built-in
// table. The file name is remembered even then.
void TStufenList::LoadFromFile(const QString &AFileName)
{
    FFileName = AFileName;
    kf::TIniDocument doc;
    if (!QFileInfo(AFileName).isFile() || !doc.LoadFromFile(AFileName)) {
        LoadBuiltIn();
        return;
    }
    FItems = ReadStufen(doc);
    FBuiltIn = false;
    if (FItems.empty())
        LoadBuiltIn();
}

// Goes through the same reader as a file, so the same limits and defaults apply. The table text
// must stay within Latin-1.
void TStufenList::LoadBuiltIn()
{
    kf::TIniDocument doc;
    doc.LoadFromText(QString::fromLatin1(BuiltInTable));
    FItems = ReadStufen(doc);
    FBuiltIn = true;
}

void TStufenList::LoadFromText(const QString &AText)
{
    kf::TIniDocument doc;
    doc.LoadFromText(AText);
    FItems = ReadStufen(doc);
    FBuiltIn = false;
    if (FItems.empty())
        LoadBuiltIn();
}

// Returns a copy and clamps the index. An empty list gives the defaults of ReadStufe, a 6 x 4
// board with X among O, so callers need not check for one.
TStufeDef TStufenList::Get(int AIndex) const
{
    if (FItems.empty())
        return ReadStufe(kf::TIniDocument(), QStringLiteral("Stufe 1"));
    return FItems[std::clamp(AIndex, 0, Count() - 1)];
}

int StufeItemCount(const TStufeDef &ADef)
{
    return ADef.Moving ? ADef.MovingCount : ADef.Cols * ADef.Rows;
}

// The number shown is the first error count that DecideNext answers with a step down:
// "MaxFehler=2" reads "ab 3 Fehlern".
QString DescribeStufe(const TStufeDef &ADef)
{
    const QString board = ADef.Moving
                              ? QStringLiteral("%1 bewegte Zeichen").arg(ADef.MovingCount)
                              : QStringLiteral("%1 × %2 Zeichen").arg(ADef.Cols).arg(ADef.Rows);
    // 64 bits: "MaxFehler" has no upper limit.
    return board + QStringLiteral(", Rückstufung ab %1 Fehlern").arg(static_cast<qint64>(ADef.MaxErrors) + 1);
}

// Looks in the given folder, then one and two levels above it. If none has the file, the path in
// the folder itself is returned, and LoadFromFile then falls back to the built-in table. An empty
// folder means the current directory.
QString FindStufenFile(const QString &AProgramFolder)
{
    QString d = AProgramFolder;
    if (!d.isEmpty() && !d.endsWith(u'/') && !d.endsWith(u'\\'))
        d += u'/';
    const QString first = d + QStringLiteral("Stufen.ini");
    for (const QString &p : {first, d + QStringLiteral("../Stufen.ini"), d + QStringLiteral("../../Stufen.ini")})
        if (QFileInfo(p).isFile())
            return p;
    return first;
}

// ---------------------------------------------------------------------------
// Easing

float EaseOutCubic(float AT)
{
    // Fast at first, slow at the end: at half time 1 - 0.125 = 0.875 of the way is done.
    const float r = 1.0f - AT;
    return 1.0f - r * r * r;
}

float EaseInOutCubic(float AT)
{
    // Both branches give 0.5 at half time, so the motion has no jump there; at a quarter of the
    // time only 0.0625 of the way is done.
    if (AT < 0.5f)
        return 4.0f * AT * AT * AT;
    const float r = -2.0f * AT + 2.0f;
    return 1.0f - r * r * r / 2.0f;
}

// ---------------------------------------------------------------------------
// Round model: set-up

TGame::TGame(TStufenList *AStufen)
    : FStufen(AStufen), FRangeTo(std::numeric_limits<int>::max())
{
}

// The first number counts from 1, the level from 0: index 0 with level 3 is "1.3".
QString TGame::StufeLabel(int AStufe, int ALevel)
{
    return QStringLiteral("%1.%2").arg(AStufe + 1).arg(ALevel);
}

int TGame::StufenCount() const
{
    return FStufen ? FStufen->Count() : 0;
}

// The next position is set along with the current one, so an Advance without a finished round
// changes nothing.
void TGame::SetPosition(int AStufe, int ALevel)
{
    FStufe = std::clamp(AStufe, 0, std::max(StufenCount() - 1, 0));
    FLevel = std::clamp(ALevel, 0, 9);
    FNextStufe = FStufe;
    FNextLevel = FLevel;
}

// Limits only the steps between Stufen in DecideNext; the current position is not moved. A
// reversed range shrinks to its lower end: 5 to 2 becomes 5 to 5.
void TGame::SetRange(int AFrom, int ATo)
{
    FRangeFrom = std::max(AFrom, 0);
    FRangeTo = std::max(ATo, FRangeFrom);
}

TStufeDef TGame::CurrentDef() const
{
    return FStufen ? FStufen->Get(FStufe) : TStufenList().Get(0);
}

namespace {
// A uniformly chosen position of AAvail whose character is in neither
// AExclude1 nor AExclude2; -1 if there is none. One draw.
qsizetype PickFree(const QString &AAvail, const QString &AExclude1, const QString &AExclude2)
{
    auto free = [&](QChar c) { return !AExclude1.contains(c) && !AExclude2.contains(c); };
    int n = 0;
    for (QChar c : AAvail)
        if (free(c))
            ++n;
    if (n == 0)
        return -1;
    // Counts off the free characters: in "ABCD" without B there are three, and k = 1 passes over A
    // and stops at C, index 2.
    int k = kf::Random(n);
    for (qsizetype i = 0; i < AAvail.size(); ++i)
        if (free(AAvail[i]) && k-- == 0)
            return i;
    return -1;
}
} // namespace

// For a non-empty AAvail this gives at least one target and distractors that are never targets
// too. Listed characters come first, and random ones from the set fill the gaps.
void TGame::ChooseChars(const TLevelDef &ALevel, const QString &AAvail, QString &ATargets,
                        QString &ADistr) const
{
    ATargets.clear();
    ADistr.clear();
    for (QChar c : ALevel.Targets)
        if (AAvail.contains(c))
            ATargets.append(c);
    // Replace targets the set cannot show, but leave one character over for
    // the distractors.
    const qsizetype wanted = std::max<qsizetype>(ALevel.Targets.size(), 1);
    while (ATargets.size() < wanted && ATargets.size() < AAvail.size() - 1) {
        const qsizetype i = PickFree(AAvail, ATargets, QString());
        if (i < 0)
            break;
        ATargets.append(AAvail[i]);
    }
    // Reached with a set of one character that is not a listed target; the loop above holds that
    // one back.
    if (ATargets.isEmpty())
        ATargets = AAvail.left(1);

    // A character listed on both sides counts as a target.
    for (QChar c : ALevel.Distractors)
        if (AAvail.contains(c) && !ATargets.contains(c))
            ADistr.append(c);
    // Asks for two distractors if the set has that many left: five characters with two targets
    // leave three, so the minimum is 2; a set used up by targets gives 0.
    const qsizetype minimum = std::min<qsizetype>(AAvail.size() - ATargets.size(), 2);
    while (ADistr.size() < minimum) {
        const qsizetype i = PickFree(AAvail, ATargets, ADistr);
        if (i < 0)
            break;
        ADistr.append(AAvail[i]);
    }
}

void TGame::NewRound(const QString &AAvail, TCharKind AKind, bool AFlyIn, std::int64_t ANow)
{
    const TStufeDef def = CurrentDef();
    FCols = def.Cols;
    FRows = def.Rows;
    FMoving = def.Moving;
    FMaxErrors = def.MaxErrors;

    // The old results are reset before the check for an empty set, so a round that cannot start
    // does not leave them behind.
    FStats = TRoundStats();
    FStufeUp = false;
    FOutcome = ocSame;
    FNextStufe = FStufe;
    FNextLevel = FLevel;
    // Without this the first Tick would count the time since the previous round as movement.
    FLastTick = ANow;
    FSearchEnd = 0;
    FSearchStart = 0;

    // Without characters there is nothing to play; stay idle rather than
    // building a board of glyphs that do not exist.
    if (AAvail.isEmpty()) {
        Abort();
        return;
    }

    const TLevelDef &lvl = (AKind == ckDigits ? def.Digits : def.Letters)[std::clamp(FLevel, 0, 9)];
    QString targets, distr;
    ChooseChars(lvl, AAvail, targets, distr);
    // Targets come first, so a glyph number below FTargetChars means a target. The board, IsTarget
    // and TargetString all rest on this order.
    FGlyphChars = targets + distr;
    FTargetChars = static_cast<int>(targets.size());
    const int nDistr = static_cast<int>(distr.size());

    const int n = StufeItemCount(def);
    // Varies the number of targets from round to round so that it cannot be learnt: 28 places at
    // 20 percent are 5.6, which the factor spreads over 4.48 to 6.72.
    const float f = kf::RandomFloat(0.8f, 1.2f);
    int k = kf::Round(static_cast<double>(f) * (def.TargetPercent * n / 100.0));
    // Room for each target character once, and at least one place for a distractor. The inner
    // maximum keeps the upper limit from falling below the lower one, which std::clamp does not
    // allow.
    k = std::clamp(k, FTargetChars, std::max(n - 1, FTargetChars));
    // Every place becomes a target, so the loop below does not draw from an empty range of
    // distractors.
    if (nDistr == 0)
        k = n;

    std::vector<int> g(static_cast<std::size_t>(n));
    // The first places take each target character once, so none that TargetString names is absent
    // if the board has room. With 2 target characters, k = 6 and n = 28, places 0 and 1 are fixed,
    // 2 to 5 are random targets and 6 to 27 distractors.
    for (int t = 0; t < n; ++t) {
        if (t < FTargetChars)
            g[t] = t;
        else if (t < k)
            g[t] = kf::Random(FTargetChars);
        else
            g[t] = FTargetChars + kf::Random(nDistr);
    }
    // Shuffles by swapping each place with a random one up to and including itself; otherwise the
    // targets would all stand at the start of the board.
    for (int t = n - 1; t >= 1; --t)
        std::swap(g[t], g[kf::Random(t + 1)]);

    FItems.assign(static_cast<std::size_t>(n), TItem());
    for (int p = 0; p < n; ++p) {
        TItem &it = FItems[p];
        it.Glyph = g[p];
        it.IsTarget = g[p] < FTargetChars;
        it.Mark = mkNone;
        it.AnimKind = akNone;
        if (!FMoving) {
            // Filled row by row; the half added below puts the item in the middle of its cell.
            it.Col = p % FCols;
            it.Row = p / FCols;
            it.U = it.Col + 0.5f;
            it.V = it.Row + 0.5f;
        } else {
            it.U = kf::RandomFloat(0.04f, 0.96f);
            it.V = kf::RandomFloat(0.04f, 0.96f);
            const double theta = kf::Random() * 2.0 * std::numbers::pi;
            // Speed is in field units per second: a Tempo of 0.05 gives 0.035 to 0.065, in a
            // random direction.
            const float s = kf::RandomFloat(0.7f, 1.3f) * def.Speed;
            it.VU = static_cast<float>(std::cos(theta)) * s;
            it.VV = static_cast<float>(std::sin(theta)) * s * FAspect;
        }
    }

    if (AFlyIn) {
        StartFlyIn(ANow);
        FPhase = phFlyIn;
        // The search clock stays at zero until Tick sees the last item land, so the fly-in is not
        // counted as search time.
        FSearchStart = 0;
    } else {
        FPhase = phSearch;
        FSearchStart = ANow;
    }
}

void TGame::StartFlyIn(std::int64_t ANow)
{
    double cu, cv, radius;
    if (FMoving) {
        cu = cv = 0.5;
        // About half the diagonal of the unit field, 0.707, so that the corners get nearly the
        // full duration.
        radius = 0.71;
    } else {
        cu = FCols / 2.0;
        cv = FRows / 2.0;
        radius = std::max(std::sqrt(cu * cu + cv * cv), 0.5);
    }
    for (TItem &it : FItems) {
        const double d = std::hypot(it.U - cu, it.V - cv);
        // Items farther from the centre fly longer, 350 to 1050 ms. On a 5 x 3 board a corner item
        // is 2.24 cells away from the centre with a radius of 2.92, which gives 887 ms.
        const int dur = 350 + kf::Round(700.0 * std::min(d / radius, 1.0));
        // Staggers the starts; until its own start an item waits at the centre, because ItemPos
        // holds the progress at 0.
        const std::int64_t start = ANow + kf::Random(120);
        StartAnim(it, akFlyIn, start, dur, static_cast<float>(cu), static_cast<float>(cv));
    }
}

// May be called in any phase. The statistics and the current and next position are left alone.
void TGame::Abort()
{
    FPhase = phIdle;
    FItems.clear();
    FGlyphChars.clear();
    FTargetChars = 0;
}

TItem TGame::GetItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return TItem();
    return FItems[AIndex];
}

QString TGame::TargetString(const QString &ASeparator) const
{
    QString r;
    for (int i = 0; i < FTargetChars && i < FGlyphChars.size(); ++i) {
        if (i > 0)
            r += ASeparator;
        r += FGlyphChars[i];
    }
    return r;
}

// ---------------------------------------------------------------------------
// Scoring and progression

TGame::TSide TGame::SideOf(const TItem &AItem) const
{
    // Moving characters have no column, so the side is where the character is at this moment.
    if (FMoving)
        return AItem.U < 0.5f ? sdLeft : sdRight;
    // With an odd number of columns the middle one belongs to neither side: of 5 columns, 0 and 1
    // are left, 2 is the middle, 3 and 4 are right.
    const int h = FCols / 2;
    if (AItem.Col < h)
        return sdLeft;
    if (FCols % 2 != 0 && AItem.Col == h)
        return sdMiddle;
    return sdRight;
}

// Returns the new mark, or mkNone if the click does not count: outside the search, off the board
// or on an item already marked. Hits and errors in the middle column enter only the totals, so
// left and right need not add up to them.
TMark TGame::Click(int AIndex)
{
    if (FPhase != phSearch || AIndex < 0 || AIndex >= Count())
        return mkNone;
    TItem &it = FItems[AIndex];
    if (it.Mark != mkNone)
        return mkNone;
    const TSide side = SideOf(it);
    if (it.IsTarget) {
        ++FStats.Hits;
        if (side == sdLeft)
            ++FStats.HitsL;
        else if (side == sdRight)
            ++FStats.HitsR;
        it.Mark = mkHit;
    } else {
        ++FStats.Errors;
        if (side == sdLeft)
            ++FStats.ErrorsL;
        else if (side == sdRight)
            ++FStats.ErrorsR;
        it.Mark = mkError;
    }
    return it.Mark;
}

bool TGame::NeglectSwap(std::int64_t ANow)
{
    if (FPhase != phSearch || FMoving)
        return false;
    for (int i = 0; i < Count(); ++i) {
        float u, v, scale;
        // Must be read before the column changes: it gives the place where the item is seen now,
        // so a second swap during the first one starts from there without a jump.
        ItemPos(i, ANow, u, v, scale);
        TItem &it = FItems[i];
        // Mirrors the board left to right: of 5 columns, 0 becomes 4 and 2 stays. Later clicks and
        // misses count for the new side.
        it.Col = FCols - 1 - it.Col;
        it.U = it.Col + 0.5f;
        StartAnim(it, akSwap, ANow, 700, u, v);
    }
    ++FStats.NeglectCount;
    return true;
}

void TGame::Finish(std::int64_t ANow)
{
    if (FPhase != phSearch)
        return;
    for (TItem &it : FItems) {
        // Ends a swap still under way, so the result shows the items in their final places.
        it.AnimKind = akNone;
        if (!it.IsTarget)
            continue;
        // Targets are counted here and not in NewRound, so the number is 0 until the round is
        // finished.
        ++FStats.Targets;
        if (it.Mark == mkNone) {
            it.Mark = mkMissed;
            ++FStats.Missed;
            const TSide side = SideOf(it);
            if (side == sdLeft)
                ++FStats.MissedL;
            else if (side == sdRight)
                ++FStats.MissedR;
        }
    }
    FSearchEnd = ANow;
    FStats.DurationMs = ANow - FSearchStart;
    FPhase = phResult;
    // Comes last because it needs the complete count of missed targets.
    DecideNext();
}

// Wrong clicks and missed targets weigh the same. With FMaxErrors = 2, no error moves up, one or
// two stay and three move down.
void TGame::DecideNext()
{
    const long long errors = static_cast<long long>(FStats.Errors) + FStats.Missed;
    FNextStufe = FStufe;
    FNextLevel = FLevel;
    FStufeUp = false;
    if (errors == 0) {
        FOutcome = ocUp;
        FNextLevel = FLevel + 1;
        // Past level 9 the next Stufe begins at level 0. At the end of the range or the table the
        // same Stufe starts over at level 0; the outcome is still ocUp, but FStufeUp stays false.
        if (FNextLevel >= 10) {
            FNextLevel = 0;
            if (FStufe < std::min(FRangeTo, StufenCount() - 1)) {
                FNextStufe = FStufe + 1;
                FStufeUp = true;
            }
        }
    } else if (errors <= FMaxErrors) {
        FOutcome = ocSame;
    } else {
        FOutcome = ocDown;
        // From level 0 the way down leads to level 9 of the Stufe before. At the lower end of the
        // range the position stays, although the outcome is ocDown.
        if (FLevel > 0) {
            FNextLevel = FLevel - 1;
        } else if (FStufe > FRangeFrom) {
            FNextStufe = FStufe - 1;
            FNextLevel = 9;
        }
    }
}

// Kept apart from DecideNext so that the current position is still that of the finished round
// while its result is shown.
void TGame::Advance()
{
    FStufe = FNextStufe;
    FLevel = FNextLevel;
}

// Runs during the search and stands still in the result; in the other phases it is 0.
std::int64_t TGame::ElapsedMs(std::int64_t ANow) const
{
    switch (FPhase) {
    case phSearch:
        return ANow - FSearchStart;
    case phResult:
        return FSearchEnd - FSearchStart;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Motion and animation

void TGame::StartAnim(TItem &AItem, TAnimKind AKind, std::int64_t AStart, int ADur, float AFromU, float AFromV)
{
    AItem.AnimKind = AKind;
    AItem.AnimStart = AStart;
    // ItemPos divides by the duration, so it must not be 0.
    AItem.AnimDur = std::max(ADur, 1);
    AItem.FromU = AFromU;
    AItem.FromV = AFromV;
}

// Gives the place to draw an item at, without changing it. U and V already hold the destination;
// the animation only leads there from FromU and FromV.
void TGame::ItemPos(int AIndex, std::int64_t ANow, float &AU, float &AV, float &AScale) const
{
    AScale = 1.0f;
    if (AIndex < 0 || AIndex >= Count()) {
        AU = AV = 0.0f;
        return;
    }
    const TItem &it = FItems[AIndex];
    if (it.AnimKind == akNone) {
        AU = it.U;
        AV = it.V;
        return;
    }
    // Held between 0 and 1, so an item rests at its origin before the start and at its destination
    // after the end, even if no Tick has come since.
    const float t = static_cast<float>(
        std::clamp(static_cast<double>(ANow - it.AnimStart) / it.AnimDur, 0.0, 1.0));
    float g;
    if (it.AnimKind == akFlyIn) {
        g = EaseOutCubic(t);
        // Characters grow from a quarter of their size to full size as they fly in.
        AScale = 0.25f + 0.75f * g;
    } else {
        g = EaseInOutCubic(t);
    }
    AU = it.FromU + (it.U - it.FromU) * g;
    AV = it.FromV + (it.V - it.FromV) * g;
}

// Returns whether something changed and needs painting. An animation that ends in this call still
// counts, so its last position is painted.
bool TGame::Tick(std::int64_t ANow)
{
    // A clock that steps back counts as no time passed.
    const std::int64_t delta = std::max<std::int64_t>(ANow - FLastTick, 0);
    // A stalled frame loop must not throw the characters across the field.
    const float dt = static_cast<float>(std::min(delta / 1000.0, 0.1));
    FLastTick = ANow;

    bool result = false;
    bool running = false;
    for (TItem &it : FItems) {
        if (it.AnimKind == akNone)
            continue;
        result = true;
        if (ANow >= it.AnimStart + it.AnimDur)
            it.AnimKind = akNone;
        else
            running = true;
    }

    // The search begins when the last item has landed, with its clock starting at this tick.
    if (FPhase == phFlyIn && !running) {
        FPhase = phSearch;
        FSearchStart = ANow;
        result = true;
    }

    // Characters keep drifting while the result is shown. At 0.05 per second a frame of 16 ms
    // moves one by 0.0008 of the field.
    if (FMoving && (FPhase == phSearch || FPhase == phResult) && dt > 0.0f) {
        for (TItem &it : FItems) {
            if (it.AnimKind != akNone)
                continue;
            it.U = WrapPosition(it.U + it.VU * dt, FWrapU);
            it.V = WrapPosition(it.V + it.VV * dt, FWrapV);
        }
        result = true;
    }
    return result;
}

// Goes by the state the last Tick left, so an animation whose time is up counts until then.
// Drifting characters do not count.
bool TGame::IsAnimating() const
{
    for (const TItem &it : FItems)
        if (it.AnimKind != akNone)
            return true;
    return false;
}
