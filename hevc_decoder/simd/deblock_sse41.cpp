// SSE4.1 luma deblocking (slots 238, 239, 246, 247). The eight lines of an
// edge are processed at once, one 16-bit lane per line, as the eight sample
// vectors p3..q3. The per-segment decisions use only lines 0 and 3 of each
// segment, so they are taken on scalars extracted from the vectors; the
// filters themselves run on all lanes and are blended by the decisions.
// These slots are called only with equal betas for both segments and no
// samples excluded from filtering: beta[0] serves both segments and the
// exclusion flags are not read.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "simd/simd_kernels.h"
#include "simd/sse41_util.h"

namespace {

// Filters one luma edge of eight lines, split into two segments of four lines that each have their
// own tc. Hor loads the eight rows around the edge straight into vectors, while Ver loads eight
// rows across the edge and transposes them, so FilterLines sees the same p3..q3 layout for both
// directions. FilterLines computes the strong and the weak result for every lane and then picks
// one per lane with masks. Samples of both depths are held in 16-bit lanes, so the depths differ
// only in load, store, maximum value and threshold scale.
inline __m128i Clip3(__m128i lo, __m128i hi, __m128i v)
{
    return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}

// Spreads one value per segment over its four lines. _mm_set_epi16 takes the highest lane first,
// so v[0] lands in lanes 0 to 3 and v[1] in lanes 4 to 7.
inline __m128i Lanes(const int16_t (&v)[2])
{
    return _mm_set_epi16(v[1], v[1], v[1], v[1], v[0], v[0], v[0], v[0]);
}

// The blend looks at the top bit of each byte, so a mask lane must be 0 or -1 for both bytes of a
// sample to switch together.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_blendv_epi8(no, yes, mask);
}

// v[0..7] = p3, p2, p1, p0, q0, q1, q2, q3, one lane per line; filters in place.
template <int MaxVal> void FilterLines(__m128i v[8], int32_t beta0, const int32_t *tcIn, int32_t scale)
{
    // The inputs are kept apart from v, so every output below is computed from unfiltered samples
    // even while v is being overwritten.
    const __m128i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3];
    const __m128i q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    // Second difference |p2 - 2 * p1 + p0|, a measure of activity that ignores straight ramps: 10,
    // 20, 30 gives 0, while 10, 20, 40 gives 10.
    const __m128i dp = _mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(p2, _mm_add_epi16(p1, p1)), p0));
    const __m128i dq = _mm_abs_epi16(_mm_add_epi16(_mm_sub_epi16(q2, _mm_add_epi16(q1, q1)), q0));
    const __m128i side = _mm_add_epi16(_mm_abs_epi16(_mm_sub_epi16(p3, p0)), _mm_abs_epi16(_mm_sub_epi16(q0, q3)));
    const __m128i gap = _mm_abs_epi16(_mm_sub_epi16(p0, q0));
    alignas(16) int16_t dpA[8], dqA[8], sideA[8], gapA[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(dpA), dp);
    _mm_store_si128(reinterpret_cast<__m128i *>(dqA), dq);
    _mm_store_si128(reinterpret_cast<__m128i *>(sideA), side);
    _mm_store_si128(reinterpret_cast<__m128i *>(gapA), gap);

    // beta and tc arrive in 8-bit units; scale is 4 for 10-bit samples, which brings them to the
    // range of the sample differences.
    const int32_t beta = beta0 * scale;
    int16_t tcS[2], strongS[2], weakS[2], epS[2], eqS[2];
    for (int k = 0; k < 2; ++k) {
        // First and last line of segment k: lanes 0 and 3, then lanes 4 and 7.
        const int a = 4 * k, b = 4 * k + 3;
        const int32_t tc = tcIn[k] * scale;
        tcS[k] = static_cast<int16_t>(tc);
        const int32_t dpq0 = dpA[a] + dqA[a], dpq3 = dpA[b] + dqA[b];
        // The sum is never negative, so a beta of 0 switches the segment off.
        const bool on = dpq0 + dpq3 < beta;
        // With beta 40 and tc 4 a line passes when 2 * dpq < 10, side < 5 and gap < 10. With tc 0
        // the gap limit is 0, so the strong filter cannot be chosen.
        auto strongLine = [&](int l, int32_t dpq) {
            return 2 * dpq < (beta >> 2) && sideA[l] < (beta >> 3) && gapA[l] < ((5 * tc + 1) >> 1);
        };
        const bool strong = on && strongLine(a, dpq0) && strongLine(b, dpq3);
        // Masks are -1 or 0 to fill whole lanes, and a segment is never both strong and weak.
        strongS[k] = strong ? -1 : 0;
        weakS[k] = on && !strong ? -1 : 0;
        // Decides whether the weak filter may also change p1, and the next line does so for q1.
        // With beta 40 the limit is 60 >> 3 = 7, so a sum of 6 passes and 7 does not.
        epS[k] = (dpA[a] + dpA[b]) < ((beta + (beta >> 1)) >> 3) ? -1 : 0;
        eqS[k] = (dqA[a] + dqA[b]) < ((beta + (beta >> 1)) >> 3) ? -1 : 0;
    }
    // Leaves v untouched when both segments are off; the callers then store the loaded samples
    // back unchanged.
    if ((strongS[0] | strongS[1] | weakS[0] | weakS[1]) == 0) {
        return;
    }
    const __m128i tc = Lanes(tcS), strong = Lanes(strongS);
    const __m128i zero = _mm_setzero_si128(), maxv = _mm_set1_epi16(MaxVal);
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);

    // Strong filter, clipped to +-2tc around each input.
    const __m128i tc2 = _mm_add_epi16(tc, tc);
    // No clip to the sample range is needed here: val is a rounded average of samples, and the
    // clipped result lies between x and val.
    auto clipAround = [&](__m128i x, __m128i val) { return Clip3(_mm_sub_epi16(x, tc2), _mm_add_epi16(x, tc2), val); };
    const __m128i p0q0 = _mm_add_epi16(p0, q0);
    // (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3. For a step from 10 to 20 the six strong
    // results before clipping are 11, 13, 14 and 16, 18, 19; with tc 1, p0 may only reach 12.
    const __m128i sp0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p2, q1), _mm_slli_epi16(_mm_add_epi16(p1, p0q0), 1)), four), 3);
    const __m128i sp1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), p0q0), two), 2);
    const __m128i sp2 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1), _mm_add_epi16(p2, _mm_add_epi16(p2, p2))),
                                    _mm_add_epi16(p1, p0q0)),
                      four),
        3);
    const __m128i sq0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p1, q2), _mm_slli_epi16(_mm_add_epi16(q1, p0q0), 1)), four), 3);
    const __m128i sq1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), p0q0), two), 2);
    const __m128i sq2 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1), _mm_add_epi16(q2, _mm_add_epi16(q2, q2))),
                                    _mm_add_epi16(q1, p0q0)),
                      four),
        3);

    // Weak filter, per line active when |delta| < 10 tc.
    const __m128i d9 = _mm_mullo_epi16(_mm_sub_epi16(q0, p0), _mm_set1_epi16(9));
    const __m128i d3 = _mm_mullo_epi16(_mm_sub_epi16(q1, p1), _mm_set1_epi16(3));
    // delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4. A step from 10 to 20 gives 68 >> 4 = 4. At
    // 10 bits the sum stays within 12 * 1023 + 8, which fits a 16-bit lane.
    __m128i delta = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(d9, d3), _mm_set1_epi16(8)), 4);
    // This test needs the unclipped delta, so it must come before the clip to +-tc. With tc 0 it
    // fails for every line, which leaves a weak segment unchanged.
    const __m128i lineOn =
        _mm_and_si128(Lanes(weakS), _mm_cmpgt_epi16(_mm_mullo_epi16(tc, _mm_set1_epi16(10)), _mm_abs_epi16(delta)));
    delta = Clip3(_mm_sub_epi16(zero, tc), tc, delta);
    const __m128i wp0 = Clip3(zero, maxv, _mm_add_epi16(p0, delta));
    const __m128i wq0 = Clip3(zero, maxv, _mm_sub_epi16(q0, delta));
    const __m128i tcH = _mm_srai_epi16(tc, 1), tcHn = _mm_sub_epi16(zero, tcH);
    const __m128i one = _mm_set1_epi16(1);
    // Moves p1 towards the mean of p2 and p0 plus the already clipped delta, by at most tc / 2.
    // With p2 = p1 = p0 = 10, delta 4 and tc 4, dP is 2; with tc 1 the limit is 0 and p1 stays.
    const __m128i dP = Clip3(
        tcHn, tcH,
        _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, p0), one), 1), p1), delta), 1));
    // The q side moves the opposite way, hence delta is subtracted.
    const __m128i dQ = Clip3(
        tcHn, tcH,
        _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, q0), one), 1), q1), delta), 1));
    const __m128i wp1 = Clip3(zero, maxv, _mm_add_epi16(p1, dP));
    const __m128i wq1 = Clip3(zero, maxv, _mm_add_epi16(q1, dQ));
    const __m128i onP1 = _mm_and_si128(lineOn, Lanes(epS));
    const __m128i onQ1 = _mm_and_si128(lineOn, Lanes(eqS));

    // p2 and q2 change only under the strong filter; v[0] and v[7], the outermost samples, are
    // never changed.
    v[1] = Select(strong, clipAround(p2, sp2), p2);
    v[2] = Select(strong, clipAround(p1, sp1), Select(onP1, wp1, p1));
    v[3] = Select(strong, clipAround(p0, sp0), Select(lineOn, wp0, p0));
    v[4] = Select(strong, clipAround(q0, sq0), Select(lineOn, wq0, q0));
    v[5] = Select(strong, clipAround(q1, sq1), Select(onQ1, wq1, q1));
    v[6] = Select(strong, clipAround(q2, sq2), q2);
}

template <typename P> inline __m128i Load8(const P *p)
{
    if constexpr (sizeof(P) == 1) {
        return _mm_cvtepu8_epi16(Sse41Load64(p));
    } else {
        return Sse41Load(p);
    }
}

// The values are already within 0..255 for 8-bit samples, so the saturating pack only narrows
// them; the low half holds all eight.
template <typename P> inline void Store8(P *p, __m128i v)
{
    if constexpr (sizeof(P) == 1) {
        Sse41Store64(p, _mm_packus_epi16(v, v));
    } else {
        Sse41Store(p, v);
    }
}

template <typename P> constexpr int MaxOf()
{
    return sizeof(P) == 1 ? 255 : 1023;
}

// s points at the first q0 sample, so four rows above it must be readable. Only the six rows that
// can change are written back.
template <typename P> int32_t Hor(P *s, int32_t stride, const int32_t *beta, const int32_t *tc)
{
    __m128i v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = Load8(s + static_cast<ptrdiff_t>(i - 4) * stride);
    }
    FilterLines<MaxOf<P>()>(v, beta[0], tc, sizeof(P) == 1 ? 1 : 4);
    for (int i = 1; i < 7; ++i) {
        Store8(s + static_cast<ptrdiff_t>(i - 4) * stride, v[i]);
    }
    return 0;
}

// s points at the q0 column, and each row is read from four samples to its left. The second
// transpose restores row order, so all eight columns are stored, the outer two with their old
// values.
template <typename P> int32_t Ver(P *s, int32_t stride, const int32_t *beta, const int32_t *tc)
{
    __m128i v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = Load8(s + static_cast<ptrdiff_t>(i) * stride - 4);
    }
    Sse41Transpose8x8(v);
    FilterLines<MaxOf<P>()>(v, beta[0], tc, sizeof(P) == 1 ? 1 : 4);
    Sse41Transpose8x8(v);
    for (int i = 0; i < 8; ++i) {
        Store8(s + static_cast<ptrdiff_t>(i) * stride - 4, v[i]);
    }
    return 0;
}

} // namespace

// The sample type of s selects the 8-bit or 10-bit instance; the two unnamed arguments are ignored
// and the result is 0 in all four entries.
int32_t DeblockingFilterLumaVerSse4(uint8_t *s, int32_t stride, const int32_t *beta, const int32_t *tc,
                                    const int32_t *, const int32_t *)
{
    return Ver(s, stride, beta, tc);
}

int32_t DeblockingFilterLumaHorSse4(uint8_t *s, int32_t stride, const int32_t *beta, const int32_t *tc,
                                    const int32_t *, const int32_t *)
{
    return Hor(s, stride, beta, tc);
}

int32_t DeblockingFilterLumaVer10Sse4(uint16_t *s, int32_t stride, const int32_t *beta, const int32_t *tc,
                                      const int32_t *, const int32_t *)
{
    return Ver(s, stride, beta, tc);
}

int32_t DeblockingFilterLumaHor10Sse4(uint16_t *s, int32_t stride, const int32_t *beta, const int32_t *tc,
                                      const int32_t *, const int32_t *)
{
    return Hor(s, stride, beta, tc);
}
