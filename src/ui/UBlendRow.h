// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Row kernels for premultiplied source-over, shared by the board painter and
// the frame compositor. Inline on purpose: a caller with its own
// per-instruction-set loops inlines them there (GCC does not inline across
// target attributes through an ordinary call); everyone else calls BlendRow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#define KF_BLEND_SIMD 1
#else
#define KF_BLEND_SIMD 0
#endif

namespace kf::blend {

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

#if KF_BLEND_SIMD
// Inlined into the AVX2 variant too, so its tail is VEX-encoded: calling
// legacy SSE code from AVX code stalled on every row.
// AShortCut: fully opaque and fully transparent blocks are copied or left;
// without, every block takes the blend, which gives the same pixels (for
// runs known to be translucent, where the tests would only cost).
inline __attribute__((always_inline)) void BlendRowSse2Body(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount,
                                                            bool AShortCut = true)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int(0xff000000u));
    const __m128i c255 = _mm_set1_epi32(255);
    const __m128i half = _mm_set1_epi16(0x80);
    int i = 0;
    for (; i + 4 <= ACount; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ASrc + i));
        if (AShortCut) {
            const __m128i sa = _mm_and_si128(s, alphaMask);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, alphaMask)) == 0xffff) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(ADst + i), s);
                continue;
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, zero)) == 0xffff)
                continue;
        }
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
// byte shuffle; the quotient is Qt's (t + (t >> 8) + 128) >> 8, which for a
// few products differs by one from the exactly rounded (t + 128) * 257 >> 16.
struct TBlendAvx2Consts {
    __m256i Zero, AlphaMask, Round, SpreadLo, SpreadHi, Lanes;
};

__attribute__((target("avx2"))) inline __attribute__((always_inline)) TBlendAvx2Consts BlendAvx2Consts()
{
    TBlendAvx2Consts k;
    k.Zero = _mm256_setzero_si256();
    k.AlphaMask = _mm256_set1_epi32(int(0xff000000u));
    k.Round = _mm256_set1_epi16(0x80);
    k.SpreadLo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3, -1, 3, -1, 7,
                                  -1, 7, -1, 7, -1, 7, -1);
    k.SpreadHi = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11, -1, 11,
                                  -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    k.Lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return k;
}

__attribute__((target("avx2"))) inline __attribute__((always_inline)) __m256i
BlendEightAvx2(const TBlendAvx2Consts &K, __m256i s, __m256i d)
{
    const __m256i inv = _mm256_xor_si256(s, K.AlphaMask); // alpha byte becomes 255 - a
    __m256i lo = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, K.Zero), _mm256_shuffle_epi8(inv, K.SpreadLo));
    __m256i hi = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, K.Zero), _mm256_shuffle_epi8(inv, K.SpreadHi));
    lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), K.Round), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), K.Round), 8);
    return _mm256_add_epi8(_mm256_packus_epi16(lo, hi), s);
}

__attribute__((target("avx2"))) inline __attribute__((always_inline)) void
BlendRowAvx2Body(const TBlendAvx2Consts &K, std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount,
                 bool AShortCut = true)
{
    int i = 0;
    for (; i + 8 <= ACount; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ASrc + i));
        if (AShortCut) {
            if (_mm256_testc_si256(s, K.AlphaMask)) { // all opaque
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(ADst + i), s);
                continue;
            }
            if (_mm256_testz_si256(s, K.AlphaMask)) // all transparent
                continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ADst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(ADst + i), BlendEightAvx2(K, s, d));
    }
    if (i < ACount) {
        // The last few pixels with masked loads and stores: nothing past the
        // run is touched (a masked-off lane reads as 0 and is not written).
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(ACount - i), K.Lanes);
        const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int *>(ASrc + i), lanes);
        const __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int *>(ADst + i), lanes);
        _mm256_maskstore_epi32(reinterpret_cast<int *>(ADst + i), lanes, BlendEightAvx2(K, s, d));
    }
}

// Sixteen pixels at a time, the AVX2 arithmetic on twice the width, for runs
// known to be translucent (no tests for opaque or transparent blocks): on a
// core that has it, half the instructions per blended pixel.
struct TBlendAvx512Consts {
    __m512i Zero, AlphaMask, Round, SpreadLo, SpreadHi;
};

__attribute__((target("avx512f,avx512bw"))) inline __attribute__((always_inline)) TBlendAvx512Consts
BlendAvx512Consts()
{
    TBlendAvx512Consts k;
    k.Zero = _mm512_setzero_si512();
    k.AlphaMask = _mm512_set1_epi32(int(0xff000000u));
    k.Round = _mm512_set1_epi16(0x80);
    // Each 128-bit lane as in the AVX2 kernel.
    k.SpreadLo = _mm512_setr4_epi32(int(0xff03ff03u), int(0xff03ff03u), int(0xff07ff07u), int(0xff07ff07u));
    k.SpreadHi = _mm512_setr4_epi32(int(0xff0bff0bu), int(0xff0bff0bu), int(0xff0fff0fu), int(0xff0fff0fu));
    return k;
}

__attribute__((target("avx512f,avx512bw"))) inline __attribute__((always_inline)) __m512i
BlendSixteenAvx512(const TBlendAvx512Consts &K, __m512i s, __m512i d)
{
    const __m512i inv = _mm512_xor_si512(s, K.AlphaMask); // alpha byte becomes 255 - a
    __m512i lo = _mm512_mullo_epi16(_mm512_unpacklo_epi8(d, K.Zero), _mm512_shuffle_epi8(inv, K.SpreadLo));
    __m512i hi = _mm512_mullo_epi16(_mm512_unpackhi_epi8(d, K.Zero), _mm512_shuffle_epi8(inv, K.SpreadHi));
    lo = _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(lo, _mm512_srli_epi16(lo, 8)), K.Round), 8);
    hi = _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(hi, _mm512_srli_epi16(hi, 8)), K.Round), 8);
    return _mm512_add_epi8(_mm512_packus_epi16(lo, hi), s);
}

__attribute__((target("avx512f,avx512bw"))) inline __attribute__((always_inline)) void
BlendRowAvx512Body(const TBlendAvx512Consts &K, std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount)
{
    int i = 0;
    for (; i + 16 <= ACount; i += 16) {
        const __m512i s = _mm512_loadu_si512(ASrc + i);
        _mm512_storeu_si512(ADst + i, BlendSixteenAvx512(K, s, _mm512_loadu_si512(ADst + i)));
    }
    if (i < ACount) {
        // Masked-off lanes are neither read nor written.
        const __mmask16 lanes = __mmask16((1u << (ACount - i)) - 1);
        const __m512i s = _mm512_maskz_loadu_epi32(lanes, ASrc + i);
        const __m512i d = _mm512_maskz_loadu_epi32(lanes, ADst + i);
        _mm512_mask_storeu_epi32(ADst + i, lanes, BlendSixteenAvx512(K, s, d));
    }
}
#endif

// A run of one translucent colour s: d = s + d * (255 - sa) / 255 is then,
// byte by byte, s + T[d], one table for all four channels. Where the
// processor can look 64 bytes up in a 256-byte table at once, that costs
// about a third of the blend's arithmetic (the same pixels, rounding
// included).
struct TByteTable {
    alignas(64) std::uint8_t T[256];
};
inline void MakeByteTable(TByteTable &ATable, std::uint32_t AColor)
{
    const std::uint32_t ia = 255 - (AColor >> 24);
    for (std::uint32_t x = 0; x < 256; ++x) {
        const std::uint32_t t = x * ia;
        ATable.T[x] = std::uint8_t((t + (t >> 8) + 0x80) >> 8);
    }
}

#if KF_BLEND_SIMD
// Bit 7 of a byte picks the table's upper half, bits 0 .. 6 the entry.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __attribute__((always_inline)) __m512i
LookUpAvx512Vbmi(__m512i ABytes, __m512i AT0, __m512i AT1, __m512i AT2, __m512i AT3)
{
    const __m512i lo = _mm512_permutex2var_epi8(AT0, ABytes, AT1), hi = _mm512_permutex2var_epi8(AT2, ABytes, AT3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(ABytes), lo, hi);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __attribute__((always_inline)) void
BlendUniformAvx512Vbmi(std::uint32_t *ADst, std::uint32_t AColor, const TByteTable &ATable, int ACount)
{
    const __m512i t0 = _mm512_load_si512(ATable.T), t1 = _mm512_load_si512(ATable.T + 64);
    const __m512i t2 = _mm512_load_si512(ATable.T + 128), t3 = _mm512_load_si512(ATable.T + 192);
    const __m512i s = _mm512_set1_epi32(int(AColor));
    int i = 0;
    for (; i + 16 <= ACount; i += 16) {
        const __m512i d = _mm512_loadu_si512(ADst + i);
        _mm512_storeu_si512(ADst + i, _mm512_add_epi8(LookUpAvx512Vbmi(d, t0, t1, t2, t3), s));
    }
    if (i < ACount) {
        const __mmask16 lanes = __mmask16((1u << (ACount - i)) - 1);
        const __m512i d = _mm512_maskz_loadu_epi32(lanes, ADst + i);
        _mm512_mask_storeu_epi32(ADst + i, lanes, _mm512_add_epi8(LookUpAvx512Vbmi(d, t0, t1, t2, t3), s));
    }
}
#endif

// The instruction sets the kernels are built for, narrowest first.
enum TIsa { isaScalar, isaSse2, isaAvx2, isaAvx512 };
// The widest the kernels use: the processor's widest, unless limited.
TIsa Isa();
// Tests limit the kernels to narrower sets, to compare them with the widest.
void LimitIsaForTesting(TIsa AWidest);

// A whole row, dispatched to the widest kernel allowed.
void BlendRow(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount);
// Whether the processor has the table look-up (AVX-512 VBMI), and whether
// the kernels allowed use it (the widest allowed is AVX-512).
bool ProcessorHasByteTables();
bool ByteTablesInUse();
// A run of the one translucent colour AColor, whose table ATable is, by the
// table look-up where it is in use, else pixel by pixel.
void BlendUniformRow(std::uint32_t *ADst, std::uint32_t AColor, const TByteTable &ATable, int ACount);

// Columns X0 .. X1 - 1 of a row.
struct TColumnSpan {
    int X0 = 0, X1 = 0;
};

// An opaque image kept as three bytes a pixel (blue, green, red: the 32-bit
// pixel's bytes in memory without its alpha), so that a quarter less of it
// has to come from memory each frame. Expanding reads up to KPackedSlack
// bytes past the last pixel; it needs AVX2 (Isa() >= isaAvx2).
constexpr std::size_t KPackedSlack = 8;
// False where a pixel is not opaque (the row is then packed all the same).
bool PackOpaque(std::uint8_t *ADst, const std::uint8_t *ASrc, std::size_t APixels);
void ExpandOpaqueAvx2(std::uint8_t *ADst, const std::uint8_t *ASrc, std::size_t APixels);

// Rows move through the compositor in a pipeline: while one row is being
// blended, the row before it goes out into the frame with streaming stores
// and the base of the row after it comes in from memory, a few cache lines
// at a time between the blends. So memory works while the core blends,
// instead of the core waiting first for the loads of a row and then for its
// stores.
class TRowPipe {
public:
    // The columns ASpans[0 .. ACount - 1] of the finished row ASrcRow to the
    // frame row ADstRow (both from column 0), one after the other; rows and
    // spans stay valid until they have gone out.
    void StartOutSpans(std::uint8_t *ADstRow, const std::uint8_t *ASrcRow, const TColumnSpan *ASpans, int ACount)
    {
        FinishOut();
        FOutRowDst = ADstRow;
        FOutRowSrc = ASrcRow;
        FOutSpan = ASpans;
        FOutSpanEnd = ASpans + ACount;
        NextOutSpan();
    }
    // The columns ASpans[0 .. ACount - 1] of the next row's base ASrcRow
    // into the scratch row ADstRow (both from column 0); APacked: the base
    // is kept three bytes a pixel, opaque. ADstRow may be the row still
    // going out: it then comes in behind it, so that two rows of scratch
    // serve where three would crowd the first-level cache. ANextRow: where
    // the row after it starts, in bytes from ASrcRow, for rows of a region
    // (0 for whole rows).
    void StartInSpans(std::uint8_t *ADstRow, const std::uint8_t *ASrcRow, const TColumnSpan *ASpans, int ACount,
                      bool APacked = false, std::size_t ANextRow = 0)
    {
        FinishIn();
        FInRowDst = ADstRow;
        FInRowSrc = ASrcRow;
        FInSpan = ASpans;
        FInSpanEnd = ASpans + ACount;
        FInPacked = APacked;
        FInNextRow = ANextRow;
        NextInSpan();
    }
    inline void Step()
    {
        if (FOutLeft > 0)
            Out(std::min(FOutLeft, KPiece));
        else if (FOutSpan != FOutSpanEnd)
            NextOutSpan();
        if (FIn.Left > 0) {
            const std::size_t n = std::min(FIn.Left, KPiece);
            if (InMayWrite(n))
                In(FIn, n);
        } else if (FInSpan != FInSpanEnd) {
            NextInSpan();
        }
    }
    void FinishOut()
    {
        for (;;) {
            while (FOutLeft > 0)
                Out(std::min(FOutLeft, KPiece));
            if (FOutSpan == FOutSpanEnd)
                break;
            NextOutSpan();
        }
    }
    void FinishIn()
    {
        if (InBehindOut()) {
            while (FIn.Left > 0 || FInSpan != FInSpanEnd)
                Step();
            return;
        }
        for (;;) {
            while (FIn.Left > 0)
                In(FIn, std::min(FIn.Left, KPiece));
            if (FInSpan == FInSpanEnd)
                break;
            NextInSpan();
        }
    }
    void Finish()
    {
        while (FOutLeft > 0 || FIn.Left > 0 || FOutSpan != FOutSpanEnd || FInSpan != FInSpanEnd)
            Step();
    }

private:
    // Sixteen cache lines each way a step: on a Zen 4 host up to 10 % faster
    // than four, and in no case slower (eight gained about half of that, 32
    // the same, two lost 10 to 19 %, 64 gained nothing at 1080p). The loads of
    // whole rows are asked for 2 KB ahead, which on the machines measured kept
    // the most lines on their way. A region's rows are pieces far apart: 2 KB
    // on lands mostly beside them, so the same columns of the next row (a
    // band's rows have the same spans) are asked for into the first-level
    // cache, and of the row after it into the second. Measured at 3840 columns
    // 1 to 5 % faster than 2 KB on, at 1920 with 45 moving characters 1 to
    // 9 %; for whole rows up to 2 % slower. Both rows ahead, on a Zen 4 host
    // against the next row alone into the second-level cache: regions 1 to
    // 14 % faster.
    static constexpr std::size_t KPiece = 1024;
    static constexpr std::size_t KAhead = 2048;

    struct TIn {
        std::uint8_t *Dst = nullptr;
        const std::uint8_t *Src = nullptr;
        std::size_t Left = 0; // bytes still to write
        bool Packed = false;
        std::size_t NextRow = 0;
    };

    void BeginOut(std::uint8_t *ADst, const std::uint8_t *ASrc, std::size_t ABytes)
    {
        FOutDst = ADst;
        FOutSrc = ASrc;
        FOutLeft = ABytes;
#if KF_BLEND_SIMD
        // Up to the destination's first cache line boundary the plain way:
        // then each piece fills whole lines, and no line goes out half
        // written while the core blends.
        const std::size_t head = std::min(FOutLeft, (64 - (std::uintptr_t(FOutDst) & 63)) & 63);
        std::memcpy(FOutDst, FOutSrc, head);
        FOutDst += head;
        FOutSrc += head;
        FOutLeft -= head;
#endif
    }
    void NextOutSpan()
    {
        const TColumnSpan sp = *FOutSpan++;
        BeginOut(FOutRowDst + std::size_t(sp.X0) * 4, FOutRowSrc + std::size_t(sp.X0) * 4,
                 std::size_t(sp.X1 - sp.X0) * 4);
    }
    void NextInSpan()
    {
        const TColumnSpan sp = *FInSpan++;
        FIn = {FInRowDst + std::size_t(sp.X0) * 4, FInRowSrc + std::size_t(sp.X0) * (FInPacked ? 3 : 4),
               std::size_t(sp.X1 - sp.X0) * 4, FInPacked, FInNextRow};
    }

    // The pointers are held in locals: stores through them could alias the
    // members, and the loops would reload them at every store.
    void Out(std::size_t ABytes)
    {
        std::uint8_t *dst = FOutDst;
        const std::uint8_t *src = FOutSrc;
        Copy(dst, src, ABytes, true);
        FOutDst = dst + ABytes;
        FOutSrc = src + ABytes;
        FOutLeft -= ABytes;
    }
    static void In(TIn &AIn, std::size_t ABytes)
    {
        std::uint8_t *dst = AIn.Dst;
        const std::uint8_t *src = AIn.Src;
        const std::size_t srcBytes = AIn.Packed ? ABytes / 4 * 3 : ABytes;
#if KF_BLEND_SIMD
        if (AIn.NextRow > 0) {
            for (std::size_t i = 0; i < srcBytes; i += 64) {
                _mm_prefetch(reinterpret_cast<const char *>(src + AIn.NextRow + i), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char *>(src + 2 * AIn.NextRow + i), _MM_HINT_T1);
            }
        } else {
            // Beyond the row too: the next row follows it in memory.
            for (std::size_t i = 0; i < srcBytes; i += 64)
                _mm_prefetch(reinterpret_cast<const char *>(src + KAhead + i), _MM_HINT_T0);
        }
#endif
        if (AIn.Packed)
            ExpandOpaqueAvx2(dst, src, ABytes / 4);
        else
            Copy(dst, src, ABytes, false);
        AIn.Dst = dst + ABytes;
        AIn.Src = src + srcBytes;
        AIn.Left -= ABytes;
    }
    static inline void Copy(std::uint8_t *ADst, const std::uint8_t *ASrc, std::size_t ABytes, bool AStream)
    {
#if KF_BLEND_SIMD
        std::size_t i = 0;
        for (; i + 64 <= ABytes; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ASrc + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ASrc + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ASrc + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ASrc + i + 48));
            if (AStream) {
                _mm_stream_si128(reinterpret_cast<__m128i *>(ADst + i), a);
                _mm_stream_si128(reinterpret_cast<__m128i *>(ADst + i + 16), b);
                _mm_stream_si128(reinterpret_cast<__m128i *>(ADst + i + 32), c);
                _mm_stream_si128(reinterpret_cast<__m128i *>(ADst + i + 48), d);
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(ADst + i), a);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(ADst + i + 16), b);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(ADst + i + 32), c);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(ADst + i + 48), d);
            }
        }
        std::memcpy(ADst + i, ASrc + i, ABytes - i);
#else
        (void)AStream;
        std::memcpy(ADst, ASrc, ABytes);
#endif
    }

    std::uint8_t *FOutDst = nullptr;
    const std::uint8_t *FOutSrc = nullptr;
    std::size_t FOutLeft = 0;
    TIn FIn;
    // The spans still to go after the current one, and the rows they lie in.
    std::uint8_t *FOutRowDst = nullptr, *FInRowDst = nullptr;
    const std::uint8_t *FOutRowSrc = nullptr, *FInRowSrc = nullptr;
    const TColumnSpan *FOutSpan = nullptr, *FOutSpanEnd = nullptr;
    const TColumnSpan *FInSpan = nullptr, *FInSpanEnd = nullptr;
    bool FInPacked = false;
    std::size_t FInNextRow = 0;

    // The row coming in is the one still going out: it is written only
    // behind what has gone.
    bool InBehindOut() const { return FInRowDst == FOutRowSrc && (FOutLeft > 0 || FOutSpan != FOutSpanEnd); }
    bool InMayWrite(std::size_t ABytes) const { return !InBehindOut() || FIn.Dst + ABytes <= FOutSrc; }
};

} // namespace kf::blend
