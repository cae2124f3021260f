// SPDX-License-Identifier: GPL-3.0-or-later
#include "USearch.h"

#include "Rounding.h"

#include <algorithm>
#include <cmath>

// Turns one round's clicks into a trace and the finished trace into measures. Begin empties the
// trace and reserves room, Click and Target append while recording is active, and End stores
// duration and field size and stops it. Targets therefore have to be handed over between Begin and
// End. MeasureSearch only reads the trace: it takes the hits in click order as a path and gets its
// centre values from CentreOfCancellation, which looks up each target through TargetPos.
std::int32_t PosOfFraction(double AFraction)
{
    // NaN would pass through the clamp, and converting it to an integer is undefined. Infinities
    // also end at 0 here, not at a limit.
    if (!std::isfinite(AFraction))
        return 0;
    // Clamped before the conversion, so the result always fits: 1.3 gives 13000 and is stored as
    // 12500.
    const double v = std::clamp(AFraction * KPosScale, double(KPosMin), double(KPosMax));
    return std::int32_t(kf::Round(v));
}

// ---------------------------------------------------------------------------
// Recorder

void TSearchRecorder::Begin(bool AMoving, int ACols, int ARows, int AItemCount)
{
    FTrace.Moving = AMoving;
    FTrace.Cols = AMoving ? 0 : ACols;
    FTrace.Rows = AMoving ? 0 : ARows;
    FTrace.ItemCount = std::max(AItemCount, 0);
    FTrace.FieldW = FTrace.FieldH = 0;
    FTrace.DurationMs = 0;
    FTrace.Dropped = 0;
    FTrace.Clicks.clear();
    FTrace.Targets.clear();
    // The room stays from round to round; it grows only for a larger board.
    FTrace.Clicks.reserve(std::size_t(KMaxOtherClicks) + std::size_t(FTrace.ItemCount));
    FTrace.Targets.reserve(std::size_t(FTrace.ItemCount));
    FOther = 0;
    FActive = true;
}

void TSearchRecorder::Click(const TClickEvent &AEvent)
{
    if (!FActive)
        return;
    const bool marks = AEvent.Result == crHit || AEvent.Result == crError;
    // Hits and errors are limited by the vector's real capacity, so push_back never reallocates.
    // The others have their own limit, which leaves at least ItemCount places for hits and errors
    // however many empty clicks come first.
    if (marks ? FTrace.Clicks.size() >= FTrace.Clicks.capacity() : FOther >= KMaxOtherClicks) {
        ++FTrace.Dropped;
        return;
    }
    if (!marks)
        ++FOther;
    FTrace.Clicks.push_back(AEvent);
}

void TSearchRecorder::Target(const TTargetSpot &ASpot)
{
    // Capacity is the limit here too, but a target beyond it is ignored without being counted in
    // Dropped.
    if (FActive && FTrace.Targets.size() < FTrace.Targets.capacity())
        FTrace.Targets.push_back(ASpot);
}

void TSearchRecorder::End(std::int64_t ADurationMs, int AFieldW, int AFieldH)
{
    FTrace.DurationMs = std::max<std::int64_t>(ADurationMs, 0);
    // At least 1, so that the aspect ratio never divides by zero.
    FTrace.FieldW = std::max(AFieldW, 1);
    FTrace.FieldH = std::max(AFieldH, 1);
    FActive = false;
}

void TSearchRecorder::Clear()
{
    // Only the lists and counters are reset; grid, field size and duration keep their old values
    // until the next Begin or End.
    FTrace.Clicks.clear();
    FTrace.Targets.clear();
    FTrace.Dropped = 0;
    FOther = 0;
    FActive = false;
}

// ---------------------------------------------------------------------------
// Measures

namespace {

struct TPoint {
    std::int64_t X, Y;
};

int Sign(std::int64_t AValue) { return (AValue > 0) - (AValue < 0); }

// Sign of the cross product of AB and AC: which side of the line AB the point C lies on, 0 when it
// is on the line. A (0,0), B (10,0), C (0,5) gives 50, so 1.
int Orientation(const TPoint &A, const TPoint &B, const TPoint &C)
{
    return Sign((B.X - A.X) * (C.Y - A.Y) - (B.Y - A.Y) * (C.X - A.X));
}

// Proper crossings only: each segment's ends lie strictly on both sides of the
// other one. Integer positions make the test exact.
bool Crosses(const TPoint &A, const TPoint &B, const TPoint &C, const TPoint &D)
{
    // A point lying on the other line makes a product 0, so touching or overlapping segments do
    // not count.
    return Orientation(A, B, C) * Orientation(A, B, D) < 0 && Orientation(C, D, A) * Orientation(C, D, B) < 0;
}

// |Pearson r| of the values against their order; 0 when they do not vary.
double AbsCorrelationWithOrder(const std::vector<double> &AValues)
{
    // Needs at least one value, since the mean divides by n; MeasureSearch calls it with three or
    // more.
    const double n = double(AValues.size());
    const double meanOrder = (n - 1) / 2.0;
    double mean = 0;
    for (double v : AValues)
        mean += v;
    mean /= n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < AValues.size(); ++i) {
        const double dx = double(i) - meanOrder, dy = AValues[i] - mean;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    if (syy <= 0 || sxx <= 0)
        return 0;
    // Rounding could push the quotient slightly above 1. The values 0, 10, 20 give 20 / sqrt(2 *
    // 200) = 1, and so does the reverse order.
    return std::min(std::abs(sxy) / std::sqrt(sxx * syy), 1.0);
}

// Found targets count where they were clicked (a moving character, or a
// mirrored board, has them elsewhere at the end), missed ones where they
// stood at the end.
std::int32_t TargetPos(const TRoundTrace &ATrace, const TTargetSpot &ASpot, bool AVertical)
{
    // A found target without a recorded hit falls through to its end position.
    if (ASpot.Found)
        for (const TClickEvent &c : ATrace.Clicks)
            if (c.Result == crHit && c.Item == ASpot.Item)
                return AVertical ? c.ItemY : c.ItemX;
    return AVertical ? ASpot.Y : ASpot.X;
}

} // namespace

// The mean of the found targets' normalised positions less the mean of all
// targets', with -1 at the lowest and +1 at the highest target position.
std::optional<double> CentreOfCancellation(const TRoundTrace &ATrace, bool AVertical)
{
    const std::size_t n = ATrace.Targets.size();
    // The positions once; the room stays with the thread.
    static thread_local std::vector<std::int32_t> pos;
    // Old contents do not matter, because the loop below overwrites every element before it is
    // read.
    pos.resize(n);
    std::int32_t lo = 0, hi = 0;
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t p = pos[i] = TargetPos(ATrace, ATrace.Targets[i], AVertical);
        lo = i == 0 ? p : std::min(lo, p);
        hi = i == 0 ? p : std::max(hi, p);
        found += ATrace.Targets[i].Found;
    }
    if (found == 0)
        return std::nullopt;
    // With all targets found both means are equal; with all in one place the scaling below would
    // divide by zero.
    if (found == n || lo == hi)
        return 0.0;
    const double span = double(hi) - double(lo);
    double all = 0, sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Targets at 1000, 5000 and 9000 become -1, 0 and 1. If only the last is found, the result
        // is 1 - 0 = 1.
        const double v = 2.0 * (double(pos[i]) - lo) / span - 1.0;
        all += v;
        if (ATrace.Targets[i].Found)
            sum += v;
    }
    return sum / double(found) - all / double(n);
}

TSearchMeasures MeasureSearch(const TRoundTrace &ATrace)
{
    TSearchMeasures m;
    // Pointers into ATrace.Clicks, valid because the trace is not changed here. They keep the
    // click order that the path measures rely on.
    std::vector<const TClickEvent *> hits;
    for (const TClickEvent &c : ATrace.Clicks) {
        switch (c.Result) {
        case crHit: hits.push_back(&c); break;
        case crError: ++m.Errors; break;
        case crRepeat: ++m.Repeats; break;
        case crEmpty: ++m.Empty; break;
        }
    }
    m.Hits = int(hits.size());
    m.Targets = int(ATrace.Targets.size());
    const std::size_t n = hits.size();

    m.CocX = CentreOfCancellation(ATrace, false);
    m.CocY = CentreOfCancellation(ATrace, true);
    if (n > 0 && !ATrace.Targets.empty()) {
        // The same positions as in CentreOfCancellation, so both use one scale. With targets from
        // 2000 to 8000, a first hit at 3500 gives 2 * 1500 / 6000 - 1 = -0.5.
        std::int32_t lo = TargetPos(ATrace, ATrace.Targets[0], false), hi = lo;
        for (const TTargetSpot &t : ATrace.Targets) {
            lo = std::min(lo, TargetPos(ATrace, t, false));
            hi = std::max(hi, TargetPos(ATrace, t, false));
        }
        m.StartX = lo == hi ? 0.0 : 2.0 * (double(hits[0]->ItemX) - lo) / (double(hi) - lo) - 1.0;
    }

    if (n > 0) {
        std::vector<TPoint> p;
        p.reserve(n);
        for (const TClickEvent *h : hits)
            p.push_back({h->ItemX, h->ItemY});
        // Segment j starts two after i, because neighbouring segments share a point. The bounds
        // are written as additions since n - 1 would wrap round for an unsigned 0.
        for (std::size_t i = 0; i + 1 < n; ++i)
            for (std::size_t j = i + 2; j + 1 < n; ++j)
                m.Intersections += Crosses(p[i], p[i + 1], p[j], p[j + 1]);
        m.IntersectionRate = double(m.Intersections) / double(n);

        // Two differing values always correlate perfectly with their order, so the figure says
        // something only from three hits on.
        if (n >= 3) {
            std::vector<double> xs, ys;
            for (const TPoint &q : p) {
                xs.push_back(double(q.X));
                ys.push_back(double(q.Y));
            }
            m.BestR = std::max(AbsCorrelationWithOrder(xs), AbsCorrelationWithOrder(ys));
        }

        // Distances on the screen: x counts in field widths, y in heights.
        const double aspect = ATrace.FieldW > 0 && ATrace.FieldH > 0 ? double(ATrace.FieldW) / ATrace.FieldH : 1.0;
        // In the same unit as dist, so the quotients are plain shares. A field of 1600 by 800 has
        // aspect 2 and a diagonal of about 22361; a horizontal step of 5000 counts as 10000, a
        // share of about 0.45.
        const double diagonal = std::sqrt(aspect * aspect + 1.0) * KPosScale;
        auto dist = [aspect](double ADx, double ADy) { return std::sqrt(ADx * ADx * aspect * aspect + ADy * ADy); };
        if (n >= 2) {
            double sum = 0;
            for (std::size_t i = 0; i + 1 < n; ++i)
                sum += dist(double(p[i + 1].X - p[i].X), double(p[i + 1].Y - p[i].Y));
            m.MeanDistance = sum / double(n - 1) / diagonal;
            // The gaps between hits add up to last minus first: hits at 1000, 3000 and 7000 ms
            // give 6000 / 2 / 1000 = 3 seconds.
            m.MeanInterHitS = double(hits[n - 1]->TimeMs - hits[0]->TimeMs) / double(n - 1) / 1000.0;
        }
        double cx = 0, cy = 0;
        for (const TPoint &q : p) {
            cx += double(q.X);
            cy += double(q.Y);
        }
        cx /= double(n);
        cy /= double(n);
        double sq = 0;
        for (const TPoint &q : p) {
            const double d = dist(double(q.X) - cx, double(q.Y) - cy);
            sq += d * d;
        }
        // Root mean square over n, so a single hit gives 0 and not an empty value.
        m.StandardDistance = std::sqrt(sq / double(n)) / diagonal;
    }

    // 8 of 10 targets in 20 seconds give 0.8 * 0.4 = 0.32. No hits give 0; without targets or
    // duration the score stays empty.
    if (m.Targets > 0 && ATrace.DurationMs > 0)
        m.QScore = double(m.Hits) / m.Targets * (double(m.Hits) / (double(ATrace.DurationMs) / 1000.0));
    return m;
}
