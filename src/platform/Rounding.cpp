// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rounding.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace kf {

namespace {
// nearbyint honours the current rounding mode; the default is to-nearest-even,
// but a library may change it, so compute explicitly.
double RoundHalfEven(double v)
{
    if (!std::isfinite(v))
        return 0.0;
    double fl = std::floor(v);
    double diff = v - fl;
    if (diff > 0.5)
        return fl + 1.0;
    if (diff < 0.5)
        return fl;
    return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

template <typename T> T Clamp(double v)
{
    if (v >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (v <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}
} // namespace

int RoundExactly(double AValue) { return Clamp<int>(RoundHalfEven(AValue)); }
std::int64_t Round64(double AValue) { return Clamp<std::int64_t>(RoundHalfEven(AValue)); }

} // namespace kf
