// Helpers of the SSE4.1 kernels. Every function has internal linkage, so the
// linker can never hand one of these SSE4.1-compiled bodies to portable code.
// Include only from translation units built with -msse4.1.
#ifndef CORVANEX_HEVC_SIMD_SSE41_UTIL_H
#define CORVANEX_HEVC_SIMD_SSE41_UTIL_H

#include <smmintrin.h>

#include <cstdint>
#include <cstring>

static inline __m128i Sse41Load(const void *p)
{
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

static inline void Sse41Store(void *p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i *>(p), v);
}

static inline __m128i Sse41Load64(const void *p)
{
    return _mm_loadl_epi64(static_cast<const __m128i *>(p));
}

static inline void Sse41Store64(void *p, __m128i v)
{
    _mm_storel_epi64(static_cast<__m128i *>(p), v);
}

static inline __m128i Sse41Load32(const void *p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

static inline void Sse41Store32(void *p, __m128i v)
{
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

static inline void Sse41Store16(void *p, __m128i v)
{
    const uint16_t x = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &x, 2);
}

// Transposes eight rows of eight int16 in registers.
static inline void Sse41Transpose8x8(__m128i *r)
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Transposes eight rows of eight bytes (low halves of r) into eight rows of
// eight bytes (low halves).
static inline void Sse41Transpose8x8U8(__m128i *r)
{
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
    r[0] = c0;
    r[1] = _mm_srli_si128(c0, 8);
    r[2] = c1;
    r[3] = _mm_srli_si128(c1, 8);
    r[4] = c2;
    r[5] = _mm_srli_si128(c2, 8);
    r[6] = c3;
    r[7] = _mm_srli_si128(c3, 8);
}

// Rounds, shifts and packs two halves of 32-bit results to eight int16 with
// signed saturation (the 16-bit clip of the portable kernels).
static inline __m128i Sse41RoundPack(__m128i lo, __m128i hi, __m128i round, int shift)
{
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), shift),
                           _mm_srai_epi32(_mm_add_epi32(hi, round), shift));
}

// Eight 8-bit predictions plus eight residuals, clipped to 0..255 (low 8 bytes).
static inline __m128i Sse41AddPred8(__m128i predBytes, __m128i res)
{
    const __m128i s = _mm_adds_epi16(_mm_cvtepu8_epi16(predBytes), res);
    return _mm_packus_epi16(s, s);
}

// Eight 10-bit predictions plus eight residuals, clipped to 0..1023.
static inline __m128i Sse41AddPred10(__m128i pred, __m128i res)
{
    const __m128i s = _mm_adds_epi16(pred, res);
    return _mm_min_epi16(_mm_max_epi16(s, _mm_setzero_si128()), _mm_set1_epi16(1023));
}

#endif
