// Building blocks of the AVX2 interpolation kernels, shared by the 8-bit and
// 10-bit translation units. Internal linkage only; include only from sources
// built with -mavx2.
//
// Sixteen outputs per step in groups of sixteen columns; the columns right of
// the last whole group go to the 128-bit forms of interp_sse41.h (compiled
// here with VEX encoding), so nothing right of the block is written. 8-bit
// chroma blocks, and 10-bit blocks, four wide (or their last four columns)
// take four rows per step. Each step
// gives its SSE4.1 twin's values: the same sums, shifts and 16-bit wraps;
// averaging uses saturating 16-bit adds, which give the exact result because
// the sum only matters where it lies inside the final clip's input range and a
// saturated sum stays on its side of that range (the offsets are positive and
// below 2^14 + 2^6).
//
// The tap and window loops are unrolled by pragma: at -O2 GCC kept them as
// loops, reloading the tap vectors per pair and the window from the stack.
#ifndef CORVANEX_HEVC_SIMD_INTERP_AVX2_H
#define CORVANEX_HEVC_SIMD_INTERP_AVX2_H

#include <immintrin.h>
#include <type_traits>

#include "simd/interp_sse41.h"

namespace {

inline __m256i Avx2Load(const void *p)
{
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

inline void Avx2Store(void *p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}

// A 16-byte coefficient vector in both lanes.
inline __m256i Bcast(const void *p)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(static_cast<const __m128i *>(p)));
}

// Sixteen 16-bit lanes to sixteen bytes with unsigned saturation, in order.
inline __m128i PackBytes(__m256i v)
{
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// pshufb masks of a T-tap row filter: in lane 0 output j takes bytes
// (j + 2k, j + 2k + 1) for pair k; lane 1 is loaded T - 1 bytes on (so its last
// byte is the last tap of output 15) and output 8 + j takes bytes from 9 - T + j + 2k.
template <int T> struct PairMasks {
    alignas(32) int8_t b[4][32];
    constexpr PairMasks() : b()
    {
        for (int k = 0; k < 4; ++k) {
            for (int lane = 0; lane < 2; ++lane) {
                const int base = lane ? 9 - T : 0;
                for (int j = 0; j < 8; ++j) {
                    b[k][16 * lane + 2 * j] = static_cast<int8_t>(base + j + 2 * k);
                    b[k][16 * lane + 2 * j + 1] = static_cast<int8_t>(base + j + 2 * k + 1);
                }
            }
        }
    }
};
template <int T> constexpr PairMasks<T> kPairMasks{};

template <int T> inline __m256i PairMask(int k)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(kPairMasks<T>.b[k]));
}

// The reach of a block into the cache ahead of the filter: the rows of a
// reference block lie a picture row apart, and the first load of each row
// otherwise waits on memory.
template <int T, int S, typename P> inline void PrefetchReach(const P *src, int32_t ss, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0) return;
    constexpr int before = S == SHAPE_H ? 0 : T / 2 - 1;
    const int rows = h + (S == SHAPE_H ? 0 : T - 1);
    const ptrdiff_t bytes = static_cast<ptrdiff_t>(sizeof(P)) * (w + T - 1);
    const ptrdiff_t stride = static_cast<ptrdiff_t>(sizeof(P)) * ss;
    const char *p = reinterpret_cast<const char *>(src - (T / 2 - 1) - before * static_cast<ptrdiff_t>(ss));
    for (int r = 0; r < rows; ++r, p += stride) {
        for (ptrdiff_t b = 0; b < bytes; b += 64) _mm_prefetch(p + b, _MM_HINT_T0);
        _mm_prefetch(p + bytes - 1, _MM_HINT_T0);
    }
}

// ---- 8-bit ----

struct Coef8 {
    __m256i x[4];   // horizontal byte pairs
    __m256i y[4];   // vertical byte pairs (one-pass vertical shape)
    __m256i y16[4]; // vertical 16-bit pairs (second pass)
};

// Exact T-tap sums of the sixteen 8-bit outputs at p .. p + 15 along a row:
// no byte beyond the last tap of output 15 is read.
template <int T> inline __m256i RowBytes16(const uint8_t *p, const __m256i *c)
{
    const uint8_t *a = p - (T / 2 - 1);
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(Sse41Load(a)), Sse41Load(a + T - 1), 1);
    __m256i acc = _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, PairMask<T>(0)), c[0]);
    #pragma GCC unroll 8
    for (int k = 1; k < T / 2; ++k) {
        acc = _mm256_add_epi16(acc, _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, PairMask<T>(k)), c[k]));
    }
    return acc;
}

// The same down a column of sixteen outputs.
template <int T> inline __m256i ColBytes16(const uint8_t *p, ptrdiff_t ss, const __m256i *c)
{
    __m256i acc = _mm256_setzero_si256();
    #pragma GCC unroll 8
    for (int k = 0; k < T / 2; ++k) {
        const uint8_t *a = p + (2 * k - (T / 2 - 1)) * ss;
        const __m128i r0 = Sse41Load(a), r1 = Sse41Load(a + ss);
        const __m256i pair =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(r0, r1)), _mm_unpackhi_epi8(r0, r1), 1);
        acc = _mm256_add_epi16(acc, _mm256_maddubs_epi16(pair, c[k]));
    }
    return acc;
}

// T-tap sums down a window of T rows of sixteen signed 16-bit values; lo holds
// outputs 0..3 and 8..11, hi 4..7 and 12..15 (lane-wise unpacking).
template <int T> inline void Window16(const __m256i *rows, const __m256i *c, __m256i &lo, __m256i &hi)
{
    lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(rows[0], rows[1]), c[0]);
    hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(rows[0], rows[1]), c[0]);
    #pragma GCC unroll 8
    for (int k = 1; k < T / 2; ++k) {
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(rows[2 * k], rows[2 * k + 1]), c[k]));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(rows[2 * k], rows[2 * k + 1]), c[k]));
    }
}

// Output stage of sixteen 8-bit outputs from their intermediates v.
template <int K> inline void Emit8x16(void *dst, const int16_t *first, __m256i v, __m256i offset)
{
    if constexpr (K == KIND_WP) {
        Avx2Store(dst, v);
    } else if constexpr (K == KIND_UNWP) {
        const __m256i r = _mm256_mulhrs_epi16(v, _mm256_set1_epi16(512));
        Sse41Store(dst, PackBytes(r));
    } else {
        const __m256i s = _mm256_adds_epi16(_mm256_adds_epi16(v, Avx2Load(first)), offset);
        Sse41Store(dst, PackBytes(_mm256_srai_epi16(s, 7)));
    }
}

// pshufb masks of a T-tap row filter over two rows at once, one per lane,
// each lane loaded from the first tap of its row's output 0.
struct RowPairMasks {
    alignas(32) int8_t b[4][32];
    constexpr RowPairMasks() : b()
    {
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 32; i += 2) {
                b[k][i] = static_cast<int8_t>((i & 15) / 2 + 2 * k);
                b[k][i + 1] = static_cast<int8_t>((i & 15) / 2 + 2 * k + 1);
            }
        }
    }
};
constexpr RowPairMasks kRowPairMasks{};

// T-tap row sums of the eight outputs at p of one row (lane 0) and of the row
// ss further on (lane 1). Each lane loads 16 bytes from the first tap, so up
// to 16 - (7 + T) bytes right of the last tap are read, never written: the
// motion-vector clamp leaves at least 53 luma (26 chroma) samples of the
// plane's right margin beyond the last tap of every reference block, so those
// bytes lie in the margin.
template <int T> inline __m256i RowPair8(const uint8_t *p, ptrdiff_t ss, const __m256i *c)
{
    const uint8_t *a = p - (T / 2 - 1);
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(Sse41Load(a)), Sse41Load(a + ss), 1);
    __m256i acc = _mm256_setzero_si256();
    #pragma GCC unroll 8
    for (int k = 0; k < T / 2; ++k) {
        const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i *>(kRowPairMasks.b[k]));
        acc = _mm256_add_epi16(acc, _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, m), c[k]));
    }
    return acc;
}

// Output stage of two rows of eight 8-bit outputs (lane 0 row 0, lane 1 row 1).
template <int K>
inline void Emit8x2(uint8_t *d, ptrdiff_t ds, const int16_t *first, __m256i v, __m256i offset)
{
    if constexpr (K == KIND_WP) {
        auto *w = reinterpret_cast<int16_t *>(d);
        Sse41Store(w, _mm256_castsi256_si128(v));
        Sse41Store(w + ds, _mm256_extracti128_si256(v, 1));
        return;
    }
    __m256i r;
    if constexpr (K == KIND_UNWP) {
        r = _mm256_mulhrs_epi16(v, _mm256_set1_epi16(512));
    } else {
        const __m256i f = _mm256_inserti128_si256(_mm256_castsi128_si256(Sse41Load(first)), Sse41Load(first + 64), 1);
        r = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(v, f), offset), 7);
    }
    const __m128i b = PackBytes(r);
    Sse41Store64(d, b);
    Sse41Store64(d + ds, _mm_srli_si128(b, 8));
}

// One-pass 8-bit kernel (rows or columns) of a block eight wide and of even
// height, two rows per step.
template <int T, int K, int S>
inline void OnePass8Wide8(void *dst, int32_t ds, const uint8_t *src, int32_t ss, const int16_t *first, int32_t h,
                          const Coef8 &c, __m256i offset)
{
    constexpr size_t es = K == KIND_WP ? 2 : 1;
    auto *d = static_cast<uint8_t *>(dst);
    const ptrdiff_t s1 = ss;
    for (int y = 0; y < h; y += 2, src += 2 * s1) {
        __m256i v;
        if constexpr (S == SHAPE_H) {
            v = RowPair8<T>(src, s1, c.x);
        } else {
            // Rows j of the reach, byte pairs (j, j + 1): lane 0 starts at the
            // first row of output row y, lane 1 one row further down.
            __m128i r[T + 1];
            const uint8_t *a = src - (T / 2 - 1) * s1;
            #pragma GCC unroll 8
            for (int j = 0; j <= T; ++j) r[j] = Sse41Load64(a + j * s1);
            v = _mm256_setzero_si256();
            #pragma GCC unroll 8
            for (int k = 0; k < T / 2; ++k) {
                const __m256i pair = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(_mm_unpacklo_epi8(r[2 * k], r[2 * k + 1])),
                    _mm_unpacklo_epi8(r[2 * k + 1], r[2 * k + 2]), 1);
                v = _mm256_add_epi16(v, _mm256_maddubs_epi16(pair, c.y[k]));
            }
        }
        Emit8x2<K>(d + static_cast<ptrdiff_t>(y) * ds * es, ds, K == KIND_AVG ? first + y * 64 : nullptr, v, offset);
    }
}

// Two-pass 8-bit kernel of a block eight wide and of even height: the first
// pass two rows per step into a column of rows, the second two output rows
// per step from that column (rows y + k and y + k + 1 lie side by side there).
template <int T, int K>
inline void Hv8Wide8(void *dst, int32_t ds, const uint8_t *src, int32_t ss, const int16_t *first, int32_t h,
                     const Coef8 &c, bool biased, __m256i offset)
{
    constexpr int before = T / 2 - 1;
    constexpr size_t es = K == KIND_WP ? 2 : 1;
    alignas(32) int16_t col[(64 + 8) * 8];
    const int rows = h + T - 1;
    const __m256i bias = biased ? _mm256_set1_epi16(-8192) : _mm256_setzero_si256();
    const uint8_t *s = src - static_cast<ptrdiff_t>(before) * ss;
    int r = 0;
    for (; r + 2 <= rows; r += 2, s += 2 * static_cast<ptrdiff_t>(ss)) {
        Avx2Store(col + 8 * r, _mm256_add_epi16(RowPair8<T>(s, ss, c.x), bias));
    }
    if (r < rows) {
        // The last row alone: lane 0 of a pair whose second row is this one again.
        Sse41Store(col + 8 * r, _mm256_castsi256_si128(_mm256_add_epi16(RowPair8<T>(s, 0, c.x), bias)));
    }
    auto *d = static_cast<uint8_t *>(dst);
    for (int y = 0; y < h; y += 2) {
        __m256i win[T];
        #pragma GCC unroll 8
        for (int k = 0; k < T; ++k) win[k] = Avx2Load(col + 8 * (y + k));
        __m256i lo, hi;
        Window16<T>(win, c.y16, lo, hi);
        const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(lo, 6), _mm256_srai_epi32(hi, 6));
        Emit8x2<K>(d + static_cast<ptrdiff_t>(y) * ds * es, ds, K == KIND_AVG ? first + y * 64 : nullptr, v, offset);
    }
}

// ---- 8-bit chroma blocks four wide: four rows of four outputs per step ----
//
// Lane layout of a step: 16-bit lane 4i + j is output (row i, column j);
// rows 0 and 1 lie in the low 128-bit lane, 2 and 3 in the high one.

// pshufb masks of the 4-tap row filter: each 8-byte half of a lane holds one
// row from its output 0's first tap; output j of pair k takes bytes j + 2k and
// j + 2k + 1 of its half.
struct Quad4Masks {
    alignas(32) int8_t b[2][32];
    constexpr Quad4Masks() : b()
    {
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < 32; i += 2) {
                const int half = (i & 15) / 8, j = (i & 7) / 2;
                b[k][i] = static_cast<int8_t>(8 * half + j + 2 * k);
                b[k][i + 1] = static_cast<int8_t>(8 * half + j + 2 * k + 1);
            }
        }
    }
};
constexpr Quad4Masks kQuad4Masks{};

// 4-tap row sums of four outputs on each of four rows (a0..a3: each row's
// output 0). Reads 8 bytes from one left of it, inside the SSE4.1 form's reach.
inline __m256i RowQuad4(const uint8_t *a0, const uint8_t *a1, const uint8_t *a2, const uint8_t *a3, const __m256i *c)
{
    const __m128i r01 = _mm_unpacklo_epi64(Sse41Load64(a0 - 1), Sse41Load64(a1 - 1));
    const __m128i r23 = _mm_unpacklo_epi64(Sse41Load64(a2 - 1), Sse41Load64(a3 - 1));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(r01), r23, 1);
    const __m256i m0 = _mm256_load_si256(reinterpret_cast<const __m256i *>(kQuad4Masks.b[0]));
    const __m256i m1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(kQuad4Masks.b[1]));
    return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(v, m0), c[0]),
                            _mm256_maddubs_epi16(_mm256_shuffle_epi8(v, m1), c[1]));
}

// 4-tap column sums of four rows of four outputs from p (row 0, column 0):
// rows -1..+6, four bytes each.
inline __m256i ColQuad4(const uint8_t *p, ptrdiff_t ss, const __m256i *c)
{
    __m128i r[7];
    #pragma GCC unroll 8
    for (int m = 0; m < 7; ++m) r[m] = Sse41Load32(p + (m - 1) * ss);
    __m256i acc = _mm256_setzero_si256();
    #pragma GCC unroll 8
    for (int k = 0; k < 2; ++k) {
        // Output row i pairs reach rows i + 2k and i + 2k + 1.
        const __m128i p01 = _mm_unpacklo_epi64(_mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]),
                                               _mm_unpacklo_epi8(r[2 * k + 1], r[2 * k + 2]));
        const __m128i p23 = _mm_unpacklo_epi64(_mm_unpacklo_epi8(r[2 * k + 2], r[2 * k + 3]),
                                               _mm_unpacklo_epi8(r[2 * k + 3], r[2 * k + 4]));
        const __m256i pair = _mm256_inserti128_si256(_mm256_castsi128_si256(p01), p23, 1);
        acc = _mm256_add_epi16(acc, _mm256_maddubs_epi16(pair, c[k]));
    }
    return acc;
}

// Output stage of one step: d is row 0 (ds in elements of the destination),
// first the first prediction of row 0 (row stride 64).
template <int K> inline void EmitQuad4(uint8_t *d, ptrdiff_t ds, const int16_t *first, __m256i v, __m256i offset)
{
    if constexpr (K == KIND_WP) {
        auto *w = reinterpret_cast<int16_t *>(d);
        const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
        Sse41Store64(w, lo);
        Sse41Store64(w + ds, _mm_srli_si128(lo, 8));
        Sse41Store64(w + 2 * ds, hi);
        Sse41Store64(w + 3 * ds, _mm_srli_si128(hi, 8));
        return;
    }
    __m256i r;
    if constexpr (K == KIND_UNWP) {
        r = _mm256_mulhrs_epi16(v, _mm256_set1_epi16(512));
    } else {
        const __m128i f01 = _mm_unpacklo_epi64(Sse41Load64(first), Sse41Load64(first + 64));
        const __m128i f23 = _mm_unpacklo_epi64(Sse41Load64(first + 128), Sse41Load64(first + 192));
        const __m256i f = _mm256_inserti128_si256(_mm256_castsi128_si256(f01), f23, 1);
        r = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_adds_epi16(v, f), offset), 7);
    }
    const __m128i b = PackBytes(r);
    Sse41Store32(d, b);
    Sse41Store32(d + ds, _mm_srli_si128(b, 4));
    Sse41Store32(d + 2 * ds, _mm_srli_si128(b, 8));
    Sse41Store32(d + 3 * ds, _mm_srli_si128(b, 12));
}

// A chroma block four wide and at least four high: steps of four rows, the
// last rows of a height that is not a multiple of four by the SSE4.1 form.
template <int K, int S>
inline void Chroma8Wide4(void *dst, int32_t ds, const uint8_t *src, int32_t ss, const int16_t *first, int32_t h,
                         const Coef8 &c, const __m128i *cx, const __m128i *cy, const __m128i *cy16, bool biased,
                         int32_t offset)
{
    constexpr size_t es = K == KIND_WP ? 2 : 1;
    auto *d = static_cast<uint8_t *>(dst);
    const ptrdiff_t s1 = ss;
    const __m256i off = _mm256_set1_epi16(static_cast<int16_t>(offset));
    const int quads = h & ~3;
    if constexpr (S == SHAPE_HV) {
        // First pass: rows -1 .. quads + 1 of the reach, four per step (the
        // last step repeats its last row instead of reading past the reach).
        alignas(32) int16_t col[(64 + 8) * 4];
        const __m256i bias = biased ? _mm256_set1_epi16(-8192) : _mm256_setzero_si256();
        const int rows = quads + 3;
        const uint8_t *s = src - s1;
        for (int r = 0; r < rows; r += 4) {
            const uint8_t *a0 = s + r * s1;
            const int n = rows - r;
            const uint8_t *a1 = n > 1 ? a0 + s1 : a0, *a2 = n > 2 ? a0 + 2 * s1 : a1, *a3 = n > 3 ? a0 + 3 * s1 : a2;
            Avx2Store(col + 4 * r, _mm256_add_epi16(RowQuad4(a0, a1, a2, a3, c.x), bias));
        }
        for (int y = 0; y < quads; y += 4) {
            const __m256i v0 = Avx2Load(col + 4 * y), v1 = Avx2Load(col + 4 * (y + 1));
            const __m256i v2 = Avx2Load(col + 4 * (y + 2)), v3 = Avx2Load(col + 4 * (y + 3));
            const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v0, v1), c.y16[0]),
                                                _mm256_madd_epi16(_mm256_unpacklo_epi16(v2, v3), c.y16[1]));
            const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v0, v1), c.y16[0]),
                                                _mm256_madd_epi16(_mm256_unpackhi_epi16(v2, v3), c.y16[1]));
            const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(lo, 6), _mm256_srai_epi32(hi, 6));
            EmitQuad4<K>(d + static_cast<ptrdiff_t>(y) * ds * es, ds, K == KIND_AVG ? first + y * 64 : nullptr, v, off);
        }
    } else {
        for (int y = 0; y < quads; y += 4) {
            const uint8_t *a = src + y * s1;
            __m256i v;
            if constexpr (S == SHAPE_H) {
                v = RowQuad4(a, a + s1, a + 2 * s1, a + 3 * s1, c.x);
            } else {
                v = ColQuad4(a, s1, c.y);
            }
            EmitQuad4<K>(d + static_cast<ptrdiff_t>(y) * ds * es, ds, K == KIND_AVG ? first + y * 64 : nullptr, v, off);
        }
    }
    if (quads < h) {
        Interp8<4, K, S>(d + static_cast<ptrdiff_t>(quads) * ds * es, ds, src + quads * s1, ss,
                         K == KIND_AVG ? first + quads * 64 : nullptr, 4, h - quads, cx, cy, cy16, biased,
                         _mm_set1_epi32(offset));
    }
}

// One 8-bit kernel over the whole block: groups of sixteen columns here, the
// rest by the SSE4.1 form. offset16: the averaging offset in 16-bit lanes.
template <int T, int K, int S>
inline void Interp8Avx2(void *dst, int32_t ds, const uint8_t *src, int32_t ss, const int16_t *first, int32_t w,
                        int32_t h, const Coef8 &c, const __m128i *cx, const __m128i *cy, const __m128i *cy16,
                        bool biased, int32_t offset)
{
    if (w <= 0 || h <= 0) return;
    constexpr size_t es = K == KIND_WP ? 2 : 1;
    auto *d = static_cast<uint8_t *>(dst);
    if constexpr (T == 4 && S != SHAPE_COPY) {
        if (w == 4 && h >= 4 && h <= 64) {
            Chroma8Wide4<K, S>(dst, ds, src, ss, first, h, c, cx, cy, cy16, biased, offset);
            return;
        }
    }
    const int wide = w & ~15;
    const __m256i off = _mm256_set1_epi16(static_cast<int16_t>(offset));
    if (S != SHAPE_COPY && w - wide >= 8 && (h & 1) == 0 && h <= 64) {
        // Whole strips of sixteen, then eight columns two rows at a time, then
        // what is left (4 columns of a 12-wide block) by the SSE4.1 form.
        if (wide > 0) {
            Interp8Avx2<T, K, S>(dst, ds, src, ss, first, wide, h, c, cx, cy, cy16, biased, offset);
        }
        uint8_t *d8 = d + wide * es;
        const int16_t *f8 = K == KIND_AVG ? first + wide : nullptr;
        if constexpr (S == SHAPE_HV) {
            Hv8Wide8<T, K>(d8, ds, src + wide, ss, f8, h, c, biased, off);
        } else {
            OnePass8Wide8<T, K, S>(d8, ds, src + wide, ss, f8, h, c, off);
        }
        if (w - wide > 8) {
            if constexpr (T == 4 && S != SHAPE_COPY) {
                if (w - wide == 12 && h >= 4) {
                    Chroma8Wide4<K, S>(d8 + 8 * es, ds, src + wide + 8, ss, f8 ? f8 + 8 : nullptr, h, c, cx, cy,
                                       cy16, biased, offset);
                    return;
                }
            }
            Interp8<T, K, S>(d8 + 8 * es, ds, src + wide + 8, ss, f8 ? f8 + 8 : nullptr, w - wide - 8, h, cx, cy,
                             cy16, biased, _mm_set1_epi32(offset));
        }
        return;
    }
    if (wide > 0) {
        if constexpr (S != SHAPE_HV) {
            for (int y = 0; y < h; ++y) {
                const uint8_t *s = src + static_cast<ptrdiff_t>(y) * ss;
                uint8_t *drow = d + static_cast<ptrdiff_t>(y) * ds * es;
                const int16_t *frow = K == KIND_AVG ? first + y * 64 : nullptr;
                for (int x = 0; x < wide; x += 16) {
                    __m256i v;
                    if constexpr (S == SHAPE_COPY) {
                        v = _mm256_slli_epi16(_mm256_cvtepu8_epi16(Sse41Load(s + x)), 6);
                    } else if constexpr (S == SHAPE_H) {
                        v = RowBytes16<T>(s + x, c.x);
                    } else {
                        v = ColBytes16<T>(s + x, ss, c.y);
                    }
                    Emit8x16<K>(drow + x * es, frow ? frow + x : nullptr, v, off);
                }
            }
        } else {
            constexpr int before = T / 2 - 1;
            const __m256i bias = biased ? _mm256_set1_epi16(-8192) : _mm256_setzero_si256();
            for (int x = 0; x < wide; x += 16) {
                __m256i win[T];
                const uint8_t *s = src + x - static_cast<ptrdiff_t>(before) * ss;
                for (int k = 0; k < T - 1; ++k, s += ss) {
                    win[k] = _mm256_add_epi16(RowBytes16<T>(s, c.x), bias);
                }
                for (int y = 0; y < h; ++y, s += ss) {
                    win[T - 1] = _mm256_add_epi16(RowBytes16<T>(s, c.x), bias);
                    __m256i lo, hi;
                    Window16<T>(win, c.y16, lo, hi);
                    const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(lo, 6), _mm256_srai_epi32(hi, 6));
                    Emit8x16<K>(d + (static_cast<ptrdiff_t>(y) * ds + x) * es,
                                K == KIND_AVG ? first + y * 64 + x : nullptr, v, off);
                    ShiftWindow<T>(win);
                }
            }
        }
    }
    if (wide < w) {
        Interp8<T, K, S>(d + wide * es, ds, src + wide, ss, K == KIND_AVG ? first + wide : nullptr, w - wide, h, cx,
                         cy, cy16, biased, _mm_set1_epi32(offset));
    }
}

// ---- 10-bit ----
//
// Every T-tap sum is exact in 32-bit lanes: for 10-bit samples as they are,
// for any 16-bit content (Flip: the kernels to intermediates and the luma
// averaging kernels, which promise their twins' values for it) with the
// samples flipped to s - 32768, the taps summing to 64. Column sums
// interleave the two rows of a tap pair (lo: outputs 0..3 of each 128-bit
// lane, hi: 4..7); row sums (Row) multiply the pair vector straight into the
// load at the pair's offset, whose 32-bit lane j then covers output 2j (lo,
// the load at the pair's first tap) or 2j + 1 (hi, one sample on), so a row
// needs no interleaving: lo holds the even outputs, hi the odd ones.

// One tap pair k of the sums from the vectors x (at the pair's first tap) and
// y (at its second).
template <bool Row, bool Flip> inline void AddPair(__m256i x, __m256i y, __m256i c, __m256i &lo, __m256i &hi)
{
    if constexpr (Flip) {
        const __m256i flip = _mm256_set1_epi16(-32768);
        x = _mm256_xor_si256(x, flip);
        y = _mm256_xor_si256(y, flip);
    }
    if constexpr (Row) {
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(x, c));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(y, c));
    } else {
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), c));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), c));
    }
}

// Whether kind K of a T-tap kernel takes any 16-bit content.
template <int T, int K> constexpr bool kFlip10 = K == KIND_WP || (T == 8 && K == KIND_AVG);

// Start value of the sums: what the flip takes off.
template <bool Flip> inline __m256i SumStart()
{
    return Flip ? _mm256_set1_epi32(32768 * 64) : _mm256_setzero_si256();
}

// The sums of sixteen outputs at p (lanes: outputs 0..7 and 8..15); Row: along
// the row (step 1), else down the column (step the stride).
template <int T, bool Row, bool Flip>
inline void SumWords16(const uint16_t *p, ptrdiff_t step, const __m256i *c, __m256i &lo, __m256i &hi)
{
    lo = hi = SumStart<Flip>();
    #pragma GCC unroll 8
    for (int k = 0; k < T / 2; ++k) {
        const uint16_t *a = p + (2 * k - (T / 2 - 1)) * step;
        AddPair<Row, Flip>(Avx2Load(a), Avx2Load(a + step), c[k], lo, hi);
    }
}

// The low 16 bits of the 32-bit lanes of (lo, hi), in output order: from the
// column layout, or (Row) from the even / odd layout of the row sums.
template <bool Row = false> inline __m256i Low16x16(__m256i lo, __m256i hi)
{
    if constexpr (Row) {
        return _mm256_blend_epi16(lo, _mm256_slli_epi32(hi, 16), 0xAA);
    } else {
        const __m256i mask = _mm256_set1_epi32(0xFFFF);
        return _mm256_packus_epi32(_mm256_and_si256(lo, mask), _mm256_and_si256(hi, mask));
    }
}

// Output values of sixteen 10-bit outputs from 32-bit values (lo, hi), as
// Emit10; first: the first-prediction values in output order (averaging).
template <int K, bool Row> inline __m256i Out10(__m256i lo, __m256i hi, __m256i first, __m256i offset)
{
    if constexpr (K == KIND_WP) {
        return Low16x16<Row>(lo, hi);
    } else if constexpr (K == KIND_UNWP) {
        const __m256i eight = _mm256_set1_epi32(8), top = _mm256_set1_epi32(1023);
        lo = _mm256_min_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, eight), 4), top);
        hi = _mm256_min_epi32(_mm256_srai_epi32(_mm256_add_epi32(hi, eight), 4), top);
        if constexpr (Row) {
            return Low16x16<true>(_mm256_max_epi32(lo, _mm256_setzero_si256()),
                                  _mm256_max_epi32(hi, _mm256_setzero_si256()));
        } else {
            return _mm256_packus_epi32(lo, hi);
        }
    } else {
        const __m256i s = _mm256_adds_epi16(_mm256_adds_epi16(Low16x16<Row>(lo, hi), first), offset);
        const __m256i r = _mm256_srai_epi16(s, 5);
        return _mm256_min_epi16(_mm256_max_epi16(r, _mm256_setzero_si256()), _mm256_set1_epi16(1023));
    }
}

// Output stage of sixteen 10-bit outputs of one row.
template <int K, bool Row = false>
inline void Emit10x16(void *dst, const int16_t *first, __m256i lo, __m256i hi, __m256i offset)
{
    Avx2Store(dst, Out10<K, Row>(lo, hi, K == KIND_AVG ? Avx2Load(first) : _mm256_setzero_si256(), offset));
}

// Eight samples of a row in lane 0 and of the row ss further on in lane 1.
inline __m256i Load2(const void *p, ptrdiff_t ssBytes)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Sse41Load(b)), Sse41Load(b + ssBytes), 1);
}

// SumWords for eight outputs of two rows at once (lane 0 the row at p, lane 1
// the row ss further on), in the layouts of SumWords16.
template <int T, bool Row, bool Flip>
inline void SumWordsRows2(const uint16_t *p, ptrdiff_t step, ptrdiff_t ss, const __m256i *c, __m256i &lo, __m256i &hi)
{
    const ptrdiff_t sb = ss * 2;
    lo = hi = SumStart<Flip>();
    #pragma GCC unroll 8
    for (int k = 0; k < T / 2; ++k) {
        const uint16_t *a = p + (2 * k - (T / 2 - 1)) * step;
        AddPair<Row, Flip>(Load2(a, sb), Load2(a + step, sb), c[k], lo, hi);
    }
}

// Output stage of two rows of eight 10-bit outputs from 32-bit values.
template <int K, bool Row = false>
inline void Emit10x2(uint16_t *d, ptrdiff_t ds, const int16_t *first, __m256i lo, __m256i hi, __m256i offset)
{
    const __m256i r = Out10<K, Row>(lo, hi, K == KIND_AVG ? Load2(first, 128) : _mm256_setzero_si256(), offset);
    Sse41Store(d, _mm256_castsi256_si128(r));
    Sse41Store(d + ds, _mm256_extracti128_si256(r, 1));
}

// A 10-bit kernel of a block eight wide and of even height, two rows per step;
// the two-pass shape keeps its first-pass rows in a column as Hv8Wide8 does.
template <int T, int K, int S>
inline void Wide8Bit10(void *dst, int32_t ds, const uint16_t *src, int32_t ss, const int16_t *first, int32_t h,
                       const __m256i *c16x, const __m256i *c16y, int32_t bias, __m256i offset)
{
    auto *d = static_cast<uint16_t *>(dst);
    const ptrdiff_t ds2 = 2 * static_cast<ptrdiff_t>(ds), ss2 = 2 * static_cast<ptrdiff_t>(ss);
    if constexpr (S != SHAPE_HV) {
        for (int y = 0; y < h; y += 2, d += ds2, src += ss2) {
            __m256i lo, hi;
            if constexpr (S == SHAPE_COPY) {
                const __m256i v = Load2(src, 2 * static_cast<ptrdiff_t>(ss));
                lo = _mm256_slli_epi32(_mm256_unpacklo_epi16(v, _mm256_setzero_si256()), 4);
                hi = _mm256_slli_epi32(_mm256_unpackhi_epi16(v, _mm256_setzero_si256()), 4);
            } else {
                SumWordsRows2<T, S == SHAPE_H, kFlip10<T, K>>(src, S == SHAPE_H ? 1 : ss, ss, S == SHAPE_H ? c16x : c16y, lo, hi);
                lo = _mm256_srai_epi32(lo, 2);
                hi = _mm256_srai_epi32(hi, 2);
            }
            Emit10x2<K, S == SHAPE_H>(d, ds, K == KIND_AVG ? first + y * 64 : nullptr, lo, hi, offset);
        }
    } else {
        constexpr int before = T / 2 - 1;
        alignas(32) int16_t col[(64 + 8) * 8];
        const int rows = h + T - 1;
        const __m256i b = _mm256_set1_epi32(bias);
        const uint16_t *s = src - static_cast<ptrdiff_t>(before) * ss;
        int r = 0;
        for (; r < rows; r += 2, s += ss2) {
            // An odd last row pairs with itself.
            __m256i lo, hi;
            SumWordsRows2<T, true, kFlip10<T, K>>(s, 1, r + 1 < rows ? ss : 0, c16x, lo, hi);
            const __m256i v = Low16x16<true>(_mm256_sub_epi32(_mm256_srai_epi32(lo, 2), b),
                                       _mm256_sub_epi32(_mm256_srai_epi32(hi, 2), b));
            if (r + 1 < rows) {
                Avx2Store(col + 8 * r, v);
            } else {
                Sse41Store(col + 8 * r, _mm256_castsi256_si128(v));
            }
        }
        for (int y = 0; y < h; y += 2) {
            __m256i win[T];
            #pragma GCC unroll 8
            for (int k = 0; k < T; ++k) win[k] = Avx2Load(col + 8 * (y + k));
            __m256i lo, hi;
            Window16<T>(win, c16y, lo, hi);
            Emit10x2<K>(d + static_cast<ptrdiff_t>(y) * ds, ds, K == KIND_AVG ? first + y * 64 : nullptr,
                        _mm256_srai_epi32(lo, 6), _mm256_srai_epi32(hi, 6), offset);
        }
    }
}

// ---- 10-bit blocks four wide: four rows of four outputs per step ----
//
// Each 128-bit lane holds two rows of four samples (lane 0 rows 0 and 1, lane
// 1 rows 2 and 3), so the lane-wise unpacking gives lo = rows 0 and 2, hi =
// rows 1 and 3, and Low16x16 (lo, hi) the rows in order.

// Four samples of each of four rows.
inline __m256i Load4Rows(const uint16_t *a0, const uint16_t *a1, const uint16_t *a2, const uint16_t *a3)
{
    const __m128i r01 = _mm_unpacklo_epi64(Sse41Load64(a0), Sse41Load64(a1));
    const __m128i r23 = _mm_unpacklo_epi64(Sse41Load64(a2), Sse41Load64(a3));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(r01), r23, 1);
}

// SumWords for four outputs of each of the rows at a0..a3 (step 1 along the
// rows, the stride down the columns).
template <int T, bool Row, bool Flip>
inline void SumWordsRows4(const uint16_t *const *a, ptrdiff_t step, const __m256i *c, __m256i &lo, __m256i &hi)
{
    lo = hi = SumStart<Flip>();
    #pragma GCC unroll 8
    for (int k = 0; k < T / 2; ++k) {
        const ptrdiff_t o = (2 * k - (T / 2 - 1)) * step, o1 = o + step;
        AddPair<Row, Flip>(Load4Rows(a[0] + o, a[1] + o, a[2] + o, a[3] + o),
                     Load4Rows(a[0] + o1, a[1] + o1, a[2] + o1, a[3] + o1), c[k], lo, hi);
    }
}

// Output stage of four rows of four 10-bit outputs, as Emit10x2.
template <int K, bool Row = false>
inline void Emit10x4(uint16_t *d, ptrdiff_t ds, const int16_t *first, __m256i lo, __m256i hi, __m256i offset)
{
    const auto *f = reinterpret_cast<const uint16_t *>(first);
    const __m256i r = Out10<K, Row>(
        lo, hi, K == KIND_AVG ? Load4Rows(f, f + 64, f + 128, f + 192) : _mm256_setzero_si256(), offset);
    const __m128i a = _mm256_castsi256_si128(r), b = _mm256_extracti128_si256(r, 1);
    Sse41Store64(d, a);
    Sse41Store64(d + ds, _mm_srli_si128(a, 8));
    Sse41Store64(d + 2 * ds, b);
    Sse41Store64(d + 3 * ds, _mm_srli_si128(b, 8));
}

// A 10-bit block four wide and at least four high: steps of four rows, the
// last rows of a height that is not a multiple of four by the SSE4.1 form.
template <int T, int K, int S>
inline void Wide4Bit10(void *dst, int32_t ds, const uint16_t *src, int32_t ss, const int16_t *first, int32_t h,
                       const __m256i *c16x, const __m256i *c16y, const __m128i *cx, const __m128i *cy, int32_t bias,
                       int32_t offset)
{
    auto *d = static_cast<uint16_t *>(dst);
    const ptrdiff_t s1 = ss, d1 = ds;
    const __m256i off = _mm256_set1_epi16(static_cast<int16_t>(offset));
    const int quads = h & ~3;
    if constexpr (S == SHAPE_COPY) {
        // Not taken: the copies have their own kernels.
    } else if constexpr (S != SHAPE_HV) {
        for (int y = 0; y < quads; y += 4) {
            const uint16_t *a[4] = {src + y * s1, src + (y + 1) * s1, src + (y + 2) * s1, src + (y + 3) * s1};
            __m256i lo, hi;
            SumWordsRows4<T, S == SHAPE_H, kFlip10<T, K>>(a, S == SHAPE_H ? 1 : s1, S == SHAPE_H ? c16x : c16y, lo, hi);
            Emit10x4<K, S == SHAPE_H>(d + y * d1, ds, K == KIND_AVG ? first + y * 64 : nullptr, _mm256_srai_epi32(lo, 2),
                        _mm256_srai_epi32(hi, 2), off);
        }
    } else {
        // First pass: rows -(T/2 - 1) .. quads + T/2 - 1 of the reach, four
        // per step (the last step repeats its last row instead of reading past
        // the reach), into a column of rows of four.
        constexpr int before = T / 2 - 1;
        alignas(32) int16_t col[(64 + 8) * 4];
        const int rows = quads + T - 1;
        const __m256i b = _mm256_set1_epi32(bias);
        const uint16_t *s = src - before * s1;
        for (int r = 0; r < rows; r += 4) {
            const int n = rows - r;
            const uint16_t *a[4];
            a[0] = s + r * s1;
            a[1] = n > 1 ? a[0] + s1 : a[0];
            a[2] = n > 2 ? a[0] + 2 * s1 : a[1];
            a[3] = n > 3 ? a[0] + 3 * s1 : a[2];
            __m256i lo, hi;
            SumWordsRows4<T, true, kFlip10<T, K>>(a, 1, c16x, lo, hi);
            Avx2Store(col + 4 * r, Low16x16<true>(_mm256_sub_epi32(_mm256_srai_epi32(lo, 2), b),
                                            _mm256_sub_epi32(_mm256_srai_epi32(hi, 2), b)));
        }
        for (int y = 0; y < quads; y += 4) {
            __m256i win[T];
            #pragma GCC unroll 8
            for (int k = 0; k < T; ++k) win[k] = Avx2Load(col + 4 * (y + k));
            __m256i lo, hi;
            Window16<T>(win, c16y, lo, hi);
            Emit10x4<K>(d + y * d1, ds, K == KIND_AVG ? first + y * 64 : nullptr, _mm256_srai_epi32(lo, 6),
                        _mm256_srai_epi32(hi, 6), off);
        }
    }
    if (quads < h) {
        Interp10<T, K, S>(d + quads * d1, ds, src + quads * s1, ss, K == KIND_AVG ? first + quads * 64 : nullptr, 4,
                          h - quads, cx, cy, bias, _mm_set1_epi32(offset));
    }
}

// One 10-bit kernel over the whole block; c16x, c16y: the fractions' 16-bit
// pairs in both lanes; bias: what two-pass first-pass rows subtract.
template <int T, int K, int S>
inline void Interp10Avx2(void *dst, int32_t ds, const uint16_t *src, int32_t ss, const int16_t *first, int32_t w,
                         int32_t h, const __m256i *c16x, const __m256i *c16y, const __m128i *cx,
                         const __m128i *cy, int32_t bias, int32_t offset)
{
    if (w <= 0 || h <= 0) return;
    auto *d = static_cast<uint16_t *>(dst);
    if constexpr (S != SHAPE_COPY) {
        if (w == 4 && h >= 4 && h <= 64) {
            Wide4Bit10<T, K, S>(dst, ds, src, ss, first, h, c16x, c16y, cx, cy, bias, offset);
            return;
        }
    }
    const int wide = w & ~15;
    const __m256i off = _mm256_set1_epi16(static_cast<int16_t>(offset));
    if (w - wide >= 8 && (h & 1) == 0 && h <= 64) {
        // Whole strips of sixteen, then eight columns two rows at a time, then
        // what is left (4 columns of a 12-wide block) by the SSE4.1 form.
        if (wide > 0) {
            Interp10Avx2<T, K, S>(dst, ds, src, ss, first, wide, h, c16x, c16y, cx, cy, bias, offset);
        }
        const int16_t *f8 = K == KIND_AVG ? first + wide : nullptr;
        Wide8Bit10<T, K, S>(d + wide, ds, src + wide, ss, f8, h, c16x, c16y, bias, off);
        if (w - wide > 8) {
            if constexpr (S != SHAPE_COPY) {
                if (w - wide == 12 && h >= 4) {
                    Wide4Bit10<T, K, S>(d + wide + 8, ds, src + wide + 8, ss, f8 ? f8 + 8 : nullptr, h, c16x, c16y, cx,
                                        cy, bias, offset);
                    return;
                }
            }
            Interp10<T, K, S>(d + wide + 8, ds, src + wide + 8, ss, f8 ? f8 + 8 : nullptr, w - wide - 8, h, cx, cy, bias,
                              _mm_set1_epi32(offset));
        }
        return;
    }
    if (wide > 0) {
        if constexpr (S != SHAPE_HV) {
            for (int y = 0; y < h; ++y) {
                const uint16_t *s = src + static_cast<ptrdiff_t>(y) * ss;
                uint16_t *drow = d + static_cast<ptrdiff_t>(y) * ds;
                const int16_t *frow = K == KIND_AVG ? first + y * 64 : nullptr;
                for (int x = 0; x < wide; x += 16) {
                    __m256i lo, hi;
                    if constexpr (S == SHAPE_COPY) {
                        const __m256i v = Avx2Load(s + x);
                        lo = _mm256_slli_epi32(_mm256_unpacklo_epi16(v, _mm256_setzero_si256()), 4);
                        hi = _mm256_slli_epi32(_mm256_unpackhi_epi16(v, _mm256_setzero_si256()), 4);
                    } else {
                        SumWords16<T, S == SHAPE_H, kFlip10<T, K>>(s + x, S == SHAPE_H ? 1 : ss, S == SHAPE_H ? c16x : c16y, lo, hi);
                        lo = _mm256_srai_epi32(lo, 2);
                        hi = _mm256_srai_epi32(hi, 2);
                    }
                    Emit10x16<K, S == SHAPE_H>(drow + x, frow ? frow + x : nullptr, lo, hi, off);
                }
            }
        } else {
            constexpr int before = T / 2 - 1;
            const __m256i b = _mm256_set1_epi32(bias);
            auto first_pass = [&](const uint16_t *s) {
                __m256i lo, hi;
                SumWords16<T, true, kFlip10<T, K>>(s, 1, c16x, lo, hi);
                return Low16x16<true>(_mm256_sub_epi32(_mm256_srai_epi32(lo, 2), b),
                                _mm256_sub_epi32(_mm256_srai_epi32(hi, 2), b));
            };
            for (int x = 0; x < wide; x += 16) {
                __m256i win[T];
                const uint16_t *s = src + x - static_cast<ptrdiff_t>(before) * ss;
                #pragma GCC unroll 8
                for (int k = 0; k < T - 1; ++k, s += ss) win[k] = first_pass(s);
                for (int y = 0; y < h; ++y, s += ss) {
                    win[T - 1] = first_pass(s);
                    __m256i lo, hi;
                    Window16<T>(win, c16y, lo, hi);
                    Emit10x16<K>(d + static_cast<ptrdiff_t>(y) * ds + x, K == KIND_AVG ? first + y * 64 + x : nullptr,
                                 _mm256_srai_epi32(lo, 6), _mm256_srai_epi32(hi, 6), off);
                    ShiftWindow<T>(win);
                }
            }
        }
    }
    if (wide < w) {
        Interp10<T, K, S>(d + wide, ds, src + wide, ss, K == KIND_AVG ? first + wide : nullptr, w - wide, h, cx, cy,
                          bias, _mm_set1_epi32(offset));
    }
}

// The coefficient vectors of a luma (T 8) or chroma (T 4) fraction pair.
template <int T> struct Filters8 {
    // Only the vectors of the given fractions are set (and only those are
    // read): zeroing the whole record cost more than the filtering of a small
    // block.
    Coef8 c;
    const __m128i *x = nullptr, *y = nullptr, *y16 = nullptr;
    Filters8(int fx, int fy)
    {
        const int8_t(*bytes)[16] = T == 8 ? AC_QPEL_COEFF : AC_EPEL_COEFF;
        const int16_t(*words)[8] = T == 8 ? AS_QPEL_COEFF : AS_EPEL_COEFF;
        constexpr int per = T / 2;
        for (int k = 0; k < per; ++k) {
            if (fx) c.x[k] = Bcast(bytes[per * (fx - 1) + k]);
            if (fy) {
                c.y[k] = Bcast(bytes[per * (fy - 1) + k]);
                c.y16[k] = Bcast(words[per * (fy - 1) + k]);
            }
        }
        if (fx) x = Vec(bytes[per * (fx - 1)]);
        if (fy) {
            y = Vec(bytes[per * (fy - 1)]);
            y16 = Vec(words[per * (fy - 1)]);
        }
    }
};

// The 16-bit pair vectors of a luma (T 8) or chroma (T 4) fraction pair.
template <int T> struct Filters10 {
    // Only the vectors of the given fractions are set (and only those are read).
    __m256i x[4], y[4];
    const __m128i *x128 = nullptr, *y128 = nullptr;
    Filters10(int fx, int fy)
    {
        const int16_t(*words)[8] = T == 8 ? AS_QPEL_COEFF : AS_EPEL_COEFF;
        constexpr int per = T / 2;
        for (int k = 0; k < per; ++k) {
            if (fx) x[k] = Bcast(words[per * (fx - 1) + k]);
            if (fy) y[k] = Bcast(words[per * (fy - 1) + k]);
        }
        if (fx) x128 = Vec(words[per * (fx - 1)]);
        if (fy) y128 = Vec(words[per * (fy - 1)]);
    }
};

// Integer-position intermediates of sixteen samples: 8-bit s << 6, 10-bit
// s << 4 (valid samples keep their low 16 bits, so no widening is needed).
inline __m256i Intermediates16(const uint8_t *s)
{
    return _mm256_slli_epi16(_mm256_cvtepu8_epi16(Sse41Load(s)), 6);
}
inline __m256i Intermediates16(const uint16_t *s)
{
    return _mm256_slli_epi16(Avx2Load(s), 4);
}

// The AVX2 kernels as the table forms call them (simd/interp_forms.h), with
// the arguments of Sse41Interp's.
struct Avx2Interp {
    // Row copy, 32 bytes at a time; other widths by the SSE4.1 form.
    template <typename P> static void Copy(P *dst, int32_t ds, const P *src, int32_t ss, int32_t w, int32_t h)
    {
        constexpr int step = 32 / sizeof(P);
        if ((w & (step - 1)) != 0) {
            Sse41Interp::Copy(dst, ds, src, ss, w, h);
            return;
        }
        for (int y = 0; y < h; ++y, dst += ds, src += ss) {
            for (int x = 0; x < w; x += step) Avx2Store(dst + x, Avx2Load(src + x));
        }
    }
    // Integer-position intermediates, sixteen at a time.
    template <typename P> static void Copy(int16_t *d, int32_t ds, const P *s, int32_t ss, int32_t w, int32_t h)
    {
        if ((w & 15) != 0 || h <= 0) {
            Sse41Interp::Copy(d, ds, s, ss, w, h);
            return;
        }
        for (int y = 0; y < h; ++y, d += ds, s += ss) {
            for (int x = 0; x < w; x += 16) Avx2Store(d + x, Intermediates16(s + x));
        }
    }
    template <int T, int K, int S, typename P>
    static void Run(void *d, int32_t ds, const P *s, int32_t ss, const int16_t *f, int32_t w, int32_t h, int32_t fx,
                    int32_t fy, int32_t offset)
    {
        constexpr bool eight = sizeof(P) == 1;
        const std::conditional_t<eight, Filters8<T>, Filters10<T>> c(S == SHAPE_H || S == SHAPE_HV ? fx : 0,
                                                                     S == SHAPE_V || S == SHAPE_HV ? fy : 0);
        if constexpr (S != SHAPE_COPY) PrefetchReach<T, S>(s, ss, w, h);
        if constexpr (eight) {
            Interp8Avx2<T, K, S>(d, ds, s, ss, f, w, h, c.c, c.x, c.y, c.y16, kBiased<T, K, S>, offset);
        } else {
            Interp10Avx2<T, K, S>(d, ds, s, ss, f, w, h, c.x, c.y, c.x128, c.y128, kBiased<T, K, S> ? 8192 : 0,
                                  offset);
        }
    }
};

} // namespace

#endif
