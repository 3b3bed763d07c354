// SSE4.1 sample adaptive offset (slots 0-3). The offset of each sample is
// found with a byte shuffle: for band offset a 32-entry table indexed by the
// band, for edge offset the 5-entry table of the edge index 2 + sign + sign.
// Offsets are added in 16 bits and saturated to the sample range. Columns that
// do not fill a whole vector are done one sample at a time, so no kernel reads
// beyond what the portable kernel reads.
#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

#include "simd/simd_kernels.h"
#include "simd/sse41_util.h"

namespace {

template <typename P> inline P ClipSample(int32_t v)
{
    // The sample type stands for the bit depth: uint8_t is clamped to 255 and uint16_t to 1023.
    constexpr int32_t maxVal = sizeof(P) == 1 ? 255 : 1023;
    return static_cast<P>(v < 0 ? 0 : (v > maxVal ? maxVal : v));
}

// 16 band indices (bytes 0..31) -> 16 signed offsets (bytes).
inline __m128i BandLookup(__m128i idx, __m128i lo, __m128i hi)
{
    const __m128i high = _mm_cmpgt_epi8(idx, _mm_set1_epi8(15));
    // The shuffle looks only at the low four bits of these indices, so both halves are looked up
    // and the blend picks the right one. Index 20 takes entry 4 of hi, which is value[20].
    const __m128i l = _mm_shuffle_epi8(lo, idx);
    const __m128i h = _mm_shuffle_epi8(hi, _mm_and_si128(idx, _mm_set1_epi8(15)));
    return _mm_blendv_epi8(l, h, high);
}

// Eight 10-bit samples plus eight signed byte offsets (in the low half), clamped.
inline __m128i AddClamp10(__m128i s, __m128i off8)
{
    // At most 1023 + 127, so the 16-bit sum cannot overflow before the clamp.
    const __m128i v = _mm_add_epi16(s, _mm_cvtepi8_epi16(off8));
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(1023));
}

// Sixteen 8-bit samples plus sixteen signed byte offsets, saturated.
inline __m128i AddClamp8(__m128i s, __m128i off)
{
    const __m128i zero = _mm_setzero_si128();
    // The bytes are widened because an unsigned sample plus a signed offset may leave 0..255 on
    // either side; the unsigned pack then saturates it.
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(s, zero), _mm_cvtepi8_epi16(off));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(s, zero), _mm_cvtepi8_epi16(_mm_srli_si128(off, 8)));
    return _mm_packus_epi16(lo, hi);
}

template <typename P> void Band(P *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane)
{
    // Both shifts split the sample range into 32 equal bands, 8 values wide at 8 bits and 32 wide
    // at 10 bits.
    constexpr int shift = sizeof(P) == 1 ? 3 : 5;
    int8_t table[32] = {};
    for (int k = 0; k < 4; ++k) {
        // Four consecutive bands get offsets 1-4, wrapping past the end: position 30 covers bands
        // 30, 31, 0 and 1. The other bands keep entry 0 and so use off[0].
        table[(k + sao->bandPosition[plane]) & 31] = static_cast<int8_t>(k + 1);
    }
    const int8_t *off = sao->offset[plane];
    int8_t value[32];
    for (int i = 0; i < 32; ++i) {
        value[i] = off[table[i]];
    }
    const __m128i lo = Sse41Load(value), hi = Sse41Load(value + 16);
    constexpr int32_t step = sizeof(P) == 1 ? 16 : 8;
    const int32_t vecEnd = w / step * step;
    for (int32_t y = 0; y < h; ++y) {
        P *row = s + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < vecEnd; x += step) {
            const __m128i v = Sse41Load(row + x);
            if constexpr (sizeof(P) == 1) {
                // There is no per-byte shift, so the 16-bit one drags bits of the upper byte into
                // the lower; the mask removes them.
                const __m128i idx = _mm_and_si128(_mm_srli_epi16(v, shift), _mm_set1_epi8(31));
                Sse41Store(row + x, AddClamp8(v, BandLookup(idx, lo, hi)));
            } else {
                const __m128i idx = _mm_packus_epi16(_mm_srli_epi16(v, shift), _mm_setzero_si128());
                Sse41Store(row + x, AddClamp10(v, BandLookup(idx, lo, hi)));
            }
        }
        for (int32_t x = vecEnd; x < w; ++x) {
            // The band is taken from the old value of row[x]. No sample depends on another, which
            // is what lets the filter run in place.
            row[x] = ClipSample<P>(row[x] + value[row[x] >> shift]);
        }
    }
}

inline int32_t Sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

// sign(a - b) per lane, as lanes of -1, 0, 1.
inline __m128i SignDiff8(__m128i a, __m128i b)
{
    // SSE has no unsigned byte comparison, so the minimum stands in for it. For a = 5 and b = 9
    // the minimum equals only a, giving -1 - 0 = -1.
    const __m128i m = _mm_min_epu8(a, b);
    const __m128i aLe = _mm_cmpeq_epi8(m, a); // a <= b
    const __m128i bLe = _mm_cmpeq_epi8(m, b); // b <= a
    return _mm_sub_epi8(aLe, bLe);            // (-1 if a <= b) - (-1 if b <= a)
}

inline __m128i SignDiff16(__m128i a, __m128i b)
{
    // The signed comparison is enough for 10-bit samples, which stay far below 32768.
    return _mm_sub_epi16(_mm_cmpgt_epi16(b, a), _mm_cmpgt_epi16(a, b));
}

template <typename P>
void Edge(P *dst, const P *src, int32_t stride, const SaoParams *sao, const int32_t *edges, int32_t w, int32_t h,
          int32_t plane)
{
    // Column and row steps to the two neighbours, by edge class: 0 horizontal, 1 vertical, 2 and 3
    // the two diagonals.
    static const int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static const int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    // Turns 2 + sign + sign into an offset number. A sample below both neighbours has index 0 and
    // uses offset 1, one above both uses offset 4, and index 2 uses offset 0.
    static const int kMap[5] = {1, 2, 0, 3, 4};
    const int cls = sao->eoClass[plane];
    const int8_t *off = sao->offset[plane];
    // A set flag in edges (left, top, right, bottom) bars the outermost column or row on that side
    // from the comparison. Vertical comparison ignores the side flags, and horizontal comparison
    // the top and bottom ones.
    const int x0 = (cls != 1 && edges[0]) ? 1 : 0;
    const int x1 = (cls != 1 && edges[2]) ? w - 1 : w;
    const int y0 = (cls != 0 && edges[1]) ? 1 : 0;
    const int y1 = (cls != 0 && edges[3]) ? h - 1 : h;
    const ptrdiff_t oa = static_cast<ptrdiff_t>(kDy[cls][0]) * stride + kDx[cls][0];
    const ptrdiff_t ob = static_cast<ptrdiff_t>(kDy[cls][1]) * stride + kDx[cls][1];
    int8_t byIndex[16] = {};
    for (int i = 0; i < 5; ++i) {
        byIndex[i] = off[kMap[i]];
    }
    const __m128i lut = Sse41Load(byIndex);
    constexpr int32_t step = sizeof(P) == 1 ? 16 : 8;
    for (int32_t y = 0; y < h; ++y) {
        const P *srow = src + static_cast<ptrdiff_t>(y) * stride;
        P *drow = dst + static_cast<ptrdiff_t>(y) * stride;
        const bool inner = y >= y0 && y < y1;
        // For a barred row both limits become w, so the first loop covers the whole row with
        // off[0] and the others do nothing.
        const int32_t a = inner ? x0 : w, b = inner ? x1 : w;
        for (int32_t x = 0; x < a; ++x) {
            drow[x] = ClipSample<P>(srow[x] + off[0]);
        }
        int32_t x = a;
        for (; x + step <= b; x += step) {
            const P *sp = srow + x;
            // Neighbours are read from src, never from dst, so each decision rests on samples that
            // this filter has not yet changed.
            const __m128i c = Sse41Load(sp), na = Sse41Load(sp + oa), nb = Sse41Load(sp + ob);
            if constexpr (sizeof(P) == 1) {
                const __m128i idx =
                    _mm_add_epi8(_mm_add_epi8(SignDiff8(c, na), SignDiff8(c, nb)), _mm_set1_epi8(2));
                Sse41Store(drow + x, AddClamp8(c, _mm_shuffle_epi8(lut, idx)));
            } else {
                const __m128i idx16 =
                    _mm_add_epi16(_mm_add_epi16(SignDiff16(c, na), SignDiff16(c, nb)), _mm_set1_epi16(2));
                // The 16-bit indices are narrowed to bytes for the shuffle; AddClamp10 uses just
                // the low eight.
                const __m128i idx = _mm_packs_epi16(idx16, idx16);
                Sse41Store(drow + x, AddClamp10(c, _mm_shuffle_epi8(lut, idx)));
            }
        }
        for (; x < b; ++x) {
            const P *sp = srow + x;
            const int32_t s = *sp;
            // With s = 10 and neighbours 12 and 15 both signs are -1, so the index is 0 and off[1]
            // is added.
            drow[x] = ClipSample<P>(s + off[kMap[2 + Sign(s - sp[oa]) + Sign(s - sp[ob])]]);
        }
        // In a one-column block barred on both sides b is 0 and a is 1; taking the larger avoids
        // going back over finished columns.
        for (x = b > a ? b : a; x < w; ++x) {
            drow[x] = ClipSample<P>(srow[x] + off[0]);
        }
    }
}

} // namespace

// Also called by the AVX2 kernel for the columns right of its last whole vector, so widths below
// 16 are normal here.
void SaoBandFilterCurrBlkSse4(uint8_t *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane)
{
    Band(s, stride, sao, w, h, plane);
}

void SaoBandFilterCurrBlk10Sse4(uint16_t *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h,
                                int32_t plane)
{
    Band(s, stride, sao, w, h, plane);
}

// Where a flag in edges is 0 and the class looks that way, samples just outside the block are
// read, so they must exist in src.
void SaoEdgeFilterCurrBlkSse4(uint8_t *dst, const uint8_t *src, int32_t stride, const SaoParams *sao,
                              const int32_t *edges, int32_t w, int32_t h, int32_t plane)
{
    Edge(dst, src, stride, sao, edges, w, h, plane);
}

void SaoEdgeFilterCurrBlk10Sse4(uint16_t *dst, const uint16_t *src, int32_t stride, const SaoParams *sao,
                                const int32_t *edges, int32_t w, int32_t h, int32_t plane)
{
    Edge(dst, src, stride, sao, edges, w, h, plane);
}
