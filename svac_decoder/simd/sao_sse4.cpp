// SSE4.1 SAO twins: 16 samples per step when the width allows, else 4. A
// 4-sample step reads only its 4 samples: the bytes past them may belong to
// a CTU another worker is filtering at the same time. Offsets are looked up with byte shuffles and added in
// 16 bits with saturation to 0..255.
#include <smmintrin.h>

#include <algorithm>
#include <cstring>

#include "common/svac3d_ctu_records.h"
#include "simd/recon_sse4.h"

namespace {

// Applies sample adaptive offsets to one block, either by brightness band, in place, or by
// comparison with two neighbours, from src to dst. Both filters share one path: Load takes 16 or 4
// samples, a byte shuffle turns each sample's class into an offset, AddOffsets adds it and Store
// writes the same number back. Columns left over when the width is not a multiple of 4 go through
// a scalar loop that follows the same rules.
inline __m128i Load(const uint8_t *p, int n)
{
    if (n == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    int32_t w;
    std::memcpy(&w, p, 4);
    return _mm_cvtsi32_si128(w);
}

// v + signed byte offsets, saturated to 0..255.
inline __m128i AddOffsets(__m128i v, __m128i off)
{
    // Widening to 16 bits keeps the sum from wrapping before the pack clips it: 250 + 10 gives 255
    // and 3 - 7 gives 0.
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_cvtepi8_epi16(off));
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(v, zero), _mm_cvtepi8_epi16(_mm_srli_si128(off, 8)));
    return _mm_packus_epi16(lo, hi);
}

inline void Store(uint8_t *p, __m128i v, int n)
{
    if (n == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    } else {
        const int32_t w = _mm_cvtsi128_si32(v);
        std::memcpy(p, &w, 4);
    }
}

// Width per step: 16 when the block width is a multiple of 16, else 4.
inline int Step(int32_t width) { return width % 16 == 0 ? 16 : 4; }

} // namespace

// Splits 0..255 into 32 bands of eight values and offsets two pairs of adjacent bands, the second
// pair starting delta + 2 bands after band_pos. With position 10 and delta 4, bands 10 and 11 use
// off[1] and off[2], bands 16 and 17 use off[3] and off[4], and the rest use off[0].
void SaoBandFilterCurrBlkSse4(uint8_t *blk, int32_t stride, const Svac3SaoParam *sao, int32_t width, int32_t height,
                              int32_t comp)
{
    const int8_t *off = sao->offset[comp];
    alignas(16) int8_t table[16] = {off[1], off[2], off[3], off[4]};
    for (int i = 4; i < 16; ++i) table[i] = off[0];
    const __m128i tbl = _mm_load_si128(reinterpret_cast<const __m128i *>(table));
    const __m128i pos = _mm_set1_epi8(static_cast<char>(sao->band_pos[comp]));
    const __m128i m31 = _mm_set1_epi8(31), m15 = _mm_set1_epi8(15), four = _mm_set1_epi8(4);
    const __m128i two = _mm_set1_epi8(2), three = _mm_set1_epi8(3);
    const int delta = sao->band_delta[comp];
    const __m128i vdelta = _mm_set1_epi8(static_cast<char>(delta));
    const int step = Step(width);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = blk + static_cast<intptr_t>(y) * stride;
        int32_t x = 0;
        for (; x + step <= width; x += step) {
            const __m128i v = Load(row + x, step);
            // The shift works on 16-bit lanes, so bits of the upper byte drop into the lower one;
            // the mask removes them.
            const __m128i band = _mm_and_si128(_mm_srli_epi16(v, 3), m31);
            // The mask makes the distance wrap modulo 32: band 1 with position 30 gives 3.
            const __m128i k = _mm_and_si128(_mm_sub_epi8(band, pos), m31);
            // Index k for the first two bands, k - delta for the two after
            // the gap, else an entry holding offset 0.
            const __m128i k2 = _mm_sub_epi8(k, vdelta);
            const __m128i mid = _mm_or_si128(_mm_cmpeq_epi8(k2, two), _mm_cmpeq_epi8(k2, three));
            // Lanes outside the first pair start at entry 4, which holds off[0], and the next
            // blend replaces those in the second pair.
            __m128i idx = _mm_blendv_epi8(four, k, _mm_cmpgt_epi8(two, k));
            idx = _mm_blendv_epi8(idx, k2, mid);
            Store(row + x, AddOffsets(v, _mm_shuffle_epi8(tbl, _mm_and_si128(idx, m15))), step);
        }
        for (; x < width; ++x) {
            const int k = ((row[x] >> 3) - sao->band_pos[comp]) & 31;
            // Indexes off directly, so the numbers are one higher than those used with the shuffle
            // table.
            const int i = k < 2 ? k + 1 : (k - delta == 2 || k - delta == 3) ? k - delta + 1 : 0;
            row[x] = static_cast<uint8_t>(std::clamp(row[x] + off[i], 0, 255));
        }
    }
}

void SaoEdgeFilterCurrBlkSse4(uint8_t *dst, const uint8_t *src, int32_t stride, const Svac3SaoParam *sao,
                              const uint8_t *edge, int32_t width, int32_t height, int32_t comp)
{
    // Each class lists two opposite neighbours as (dx, dy): left and right, above and below, then
    // the two diagonals.
    static constexpr int kEo[4][2][2] = {{{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};
    const int cls = sao->eo_class[comp] & 3;
    const int8_t *off = sao->offset[comp];
    // Ordered by e + 2: a sample below both neighbours reads off[1], and one above both reads
    // off[4].
    alignas(16) int8_t table[16] = {off[1], off[2], off[0], off[3], off[4]};
    const __m128i tbl = _mm_load_si128(reinterpret_cast<const __m128i *>(table));
    const intptr_t da = kEo[cls][0][1] * static_cast<intptr_t>(stride) + kEo[cls][0][0];
    const intptr_t db = kEo[cls][1][1] * static_cast<intptr_t>(stride) + kEo[cls][1][0];
    // Class 1 looks only up and down and class 0 only sideways, so each skips the edge test it
    // does not need.
    const bool horizontal = cls != 1, vertical = cls != 0;
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80)), two = _mm_set1_epi8(2);
    const __m128i off0 = _mm_set1_epi8(off[0]);
    const int step = Step(width);
    for (int32_t y = 0; y < height; ++y) {
        // A row on a flagged top or bottom edge gets off[0] throughout, so no neighbour outside it
        // is read.
        const bool rowOutside = vertical && ((edge[1] && y == 0) || (edge[3] && y == height - 1));
        const uint8_t *s = src + static_cast<intptr_t>(y) * stride;
        uint8_t *d = dst + static_cast<intptr_t>(y) * stride;
        int32_t x = 0;
        for (; x + step <= width; x += step) {
            const __m128i v = Load(s + x, step);
            __m128i o;
            if (rowOutside) {
                o = off0;
            } else {
                // SSE compares bytes as signed. Flipping the top bit preserves the unsigned order:
                // 200 and 100 become 72 and -28.
                const __m128i vs = _mm_xor_si128(v, bias);
                const __m128i as = _mm_xor_si128(Load(s + x + da, step), bias);
                const __m128i bs = _mm_xor_si128(Load(s + x + db, step), bias);
                // A true compare is -1, hence the swapped operands. For v = 10 with neighbours 12
                // and 15, both signs are -1 and the index is 0.
                const __m128i sa = _mm_sub_epi8(_mm_cmpgt_epi8(as, vs), _mm_cmpgt_epi8(vs, as));
                const __m128i sb = _mm_sub_epi8(_mm_cmpgt_epi8(bs, vs), _mm_cmpgt_epi8(vs, bs));
                // sa = sign(v - a), sb = sign(v - b); e + 2 indexes the table.
                const __m128i e2 = _mm_add_epi8(two, _mm_add_epi8(sa, sb));
                o = _mm_shuffle_epi8(tbl, e2);
                if (horizontal) {
                    // First / last picture column keep their value.
                    alignas(16) int8_t keep[16] = {};
                    bool any = false;
                    // Neighbours beyond a flagged side have been loaded by now, so that memory
                    // must be readable; only the result is replaced. When width equals step, both
                    // ends fall in one vector.
                    if (edge[0] && x == 0) keep[0] = -1, any = true;
                    if (edge[2] && x + step == width) keep[step - 1] = -1, any = true;
                    if (any) o = _mm_blendv_epi8(o, off0, _mm_load_si128(reinterpret_cast<const __m128i *>(keep)));
                }
            }
            Store(d + x, AddOffsets(v, o), step);
        }
        // Here the flagged right column is caught by its own position, as it never reaches the
        // vector loop.
        for (; x < width; ++x) {
            const int v = s[x];
            const bool outside = rowOutside || (horizontal && ((edge[0] && x == 0) || (edge[2] && x == width - 1)));
            int o = off[0];
            if (!outside) {
                const int a = s[x + da], b = s[x + db];
                const int e = ((v > a) - (v < a)) + ((v > b) - (v < b));
                o = table[e + 2];
            }
            d[x] = static_cast<uint8_t>(std::clamp(v + o, 0, 255));
        }
    }
}
