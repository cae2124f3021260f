// SPDX-License-Identifier: GPL-3.0-or-later
#include "UBoard.h"

#include "Rounding.h"
#include "UBlendRow.h"
#include "UChangedPlaces.h"
#include "UGlyphSets.h"

#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <cstring>

#if KF_BLEND_SIMD
#include <immintrin.h>
#endif

namespace {

using namespace kf::blend;

constexpr int MinTileSide = 8;

// The rows of one tile inside one band of the frame.
struct TBlendJob {
    std::uint8_t *Dst;          // the frame's first row of the job, at the tile's left edge
    qsizetype DstStride;        // bytes
    const std::uint8_t *Src;    // the tile's first row of the job
    qsizetype SrcStride;        // bytes
    const std::uint16_t *First; // the tile's runs, from the job's first row
    const std::uint16_t *End;
    int X0, X1;                 // tile columns inside the frame
    int Rows;
};

inline __attribute__((always_inline)) void PrefetchRow(const TBlendJob &AJob, int AY)
{
#if KF_BLEND_SIMD
    // The frame's row and the tile's: the tiles of a large board do not all
    // fit into the second-level cache at once.
    const int first = std::max<int>(AJob.First[AY], AJob.X0), end = std::min<int>(AJob.End[AY], AJob.X1);
    if (first >= end)
        return;
    for (int side = 0; side < 2; ++side) {
        const std::uint8_t *row = side == 0 ? AJob.Dst + AY * AJob.DstStride : AJob.Src + AY * AJob.SrcStride;
        const std::uintptr_t from = std::uintptr_t(row + first * 4), to = std::uintptr_t(row + end * 4);
        for (auto p = from & ~std::uintptr_t(63); p < to; p += 64)
            _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
    }
#else
    (void)AJob;
    (void)AY;
#endif
}

// The frame's rows are far apart in memory and the hardware prefetcher does
// not follow short strided runs: fetch a few rows ahead ourselves. A macro, so
// that each instruction set gets its own copy with the row kernel inlined
// (GCC does not inline across target attributes through a template).
#define KF_BLEND_JOB_BODY(ROW)                                                                                     \
    constexpr int Ahead = 4;                                                                                       \
    for (int y = 0; y < std::min(Ahead, AJob.Rows); ++y)                                                           \
        PrefetchRow(AJob, y);                                                                                      \
    for (int y = 0; y < AJob.Rows; ++y) {                                                                          \
        if (y + Ahead < AJob.Rows)                                                                                 \
            PrefetchRow(AJob, y + Ahead);                                                                          \
        const int first = std::max<int>(AJob.First[y], AJob.X0);                                                   \
        const int end = std::min<int>(AJob.End[y], AJob.X1);                                                       \
        if (first >= end)                                                                                          \
            continue;                                                                                              \
        ROW(reinterpret_cast<std::uint32_t *>(AJob.Dst + y * AJob.DstStride) + first,                              \
            reinterpret_cast<const std::uint32_t *>(AJob.Src + y * AJob.SrcStride) + first, end - first);          \
    }

#if KF_BLEND_SIMD
void BlendJobSse2(const TBlendJob &AJob) { KF_BLEND_JOB_BODY(BlendRowSse2Body) }
__attribute__((target("avx2"))) inline __attribute__((always_inline)) void
BlendRowAvx2(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount)
{
    BlendRowAvx2Body(BlendAvx2Consts(), ADst, ASrc, ACount); // constants hoisted by the compiler
}
__attribute__((target("avx2"))) void BlendJobAvx2(const TBlendJob &AJob) { KF_BLEND_JOB_BODY(BlendRowAvx2) }
#else
void BlendJobScalar(const TBlendJob &AJob) { KF_BLEND_JOB_BODY(BlendRowScalar) }
#endif
#undef KF_BLEND_JOB_BODY

void BlendJob(const TBlendJob &AJob)
{
#if KF_BLEND_SIMD
    (Isa() >= isaAvx2 ? BlendJobAvx2 : BlendJobSse2)(AJob);
#else
    BlendJobScalar(AJob);
#endif
}

// One row of a band: every draw that covers it, in item order, span by span
// of the tile's row, with the row kernel inlined (a call per tile and row
// would cost more than its blend). Opaque spans are copied, the others
// blended without the kernel's tests for opaque and transparent blocks;
// UROW lays the runs of one colour (by their tables where it can).
using TDrawOp = TBoardPainter::TDrawOp;
#define KF_BAND_ROW_BODY(ROW, UROW)                                                                                \
    for (const int *it = AFirst; it != AEnd; ++it) {                                                               \
        const TDrawOp &op = AOps[*it];                                                                             \
        if (AY < op.Y0 || AY >= op.Y1)                                                                             \
            continue;                                                                                              \
        const TTileBitmap &tile = *op.Tile;                                                                        \
        const int ty = AY - op.Rect.Top;                                                                           \
        const int lo = std::max(op.X0, AX0 - op.Rect.Left), hi = std::min(op.X1, AX1 - op.Rect.Left);              \
        auto *dst = reinterpret_cast<std::uint32_t *>(ARow) + op.Rect.Left;                                        \
        const auto *src = reinterpret_cast<const std::uint32_t *>(tile.Bits + ty * tile.BytesPerLine);             \
        const TTileSpan *sp = tile.Spans.data() + tile.SpanStart[ty];                                              \
        const TTileSpan *spEnd = tile.Spans.data() + tile.SpanStart[ty + 1];                                       \
        for (; sp != spEnd; ++sp) {                                                                                \
            const int first = std::max(int(sp->First), lo), end = std::min(int(sp->End), hi);                     \
            if (first >= end)                                                                                      \
                continue;                                                                                          \
            if (sp->Opaque)                                                                                        \
                std::memcpy(dst + first, src + first, size_t(end - first) * 4);                                   \
            else if (sp->Uniform)                                                                                  \
                UROW(dst + first, src + first, tile.Tables[sp->Table], end - first);                              \
            else                                                                                                   \
                ROW(dst + first, src + first, end - first);                                                        \
        }                                                                                                          \
        if (APipe)                                                                                                 \
            APipe->Step();                                                                                         \
    }

#if KF_BLEND_SIMD
void BandRowSse2(const TDrawOp *AOps, const int *AFirst, const int *AEnd, int AY, uchar *ARow, int AX0, int AX1,
                 TRowPipe *APipe)
{
#define KF_SSE2_ROW(D, S, N) BlendRowSse2Body(D, S, N, false)
#define KF_SSE2_UROW(D, S, T, N) BlendRowSse2Body(D, S, N, false)
    KF_BAND_ROW_BODY(KF_SSE2_ROW, KF_SSE2_UROW)
#undef KF_SSE2_UROW
#undef KF_SSE2_ROW
}
__attribute__((target("avx2"))) void BandRowAvx2(const TDrawOp *AOps, const int *AFirst, const int *AEnd, int AY,
                                                 uchar *ARow, int AX0, int AX1, TRowPipe *APipe)
{
    const TBlendAvx2Consts k = BlendAvx2Consts();
#define KF_AVX2_ROW(D, S, N) BlendRowAvx2Body(k, D, S, N, false)
#define KF_AVX2_UROW(D, S, T, N) BlendRowAvx2Body(k, D, S, N, false)
    KF_BAND_ROW_BODY(KF_AVX2_ROW, KF_AVX2_UROW)
#undef KF_AVX2_UROW
#undef KF_AVX2_ROW
}
__attribute__((target("avx2,avx512f,avx512bw"))) void BandRowAvx512(const TDrawOp *AOps, const int *AFirst,
                                                                    const int *AEnd, int AY, uchar *ARow, int AX0,
                                                                    int AX1, TRowPipe *APipe)
{
    const TBlendAvx512Consts k = BlendAvx512Consts();
#define KF_AVX512_ROW(D, S, N) BlendRowAvx512Body(k, D, S, N)
#define KF_AVX512_UROW(D, S, T, N) BlendRowAvx512Body(k, D, S, N)
    KF_BAND_ROW_BODY(KF_AVX512_ROW, KF_AVX512_UROW)
#undef KF_AVX512_UROW
}
// The uniform runs by their tables.
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) void
BandRowAvx512Vbmi(const TDrawOp *AOps, const int *AFirst, const int *AEnd, int AY, uchar *ARow, int AX0, int AX1,
                  TRowPipe *APipe)
{
    const TBlendAvx512Consts k = BlendAvx512Consts();
#define KF_VBMI_UROW(D, S, T, N) BlendUniformAvx512Vbmi(D, *(S), T, N)
    KF_BAND_ROW_BODY(KF_AVX512_ROW, KF_VBMI_UROW)
#undef KF_VBMI_UROW
#undef KF_AVX512_ROW
}
#else
void BandRowScalar(const TDrawOp *AOps, const int *AFirst, const int *AEnd, int AY, uchar *ARow, int AX0, int AX1,
                   TRowPipe *APipe)
{
#define KF_SCALAR_UROW(D, S, T, N) BlendRowScalar(D, S, N)
    KF_BAND_ROW_BODY(BlendRowScalar, KF_SCALAR_UROW)
#undef KF_SCALAR_UROW
}
#endif
#undef KF_BAND_ROW_BODY

void BandRow(const TDrawOp *AOps, const int *AFirst, const int *AEnd, int AY, uchar *ARow, int AX0, int AX1,
             TRowPipe *APipe)
{
#if KF_BLEND_SIMD
    const TIsa isa = Isa();
    const auto row = isa >= isaAvx512 ? (ByteTablesInUse() ? BandRowAvx512Vbmi : BandRowAvx512)
                     : isa >= isaAvx2 ? BandRowAvx2
                                      : BandRowSse2;
    row(AOps, AFirst, AEnd, AY, ARow, AX0, AX1, APipe);
#else
    BandRowScalar(AOps, AFirst, AEnd, AY, ARow, AX0, AX1, APipe);
#endif
}

// Long runs of one translucent colour within the blended spans (a mark's
// field around the glyph) become spans of their own, laid by their alpha's
// table; a tile has a few such alphas at most.
void SplitUniformRuns(TTileBitmap &ATile)
{
    constexpr int KLong = 32;
    constexpr size_t KMaxTables = 8;
    const QImage &img = ATile.Bitmap;
    const int h = img.height();
    std::vector<TTileSpan> spans;
    std::vector<std::uint32_t> start(size_t(h) + 1, 0);
    std::vector<std::uint32_t> alphas;
    ATile.Tables.clear();
    const auto tableOf = [&](std::uint32_t AColor) {
        const std::uint32_t a = AColor >> 24;
        const auto it = std::find(alphas.begin(), alphas.end(), a);
        if (it != alphas.end())
            return int(it - alphas.begin());
        if (alphas.size() == KMaxTables)
            return -1;
        alphas.push_back(a);
        MakeByteTable(ATile.Tables.emplace_back(), AColor);
        return int(alphas.size()) - 1;
    };
    for (int y = 0; y < h; ++y) {
        start[size_t(y)] = std::uint32_t(spans.size());
        const auto *row = reinterpret_cast<const std::uint32_t *>(img.constScanLine(y));
        for (std::uint32_t i = ATile.SpanStart[size_t(y)]; i < ATile.SpanStart[size_t(y) + 1]; ++i) {
            const TTileSpan sp = ATile.Spans[i];
            if (sp.Opaque) {
                spans.push_back(sp);
                continue;
            }
            int rest = sp.First; // the first pixel not yet in a span
            for (int x = sp.First; x < sp.End;) {
                int e = x + 1;
                while (e < sp.End && row[e] == row[x])
                    ++e;
                const int table = e - x >= KLong ? tableOf(row[x]) : -1;
                if (table >= 0) {
                    if (x > rest)
                        spans.push_back({std::uint16_t(rest), std::uint16_t(x), false});
                    spans.push_back({std::uint16_t(x), std::uint16_t(e), false, true, std::uint16_t(table)});
                    rest = e;
                }
                x = e;
            }
            if (sp.End > rest)
                spans.push_back({std::uint16_t(rest), sp.End, false});
        }
    }
    start[size_t(h)] = std::uint32_t(spans.size());
    ATile.Spans = std::move(spans);
    ATile.SpanStart = std::move(start);
}

// A row without a long opaque run becomes one blend over its non-transparent
// pixels, gaps and all (a transparent pixel leaves the frame's as it is).
// With sixteen pixels a blend, its spans cost more than the copies and
// tables they allow: a mark's field around a glyph falls into a dozen short
// spans a row. Measured with marked characters, 4 to 8 % faster; opaque
// tiles keep their copies.
void BlendRowsWithoutLongCopies(TTileBitmap &ATile)
{
    constexpr int KLongCopy = 32;
    const int h = ATile.Bitmap.height();
    std::vector<TTileSpan> spans;
    std::vector<std::uint32_t> start(size_t(h) + 1, 0);
    for (int y = 0; y < h; ++y) {
        start[size_t(y)] = std::uint32_t(spans.size());
        const TTileSpan *first = ATile.Spans.data() + ATile.SpanStart[size_t(y)];
        const TTileSpan *end = ATile.Spans.data() + ATile.SpanStart[size_t(y) + 1];
        const bool copies = std::any_of(first, end, [](const TTileSpan &ASpan) {
            return ASpan.Opaque && ASpan.End - ASpan.First >= KLongCopy;
        });
        if (copies)
            spans.insert(spans.end(), first, end);
        else if (ATile.RowFirst[size_t(y)] < ATile.RowEnd[size_t(y)])
            spans.push_back({ATile.RowFirst[size_t(y)], ATile.RowEnd[size_t(y)], false});
    }
    start[size_t(h)] = std::uint32_t(spans.size());
    ATile.Spans = std::move(spans);
    ATile.SpanStart = std::move(start);
}

// Runs of non-transparent pixels per row, so that the blend never touches the
// transparent margins around a glyph; and within them the spans to copy and
// to blend. A short gap or a short opaque run goes into the blend around it:
// the blend gives the same pixels there, and a span costs more than a few
// blended pixels.
void ComputeRowSpans(TTileBitmap &ATile)
{
    constexpr int KShort = 16;
    const QImage &img = ATile.Bitmap;
    const int w = img.width(), h = img.height();
    ATile.RowFirst.assign(h, 0);
    ATile.RowEnd.assign(h, 0);
    ATile.Spans.clear();
    ATile.SpanStart.assign(size_t(h) + 1, 0);
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(img.constScanLine(y));
        int first = 0;
        while (first < w && (row[first] >> 24) == 0)
            ++first;
        int end = w;
        while (end > first && (row[end - 1] >> 24) == 0)
            --end;
        ATile.RowFirst[y] = std::uint16_t(first);
        ATile.RowEnd[y] = std::uint16_t(first < end ? end : first);
        ATile.SpanStart[y] = std::uint32_t(ATile.Spans.size());
        // Runs of one kind: 0 transparent, 1 translucent, 2 opaque.
        const auto kind = [&](int AX) {
            const std::uint32_t a = row[AX] >> 24;
            return a == 0 ? 0 : a == 255 ? 2 : 1;
        };
        const auto add = [&](int AFirst, int AEnd, bool AOpaque) {
            if (ATile.Spans.size() > ATile.SpanStart[y]) {
                TTileSpan &last = ATile.Spans.back();
                if (!last.Opaque && !AOpaque && AFirst - last.End < KShort) {
                    last.End = std::uint16_t(AEnd); // the gap blended along
                    return;
                }
            }
            ATile.Spans.push_back({std::uint16_t(AFirst), std::uint16_t(AEnd), AOpaque});
        };
        for (int x = first; x < end;) {
            const int k = kind(x);
            int e = x + 1;
            while (e < end && kind(e) == k)
                ++e;
            if (k == 2 && e - x >= KShort)
                add(x, e, true);
            else if (k != 0)
                add(x, e, false);
            x = e;
        }
    }
    ATile.SpanStart[size_t(h)] = std::uint32_t(ATile.Spans.size());
    ATile.InkLeft = w;
    ATile.InkRight = 0;
    ATile.InkTop = h;
    ATile.InkBottom = 0;
    for (int y = 0; y < h; ++y) {
        if (ATile.RowFirst[size_t(y)] == ATile.RowEnd[size_t(y)])
            continue;
        ATile.InkLeft = std::min<int>(ATile.InkLeft, ATile.RowFirst[size_t(y)]);
        ATile.InkRight = std::max<int>(ATile.InkRight, ATile.RowEnd[size_t(y)]);
        ATile.InkTop = std::min(ATile.InkTop, y);
        ATile.InkBottom = y + 1;
    }
    if (ATile.InkTop >= ATile.InkBottom)
        ATile.InkLeft = ATile.InkRight = ATile.InkTop = ATile.InkBottom = 0;
    // Only where the kernels allowed now look runs up in tables (narrower
    // ones blend a uniform run like any other, and the split would only cost
    // them a span more); there the blend is wide enough that a row's short
    // spans are worth less than one blend over all of it.
    if (ByteTablesInUse()) {
        SplitUniformRuns(ATile);
        BlendRowsWithoutLongCopies(ATile);
    }
}

} // namespace

TBoardPainter::~TBoardPainter() { FreeCache(); }

void TBoardPainter::FreeCache()
{
    ++FGeneration; // new tiles may come to lie where old ones did
    FCache.clear();
    FMap.clear();
    FCacheSet = nullptr;
}

int TBoardPainter::CachedTileCount() const
{
    int n = 0;
    for (const TTileStates &states : FCache)
        for (const TTileBitmap &t : states)
            n += t.IsNull() ? 0 : 1;
    return n;
}

void TBoardPainter::Layout(const TRect &AField, TGame *AGame, const TGlyphSet *ASet, bool AReset)
{
    FGame = AGame;
    FSet = ASet;
    FField = AField;
    if (!AGame || !ASet || AGame->Count() == 0) {
        FreeCache();
        return;
    }

    const float W = float(std::max(AField.Width(), 1));
    const float H = float(std::max(AField.Height(), 1));
    const float a = std::clamp(ASet->Aspect(), 0.4f, 2.5f);
    int tileW, tileH;

    if (AGame->Moving()) {
        const int n = std::max(AGame->Count(), 1);
        const float g = std::sqrt(W * H / float(n)) * 0.8f * float(AGame->CurrentDef().SizePercent) / 100.0f;
        if (a < 1.0f) {
            tileH = kf::Round(g);
            tileW = kf::Round(a * g);
        } else {
            tileW = kf::Round(g);
            tileH = kf::Round(g / a);
        }
        // The character must be wholly off the field before it reappears on
        // the other side.
        const float m = float(std::max(tileW, tileH)) / 2.0f + 4.0f;
        AGame->SetWrapU(m / W);
        AGame->SetWrapV(m / H);
        FCellW = W;
        FCellH = H;
        FGridLeft = float(AField.Left);
        FGridTop = float(AField.Top);
    } else {
        const int cols = std::max(AGame->Cols(), 1);
        const int rows = std::max(AGame->Rows(), 1);
        FCellW = W / float(cols);
        FCellH = H / float(rows);
        if (FCellW > 1.25f * FCellH)
            FCellW = 1.25f * FCellH;
        if (FCellH > 1.5f * FCellW)
            FCellH = 1.5f * FCellW;
        FGridLeft = float(AField.Left) + (W - float(cols) * FCellW) / 2.0f;
        FGridTop = float(AField.Top) + (H - float(rows) * FCellH) / 2.0f;
        const float d = std::max(std::min(FCellW, FCellH) * 0.06f, 2.0f);
        tileW = kf::Round(FCellW - d);
        tileH = kf::Round(FCellH - d);
    }
    tileW = std::max(tileW, MinTileSide);
    tileH = std::max(tileH, MinTileSide);

    const int chars = int(AGame->GlyphChars().size());
    // A different set with the same tile size must not reuse the old set's tiles.
    if (!AReset && tileW == FTileW && tileH == FTileH && int(FCache.size()) == chars && FCacheSet == ASet)
        return;

    FreeCache();
    FTileW = tileW;
    FTileH = tileH;
    FCacheSet = ASet;
    FCache.resize(chars);
    FMap.resize(chars);
    const QString glyphs = AGame->GlyphChars();
    for (int i = 0; i < chars; ++i)
        FMap[i] = ASet->IndexOfChar(glyphs.at(i));
}

const TTileBitmap *TBoardPainter::TileBitmap(int AGlyph, TMark AMark)
{
    if (AGlyph < 0 || AGlyph >= int(FCache.size()) || AMark < mkNone || AMark > mkMissed || !FSet)
        return nullptr;
    TTileBitmap &tile = FCache[AGlyph][AMark];
    if (tile.IsNull()) {
        tile.Bitmap = FSet->RenderTile(FMap[AGlyph], AMark, FTileW, FTileH);
        if (tile.Bitmap.isNull())
            return nullptr;
        if (tile.Bitmap.format() != QImage::Format_ARGB32_Premultiplied)
            tile.Bitmap.convertTo(QImage::Format_ARGB32_Premultiplied);
        ComputeRowSpans(tile);
        tile.Bits = tile.Bitmap.constBits();
        tile.BytesPerLine = tile.Bitmap.bytesPerLine();
    }
    return &tile;
}

TRect TBoardPainter::ItemRect(int AIndex, std::int64_t ANow) const
{
    if (!FGame)
        return {};
    float u = 0, v = 0, s = 1;
    FGame->ItemPos(AIndex, ANow, u, v, s);
    float cx, cy;
    if (FGame->Moving()) {
        cx = float(FField.Left) + float(FField.Width()) * u;
        cy = float(FField.Top) + float(FField.Height()) * v;
    } else {
        cx = FGridLeft + u * FCellW;
        cy = FGridTop + v * FCellH;
    }
    const float tw = float(FTileW) * s;
    const float th = float(FTileH) * s;
    TRect r;
    r.Left = kf::Round(cx - tw / 2.0f);
    r.Top = kf::Round(cy - th / 2.0f);
    r.Right = r.Left + kf::Round(tw);
    r.Bottom = r.Top + kf::Round(th);
    return r;
}

int TBoardPainter::ItemAt(int AX, int AY, std::int64_t ANow) const
{
    if (!FGame)
        return -1;
    const bool moving = FGame->Moving();
    for (int i = FGame->Count() - 1; i >= 0; --i) {
        TRect r = ItemRect(i, ANow);
        if (moving) {
            const int dx = r.Width() / 10, dy = r.Height() / 10;
            r.Left += dx;
            r.Right -= dx;
            r.Top += dy;
            r.Bottom -= dy;
        }
        if (r.Contains(AX, AY))
            return i;
    }
    return -1;
}

void TBoardPainter::FieldFraction(double AX, double AY, double &AU, double &AV) const
{
    AU = (AX - FField.Left) / std::max(FField.Width(), 1);
    AV = (AY - FField.Top) / std::max(FField.Height(), 1);
}

void TBoardPainter::ItemFieldFraction(int AIndex, std::int64_t ANow, double &AU, double &AV) const
{
    AU = AV = 0;
    if (!FGame)
        return;
    float u = 0, v = 0, s = 1;
    FGame->ItemPos(AIndex, ANow, u, v, s);
    if (FGame->Moving()) {
        AU = u;
        AV = v;
    } else {
        FieldFraction(double(FGridLeft) + double(u) * FCellW, double(FGridTop) + double(v) * FCellH, AU, AV);
    }
}

void TBoardPainter::Paint(QPainter &ACanvas, std::int64_t ANow)
{
    if (!FGame || !FSet || FCache.empty())
        return;
    if (!PaintDirect(ACanvas, ANow))
        PaintWithPainter(ACanvas, ANow);
}

template <class TVisit> void TBoardPainter::ForEachTile(std::int64_t ANow, TVisit &&AVisit)
{
    const int n = FGame->Count();
    for (int i = 0; i < n; ++i) {
        const TItem item = FGame->GetItem(i);
        const TTileBitmap *tile = TileBitmap(item.Glyph, item.Mark);
        if (!tile)
            continue;
        const TRect r = ItemRect(i, ANow);
        if (r.Width() > 0 && r.Height() > 0)
            AVisit(*tile, r);
    }
}

// Any canvas: QPainter's own blending, also under a clip or transform. Only
// stretched tiles are smoothed: at 1 : 1 smoothing changes no pixel but takes
// the painter's slow path.
void TBoardPainter::PaintWithPainter(QPainter &ACanvas, std::int64_t ANow)
{
    const bool smooth = ACanvas.testRenderHint(QPainter::SmoothPixmapTransform);
    ForEachTile(ANow, [&](const TTileBitmap &ATile, const TRect &ARect) {
        const bool plain = ARect.Width() == ATile.Bitmap.width() && ARect.Height() == ATile.Bitmap.height();
        if (ACanvas.testRenderHint(QPainter::SmoothPixmapTransform) == plain)
            ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, !plain);
        if (plain)
            ACanvas.drawImage(QPoint(ARect.Left, ARect.Top), ATile.Bitmap);
        else
            ACanvas.drawImage(ARect.ToQRect(), ATile.Bitmap);
    });
    ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// The usual case, the off-screen frame: blend the tiles straight into the
// image's rows. QPainter's per-call set-up and its blend of whole tiles
// (transparent margins included) cost a multiple of a frame copy on large
// boards. The rows are visited band by band, so that the frame's memory is
// written front to back and a band stays in cache while all its tiles are
// blended; at each pixel the tiles still arrive in item order.
bool TBoardPainter::PaintDirect(QPainter &ACanvas, std::int64_t ANow)
{
    QPaintDevice *device = ACanvas.device();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return false;
    // A shared image would detach on bits() and the painter would keep
    // drawing into the old copy.
    if (!image->isDetached() || ACanvas.hasClipping() || !ACanvas.deviceTransform().isIdentity() ||
        ACanvas.compositionMode() != QPainter::CompositionMode_SourceOver || ACanvas.opacity() != 1.0)
        return false;

    const int imgW = image->width(), imgH = image->height();
    const bool stretched = CollectOps(imgW, imgH, ANow, FOps);
    if (FOps.empty())
        return true;

    uchar *bits = image->bits();
    const qsizetype stride = image->bytesPerLine();

    if (stretched) {
        // The fly-in: QPainter stretches the shrunken tiles, so keep plain
        // item order; it writes into the same pixels synchronously.
        const bool smooth = ACanvas.testRenderHint(QPainter::SmoothPixmapTransform);
        ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
        for (const TDrawOp &op : FOps) {
            if (op.Stretch)
                ACanvas.drawImage(op.Rect.ToQRect(), op.Tile->Bitmap);
            else
                BlendRows(op, op.Y0, op.Y1, bits + op.Y0 * stride, stride, 0, imgW);
        }
        ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        return true;
    }

    // Bands of about 128 KB of frame.
    const int bandRows = std::max(4, int((128 * 1024) / std::max<qsizetype>(stride, 1)));
    BucketOps(imgH, bandRows, bandRows);
    const int bands = int(FBandStart.size()) - 1;
    for (int b = 0; b < bands; ++b) {
        const int by0 = b * bandRows, by1 = std::min(by0 + bandRows, imgH);
        PaintBand(b, by0, by1, bits + by0 * stride, stride, 0, imgW);
    }
    return true;
}

bool TBoardPainter::CollectOps(int AImageW, int AImageH, std::int64_t ANow, std::vector<TDrawOp> &AOps)
{
    const int n = FGame->Count();
    AOps.clear();
    if (int(AOps.capacity()) < n)
        AOps.reserve(n);
    bool stretched = false;
    ForEachTile(ANow, [&](const TTileBitmap &ATile, const TRect &r) {
        TDrawOp op;
        op.Tile = &ATile;
        op.Rect = r;
        op.Stretch = r.Width() != ATile.Bitmap.width() || r.Height() != ATile.Bitmap.height();
        // At 1 : 1 a draw is only its ink: the rows and columns around it
        // would cost a visit each and change nothing, and a moving tile's
        // place is that much smaller.
        const TRect ink = op.Stretch ? r
                                     : TRect{r.Left + ATile.InkLeft, r.Top + ATile.InkTop, r.Left + ATile.InkRight,
                                             r.Top + ATile.InkBottom};
        op.Y0 = std::max(ink.Top, 0);
        op.Y1 = std::min(ink.Bottom, AImageH);
        op.X0 = std::max(ink.Left, 0) - r.Left;
        op.X1 = std::min(ink.Right, AImageW) - r.Left;
        if (op.Y0 >= op.Y1 || op.X0 >= op.X1)
            return;
        stretched |= op.Stretch;
        AOps.push_back(op);
    });
    return stretched;
}

// Buckets the draws by band (a counting sort, which keeps item order inside
// each band).
void TBoardPainter::BucketOps(int AImageH, int AFirstRows, int ABandRows)
{
    FFirstRows = std::max(AFirstRows, 1);
    FBandRows = std::max(ABandRows, 1);
    const int bands = AImageH <= FFirstRows ? 1 : 1 + (AImageH - FFirstRows + FBandRows - 1) / FBandRows;
    FBandStart.assign(bands + 1, 0);
    for (const TDrawOp &op : FOps)
        for (int b = BandOf(op.Y0); b <= BandOf(op.Y1 - 1); ++b)
            ++FBandStart[b + 1];
    for (int b = 0; b < bands; ++b)
        FBandStart[b + 1] += FBandStart[b];
    if (FBandOps.capacity() < size_t(FBandStart[bands])) {
        // Room for the worst case at this tile size, so that later frames
        // with more overlap do not allocate.
        const size_t worst = size_t(FGame->Count()) * size_t(FTileH / FBandRows + 2);
        FBandOps.reserve(std::max(worst, size_t(FBandStart[bands])));
    }
    FBandOps.resize(FBandStart[bands]);
    FBandFill.assign(FBandStart.begin(), FBandStart.end() - 1);
    for (int k = 0; k < int(FOps.size()); ++k) {
        const TDrawOp &op = FOps[k];
        for (int b = BandOf(op.Y0); b <= BandOf(op.Y1 - 1); ++b)
            FBandOps[FBandFill[b]++] = k;
    }
}

bool TBoardPainter::PrepareBands(int AImageW, int AImageH, std::int64_t ANow, int AFirstRows, int ABandRows)
{
    FOps.clear();
    FBandStart.assign(2, 0);
    bool ok = true;
    if (FGame && FSet && !FCache.empty()) {
        ok = !CollectOps(AImageW, AImageH, ANow, FOps);
        if (ok)
            BucketOps(AImageH, AFirstRows, ABandRows);
    }
    NoteChanges(ok, AImageW, AImageH);
    return ok;
}

// The k-th draw of both frames is the same, or the pixels of its two places
// may differ; draws beyond the shorter list count with their one place.
// Outside all these places every pixel is covered by the same draws in the
// same order, so it is the same.
void TBoardPainter::NoteChanges(bool AOk, int AImageW, int AImageH)
{
    FChangedRects.clear();
    if (!AOk || !FLastOk || FLastGeneration != FGeneration || FLastW != AImageW || FLastH != AImageH) {
        FChange = chAll;
    } else {
        kf::AddChangedPlaces(FLastOps, FOps, SameOp, OpRect, FChangedRects);
        FChange = FChangedRects.empty() ? chNone : chRects;
    }
    FLastOps = FOps;
    FLastOk = AOk;
    FLastGeneration = FGeneration;
    FLastW = AImageW;
    FLastH = AImageH;
}

bool TBoardPainter::PredictChanges(int AImageW, int AImageH, std::int64_t ANow, std::vector<QRect> &AChanged)
{
    if (!FGame || !FSet || FCache.empty() || !FLastOk || FLastGeneration != FGeneration || FLastW != AImageW ||
        FLastH != AImageH)
        return false;
    // A stretched tile is drawn by QPainter, and that frame tells no rectangles.
    if (CollectOps(AImageW, AImageH, ANow, FNextOps))
        return false;
    kf::AddChangedPlaces(FLastOps, FNextOps, SameOp, [](const TDrawOp &AOp) { return OpRect(AOp).ToQRect(); },
                         AChanged);
    return true;
}

bool TBoardPainter::BandHasTiles(int ABand) const
{
    return ABand >= 0 && ABand + 1 < int(FBandStart.size()) && FBandStart[ABand + 1] > FBandStart[ABand];
}

void TBoardPainter::PaintBand(int ABand, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AX0, int AX1) const
{
    if (!BandHasTiles(ABand))
        return;
    for (int e = FBandStart[ABand]; e < FBandStart[ABand + 1]; ++e) {
        const TDrawOp &op = FOps[FBandOps[e]];
        const int y0 = std::max(op.Y0, AY0);
        BlendRows(op, y0, std::min(op.Y1, AY1), ARows + (y0 - AY0) * AStride, AStride, AX0, AX1);
    }
}

void TBoardPainter::PaintBandRow(int ABand, int AY, uchar *ARow, int AX0, int AX1, TRowPipe *APipe) const
{
    if (!BandHasTiles(ABand))
        return;
    BandRow(FOps.data(), FBandOps.data() + FBandStart[ABand], FBandOps.data() + FBandStart[ABand + 1], AY, ARow, AX0,
            AX1, APipe);
}

void TBoardPainter::PaintRect(const TRect &AClip, uchar *ABits, qsizetype AStride) const
{
    for (const TDrawOp &op : FOps) {
        const int y0 = std::max(op.Y0, AClip.Top), y1 = std::min(op.Y1, AClip.Bottom);
        if (y0 < y1)
            BlendRows(op, y0, y1, ABits + y0 * AStride, AStride, AClip.Left, AClip.Right);
    }
}

void TBoardPainter::BlendRows(const TDrawOp &AOp, int AY0, int AY1, uchar *ARow, qsizetype AStride, int AX0, int AX1)
{
    const TTileBitmap &tile = *AOp.Tile;
    const int ty = AY0 - AOp.Rect.Top;
    TBlendJob job;
    job.Dst = ARow + qsizetype(AOp.Rect.Left) * 4;
    job.DstStride = AStride;
    job.Src = tile.Bitmap.constBits() + ty * tile.Bitmap.bytesPerLine();
    job.SrcStride = tile.Bitmap.bytesPerLine();
    job.First = tile.RowFirst.data() + ty;
    job.End = tile.RowEnd.data() + ty;
    job.X0 = std::max(AOp.X0, AX0 - AOp.Rect.Left);
    job.X1 = std::min(AOp.X1, AX1 - AOp.Rect.Left);
    job.Rows = AY1 - AY0;
    if (job.Rows > 0 && job.X0 < job.X1)
        BlendJob(job);
}
