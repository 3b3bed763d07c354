// SSE4.1 interpolation twins. Eight outputs per step: horizontal sums from
// byte-pair multiply-adds of samples one tap apart, vertical second passes
// from 16-bit pair products summed in 32 bits. Each kernel reads exactly the
// columns -3 .. W8 + 3 (chroma -1 .. W8 + 1) and rows its portable kernel
// reads, and writes W8 values per row (W8 = width rounded up to 8).
#include <smmintrin.h>

#include "interp/interp_kernels.h"

namespace {

// Indexed by quarter-sample fraction. Each row sums to 64, hence the shifts by 6, and tap 3 sits
// on the integer position. Row 3 is row 1 mirrored.
constexpr int32_t kQpel[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 57, 19, -7, 3, -1},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {-1, 3, -7, 19, 57, -10, 4, -1},
};

// Out selects the result: Uni gives rounded bytes, Wp raw 16-bit sums, Avg the bytes of a mean
// with an earlier 16-bit prediction.
enum class Out { Uni, Wp, Avg };
enum class Kind { Copy, Hor, Ver, Both };

template <int NT> struct Taps {
    __m128i b[NT / 2]; // (tap 2k, tap 2k + 1) as signed bytes, eight times
    __m128i w[NT / 2]; // the same pair as 16-bit values, four times
};

template <int NT> Taps<NT> MakeTaps(const int32_t *t)
{
    Taps<NT> r;
    for (int k = 0; k < NT / 2; ++k) {
        // The cast to an unsigned byte stops a negative tap's sign bits from spilling into its
        // partner: the pair (-1, 4) becomes 0x04FF here and 0x0004FFFF in the 16-bit form below.
        const uint16_t lo = static_cast<uint8_t>(static_cast<int8_t>(t[2 * k]));
        const uint16_t hi = static_cast<uint8_t>(static_cast<int8_t>(t[2 * k + 1]));
        r.b[k] = _mm_set1_epi16(static_cast<int16_t>(lo | (hi << 8)));
        r.w[k] = _mm_set1_epi32(static_cast<int32_t>(
            static_cast<uint16_t>(t[2 * k]) | (static_cast<uint32_t>(static_cast<uint16_t>(t[2 * k + 1])) << 16)));
    }
    return r;
}

// Exactly LEN (9..15) bytes from p into the low bytes of a vector.
template <int LEN> inline __m128i LoadBytes(const uint8_t *p)
{
    // The second load ends at p + LEN and so overlaps the first by 16 - LEN bytes; the right shift
    // discards that overlap. For LEN 15 it starts at p + 7 and drops one byte, for LEN 11 it
    // starts at p + 3 and drops five. A plain 16-byte load would read beyond the last sample
    // needed.
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    const __m128i hi = _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + LEN - 8)), 8 * (16 - LEN));
    return _mm_unpacklo_epi64(lo, hi);
}

inline __m128i Load8(const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }

// Sum of taps over p[j .. j + NT - 1] for j = 0..7 (p at the first tap's column).
template <int NT> inline __m128i HSum(const uint8_t *p, const Taps<NT> &t)
{
    const __m128i x = LoadBytes<NT + 7>(p);
    // Interleaving x with itself moved by one byte puts p[j] and p[j + 1] in lane j, so one
    // multiply-add applies two taps to all eight outputs. Samples must be the first operand, which
    // is read as unsigned, and taps the second, read as signed. Luma sums lie within -6120..22440,
    // so 16 bits hold them.
    __m128i s = _mm_maddubs_epi16(_mm_unpacklo_epi8(x, _mm_srli_si128(x, 1)), t.b[0]);
    s = _mm_add_epi16(s, _mm_maddubs_epi16(_mm_unpacklo_epi8(_mm_srli_si128(x, 2), _mm_srli_si128(x, 3)), t.b[1]));
    if constexpr (NT == 8) {
        s = _mm_add_epi16(s, _mm_maddubs_epi16(_mm_unpacklo_epi8(_mm_srli_si128(x, 4), _mm_srli_si128(x, 5)), t.b[2]));
        s = _mm_add_epi16(s, _mm_maddubs_epi16(_mm_unpacklo_epi8(_mm_srli_si128(x, 6), _mm_srli_si128(x, 7)), t.b[3]));
    }
    return s;
}

// Sum of taps down rows p, p + stride, ... (p at the first tap's row).
template <int NT> inline __m128i VSum(const uint8_t *p, intptr_t stride, const Taps<NT> &t)
{
    __m128i s = _mm_setzero_si128();
    for (int k = 0; k < NT / 2; ++k) {
        const __m128i a = Load8(p + (2 * k) * stride);
        const __m128i b = Load8(p + (2 * k + 1) * stride);
        s = _mm_add_epi16(s, _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), t.b[k]));
    }
    return s;
}

// (sum over k of taps[k] x h[k]) >> 6, saturated to 16 bits.
template <int NT> inline __m128i SecondPass(const __m128i *h, const Taps<NT> &t)
{
    __m128i lo = _mm_setzero_si128();
    __m128i hi = _mm_setzero_si128();
    for (int k = 0; k < NT / 2; ++k) {
        // First-pass values times taps exceed 16 bits, so the products are summed in 32-bit lanes.
        // The low and high halves are handled apart and the final pack restores the column order.
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(h[2 * k], h[2 * k + 1]), t.w[k]));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(h[2 * k], h[2 * k + 1]), t.w[k]));
    }
    return _mm_packs_epi32(_mm_srai_epi32(lo, 6), _mm_srai_epi32(hi, 6));
}

// Destination of a kernel. dst points to bytes for Uni and Avg and to 16-bit values for Wp, with
// stride counted in those elements; first and offset are read only for Avg.
template <Out O> struct Sink {
    void *dst;
    intptr_t stride;
    const int16_t *first;
    int32_t offset;
    inline void Put(int r, int c, __m128i v) const
    {
        if constexpr (O == Out::Uni) {
            // (v + 32) >> 6 as a rounding high multiply by 512; the pack clips.
            const __m128i s = _mm_mulhrs_epi16(v, _mm_set1_epi16(512));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(static_cast<uint8_t *>(dst) + r * stride + c),
                             _mm_packus_epi16(s, s));
        } else if constexpr (O == Out::Wp) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(static_cast<int16_t *>(dst) + r * stride + c), v);
        } else {
            // The earlier prediction is laid out with a fixed 64 values per row, whatever the
            // stride of dst.
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + r * 64 + c));
            const __m128i off = _mm_set1_epi32(offset);
            // Widened to 32 bits because two predictions plus the offset can pass the 16-bit
            // range. Two flat inputs of 6400 (sample 100) with offset 64 give 12864 >> 7 = 100.
            // The two packs then clip to 0..255.
            const __m128i lo =
                _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_cvtepi16_epi32(v), _mm_cvtepi16_epi32(p)), off), 7);
            const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8)),
                                                                          _mm_cvtepi16_epi32(_mm_srli_si128(p, 8))),
                                                            off),
                                              7);
            const __m128i s = _mm_packus_epi32(lo, hi);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(static_cast<uint8_t *>(dst) + r * stride + c),
                             _mm_packus_epi16(s, s));
        }
    }
};

template <int NT, Kind K, Out O>
void Run(const Sink<O> &out, const uint8_t *src, intptr_t ss, int32_t w, int32_t h, const Taps<NT> &tx,
         const Taps<NT> &ty, int16_t bias)
{
    constexpr int R = NT / 2 - 1; // taps before the integer position
    if (w <= 0 || h <= 0) return;
    // Works in strips eight columns wide. A width of 12 takes two strips and writes columns 0 to
    // 15, so the destination needs room up to the next multiple of eight.
    for (int c = 0; c < w; c += 8) {
        if constexpr (K == Kind::Both) {
            const __m128i vb = _mm_set1_epi16(bias);
            __m128i rows[NT];
            // Primes the window with the first NT - 1 filtered rows, starting R rows above the
            // block. Each output row then filters just one new source row and slides the window,
            // instead of filtering NT rows again.
            for (int k = 0; k < NT - 1; ++k) {
                rows[k] = _mm_add_epi16(HSum<NT>(src + (k - R) * ss + c - R, tx), vb);
            }
            for (int r = 0; r < h; ++r) {
                rows[NT - 1] = _mm_add_epi16(HSum<NT>(src + (r + NT - 1 - R) * ss + c - R, tx), vb);
                out.Put(r, c, SecondPass<NT>(rows, ty));
                for (int k = 0; k < NT - 1; ++k) rows[k] = rows[k + 1];
            }
        } else {
            for (int r = 0; r < h; ++r) {
                const uint8_t *p = src + r * ss + c;
                __m128i v;
                if constexpr (K == Kind::Copy) {
                    // Scales by 64, the sum of the luma taps, so an unfiltered sample has the same
                    // scale as a filtered one: 100 becomes 6400.
                    v = _mm_slli_epi16(_mm_cvtepu8_epi16(Load8(p)), 6);
                } else if constexpr (K == Kind::Hor) {
                    v = HSum<NT>(p - R, tx);
                } else {
                    v = VSum<NT>(p - R * ss, ss, ty);
                }
                out.Put(r, c, v);
            }
        }
    }
}

template <int FX, int FY, Out O> void Luma(const Sink<O> &out, const uint8_t *src, int32_t ss, int32_t w, int32_t h)
{
    const Taps<8> tx = MakeTaps<8>(kQpel[FX]);
    const Taps<8> ty = MakeTaps<8>(kQpel[FY]);
    constexpr Kind K = FX && FY ? Kind::Both : FX ? Kind::Hor : FY ? Kind::Ver : Kind::Copy;
    // Only the two-pass kind uses the bias. As the vertical taps sum to 64, subtracting 8192
    // before the second pass lowers its result by exactly 8192. Unbiased, that result can reach
    // 33150, too large for 16 bits; biased, it peaks at 24958. Uni needs no bias, since such peaks
    // clip to 255 anyway.
    Run<8, K, O>(out, src, ss, w, h, tx, ty, O == Out::Uni ? 0 : -8192);
}

template <Out O>
void Chroma(const Sink<O> &out, const uint8_t *src, int32_t ss, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    static const int32_t kNone[4] = {0, 64, 0, 0};
    // Table rows start at fraction 1, hence the - 1. Fraction 0 has no row, and kNone merely fills
    // the taps of a direction that the chosen kind doesn't filter.
    const Taps<4> tx = MakeTaps<4>(fx ? I_EPEL_COEFF[fx - 1] : kNone);
    const Taps<4> ty = MakeTaps<4>(fy ? I_EPEL_COEFF[fy - 1] : kNone);
    if (fx && fy) {
        Run<4, Kind::Both, O>(out, src, ss, w, h, tx, ty, 0);
    } else if (fx) {
        Run<4, Kind::Hor, O>(out, src, ss, w, h, tx, ty, 0);
    } else if (fy) {
        Run<4, Kind::Ver, O>(out, src, ss, w, h, tx, ty, 0);
    } else {
        Run<4, Kind::Copy, O>(out, src, ss, w, h, tx, ty, 0);
    }
}

// 64 rounds the shift by 7 in the averaging sink. Each 8192 cancels one bias of the size Luma
// subtracts, so both conditions together give 16448.
constexpr int32_t AvgOffset(bool twoD, int32_t flag) { return 64 + (twoD ? 8192 : 0) + (flag ? 8192 : 0); }

#include "interp/interp_forms.h"

} // namespace

// The extern is required: a const object at namespace scope otherwise has internal linkage and
// other translation units could not refer to these kernels.
#define SVAC3_BIND_LUMA_SSE(f, x, y)                                                                             \
    extern const Svac3UnWpFxn QuarterPelUnWP##f##Sse = QpelUni<x, y>;                                           \
    extern const Svac3WpFxn QuarterPelWP##f##Sse = QpelWp<x, y>;                                                \
    extern const Svac3LumaWpAvgFxn QuarterPelWpAvg##f##Sse = QpelAvg<x, y>;
SVAC3_LUMA_FRACTIONS(SVAC3_BIND_LUMA_SSE)

SVAC3_BIND_CHROMA(EighthPelUnWP00Sse, EighthPelUnWPx0Sse, EighthPelUnWP0ySse, EighthPelUnWPxySse, EighthPelWP00Sse,
                  EighthPelWPx0Sse, EighthPelWP0ySse, EighthPelWPxySse, EighthPelWpAvg00Sse, EighthPelWpAvgx0Sse,
                  EighthPelWpAvg0ySse, EighthPelWpAvgxySse)
