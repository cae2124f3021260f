// SPDX-License-Identifier: GPL-3.0-or-later
#include "UFrameLayers.h"

#include "SystemInfo.h"
#include "UBlendRow.h"
#include "UChangedPlaces.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

namespace kf::blend {

namespace {

#if KF_BLEND_SIMD
void RowSse2(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount) { BlendRowSse2Body(ADst, ASrc, ACount); }
// The target attribute lets this one function use AVX2 while the rest of the file is built for the
// base instruction set. It may therefore run only after Isa() has reported at least isaAvx2, as
// BlendRow checks.
__attribute__((target("avx2"))) void RowAvx2(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount)
{
    BlendRowAvx2Body(BlendAvx2Consts(), ADst, ASrc, ACount);
}
#else
void RowScalar(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount) { BlendRowScalar(ADst, ASrc, ACount); }
#endif

// Widest level first: the AVX-512 level needs both the foundation and the byte/word instructions,
// so a processor with only the first of them is treated as AVX2 or SSE2.
TIsa ProcessorIsa()
{
#if KF_BLEND_SIMD
    // The query runs while statics are being initialised, so the processor data is set up
    // explicitly before the first question.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return isaAvx512;
    return __builtin_cpu_supports("avx2") ? isaAvx2 : isaSse2;
#else
    return isaScalar;
#endif
}

// Must stay above GIsa: statics of one file are initialised in order of declaration, and GIsa
// starts from this value.
const TIsa GProcessorIsa = ProcessorIsa();
std::atomic<int> GIsa{GProcessorIsa};

} // namespace

// Relaxed is enough because the level stands alone: no other data is published through it.
TIsa Isa() { return TIsa(GIsa.load(std::memory_order_relaxed)); }

// Answers for the processor itself and ignores any limit set by LimitIsaForTesting;
// ByteTablesInUse adds that limit. The static is worked out at the first call and kept.
bool ProcessorHasByteTables()
{
#if KF_BLEND_SIMD
    static const bool vbmi = GProcessorIsa >= isaAvx512 && __builtin_cpu_supports("avx512vbmi");
    return vbmi;
#else
    return false;
#endif
}

// Both conditions are needed: a limit below AVX-512 must switch the tables off too, even on a
// processor that has them.
bool ByteTablesInUse() { return Isa() >= isaAvx512 && ProcessorHasByteTables(); }

namespace {
#if KF_BLEND_SIMD
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void UniformAvx512Vbmi(std::uint32_t *ADst,
                                                                               std::uint32_t AColor,
                                                                               const TByteTable &ATable, int ACount)
{
    BlendUniformAvx512Vbmi(ADst, AColor, ATable, ACount);
}
#endif
} // namespace

void BlendUniformRow(std::uint32_t *ADst, std::uint32_t AColor, const TByteTable &ATable, int ACount)
{
#if KF_BLEND_SIMD
    if (ByteTablesInUse()) {
        UniformAvx512Vbmi(ADst, AColor, ATable, ACount);
        return;
    }
#endif
    // Without the byte-table instructions the row is blended pixel by pixel from AColor alone;
    // ATable is not read here.
    for (int i = 0; i < ACount; ++i)
        ADst[i] = BlendPixel(AColor, ADst[i]);
}

// The minimum relies on TIsa being ordered from narrow to wide. A level wider than the processor's
// is cut to the processor's own, so passing the widest one lifts an earlier limit.
void LimitIsaForTesting(TIsa AWidest) { GIsa.store(std::min(AWidest, GProcessorIsa), std::memory_order_relaxed); }

namespace {
// Four pixels to three words at a time, in the byte order of x86 memory: a
// background is packed in one pass while its alpha is checked.
bool PackOpaqueScalar(std::uint8_t *ADst, const std::uint8_t *ASrc, std::size_t APixels)
{
    // The AND of the pixels: its top byte stays 255 only if every alpha is 255. Alphas 255 and 254
    // leave 254, and the answer is false. With no pixels at all the answer is true.
    std::uint32_t all = 0xffffffffu;
    std::size_t i = 0;
    for (; i + 4 <= APixels; i += 4, ADst += 12, ASrc += 16) {
        std::uint32_t p[4];
        std::memcpy(p, ASrc, 16);
        all &= p[0] & p[1] & p[2] & p[3];
        // Drops each fourth byte: the first word takes three bytes of pixel 0 and one of pixel 1,
        // the second two of pixel 1 and two of pixel 2, the third one of pixel 2 and three of
        // pixel 3.
        const std::uint32_t w[3] = {(p[0] & 0xffffffu) | p[1] << 24, (p[1] >> 8 & 0xffffu) | p[2] << 16,
                                    (p[2] >> 16 & 0xffu) | p[3] << 8};
        std::memcpy(ADst, w, 12);
    }
    // One to three pixels may be left. Shifting the alpha to the top clears the lower bits of the
    // AND, which does no harm since only its top byte is tested.
    for (; i < APixels; ++i, ADst += 3, ASrc += 4) {
        all &= std::uint32_t(ASrc[3]) << 24;
        std::memcpy(ADst, ASrc, 3);
    }
    return all >> 24 == 255;
}

#if KF_BLEND_SIMD
// Eight pixels to 24 bytes: each half's four pixels squeezed to its first
// twelve bytes, the halves joined. Each store writes eight bytes beyond them,
// which the next store (or the tail) writes again: nothing past the run is
// touched, so a part of a row may be packed between packed neighbours.
__attribute__((target("avx2"))) bool PackOpaqueAvx2(std::uint8_t *ADst, const std::uint8_t *ASrc,
                                                    std::size_t APixels)
{
    // An index of -1 makes the shuffle write zero, so each half ends in four zero bytes after its
    // twelve packed ones.
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                             8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Words 0 to 2 of the lower half and 4 to 6 of the upper one become 24 bytes in a row. Word 7
    // is one of the zero words and only fills the rest of the register.
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    __m256i all = _mm256_set1_epi32(-1);
    std::size_t i = 0;
    // A store writes 32 bytes, which is ten packed pixels and two bytes of an eleventh, so eleven
    // must remain for it to end inside the run. With 11 pixels one store fits into 33 bytes; with
    // 10 there are only 30, and the scalar tail does them all.
    for (; i + 11 <= APixels; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ASrc + i * 4));
        all = _mm256_and_si256(all, v);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(ADst + i * 3),
                            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, squeeze), join));
    }
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));
    // The test gives 1 when no alpha bit is missing from the AND, that is when each alpha seen by
    // the loop was 255.
    const bool opaque = _mm256_testc_si256(all, alpha);
    // The tail is called before the flag is looked at, so the remaining pixels are packed even
    // when an earlier one was translucent.
    return PackOpaqueScalar(ADst + i * 3, ASrc + i * 4, APixels - i) && opaque;
}
#endif
} // namespace

// Packs the whole run whatever the answer is. On false the destination has been written too, with
// the alpha lost, and the caller has to discard it.
bool PackOpaque(std::uint8_t *ADst, const std::uint8_t *ASrc, std::size_t APixels)
{
#if KF_BLEND_SIMD
    if (Isa() >= isaAvx2)
        return PackOpaqueAvx2(ADst, ASrc, APixels);
#endif
    return PackOpaqueScalar(ADst, ASrc, APixels);
}

namespace {
void ExpandOpaqueScalar(std::uint8_t *ADst, const std::uint8_t *ASrc, std::size_t APixels)
{
    for (std::size_t i = 0; i < APixels; ++i, ADst += 4, ASrc += 3) {
        std::memcpy(ADst, ASrc, 3);
        ADst[3] = 0xff;
    }
}
} // namespace

#if KF_BLEND_SIMD
// Eight pixels from 24 bytes: the bytes of pixels 4 .. 7 are moved into the
// upper lane, then each lane spreads its twelve bytes over four pixels.
__attribute__((target("avx2"))) void ExpandOpaqueAvx2(std::uint8_t *ADst, const std::uint8_t *ASrc,
                                                      std::size_t APixels)
{
    // Word 3 is used twice: pixels 4 to 7 begin at byte 12, so the upper lane has to start with
    // the word that ends the lower one.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4,
                                            5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));
    std::size_t i = 0;
    // Each step uses 24 source bytes but loads 32, so the eight bytes after the last whole group
    // must be readable. PackOpaqueImage allocates KPackedSlack bytes behind its pixels; other
    // sources need such room as well.
    for (; i + 8 <= APixels; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ASrc + i * 3));
        const __m256i px = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, lanes), spread);
        // The shuffle left zero in each alpha byte, so the OR sets it to 255 without touching the
        // colours.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(ADst + i * 4), _mm256_or_si256(px, alpha));
    }
    ExpandOpaqueScalar(ADst + i * 4, ASrc + i * 3, APixels - i);
}
#else
void ExpandOpaqueAvx2(std::uint8_t *ADst, const std::uint8_t *ASrc, std::size_t APixels)
{
    ExpandOpaqueScalar(ADst, ASrc, APixels);
}
#endif

// Blends ACount pixels of ASrc over ADst. The AVX-512 level takes the AVX2 row here too, and a
// level below AVX2 takes the SSE2 row.
void BlendRow(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount)
{
#if KF_BLEND_SIMD
    (Isa() >= isaAvx2 ? RowAvx2 : RowSse2)(ADst, ASrc, ACount);
#else
    RowScalar(ADst, ASrc, ACount);
#endif
}

} // namespace kf::blend

namespace kf {

namespace {

// Division by 255 rounded to the nearest integer, without a divide. For 128 * 200 = 25600: 25728
// >> 8 is 100, and (25728 + 100) >> 8 is 100, where the exact quotient is 100.39.
inline std::uint32_t Div255(std::uint32_t AValue) { return (AValue + 128 + ((AValue + 128) >> 8)) >> 8; }

// AColor is a plain colour whose own top byte is ignored; ADst is premultiplied. Coverage times
// AAlpha gives the source alpha, by which the colour is multiplied here. Coverage 128 at alpha 128
// gives a = 64 and inv = 191, so an opaque destination gets 64 + 191 = 255 and stays opaque.
inline __attribute__((always_inline)) void MaskRowScalar(std::uint32_t *ADst, const std::uint8_t *ACov, int ACount,
                                                         std::uint32_t AColor, std::uint32_t AAlpha)
{
    const std::uint32_t cr = (AColor >> 16) & 0xFF, cg = (AColor >> 8) & 0xFF, cb = AColor & 0xFF;
    for (int x = 0; x < ACount; ++x) {
        const std::uint32_t a = Div255(std::uint32_t(ACov[x]) * AAlpha);
        const std::uint32_t d = ADst[x], inv = 255 - a;
        // The first part of each sum is at most a and the second at most 255 - a, so no channel
        // passes 255 and none can carry into its neighbour when the pixel is put together.
        const std::uint32_t oa = a + Div255(((d >> 24) & 0xFF) * inv);
        const std::uint32_t orr = Div255(cr * a) + Div255(((d >> 16) & 0xFF) * inv);
        const std::uint32_t og = Div255(cg * a) + Div255(((d >> 8) & 0xFF) * inv);
        const std::uint32_t ob = Div255(cb * a) + Div255((d & 0xFF) * inv);
        ADst[x] = (oa << 24) | (orr << 16) | (og << 8) | ob;
    }
}

#if KF_BLEND_SIMD
// Eight pixels at a time, the same arithmetic as the scalar loop: every
// quotient by 255 is (t + 128) * 257 >> 16, which equals the scalar rounding
// for all t up to 255 * 255 + 128. The channels are worked on where they lie,
// blue and red in the low bytes of the pixel's two 16-bit halves, green and
// alpha in the high ones: no unpacking and packing, which on the shuffle port
// cost more than the arithmetic.
struct TMaskConsts {
    __m256i ColorBR, ColorGA, LowBytes, Spread, Lanes, Round, Div255, Solid;
    __m128i Alpha8, Round8, Div8;
    bool Opaque; // alpha 255: a is the coverage, wholly covered pixels take the colour itself
};

__attribute__((target("avx2"))) inline __attribute__((always_inline)) TMaskConsts MaskConsts(std::uint32_t AColor,
                                                                                            std::uint32_t AAlpha)
{
    TMaskConsts k;
    k.ColorBR = _mm256_set1_epi32(int(AColor & 0x00ff00ffu));
    // With 255 in the alpha place the product divided by 255 is a itself, so alpha goes through
    // the same formula as green and matches the scalar oa.
    k.ColorGA = _mm256_set1_epi32(int(0x00ff0000u | ((AColor >> 8) & 0xffu))); // the colour's alpha is 255
    k.LowBytes = _mm256_set1_epi32(0x00ff00ff);
    // After widening, a sits in the low half of each 32-bit pixel; this copies those two bytes
    // into the upper half as well, one factor for each of the two channels held there.
    k.Spread = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9,
                                12, 13, 12, 13);
    k.Lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    k.Round = _mm256_set1_epi16(128);
    k.Div255 = _mm256_set1_epi16(257);
    k.Alpha8 = _mm_set1_epi16(short(AAlpha));
    k.Round8 = _mm_set1_epi16(128);
    k.Div8 = _mm_set1_epi16(257);
    k.Solid = _mm256_set1_epi32(int(AColor | 0xff000000u));
    k.Opaque = AAlpha == 255;
    return k;
}

// AT is at most 255 * 255 = 65025, and with 128 added it is 65153, which still fits 16 unsigned
// bits. The high half of the product is the shift by 16: for 25600, 25728 * 257 >> 16 is 100, as
// in the scalar code.
__attribute__((target("avx2"))) inline __attribute__((always_inline)) __m256i MaskDiv(const TMaskConsts &K, __m256i AT)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(AT, K.Round), K.Div255);
}

// Eight destination pixels with eight coverage bytes.
template <bool Opaque>
__attribute__((target("avx2"))) inline __attribute__((always_inline)) __m256i MaskEight(const TMaskConsts &K, __m256i AD,
                                                                                       __m128i ACov8)
{
    // With Opaque set the coverage is already a, and the multiplication by an alpha of 255 is left
    // out because it would change nothing.
    __m128i a16 = _mm_cvtepu8_epi16(ACov8);
    if (!Opaque)
        a16 = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a16, K.Alpha8), K.Round8), K.Div8);
    const __m256i a = _mm256_shuffle_epi8(_mm256_cvtepu16_epi32(a16), K.Spread); // a in both halves
    // As a lies between 0 and 255 in each half, flipping its eight low bits is the subtraction: 64
    // becomes 191.
    const __m256i inv = _mm256_xor_si256(a, K.LowBytes);                         // 255 - a
    const __m256i br = _mm256_add_epi16(MaskDiv(K, _mm256_mullo_epi16(K.ColorBR, a)),
                                        MaskDiv(K, _mm256_mullo_epi16(_mm256_and_si256(AD, K.LowBytes), inv)));
    const __m256i ga = _mm256_add_epi16(MaskDiv(K, _mm256_mullo_epi16(K.ColorGA, a)),
                                        MaskDiv(K, _mm256_mullo_epi16(_mm256_srli_epi16(AD, 8), inv)));
    // Green and alpha were worked on in the low bytes and go back to the high ones. Each sum is at
    // most 255, so the two halves do not overlap in the OR.
    return _mm256_or_si256(br, _mm256_slli_epi16(ga, 8));
}

template <bool Opaque>
__attribute__((target("avx2"))) inline __attribute__((always_inline)) void
MaskRowAvx2(const TMaskConsts &K, std::uint32_t *ADst, const std::uint8_t *ACov, int ACount)
{
    int x = 0;
    for (; x + 8 <= ACount; x += 8) {
        const __m128i cov8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(ACov + x));
        // The eight coverage bytes read as one integer: 0 means that nothing is covered, -1 that
        // all eight are 255. Both cases are settled without reading the destination.
        const std::int64_t bits = _mm_cvtsi128_si64(cov8);
        if (bits == 0)
            continue;
        auto *p = reinterpret_cast<__m256i *>(ADst + x);
        // The inside of a star: a = 255, and the blend gives the colour.
        if (Opaque && bits == -1)
            _mm256_storeu_si256(p, K.Solid);
        else
            _mm256_storeu_si256(p, MaskEight<Opaque>(K, _mm256_loadu_si256(p), cov8));
    }
    if (x < ACount) {
        // The last few pixels with masked loads and stores: nothing beyond
        // the run is read or written.
        const int rem = ACount - x;
        // Starts at zero so that the lanes beyond the run have no coverage; only the bytes that
        // belong to the run are copied in.
        std::uint64_t tail = 0;
        std::memcpy(&tail, ACov + x, size_t(rem));
        // Turns on the lanes whose number is below rem: with three pixels left, lanes 0, 1 and 2.
        // The masked load gives zero for the others and the masked store leaves their memory
        // alone.
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(rem), K.Lanes);
        auto *p = reinterpret_cast<int *>(ADst + x);
        const __m256i d = _mm256_maskload_epi32(p, lanes);
        _mm256_maskstore_epi32(p, lanes, MaskEight<Opaque>(K, d, _mm_cvtsi64_si128(std::int64_t(tail))));
    }
}

// Four pixels at a time with SSE2 alone (processors without AVX2), the
// same arithmetic on the same channels; the last few pixels one by one.
struct TMaskConstsSse2 {
    __m128i ColorBR, ColorGA, LowBytes, Round, Div255, Alpha, Solid;
    bool Opaque;
};

inline TMaskConstsSse2 MaskConstsSse2(std::uint32_t AColor, std::uint32_t AAlpha)
{
    TMaskConstsSse2 k;
    k.ColorBR = _mm_set1_epi32(int(AColor & 0x00ff00ffu));
    k.ColorGA = _mm_set1_epi32(int(0x00ff0000u | ((AColor >> 8) & 0xffu)));
    k.LowBytes = _mm_set1_epi32(0x00ff00ff);
    k.Round = _mm_set1_epi16(128);
    k.Div255 = _mm_set1_epi16(257);
    k.Alpha = _mm_set1_epi16(short(AAlpha));
    k.Solid = _mm_set1_epi32(int(AColor | 0xff000000u));
    k.Opaque = AAlpha == 255;
    return k;
}

inline __m128i MaskDivSse2(const TMaskConstsSse2 &K, __m128i AT)
{
    return _mm_mulhi_epu16(_mm_add_epi16(AT, K.Round), K.Div255);
}

// AColor and AAlpha are passed beside the constants only for the scalar tail. Opaque must agree
// with K.Opaque, which the caller ensures by choosing the instance from it.
template <bool Opaque>
inline __attribute__((always_inline)) void MaskRowSse2(const TMaskConstsSse2 &K, std::uint32_t *ADst,
                                                       const std::uint8_t *ACov, int ACount, std::uint32_t AColor,
                                                       std::uint32_t AAlpha)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= ACount; x += 4) {
        // The same shortcuts as in the AVX2 row, on four coverage bytes: all zero skips the group,
        // and all 255 at full alpha stores the colour.
        std::uint32_t bits = 0;
        std::memcpy(&bits, ACov + x, 4);
        if (bits == 0)
            continue;
        auto *p = reinterpret_cast<__m128i *>(ADst + x);
        if (Opaque && bits == 0xffffffffu) {
            _mm_storeu_si128(p, K.Solid);
            continue;
        }
        __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bits)), zero);
        if (!Opaque)
            a16 = MaskDivSse2(K, _mm_mullo_epi16(a16, K.Alpha));
        const __m128i a = _mm_unpacklo_epi16(a16, a16); // a in both halves of each pixel
        const __m128i inv = _mm_xor_si128(a, K.LowBytes); // 255 - a
        const __m128i d = _mm_loadu_si128(p);
        const __m128i br = _mm_add_epi16(MaskDivSse2(K, _mm_mullo_epi16(K.ColorBR, a)),
                                         MaskDivSse2(K, _mm_mullo_epi16(_mm_and_si128(d, K.LowBytes), inv)));
        const __m128i ga = _mm_add_epi16(MaskDivSse2(K, _mm_mullo_epi16(K.ColorGA, a)),
                                         MaskDivSse2(K, _mm_mullo_epi16(_mm_srli_epi16(d, 8), inv)));
        _mm_storeu_si128(p, _mm_or_si128(br, _mm_slli_epi16(ga, 8)));
    }
    // At most three pixels remain, and x is where the groups of four ended. The scalar loop rounds
    // alike, so no seam shows where the two meet.
    MaskRowScalar(ADst + x, ACov + x, ACount - x, AColor, AAlpha);
}
#endif

#if KF_BLEND_SIMD
#define KF_PREFETCH(P) _mm_prefetch(reinterpret_cast<const char *>(P), _MM_HINT_T0)
#else
#define KF_PREFETCH(P) ((void)(P))
#endif

// All masks of a band over its one row AY, in order, with the kernel
// inlined, only each mask's run of covered pixels; the pipe takes a step
// after each. The masks are many and small and rarely still in cache: their
// rows are fetched a few ahead.
#define KF_MASKS_ROW_BODY(SETUP, ROW)                                                                              \
    for (std::size_t i = 0; i < ACount; ++i) {                                                                     \
        const TMaskDraw &m = *AMasks[i];                                                                           \
        const int my = AY - m.OY;                                                                                  \
        if (my < 0 || my >= m.Side || m.Alpha <= 0)                                                                \
            continue;                                                                                              \
        const TMaskRow &r = m.Rows[my];                                                                            \
        /* Rows a few on, by address alone: reading where a later row's                                            \
           coverage starts would wait for that row's entry. */                                                     \
        KF_PREFETCH(std::uintptr_t(m.Rows + my) + 8 * sizeof(TMaskRow));                                           \
        KF_PREFETCH(std::uintptr_t(m.Coverage + r.Offset) + 4 * std::uintptr_t(r.End - r.First + 8));              \
        const int xa = std::max(AX0, m.OX + r.First);                                                              \
        const int xb = std::min(AX1, m.OX + r.End);                                                                \
        if (xa < xb) {                                                                                             \
            auto *dst = reinterpret_cast<std::uint32_t *>(ARow) + xa;                                              \
            const std::uint8_t *cov = m.Coverage + r.Offset + size_t(xa - m.OX - r.First);                        \
            SETUP;                                                                                                 \
            ROW;                                                                                                   \
        }                                                                                                          \
        if (APipe)                                                                                                 \
            APipe->Step();                                                                                         \
    }

void MasksRowPlain(const TMaskDraw *const *AMasks, std::size_t ACount, int AY, uchar *ARow, int AX0, int AX1,
                   blend::TRowPipe *APipe)
{
    // A run's coverage starts at its First column, not at the mask's left edge. With OX = 10,
    // First = 2 and AX0 = 15 the run begins at column 12, drawing starts at 15, and three coverage
    // bytes are skipped. Masks that miss the row or have no alpha are passed over without a step
    // of the pipe.
    KF_MASKS_ROW_BODY((void)0, MaskRowScalar(dst, cov, xb - xa, m.Color, std::uint32_t(m.Alpha)))
}

#if KF_BLEND_SIMD
// A run of 5 pixels is drawn as 8 if the columns allow, so the scalar tail is seldom needed. This
// relies on up to three readable zero bytes behind each run's coverage; anything else there would
// paint pixels outside the mask.
void MasksRowSse2(const TMaskDraw *const *AMasks, std::size_t ACount, int AY, uchar *ARow, int AX0, int AX1,
                  blend::TRowPipe *APipe)
{
    // Runs widened to whole fours over the zero coverage beyond them, as far
    // as the columns allow.
    KF_MASKS_ROW_BODY(const TMaskConstsSse2 k = MaskConstsSse2(m.Color, std::uint32_t(m.Alpha));
                      const int n = std::min(AX1 - xa, (xb - xa + 3) / 4 * 4),
                      k.Opaque ? MaskRowSse2<true>(k, dst, cov, n, m.Color, std::uint32_t(m.Alpha))
                               : MaskRowSse2<false>(k, dst, cov, n, m.Color, std::uint32_t(m.Alpha)))
}

// As in the SSE2 version with groups of eight, so up to seven zero bytes must follow each run's
// coverage. A run of 5 is drawn as 8; with only 6 columns left before AX1 it is drawn as 6,
// through the masked tail.
__attribute__((target("avx2"))) void MasksRowAvx2(const TMaskDraw *const *AMasks, std::size_t ACount, int AY,
                                                  uchar *ARow, int AX0, int AX1, blend::TRowPipe *APipe)
{
    // Runs widened to whole eights over the zero coverage beyond them, as far
    // as the columns allow.
    KF_MASKS_ROW_BODY(const TMaskConsts k = MaskConsts(m.Color, std::uint32_t(m.Alpha));
                      const int n = std::min(AX1 - xa, (xb - xa + 7) / 8 * 8),
                      k.Opaque ? MaskRowAvx2<true>(k, dst, cov, n) : MaskRowAvx2<false>(k, dst, cov, n))
}
#endif
#undef KF_MASKS_ROW_BODY
#undef KF_PREFETCH

} // namespace

// ARows points at frame row AY0 and at column 0, hence the row offset y - AY0 while columns are
// counted from the frame's left edge. The sprite may reach over any side of the given part and is
// cut to it. Its pixels are read as 32-bit words, so the image must have a 32-bit premultiplied
// format.
void BlendSpriteRows(const TFrameSprite &ASprite, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AX0,
                     int AX1)
{
    const QImage &img = ASprite.Image;
    const int y0 = std::max(AY0, ASprite.Y), y1 = std::min(AY1, ASprite.Y + img.height());
    const int x0 = std::max(AX0, ASprite.X), x1 = std::min(AX1, ASprite.X + img.width());
    if (y0 >= y1 || x0 >= x1)
        return;
    for (int y = y0; y < y1; ++y) {
        auto *dst = reinterpret_cast<std::uint32_t *>(ARows + (y - AY0) * AStride) + x0;
        const auto *src = reinterpret_cast<const std::uint32_t *>(img.constScanLine(y - ASprite.Y)) + (x0 - ASprite.X);
        blend::BlendRow(dst, src, x1 - x0);
    }
}

// Only row 0 of AImage is used, and it is blended over each of the ARowCount rows: for layers that
// look the same in every row. The image's column 0 lies on the frame's column 0.
void BlendRepeatedRow(const QImage &AImage, int ARowCount, uchar *ARows, qsizetype AStride, int AX0, int AX1)
{
    const int x0 = std::max(AX0, 0), x1 = std::min(AX1, AImage.width());
    if (x0 >= x1 || AImage.height() < 1)
        return;
    const auto *src = reinterpret_cast<const std::uint32_t *>(AImage.constScanLine(0)) + x0;
    for (int y = 0; y < ARowCount; ++y)
        blend::BlendRow(reinterpret_cast<std::uint32_t *>(ARows + y * AStride) + x0, src, x1 - x0);
}

// The masks are blended in list order, later ones over earlier ones, so the order of the pointers
// matters. AVX-512 processors take the AVX2 kernel; a level limited to below SSE2 falls through to
// the plain loop.
void BlendMasksRow(const TMaskDraw *const *AMasks, std::size_t ACount, int AY, uchar *ARow, int AX0, int AX1,
                   blend::TRowPipe *APipe)
{
#if KF_BLEND_SIMD
    if (blend::Isa() >= blend::isaAvx2) {
        MasksRowAvx2(AMasks, ACount, AY, ARow, AX0, AX1, APipe);
        return;
    }
    if (blend::Isa() >= blend::isaSse2) {
        MasksRowSse2(AMasks, ACount, AY, ARow, AX0, AX1, APipe);
        return;
    }
#endif
    MasksRowPlain(AMasks, ACount, AY, ARow, AX0, AX1, APipe);
}

// Runs the plain kernel whatever the instruction level is, one row at a time, through a list
// holding just this mask. AX1 is not checked against the frame width, so the caller must keep it
// inside.
void BlendMaskRowsScalar(const TMaskDraw &AMask, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AX0,
                         int AX1)
{
    const TMaskDraw *mask = &AMask;
    for (int y = std::max(AY0, AMask.OY); y < std::min(AY1, AMask.OY + AMask.Side); ++y)
        MasksRowPlain(&mask, 1, y, ARows + (y - AY0) * AStride, std::max(AX0, 0), AX1, nullptr);
}

// Collects what reaches into the rows AY0 .. AY1 - 1, keeping the order of the lists and so the
// order of painting. The lists hold pointers into the caller's vectors: these must neither be
// changed nor go away while the picks are in use. Clearing keeps the capacity, so later bands
// mostly reuse the memory.
void TBandScratch::Pick(const std::vector<TFrameSprite> &ASprites, const std::vector<TMaskDraw> &AStars,
                        const std::vector<TFrameSprite> &AOverlay, int AY0, int AY1)
{
    const auto pickSprites = [&](const std::vector<TFrameSprite> &AFrom, std::vector<const TFrameSprite *> &ATo) {
        ATo.clear();
        for (const TFrameSprite &sp : AFrom)
            if (sp.Y < AY1 && sp.Y + sp.Image.height() > AY0)
                ATo.push_back(&sp);
    };
    pickSprites(ASprites, Sprites);
    pickSprites(AOverlay, Overlay);
    Stars.clear();
    for (const TMaskDraw &m : AStars)
        if (m.OY < AY1 && m.OY + m.Side > AY0)
            Stars.push_back(&m);
}

// One band with one span; an empty rectangle leaves the region without bands. The last two numbers
// of a band are its first index in FSpans and its number of spans.
void TRegionRows::SetRect(int AX0, int AY0, int AX1, int AY1)
{
    FBands.clear();
    FSpans.clear();
    if (AX0 >= AX1 || AY0 >= AY1)
        return;
    FSpans.push_back({AX0, AX1});
    FBands.push_back({AY0, AY1, 0, 1});
}

// Expects the rectangles in QRegion's order: those of one band next to each other with equal top
// and bottom, from left to right. Columns are widened outwards until x + AShift is a multiple of
// AAlign, then cut to AX0 .. AX1, so the outermost edges may be unaligned.
void TRegionRows::SetBanded(const QRect *ARects, int ACount, int AX0, int AX1, int AAlign, int AShift)
{
    // With AAlign 16 and AShift 4, column 20 goes down to 12 (12 + 4 = 16) and up to 28 (28 + 4 =
    // 32). The second remainder is for negative sums, where % gives a negative result: with no
    // shift, -5 goes down to -16.
    const auto down = [&](int AX) { return AX - ((AX + AShift) % AAlign + AAlign) % AAlign; };
    const auto up = [&](int AX) { return down(AX + AAlign - 1); };
    FBands.clear();
    FSpans.clear();
    for (int i = 0; i < ACount;) {
        const int top = ARects[i].top(), bottom = ARects[i].bottom() + 1;
        TBand band{top, bottom, int(FSpans.size()), 0};
        for (; i < ACount && ARects[i].top() == top && ARects[i].bottom() + 1 == bottom; ++i) {
            const int x0 = std::max(down(ARects[i].left()), AX0), x1 = std::min(up(ARects[i].right() + 1), AX1);
            if (x0 >= x1)
                continue;
            // Widening can make separate rectangles meet: with AAlign 16 and no shift, 3 .. 10 and
            // 12 .. 20 become 0 .. 16 and 0 .. 32. Kept apart, the shared columns would stand in
            // two spans of the same band.
            if (band.Count > 0 && FSpans.back().X1 >= x0) { // touching after the cut
                FSpans.back().X1 = std::max(FSpans.back().X1, x1);
                continue;
            }
            FSpans.push_back({x0, x1});
            ++band.Count;
        }
        // A band whose rectangles were all cut away is left out, so each stored band has at least
        // one span.
        if (band.Count > 0)
            FBands.push_back(band);
    }
}

// Finds the first band from AFrom on that ends below row AY. The band may start further down than
// AY, and the result is the number of bands when none is left. Rows asked for in rising order can
// pass the last result as AFrom, so one pass over the bands serves them all.
int TRegionRows::BandFrom(int AY, int AFrom) const
{
    int b = AFrom;
    while (b < int(FBands.size()) && FBands[size_t(b)].Y1 <= AY)
        ++b;
    return b;
}

void AddChangedStars(const std::vector<TMaskDraw> &AOld, const std::vector<TMaskDraw> &ANew,
                     std::vector<QRect> &AChanged)
{
    // Rows and Coverage are compared by address, not by content: a mask repainted in the same
    // memory counts as unchanged.
    const auto same = [](const TMaskDraw &A, const TMaskDraw &B) {
        return A.Rows == B.Rows && A.Coverage == B.Coverage && A.Side == B.Side && A.OX == B.OX && A.OY == B.OY &&
               A.Color == B.Color && A.Alpha == B.Alpha;
    };
    // The mask's whole square rather than its covered pixels. A mask moved from x = 10 to x = 12
    // adds both squares, so the old place is repainted as well.
    const auto place = [](const TMaskDraw &A) { return QRect(A.OX, A.OY, A.Side, A.Side); };
    AddChangedPlaces(AOld, ANew, same, place, AChanged);
}

// Either the whole image is packed, its rows directly behind one another at width * 3 bytes, or
// APacked ends up empty and the answer is false. That happens for other formats, empty images, a
// failed allocation and any alpha below 255. Both ARGB formats will do because they hold the same
// bytes when alpha is 255.
bool PackOpaqueImage(const QImage &AImage, TLargeBuffer &APacked)
{
    APacked.Clear();
    const int W = AImage.width(), H = AImage.height();
    bool opaque = (AImage.format() == QImage::Format_ARGB32_Premultiplied ||
                   AImage.format() == QImage::Format_ARGB32) &&
                  W > 0 && H > 0 && APacked.Allocate(size_t(W) * size_t(H) * 3 + blend::KPackedSlack);
    // Stops at the first row with a translucent pixel; the rows packed until then are thrown away
    // below.
    for (int y = 0; y < H && opaque; ++y)
        opaque = blend::PackOpaque(APacked.Data() + size_t(y) * size_t(W) * 3, AImage.constScanLine(y), size_t(W));
    if (!opaque)
        APacked.Clear();
    return opaque;
}

QRegion BandedRegion(const std::vector<QRect> &ARects, int AW, int AH, int ABandRows)
{
    constexpr int KGap = 32;
    // Rounded up so that a shorter last band counts: 100 rows in bands of 32 make (100 + 31) / 32
    // = 4. ABandRows must be positive.
    const int bands = (AH + ABandRows - 1) / ABandRows;
    if (bands <= 0 || AW <= 0)
        return {};
    // Each rectangle's columns into every band it reaches, sorted by band
    // (a counting sort), then by column within the band.
    std::vector<int> start(size_t(bands) + 1, 0);
    // Gives the bands a rectangle reaches after cutting it to the frame, or false if nothing is
    // left. With bands of 32 rows, a rectangle over rows 30 to 64 reaches bands 0 to 2. Counting
    // and filling both go through it, so they agree on the number of entries.
    const auto bandRange = [&](const QRect &R, int &AFirst, int &ALast) {
        const int top = std::max(R.top(), 0), bottom = std::min(R.bottom() + 1, AH);
        if (top >= bottom || std::max(R.left(), 0) >= std::min(R.right() + 1, AW))
            return false;
        AFirst = top / ABandRows;
        ALast = (bottom - 1) / ABandRows;
        return true;
    };
    int first = 0, last = 0;
    for (const QRect &r : ARects)
        if (bandRange(r, first, last))
            for (int b = first; b <= last; ++b)
                ++start[size_t(b) + 1];
    // The counts were stored one place further on, so summing turns them into first indices: bands
    // with 2, 0 and 3 entries give 0, 2, 2, 5. The last value is the total.
    for (int b = 0; b < bands; ++b)
        start[size_t(b) + 1] += start[size_t(b)];
    std::vector<blend::TColumnSpan> spans(static_cast<size_t>(start.back()));
    // A moving write position per band; start itself must stay as it is, since it marks the bands'
    // limits below.
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (const QRect &r : ARects)
        if (bandRange(r, first, last))
            for (int b = first; b <= last; ++b)
                spans[size_t(fill[size_t(b)]++)] = {std::max(r.left(), 0), std::min(r.right() + 1, AW)};
    std::vector<QRect> rects;
    for (int b = 0; b < bands; ++b) {
        auto *from = spans.data() + start[size_t(b)], *to = spans.data() + start[size_t(b) + 1];
        // Sorted by left edge, a span can only join the run being built or begin a new one, so a
        // single pass merges them.
        std::sort(from, to, [](const blend::TColumnSpan &A, const blend::TColumnSpan &B) { return A.X0 < B.X0; });
        const int y = b * ABandRows, h = std::min(ABandRows, AH - y);
        for (auto *sp = from; sp != to;) {
            // With a gap of 32, spans 0 .. 50 and 80 .. 100 become 0 .. 100, while a span starting
            // at 90 after 0 .. 50 stays apart. The maximum keeps a short span inside a longer one
            // from pulling the end back.
            int x0 = sp->X0, x1 = sp->X1;
            // Overlapping or nearly touching: one rectangle (a short gap
            // costs less composed than a run of its own).
            for (++sp; sp != to && sp->X0 <= x1 + KGap; ++sp)
                x1 = std::max(x1, sp->X1);
            rects.emplace_back(x0, y, x1 - x0, h);
        }
    }
    QRegion region;
    // setRects takes the list as it is and needs it sorted by top, then left, with equal heights
    // within a band and no rectangles that overlap or touch sideways. The loops above produce
    // exactly this.
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

// A region's rectangles do not overlap, so their areas add up. The width is widened before
// multiplying, which keeps large products from overflowing an int.
qint64 RegionArea(const QRegion &ARegion)
{
    qint64 area = 0;
    for (const QRect &r : ARegion)
        area += qint64(r.width()) * r.height();
    return area;
}

// Half of the second-level cache, kept between 128 KB and 512 KB: 256 KB of cache gives 128 KB, 2
// MB gives 512 KB. A reported size of 0 gives the lower limit. Worked out once and then kept.
std::size_t BandBytes()
{
    static const std::size_t bytes = [] {
        const std::size_t l2 = kf::Level2CacheBytes();
        if (l2 == 0)
            return std::size_t(128) << 10;
        return std::clamp(l2 / 2, std::size_t(128) << 10, std::size_t(512) << 10);
    }();
    return bytes;
}

// AForce chooses the count only when it is 2 or 3; any other value leaves the choice to the cache
// size.
int ScratchRowCount(std::size_t ALineBytes, int AForce)
{
    if (AForce == 2 || AForce == 3)
        return AForce;
    // Measured with 400 moving characters: at 3840 columns (three rows take
    // 96 % of a 48 KB cache) two rows were 1 to 4 % faster, at 1920 (47 %)
    // three were up to 4 % faster.
    static const std::size_t l1 = [] {
        const std::size_t bytes = kf::Level1DataCacheBytes();
        return bytes > 0 ? bytes : std::size_t(32) << 10;
    }();
    // Three rows if they fill at most half of the cache. At 4 bytes a pixel and 48 KB, 1920
    // columns need 23040 of 24576 bytes and get three; 3840 columns need 46080 and get two.
    return 3 * ALineBytes <= l1 / 2 ? 3 : 2;
}

// Streaming stores may become visible later than ordinary stores that follow them. The fence
// orders them, so it belongs before any signal that tells another thread the pixels are ready.
void StreamFence()
{
#if KF_BLEND_SIMD
    _mm_sfence();
#endif
}

// ---------------------------------------------------------------------------

TBandWorkers::TBandWorkers(int AThreads) { SetThreads(AThreads); }

// The flag is set under the lock so that a helper cannot test it, find it false and then miss the
// wake-up before it sleeps. The joins come after the lock is released, since each helper needs it
// to wake and leave.
TBandWorkers::~TBandWorkers()
{
    {
        std::lock_guard<std::mutex> l(FLock);
        FStop = true;
    }
    FWake.notify_all();
    for (std::thread &t : FHelpers)
        t.join();
}

void TBandWorkers::SetThreads(int AThreads)
{
    // Zero or less means automatic, one to four threads. hardware_concurrency may return 0 when
    // the number is not known, and the clamp turns that into 1.
    if (AThreads <= 0)
        AThreads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // Only stores the number: Run starts helpers when it needs them, and after a reduction the
    // surplus ones stay asleep.
    FThreads = std::clamp(AThreads, 1, 64);
}

// FNext holds the job's generation in its upper 32 bits and the next free index in the lower ones.
// As both are compared and changed in one step, a helper that wakes late with an old generation
// cannot take an index of the newer job.
bool TBandWorkers::Claim(std::uint32_t AGeneration, int ACount, int &AIndex)
{
    std::uint64_t v = FNext.load(std::memory_order_relaxed);
    for (;;) {
        if (std::uint32_t(v >> 32) != AGeneration || int(std::uint32_t(v)) >= ACount)
            return false;
        // On failure v is loaded anew and both conditions are tested again. Adding 1 cannot carry
        // into the generation, because the index is below ACount.
        if (FNext.compare_exchange_weak(v, v + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            AIndex = int(std::uint32_t(v));
            return true;
        }
    }
}

// Calls AJob once for each index from 0 to ACount - 1 and returns when all calls are done. The
// second argument is the thread's number, 0 for the caller, so each thread can use scratch memory
// of its own. The job's state is shared, so only one Run may be going on at a time.
void TBandWorkers::Run(int ACount, const std::function<void(int, int)> &AJob)
{
    if (ACount <= 0)
        return;
    // The caller works too, and no more threads are used than there are indices: four threads and
    // three bands make two helpers.
    int helpers = std::min(FThreads, ACount) - 1;
    std::uint32_t generation = 0;
    if (helpers > 0) {
        std::lock_guard<std::mutex> l(FLock);
        try {
            // Helpers are started only when first needed and then kept. A new one has to wait for
            // FLock, held here, so it sees the job complete or not at all.
            while (int(FHelpers.size()) < helpers) {
                const int thread = int(FHelpers.size()) + 1;
                FHelpers.emplace_back([this, thread] { Helper(thread); });
            }
        } catch (const std::system_error &) {
            // No more threads to be had: the ones there are do the work.
        }
        helpers = std::min(helpers, int(FHelpers.size()));
        if (helpers > 0) {
            generation = ++FGeneration;
            // Only the address is kept; it stays valid because Run does not return before the last
            // index has finished.
            FJob = &AJob;
            FCount = ACount;
            FActive = helpers;
            // Must come before the store to FNext: once that is visible a helper may claim and
            // finish an index, and a later reset would lose its count and leave Run waiting.
            FFinished.store(0, std::memory_order_relaxed);
            FNext.store(std::uint64_t(generation) << 32, std::memory_order_release);
        }
    }
    if (helpers <= 0) {
        for (int i = 0; i < ACount; ++i)
            AJob(i, 0);
        return;
    }
    FWake.notify_all();
    int index = 0, done = 0;
    // The caller claims in the same way as the helpers, so the work gets done even if none of them
    // wakes in time.
    while (Claim(generation, ACount, index)) {
        AJob(index, 0);
        ++done;
    }
    // The last bands are in the helpers' hands: short waits.
    int finished = FFinished.fetch_add(done, std::memory_order_acq_rel) + done;
    while (finished < ACount) {
        std::this_thread::yield();
        // Acquire pairs with the release in Helper: when the count is complete, everything the
        // helpers wrote is visible to the caller.
        finished = FFinished.load(std::memory_order_acquire);
    }
}

void TBandWorkers::Helper(int AThread)
{
    // The last generation this helper took part in. Generations start at 1, so a new helper joins
    // the current job.
    std::uint32_t seen = 0;
    for (;;) {
        const std::function<void(int, int)> *job;
        int count;
        std::uint32_t generation;
        {
            std::unique_lock<std::mutex> l(FLock);
            // Helpers numbered above FActive sleep on and leave seen alone, so they can join a
            // later job that needs more threads. A generation slept through is simply skipped.
            FWake.wait(l, [&] { return FStop || (FGeneration != seen && AThread <= FActive); });
            if (FStop)
                return;
            seen = generation = FGeneration;
            job = FJob;
            count = FCount;
        }
        // The job stays alive until every index has finished, and an index is
        // only ever claimed while its job's generation is current.
        int index = 0, done = 0;
        while (Claim(generation, count, index)) {
            (*job)(index, AThread);
            ++done;
        }
        // Added once, after the last call, to spare the shared counter. While this helper's calls
        // are uncounted Run cannot return, so the sum goes to the job it belongs to.
        if (done > 0)
            FFinished.fetch_add(done, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------

namespace {
// A threshold rather than a hard limit: Draw trims only when a new text comes while the total is
// above it, and keeps what the current frame has used.
constexpr qsizetype KTextCacheBytes = 48 << 20;
constexpr std::uint64_t KTextIdleFrames = 120; // about two seconds of animation
} // namespace

// AX and AY are the top left corner of the text's cell, not the baseline. The text is rendered
// once into an image and then drawn from it, or handed to ASink. Where the canvas state rules out
// a plain copy, such as a transform, opacity or another composition mode, the text is drawn
// directly on ACanvas, even if a sink was given.
void TTextCache::Draw(QPainter &ACanvas, int AX, int AY, const QString &AText, std::vector<TFrameSprite> *ASink)
{
    const QFontMetrics fm = ACanvas.fontMetrics();
    if (AText.isEmpty())
        return;
    // A sprite for the sink is cut to the frame's part by whoever blends it.
    if ((!ASink && ACanvas.hasClipping()) || !ACanvas.deviceTransform().isIdentity() || ACanvas.opacity() != 1.0 ||
        ACanvas.compositionMode() != QPainter::CompositionMode_SourceOver ||
        ACanvas.backgroundMode() != Qt::TransparentMode) {
        ACanvas.drawText(QPoint(AX, AY + fm.ascent()), AText);
        return;
    }
    const QFont &font = ACanvas.font();
    // A font's key is built from all its properties on every call.
    if (FFontKey.isEmpty() || !(font == FKeyFont)) {
        FKeyFont = font;
        FFontKey = font.key();
    }
    // All that changes the pixels goes into the key: font, colour, render hints and text. The
    // separator keeps neighbouring fields from running together, as "1" and "23" would with "12"
    // and "3".
    const QString key = FFontKey + QChar(0x1f) + QString::number(ACanvas.pen().color().rgba64(), 16) +
                        QChar(0x1f) + QString::number(int(ACanvas.renderHints()), 16) + QChar(0x1f) + AText;
    auto it = FEntries.find(key);
    if (it == FEntries.end()) {
        if (FBytes > KTextCacheBytes) {
            // Keep only what this frame has drawn already.
            for (auto e = FEntries.begin(); e != FEntries.end();) {
                if (e->second.LastUse != FFrame) {
                    // Taken off before the erase, which destroys the image whose size is needed.
                    FBytes -= e->second.Image.sizeInBytes();
                    e = FEntries.erase(e);
                } else {
                    ++e;
                }
            }
        }
        // The ink may reach past the advance and the text cell (overhangs,
        // anti-aliasing); a generous margin costs only transparent pixels.
        const int pad = 2 + font.pixelSize() / 6;
        const QRect cell(0, 0, fm.horizontalAdvance(AText), fm.height());
        // boundingRect is relative to the baseline; moving it down by the ascent puts it into the
        // coordinates of the cell, whose top is 0.
        const QRect ink = fm.boundingRect(AText).translated(0, fm.ascent());
        const QRect r = cell.united(ink).adjusted(-pad, -pad, pad, pad);
        TEntry e;
        e.Image = QImage(r.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and the text is blended over them.
        e.Image.fill(Qt::transparent);
        {
            QPainter p(&e.Image);
            p.setRenderHints(ACanvas.renderHints());
            p.setFont(font);
            p.setPen(ACanvas.pen());
            p.setBackgroundMode(Qt::TransparentMode);
            // r starts left of and above the cell, so its negated corner is the cell's place in
            // the image: with r.left() = -6 the text starts at x = 6.
            p.drawText(QPoint(-r.left(), -r.top() + fm.ascent()), AText);
        }
        // Usually negative. Added to AX and AY when drawing, it cancels the margin, so the text
        // lands where drawText would have put it.
        e.Offset = r.topLeft();
        FBytes += e.Image.sizeInBytes();
        it = FEntries.emplace(key, std::move(e)).first;
    }
    TEntry &e = it->second;
    e.LastUse = FFrame;
    // The sprite's QImage shares its pixels with the entry by reference count, so it stays valid
    // if the entry is dropped before the sprite is blended.
    if (ASink)
        ASink->push_back({e.Image, AX + e.Offset.x(), AY + e.Offset.y()});
    else
        ACanvas.drawImage(QPoint(AX + e.Offset.x(), AY + e.Offset.y()), e.Image);
}

// Call once per frame; the count is the clock for LastUse. The sweep runs every 64 frames, so an
// idle entry goes somewhat later than the limit: last used in frame 10, it survives the sweep at
// 128 (118 frames) and goes at 192.
void TTextCache::NextFrame()
{
    ++FFrame;
    if (FFrame % 64 != 0)
        return;
    for (auto e = FEntries.begin(); e != FEntries.end();) {
        if (FFrame - e->second.LastUse > KTextIdleFrames) {
            FBytes -= e->second.Image.sizeInBytes();
            e = FEntries.erase(e);
        } else {
            ++e;
        }
    }
}

// FFontKey may stay, since it depends on the font alone and not on the entries.
void TTextCache::Clear()
{
    FEntries.clear();
    FBytes = 0;
}

} // namespace kf
