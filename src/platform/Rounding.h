// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Round to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2). std::lround rounds halves away from zero, which shifts every
// half-way figure in the layouts and the scoring.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kf {

// Out of the processor's range, not finite, or under another rounding mode:
// the arithmetic way, clamped to int (not finite gives 0).
int RoundExactly(double AValue);

// Inline, and with no branch that a value's fraction decides: a frame
// rounds every tile's and star's place, thousands of times.
inline int Round(double AValue)
{
#if defined(__SSE2__)
    // In its default mode the processor rounds halves to even itself; a
    // library may have changed the mode, so it is checked.
    if (AValue > -2147483648.0 && AValue < 2147483647.0 && _MM_GET_ROUNDING_MODE() == _MM_ROUND_NEAREST)
        return _mm_cvtsd_si32(_mm_set_sd(AValue));
#endif
    return RoundExactly(AValue);
}
inline int Round(float AValue) { return Round(static_cast<double>(AValue)); }
std::int64_t Round64(double AValue);

} // namespace kf
