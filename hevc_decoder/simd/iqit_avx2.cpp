// AVX2 flat dequantisation (slots 12-19) and the 16x16 and 32x32 inverse
// transforms (slots 23, 24, 29, 30): sixteen coefficients or columns per step,
// the same butterflies, 32-bit sums and saturating packs as the SSE4.1 forms
// (the coefficient pairs of the SSE4.1 tables repeated in both 128-bit lanes).
// Blocks with the DC coefficient alone take the SSE4.1 path that adds their one
// residual.
#include <immintrin.h>

#include <cstdint>

#include "simd/simd_kernels.h"
#include "simd/idct_simd.h"

namespace {

inline __m256i Load(const int16_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

inline void Store(int16_t *p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// ---- dequantisation ----

template <int Shift> void IQuantFlat(int32_t count, uint32_t scale, int16_t *c)
{
    const __m256i s = _mm256_set1_epi32(static_cast<int32_t>(scale));
    const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
    auto eight = [&](__m128i v) {
        const __m256i x = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(v), s), round),
                                            Shift);
        return _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    };
    // The block is zero beyond the count (zeros stay zero); nothing past the
    // group of eight that holds the count is written.
    const int32_t end = (count + 7) & ~7;
    int32_t i = 0;
    for (; i + 16 <= end; i += 16) {
        const __m256i v = Load(c + i);
        const __m128i lo = eight(_mm256_castsi256_si128(v)), hi = eight(_mm256_extracti128_si256(v, 1));
        Store(c + i, _mm256_set_m128i(hi, lo));
    }
    if (i < end) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c + i),
                         eight(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i))));
    }
}

// ---- one-dimensional inverse DCT over sixteen columns ----

// The unpacks work per 128-bit lane: lo[] of IdctColumns holds columns 0-3 and
// 8-11, hi[] columns 4-7 and 12-15.
struct V256 {
    using T = __m256i;
    static T Tab(const int16_t (*t)[8], int i)
    {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t[i])));
    }
    static T UnpackLo(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static T UnpackHi(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static T Madd(T a, T b) { return _mm256_madd_epi16(a, b); }
    static T Add(T a, T b) { return _mm256_add_epi32(a, b); }
    static T Sub(T a, T b) { return _mm256_sub_epi32(a, b); }
    static T Zero() { return _mm256_setzero_si256(); }
};

template <int N> inline void Stage(const __m256i *in, __m256i *out, __m256i round, int shift)
{
    __m256i lo[N], hi[N];
    IdctColumns<V256, N>(in, 1, lo, hi);
#pragma GCC unroll 32
    for (int k = 0; k < N; ++k) {
        out[k] = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo[k], round), shift),
                                    _mm256_srai_epi32(_mm256_add_epi32(hi[k], round), shift));
    }
}

// Transposes the two 8x8 blocks of eight rows, one per 128-bit lane.
inline void Transpose8x8Lanes(__m256i *r)
{
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4);
    r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5);
    r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6);
    r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7);
    r[7] = _mm256_unpackhi_epi64(b3, b7);
}

// N rows of one group of sixteen columns into the transposed buffer: buffer
// row 16g + c holds column c of the group.
template <int N> inline void StoreTransposed(__m256i *v, int16_t *buf, int g)
{
    for (int j = 0; j < N / 8; ++j) {
        Transpose8x8Lanes(v + 8 * j);
        for (int c = 0; c < 8; ++c) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(buf + (16 * g + c) * N + 8 * j),
                             _mm256_castsi256_si128(v[8 * j + c]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(buf + (16 * g + 8 + c) * N + 8 * j),
                             _mm256_extracti128_si256(v[8 * j + c], 1));
        }
    }
}

// Sixteen residuals added to a row of predictions: Clip3(0, max, p + r).
template <typename P> inline void AddRow16(P *dst, __m256i r)
{
    if constexpr (sizeof(P) == 1) {
        const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(dst)));
        const __m256i s = _mm256_adds_epi16(p, r);
        const __m256i b = _mm256_permute4x64_epi64(_mm256_packus_epi16(s, s), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(b));
    } else {
        const __m256i s = _mm256_adds_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst)), r);
        const __m256i c = _mm256_min_epi16(_mm256_max_epi16(s, _mm256_setzero_si256()), _mm256_set1_epi16(1023));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), c);
    }
}

template <typename P, int N> void TransformLarge(int32_t stride, int16_t *c, P *dst, int32_t columnExtent)
{
    if (ITransformDcOnlySse4(stride, c, dst, N, columnExtent)) {
        return;
    }
    constexpr int sh = sizeof(P) == 1 ? 12 : 10;
    alignas(32) int16_t buf[N * N];
    const int groups = columnExtent <= 0 ? 0 : (columnExtent > N ? N / 16 : (columnExtent + 15) / 16);
    // Rows of the buffer beyond the groups (columns of the intermediate) stay zero.
    for (int i = groups * 16 * N; i < N * N; i += 16) {
        Store(buf + i, _mm256_setzero_si256());
    }
    __m256i in[N], out[N];
    for (int g = 0; g < groups; ++g) {
        for (int k = 0; k < N; ++k) {
            in[k] = Load(c + k * N + 16 * g);
        }
        Stage<N>(in, out, _mm256_set1_epi32(64), 7);
        StoreTransposed<N>(out, buf, g);
    }
    // Second stage over the buffer's column groups, transposed back into the
    // coefficient block, which then holds the residual in raster order.
    for (int g = 0; g < N / 16; ++g) {
        for (int k = 0; k < N; ++k) {
            in[k] = Load(buf + k * N + 16 * g);
        }
        Stage<N>(in, out, _mm256_set1_epi32(1 << (sh - 1)), sh);
        StoreTransposed<N>(out, c, g);
    }
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; x += 16) {
            AddRow16<P>(dst + y * stride + x, Load(c + y * N + x));
        }
    }
}

} // namespace

void IQuant4x4Avx2(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<1>(count, scale, coeffs); }
void IQuant8x8Avx2(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<2>(count, scale, coeffs); }
void IQuant16x16Avx2(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<3>(count, scale, coeffs); }
void IQuant32x32Avx2(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<4>(count, scale, coeffs); }
void IQuant4x4Bit10Avx2(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<3>(count, scale, coeffs); }
void IQuant8x8Bit10Avx2(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<4>(count, scale, coeffs); }
void IQuant16x16Bit10Avx2(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<5>(count, scale, coeffs); }
void IQuant32x32Bit10Avx2(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<6>(count, scale, coeffs); }

void ITransform16x16Avx2(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    TransformLarge<uint8_t, 16>(stride, coeffs, dst, columnExtent);
}
void ITransform32x32Avx2(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    TransformLarge<uint8_t, 32>(stride, coeffs, dst, columnExtent);
}
void ITransform16x16Bit10Avx2(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    TransformLarge<uint16_t, 16>(stride, coeffs, dst, columnExtent);
}
void ITransform32x32Bit10Avx2(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    TransformLarge<uint16_t, 32>(stride, coeffs, dst, columnExtent);
}
