// AVX2 sample adaptive offset (slots 0-3): 32 bytes per step, the offset of
// each sample found by a byte shuffle within each 128-bit lane from tables
// repeated in both lanes. Offsets are added with unsigned saturation (8 bit:
// a positive and a negative part, only one of them non-zero) or in 16 bits
// and clamped (10 bit). Columns right of the whole vectors go to the SSE4.1
// kernel as a block of their own, so every width gives the portable samples.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "simd/simd_kernels.h"

namespace {

inline __m256i Load(const void *p)
{
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

inline void Store(void *p, __m256i v)
{
    _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}

inline __m256i Table16(const int8_t *t)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
}

// 32 bytes plus 32 signed byte offsets, saturated to 0..255.
inline __m256i AddClamp8(__m256i s, __m256i off)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pos = _mm256_max_epi8(off, zero);
    const __m256i neg = _mm256_sub_epi8(zero, _mm256_min_epi8(off, zero));
    return _mm256_subs_epu8(_mm256_adds_epu8(s, pos), neg);
}

// Sixteen 10-bit samples plus the signed byte offsets in the low eight bytes of
// each lane (lane 0: samples 0-7, lane 1: samples 8-15), clamped to 0..1023.
inline __m256i AddClamp10(__m256i s, __m256i off)
{
    const __m256i wide = _mm256_unpacklo_epi8(off, _mm256_cmpgt_epi8(_mm256_setzero_si256(), off));
    const __m256i v = _mm256_add_epi16(s, wide);
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(1023));
}

// Band indices 0..31 in bytes -> signed offsets.
inline __m256i BandLookup(__m256i idx, __m256i lo, __m256i hi)
{
    const __m256i high = _mm256_cmpgt_epi8(idx, _mm256_set1_epi8(15));
    const __m256i l = _mm256_shuffle_epi8(lo, idx);
    const __m256i h = _mm256_shuffle_epi8(hi, _mm256_and_si256(idx, _mm256_set1_epi8(15)));
    return _mm256_blendv_epi8(l, h, high);
}

template <typename P> P ClipSample(int32_t v)
{
    constexpr int32_t maxVal = sizeof(P) == 1 ? 255 : 1023;
    return static_cast<P>(v < 0 ? 0 : (v > maxVal ? maxVal : v));
}

template <typename P> constexpr int32_t Step()
{
    return 32 / static_cast<int32_t>(sizeof(P));
}

// Columns [0, w / step * step); returns that width.
template <typename P> int32_t Band(P *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane)
{
    constexpr int shift = sizeof(P) == 1 ? 3 : 5;
    const int32_t vecEnd = w / Step<P>() * Step<P>();
    if (vecEnd == 0) return 0;
    const int8_t *off = sao->offset[plane];
    int8_t value[32];
    for (int8_t &v : value) v = off[0];
    for (int k = 0; k < 4; ++k) {
        value[(k + sao->bandPosition[plane]) & 31] = off[k + 1];
    }
    const __m256i lo = Table16(value), hi = Table16(value + 16);
    for (int32_t y = 0; y < h; ++y) {
        P *row = s + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < vecEnd; x += Step<P>()) {
            const __m256i v = Load(row + x);
            if constexpr (sizeof(P) == 1) {
                const __m256i idx = _mm256_and_si256(_mm256_srli_epi16(v, shift), _mm256_set1_epi8(31));
                Store(row + x, AddClamp8(v, BandLookup(idx, lo, hi)));
            } else {
                const __m256i b = _mm256_srli_epi16(v, shift);
                Store(row + x, AddClamp10(v, BandLookup(_mm256_packus_epi16(b, b), lo, hi)));
            }
        }
    }
    return vecEnd;
}

// sign(a - b) per byte as -1, 0, 1.
inline __m256i SignDiff8(__m256i a, __m256i b)
{
    const __m256i m = _mm256_min_epu8(a, b);
    return _mm256_sub_epi8(_mm256_cmpeq_epi8(m, a), _mm256_cmpeq_epi8(m, b));
}

inline __m256i SignDiff16(__m256i a, __m256i b)
{
    return _mm256_sub_epi16(_mm256_cmpgt_epi16(b, a), _mm256_cmpgt_epi16(a, b));
}

template <typename P> inline __m256i EdgeVector(const P *sp, ptrdiff_t oa, ptrdiff_t ob, __m256i lut)
{
    const __m256i c = Load(sp), na = Load(sp + oa), nb = Load(sp + ob);
    if constexpr (sizeof(P) == 1) {
        const __m256i idx = _mm256_add_epi8(_mm256_add_epi8(SignDiff8(c, na), SignDiff8(c, nb)), _mm256_set1_epi8(2));
        return AddClamp8(c, _mm256_shuffle_epi8(lut, idx));
    } else {
        const __m256i idx16 =
            _mm256_add_epi16(_mm256_add_epi16(SignDiff16(c, na), SignDiff16(c, nb)), _mm256_set1_epi16(2));
        return AddClamp10(c, _mm256_shuffle_epi8(lut, _mm256_packs_epi16(idx16, idx16)));
    }
}

// Columns [0, w / step * step) from src to dst (which never overlap); returns
// that width. Within a row the last vector may overlap the one before it.
template <typename P>
int32_t Edge(P *dst, const P *src, int32_t stride, const SaoParams *sao, const int32_t *edges, int32_t w, int32_t h,
             int32_t plane)
{
    static const int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static const int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    static const int kMap[5] = {1, 2, 0, 3, 4};
    const int32_t vecEnd = w / Step<P>() * Step<P>();
    if (vecEnd == 0) return 0;
    const int cls = sao->eoClass[plane];
    const int8_t *off = sao->offset[plane];
    const int32_t x0 = (cls != 1 && edges[0]) ? 1 : 0;
    const int32_t x1 = (cls != 1 && edges[2]) ? w - 1 : w;
    const int32_t y0 = (cls != 0 && edges[1]) ? 1 : 0;
    const int32_t y1 = (cls != 0 && edges[3]) ? h - 1 : h;
    const ptrdiff_t oa = static_cast<ptrdiff_t>(kDy[cls][0]) * stride + kDx[cls][0];
    const ptrdiff_t ob = static_cast<ptrdiff_t>(kDy[cls][1]) * stride + kDx[cls][1];
    int8_t byIndex[16] = {};
    for (int i = 0; i < 5; ++i) {
        byIndex[i] = off[kMap[i]];
    }
    const __m256i lut = Table16(byIndex);
    const int32_t end = x1 < vecEnd ? x1 : vecEnd;
    for (int32_t y = 0; y < h; ++y) {
        const P *srow = src + static_cast<ptrdiff_t>(y) * stride;
        P *drow = dst + static_cast<ptrdiff_t>(y) * stride;
        const bool inner = y >= y0 && y < y1;
        const int32_t a = inner ? x0 : vecEnd, b = inner ? end : vecEnd;
        for (int32_t x = 0; x < a; ++x) {
            drow[x] = ClipSample<P>(srow[x] + off[0]);
        }
        if (b - a >= Step<P>()) {
            int32_t x = a;
            for (; x + Step<P>() <= b; x += Step<P>()) {
                Store(drow + x, EdgeVector<P>(srow + x, oa, ob, lut));
            }
            if (x < b) {
                Store(drow + b - Step<P>(), EdgeVector<P>(srow + b - Step<P>(), oa, ob, lut));
            }
        } else {
            for (int32_t x = a; x < b; ++x) {
                const int32_t s = srow[x];
                const int32_t sa = srow[x + oa], sb = srow[x + ob];
                drow[x] = ClipSample<P>(s + off[kMap[2 + ((s > sa) - (s < sa)) + ((s > sb) - (s < sb))]]);
            }
        }
        for (int32_t x = b > a ? b : a; x < vecEnd; ++x) {
            drow[x] = ClipSample<P>(srow[x] + off[0]);
        }
    }
    return vecEnd;
}

} // namespace

void SaoBandFilterCurrBlkAvx2(uint8_t *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h, int32_t plane)
{
    const int32_t done = Band(s, stride, sao, w, h, plane);
    if (done < w) SaoBandFilterCurrBlkSse4(s + done, stride, sao, w - done, h, plane);
}

void SaoBandFilterCurrBlk10Avx2(uint16_t *s, int32_t stride, const SaoParams *sao, int32_t w, int32_t h,
                                int32_t plane)
{
    const int32_t done = Band(s, stride, sao, w, h, plane);
    if (done < w) SaoBandFilterCurrBlk10Sse4(s + done, stride, sao, w - done, h, plane);
}

// The columns right of the vectors are a block whose left neighbours lie
// inside: no left picture edge for it.
void SaoEdgeFilterCurrBlkAvx2(uint8_t *dst, const uint8_t *src, int32_t stride, const SaoParams *sao,
                              const int32_t *edges, int32_t w, int32_t h, int32_t plane)
{
    const int32_t done = Edge(dst, src, stride, sao, edges, w, h, plane);
    const int32_t rest[4] = {done ? 0 : edges[0], edges[1], edges[2], edges[3]};
    if (done < w) SaoEdgeFilterCurrBlkSse4(dst + done, src + done, stride, sao, rest, w - done, h, plane);
}

void SaoEdgeFilterCurrBlk10Avx2(uint16_t *dst, const uint16_t *src, int32_t stride, const SaoParams *sao,
                                const int32_t *edges, int32_t w, int32_t h, int32_t plane)
{
    const int32_t done = Edge(dst, src, stride, sao, edges, w, h, plane);
    const int32_t rest[4] = {done ? 0 : edges[0], edges[1], edges[2], edges[3]};
    if (done < w) SaoEdgeFilterCurrBlk10Sse4(dst + done, src + done, stride, sao, rest, w - done, h, plane);
}
