// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The game core: level table and the model of one round. Knows nothing of
// pixels, files or players.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

enum TCharKind { ckLetters, ckDigits };

struct TLevelDef {
    QString Targets;
    QString Distractors;
};

struct TStufeDef {
    int Cols = 0;
    int Rows = 0;
    bool Moving = false;
    int MovingCount = 0;
    float Speed = 0.0f;
    int SizePercent = 0;
    int MaxErrors = 0;
    int TargetPercent = 0;
    std::array<TLevelDef, 10> Letters;
    std::array<TLevelDef, 10> Digits;
};

enum TPhase { phIdle, phFlyIn, phSearch, phResult };
enum TMark { mkNone, mkHit, mkError, mkMissed };
enum TAnimKind { akNone, akFlyIn, akSwap };
enum TOutcome { ocUp, ocSame, ocDown };

struct TItem {
    int Glyph = 0;
    bool IsTarget = false;
    TMark Mark = mkNone;
    int Col = 0, Row = 0;
    float U = 0, V = 0;
    float VU = 0, VV = 0;
    float FromU = 0, FromV = 0;
    TAnimKind AnimKind = akNone;
    std::int64_t AnimStart = 0;
    int AnimDur = 1;
};

struct TRoundStats {
    int Targets = 0;
    int Hits = 0;
    int Errors = 0;
    int Missed = 0;
    int HitsL = 0, HitsR = 0;
    int ErrorsL = 0, ErrorsR = 0;
    int MissedL = 0, MissedR = 0;
    int NeglectCount = 0;
    std::int64_t DurationMs = 0;
};

// ---------------------------------------------------------------------------
// Level table

// Parses "targets | distractors": upper case, letters and digits only, each
// character once.
TLevelDef ParseLevelDef(const QString &AText);

class TStufenList {
public:
    // Remembers the name even when the file is missing or holds no usable
    // Stufe and the built-in table is used instead.
    void LoadFromFile(const QString &AFileName);
    void LoadBuiltIn();
    // INI text in the level-file format; falls back to the built-in table
    // when it yields no Stufe. FileName is left alone.
    void LoadFromText(const QString &AText);

    int Count() const { return static_cast<int>(FItems.size()); }
    // Any index; clamped into 0 .. Count-1. Before any load (empty list) the
    // record of an empty section, i.e. all key defaults, is returned.
    TStufeDef Get(int AIndex) const;
    QString FileName() const { return FFileName; }
    // The Stufen are the built-in table's, whatever FileName says.
    bool BuiltIn() const { return FBuiltIn; }

private:
    std::vector<TStufeDef> FItems;
    QString FFileName;
    bool FBuiltIn = false;
};

int StufeItemCount(const TStufeDef &ADef);
// "5 × 3 Zeichen, Rückstufung ab 3 Fehlern" / "40 bewegte Zeichen, ..."
QString DescribeStufe(const TStufeDef &ADef);
// The first existing of Stufen.ini, ../Stufen.ini, ../../Stufen.ini beside
// the program; the first of them when none exists.
QString FindStufenFile(const QString &AProgramFolder);

// ---------------------------------------------------------------------------
// Round model

float EaseOutCubic(float AT);
float EaseInOutCubic(float AT);
// A moving character that has left the field by more than AWrap comes back
// on the other side: the field plus both margins is one period.
inline float WrapPosition(float AValue, float AWrap)
{
    const float span = 1.0f + 2.0f * AWrap;
    if (AValue > 1.0f + AWrap)
        AValue -= span;
    if (AValue < -AWrap)
        AValue += span;
    return AValue;
}

class TGame {
public:
    // AStufen is not owned and must outlive the game.
    explicit TGame(TStufenList *AStufen);

    // "%d.%d" with the Stufe 1-based: Stufe 0, Level 0 reads 1.0.
    static QString StufeLabel(int AStufe, int ALevel);

    void SetPosition(int AStufe, int ALevel);
    void SetRange(int AFrom, int ATo);
    TStufeDef CurrentDef() const;

    // AAvail: the characters the glyph set can draw. An empty AAvail leaves
    // the game idle with no items.
    void NewRound(const QString &AAvail, TCharKind AKind, bool AFlyIn, std::int64_t ANow);
    void Abort();

    int Count() const { return static_cast<int>(FItems.size()); }
    // A default item for an index outside 0 .. Count-1.
    TItem GetItem(int AIndex) const;
    QString TargetString(const QString &ASeparator) const;

    TMark Click(int AIndex);
    bool NeglectSwap(std::int64_t ANow);
    void Finish(std::int64_t ANow);
    void Advance();
    std::int64_t ElapsedMs(std::int64_t ANow) const;

    // Position and scale at ANow; allocation-free, called per item per frame.
    void ItemPos(int AIndex, std::int64_t ANow, float &AU, float &AV, float &AScale) const;
    // One frame step; true when something changed that needs a repaint.
    bool Tick(std::int64_t ANow);
    bool IsAnimating() const;

    TStufenList *Stufen() const { return FStufen; }
    int Stufe() const { return FStufe; }
    int Level() const { return FLevel; }
    int NextStufe() const { return FNextStufe; }
    int NextLevel() const { return FNextLevel; }
    TPhase Phase() const { return FPhase; }
    QString GlyphChars() const { return FGlyphChars; }
    int TargetChars() const { return FTargetChars; }
    int Cols() const { return FCols; }
    int Rows() const { return FRows; }
    bool Moving() const { return FMoving; }
    int MaxErrors() const { return FMaxErrors; }
    std::int64_t SearchStart() const { return FSearchStart; }
    std::int64_t SearchEnd() const { return FSearchEnd; }
    std::int64_t LastTick() const { return FLastTick; }
    const TRoundStats &Stats() const { return FStats; }
    TOutcome Outcome() const { return FOutcome; }
    bool StufeUp() const { return FStufeUp; }
    float Aspect() const { return FAspect; }
    void SetAspect(float AValue) { FAspect = AValue; }
    float WrapU() const { return FWrapU; }
    void SetWrapU(float AValue) { FWrapU = AValue; }
    float WrapV() const { return FWrapV; }
    void SetWrapV(float AValue) { FWrapV = AValue; }
    int RangeFrom() const { return FRangeFrom; }
    int RangeTo() const { return FRangeTo; }

private:
    enum TSide { sdLeft, sdMiddle, sdRight };

    TStufenList *FStufen;
    int FStufe = 0, FLevel = 0;
    int FNextStufe = 0, FNextLevel = 0;
    TPhase FPhase = phIdle;
    std::vector<TItem> FItems;
    QString FGlyphChars;
    int FTargetChars = 0;
    int FCols = 0, FRows = 0;
    bool FMoving = false;
    int FMaxErrors = 0;
    std::int64_t FSearchStart = 0, FSearchEnd = 0;
    std::int64_t FLastTick = 0;
    TRoundStats FStats;
    TOutcome FOutcome = ocSame;
    bool FStufeUp = false;
    float FAspect = 1.6f;
    float FWrapU = 0.06f, FWrapV = 0.1f;
    int FRangeFrom = 0, FRangeTo;

    int StufenCount() const;
    TSide SideOf(const TItem &AItem) const;
    void ChooseChars(const TLevelDef &ALevel, const QString &AAvail, QString &ATargets, QString &ADistr) const;
    void StartFlyIn(std::int64_t ANow);
    void DecideNext();
    static void StartAnim(TItem &AItem, TAnimKind AKind, std::int64_t AStart, int ADur, float AFromU,
                          float AFromV);
};
