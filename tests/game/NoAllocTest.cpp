// SPDX-License-Identifier: GPL-3.0-or-later
// Counts every operator new of this test binary, so that a loop of frame steps
// can show it allocates nothing.
#include "GameTestUtil.h"

#include "RandomGen.h"
#include "USearch.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<long> GNewCalls{0};

void *CountedAlloc(std::size_t ASize)
{
    ++GNewCalls;
    if (void *p = std::malloc(ASize ? ASize : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t ASize) { return CountedAlloc(ASize); }
void *operator new[](std::size_t ASize) { return CountedAlloc(ASize); }
void *operator new(std::size_t ASize, const std::nothrow_t &) noexcept
{
    ++GNewCalls;
    return std::malloc(ASize ? ASize : 1);
}
void *operator new[](std::size_t ASize, const std::nothrow_t &) noexcept
{
    ++GNewCalls;
    return std::malloc(ASize ? ASize : 1);
}
void operator delete(void *AP) noexcept { std::free(AP); }
void operator delete[](void *AP) noexcept { std::free(AP); }
void operator delete(void *AP, std::size_t) noexcept { std::free(AP); }
void operator delete[](void *AP, std::size_t) noexcept { std::free(AP); }
void operator delete(void *AP, const std::nothrow_t &) noexcept { std::free(AP); }
void operator delete[](void *AP, const std::nothrow_t &) noexcept { std::free(AP); }

namespace {

// Frames of Tick plus ItemPos for every item; returns the allocations seen.
long CountFrameAllocations(TGame &AGame, std::int64_t AFrom, int AFrames)
{
    float sum = 0;
    const long before = GNewCalls.load();
    for (int f = 0; f < AFrames; ++f) {
        const std::int64_t now = AFrom + 15 * f;
        AGame.Tick(now);
        for (int i = 0; i < AGame.Count(); ++i) {
            float u, v, s;
            AGame.ItemPos(i, now, u, v, s);
            sum += u + v + s;
        }
    }
    const long n = GNewCalls.load() - before;
    EXPECT_NE(sum, 0.0f);
    return n;
}

TEST(NoAlloc, CounterSeesAllocations)
{
    const long before = GNewCalls.load();
    {
        std::vector<int> v(100);
        asm volatile("" : : "g"(v.data()) : "memory"); // keep the buffer
    }
    EXPECT_EQ(GNewCalls.load() - before, 1);
}

TEST(NoAlloc, FrameStepsAllocateNothing)
{
    TLevelFile f;
    f.Load(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=400\n[Stufe 2]\nSpalten=60\nZeilen=40\n"));
    TGame g(&f.List);
    kf::RandomSeed(3);
    g.NewRound(AllLetters, ckLetters, true, 0); // fly-in, then drifting
    ASSERT_EQ(g.Count(), 400);
    EXPECT_EQ(CountFrameAllocations(g, 0, 200), 0);
    EXPECT_EQ(g.Phase(), phSearch);

    g.SetPosition(1, 0); // 2400 cells, gliding after a swap
    g.NewRound(AllLetters, ckLetters, false, 10000);
    ASSERT_TRUE(g.NeglectSwap(10000));
    EXPECT_EQ(CountFrameAllocations(g, 10000, 60), 0);
    EXPECT_FALSE(g.IsAnimating());
}

// Clicks come in between frames; once a round has begun, recording them
// allocates nothing, however many there are.
TEST(NoAlloc, RecordingClicksAllocatesNothing)
{
    TSearchRecorder r;
    r.Begin(false, 60, 40, 2400);
    r.Clear();
    r.Begin(false, 60, 40, 2400); // the second round reuses the room
    const long before = GNewCalls.load();
    for (int i = 0; i < 2400; ++i)
        r.Click({i, 10, 10, i % 2 ? crHit : crError, i, 10, 10});
    for (int i = 0; i < TSearchRecorder::KMaxOtherClicks * 2; ++i)
        r.Click({i, 10, 10, i % 2 ? crRepeat : crEmpty, -1, 10, 10});
    for (int i = 0; i < 2400; ++i)
        r.Target({i, 10, 10, true});
    EXPECT_EQ(GNewCalls.load() - before, 0);
    EXPECT_EQ(r.Trace().Clicks.size(), std::size_t(2400 + TSearchRecorder::KMaxOtherClicks));
    EXPECT_EQ(r.Trace().Dropped, TSearchRecorder::KMaxOtherClicks);
}

} // namespace
