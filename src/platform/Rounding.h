// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Round to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2). std::lround rounds halves away from zero, which shifts every
// half-way figure in the layouts and the scoring.
#include <cstdint>

namespace kf {

int Round(double AValue);
int Round(float AValue);
std::int64_t Round64(double AValue);

} // namespace kf
