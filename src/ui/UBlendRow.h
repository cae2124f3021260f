#pragma once
// Row kernels for premultiplied source-over, shared by the board painter and
// the frame compositor. Header-only on purpose: each caller inlines them into
// its own per-instruction-set loops (GCC does not inline across target
// attributes through an ordinary call).
#include <cstdint>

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


// A whole row, dispatched to the widest kernel the processor has.
void BlendRow(std::uint32_t *ADst, const std::uint32_t *ASrc, int ACount);

} // namespace kf::blend
