// Building blocks of the SSE4.1 interpolation kernels, shared by the 8-bit and
// 10-bit translation units. Internal linkage only; include only from sources
// built with -msse4.1.
//
// Every kernel computes eight outputs per step, walks rows (one-pass shapes) or
// strips of eight columns (two-pass shapes, first-pass rows kept in a window of
// registers), and stores only the block's own columns: the last group of a row
// narrower than eight is stored with 4-, 2- and 1-element writes, so no sample
// right of the block is touched and blocks at a slice or tile edge decoded by
// another worker stay out of reach.
//
// The tap and window loops are unrolled by pragma: at -O2 GCC kept them as
// loops, reloading the tap vectors per pair and the window from the stack.
#ifndef CORVANEX_HEVC_SIMD_INTERP_SSE41_H
#define CORVANEX_HEVC_SIMD_INTERP_SSE41_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "simd/interp_sse41_tables.h"
#include "simd/sse41_util.h"

namespace {

enum InterpKind { KIND_UNWP, KIND_WP, KIND_AVG };
enum InterpShape { SHAPE_COPY, SHAPE_H, SHAPE_V, SHAPE_HV };

inline const __m128i *Vec(const void *p)
{
    return static_cast<const __m128i *>(p);
}

// The pair vectors of fraction f (1..3 luma, T 8; 1..7 chroma, T 4), as bytes
// and as 16-bit lanes.
template <int T> inline const __m128i *CoefBytes(int f)
{
    if constexpr (T == 8) {
        return Vec(AC_QPEL_COEFF[4 * (f - 1)]);
    } else {
        return Vec(AC_EPEL_COEFF[2 * (f - 1)]);
    }
}
template <int T> inline const __m128i *CoefWords(int f)
{
    if constexpr (T == 8) {
        return Vec(AS_QPEL_COEFF[4 * (f - 1)]);
    } else {
        return Vec(AS_EPEL_COEFF[2 * (f - 1)]);
    }
}

// Moves the rows of a filter window down by one (w[k] = w[k + 1]) as single
// assignments, so the window stays in registers: a loop here is turned into a
// memmove call per output row.
template <typename V, size_t... I> inline void ShiftWindowDown(V *w, std::index_sequence<I...>)
{
    ((w[I] = w[I + 1]), ...);
}
template <int T, typename V> inline void ShiftWindow(V *w)
{
    ShiftWindowDown(w, std::make_index_sequence<T - 1>{});
}

// The first n (1..8) bytes of the low half of v.
inline void StoreBytes(uint8_t *d, __m128i v, int n)
{
    if (n >= 8) {
        Sse41Store64(d, v);
        return;
    }
    if (n & 4) {
        Sse41Store32(d, v);
        d += 4;
        v = _mm_srli_si128(v, 4);
    }
    if (n & 2) {
        Sse41Store16(d, v);
        d += 2;
        v = _mm_srli_si128(v, 2);
    }
    if (n & 1) {
        *d = static_cast<uint8_t>(_mm_cvtsi128_si32(v));
    }
}

// The first n (1..8) 16-bit lanes of v.
inline void StoreWords(void *dst, __m128i v, int n)
{
    auto *d = static_cast<uint8_t *>(dst);
    if (n >= 8) {
        Sse41Store(d, v);
        return;
    }
    if (n & 4) {
        Sse41Store64(d, v);
        d += 8;
        v = _mm_srli_si128(v, 8);
    }
    if (n & 2) {
        Sse41Store32(d, v);
        d += 4;
        v = _mm_srli_si128(v, 4);
    }
    if (n & 1) {
        Sse41Store16(d, v);
    }
}

// Exact T-tap sums of eight 8-bit outputs in 16-bit lanes; p is the first
// output's position, step 1 along a row or the stride down a column; c holds
// the T/2 byte-pair coefficient vectors. No partial sum saturates for 8-bit
// samples (largest product 255 x 58).
template <int T> inline __m128i SumBytes(const uint8_t *p, ptrdiff_t step, const __m128i *c)
{
    __m128i acc = _mm_setzero_si128();
    #pragma GCC unroll 8
    for (int k = 0; k < T / 2; ++k) {
        const uint8_t *a = p + (2 * k - (T / 2 - 1)) * step;
        const __m128i pair = _mm_unpacklo_epi8(Sse41Load64(a), Sse41Load64(a + step));
        acc = _mm_add_epi16(acc, _mm_maddubs_epi16(pair, _mm_load_si128(c + k)));
    }
    return acc;
}

// Exact T-tap sums of eight outputs of unsigned 16-bit samples in 32-bit lanes
// (lo: outputs 0..3, hi: 4..7), for any 16-bit content. The signed multiply-add
// sees each sample flipped to s - 32768; as the taps sum to 64 the true sum is
// the flipped one plus 32768 x 64.
template <int T> inline void SumWords(const uint16_t *p, ptrdiff_t step, const __m128i *c, __m128i &lo, __m128i &hi)
{
    const __m128i flip = _mm_set1_epi16(-32768);
    lo = hi = _mm_set1_epi32(32768 * 64);
    #pragma GCC unroll 8
    for (int k = 0; k < T / 2; ++k) {
        const uint16_t *a = p + (2 * k - (T / 2 - 1)) * step;
        const __m128i x = _mm_xor_si128(Sse41Load(a), flip);
        const __m128i y = _mm_xor_si128(Sse41Load(a + step), flip);
        const __m128i ck = _mm_load_si128(c + k);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(x, y), ck));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(x, y), ck));
    }
}

// Exact T-tap sums down a window of T rows of eight signed 16-bit values.
template <int T> inline void SumWindow(const __m128i *rows, const __m128i *c, __m128i &lo, __m128i &hi)
{
    lo = hi = _mm_setzero_si128();
    #pragma GCC unroll 8
    for (int k = 0; k < T / 2; ++k) {
        const __m128i ck = _mm_load_si128(c + k);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(rows[2 * k], rows[2 * k + 1]), ck));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(rows[2 * k], rows[2 * k + 1]), ck));
    }
}

// The low 16 bits of eight 32-bit lanes, in lane order.
inline __m128i Low16(__m128i lo, __m128i hi)
{
    const __m128i mask = _mm_set1_epi32(0xFFFF);
    return _mm_packus_epi32(_mm_and_si128(lo, mask), _mm_and_si128(hi, mask));
}

inline __m128i Widen16Lo(__m128i v)
{
    return _mm_cvtepi16_epi32(v);
}

inline __m128i Widen16Hi(__m128i v)
{
    return _mm_cvtepi16_epi32(_mm_srli_si128(v, 8));
}

// ---- 8-bit ----

// Output stage of eight 8-bit outputs from their intermediates v (the values a
// kernel to intermediates writes).
template <int K>
inline void Emit8(void *dst, const int16_t *first, __m128i v, __m128i offset, int n)
{
    if constexpr (K == KIND_WP) {
        StoreWords(dst, v, n);
    } else if constexpr (K == KIND_UNWP) {
        const __m128i r = _mm_mulhrs_epi16(v, _mm_load_si128(Vec(AS_ROUND_SHIFT6)));
        StoreBytes(static_cast<uint8_t *>(dst), _mm_packus_epi16(r, r), n);
    } else {
        const __m128i p0 = Sse41Load(first);
        __m128i lo = _mm_add_epi32(_mm_add_epi32(Widen16Lo(v), Widen16Lo(p0)), offset);
        __m128i hi = _mm_add_epi32(_mm_add_epi32(Widen16Hi(v), Widen16Hi(p0)), offset);
        lo = _mm_srai_epi32(lo, 7);
        hi = _mm_srai_epi32(hi, 7);
        const __m128i w = _mm_packus_epi32(lo, hi);
        StoreBytes(static_cast<uint8_t *>(dst), _mm_packus_epi16(w, w), n);
    }
}

// One 8-bit kernel. T taps; cx, cy: byte-pair vectors of the horizontal and
// vertical fraction, cy16 the 16-bit pairs of the vertical fraction (two-pass);
// biased: two-pass first-pass rows carry -8192; offset: the averaging offset.
template <int T, int K, int S>
inline void Interp8(void *dst, int32_t ds, const uint8_t *src, int32_t ss, const int16_t *first, int32_t w,
                    int32_t h, const __m128i *cx, const __m128i *cy, const __m128i *cy16, bool biased,
                    __m128i offset)
{
    if (w <= 0 || h <= 0) return;
    constexpr size_t es = K == KIND_WP ? 2 : 1; // destination element size
    auto *d = static_cast<uint8_t *>(dst);
    if constexpr (S != SHAPE_HV) {
        for (int y = 0; y < h; ++y) {
            const uint8_t *s = src + static_cast<ptrdiff_t>(y) * ss;
            uint8_t *drow = d + static_cast<ptrdiff_t>(y) * ds * es;
            const int16_t *frow = K == KIND_AVG ? first + y * 64 : nullptr;
            for (int x = 0; x < w; x += 8) {
                __m128i v;
                if constexpr (S == SHAPE_COPY) {
                    v = _mm_slli_epi16(_mm_cvtepu8_epi16(Sse41Load64(s + x)), 6);
                } else if constexpr (S == SHAPE_H) {
                    v = SumBytes<T>(s + x, 1, cx);
                } else {
                    v = SumBytes<T>(s + x, ss, cy);
                }
                Emit8<K>(drow + x * es, frow ? frow + x : nullptr, v, offset, w - x);
            }
        }
    } else {
        constexpr int before = T / 2 - 1;
        const __m128i bias = biased ? _mm_load_si128(Vec(AS_QPEL_BIAS)) : _mm_setzero_si128();
        for (int x = 0; x < w; x += 8) {
            __m128i win[T];
            const uint8_t *s = src + x - static_cast<ptrdiff_t>(before) * ss;
            #pragma GCC unroll 8
            for (int k = 0; k < T - 1; ++k, s += ss) {
                win[k] = _mm_add_epi16(SumBytes<T>(s, 1, cx), bias);
            }
            for (int y = 0; y < h; ++y, s += ss) {
                win[T - 1] = _mm_add_epi16(SumBytes<T>(s, 1, cx), bias);
                __m128i lo, hi;
                SumWindow<T>(win, cy16, lo, hi);
                const __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 6), _mm_srai_epi32(hi, 6));
                Emit8<K>(d + (static_cast<ptrdiff_t>(y) * ds + x) * es, K == KIND_AVG ? first + y * 64 + x : nullptr, v, offset, w - x);
                ShiftWindow<T>(win);
            }
        }
    }
}

// Integer-position intermediates of 8-bit samples (s << 6), the hottest
// inter kernel: whole 16- and 8-wide rows without the per-group tail logic,
// 4-wide blocks two rows at a time; other widths take the general path.
inline void WpCopy8(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0) return;
    const __m128i z = _mm_setzero_si128();
    if ((w & 15) == 0) {
        for (int y = 0; y < h; ++y, d += ds, s += ss) {
            for (int x = 0; x < w; x += 16) {
                const __m128i v = Sse41Load(s + x);
                Sse41Store(d + x, _mm_slli_epi16(_mm_unpacklo_epi8(v, z), 6));
                Sse41Store(d + x + 8, _mm_slli_epi16(_mm_unpackhi_epi8(v, z), 6));
            }
        }
    } else if (w == 8) {
        for (int y = 0; y < h; ++y, d += ds, s += ss) {
            Sse41Store(d, _mm_slli_epi16(_mm_unpacklo_epi8(Sse41Load64(s), z), 6));
        }
    } else if (w == 4) {
        int y = 0;
        for (; y + 2 <= h; y += 2, d += 2 * static_cast<ptrdiff_t>(ds), s += 2 * static_cast<ptrdiff_t>(ss)) {
            const __m128i a = _mm_unpacklo_epi32(Sse41Load32(s), Sse41Load32(s + ss));
            const __m128i v = _mm_slli_epi16(_mm_unpacklo_epi8(a, z), 6);
            Sse41Store64(d, v);
            Sse41Store64(d + ds, _mm_srli_si128(v, 8));
        }
        if (y < h) Sse41Store64(d, _mm_slli_epi16(_mm_unpacklo_epi8(Sse41Load32(s), z), 6));
    } else {
        Interp8<4, KIND_WP, SHAPE_COPY>(d, ds, s, ss, nullptr, w, h, nullptr, nullptr, nullptr, false, z);
    }
}

// Row copy of 8-bit samples in 16-, 8- and then narrower moves.
inline void CopyRows8(uint8_t *dst, int32_t ds, const uint8_t *src, int32_t ss, int32_t w, int32_t h)
{
    if (w <= 0) return;
    for (int y = 0; y < h; ++y, dst += ds, src += ss) {
        int x = 0;
        for (; x + 16 <= w; x += 16) Sse41Store(dst + x, Sse41Load(src + x));
        for (; x < w; x += 8) StoreBytes(dst + x, Sse41Load64(src + x), w - x);
    }
}

// ---- 10-bit ----

// Output stage of eight 10-bit outputs from 32-bit values (lo, hi): the
// intermediate of the kernels to intermediates, whose low 16 bits are kept;
// for the kernels to samples the value before the final (v + 8) >> 4.
template <int K>
inline void Emit10(void *dst, const int16_t *first, __m128i lo, __m128i hi, __m128i offset, int n)
{
    if constexpr (K == KIND_WP) {
        StoreWords(dst, Low16(lo, hi), n);
    } else if constexpr (K == KIND_UNWP) {
        const __m128i eight = _mm_set1_epi32(8), top = _mm_set1_epi32(1023);
        lo = _mm_min_epi32(_mm_srai_epi32(_mm_add_epi32(lo, eight), 4), top);
        hi = _mm_min_epi32(_mm_srai_epi32(_mm_add_epi32(hi, eight), 4), top);
        StoreWords(dst, _mm_packus_epi32(lo, hi), n);
    } else {
        const __m128i v = Low16(lo, hi), p0 = Sse41Load(first), top = _mm_set1_epi32(1023);
        lo = _mm_add_epi32(_mm_add_epi32(Widen16Lo(v), Widen16Lo(p0)), offset);
        hi = _mm_add_epi32(_mm_add_epi32(Widen16Hi(v), Widen16Hi(p0)), offset);
        lo = _mm_min_epi32(_mm_srai_epi32(lo, 5), top);
        hi = _mm_min_epi32(_mm_srai_epi32(hi, 5), top);
        StoreWords(dst, _mm_packus_epi32(lo, hi), n);
    }
}

// One 10-bit kernel; c16x, c16y: 16-bit pair vectors of the fractions; bias:
// what two-pass first-pass rows subtract (8192 for luma intermediates, else 0).
template <int T, int K, int S>
inline void Interp10(void *dst, int32_t ds, const uint16_t *src, int32_t ss, const int16_t *first, int32_t w,
                     int32_t h, const __m128i *cx, const __m128i *cy, int32_t bias, __m128i offset)
{
    if (w <= 0 || h <= 0) return;
    auto *d = static_cast<uint16_t *>(dst);
    if constexpr (S != SHAPE_HV) {
        for (int y = 0; y < h; ++y) {
            const uint16_t *s = src + static_cast<ptrdiff_t>(y) * ss;
            uint16_t *drow = d + static_cast<ptrdiff_t>(y) * ds;
            const int16_t *frow = K == KIND_AVG ? first + y * 64 : nullptr;
            for (int x = 0; x < w; x += 8) {
                __m128i lo, hi;
                if constexpr (S == SHAPE_COPY) {
                    const __m128i v = Sse41Load(s + x);
                    lo = _mm_slli_epi32(_mm_cvtepu16_epi32(v), 4);
                    hi = _mm_slli_epi32(_mm_cvtepu16_epi32(_mm_srli_si128(v, 8)), 4);
                } else {
                    SumWords<T>(s + x, S == SHAPE_H ? 1 : ss, S == SHAPE_H ? cx : cy, lo, hi);
                    lo = _mm_srai_epi32(lo, 2);
                    hi = _mm_srai_epi32(hi, 2);
                }
                Emit10<K>(drow + x, frow ? frow + x : nullptr, lo, hi, offset, w - x);
            }
        }
    } else {
        constexpr int before = T / 2 - 1;
        const __m128i b = _mm_set1_epi32(bias);
        auto first_pass = [&](const uint16_t *s) {
            __m128i lo, hi;
            SumWords<T>(s, 1, cx, lo, hi);
            return Low16(_mm_sub_epi32(_mm_srai_epi32(lo, 2), b), _mm_sub_epi32(_mm_srai_epi32(hi, 2), b));
        };
        for (int x = 0; x < w; x += 8) {
            __m128i win[T];
            const uint16_t *s = src + x - static_cast<ptrdiff_t>(before) * ss;
            #pragma GCC unroll 8
            for (int k = 0; k < T - 1; ++k, s += ss) win[k] = first_pass(s);
            for (int y = 0; y < h; ++y, s += ss) {
                win[T - 1] = first_pass(s);
                __m128i lo, hi;
                SumWindow<T>(win, cy, lo, hi);
                lo = _mm_srai_epi32(lo, 6);
                hi = _mm_srai_epi32(hi, 6);
                Emit10<K>(d + static_cast<ptrdiff_t>(y) * ds + x, K == KIND_AVG ? first + y * 64 + x : nullptr, lo, hi,
                          offset, w - x);
                ShiftWindow<T>(win);
            }
        }
    }
}

// Integer-position intermediates of 10-bit samples (s << 4): valid samples
// keep their low 16 bits in a 16-bit shift, so no widening is needed.
inline void WpCopy10(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0) return;
    if ((w & 7) == 0) {
        for (int y = 0; y < h; ++y, d += ds, s += ss) {
            for (int x = 0; x < w; x += 8) Sse41Store(d + x, _mm_slli_epi16(Sse41Load(s + x), 4));
        }
    } else {
        for (int y = 0; y < h; ++y, d += ds, s += ss) {
            for (int x = 0; x < w; x += 8) StoreWords(d + x, _mm_slli_epi16(Sse41Load(s + x), 4), w - x);
        }
    }
}

// Row copy of 16-bit samples.
inline void CopyRows10(uint16_t *dst, int32_t ds, const uint16_t *src, int32_t ss, int32_t w, int32_t h)
{
    if (w <= 0) return;
    for (int y = 0; y < h; ++y, dst += ds, src += ss) {
        for (int x = 0; x < w; x += 8) StoreWords(dst + x, Sse41Load(src + x), w - x);
    }
}

// Whether the first-pass rows of kernel T, K, S carry the -8192 bias: those of
// the luma two-pass kernels whose intermediates are kept or averaged. A
// constant, so that each kernel is built for its own value.
template <int T, int K, int S> constexpr bool kBiased = T == 8 && S == SHAPE_HV && K != KIND_UNWP;

// The SSE4.1 kernels as the table forms call them (simd/interp_forms.h): the
// fractions as numbers; offset: the averaging offset.
struct Sse41Interp {
    // Integer positions: samples to samples, or to intermediates (int16_t).
    static void Copy(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
    {
        CopyRows8(d, ds, s, ss, w, h);
    }
    static void Copy(uint16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
    {
        CopyRows10(d, ds, s, ss, w, h);
    }
    static void Copy(int16_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t w, int32_t h)
    {
        WpCopy8(d, ds, s, ss, w, h);
    }
    static void Copy(int16_t *d, int32_t ds, const uint16_t *s, int32_t ss, int32_t w, int32_t h)
    {
        WpCopy10(d, ds, s, ss, w, h);
    }
    template <int T, int K, int S>
    static void Run(void *d, int32_t ds, const uint8_t *s, int32_t ss, const int16_t *f, int32_t w, int32_t h,
                    int32_t fx, int32_t fy, int32_t offset)
    {
        Interp8<T, K, S>(d, ds, s, ss, f, w, h, S == SHAPE_H || S == SHAPE_HV ? CoefBytes<T>(fx) : nullptr,
                         S == SHAPE_V ? CoefBytes<T>(fy) : nullptr, S == SHAPE_HV ? CoefWords<T>(fy) : nullptr,
                         kBiased<T, K, S>, _mm_set1_epi32(offset));
    }
    template <int T, int K, int S>
    static void Run(void *d, int32_t ds, const uint16_t *s, int32_t ss, const int16_t *f, int32_t w, int32_t h,
                    int32_t fx, int32_t fy, int32_t offset)
    {
        Interp10<T, K, S>(d, ds, s, ss, f, w, h, S == SHAPE_H || S == SHAPE_HV ? CoefWords<T>(fx) : nullptr,
                          S == SHAPE_V || S == SHAPE_HV ? CoefWords<T>(fy) : nullptr, kBiased<T, K, S> ? 8192 : 0,
                          _mm_set1_epi32(offset));
    }
};

} // namespace

#endif
