// Dequantisation and inverse transform kernels (portable).
#include "recon/dsp_kernels.h"
#include "recon/kernel_util.h"


namespace {


// Row k is the basis function of coefficient k, so the inverse sums down a column: output n is the
// sum over k of kDst[k][n] * in[k].
constexpr int32_t kDst[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

// Takes the N-point matrix from the 32-point one by using every (32 / N)-th row and the first N
// columns. For N = 8, row 1 is row 4 of the big matrix and starts 89, 75, 50, 18.
template <int N> inline int32_t M(int k, int n)
{
    return AC_TRANSFORM[k * (32 / N)][n];
}

// One-dimensional inverse DCT of N inputs (stride apart) by even/odd split.
template <int N> void InvDct1d(const int32_t *in, int32_t *out)
{
    // The recursion ends here with the 4-point butterfly written out, so the smallest N is 4.
    // Inputs are read from consecutive elements, so the caller gathers each column or row first.
    if constexpr (N == 4) {
        const int32_t e0 = 64 * (in[0] + in[2]);
        const int32_t e1 = 64 * (in[0] - in[2]);
        const int32_t o0 = 83 * in[1] + 36 * in[3];
        const int32_t o1 = 36 * in[1] - 83 * in[3];
        out[0] = e0 + o0;
        out[1] = e1 + o1;
        out[2] = e1 - o1;
        out[3] = e0 - o0;
    } else {
        int32_t even[N / 2], e[N / 2];
        for (int i = 0; i < N / 2; ++i) {
            // Even-numbered coefficients form an N/2-point DCT of their own, because row 2i of the
            // N-point matrix equals row i of the N/2-point one over the first half.
            even[i] = in[2 * i];
        }
        InvDct1d<N / 2>(even, e);
        for (int k = 0; k < N / 2; ++k) {
            int32_t o = 0;
            for (int j = 1; j < N; j += 2) {
                o += M<N>(j, k) * in[j];
            }
            out[k] = e[k] + o;
            // Even basis rows are symmetric about the centre and odd ones antisymmetric, so the
            // mirrored output needs only the sign of o flipped.
            out[N - 1 - k] = e[k] - o;
        }
    }
}

// Adds the inverse transform of the packed N x N block c to the prediction in dst. The block is
// overwritten by the first stage, so its coefficients cannot be used again. A lone DC of 64 with
// 8-bit samples gives (4096 + 64) >> 7 = 32, then (2048 + 2048) >> 12 = 1 on every sample.
template <typename P, int N, bool kDstMode>
void ITransformT(int32_t stride, int16_t *c, P *dst, int32_t columnExtent)
{
    // Equals 20 minus the bit depth; a 16-bit sample type means 10 bits here.
    constexpr int32_t bdShift = sizeof(P) == 1 ? 12 : 10;
    // Small blocks ignore columnExtent. For 16 and 32 it must not exceed N, and coefficients in
    // columns at or past it are dropped, so it has to cover the last nonzero column.
    const int nc = N >= 16 ? columnExtent : N;
    int32_t in[N], out[N];
    // First stage: columns, shift 7 with a 16-bit clip, written back in place.
    for (int x = 0; x < nc; ++x) {
        for (int k = 0; k < N; ++k) {
            in[k] = c[k * N + x];
        }
        if constexpr (kDstMode) {
            for (int y = 0; y < 4; ++y) {
                out[y] = kDst[0][y] * in[0] + kDst[1][y] * in[1] + kDst[2][y] * in[2] + kDst[3][y] * in[3];
            }
        } else {
            InvDct1d<N>(in, out);
        }
        for (int y = 0; y < N; ++y) {
            c[y * N + x] = static_cast<int16_t>(AvClipInt16C((out[y] + 64) >> 7));
        }
    }
    // Second stage: rows.
    for (int y = 0; y < N; ++y) {
        for (int k = 0; k < N; ++k) {
            // Columns past nc skipped the first stage and contribute zero, whatever c holds there.
            in[k] = k < nc ? c[y * N + k] : 0;
        }
        if constexpr (kDstMode) {
            for (int x = 0; x < 4; ++x) {
                out[x] = kDst[0][x] * in[0] + kDst[1][x] * in[1] + kDst[2][x] * in[2] + kDst[3][x] * in[3];
            }
        } else {
            InvDct1d<N>(in, out);
        }
        P *row = dst + y * stride;
        for (int x = 0; x < N; ++x) {
            // Adding half the divisor before the shift rounds to nearest.
            const int32_t r = AvClipInt16C((out[x] + (1 << (bdShift - 1))) >> bdShift);
            row[x] = ClipPel<P>(row[x] + r);
        }
    }
}

// Handles a 4x4 block only and ignores the column extent. The single shift folds the standard's
// left shift by 7 into the second-stage shift: 12 - 7 = 5 for 8 bits, 10 - 7 = 3 for 10 bits. At 8
// bits a coefficient of 40 becomes (40 + 16) >> 5 = 1.
template <typename P> void ITransformSkipT(int32_t stride, int16_t *c, P *dst, int32_t)
{
    constexpr int32_t shift = sizeof(P) == 1 ? 5 : 3;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int32_t r = (c[y * 4 + x] + (1 << (shift - 1))) >> shift;
            dst[y * stride + x] = ClipPel<P>(dst[y * stride + x] + r);
        }
    }
}

// Scales the first count coefficients in place with one multiplier that already includes the QP's
// power of two; later entries stay as they are. With Shift 1, level 3 and scale 40 give (120 + 1)
// >> 1 = 60.
template <int Shift> void IQuantFlatT(int32_t count, uint32_t scale, int16_t *c)
{
    const int32_t s = static_cast<int32_t>(scale);
    for (int32_t i = 0; i < count; ++i) {
        // The clip comes after the shift, so level times scale plus rounding must itself fit in 32
        // bits.
        const int32_t v = c[i] * s + (1 << (Shift - 1));
        c[i] = static_cast<int16_t>(AvClipInt16C(v >> Shift));
    }
}

// Dequantises with one factor per coefficient, f[i] matching c[i]. The QP's power of two and the
// normalising shift are merged into one net shift, left or right.
template <int BdShift> void IQuantScalingT(int32_t count, const int16_t *f, int32_t qpPer, int16_t *c)
{
    // Equality belongs here: a net shift of 0 needs no rounding, and the other branch would
    // compute 1 << -1. With BdShift 5 and qpPer 6, level 10 and factor 640 give 6400 * 2 = 12800.
    if (qpPer >= BdShift) {
        const int32_t sh = qpPer - BdShift;
        for (int32_t i = 0; i < count; ++i) {
            // Clipping the product first keeps the shifted value in 32 bits.
            const int32_t p = AvClipInt16C(static_cast<int32_t>(c[i]) * f[i]);
            // Multiplying avoids left-shifting a negative value. The earlier clip does not change
            // the result, since a product already out of range only grows and saturates the same
            // way.
            c[i] = static_cast<int16_t>(AvClipInt16C(p * (1 << sh)));
        }
    } else {
        const int32_t sh = BdShift - qpPer;
        // With BdShift 5 and qpPer 2 the net shift is 3, so level 10 and factor 640 give (6400 +
        // 4) >> 3 = 800.
        const int32_t add = 1 << (sh - 1);
        for (int32_t i = 0; i < count; ++i) {
            c[i] = static_cast<int16_t>(AvClipInt16C((c[i] * f[i] + add) >> sh));
        }
    }
}

} // namespace


int32_t AvClipInt16C(int32_t v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// The kernels by name.
void IQuant4x4Scaling(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs)
{
    // The shift starts at 5 for 4x4 and grows by one with each doubling of the block size.
    IQuantScalingT<5>(count, factors, qpPer, coeffs);
}

void IQuant8x8Scaling(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs)
{
    IQuantScalingT<6>(count, factors, qpPer, coeffs);
}

void IQuant16x16Scaling(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs)
{
    IQuantScalingT<7>(count, factors, qpPer, coeffs);
}

void IQuant32x32Scaling(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs)
{
    IQuantScalingT<8>(count, factors, qpPer, coeffs);
}

void IQuant4x4_ScalingBit10(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs)
{
    // Ten-bit variants shift by 2 more than the 8-bit kernel of the same size, one for each extra
    // bit of depth.
    IQuantScalingT<7>(count, factors, qpPer, coeffs);
}

void IQuant8x8_ScalingBit10(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs)
{
    IQuantScalingT<8>(count, factors, qpPer, coeffs);
}

void IQuant16x16_ScalingBit10(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs)
{
    IQuantScalingT<9>(count, factors, qpPer, coeffs);
}

void IQuant32x32_ScalingBit10(int32_t count, const int16_t *factors, int32_t qpPer, int16_t *coeffs)
{
    IQuantScalingT<10>(count, factors, qpPer, coeffs);
}

void IQuant4x4(int32_t count, uint32_t scale, int16_t *coeffs)
{
    // Flat shifts are 4 less than the scaling-list ones, because the flat weight of 16 is
    // cancelled out of both multiplier and shift.
    IQuantFlatT<1>(count, scale, coeffs);
}

void IQuant8x8(int32_t count, uint32_t scale, int16_t *coeffs)
{
    IQuantFlatT<2>(count, scale, coeffs);
}

void IQuant16x16(int32_t count, uint32_t scale, int16_t *coeffs)
{
    IQuantFlatT<3>(count, scale, coeffs);
}

void IQuant32x32(int32_t count, uint32_t scale, int16_t *coeffs)
{
    IQuantFlatT<4>(count, scale, coeffs);
}

void IQuant4x4Bit10(int32_t count, uint32_t scale, int16_t *coeffs)
{
    IQuantFlatT<3>(count, scale, coeffs);
}

void IQuant8x8Bit10(int32_t count, uint32_t scale, int16_t *coeffs)
{
    IQuantFlatT<4>(count, scale, coeffs);
}

void IQuant16x16Bit10(int32_t count, uint32_t scale, int16_t *coeffs)
{
    IQuantFlatT<5>(count, scale, coeffs);
}

void IQuant32x32Bit10(int32_t count, uint32_t scale, int16_t *coeffs)
{
    IQuantFlatT<6>(count, scale, coeffs);
}

void ITransform4x4Luma(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    // The only 8-bit entry that selects the kDst matrix; the plain 4x4 kernel below uses the DCT.
    ITransformT<uint8_t, 4, true>(stride, coeffs, dst, columnExtent);
}

void ITransform4x4(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    ITransformT<uint8_t, 4, false>(stride, coeffs, dst, columnExtent);
}

void ITransform8x8(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    ITransformT<uint8_t, 8, false>(stride, coeffs, dst, columnExtent);
}

void ITransform16x16(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    ITransformT<uint8_t, 16, false>(stride, coeffs, dst, columnExtent);
}

void ITransform32x32(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    ITransformT<uint8_t, 32, false>(stride, coeffs, dst, columnExtent);
}

void ITransformSkip(int32_t stride, int16_t *coeffs, uint8_t *dst, int32_t columnExtent)
{
    ITransformSkipT<uint8_t>(stride, coeffs, dst, columnExtent);
}

void ITransform4x4LumaBit10(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    ITransformT<uint16_t, 4, true>(stride, coeffs, dst, columnExtent);
}

void ITransform4x4Bit10(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    ITransformT<uint16_t, 4, false>(stride, coeffs, dst, columnExtent);
}

void ITransform8x8Bit10(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    ITransformT<uint16_t, 8, false>(stride, coeffs, dst, columnExtent);
}

void ITransform16x16Bit10(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    ITransformT<uint16_t, 16, false>(stride, coeffs, dst, columnExtent);
}

void ITransform32x32Bit10(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    ITransformT<uint16_t, 32, false>(stride, coeffs, dst, columnExtent);
}

void ITransformSkipBit10(int32_t stride, int16_t *coeffs, uint16_t *dst, int32_t columnExtent)
{
    ITransformSkipT<uint16_t>(stride, coeffs, dst, columnExtent);
}
