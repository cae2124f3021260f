// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextUtil.h"

#include <gtest/gtest.h>

// Pins down the text helpers at their edges: whole-number parsing that falls back to a default
// given by the caller, and comparison, suffix and upper-casing that fold ASCII letters alone. The
// two tests are plain calls with expected results and share no state.
TEST(TextUtil, WholeNumbersOnly)
{
    const struct { const char *in; int out; } cases[] = {
        {"12", 12}, {"  -7 ", -7}, {"+3", 3}, {"0", 0}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"1.5", 99}, {"0,08", 99},
        {"", 99}, {"  ", 99}, {"-", 99}, {"$1F", 99}, {"0x10", 99}, {"1 2", 99}, {"abc", 99},
        // beyond int: still whole numbers, clamped into int
        {"2147483648", 2147483647}, {"-2147483649", -2147483647 - 1}, {"99999999999", 2147483647},
        {" -99999999999 ", -2147483647 - 1}, {"+0000000000000000000000000000007", 7},
        {"99999999999999999999999999999999999999999999", 2147483647}, {"99999999999x", 99}, {"--1", 99},
    };
    // No case holds the number 99 itself, so a result of 99 shows that the text was refused and
    // the default came back.
    for (const auto &c : cases)
        EXPECT_EQ(kf::StrToIntDef(QString::fromUtf8(c.in), 99), c.out) << c.in;
    EXPECT_EQ(kf::StrToIntDef(QString(400, u'9'), 99), 2147483647);
    // Arabic-Indic digits are digits to Unicode but not decimal text here.
    EXPECT_EQ(kf::StrToIntDef(QString::fromUtf8("\u0661\u0662"), 5), 5);
}

TEST(TextUtil, AsciiCaseFoldsOnlyBasicLatin)
{
    EXPECT_TRUE(kf::SameTextAscii("Programm", "PROGRAMM"));
    EXPECT_FALSE(kf::SameTextAscii(QString::fromUtf8("Äpfel"), QString::fromUtf8("äpfel")));
    EXPECT_TRUE(kf::EndsWithTextAscii("Anna_solved", "_Solved"));
    // The suffix is one character longer than the text, so the length must be checked before
    // comparing.
    EXPECT_FALSE(kf::EndsWithTextAscii("Solved", "_Solved"));
    EXPECT_LT(kf::CompareTextAscii("abc", "ABD"), 0);
    EXPECT_EQ(kf::UpperAscii(QString::fromUtf8("zä")), QString::fromUtf8("Zä"));
}
