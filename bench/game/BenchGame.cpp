// SPDX-License-Identifier: GPL-3.0-or-later
// One frame of the round model: a Tick and the position of every item, as the
// frame timer and the painter ask for them every 15 ms.
#include "UGame.h"

#include "RandomGen.h"

#include <benchmark/benchmark.h>

namespace {

void RunFrames(benchmark::State &AState, TGame &AGame, std::int64_t ANow)
{
    for (auto _ : AState) {
        ANow += 15;
        AGame.Tick(ANow);
        for (int i = 0; i < AGame.Count(); ++i) {
            float u, v, s;
            AGame.ItemPos(i, ANow, u, v, s);
            benchmark::DoNotOptimize(u);
            benchmark::DoNotOptimize(v);
            benchmark::DoNotOptimize(s);
        }
    }
    AState.counters["items"] = AGame.Count();
}

// 400 drifting characters, the largest moving board.
void BM_MovingFrame400(benchmark::State &AState)
{
    TStufenList list;
    list.LoadFromText(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=400\nTempo=0,05\n"));
    TGame game(&list);
    kf::RandomSeed(1);
    game.NewRound(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), ckLetters, false, 0);
    RunFrames(AState, game, 0);
}
BENCHMARK(BM_MovingFrame400);

// For comparison: 400 characters still flying in (eased positions, no drift).
void BM_FlyInFrame400(benchmark::State &AState)
{
    TStufenList list;
    list.LoadFromText(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=400\n"));
    TGame game(&list);
    kf::RandomSeed(1);
    game.NewRound(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), ckLetters, true, 0);
    // Frames before every start keep all animations running for the whole run.
    RunFrames(AState, game, -1000000000);
}
BENCHMARK(BM_FlyInFrame400);

} // namespace
