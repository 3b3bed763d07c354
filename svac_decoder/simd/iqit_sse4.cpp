// SSE4.1 dequantisation and inverse transforms. Each pass multiplies pairs
// of 16-bit inputs with pairs of matrix entries (exact 32-bit sums), clamps
// in 32 bits and only then narrows, so results equal the portable kernels.
// The twins touch exactly the N x N destination samples and leave the
// coefficient block dequantised.
#include <smmintrin.h>

#include <cstring>

#include "simd/recon_sse4.h"

namespace {

// Turns quantised coefficients into residue and adds it to the predicted pixels already in the
// destination. A block passes first through one of the two in-place dequantisers, then through an
// inverse transform that reads the same block. The square sizes run as ITrans, which chains two
// Pass calls and AddClip over 16-bit pair tables, while svac3_itrans_rect_sse4 takes its sides at
// run time and uses plain byte matrices. Both draw their matrix entries from Basis and this
// quarter-wave table. The tables are compile-time constants, so calls share no writable state.
constexpr int kA[32] = {0,  45, 45, 45, 44, 44, 43, 43, 42, 41, 40, 39, 38, 36, 35, 34,
                        32, 30, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9,  7,  4,  2};

// Folds the cosine angle onto the quarter wave: angles above 64 mirror around 128, and those above
// 32 change sign. For N = 4 and k = 1, m runs 8, 24, 40, 56 and gives 42, 17, -17, -42. With k
// below N, m never lands on a multiple of 32, so kA[0] is never read and 64 - m stays inside the
// table.
constexpr int Basis(int N, int k, int n)
{
    if (k == 0) return 32;
    int m = ((2 * n + 1) * k * (32 / N)) % 128;
    if (m > 64) m = 128 - m;
    return m < 32 ? kA[m] : -kA[64 - m];
}

// Pairs (M[2p][y], M[2p + 1][y]) for y in groups of four: one vector per
// (row pair p, column group g), laid out as 16-bit values.
template <int N> struct PairTable {
    // The aligned load in Pass depends on this 16-byte alignment.
    alignas(16) int16_t v[N / 2][N / 4][8];
    constexpr PairTable() : v()
    {
        for (int p = 0; p < N / 2; ++p)
            for (int g = 0; g < N / 4; ++g)
                for (int j = 0; j < 4; ++j) {
                    v[p][g][2 * j] = static_cast<int16_t>(Basis(N, 2 * p, 4 * g + j));
                    v[p][g][2 * j + 1] = static_cast<int16_t>(Basis(N, 2 * p + 1, 4 * g + j));
                }
    }
};

template <int N> const PairTable<N> &Pairs()
{
    static constexpr PairTable<N> table;
    return table;
}

// dst[u][y] = clamp((sum_v M[v][y] src[v][u] + round) >> shift).
template <int N> void Pass(const int16_t *src, int16_t *dst, int shift, int lo, int hi)
{
    const PairTable<N> &t = Pairs<N>();
    // Needs shift >= 1, since the rounding term is half of the divisor 1 << shift.
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i vlo = _mm_set1_epi32(lo);
    const __m128i vhi = _mm_set1_epi32(hi);
    for (int u = 0; u < N; ++u) {
        __m128i in[N / 2];
        for (int p = 0; p < N / 2; ++p) {
            // Going through uint16_t drops the sign extension, which would otherwise spill into
            // the half that holds the odd row. Each 32-bit lane then carries (even row, odd row),
            // matching the order of the entries in PairTable.
            const uint32_t a = static_cast<uint16_t>(src[(2 * p) * N + u]);
            const uint32_t b = static_cast<uint16_t>(src[(2 * p + 1) * N + u]);
            in[p] = _mm_set1_epi32(static_cast<int32_t>(a | (b << 16)));
        }
        for (int g = 0; g < N / 4; ++g) {
            __m128i acc = round;
            for (int p = 0; p < N / 2; ++p) {
                const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i *>(t.v[p][g]));
                // Each madd lane is a * M[2p][y] + b * M[2p + 1][y]. Even 32 products of 32768 *
                // 45 total about 47 million, far inside 32 bits.
                acc = _mm_add_epi32(acc, _mm_madd_epi16(in[p], m));
            }
            acc = _mm_min_epi32(_mm_max_epi32(_mm_sra_epi32(acc, count), vlo), vhi);
            // Input column u becomes output row u, so one pass transposes and a second restores
            // the orientation. Only the low four of the packed values are stored.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + u * N + 4 * g), _mm_packs_epi32(acc, acc));
        }
    }
}

// Relies on residue within -256..255, as ITrans delivers it: the 16-bit sums then stay in
// -256..510 and the unsigned pack clips them to 0..255.
template <int N> void AddClip(int32_t stride, const int16_t *res, uint8_t *dst)
{
    for (int y = 0; y < N; ++y) {
        uint8_t *row = dst + static_cast<intptr_t>(y) * stride;
        if constexpr (N == 4) {
            int32_t bytes;
            // A 4-byte copy stays inside the block, where an 8-byte load and store would also
            // touch the four pixels to its right.
            std::memcpy(&bytes, row, 4);
            const __m128i p = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(bytes));
            const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(res + 4 * y));
            const __m128i s = _mm_packus_epi16(_mm_adds_epi16(p, r), p);
            bytes = _mm_cvtsi128_si32(s);
            std::memcpy(row, &bytes, 4);
        } else {
            for (int x = 0; x < N; x += 8) {
                const __m128i p = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x)));
                const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(res + y * N + x));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x), _mm_packus_epi16(_mm_adds_epi16(p, r), p));
            }
        }
    }
}

// Runs columns, then rows, and keeps coef unchanged. With only coef[0] = 64 set, the first pass
// gives (64 * 32 + 16) >> 5 = 64 along one row, the second gives (64 * 32 + 2048) >> 12 = 1
// everywhere, and each pixel rises by 1.
template <int N> void ITrans(int32_t stride, int16_t *coef, uint8_t *dst)
{
    alignas(16) int16_t t1[N * N];
    alignas(16) int16_t t2[N * N];
    Pass<N>(coef, t1, 5, -32768, 32767);
    Pass<N>(t1, t2, 12, -256, 255);
    AddClip<N>(stride, t2, dst);
}

// Computes (v * scale + round) >> count in 32 bits, returning the low four values and passing the
// high four through hi. With scale 40 and shift 4, 10 becomes 408 >> 4 = 25, and -10 becomes -392
// >> 4 = -25, as the shift rounds down.
inline __m128i Dequant8(__m128i v16, __m128i scale, __m128i round, __m128i count, __m128i *hi)
{
    const __m128i lo32 = _mm_cvtepi16_epi32(v16);
    const __m128i hi32 = _mm_cvtepi16_epi32(_mm_srli_si128(v16, 8));
    const __m128i a = _mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(lo32, scale), round), count);
    *hi = _mm_sra_epi32(_mm_add_epi32(_mm_mullo_epi32(hi32, scale), round), count);
    return a;
}

} // namespace

// Works in whole groups of eight, so count must be a multiple of 8 or the buffer must reach the
// next one. The final pack saturates to 16 bits.
void svac3_inv_quant_sse4(int32_t count, int32_t scale, int32_t shift, int16_t *coef)
{
    const __m128i vs = _mm_set1_epi32(scale);
    // With shift 0 there is nothing to round, and the test avoids a shift by -1.
    const __m128i vr = _mm_set1_epi32(shift > 0 ? 1 << (shift - 1) : 0);
    const __m128i vc = _mm_cvtsi32_si128(shift);
    for (int32_t i = 0; i < count; i += 8) {
        __m128i *p = reinterpret_cast<__m128i *>(coef + i);
        __m128i hi;
        const __m128i lo = Dequant8(_mm_loadu_si128(p), vs, vr, vc, &hi);
        _mm_storeu_si128(p, _mm_packs_epi32(lo, hi));
    }
}

// Dequantises as above, then scales by 181/256, close to 1/sqrt(2), with rounding: 25 becomes
// (4525 + 128) >> 8 = 18.
void svac3_inv_quant_ref_sse4(int32_t count, int32_t scale, int32_t shift, int16_t *coef)
{
    const __m128i vs = _mm_set1_epi32(scale);
    const __m128i vr = _mm_set1_epi32(shift > 0 ? 1 << (shift - 1) : 0);
    const __m128i vc = _mm_cvtsi32_si128(shift);
    const __m128i k181 = _mm_set1_epi32(181);
    const __m128i r128 = _mm_set1_epi32(128);
    const __m128i lo16 = _mm_set1_epi32(-32768);
    const __m128i hi16 = _mm_set1_epi32(32767);
    for (int32_t i = 0; i < count; i += 8) {
        __m128i *p = reinterpret_cast<__m128i *>(coef + i);
        __m128i hi;
        __m128i lo = Dequant8(_mm_loadu_si128(p), vs, vr, vc, &hi);
        // The 16-bit clamp has to come before the 181 scaling, or large values would differ: 40000
        // is cut to 32767 and yields 23167, not 28281.
        lo = _mm_min_epi32(_mm_max_epi32(lo, lo16), hi16);
        hi = _mm_min_epi32(_mm_max_epi32(hi, lo16), hi16);
        lo = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(lo, k181), r128), 8);
        hi = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(hi, k181), r128), 8);
        _mm_storeu_si128(p, _mm_packs_epi32(lo, hi));
    }
}

// The const function pointers need external linkage, because a const object at namespace scope is
// otherwise local to its translation unit.
#define SVAC3_DEFINE_ITRANS_SSE4(n) extern const Svac3ITransFxn svac3_itrans##n##_sse4 = ITrans<n>;
SVAC3_SQUARE_SIZES(SVAC3_DEFINE_ITRANS_SSE4)

namespace {

// Entries lie within -45..45, so a byte holds each one.
template <int N> struct Matrix8 {
    int8_t m[N * N];
    constexpr Matrix8() : m()
    {
        for (int k = 0; k < N; ++k)
            for (int n = 0; n < N; ++n) m[k * N + n] = static_cast<int8_t>(Basis(N, k, n));
    }
};

// M_N by log2 N, rows of frequencies.
const int8_t *RectMatrix(int log2n)
{
    static constexpr Matrix8<4> m4;
    static constexpr Matrix8<8> m8;
    static constexpr Matrix8<16> m16;
    static constexpr Matrix8<32> m32;
    // Any value other than 2, 3 or 4 selects the 32-point matrix, so callers must pass 2..5.
    switch (log2n) {
    case 2: return m4.m;
    case 3: return m8.m;
    case 4: return m16.m;
    default: return m32.m;
    }
}

} // namespace

// w x h: the h-point pass down four columns at a time, then the w-point pass
// along each row four outputs at a time, all sums in 32-bit lanes.
void svac3_itrans_rect_sse4(int32_t stride, int16_t *coef, uint8_t *dst, int32_t log2w, int32_t log2h)
{
    const int w = 1 << log2w, h = 1 << log2h;
    const int8_t *mw = RectMatrix(log2w);
    const int8_t *mh = RectMatrix(log2h);
    // Bounds both sides at 32. Unlike Pass, the first stage keeps the orientation, with t holding
    // h rows of w values.
    alignas(16) int16_t t[32 * 32];
    const __m128i r5 = _mm_set1_epi32(16), r12 = _mm_set1_epi32(2048);
    for (int y = 0; y < h; ++y) {
        for (int u = 0; u < w; u += 4) {
            __m128i sum = _mm_setzero_si128();
            for (int v = 0; v < h; ++v) {
                const __m128i c = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(coef + v * w + u)));
                sum = _mm_add_epi32(sum, _mm_mullo_epi32(c, _mm_set1_epi32(mh[v * h + y])));
            }
            sum = _mm_srai_epi32(_mm_add_epi32(sum, r5), 5);
            // The signed pack supplies the same -32768..32767 clamp that the square path requests
            // explicitly.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(t + y * w + u), _mm_packs_epi32(sum, sum));
        }
    }
    const __m128i lo = _mm_set1_epi32(-256), hi = _mm_set1_epi32(255), zero = _mm_setzero_si128();
    for (int y = 0; y < h; ++y) {
        uint8_t *row = dst + static_cast<intptr_t>(y) * stride;
        for (int x = 0; x < w; x += 4) {
            __m128i sum = _mm_setzero_si128();
            for (int u = 0; u < w; ++u) {
                // Takes four neighbouring outputs of frequency u, so each lane accumulates one
                // pixel of the row.
                const __m128i m = _mm_setr_epi32(mw[u * w + x], mw[u * w + x + 1], mw[u * w + x + 2], mw[u * w + x + 3]);
                sum = _mm_add_epi32(sum, _mm_mullo_epi32(m, _mm_set1_epi32(t[y * w + u])));
            }
            sum = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(_mm_add_epi32(sum, r12), 12), lo), hi);
            int32_t p4;
            std::memcpy(&p4, row + x, 4);
            __m128i s = _mm_add_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(p4)), sum);
            s = _mm_min_epi32(_mm_max_epi32(s, zero), _mm_set1_epi32(255));
            // Values are already within 0..255, so the two packs only narrow them to bytes.
            s = _mm_packs_epi32(s, s);
            p4 = _mm_cvtsi128_si32(_mm_packus_epi16(s, s));
            std::memcpy(row + x, &p4, 4);
        }
    }
}
