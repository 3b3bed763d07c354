// SSE4.1 intra predictors and reference smoothing (slots 32-47, 51, 55,
// 56-101). Samples of both depths are handled in 16-bit lanes: every sum of
// these predictors fits one (at most 64 x 1023 + 32, read as unsigned where it
// passes 32767). Each kernel gives its portable twin's samples.
#include <smmintrin.h>

#include <cstdint>
#include <cstdlib>

#include "simd/simd_kernels.h"
#include "simd/sse41_util.h"

// Angle tables of the portable predictors (data only).
extern const int32_t I_INTRA_PRED_ANGLE[33];
// Angular indexes this table with mode - 11, so its 15 entries serve modes 11 to 25, and it is
// read only when the negative angle reaches past the corner sample.
extern const int32_t I_INV_ANGLE[15];

namespace {

// n (4 or 8) samples widened to 16-bit lanes.
template <typename P> inline __m128i LoadPels(const P *p, int n)
{
    // Exactly n samples are read, so loads near the end of a row or reference array do not run
    // over. Callers pass arbitrary offsets, so p need not be aligned.
    if constexpr (sizeof(P) == 1) {
        return _mm_cvtepu8_epi16(n == 8 ? Sse41Load64(p) : Sse41Load32(p));
    } else {
        return n == 8 ? Sse41Load(p) : Sse41Load64(p);
    }
}

// n (4 or 8) samples from 16-bit lanes holding values in range.
template <typename P> inline void StorePels(P *p, __m128i v, int n)
{
    if constexpr (sizeof(P) == 1) {
        // Packing v with itself leaves the wanted bytes in the low half. The pack saturates to 0
        // .. 255, whereas the 16-bit branch stores lanes unchanged, so 10-bit callers must clamp
        // first.
        const __m128i b = _mm_packus_epi16(v, v);
        if (n == 8) {
            Sse41Store64(p, b);
        } else {
            Sse41Store32(p, b);
        }
    } else {
        if (n == 8) {
            Sse41Store(p, v);
        } else {
            Sse41Store64(p, v);
        }
    }
}

template <typename P> constexpr int32_t MaxPel()
{
    return sizeof(P) == 1 ? 255 : 1023;
}

template <typename P> inline P ClipPel(int32_t v)
{
    return static_cast<P>(v < 0 ? 0 : (v > MaxPel<P>() ? MaxPel<P>() : v));
}

template <int N> constexpr int Step()
{
    // A 4x4 block works on four lanes so that stores stay inside the row; the larger sizes are
    // multiples of eight.
    return N == 4 ? 4 : 8;
}

template <int N> constexpr int Log2()
{
    return N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
}

// Lanes x0 .. x0 + 7 as 16-bit values plus a constant.
inline __m128i Ramp(int x0, int add)
{
    // For example Ramp(8, 1) gives 9, 10, .. 16, the weights x + 1 for columns 8 to 15.
    return _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<int16_t>(x0 + add)));
}

// ---- planar ----
template <typename P, int N> void Planar(P *top, P *left, int32_t stride, P *dst)
{
    // Each sample is ((N-1-x) * left[y] + (x+1) * top[N] + (N-1-y) * top[x] + (y+1) * left[N] + N)
    // >> (log2(N) + 1). The four weights add up to 2N, so with N = 4 and all references 100 the
    // sum is 800 + 4, and 804 >> 3 gives 100.
    constexpr int s = Step<N>();
    const __m128i shift = _mm_cvtsi32_si128(Log2<N>() + 1);
    // Element N of both arrays is read, one sample beyond the block's own edge, so it must be
    // filled in before the call.
    const __m128i topN = _mm_set1_epi16(static_cast<int16_t>(top[N]));
    const __m128i leftN = _mm_set1_epi16(static_cast<int16_t>(left[N]));
    for (int x0 = 0; x0 < N; x0 += s) {
        const __m128i xPlus1 = Ramp(x0, 1);
        const __m128i nMinus1MinusX = _mm_sub_epi16(_mm_set1_epi16(N - 1), Ramp(x0, 0));
        const __m128i t = LoadPels(top + x0, s);
        // (x + 1) * top[N] + N is the same on every row.
        const __m128i base = _mm_add_epi16(_mm_mullo_epi16(xPlus1, topN), _mm_set1_epi16(N));
        for (int y = 0; y < N; ++y) {
            __m128i v = _mm_mullo_epi16(nMinus1MinusX, _mm_set1_epi16(static_cast<int16_t>(left[y])));
            v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(N - 1 - y)), t));
            v = _mm_add_epi16(v, _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(y + 1)), leftN));
            // The shift has to be logical: at N = 32 the 10-bit sum can reach 65504, which an
            // arithmetic shift would treat as negative. The wrapping low-half multiplies and adds
            // are still exact because the total fits 16 unsigned bits.
            v = _mm_srl_epi16(_mm_add_epi16(v, base), shift);
            StorePels(dst + y * stride + x0, v, s);
        }
    }
}

// ---- DC 32x32 (no edge filter at this size) ----
template <typename P> void Dc32(P *top, P *left, int32_t stride, P *dst)
{
    // Lane sums of eight samples stay below 8 x 1023, then widen once.
    __m128i acc16 = _mm_setzero_si128();
    for (int i = 0; i < 32; i += 8) {
        acc16 = _mm_add_epi16(acc16, _mm_add_epi16(LoadPels(top + i, 8), LoadPels(left + i, 8)));
    }
    // Multiplying by one and adding neighbours turns eight 16-bit sums into four 32-bit ones; the
    // two shuffles then fold these into lane 0. With top all 100 and left all 50, each lane holds
    // 600, the folded total is 4800, and (4800 + 32) >> 6 gives 75.
    __m128i acc = _mm_madd_epi16(acc16, _mm_set1_epi16(1));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    const int32_t dc = (_mm_cvtsi128_si32(acc) + 32) >> 6;
    // One row of 32 samples is two (8-bit) or four (10-bit) vector stores.
    const __m128i v = sizeof(P) == 1 ? _mm_set1_epi8(static_cast<char>(dc)) : _mm_set1_epi16(static_cast<int16_t>(dc));
    for (int y = 0; y < 32; ++y) {
        P *row = dst + y * stride;
        Sse41Store(row, v);
        // The offset counts samples, not bytes: 16 for 8-bit and 8 for 10-bit, which is one vector
        // in either case.
        Sse41Store(row + 16 / sizeof(P), v);
        if constexpr (sizeof(P) == 2) {
            Sse41Store(row + 16, v);
            Sse41Store(row + 24, v);
        }
    }
}

// ---- vertical, horizontal and the pure diagonals ----
template <typename P, int N> void Ver(int32_t flag, P *top, P *left, int32_t stride, P *dst)
{
    constexpr int s = Step<N>();
    for (int x = 0; x < N; x += s) {
        const __m128i t = LoadPels(top + x, s);
        for (int y = 0; y < N; ++y) {
            StorePels(dst + y * stride + x, t, s);
        }
    }
    // The edge filter rewrites column 0 after the plain fill, so it must come second. It adds half
    // the left column's difference from the corner, left[-1], to top[0]. The clamp matters: top[0]
    // = 250 with a difference of 40 gives 270, stored as 255 for 8-bit samples.
    if (flag == 0 && N < 32) {
        for (int y = 0; y < N; ++y) {
            dst[y * stride] = ClipPel<P>(top[0] + ((left[y] - left[-1]) >> 1));
        }
    }
}

template <typename P, int N> void Hor(int32_t flag, P *top, P *left, int32_t stride, P *dst)
{
    constexpr int s = Step<N>();
    for (int y = 0; y < N; ++y) {
        const __m128i l = _mm_set1_epi16(static_cast<int16_t>(left[y]));
        for (int x = 0; x < N; x += s) {
            StorePels(dst + y * stride + x, l, s);
        }
    }
    // Counterpart of the filter in Ver: only row 0 is rewritten, after the fill, with the corner
    // read from top[-1]. Both arrays therefore need the corner at element -1.
    if (flag == 0 && N < 32) {
        // left[0] + ((top[x] - top[-1]) >> 1), clamped to the sample range.
        const __m128i corner = _mm_set1_epi16(static_cast<int16_t>(top[-1]));
        const __m128i l0 = _mm_set1_epi16(static_cast<int16_t>(left[0]));
        for (int x = 0; x < N; x += s) {
            __m128i v = _mm_srai_epi16(_mm_subs_epi16(LoadPels(top + x, s), corner), 1);
            v = _mm_add_epi16(v, l0);
            // Before the clamp a 10-bit value can lie between -512 and 1534, and StorePels does
            // not limit 16-bit samples. Signed compares suffice for that range.
            v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(MaxPel<P>()));
            StorePels(dst + x, v, s);
        }
    }
}

// Row y copies src[y + 1 .. y + N]: mode 34 from the top array, mode 2 from the left.
template <typename P, int N> void DiagonalRows(const P *src, int32_t stride, P *dst)
{
    // The last row reads up to src[2N - 1], so the reference must hold 2N samples from element 0.
    constexpr int s = Step<N>();
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; x += s) {
            StorePels(dst + y * stride + x, LoadPels(src + y + 1 + x, s), s);
        }
    }
}

template <typename P, int N> void Angle34(int32_t, P *top, P *, int32_t stride, P *dst)
{
    DiagonalRows<P, N>(top, stride, dst);
}

// The sample at row y, column x is left[x + y + 1], which is symmetric in x and y, so this
// horizontal mode needs no transpose.
template <typename P, int N> void Angle2(int32_t, P *, P *left, int32_t stride, P *dst)
{
    DiagonalRows<P, N>(left, stride, dst);
}

template <typename P, int N> void Angle18(int32_t, P *top, P *left, int32_t stride, P *dst)
{
    // The reversed left column in front of the top array, then rows from top[-1 - y].
    for (int i = 0; i < N; ++i) {
        // This overwrites the caller's storage from top[-2] down to top[-1 - N], which must exist.
        // The corner at top[-1] stays and joins the two edges, so for a 4x4 block row 3 reads
        // left[2], left[1], left[0], corner.
        top[-2 - i] = left[i];
    }
    constexpr int s = Step<N>();
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; x += s) {
            StorePels(dst + y * stride + x, LoadPels(top - 1 - y + x, s), s);
        }
    }
}

// ---- general angular modes ----
template <typename P, int N> void Angular(int32_t, int32_t mode, P *top, P *left, int32_t stride, P *dst)
{
    const int32_t a = I_INTRA_PRED_ANGLE[mode - 2];
    // Modes from 18 up predict along the top array, lower ones along the left. The interpolation
    // below is the same for both, and only the orientation of the output differs.
    const bool vertical = mode >= 18;
    P *main = vertical ? top : left;
    P *side = vertical ? left : top;
    // The lowest index read is (N * a) >> 5, reached on the last row. At -1 it is the corner,
    // which is already in place; below that the main array must be extended. With N = 8 and a =
    // -26 the index is -7, so the loop fills main[-8] to main[-2].
    if (a < 0 && ((N * a) >> 5) < -1) {
        const int32_t inv = I_INV_ANGLE[mode - 11];
        for (int j = (N * a) >> 5; j <= -1; ++j) {
            // The inverse angle projects each missing position onto the other edge, in units of
            // 1/256 with rounding. With inv = -315, j = -1 gives (315 + 128) >> 8 = 1, so main[-2]
            // takes side[0]. The caller's array is modified in place.
            main[j - 1] = side[((j * inv + 128) >> 8) - 1];
        }
    }
    constexpr int s = Step<N>();
    const __m128i round = _mm_set1_epi16(16);
    // Horizontal modes: rows of the scratch block are the output's columns.
    alignas(16) P scratch[N * N];
    P *out = vertical ? dst : scratch;
    const int32_t outStride = vertical ? stride : N;
    for (int i = 0; i < N; ++i) {
        // The shift rounds down and the mask yields 0 .. 31 for negative positions too. With a =
        // -26 the first row has pos = -26, idx = -1 and f = 6, so it blends main[j - 1] and
        // main[j] with weights 26 and 6.
        const int32_t pos = (i + 1) * a;
        const int32_t idx = pos >> 5;
        const int32_t f = pos & 31;
        const __m128i w0 = _mm_set1_epi16(static_cast<int16_t>(32 - f)), w1 = _mm_set1_epi16(static_cast<int16_t>(f));
        for (int j = 0; j < N; j += s) {
            const __m128i m0 = LoadPels(main + idx + j, s), m1 = LoadPels(main + idx + j + 1, s);
            __m128i v = _mm_add_epi16(_mm_mullo_epi16(m0, w0), _mm_mullo_epi16(m1, w1));
            // The weights add up to 32, so the largest sum is 32 * 1023 + 16 = 32752. It stays
            // positive as a signed lane and the arithmetic shift is exact.
            v = _mm_srai_epi16(_mm_add_epi16(v, round), 5);
            StorePels(out + i * outStride + j, v, s);
        }
    }
    if (vertical) {
        return;
    }
    // The 8x8 transposes would write outside a 4x4 block, so this size is turned sample by sample.
    if constexpr (N == 4) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                dst[y * stride + x] = scratch[x * 4 + y];
            }
        }
    } else {
        // The tile at scratch row bi, column bj lands at output row bj, column bi; the tile at row
        // 0, column 8 goes to row 8, column 0.
        for (int bi = 0; bi < N; bi += 8) {
            for (int bj = 0; bj < N; bj += 8) {
                if constexpr (sizeof(P) == 1) {
                    Transpose8x8Uint8(scratch + bi * N + bj, N, dst + bj * stride + bi, stride);
                } else {
                    Transpose8x8Uint16(scratch + bi * N + bj, N, dst + bj * stride + bi, stride);
                }
            }
        }
    }
}

// ---- reference smoothing (no mode test: the caller asks only when the
// filter table selects the mode) ----

// [1 2 1] over elements -1 .. 2n-2 of a, from unfiltered values; element -2
// holds the other array's first sample.
template <typename P, int N> void Smooth121(P *a)
{
    constexpr int count = 2 * N; // elements -1 .. 2N-2
    // Results wait here until the whole array has been read. Storing directly would replace a[6]
    // before the second group uses it as the left neighbour of a[7].
    alignas(16) int16_t out[count];
    const __m128i two = _mm_set1_epi16(2);
    for (int i = 0; i < count; i += 8) {
        const P *c = a - 1 + i;
        // Reads span a[-2] to a[2N - 1]. The last element serves only as a neighbour and keeps its
        // value.
        const __m128i prev = LoadPels(c - 1, 8), cur = LoadPels(c, 8), next = LoadPels(c + 1, 8);
        __m128i v = _mm_add_epi16(_mm_add_epi16(prev, next), _mm_add_epi16(_mm_slli_epi16(cur, 1), two));
        Sse41Store(out + i, _mm_srli_epi16(v, 2));
    }
    for (int i = 0; i < count; i += 8) {
        StorePels(a - 1 + i, Sse41Load(out + i), 8);
    }
}

// Replaces a[i] by ((63 - i) * corner + (i + 1) * end + 32) >> 6, a straight line between the two
// ends. With corner 100 and end 164, a[0] becomes 6496 >> 6 = 101 and a[31] becomes 8480 >> 6 =
// 132. The sum can reach 65504 for 10-bit samples, hence the logical shift.
template <typename P> void Bilinear64(P *a, int32_t corner, int32_t end)
{
    const __m128i c = _mm_set1_epi16(static_cast<int16_t>(corner)), e = _mm_set1_epi16(static_cast<int16_t>(end));
    const P last = a[63];
    for (int i = 0; i < 64; i += 8) {
        const __m128i wEnd = Ramp(i, 1);                                   // i + 1
        const __m128i wCorner = _mm_sub_epi16(_mm_set1_epi16(64), wEnd); // 63 - i
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(wCorner, c), _mm_mullo_epi16(wEnd, e));
        v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(32)), 6);
        StorePels(a + i, v, 8);
    }
    a[63] = last;
}

template <typename P, int N> void FilterRef(int32_t strong, int32_t, P *left, P *top)
{
    // Strong smoothing applies only if both edges are nearly straight, judged by how far the
    // middle sample lies from the line between the ends. Ends 100 and 164 with middle 131 give 264
    // - 262 = 2, below the 8-bit limit of 8. If either edge fails, both get the [1 2 1] filter.
    if (N == 32 && strong) {
        const int32_t thr = sizeof(P) == 1 ? 8 : 32;
        const int32_t cl = left[-1] + left[63] - 2 * left[31];
        const int32_t ct = top[-1] + top[63] - 2 * top[31];
        if (std::abs(cl) < thr && std::abs(ct) < thr) {
            const int32_t corner = top[-1];
            Bilinear64<P>(top, corner, top[63]);
            Bilinear64<P>(left, corner, left[63]);
            return;
        }
    }
    // Both first samples must be saved and planted before either array is smoothed, because the
    // first pass changes left[0], which the corner of the top array still needs unfiltered. Both
    // corners then come out as (left[0] + 2 * corner + top[0] + 2) >> 2. Element -2 of each array
    // must be writable.
    const P l0 = left[0], t0 = top[0];
    left[-2] = t0;
    top[-2] = l0;
    Smooth121<P, N>(left);
    Smooth121<P, N>(top);
}

} // namespace

// All eight rows are loaded before the first store, so source and destination may overlap. Strides
// count samples.
void Transpose8x8Uint8(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        r[i] = Sse41Load64(src + i * srcStride);
    }
    Sse41Transpose8x8U8(r);
    for (int i = 0; i < 8; ++i) {
        Sse41Store64(dst + i * dstStride, r[i]);
    }
}

void Transpose8x8Uint16(const uint16_t *src, int32_t srcStride, uint16_t *dst, int32_t dstStride)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        r[i] = Sse41Load(src + i * srcStride);
    }
    Sse41Transpose8x8(r);
    for (int i = 0; i < 8; ++i) {
        Sse41Store(dst + i * dstStride, r[i]);
    }
}

// Expands X once per block size and pastes the size and suffix into the function name, as in
// PlanarPred4x4Sse4. The templates are local to this source, so these wrappers give them external
// names.
#define H265_SIZES(X, name, tmpl, P, suffix)                                                                       \
    X(name##4x4##suffix, tmpl, P, 4) X(name##8x8##suffix, tmpl, P, 8) X(name##16x16##suffix, tmpl, P, 16)         \
        X(name##32x32##suffix, tmpl, P, 32)

#define H265_PLANAR(fn, tmpl, P, N)                                                                                \
    void fn(P *top, P *left, int32_t stride, P *dst) { tmpl<P, N>(top, left, stride, dst); }
#define H265_INTRA(fn, tmpl, P, N)                                                                                 \
    void fn(int32_t flag, P *top, P *left, int32_t stride, P *dst) { tmpl<P, N>(flag, top, left, stride, dst); }
// Unlike the other wrappers this one also carries the mode, since a single kernel serves many
// angles.
#define H265_ANGULAR(fn, tmpl, P, N)                                                                               \
    void fn(int32_t flag, int32_t mode, P *top, P *left, int32_t stride, P *dst)                                 \
    {                                                                                                              \
        tmpl<P, N>(flag, mode, top, left, stride, dst);                                                            \
    }

H265_SIZES(H265_PLANAR, PlanarPred, Planar, uint8_t, Sse4)
H265_SIZES(H265_PLANAR, PlanarPred, Planar, uint16_t, Bit10Sse4)
H265_SIZES(H265_ANGULAR, AugularPred, Angular, uint8_t, Sse4)
H265_SIZES(H265_ANGULAR, AugularPred, Angular, uint16_t, Bit10Sse4)
H265_SIZES(H265_INTRA, VerPred, Ver, uint8_t, Sse4)
H265_SIZES(H265_INTRA, VerPred, Ver, uint16_t, Bit10Sse4)
H265_SIZES(H265_INTRA, HorPred, Hor, uint8_t, Sse4)
H265_SIZES(H265_INTRA, HorPred, Hor, uint16_t, Bit10Sse4)
H265_SIZES(H265_INTRA, Angle34Pred, Angle34, uint8_t, Sse4)
H265_SIZES(H265_INTRA, Angle34Pred, Angle34, uint16_t, Bit10Sse4)
H265_SIZES(H265_INTRA, Angle2Pred, Angle2, uint8_t, Sse4)
H265_SIZES(H265_INTRA, Angle2Pred, Angle2, uint16_t, Bit10Sse4)
H265_SIZES(H265_INTRA, Angle18Pred, Angle18, uint8_t, Sse4)
H265_SIZES(H265_INTRA, Angle18Pred, Angle18, uint16_t, Bit10Sse4)

void DCPred32x32Sse4(int32_t, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Dc32<uint8_t>(top, left, stride, dst);
}

void DCPred32x32Bit10Sse4(int32_t, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Dc32<uint16_t>(top, left, stride, dst);
}

// The arguments run left then top, the reverse of the predictors. The strong flag has an effect
// only for N = 32.
#define H265_FILTER(fn, P, N)                                                                                      \
    void fn(int32_t strong, int32_t mode, P *left, P *top) { FilterRef<P, N>(strong, mode, left, top); }
H265_FILTER(FilterRefPixel8x8Sse4, uint8_t, 8)
H265_FILTER(FilterRefPixel16x16Sse4, uint8_t, 16)
H265_FILTER(FilterRefPixel32x32Sse4, uint8_t, 32)
H265_FILTER(FilterRefPixel8x8Bit10Sse4, uint16_t, 8)
H265_FILTER(FilterRefPixel16x16Bit10Sse4, uint16_t, 16)
H265_FILTER(FilterRefPixel32x32Bit10Sse4, uint16_t, 32)
