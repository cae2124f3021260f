// SPDX-License-Identifier: GPL-3.0-or-later
// The helpers that share a frame's bands: every band composed exactly once,
// by a thread the caller can tell apart, and all of them done on return; and
// the rows and column spans a region is composed by; the opaque background
// kept three bytes a pixel, a run of one colour laid by its table, the rows'
// pipeline; the stars' masks laid by every kernel; lines of text drawn once
// and blended where they belong.
#include "UBlendRow.h"
#include "UFrameLayers.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TCase {
    int Threads, Count;
};

class BandWorkersTest : public ::testing::TestWithParam<TCase> {};

TEST_P(BandWorkersTest, EachIndexOnceAndAllDoneOnReturn)
{
    const TCase c = GetParam();
    kf::TBandWorkers workers(c.Threads);
    ASSERT_EQ(workers.Threads(), c.Threads);
    for (int run = 0; run < 50; ++run) {
        std::vector<std::atomic<int>> calls(size_t(c.Count));
        std::vector<int> result(size_t(c.Count), -1);
        std::atomic<int> badThread{0};
        workers.Run(c.Count, [&](int AIndex, int AThread) {
            if (AThread < 0 || AThread >= c.Threads)
                ++badThread;
            if (AIndex % 7 == 0) // some bands take longer: others must not wait for them to start
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++calls[size_t(AIndex)];
            result[size_t(AIndex)] = AIndex * 3;
        });
        for (int i = 0; i < c.Count; ++i) {
            ASSERT_EQ(calls[size_t(i)].load(), 1) << "run " << run << ", index " << i;
            ASSERT_EQ(result[size_t(i)], i * 3) << "run " << run << ", index " << i;
        }
        ASSERT_EQ(badThread.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, BandWorkersTest,
                         ::testing::Values(TCase{1, 64}, TCase{2, 0}, TCase{2, 1}, TCase{2, 3}, TCase{4, 2},
                                           TCase{4, 64}, TCase{3, 1000}),
                         [](const ::testing::TestParamInfo<TCase> &AInfo) {
                             return std::to_string(AInfo.param.Threads) + "threads_" +
                                    std::to_string(AInfo.param.Count) + "bands";
                         });

TEST(BandWorkers, FewerThreadsLaterUseOnlyTheFirstHelpers)
{
    kf::TBandWorkers workers(4);
    for (int threads : {4, 2, 1, 3, 4}) {
        workers.SetThreads(threads);
        std::atomic<int> seen{0}, calls{0};
        workers.Run(200, [&](int, int AThread) {
            seen |= 1 << AThread;
            ++calls;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        });
        EXPECT_EQ(calls.load(), 200);
        EXPECT_EQ(seen.load() & ~((1 << threads) - 1), 0) << threads << " threads";
        EXPECT_TRUE(seen.load() & 1) << "the caller takes part";
    }
}

TEST(BandWorkers, DefaultIsBetweenOneAndFour)
{
    kf::TBandWorkers workers;
    EXPECT_GE(workers.Threads(), 1);
    EXPECT_LE(workers.Threads(), 4);
    workers.SetThreads(-3);
    EXPECT_GE(workers.Threads(), 1);
}

} // namespace

namespace {

std::string SpansOf(const kf::TRegionRows &ARows)
{
    std::string s;
    for (const kf::TRegionRows::TBand &b : ARows.Bands()) {
        s += std::to_string(b.Y0) + '-' + std::to_string(b.Y1) + ':';
        const kf::blend::TColumnSpan *sp = ARows.Spans(b);
        for (int i = 0; i < b.Count; ++i)
            s += ' ' + std::to_string(sp[i].X0) + '-' + std::to_string(sp[i].X1);
        s += ';';
    }
    return s;
}

} // namespace

// A region's spans widened to whole blocks of columns (the frame's cache
// lines), counted from where the frame's memory starts: widened spans that
// meet become one, and none reaches past the columns given.
TEST(RegionRows, SpansWidenToWholeBlocksWithinTheColumns)
{
    struct TCase {
        const char *What;
        std::vector<QRect> Rects; // y-x banded, as QRegion keeps them
        int Align, Shift;
        const char *Spans;
    };
    const std::vector<TCase> cases = {
        {"as given", {QRect(3, 0, 10, 8), QRect(40, 0, 5, 8)}, 1, 0, "0-8: 3-13 40-45;"},
        {"to blocks from column 0", {QRect(3, 0, 10, 8), QRect(40, 0, 5, 8)}, 16, 0, "0-8: 0-16 32-48;"},
        {"blocks that meet", {QRect(3, 0, 10, 8), QRect(17, 0, 5, 8)}, 16, 0, "0-8: 0-32;"},
        {"memory starting 4 columns into a block", {QRect(3, 0, 10, 8)}, 16, 4, "0-8: 0-28;"},
        {"already whole", {QRect(12, 0, 16, 8)}, 16, 4, "0-8: 12-28;"},
        {"cut at both edges", {QRect(1, 0, 4, 2), QRect(95, 0, 5, 2), QRect(90, 2, 3, 2)}, 16, 0,
         "0-2: 0-16 80-100;2-4: 80-96;"},
    };
    for (const TCase &c : cases) {
        kf::TRegionRows rows;
        rows.SetBanded(c.Rects.data(), int(c.Rects.size()), 0, 100, c.Align, c.Shift);
        EXPECT_EQ(SpansOf(rows), c.Spans) << c.What;
    }
}

// An opaque background kept three bytes a pixel comes into a row to the bit,
// in each span, in pieces of any length, on every row up to the image's last
// pixel; the columns between the spans stay as they were.
TEST(PackedBackground, ComesIntoTheRowsToTheBit)
{
    using namespace kf::blend;
    if (Isa() < isaAvx2)
        GTEST_SKIP() << "the packed background is used only with AVX2";
    const int W = 150, H = 3;
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t seed = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, 0xff000000u | (seed >> 8));
        }
    kf::TLargeBuffer packed;
    ASSERT_TRUE(kf::PackOpaqueImage(image, packed));
    struct TCase {
        const char *What;
        std::vector<TColumnSpan> Spans;
    };
    const TCase cases[] = {
        {"whole rows, in several pieces", {{0, W}}},
        {"one pixel", {{17, 18}}},
        {"the last pixel", {{W - 1, W}}},
        {"spans with tails shorter than a block", {{1, 8}, {9, 26}, {30, 107}, {140, W}}},
    };
    constexpr std::uint32_t KUntouched = 0x01020304u;
    for (const TCase &c : cases)
        for (int y = 0; y < H; ++y) {
            std::vector<std::uint32_t> row(size_t(W), KUntouched);
            TRowPipe pipe;
            pipe.StartInSpans(reinterpret_cast<std::uint8_t *>(row.data()), packed.Data() + size_t(y) * W * 3,
                              c.Spans.data(), int(c.Spans.size()), true);
            pipe.FinishIn();
            int wrong = 0;
            for (int x = 0; x < W; ++x) {
                const bool in = std::any_of(c.Spans.begin(), c.Spans.end(),
                                            [x](const TColumnSpan &ASpan) { return x >= ASpan.X0 && x < ASpan.X1; });
                wrong += row[size_t(x)] != (in ? image.pixel(x, y) : KUntouched);
            }
            EXPECT_EQ(wrong, 0) << c.What << ", row " << y;
        }
}

// One pixel short of opaque, wherever it lies (among the pixels packed four
// at a time or in a row's tail), and the background is read as it is.
TEST(PackedBackground, OnlyAnOpaqueImageIsPacked)
{
    const int W = 42, H = 3;
    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xff336699u);
    kf::TLargeBuffer packed;
    EXPECT_TRUE(kf::PackOpaqueImage(image, packed));
    EXPECT_EQ(packed.Size(), size_t(W * H * 3) + kf::blend::KPackedSlack);
    const QPoint places[] = {{0, 0}, {17, 1}, {38, 1}, {39, 2}, {W - 1, 0}, {W - 1, H - 1}};
    for (const QPoint &at : places) {
        QImage one = image.copy();
        one.setPixel(at, 0xfe336699u);
        EXPECT_FALSE(kf::PackOpaqueImage(one, packed)) << at.x() << ", " << at.y();
        EXPECT_TRUE(packed.Empty());
    }
}

// A part of a row packed between parts packed already (a tile's place in a
// grid's packed layer) changes exactly its own bytes, to its pixels without
// their alpha, with each kernel, for lengths around the eight pixels packed
// at a time.
TEST(PackedBackground, APartOfARowTouchesOnlyItsOwnBytes)
{
    using namespace kf::blend;
    constexpr int W = 64;
    constexpr std::uint8_t KUntouched = 0xab;
    std::vector<std::uint32_t> row(static_cast<size_t>(W));
    std::uint32_t seed = 777;
    for (std::uint32_t &p : row) {
        seed = seed * 1103515245u + 12345u;
        p = 0xff000000u | (seed >> 8);
    }
    for (const TIsa isa : {isaScalar, isaAvx512}) {
        LimitIsaForTesting(isa);
        for (const int first : {0, 5})
            for (int n = 1; first + n <= W && n <= 40; ++n) {
                std::vector<std::uint8_t> packed(size_t(W) * 3 + KPackedSlack, KUntouched);
                EXPECT_TRUE(PackOpaque(packed.data() + first * 3,
                                       reinterpret_cast<const std::uint8_t *>(row.data() + first), size_t(n)));
                int wrong = 0;
                for (int i = 0; i < int(packed.size()); ++i) {
                    const int x = i / 3;
                    const bool own = x >= first && x < first + n;
                    const std::uint8_t want = own ? std::uint8_t(row[size_t(x)] >> (8 * (i % 3))) : KUntouched;
                    wrong += packed[size_t(i)] != want;
                }
                EXPECT_EQ(wrong, 0) << "isa " << int(isa) << ", from " << first << ", " << n << " pixels";
            }
    }
    LimitIsaForTesting(isaAvx512);
}

// A run of one translucent colour laid by its alpha's table gives the blend's
// pixels, to the bit, for every alpha and every value of every channel under
// it, in whole blocks and in a tail shorter than one.
TEST(UniformRuns, TheTableGivesTheBlendsPixels)
{
    using namespace kf::blend;
    if (!ByteTablesInUse())
        GTEST_SKIP() << "the tables are used only with AVX-512 VBMI";
    const int N = 256 + 13; // each byte value in each channel, then a tail
    std::vector<std::uint32_t> under(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i) {
        const std::uint32_t v = std::uint32_t(i % 256);
        under[size_t(i)] = v << 24 | (255 - v) << 16 | (v * 7 % 256) << 8 | (v * 13 + 5) % 256;
    }
    int wrong = 0;
    for (std::uint32_t a = 1; a < 255; ++a) {
        // The colour premultiplied: no channel above its alpha.
        const std::uint32_t color = a << 24 | (a * 3 / 4) << 16 | (a / 3) << 8 | (a % 2 ? a : a / 2);
        TByteTable table;
        MakeByteTable(table, color);
        std::vector<std::uint32_t> row = under;
        BlendUniformRow(row.data() + 1, color, table, N - 2); // not the first and last: untouched
        for (int i = 0; i < N; ++i) {
            const bool in = i > 0 && i < N - 1;
            wrong += row[size_t(i)] != (in ? BlendPixel(color, under[size_t(i)]) : under[size_t(i)]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// With two rows of scratch the next row's base comes into the very row that
// is still going out: the frame gets that row as it was laid, to the bit,
// and the scratch row ends up with the base, however the spans of the two
// rows lie to each other and however many steps the blends leave between.
TEST(RowPipe, TheRowComingInFollowsTheRowGoingOut)
{
    using namespace kf::blend;
    // Rows of several pieces of the pipe's steps each.
    const int W = 2100;
    struct TCase {
        const char *What;
        std::vector<TColumnSpan> Out, In;
    };
    const TCase cases[] = {
        {"the same spans", {{0, W}}, {{0, W}}},
        {"coming in to the left of what goes out", {{1200, W}}, {{0, 900}}},
        {"coming in to the right of what goes out", {{0, 900}}, {{1200, W}}},
        {"coming in over the end of what goes out", {{0, 1500}}, {{300, W}}},
        {"many short spans against one long one", {{3, 1950}}, {{0, 17}, {40, 41}, {64, 900}, {901, 999}, {1800, W}}},
        {"one long span against many short ones", {{0, 17}, {40, 41}, {64, 900}, {901, 999}, {1800, W}}, {{3, 1950}}},
    };
    std::vector<std::uint32_t> laid(static_cast<size_t>(W)), base(static_cast<size_t>(W));
    for (int x = 0; x < W; ++x) {
        laid[size_t(x)] = 0xff000000u | std::uint32_t(x * 2654435761u >> 8);
        base[size_t(x)] = 0xff000000u | std::uint32_t((x + 7) * 40503u);
    }
    const auto inSpans = [](const std::vector<TColumnSpan> &ASpans, int AX) {
        return std::any_of(ASpans.begin(), ASpans.end(),
                           [AX](const TColumnSpan &ASpan) { return AX >= ASpan.X0 && AX < ASpan.X1; });
    };
    constexpr std::uint32_t KUntouched = 0x01020304u;
    for (const TCase &c : cases)
        for (int steps : {0, 1, 3, 1000}) {
            std::vector<std::uint32_t> row = laid, frame(static_cast<size_t>(W), KUntouched);
            TRowPipe pipe;
            pipe.StartOutSpans(reinterpret_cast<std::uint8_t *>(frame.data()),
                               reinterpret_cast<const std::uint8_t *>(row.data()), c.Out.data(), int(c.Out.size()));
            pipe.StartInSpans(reinterpret_cast<std::uint8_t *>(row.data()),
                              reinterpret_cast<const std::uint8_t *>(base.data()), c.In.data(), int(c.In.size()));
            for (int i = 0; i < steps; ++i)
                pipe.Step();
            pipe.FinishIn(); // the next row is to be laid now
            pipe.Finish();
            kf::StreamFence();
            int wrongOut = 0, wrongIn = 0;
            for (int x = 0; x < W; ++x) {
                wrongOut += frame[size_t(x)] != (inSpans(c.Out, x) ? laid[size_t(x)] : KUntouched);
                wrongIn += row[size_t(x)] != (inSpans(c.In, x) ? base[size_t(x)] : laid[size_t(x)]);
            }
            EXPECT_EQ(wrongOut, 0) << c.What << ", " << steps << " steps: pixels gone out";
            EXPECT_EQ(wrongIn, 0) << c.What << ", " << steps << " steps: pixels come in";
        }
}

// A star's mask over a row with every kernel the processor has, against the
// rule itself: a = coverage * alpha / 255, then per channel c * a / 255 +
// d * (255 - a) / 255, each rounded to nearest. Every coverage value, whole
// blocks of full coverage (the colour itself at alpha 255) and one short of
// it, blocks of none, a tail shorter than a block, and columns cut on both
// sides; nothing outside the columns is touched.
TEST(StarMasks, EveryKernelFollowsTheRule)
{
    using namespace kf::blend;
    struct TWidest {
        ~TWidest() { LimitIsaForTesting(isaAvx512); }
    } widest;
    std::vector<std::uint8_t> coverage;
    for (int c = 0; c < 256; ++c)
        coverage.push_back(std::uint8_t(c));
    coverage.insert(coverage.end(), 24, 255);
    coverage.insert(coverage.end(), 7, 255); // a block one short of full
    coverage.push_back(254);
    coverage.insert(coverage.end(), 8, 0);
    coverage.insert(coverage.end(), 5, 200);
    const int run = int(coverage.size()); // not a whole number of blocks
    coverage.resize(coverage.size() + 16, 0); // as the masks are padded
    const kf::TMaskRow maskRow{0, std::uint16_t(run), 0};
    const int OX = 3, W = OX + run + 20, Y = 7;
    const auto round255 = [](std::uint32_t AV) { return (2 * AV + 255) / 510; };
    struct TColumns {
        int X0, X1;
    };
    const TColumns columns[] = {{0, W}, {OX + 10, OX + 150}, {0, OX + run}};
    const std::uint32_t colors[] = {0x00ffcc00u, 0x00123456u, 0x00ffffffu, 0};
    const int alphas[] = {255, 254, 128, 1};
    const TIsa isas[] = {isaScalar, isaSse2, isaAvx2, isaAvx512};
    std::uint32_t seed = 99;
    for (TIsa isa : isas) {
        LimitIsaForTesting(isa);
        if (Isa() != isa)
            continue;
        for (const std::uint32_t color : colors)
            for (const int alpha : alphas)
                for (const TColumns &cols : columns) {
                    kf::TMaskDraw mask;
                    mask.Rows = &maskRow;
                    mask.Coverage = coverage.data();
                    mask.Side = 1;
                    mask.OX = OX;
                    mask.OY = Y;
                    mask.Color = color;
                    mask.Alpha = alpha;
                    const kf::TMaskDraw *masks[] = {&mask};
                    std::vector<std::uint32_t> row(static_cast<std::size_t>(W));
                    for (std::uint32_t &p : row) {
                        seed = seed * 1103515245u + 12345u;
                        p = seed;
                    }
                    const std::vector<std::uint32_t> before = row;
                    kf::BlendMasksRow(masks, 1, Y, reinterpret_cast<uchar *>(row.data()), cols.X0, cols.X1, nullptr);
                    int wrong = 0;
                    for (int x = 0; x < W; ++x) {
                        const std::uint32_t d = before[size_t(x)];
                        std::uint32_t want = d;
                        if (x >= std::max(cols.X0, OX) && x < std::min(cols.X1, OX + run)) {
                            const std::uint32_t a = round255(coverage[size_t(x - OX)] * std::uint32_t(alpha));
                            const std::uint32_t c = color | 0xff000000u;
                            want = 0;
                            for (int shift = 0; shift < 32; shift += 8)
                                want |= (round255((c >> shift & 255) * a) + round255((d >> shift & 255) * (255 - a)))
                                        << shift;
                        }
                        wrong += row[size_t(x)] != want;
                    }
                    EXPECT_EQ(wrong, 0) << "instruction set " << int(isa) << ", colour " << std::hex << color
                                        << std::dec << ", alpha " << alpha << ", columns " << cols.X0 << " .. "
                                        << cols.X1;
                }
    }
}

// The same text in fonts taken in turn: each line comes in its own font, and
// blended gives the pixels of drawing it in place.
TEST(TextCache, EachFontGetsItsOwnLine)
{
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(18);
    QFont large = small;
    large.setPixelSize(34);
    large.setBold(true);
    const QString text = QStringLiteral("Stufe 12");
    kf::TTextCache cache;
    for (const QFont *font : {&small, &large, &small, &large}) {
        QImage direct(260, 60, QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::transparent);
        QImage cached = direct.copy();
        {
            QPainter p(&direct);
            p.setFont(*font);
            p.setPen(QColor(255, 160, 70));
            p.drawText(QPoint(10, 8 + p.fontMetrics().ascent()), text);
        }
        std::vector<kf::TFrameSprite> sink;
        {
            QPainter p(&cached);
            p.setFont(*font);
            p.setPen(QColor(255, 160, 70));
            cache.Draw(p, 10, 8, text, &sink);
        }
        ASSERT_EQ(sink.size(), 1u);
        kf::BlendSpriteRows(sink[0], 0, cached.height(), cached.bits(), cached.bytesPerLine(), 0, cached.width());
        EXPECT_EQ(cached, direct) << "pixel size " << font->pixelSize();
    }
}
