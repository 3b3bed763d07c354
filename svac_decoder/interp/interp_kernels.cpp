// Portable interpolation kernels. One body per output form: uni-prediction
// (8-bit samples), first-list intermediate (sample x 64 as int16, -8192 for
// 2-D luma) and averaging with a first-list intermediate.
#include <algorithm>

#include "interp/interp_kernels.h"

namespace {

// The luma taps built into the code (the same rows as I_QPEL_COEFF).
constexpr int32_t kQpel[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 57, 19, -7, 3, -1},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {-1, 3, -7, 19, 57, -10, 4, -1},
};

// The scratch rows of the 2-D kernels and the first-list block read by averaging both step 64
// entries per row, so w must not exceed 64, and a first-list block meant for averaging must be
// written with a stride of 64.
constexpr int kRow = 64;       // intermediate row length
// The half-sample taps have positive sum 88 and negative sum -24, so a 2-D result can reach 33150,
// past the int16 limit of 32767; with the bias the range is about -25022 to 24958. Because the
// taps sum to 64, the bias passes through the second pass unchanged.
constexpr int kBias2d = -8192; // keeps 2-D luma intermediates inside 16 bits

enum class Out { Uni, Wp, Avg };

// The clamp comes before the narrowing cast, which would otherwise wrap 256 to 0 and -1 to 255.
inline uint8_t Clip8(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Here row points at the output row inside the scratch buffer, so three rows above and four below
// it must already be filled. The shift brings the sum back to the sample x 64 scale.
template <int F> int32_t VerTaps(int32_t index, const int16_t *row)
{
    int32_t sum = 0;
    for (int k = 0; k < 8; ++k) sum += kQpel[F][k] * row[index + (k - 3) * kRow];
    return sum >> 6;
}

// Writes one block value v (sample x 64 scale, or t of a 2-D kernel).
template <Out O> struct Sink {
    void *dst;
    int32_t stride;
    const int16_t *first;
    int32_t offset;
    // The stride counts elements of the output type, not bytes, because dst is cast before it is
    // indexed.
    void Put(int r, int c, int32_t v) const
    {
        // Adding 32 rounds to nearest: 6432, which is 100.5 x 64, gives 6464 >> 6 = 101.
        if constexpr (O == Out::Uni) {
            static_cast<uint8_t *>(dst)[static_cast<intptr_t>(r) * stride + c] = Clip8((v + 32) >> 6);
        } else if constexpr (O == Out::Wp) {
            static_cast<int16_t *>(dst)[static_cast<intptr_t>(r) * stride + c] = static_cast<int16_t>(v);
        } else {
            // Two operands at x 64 add up to x 128, hence the shift by 7. Samples 100 and 103 give
            // (6400 + 6592 + 64) >> 7 = 102.
            static_cast<uint8_t *>(dst)[static_cast<intptr_t>(r) * stride + c] =
                Clip8((first[r * kRow + c] + v + offset) >> 7);
        }
    }
};

// In each filtered direction the source is read from 3 samples before the block to 4 after it, so
// the caller must provide that margin.
template <int FX, int FY, Out O>
void Luma(const Sink<O> &out, const uint8_t *src, int32_t ss, int32_t w, int32_t h)
{
    const auto S = [&](int r, int c) { return int32_t(src[static_cast<intptr_t>(r) * ss + c]); };
    if (w <= 0 || h <= 0) return;
    if constexpr (FX == 0 || FY == 0) {
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                int32_t v = 0;
                for (int k = 0; k < 8; ++k) {
                    v += FX ? kQpel[FX][k] * S(r, c + k - 3) : FY ? kQpel[FY][k] * S(r + k - 3, c) : 0;
                }
                // An unfiltered sample is scaled by 64 so that Put can treat it like a filtered
                // sum.
                out.Put(r, c, FX || FY ? v : 64 * S(r, c));
            }
        }
    } else {
        // The vertical taps need h + 7 rows, so h is limited to 64.
        int16_t buf[(64 + 7) * kRow];
        // Uni output goes straight to rounding without being stored in 16 bits, so it needs no
        // bias; averaging takes the bias out again through AvgOffset.
        const int32_t bias = O == Out::Uni ? 0 : kBias2d;
        for (int r = -3; r < h + 4; ++r) {
            for (int c = 0; c < w; ++c) {
                int32_t v = bias;
                for (int k = 0; k < 8; ++k) v += kQpel[FX][k] * S(r, c + k - 3);
                buf[(r + 3) * kRow + c] = static_cast<int16_t>(v);
            }
        }
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                const int16_t *row = buf + (r + 3) * kRow;
                const int32_t t = FY == 1 ? QuarterPelVer1(c, row) : FY == 2 ? QuarterPelVer2(c, row)
                                                                             : QuarterPelVer3(c, row);
                out.Put(r, c, t);
            }
        }
    }
}

// fx or fy of 0: no filtering in that direction. Taps read from I_EPEL_COEFF.
template <Out O>
void Chroma(const Sink<O> &out, const uint8_t *src, int32_t ss, int32_t w, int32_t h, int32_t fx, int32_t fy)
{
    // A filtered direction reads one sample before the block and two after it. Fractions run from
    // 1 to 7, and fraction f uses row f - 1.
    const auto S = [&](int r, int c) { return int32_t(src[static_cast<intptr_t>(r) * ss + c]); };
    if (w <= 0 || h <= 0) return;
    if (fx == 0 || fy == 0) {
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                int32_t v = 0;
                for (int k = 0; k < 4; ++k) {
                    v += fx ? I_EPEL_COEFF[fx - 1][k] * S(r, c + k - 1)
                            : fy ? I_EPEL_COEFF[fy - 1][k] * S(r + k - 1, c) : 0;
                }
                out.Put(r, c, fx || fy ? v : 64 * S(r, c));
            }
        }
        return;
    }
    // No bias is needed here: the chroma taps have positive sum 72 at most, which keeps both
    // passes within about 21000.
    int16_t buf[(64 + 3) * kRow];
    for (int r = -1; r < h + 2; ++r) {
        for (int c = 0; c < w; ++c) {
            int32_t v = 0;
            for (int k = 0; k < 4; ++k) v += I_EPEL_COEFF[fx - 1][k] * S(r, c + k - 1);
            buf[(r + 1) * kRow + c] = static_cast<int16_t>(v);
        }
    }
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            int32_t v = 0;
            // Source row r - 1 was stored at scratch row r, so tap k finds its row at r + k
            // without a further offset.
            for (int k = 0; k < 4; ++k) v += I_EPEL_COEFF[fy - 1][k] * buf[(r + k) * kRow + c];
            out.Put(r, c, v >> 6);
        }
    }
}

// Rounding 64 plus 8192 for each operand that carries the 2-D bias.
constexpr int32_t AvgOffset(bool twoD, int32_t flag)
{
    // With both operands biased, two samples of 100 are stored as -1792 each, and (-3584 + 16448)
    // >> 7 = 100.
    return 64 + (twoD ? 8192 : 0) + (flag ? 8192 : 0);
}

#include "interp/interp_forms.h"

} // namespace

int32_t QuarterPelVer1(int32_t index, const int16_t *row) { return VerTaps<1>(index, row); }
int32_t QuarterPelVer2(int32_t index, const int16_t *row) { return VerTaps<2>(index, row); }
int32_t QuarterPelVer3(int32_t index, const int16_t *row) { return VerTaps<3>(index, row); }

// Entry 12, for example, binds QuarterPelUnWp12 to QpelUni<1, 2> and QuarterPelWpAvg12 to
// QpelAvg<1, 2>.
#define SVAC3_BIND_LUMA(f, x, y)                                                                                 \
    extern const Svac3UnWpFxn QuarterPelUnWp##f = QpelUni<x, y>;                                                \
    extern const Svac3LumaWpAvgFxn QuarterPelWpAvg##f = QpelAvg<x, y>;
SVAC3_LUMA_FRACTIONS(SVAC3_BIND_LUMA)

// First-list luma kernels under their historical spellings.
extern const Svac3WpFxn QuarterPelWp00 = QpelWp<0, 0>, QuarterPelWp01 = QpelWp<0, 1>, QuarterPelWp02 = QpelWp<0, 2>,
                        QuarterPelWp03 = QpelWp<0, 3>, QuarterPelWp10 = QpelWp<1, 0>, QuarterPelwp11 = QpelWp<1, 1>,
                        QuarterPelwp12 = QpelWp<1, 2>, QuarterPelwp13 = QpelWp<1, 3>, QuarterPelWp20 = QpelWp<2, 0>,
                        QuarterPelWp21 = QpelWp<2, 1>, QuarterPelWp22 = QpelWp<2, 2>, QuarterPelWp23 = QpelWp<2, 3>,
                        QuarterPelwp30 = QpelWp<3, 0>, QuarterPelwp31 = QpelWp<3, 1>, QuarterPelwp32 = QpelWp<3, 2>,
                        QuarterPelwp33 = QpelWp<3, 3>;

SVAC3_BIND_CHROMA(EighthPelUnWp00, EighthPelUnWpX0, EighthPelUnWp0y, EighthPelUnWPXy, EighthPelWp00, EighthPelWPX0,
                  EighthPelWp0y, EighthPelWPXy, EighthPelWpAvg00, EighthPelWpAvgX0, EighthPelWpAvg0y, EighthPelWpAvgXy)
