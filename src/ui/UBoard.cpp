#include "UBoard.h"

#include "Rounding.h"
#include "UGlyphSets.h"

#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define KF_BOARD_SIMD 1
#endif

namespace {

constexpr int MinTileSide = 8;

// Premultiplied source-over for one run of pixels: d = s + d * (255 - sa) / 255,
// the same arithmetic (and the same rounding) as Qt's own blend, with fully
// opaque and fully transparent blocks short-cut.
inline std::uint32_t BlendPixel(std::uint32_t s, std::uint32_t d)
{
    const std::uint32_t a = s >> 24;
    if (a == 255)
        return s;
    if (a == 0)
        return d;
    const std::uint32_t ia = 255 - a;
    std::uint32_t rb = (d & 0x00ff00ffu) * ia;
    rb = (rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8;
    std::uint32_t ag = ((d >> 8) & 0x00ff00ffu) * ia;
    ag = ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u;
    return s + ((rb & 0x00ff00ffu) | (ag & 0xff00ff00u));
}

inline __attribute__((always_inline)) void BlendRowScalar(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount)
{
    for (int i = 0; i < ACount; ++i)
        ADst[i] = BlendPixel(ASrc[i], ADst[i]);
}

#if KF_BOARD_SIMD
// Inlined into the AVX2 variant too, so its tail is VEX-encoded: calling
// legacy SSE code from AVX code stalled on every row.
inline __attribute__((always_inline)) void BlendRowSse2Body(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int(0xff000000u));
    const __m128i c255 = _mm_set1_epi32(255);
    const __m128i half = _mm_set1_epi16(0x80);
    int i = 0;
    for (; i + 4 <= ACount; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ASrc + i));
        const __m128i sa = _mm_and_si128(s, alphaMask);
        const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(sa, alphaMask));
        if (opaque == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(ADst + i), s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xffff)
            continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ADst + i));
        __m128i ia = _mm_sub_epi32(c255, _mm_srli_epi32(s, 24));
        ia = _mm_or_si128(ia, _mm_slli_epi32(ia, 16));
        const __m128i ialo = _mm_unpacklo_epi32(ia, ia);
        const __m128i iahi = _mm_unpackhi_epi32(ia, ia);
        __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), ialo);
        __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), iahi);
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), half), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ADst + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), s));
    }
    BlendRowScalar(ADst + i, ASrc + i, ACount - i);
}

// x * (255 - a) / 255 per channel: the inverse alpha is broadcast with one
// byte shuffle, and (t + 128) * 257 >> 16 divides by 255 in one multiply.
__attribute__((target("avx2"))) inline __attribute__((always_inline)) void
BlendRowAvx2Body(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000u));
    const __m256i round = _mm256_set1_epi16(0x80);
    const __m256i div255 = _mm256_set1_epi16(0x0101);
    const __m256i spreadLo =
        _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7,
                         -1, 7, -1, 7, -1);
    const __m256i spreadHi = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11,
                                              -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    int i = 0;
    for (; i + 8 <= ACount; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ASrc + i));
        const __m256i sa = _mm256_and_si256(s, alphaMask);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, alphaMask)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(ADst + i), s);
            continue;
        }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, zero)) == -1)
            continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ADst + i));
        const __m256i inv = _mm256_xor_si256(s, alphaMask); // alpha byte becomes 255 - a
        __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(inv, spreadLo));
        __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(inv, spreadHi));
        lo = _mm256_mulhi_epu16(_mm256_add_epi16(lo, round), div255);
        hi = _mm256_mulhi_epu16(_mm256_add_epi16(hi, round), div255);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(ADst + i),
                            _mm256_add_epi8(_mm256_packus_epi16(lo, hi), s));
    }
    BlendRowSse2Body(ADst + i, ASrc + i, ACount - i);
}
#endif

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
#if KF_BOARD_SIMD
    const std::uint8_t *from = AJob.Dst + AY * AJob.DstStride + AJob.X0 * 4;
    const std::uint8_t *to = AJob.Dst + AY * AJob.DstStride + AJob.X1 * 4;
    for (auto p = std::uintptr_t(from) & ~std::uintptr_t(63); p < std::uintptr_t(to); p += 64)
        _mm_prefetch(reinterpret_cast<const char *>(p), _MM_HINT_T0);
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

#if KF_BOARD_SIMD
void BlendJobSse2(const TBlendJob &AJob) { KF_BLEND_JOB_BODY(BlendRowSse2Body) }
__attribute__((target("avx2"))) void BlendJobAvx2(const TBlendJob &AJob) { KF_BLEND_JOB_BODY(BlendRowAvx2Body) }
#else
void BlendJobScalar(const TBlendJob &AJob) { KF_BLEND_JOB_BODY(BlendRowScalar) }
#endif
#undef KF_BLEND_JOB_BODY

using TBlendJobFn = void (*)(const TBlendJob &);

TBlendJobFn ChooseBlendJob()
{
#if KF_BOARD_SIMD
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return BlendJobAvx2;
    return BlendJobSse2;
#else
    return BlendJobScalar;
#endif
}

const TBlendJobFn BlendJob = ChooseBlendJob();

// Runs of non-transparent pixels per row, so that the blend never touches the
// transparent margins around a glyph.
void ComputeRowSpans(TTileBitmap &ATile)
{
    const QImage &img = ATile.Bitmap;
    const int w = img.width(), h = img.height();
    ATile.RowFirst.assign(h, 0);
    ATile.RowEnd.assign(h, 0);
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
    }
}

} // namespace

TBoardPainter::~TBoardPainter() { FreeCache(); }

void TBoardPainter::FreeCache()
{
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

void TBoardPainter::Paint(QPainter &ACanvas, std::int64_t ANow)
{
    if (!FGame || !FSet || FCache.empty())
        return;
    if (!PaintDirect(ACanvas, ANow))
        PaintWithPainter(ACanvas, ANow);
}

// Any canvas: QPainter's own blending, also under a clip or transform.
void TBoardPainter::PaintWithPainter(QPainter &ACanvas, std::int64_t ANow)
{
    const bool smooth = ACanvas.testRenderHint(QPainter::SmoothPixmapTransform);
    ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const int n = FGame->Count();
    for (int i = 0; i < n; ++i) {
        const TItem item = FGame->GetItem(i);
        const TTileBitmap *tile = TileBitmap(item.Glyph, item.Mark);
        if (!tile)
            continue;
        const TRect r = ItemRect(i, ANow);
        if (r.Width() <= 0 || r.Height() <= 0)
            continue;
        if (r.Width() == tile->Bitmap.width() && r.Height() == tile->Bitmap.height())
            ACanvas.drawImage(QPoint(r.Left, r.Top), tile->Bitmap);
        else
            ACanvas.drawImage(r.ToQRect(), tile->Bitmap);
    }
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
    const int n = FGame->Count();
    FOps.clear();
    if (int(FOps.capacity()) < n)
        FOps.reserve(n);
    bool stretched = false;
    for (int i = 0; i < n; ++i) {
        const TItem item = FGame->GetItem(i);
        const TTileBitmap *tile = TileBitmap(item.Glyph, item.Mark);
        if (!tile)
            continue;
        const TRect r = ItemRect(i, ANow);
        if (r.Width() <= 0 || r.Height() <= 0)
            continue;
        TDrawOp op;
        op.Tile = tile;
        op.Rect = r;
        op.Stretch = r.Width() != tile->Bitmap.width() || r.Height() != tile->Bitmap.height();
        op.Y0 = std::max(r.Top, 0);
        op.Y1 = std::min(r.Bottom, imgH);
        op.X0 = std::max(r.Left, 0) - r.Left;
        op.X1 = std::min(r.Right, imgW) - r.Left;
        if (op.Y0 >= op.Y1 || op.X0 >= op.X1)
            continue;
        stretched |= op.Stretch;
        FOps.push_back(op);
    }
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
                BlendRows(op, op.Y0, op.Y1, bits, stride);
        }
        ACanvas.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        return true;
    }

    // Bands of about 128 KB of frame; bucket the draws by band (a counting
    // sort, which keeps item order inside each band).
    const int bandRows = std::max(4, int((128 * 1024) / std::max<qsizetype>(stride, 1)));
    const int bands = (imgH + bandRows - 1) / bandRows;
    FBandStart.assign(bands + 1, 0);
    for (const TDrawOp &op : FOps)
        for (int b = op.Y0 / bandRows; b <= (op.Y1 - 1) / bandRows; ++b)
            ++FBandStart[b + 1];
    for (int b = 0; b < bands; ++b)
        FBandStart[b + 1] += FBandStart[b];
    if (FBandOps.capacity() < size_t(FBandStart[bands])) {
        // Room for the worst case at this tile size, so that later frames
        // with more overlap do not allocate.
        const size_t worst = size_t(n) * size_t(FTileH / bandRows + 2);
        FBandOps.reserve(std::max(worst, size_t(FBandStart[bands])));
    }
    FBandOps.resize(FBandStart[bands]);
    FBandFill.assign(FBandStart.begin(), FBandStart.end() - 1);
    for (int k = 0; k < int(FOps.size()); ++k) {
        const TDrawOp &op = FOps[k];
        for (int b = op.Y0 / bandRows; b <= (op.Y1 - 1) / bandRows; ++b)
            FBandOps[FBandFill[b]++] = k;
    }
    for (int b = 0; b < bands; ++b) {
        const int by0 = b * bandRows, by1 = std::min(by0 + bandRows, imgH);
        for (int e = FBandStart[b]; e < FBandStart[b + 1]; ++e) {
            const TDrawOp &op = FOps[FBandOps[e]];
            BlendRows(op, std::max(op.Y0, by0), std::min(op.Y1, by1), bits, stride);
        }
    }
    return true;
}

void TBoardPainter::BlendRows(const TDrawOp &AOp, int AY0, int AY1, uchar *ABits, qsizetype AStride)
{
    const TTileBitmap &tile = *AOp.Tile;
    const int ty = AY0 - AOp.Rect.Top;
    TBlendJob job;
    job.Dst = ABits + AY0 * AStride + qsizetype(AOp.Rect.Left) * 4;
    job.DstStride = AStride;
    job.Src = tile.Bitmap.constBits() + ty * tile.Bitmap.bytesPerLine();
    job.SrcStride = tile.Bitmap.bytesPerLine();
    job.First = tile.RowFirst.data() + ty;
    job.End = tile.RowEnd.data() + ty;
    job.X0 = AOp.X0;
    job.X1 = AOp.X1;
    job.Rows = AY1 - AY0;
    if (job.Rows > 0)
        BlendJob(job);
}
