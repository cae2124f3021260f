// SPDX-License-Identifier: GPL-3.0-or-later
#include "LargeBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

bool AllZero(const kf::TLargeBuffer &ABuffer)
{
    return std::all_of(ABuffer.Data(), ABuffer.Data() + ABuffer.Size(), [](std::uint8_t AByte) { return AByte == 0; });
}

} // namespace

// Every size comes whole and zeroed, again after the bytes before it were
// written; on Linux from a large page's boundary, which the system needs
// before it can back the range with large pages.
TEST(LargeBuffer, ComesZeroedInEverySize)
{
    constexpr std::size_t KPage = std::size_t(2) << 20;
    kf::TLargeBuffer buffer;
    for (const std::size_t bytes : {std::size_t(1), std::size_t(4096), KPage - 1, KPage, KPage + 1,
                                    std::size_t(3840) * 2160 * 3 + 8}) {
        SCOPED_TRACE(bytes);
        ASSERT_TRUE(buffer.Allocate(bytes));
        ASSERT_NE(buffer.Data(), nullptr);
        EXPECT_EQ(buffer.Size(), bytes);
        EXPECT_FALSE(buffer.Empty());
        EXPECT_TRUE(AllZero(buffer));
#ifndef _WIN32
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % KPage, 0u);
#endif
        std::fill(buffer.Data(), buffer.Data() + bytes, std::uint8_t(0xa5));
        EXPECT_EQ(buffer.Data()[bytes - 1], 0xa5);
    }
    ASSERT_TRUE(buffer.Allocate(KPage + 1)); // smaller than the last, on written memory
    EXPECT_TRUE(AllZero(buffer));
}

TEST(LargeBuffer, EmptiesAndMoves)
{
    kf::TLargeBuffer a;
    EXPECT_TRUE(a.Empty());
    EXPECT_TRUE(a.Allocate(0));
    EXPECT_TRUE(a.Empty());
    EXPECT_FALSE(a.Allocate(std::numeric_limits<std::size_t>::max() - 100)) << "no such memory";
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(a.Data(), nullptr);

    ASSERT_TRUE(a.Allocate(100000));
    a.Data()[99999] = 7;
    kf::TLargeBuffer b(std::move(a));
    EXPECT_TRUE(a.Empty());
    ASSERT_EQ(b.Size(), 100000u);
    EXPECT_EQ(b.Data()[99999], 7);
    kf::TLargeBuffer c;
    ASSERT_TRUE(c.Allocate(10));
    c = std::move(b);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(c.Data()[99999], 7);
    c.Clear();
    EXPECT_TRUE(c.Empty());
    EXPECT_EQ(c.Data(), nullptr);
}
