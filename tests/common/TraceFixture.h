// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small searched rounds for the tests of the click file and its readers.
#include "USearch.h"

#include <utility>
#include <vector>

namespace kftest {

// A grid of ACols x ARows on a field of AFieldW x AFieldH pixels with its
// clicks in order and its targets at the end.
inline TRoundTrace GridTrace(int ACols, int ARows, std::int64_t ADurationMs, std::vector<TClickEvent> AClicks,
                             std::vector<TTargetSpot> ATargets, int AFieldW = 800, int AFieldH = 400)
{
    TRoundTrace t;
    t.Cols = ACols;
    t.Rows = ARows;
    t.ItemCount = ACols * ARows;
    t.FieldW = AFieldW;
    t.FieldH = AFieldH;
    t.DurationMs = ADurationMs;
    t.Clicks = std::move(AClicks);
    t.Targets = std::move(ATargets);
    return t;
}

// A click at AMs right on the centre of target AItem.
inline TClickEvent Hit(std::int32_t AMs, std::int32_t AItem, std::int32_t AX, std::int32_t AY)
{
    return {AMs, AX, AY, crHit, AItem, AX, AY};
}

} // namespace kftest
