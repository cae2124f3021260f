// SPDX-License-Identifier: GPL-3.0-or-later
#include "RandomGen.h"

#include <chrono>
#include <cmath>
#include <random>

namespace kf {

namespace {
std::mt19937_64 &Engine()
{
    static std::mt19937_64 engine(0x4b72696e67656c66ULL);
    return engine;
}
} // namespace

void RandomSeed(std::uint64_t ASeed) { Engine().seed(ASeed); }

void Randomize()
{
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    RandomSeed(static_cast<std::uint64_t>(now) ^ 0x9e3779b97f4a7c15ULL);
}

int Random(int AN)
{
    if (AN <= 1)
        return 0;
    std::uniform_int_distribution<int> dist(0, AN - 1);
    return dist(Engine());
}

double Random()
{
    // 53 random bits give every double in [0, 1) on an even grid; never 1.0.
    return static_cast<double>(Engine()() >> 11) * (1.0 / 9007199254740992.0);
}

float RandomFloat(float AFrom, float ATo)
{
    float r = AFrom + static_cast<float>(Random()) * (ATo - AFrom);
    // float rounding of the product can reach ATo; keep the half-open range.
    if (AFrom < ATo && r >= ATo)
        r = std::nextafter(ATo, AFrom);
    return r;
}

} // namespace kf
