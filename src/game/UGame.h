#pragma once
// The game core: level table and the model of one round. Knows nothing of
// pixels, files or players.
#include <QString>
#include <array>
#include <cstdint>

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

class TGame {
public:
    // "%d.%d" with the Stufe 1-based: Stufe 0, Level 0 reads 1.0.
    static QString StufeLabel(int AStufe, int ALevel);
};
