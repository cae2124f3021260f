// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a round was searched: every click of the search phase in order, where
// the targets stood at the end, and the measures a therapist reads from that
// (Center of Cancellation, where the search began, how orderly the path was).
// Positions are fractions of the board's field as displayed, in
// ten-thousandths (0 = left or top edge, 10000 = right or bottom edge). No
// pixels, files or players here.
#include <cstdint>
#include <optional>
#include <vector>

enum TClickResult { crHit, crError, crRepeat, crEmpty };

// A moving character may stand partly outside the field while it wraps; a
// position further out than this is impossible.
constexpr std::int32_t KPosMin = -2500;
constexpr std::int32_t KPosMax = 12500;
constexpr std::int32_t KPosScale = 10000;

// A field fraction (0 … 1) as a stored position, clamped into the possible range.
std::int32_t PosOfFraction(double AFraction);

struct TClickEvent {
    std::int32_t TimeMs = 0;           // since the search started
    std::int32_t X = 0, Y = 0;         // where the player clicked
    TClickResult Result = crEmpty;
    std::int32_t Item = -1;            // the character met; -1 for none
    std::int32_t ItemX = 0, ItemY = 0; // its centre as displayed at that moment
};

struct TTargetSpot {
    std::int32_t Item = 0;
    std::int32_t X = 0, Y = 0; // as displayed when the round was finished
    bool Found = false;
};

struct TRoundTrace {
    bool Moving = false;
    std::int32_t Cols = 0, Rows = 0; // grid; 0 on a moving board
    std::int32_t ItemCount = 0;
    std::int32_t FieldW = 0, FieldH = 0; // the field in pixels: its aspect counts for distances
    std::int64_t DurationMs = 0;
    std::int32_t Dropped = 0; // clicks beyond the recorder's room, counted only
    std::vector<TClickEvent> Clicks;
    std::vector<TTargetSpot> Targets;
};

// Keeps a round's clicks as they come. Its room is reserved when a round
// begins, so that a click never allocates: every hit and wrong click is kept
// (each character can be one only once), repeat and empty clicks up to
// KMaxOtherClicks, and further ones are only counted.
class TSearchRecorder {
public:
    static constexpr int KMaxOtherClicks = 4096;

    void Begin(bool AMoving, int ACols, int ARows, int AItemCount);
    void Click(const TClickEvent &AEvent);
    void Target(const TTargetSpot &ASpot);
    void End(std::int64_t ADurationMs, int AFieldW, int AFieldH);
    // Clicks of a round that is dropped (or of none) are forgotten.
    void Clear();

    bool Active() const { return FActive; }
    const TRoundTrace &Trace() const { return FTrace; }

private:
    TRoundTrace FTrace;
    int FOther = 0;
    bool FActive = false;
};

struct TSearchMeasures {
    int Targets = 0, Hits = 0, Errors = 0, Repeats = 0, Empty = 0;
    std::optional<double> CocX, CocY;       // Center of Cancellation, −1 left/top … +1 right/bottom
    std::optional<double> StartX;           // first hit, −1 leftmost target … +1 rightmost
    int Intersections = 0;
    std::optional<double> IntersectionRate; // self-crossings of the hit path per hit
    std::optional<double> BestR;            // 0 … 1
    std::optional<double> MeanDistance;     // between consecutive hits, share of the field's diagonal
    std::optional<double> StandardDistance; // of the hits around their centre, share of the diagonal
    std::optional<double> MeanInterHitS;    // seconds between consecutive hits
    std::optional<double> QScore;           // hits / targets × hits per second of search
};

// The definitions are written out in the README for the therapist.
TSearchMeasures MeasureSearch(const TRoundTrace &ATrace);
// Its Center of Cancellation alone (horizontal, or vertical with AVertical),
// without allocating: for means over many rounds.
std::optional<double> CentreOfCancellation(const TRoundTrace &ATrace, bool AVertical);
