// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one random generator. Seeded once at start-up from the clock;
// tests seed it to make rounds reproducible.
#include <cstdint>

namespace kf {

void RandomSeed(std::uint64_t ASeed);
void Randomize();             // seed from the clock
int Random(int AN);           // uniform 0 .. AN-1; 0 for AN <= 0
double Random();              // uniform [0, 1)
float RandomFloat(float AFrom, float ATo); // AFrom + Random * (ATo - AFrom)

} // namespace kf
