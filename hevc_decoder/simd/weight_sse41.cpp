// SSE4.1 explicit weighted prediction (slots 230-237). Products and sums are
// exact in 32 bits; the signed pack then the unsigned pack (8-bit) or the clamp
// (10-bit) equal Clip3(0, max, value) of the portable kernels.
#include <smmintrin.h>

#include <cstdint>

#include "simd/simd_kernels.h"
#include "simd/sse41_util.h"

namespace {

// Up to eight int16 intermediates of a row; n is 8, 4 or 2.
inline __m128i LoadInter(const int16_t *p, int n)
{
    // Reads exactly n values, so a narrow block is not read past its row end; the shorter loads
    // zero the upper elements, which are computed but not stored.
    return n == 8 ? Sse41Load(p) : (n == 4 ? Sse41Load64(p) : Sse41Load32(p));
}

// Clips eight int16 results to the sample range and writes only the first n, leaving samples to
// the right of the block untouched. The store width follows the sample size: n of 4 is 4 bytes for
// 8-bit and 8 bytes for 10-bit.
template <typename P> inline void StorePels(P *dst, __m128i v16, int n)
{
    if constexpr (sizeof(P) == 1) {
        const __m128i b = _mm_packus_epi16(v16, v16);
        if (n == 8) {
            Sse41Store64(dst, b);
        } else if (n == 4) {
            Sse41Store32(dst, b);
        } else {
            // Two 8-bit samples; a single one never reaches this function, as the callers handle n
            // of 1 in scalar code.
            Sse41Store16(dst, b);
        }
    } else {
        const __m128i c = _mm_min_epi16(_mm_max_epi16(v16, _mm_setzero_si128()), _mm_set1_epi16(1023));
        if (n == 8) {
            Sse41Store(dst, c);
        } else if (n == 4) {
            Sse41Store64(dst, c);
        } else {
            Sse41Store32(dst, c);
        }
    }
}

// Runs step(x, n) over a row in steps of 8, then 4, then 2 samples.
template <typename Step> inline void ForColumns(int32_t width, Step step)
{
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        step(x, 8);
    }
    // At most seven columns remain after the loop, so one test per size is enough. Width 15 runs
    // as (0, 8), (8, 4), (12, 2), (14, 1).
    if (x + 4 <= width) {
        step(x, 4);
        x += 4;
    }
    if (x + 2 <= width) {
        step(x, 2);
        x += 2;
    }
    if (x < width) {
        step(x, 1);
    }
}

// Computes ((s + 8192 if bias) * w + rounding) >> shift, plus the offset, then clips. For 10-bit,
// d 1, w 3, o 2, no bias and a source of 1600: 4800 + 16 = 4816, 4816 >> 5 is 150, and the scaled
// offset 8 makes 158.
template <typename P>
void WeightUni(int32_t d, int32_t w, int32_t o, P *dst, int32_t ds, const int16_t *src, int32_t ss, int32_t width,
               int32_t height, int32_t bias)
{
    constexpr int base = sizeof(P) == 1 ? 6 : 4;
    const int shift = d + base;
    // Arguments run from the highest element down, so w lands in the even elements, where the
    // unpack with zero puts the source values.
    const __m128i weight = _mm_set_epi16(0, static_cast<int16_t>(w), 0, static_cast<int16_t>(w), 0,
                                         static_cast<int16_t>(w), 0, static_cast<int16_t>(w));
    const __m128i add = _mm_set1_epi32((1 << (shift - 1)) + (bias ? w * 8192 : 0));
    const __m128i offset = _mm_set1_epi32(sizeof(P) == 1 ? o : o * 4);
    const __m128i zero = _mm_setzero_si128();
    // The shift count depends on d, so it is passed in a register; the same count serves every
    // column.
    const __m128i sh = _mm_cvtsi32_si128(shift);
    for (int32_t y = 0; y < height; ++y) {
        const int16_t *s = src + y * ss;
        P *row = dst + y * ds;
        ForColumns(width, [&](int32_t x, int n) {
            // A single last column is done in plain integers to avoid reading or writing a
            // neighbour. It must give the same value as the vector path, which holds while w fits
            // in int16, since the vector weight is cut to 16 bits.
            if (n == 1) {
                const int32_t v = ((s[x] * w + (1 << (shift - 1)) + (bias ? w * 8192 : 0)) >> shift) +
                                  (sizeof(P) == 1 ? o : o * 4);
                const int32_t maxVal = sizeof(P) == 1 ? 255 : 1023;
                row[x] = static_cast<P>(v < 0 ? 0 : (v > maxVal ? maxVal : v));
                return;
            }
            const __m128i v = LoadInter(s + x, n);
            // For n of 4 or 2 the high half holds only zero sources; its results are packed above
            // the samples that get stored.
            __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), weight);
            __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), weight);
            lo = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(lo, add), sh), offset);
            hi = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(hi, add), sh), offset);
            StorePels<P>(row + x, _mm_packs_epi32(lo, hi), n);
        });
    }
}

// Weights both sources, adds one combined constant and shifts once, so rounding happens a single
// time rather than per source.
template <typename P>
void WeightBi(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, P *dst, int32_t ds, const int16_t *s0,
              const int16_t *s1, int32_t ss, int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    constexpr int base = sizeof(P) == 1 ? 6 : 4;
    const int shift = d + base;
    const int32_t O0 = sizeof(P) == 1 ? o0 : o0 * 4;
    const int32_t O1 = sizeof(P) == 1 ? o1 : o1 * 4;
    // The offset sum plus one is scaled by half of the final divisor, giving the rounded mean of
    // the two offsets. For 10-bit, d 0, weights 3 and -1, offsets 1 and 0, no bias and sources
    // 1600 and 800: 4800 - 800 + (4 + 0 + 1) * 16 = 4080, and 4080 >> 5 gives 127. Multiplying by
    // 1 << shift also handles a negative offset sum without shifting a negative number.
    const int32_t addS = (bias0 ? w0 * 8192 : 0) + (bias1 ? w1 * 8192 : 0) + (O0 + O1 + 1) * (1 << shift);
    // Each pair is w0 low and w1 high, the order in which the unpack interleaves va and vb, so one
    // madd gives a * w0 + b * w1. Swapping either order would exchange the weights.
    const __m128i weights = _mm_set_epi16(static_cast<int16_t>(w1), static_cast<int16_t>(w0),
                                          static_cast<int16_t>(w1), static_cast<int16_t>(w0),
                                          static_cast<int16_t>(w1), static_cast<int16_t>(w0),
                                          static_cast<int16_t>(w1), static_cast<int16_t>(w0));
    const __m128i add = _mm_set1_epi32(addS);
    const __m128i sh = _mm_cvtsi32_si128(shift + 1);
    for (int32_t y = 0; y < height; ++y) {
        const int16_t *a = s0 + y * ss;
        const int16_t *b = s1 + y * ss;
        P *row = dst + y * ds;
        ForColumns(width, [&](int32_t x, int n) {
            if (n == 1) {
                // Uses the same addS as the vector path, so bias, offsets and rounding are already
                // included and only the clip remains.
                const int32_t v = (a[x] * w0 + b[x] * w1 + addS) >> (shift + 1);
                const int32_t maxVal = sizeof(P) == 1 ? 255 : 1023;
                row[x] = static_cast<P>(v < 0 ? 0 : (v > maxVal ? maxVal : v));
                return;
            }
            const __m128i va = LoadInter(a + x, n), vb = LoadInter(b + x, n);
            __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), weights);
            __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), weights);
            lo = _mm_sra_epi32(_mm_add_epi32(lo, add), sh);
            hi = _mm_sra_epi32(_mm_add_epi32(hi, add), sh);
            StorePels<P>(row + x, _mm_packs_epi32(lo, hi), n);
        });
    }
}

} // namespace

// Strides count elements, not bytes, for both pointers. Besides whole blocks, this must accept the
// narrow or single-row rectangles that the AVX2 form hands over, which is why any width down to 1
// is handled.
void CoeffWeightedPredSse4(int32_t d, int32_t w, int32_t o, uint8_t *dst, int32_t dstStride, const int16_t *src,
                           int32_t srcStride, int32_t width, int32_t height, int32_t bias)
{
    WeightUni<uint8_t>(d, w, o, dst, dstStride, src, srcStride, width, height, bias);
}

void CoeffWeightedPred10Sse4(int32_t d, int32_t w, int32_t o, uint16_t *dst, int32_t dstStride, const int16_t *src,
                             int32_t srcStride, int32_t width, int32_t height, int32_t bias)
{
    WeightUni<uint16_t>(d, w, o, dst, dstStride, src, srcStride, width, height, bias);
}

// The two sources must have the same layout, as a single srcStride steps both; each has its own
// weight, offset and bias flag.
void CoeffWeightedPredAvgSse4(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, uint8_t *dst,
                              int32_t dstStride, const int16_t *src0, const int16_t *src1, int32_t srcStride,
                              int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    WeightBi<uint8_t>(d, w0, w1, o0, o1, dst, dstStride, src0, src1, srcStride, width, height, bias0, bias1);
}

void CoeffWeightedPredAvg10Sse4(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, uint16_t *dst,
                                int32_t dstStride, const int16_t *src0, const int16_t *src1, int32_t srcStride,
                                int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    WeightBi<uint16_t>(d, w0, w1, o0, o1, dst, dstStride, src0, src1, srcStride, width, height, bias0, bias1);
}
