// SSE4.1 flat dequantisation and inverse transforms (slots 12-31). Each gives
// the samples of its portable twin: the signed-saturating packs are the 16-bit
// clips, and a saturating add followed by the unsigned pack or the clamp is
// Clip3(0, max, prediction + residual).
#include <smmintrin.h>

#include <cstdint>

#include "simd/simd_kernels.h"
#include "simd/sse41_util.h"
#include "simd/idct_simd.h"
#include "simd/transform_sse41_tables.h"

namespace {

// ---- dequantisation ----

template <int Shift> void IQuantFlat(int32_t count, uint32_t scale, int16_t *c)
{
    // A zero or negative count leaves the block untouched, so the loop below may assume at least
    // one coefficient.
    if (count <= 0) {
        return;
    }
    const __m128i s = _mm_set1_epi32(static_cast<int32_t>(scale));
    // Half of the divisor, so the shift rounds to nearest: with Shift 4, a coefficient of 3 and a
    // scale of 40 give (120 + 8) >> 4 = 8.
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    // The block is a multiple of 8 long and zero beyond the count.
    for (int32_t i = 0; i < count; i += 8) {
        const __m128i v = Sse41Load(c + i);
        // Each coefficient is widened to 32 bits with its sign before the multiply, because its
        // product with the scale need not fit in 16 bits. The mullo keeps the low 32 bits of that
        // product.
        const __m128i lo = _mm_mullo_epi32(_mm_cvtepi16_epi32(v), s);
        const __m128i hi = _mm_mullo_epi32(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8)), s);
        // A whole vector is written back each time, so a count of 9 rewrites 16 coefficients; the
        // extra ones are zero and stay zero after rounding.
        Sse41Store(c + i, Sse41RoundPack(lo, hi, round, Shift));
    }
}

// ---- one-dimensional inverse DCT over eight columns ----

inline __m128i Tab(const int16_t (*t)[8], int i)
{
    return Sse41Load(t[i]);
}

// The set of vector operations that IdctColumns is instantiated with. Madd multiplies 16-bit lanes
// and sums neighbouring pairs into 32 bits, which is why rows are interleaved with UnpackLo and
// UnpackHi first.
struct V128 {
    using T = __m128i;
    static T Tab(const int16_t (*t)[8], int i) { return Sse41Load(t[i]); }
    static T UnpackLo(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static T UnpackHi(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static T Madd(T a, T b) { return _mm_madd_epi16(a, b); }
    static T Add(T a, T b) { return _mm_add_epi32(a, b); }
    static T Sub(T a, T b) { return _mm_sub_epi32(a, b); }
    static T Zero() { return _mm_setzero_si128(); }
};

// Columns 0-3 in lo[], 4-7 in hi[].
template <int N> inline void Idct1d(const __m128i *in, int step, __m128i *lo, __m128i *hi)
{
    IdctColumns<V128, N>(in, step, lo, hi);
}

// The 4x4 DST: output n from the row pairs (0, 2) and (1, 3).
inline void Idst1d(const __m128i *in, __m128i *lo, __m128i *hi)
{
    // Interleaving rows 0 and 2 puts both coefficients of a column side by side, so one madd
    // yields their two-term sum in a 32-bit lane. The L halves serve columns 0-3 and the H halves
    // columns 4-7.
    const __m128i aL = _mm_unpacklo_epi16(in[0], in[2]), aH = _mm_unpackhi_epi16(in[0], in[2]);
    const __m128i bL = _mm_unpacklo_epi16(in[1], in[3]), bH = _mm_unpackhi_epi16(in[1], in[3]);
    for (int n = 0; n < 4; ++n) {
        // Table row 2n holds the factors for the pair (0, 2) of output n, and row 2n + 1 those for
        // the pair (1, 3).
        const __m128i ta = Tab(TRANSFORM4X4_LUMA_TAB, 2 * n), tb = Tab(TRANSFORM4X4_LUMA_TAB, 2 * n + 1);
        lo[n] = _mm_add_epi32(_mm_madd_epi16(aL, ta), _mm_madd_epi16(bL, tb));
        hi[n] = _mm_add_epi32(_mm_madd_epi16(aH, ta), _mm_madd_epi16(bH, tb));
    }
}

// One transform pass down eight columns: in[k] is row k of the input and out[k] row k of the
// result, rounded, shifted and narrowed to 16 bits. It does not transpose, so callers must do that
// between passes and again after the second one.
template <int N, bool kDst> inline void Stage(const __m128i *in, __m128i *out, __m128i round, int shift)
{
    __m128i lo[N], hi[N];
    if constexpr (kDst) {
        Idst1d(in, lo, hi);
    } else {
        Idct1d<N>(in, 1, lo, hi);
    }
    for (int k = 0; k < N; ++k) {
        out[k] = Sse41RoundPack(lo[k], hi[k], round, shift);
    }
}

// The second pass shifts by 20 minus the bit depth: 12 for 8-bit samples and 10 for 16-bit ones,
// which are taken as 10-bit video throughout.
template <typename P> constexpr int SecondShift()
{
    return sizeof(P) == 1 ? 12 : 10;
}

// Adds n residuals (int16 lanes of r, n = 4 or 8) to a destination row.
template <typename P> inline void AddRow(P *dst, __m128i r, int n)
{
    // The access is as wide as n samples, 4 or 8 bytes here and 8 or 16 bytes for 16-bit samples,
    // so that neighbouring blocks in the picture are not written.
    if constexpr (sizeof(P) == 1) {
        if (n == 4) {
            Sse41Store32(dst, Sse41AddPred8(Sse41Load32(dst), r));
        } else {
            Sse41Store64(dst, Sse41AddPred8(Sse41Load64(dst), r));
        }
    } else {
        if (n == 4) {
            Sse41Store64(dst, Sse41AddPred10(Sse41Load64(dst), r));
        } else {
            Sse41Store(dst, Sse41AddPred10(Sse41Load(dst), r));
        }
    }
}

// 4x4 transposes on the low four lanes of four vectors.
inline void Transpose4x4(__m128i *r)
{
    // After the two unpack steps c01 holds column 0 in its low half and column 1 in its high half,
    // and c23 does the same for columns 2 and 3. The byte shifts bring the odd columns down; the
    // upper four lanes of the results carry no meaning.
    const __m128i a = _mm_unpacklo_epi16(r[0], r[1]), b = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i c01 = _mm_unpacklo_epi32(a, b), c23 = _mm_unpackhi_epi32(a, b);
    r[0] = c01;
    r[1] = _mm_srli_si128(c01, 8);
    r[2] = c23;
    r[3] = _mm_srli_si128(c23, 8);
}

inline int32_t Clip16(int32_t v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// A block whose only non-zero coefficient is the DC one gives one residual
// for every sample (the first row of the DCT matrix is all 64): that residual
// is added and true returned; otherwise nothing is touched. Blocks of 16 and
// 32 take the column extent as their twins do (columns at or right of it count
// as zero); others look at every coefficient.
template <typename P, int N> bool AddDcOnly(int32_t stride, const int16_t *c, P *dst, int32_t columnExtent)
{
    // _mm_set_epi16 lists lanes from high to low, so the final 0 clears lane 0, the DC
    // coefficient, from the test.
    const __m128i notFirst = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
    __m128i acc;
    if constexpr (N == 4) {
        acc = _mm_or_si128(_mm_and_si128(Sse41Load(c), notFirst), Sse41Load(c + 8));
    } else if constexpr (N == 8) {
        acc = _mm_and_si128(Sse41Load(c), notFirst);
        for (int k = 1; k < 8; ++k) {
            acc = _mm_or_si128(acc, Sse41Load(c + 8 * k));
        }
    } else {
        // Only four coefficients per row are loaded below, so a wider extent cannot be judged
        // here. Returning false sends the caller to the full transform, which is correct for any
        // block.
        if (columnExtent < 1 || columnExtent > 4) {
            return false;
        }
        // Lanes left of the extent become all ones: an extent of 3 keeps lanes 0-2.
        const __m128i cols = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(columnExtent)),
                                             _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0));
        acc = _mm_and_si128(Sse41Load64(c), _mm_and_si128(cols, notFirst));
        for (int k = 1; k < N; ++k) {
            acc = _mm_or_si128(acc, _mm_and_si128(Sse41Load64(c + k * N), cols));
        }
    }
    // acc gathers every coefficient that counts except DC, so one set bit is enough to rule out
    // the shortcut.
    if (!_mm_testz_si128(acc, acc)) {
        return false;
    }
    constexpr int sh = SecondShift<P>();
    // Both passes are done on the single value, with the same rounding and clipping as the full
    // transform. A DC of 100 gives (6400 + 64) >> 7 = 50, then (3200 + 2048) >> 12 = 1 for 8-bit
    // samples, or (3200 + 512) >> 10 = 3 for 10-bit ones. An all-zero block yields a residual of
    // 0.
    const int32_t v = Clip16((64 * c[0] + 64) >> 7);
    const __m128i r = _mm_set1_epi16(static_cast<int16_t>(Clip16((64 * v + (1 << (sh - 1))) >> sh)));
    for (int y = 0; y < N; ++y) {
        // For N = 4 this loop runs once and adds four samples; larger blocks go eight at a time.
        for (int x = 0; x < N; x += 8) {
            AddRow<P>(dst + y * stride + x, r, N == 4 ? 4 : 8);
        }
    }
    return true;
}

template <typename P, bool kDst> void Transform4(int32_t stride, int16_t *c, P *dst)
{
    // The shortcut is limited to the DCT, since the first basis function of the DST is not
    // constant and a lone first coefficient gives differing residuals.
    if (!kDst && AddDcOnly<P, 4>(stride, c, dst, 4)) {
        return;
    }
    constexpr int sh = SecondShift<P>();
    __m128i v[4], w[4];
    for (int k = 0; k < 4; ++k) {
        v[k] = Sse41Load64(c + 4 * k);
    }
    // The first pass works down the columns with a fixed shift of 7, for which 64 is the rounding
    // term.
    Stage<4, kDst>(v, w, _mm_set1_epi32(64), 7);
    // With rows and columns swapped, the same column routine performs the horizontal pass; the
    // second transpose restores raster order for AddRow.
    Transpose4x4(w);
    Stage<4, kDst>(w, v, _mm_set1_epi32(1 << (sh - 1)), sh);
    Transpose4x4(v);
    for (int y = 0; y < 4; ++y) {
        AddRow<P>(dst + y * stride, v[y], 4);
    }
}

template <typename P> void Transform8(int32_t stride, int16_t *c, P *dst)
{
    if (AddDcOnly<P, 8>(stride, c, dst, 8)) {
        return;
    }
    constexpr int sh = SecondShift<P>();
    __m128i v[8], w[8];
    for (int k = 0; k < 8; ++k) {
        v[k] = Sse41Load(c + 8 * k);
    }
    // Same order as in Transform4: columns, transpose, rows, transpose. The work stays in v and w,
    // so the coefficient block is left unchanged.
    Stage<8, false>(v, w, _mm_set1_epi32(64), 7);
    Sse41Transpose8x8(w);
    Stage<8, false>(w, v, _mm_set1_epi32(1 << (sh - 1)), sh);
    Sse41Transpose8x8(v);
    for (int y = 0; y < 8; ++y) {
        AddRow<P>(dst + y * stride, v[y], 8);
    }
}

// N x 8 results of one column group (rows k) into the transposed buffer:
// buffer row 8g + c holds column c of the group.
template <int N> inline void StoreTransposed(__m128i *v, int16_t *buf, int g)
{
    // The N rows are cut into 8x8 tiles, and tile j lands at buffer column 8j. For N = 16, g = 1,
    // j = 0 and c = 2 the target is buffer row 10, column 0. The input vectors are overwritten by
    // the transposes.
    for (int j = 0; j < N / 8; ++j) {
        Sse41Transpose8x8(v + 8 * j);
        for (int c = 0; c < 8; ++c) {
            Sse41Store(buf + (8 * g + c) * N + 8 * j, v[8 * j + c]);
        }
    }
}

template <typename P, int N> void TransformLarge(int32_t stride, int16_t *c, P *dst, int32_t columnExtent)
{
    if (AddDcOnly<P, N>(stride, c, dst, columnExtent)) {
        return;
    }
    constexpr int sh = SecondShift<P>();
    alignas(16) int16_t buf[N * N];
    // The extent is rounded up to groups of eight columns and held to 0..N/8: 5 gives one group, 9
    // gives two. Skipping the groups beyond it saves first-pass work.
    const int groups = columnExtent <= 0 ? 0 : (columnExtent > N ? N / 8 : (columnExtent + 7) / 8);
    // Rows of the buffer beyond the groups (columns of the intermediate) stay zero.
    for (int i = groups * 8 * N; i < N * N; i += 8) {
        Sse41Store(buf + i, _mm_setzero_si128());
    }
    __m128i in[N], out[N];
    for (int g = 0; g < groups; ++g) {
        for (int k = 0; k < N; ++k) {
            in[k] = Sse41Load(c + k * N + 8 * g);
        }
        Stage<N, false>(in, out, _mm_set1_epi32(64), 7);
        StoreTransposed<N>(out, buf, g);
    }
    // Second stage over the buffer's column groups, transposed back into the
    // coefficient block, which then holds the residual in raster order.
    for (int g = 0; g < N / 8; ++g) {
        // All groups are needed here even for a small extent: the skipped columns are now zero
        // rows, while every buffer column can still hold values.
        for (int k = 0; k < N; ++k) {
            in[k] = Sse41Load(buf + k * N + 8 * g);
        }
        Stage<N, false>(in, out, _mm_set1_epi32(1 << (sh - 1)), sh);
        // Overwriting c is possible only because the first pass has already read every coefficient
        // it needs. Callers must treat the block as destroyed, unless the DC shortcut was taken.
        StoreTransposed<N>(out, c, g);
    }
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; x += 8) {
            AddRow<P>(dst + y * stride + x, Sse41Load(c + y * N + x), 8);
        }
    }
}

template <typename P> void TransformSkip(int32_t stride, int16_t *c, P *dst)
{
    // Scaling by 128 and then shifting by 12 or 10 reduces to one rounded shift by 5 or 3, so an
    // 8-bit coefficient of 40 gives (40 + 16) >> 5 = 1.
    constexpr int shift = sizeof(P) == 1 ? 5 : 3;
    const __m128i round = _mm_set1_epi16(1 << (shift - 1));
    for (int y = 0; y < 4; ++y) {
        // The saturating add keeps large coefficients from wrapping to negative. At 32767 it gives
        // 1023 instead of 1024 in the 8-bit case, which clips to the same sample.
        const __m128i r = _mm_srai_epi16(_mm_adds_epi16(Sse41Load64(c + 4 * y), round), shift);
        AddRow<P>(dst + y * stride, r, 4);
    }
}

} // namespace

// Transposes an 8x8 tile in place inside a wider block. Rows lie 8 * rowUnits coefficients apart,
// so a 32-wide block uses 4. All eight rows are loaded before the first store, which makes the
// in-place update valid.
void Transpose8x8Int16(int16_t *block, int32_t rowUnits)
{
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        r[i] = Sse41Load(block + 8 * rowUnits * i);
    }
    Sse41Transpose8x8(r);
    for (int i = 0; i < 8; ++i) {
        Sse41Store(block + 8 * rowUnits * i, r[i]);
    }
}

// Any n other than 16 is handled as 32. On false the destination is unchanged and the full
// transform is still to be done.
bool ITransformDcOnlySse4(int32_t stride, const int16_t *coeffs, uint8_t *dst, int32_t n, int32_t columnExtent)
{
    return n == 16 ? AddDcOnly<uint8_t, 16>(stride, coeffs, dst, columnExtent)
                   : AddDcOnly<uint8_t, 32>(stride, coeffs, dst, columnExtent);
}

bool ITransformDcOnlySse4(int32_t stride, const int16_t *coeffs, uint16_t *dst, int32_t n, int32_t columnExtent)
{
    return n == 16 ? AddDcOnly<uint16_t, 16>(stride, coeffs, dst, columnExtent)
                   : AddDcOnly<uint16_t, 32>(stride, coeffs, dst, columnExtent);
}

// The shift equals bit depth + log2(size) - 9: 1 for 4x4 at 8 bits, one more for each doubling of
// the size.
void IQuant4x4Sse4(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<1>(count, scale, coeffs); }
void IQuant8x8Sse4(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<2>(count, scale, coeffs); }
void IQuant16x16Sse4(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<3>(count, scale, coeffs); }
void IQuant32x32Sse4(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<4>(count, scale, coeffs); }
// Two more bits of depth raise each shift by 2 over its 8-bit counterpart.
void IQuant4x4Bit10Sse4(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<3>(count, scale, coeffs); }
void IQuant8x8Bit10Sse4(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<4>(count, scale, coeffs); }
void IQuant16x16Bit10Sse4(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<5>(count, scale, coeffs); }
void IQuant32x32Bit10Sse4(int32_t count, uint32_t scale, int16_t *coeffs) { IQuantFlat<6>(count, scale, coeffs); }

// This entry selects the DST. The unnamed last parameter gives it the same signature as the
// entries that take a column extent.
void ITransform4x4LumaSse4(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    Transform4<uint8_t, true>(stride, coeffs, dst);
}
void ITransform4x4Sse4(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    Transform4<uint8_t, false>(stride, coeffs, dst);
}
void ITransform8x8Sse4(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    Transform8<uint8_t>(stride, coeffs, dst);
}
// The extent must cover the non-zero columns, because column groups beyond it are never read.
void ITransform16x16Sse4(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    TransformLarge<uint8_t, 16>(stride, coeffs, dst, columnExtent);
}
void ITransform32x32Sse4(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    TransformLarge<uint8_t, 32>(stride, coeffs, dst, columnExtent);
}
void ITransformSkipSse4(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t)
{
    TransformSkip<uint8_t>(stride, coeffs, dst);
}
// From here on the entries repeat the 8-bit set for uint16_t samples, whose type alone selects the
// 10-bit shifts and clamps.
void ITransform4x4Luma10Sse4(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t)
{
    Transform4<uint16_t, true>(stride, coeffs, dst);
}
void ITransform4x4Bit10Sse4(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t)
{
    Transform4<uint16_t, false>(stride, coeffs, dst);
}
void ITransform8x8Bit10Sse4(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t)
{
    Transform8<uint16_t>(stride, coeffs, dst);
}
void ITransform16x16Bit10Sse4(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    TransformLarge<uint16_t, 16>(stride, coeffs, dst, columnExtent);
}
void ITransform32x32Bit10Sse4(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    TransformLarge<uint16_t, 32>(stride, coeffs, dst, columnExtent);
}
void ITransformSkip10Sse4(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t)
{
    TransformSkip<uint16_t>(stride, coeffs, dst);
}
