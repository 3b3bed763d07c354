// Portable dequantisation and inverse DCT-II of 4x4 to 32x32 blocks.
#include <algorithm>

#include "recon/recon_kernels.h"
#include "recon/recon_tables.h"

// Turns quantised coefficients into a residual and adds it to the prediction already in the
// picture. The dequantiser rewrites the coefficient array in place and must run first, as the
// transforms read that same array. Square blocks run one transposing pass twice, using the
// symmetry of the basis to halve the work; other shapes use plain matrix products. Both routes
// share the same shifts and clipping limits.
static_assert((-5 >> 1) == -3, "the transforms rely on arithmetic right shifts");

namespace {

inline int16_t Clip16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Selects the basis at compile time. Only the four sizes below are defined, so another N fails to
// link.
template <int N> const int8_t (*Matrix())[N];
template <> const int8_t (*Matrix<4>())[4] { return SVAC3_ITRANS_M4; }
template <> const int8_t (*Matrix<8>())[8] { return SVAC3_ITRANS_M8; }
template <> const int8_t (*Matrix<16>())[16] { return SVAC3_ITRANS_M16; }
template <> const int8_t (*Matrix<32>())[32] { return SVAC3_ITRANS_M32; }

// Each pass transposes, so two of them restore the original orientation. The second clamps the
// residual to 9 signed bits before it is added: 200 + 100 ends as 255.
template <int N> void ITrans(int32_t stride, int16_t *coef, uint8_t *dst)
{
    int16_t t1[N * N];
    int16_t t2[N * N];
    svac3_itrans_pass<N>(coef, t1, 5, 32767, -32768);
    svac3_itrans_pass<N>(t1, t2, 12, 255, -256);
    for (int y = 0; y < N; ++y) {
        uint8_t *row = dst + static_cast<intptr_t>(y) * stride;
        for (int x = 0; x < N; ++x) {
            row[x] = static_cast<uint8_t>(std::clamp(row[x] + t2[y * N + x], 0, 255));
        }
    }
}

} // namespace

void inv_quant_common(int32_t count, int32_t scale, int32_t shift, int16_t *coef)
{
    // A shift of 0 needs no rounding, and 1 << -1 would be undefined. Example: 10 * 40 with shift
    // 3 gives (400 + 4) >> 3 = 50.
    const int32_t round = shift > 0 ? 1 << (shift - 1) : 0;
    for (int32_t i = 0; i < count; ++i) {
        coef[i] = Clip16((coef[i] * scale + round) >> shift);
    }
}

// Nothing calls slot 3; it dequantises and then scales by 181 / 256 (1 / sqrt 2).
void inv_quant_ref_common(int32_t count, int32_t scale, int32_t shift, int16_t *coef)
{
    const int32_t round = shift > 0 ? 1 << (shift - 1) : 0;
    for (int32_t i = 0; i < count; ++i) {
        // iqit_block selects this when log2w + log2h is odd, as for 8x4. Clamping before the 181 /
        // 256 step affects the result: 40000 becomes 32767, then 23167 rather than 28281.
        const int32_t v = std::clamp((coef[i] * scale + round) >> shift, -32768, 32767);
        coef[i] = Clip16((v * 181 + 128) >> 8);
    }
}

template <int N> void svac3_itrans_pass(const int16_t *src, int16_t *dst, int shift, int max, int min)
{
    const int8_t(*m)[N] = Matrix<N>();
    const int32_t round = 1 << (shift - 1);
    // Even / odd halves: even rows of M_N are symmetric in n, odd rows antisymmetric.
    for (int u = 0; u < N; ++u) {
        // One even and one odd sum give two outputs: for N = 4, y = 0 fills samples 0 and 3, y = 1
        // fills 1 and 2. src and dst must not overlap, since row u is written before later columns
        // are read.
        for (int y = 0; y < N / 2; ++y) {
            int32_t even = 0;
            int32_t odd = 0;
            for (int v = 0; v < N; v += 2) {
                even += m[v][y] * src[v * N + u];
                odd += m[v + 1][y] * src[(v + 1) * N + u];
            }
            dst[u * N + y] = static_cast<int16_t>(std::clamp((even + odd + round) >> shift, min, max));
            dst[u * N + N - 1 - y] = static_cast<int16_t>(std::clamp((even - odd + round) >> shift, min, max));
        }
    }
}

// The template body lives only here, so these instances let code that sees just the header's
// declaration link.
template void svac3_itrans_pass<4>(const int16_t *, int16_t *, int, int, int);
template void svac3_itrans_pass<8>(const int16_t *, int16_t *, int, int, int);
template void svac3_itrans_pass<16>(const int16_t *, int16_t *, int, int, int);
template void svac3_itrans_pass<32>(const int16_t *, int16_t *, int, int, int);

#define SVAC3_DEFINE_ITRANS(n) extern const Svac3ITransFxn svac3_itrans##n = ITrans<n>;
SVAC3_SQUARE_SIZES(SVAC3_DEFINE_ITRANS)

namespace {

// Run-time choice of the same tables, flattened with one row per frequency. The default also takes
// values outside 2..5, so callers must stay in that range.
const int8_t *MatrixOf(int log2n)
{
    switch (log2n) {
    case 2: return &SVAC3_ITRANS_M4[0][0];
    case 3: return &SVAC3_ITRANS_M8[0][0];
    case 4: return &SVAC3_ITRANS_M16[0][0];
    default: return &SVAC3_ITRANS_M32[0][0];
    }
}

} // namespace

// w x h: the h-point transform down each of the w columns, then the w-point
// transform along each of the h rows, with the shifts of the square blocks.
void svac3_itrans_rect(int32_t stride, int16_t *coef, uint8_t *dst, int32_t log2w, int32_t log2h)
{
    const int w = 1 << log2w, h = 1 << log2h;
    const int8_t *mw = MatrixOf(log2w);
    const int8_t *mh = MatrixOf(log2h);
    // Keeps the layout of coef, with row stride w and no transposition, so the second pass reads
    // along rows. Sides may not exceed 32.
    int16_t t[32 * 32];
    for (int y = 0; y < h; ++y) {
        for (int u = 0; u < w; ++u) {
            int32_t sum = 0;
            for (int v = 0; v < h; ++v) sum += mh[v * h + y] * coef[v * w + u];
            t[y * w + u] = Clip16((sum + 16) >> 5);
        }
    }
    for (int y = 0; y < h; ++y) {
        uint8_t *row = dst + static_cast<intptr_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            int32_t sum = 0;
            for (int u = 0; u < w; ++u) sum += mw[u * w + x] * t[y * w + u];
            const int e = std::clamp((sum + 2048) >> 12, -256, 255);
            row[x] = static_cast<uint8_t>(std::clamp(row[x] + e, 0, 255));
        }
    }
}
