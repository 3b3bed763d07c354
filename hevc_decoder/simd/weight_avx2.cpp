// AVX2 explicit weighted prediction (slots 230-237): sixteen samples per step,
// the same exact 32-bit products and sums as the SSE4.1 forms, which take the
// columns right of the whole groups of sixteen.
#include <immintrin.h>

#include <cstdint>

#include "simd/simd_kernels.h"

namespace {

// Turns int16 prediction intermediates into weighted 8-bit or 10-bit samples, from one source
// block or from two. Each entry point runs a template that covers whole groups of sixteen columns
// and, where eight or more remain, an eight-wide strip two rows at a time. The template returns a
// column count, which FinishWith turns into at most two rectangles for the matching SSE4.1 kernel.
// Both instruction sets can thus write parts of one block, so the rounding, bias and offset
// arithmetic must stay bit-identical between them.
inline __m256i Load(const int16_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Sixteen int16 values (in order) to samples: unsigned bytes or 0..1023.
template <typename P> inline void StorePels(P *dst, __m256i v16)
{
    if constexpr (sizeof(P) == 1) {
        // The pack works within each 128-bit lane, so the quadwords come out as A A B B, with A
        // the first eight samples and B the last eight. Selector 0x08 picks quadwords 0 and 2,
        // which puts the sixteen bytes in order.
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(v16, v16), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(b));
    } else {
        const __m256i c = _mm256_min_epi16(_mm256_max_epi16(v16, _mm256_setzero_si256()), _mm256_set1_epi16(1023));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), c);
    }
}

// Eight int16 of two rows, the first in the low lane.
inline __m256i LoadTwoRows(const int16_t *p, int32_t stride)
{
    // The intrinsic takes the high half first, so the second row is the first argument.
    return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + stride)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// The eight samples of each lane to its row.
template <typename P> inline void StoreTwoRows(P *dst, int32_t stride, __m256i v16)
{
    if constexpr (sizeof(P) == 1) {
        // Each lane is one row here, so the in-lane pack needs no permute: the low eight bytes of
        // a lane are that row's samples.
        const __m256i b = _mm256_packus_epi16(v16, v16);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(b));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + stride), _mm256_extracti128_si256(b, 1));
    } else {
        const __m256i c = _mm256_min_epi16(_mm256_max_epi16(v16, _mm256_setzero_si256()), _mm256_set1_epi16(1023));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(c));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + stride), _mm256_extracti128_si256(c, 1));
    }
}

// Whole groups of sixteen columns, then one group of eight two rows per step
// when eight or more columns remain (an odd last row of it is left). Returns
// the columns done in every row; the caller finishes the rest.
template <typename P>
int32_t WeightUni(int32_t d, int32_t w, int32_t o, P *dst, int32_t ds, const int16_t *src, int32_t ss, int32_t width,
                  int32_t height, int32_t bias)
{
    // With d 0 and weight 1 this shift alone brings an intermediate to sample scale: 6400 >> 6 is
    // 100 for 8-bit, 1600 >> 4 is 100 for 10-bit.
    constexpr int base = sizeof(P) == 1 ? 6 : 4;
    const int32_t vecEnd = width / 16 * 16;
    const int shift = d + base;
    const __m256i weight = _mm256_set1_epi32(static_cast<uint16_t>(w));
    // A set bias adds 8192 to every source value before weighting, folded into the rounding
    // constant as w * 8192. For 8-bit, d 0, w 1, o 0 and a source of -1792, the sum is -1792 + 32
    // + 8192 = 6432, and 6432 >> 6 gives 100.
    const __m256i add = _mm256_set1_epi32((1 << (shift - 1)) + (bias ? w * 8192 : 0));
    // The offset is added after the shift, so it is in output sample units; 10-bit output scales
    // it by 4.
    const __m256i offset = _mm256_set1_epi32(sizeof(P) == 1 ? o : o * 4);
    const __m256i zero = _mm256_setzero_si256();
    const __m128i sh = _mm_cvtsi32_si128(shift);
    // Pairing each value with zero makes madd yield the single product v * w in 32 bits, which
    // needs w to fit in int16. Unpack and pack both work per lane, so the sixteen results return
    // in source order, and LoadTwoRows input keeps one row per lane.
    auto weigh = [&](__m256i v) {
        __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(v, zero), weight);
        __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(v, zero), weight);
        lo = _mm256_add_epi32(_mm256_sra_epi32(_mm256_add_epi32(lo, add), sh), offset);
        hi = _mm256_add_epi32(_mm256_sra_epi32(_mm256_add_epi32(hi, add), sh), offset);
        return _mm256_packs_epi32(lo, hi);
    };
    for (int32_t y = 0; y < height && vecEnd > 0; ++y) {
        const int16_t *s = src + y * ss;
        P *row = dst + y * ds;
        for (int32_t x = 0; x < vecEnd; x += 16) {
            StorePels<P>(row + x, weigh(Load(s + x)));
        }
    }
    // Fewer than eight columns left go to the SSE4.1 kernel for the full height.
    if (width - vecEnd < 8) return vecEnd;
    for (int32_t y = 0; y + 2 <= height; y += 2) {
        StoreTwoRows<P>(dst + y * ds + vecEnd, ds, weigh(LoadTwoRows(src + y * ss + vecEnd, ss)));
    }
    // The count includes the eight-wide strip even when height is odd and its last row is still
    // unwritten. FinishWith recognises that case by the remainder of 8 modulo 16, so this return
    // value and that test must change together.
    return vecEnd + 8;
}

// Same column walk and return convention as WeightUni, but two sources that share one stride are
// weighted and summed before a single shift.
template <typename P>
int32_t WeightBi(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, P *dst, int32_t ds, const int16_t *s0,
                 const int16_t *s1, int32_t ss, int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    constexpr int base = sizeof(P) == 1 ? 6 : 4;
    const int32_t vecEnd = width / 16 * 16;
    const int shift = d + base;
    const int32_t O0 = sizeof(P) == 1 ? o0 : o0 * 4;
    const int32_t O1 = sizeof(P) == 1 ? o1 : o1 * 4;
    // Offsets and rounding go in before the shift by shift + 1, so the result carries (O0 + O1 +
    // 1) / 2. For 8-bit, d 0, both weights 1, both biases set, both offsets 2 and both sources
    // -1792: -3584 + 16384 + 5 * 64 = 13120, and 13120 >> 7 gives 102.
    const int32_t addS = (bias0 ? w0 * 8192 : 0) + (bias1 ? w1 * 8192 : 0) + (O0 + O1 + 1) * (1 << shift);
    // Packs w0 into the low half and w1 into the high half of each element, matching the a, b
    // order of the unpack. Going through uint16_t keeps the sign bits of a negative w0 out of w1's
    // half: -1 and 2 give 0x0002FFFF.
    const __m256i weights = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(w0)) |
                                                                   (static_cast<uint32_t>(static_cast<uint16_t>(w1)) << 16)));
    const __m256i add = _mm256_set1_epi32(addS);
    const __m128i sh = _mm_cvtsi32_si128(shift + 1);
    auto weigh = [&](__m256i va, __m256i vb) {
        __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), weights);
        __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), weights);
        lo = _mm256_sra_epi32(_mm256_add_epi32(lo, add), sh);
        hi = _mm256_sra_epi32(_mm256_add_epi32(hi, add), sh);
        return _mm256_packs_epi32(lo, hi);
    };
    for (int32_t y = 0; y < height && vecEnd > 0; ++y) {
        const int16_t *a = s0 + y * ss;
        const int16_t *b = s1 + y * ss;
        P *row = dst + y * ds;
        for (int32_t x = 0; x < vecEnd; x += 16) {
            StorePels<P>(row + x, weigh(Load(a + x), Load(b + x)));
        }
    }
    if (width - vecEnd < 8) return vecEnd;
    for (int32_t y = 0; y + 2 <= height; y += 2) {
        const __m256i va = LoadTwoRows(s0 + y * ss + vecEnd, ss), vb = LoadTwoRows(s1 + y * ss + vecEnd, ss);
        StoreTwoRows<P>(dst + y * ds + vecEnd, ds, weigh(va, vb));
    }
    return vecEnd + 8;
}

// Columns from x on, of rows y0 .. height - 1.
struct Rest {
    // Both are relative to the block origin; the callers turn them into pointer offsets.
    int32_t x, y0;
};

// What the SSE4.1 form finishes: the columns right of done in every row, and
// the odd last row of a group of eight done two rows per step.
template <typename Finish> void FinishWith(int32_t done, int32_t width, int32_t height, Finish finish)
{
    // For width 30 and height 5, done is 24: this call finishes columns 16 to 23 of row 4, and the
    // next one columns 24 to 29 of all five rows. With height 1 the two-row loop never ran, so
    // this call writes the strip's only row.
    if (done % 16 == 8 && (height & 1)) {
        finish(Rest{done - 8, height - 1}, 8);
    }
    if (done < width) {
        finish(Rest{done, 0}, width - done);
    }
}

} // namespace

void CoeffWeightedPredAvx2(int32_t d, int32_t w, int32_t o, uint8_t *dst, int32_t dstStride, const int16_t *src,
                           int32_t srcStride, int32_t width, int32_t height, int32_t bias)
{
    const int32_t done = WeightUni<uint8_t>(d, w, o, dst, dstStride, src, srcStride, width, height, bias);
    FinishWith(done, width, height, [&](Rest r, int32_t n) {
        // The height passed is 1 for the leftover strip row and the full height for the right-hand
        // columns, because y0 is height - 1 or 0.
        CoeffWeightedPredSse4(d, w, o, dst + r.y0 * dstStride + r.x, dstStride, src + r.y0 * srcStride + r.x,
                              srcStride, n, height - r.y0, bias);
    });
}

void CoeffWeightedPred10Avx2(int32_t d, int32_t w, int32_t o, uint16_t *dst, int32_t dstStride, const int16_t *src,
                             int32_t srcStride, int32_t width, int32_t height, int32_t bias)
{
    const int32_t done = WeightUni<uint16_t>(d, w, o, dst, dstStride, src, srcStride, width, height, bias);
    FinishWith(done, width, height, [&](Rest r, int32_t n) {
        CoeffWeightedPred10Sse4(d, w, o, dst + r.y0 * dstStride + r.x, dstStride, src + r.y0 * srcStride + r.x,
                                srcStride, n, height - r.y0, bias);
    });
}

void CoeffWeightedPredAvgAvx2(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, uint8_t *dst,
                              int32_t dstStride, const int16_t *src0, const int16_t *src1, int32_t srcStride,
                              int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    const int32_t done =
        WeightBi<uint8_t>(d, w0, w1, o0, o1, dst, dstStride, src0, src1, srcStride, width, height, bias0, bias1);
    FinishWith(done, width, height, [&](Rest r, int32_t n) {
        // One offset serves both sources because they share srcStride.
        const int32_t at = r.y0 * srcStride + r.x;
        CoeffWeightedPredAvgSse4(d, w0, w1, o0, o1, dst + r.y0 * dstStride + r.x, dstStride, src0 + at, src1 + at,
                                 srcStride, n, height - r.y0, bias0, bias1);
    });
}

void CoeffWeightedPredAvg10Avx2(int32_t d, int32_t w0, int32_t w1, int32_t o0, int32_t o1, uint16_t *dst,
                                int32_t dstStride, const int16_t *src0, const int16_t *src1, int32_t srcStride,
                                int32_t width, int32_t height, int32_t bias0, int32_t bias1)
{
    const int32_t done =
        WeightBi<uint16_t>(d, w0, w1, o0, o1, dst, dstStride, src0, src1, srcStride, width, height, bias0, bias1);
    FinishWith(done, width, height, [&](Rest r, int32_t n) {
        const int32_t at = r.y0 * srcStride + r.x;
        CoeffWeightedPredAvg10Sse4(d, w0, w1, o0, o1, dst + r.y0 * dstStride + r.x, dstStride, src0 + at, src1 + at,
                                   srcStride, n, height - r.y0, bias0, bias1);
    });
}
