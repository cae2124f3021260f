// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two frames drawn from lists of draws in order differ only at the places of
// the draws that differ, k-th with k-th: outside them every pixel is covered
// by the same draws in the same order.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace kf {

// Both places of every k-th draw that differs (ASame false), and the one
// place of each draw beyond the shorter list, onto AChanged.
template <class TDraw, class TSame, class TPlace, class TRectType>
void AddChangedPlaces(const std::vector<TDraw> &AOld, const std::vector<TDraw> &ANew, TSame ASame, TPlace APlace,
                      std::vector<TRectType> &AChanged)
{
    const std::size_t n = std::max(AOld.size(), ANew.size());
    for (std::size_t k = 0; k < n; ++k) {
        const bool old = k < AOld.size(), now = k < ANew.size();
        if (old && now && ASame(AOld[k], ANew[k]))
            continue;
        if (old)
            AChanged.push_back(APlace(AOld[k]));
        if (now)
            AChanged.push_back(APlace(ANew[k]));
    }
}

} // namespace kf
