// Intra predictors, reference smoothing and PCM reconstruction (portable).
#include <cstdlib>

#include "recon/dsp_kernels.h"
#include "recon/kernel_util.h"


namespace {

// Maps the block widths 4, 8, 16 and 32 to the shifts 2 to 5. Any other N also yields 5, so the
// kernels below may only be instantiated for these four widths.
template <int N> constexpr int Log2()
{
    return N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
}

// Averages a horizontal and a vertical linear ramp. The samples just past the block, top[N] and
// left[N], serve as the far ends, so both arrays must be filled at least up to index N. Strides
// here and in the other kernels count samples of type P, not bytes.
template <typename P, int N> void PlanarT(P *top, P *left, int32_t stride, P *dst)
{
    constexpr int k = Log2<N>();
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            // The four weights add up to 2N, which is why the shift is k + 1 and the rounding term
            // is N. For N = 4 at x = y = 0 this is (3 * left[0] + top[4] + 3 * top[0] + left[4] +
            // 4) >> 3. A weighted mean cannot leave the sample range, so no clip is needed.
            dst[y * stride + x] = static_cast<P>(((N - 1 - x) * left[y] + (x + 1) * top[N] + (N - 1 - y) * top[x] +
                                                  (y + 1) * left[N] + N) >> (k + 1));
        }
    }
}

// Fills the block with the mean of N samples above and N to the left, then blends the first row
// and column towards their neighbours when flag is 0. The driver passes the colour component as
// flag, so only luma blocks below 32x32 get the blend.
template <typename P, int N> void DcT(int32_t flag, P *top, P *left, int32_t stride, P *dst)
{
    constexpr int k = Log2<N>();
    // Starting at N, half of the 2N samples summed, makes the later shift round to nearest. With N
    // = 4, top all 100 and left all 60, the sum is 644 and dc is 80.
    int32_t sum = N;
    for (int i = 0; i < N; ++i) {
        sum += top[i] + left[i];
    }
    const int32_t dc = sum >> (k + 1);
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = static_cast<P>(dc);
        }
    }
    // The edge pass overwrites samples of the flat fill, so it has to come second. With the same
    // 100 and 60 inputs, the first row becomes (100 + 240 + 2) >> 2 = 85, the first column 75, and
    // the corner sample, which mixes both sides, 80.
    if (flag == 0 && N < 32) {
        dst[0] = static_cast<P>((left[0] + 2 * dc + top[0] + 2) >> 2);
        for (int x = 1; x < N; ++x) {
            dst[x] = static_cast<P>((top[x] + 3 * dc + 2) >> 2);
        }
        for (int y = 1; y < N; ++y) {
            dst[y * stride] = static_cast<P>((left[y] + 3 * dc + 2) >> 2);
        }
    }
}

// Repeats the row above down the block. For flag 0 and N below 32, the first column also follows
// the brightness change along the left edge, measured from the corner left[-1].
template <typename P, int N> void VerT(int32_t flag, P *top, P *left, int32_t stride, P *dst)
{
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = top[x];
        }
    }
    if (flag == 0 && N < 32) {
        for (int y = 0; y < N; ++y) {
            // Adding a difference can go below zero or above the maximum, hence the clip, unlike
            // in the averaging kernels. The shift rounds negative halves down: top[0] = 100,
            // left[y] = 51 and a corner of 60 give -9 >> 1 = -5, so 95.
            dst[y * stride] = ClipPel<P>(top[0] + ((left[y] - left[-1]) >> 1));
        }
    }
}

// The transposed counterpart of VerT. It takes the corner from top[-1] where VerT takes it from
// left[-1], so the caller has to store the same corner in both arrays.
template <typename P, int N> void HorT(int32_t flag, P *top, P *left, int32_t stride, P *dst)
{
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = left[y];
        }
    }
    if (flag == 0 && N < 32) {
        for (int x = 0; x < N; ++x) {
            dst[x] = ClipPel<P>(left[0] + ((top[x] - top[-1]) >> 1));
        }
    }
}

// Follows the 45 degree diagonal down from the upper right. The highest index read is 2N - 1, the
// last above-right reference, and no interpolation is needed because each step moves by a whole
// sample. The left array is not used.
template <typename P, int N> void Angle34T(int32_t, P *top, P *, int32_t stride, P *dst)
{
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = top[x + y + 1];
        }
    }
}

// Mirror image of Angle34T along the left column: it reads left[1] to left[2N - 1] and ignores the
// top array.
template <typename P, int N> void Angle2T(int32_t, P *, P *left, int32_t stride, P *dst)
{
    for (int x = 0; x < N; ++x) {
        for (int y = 0; y < N; ++y) {
            dst[y * stride + x] = left[x + y + 1];
        }
    }
}

// Predicts along the diagonal from the upper left by laying the left column out in front of the
// top row, so that one index, x - y - 1, covers both sides and the corner.
template <typename P, int N> void Angle18T(int32_t, P *top, P *left, int32_t stride, P *dst)
{
    for (int i = 0; i < N; ++i) {
        // Writes into the caller's top array down to index -(N + 1), so that much room must exist
        // in front of element 0. The corner at top[-1] stays in place: x == y reads it, and x - y
        // == -1 reads left[0].
        top[-2 - i] = left[i];
    }
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = top[x - y - 1];
        }
    }
}

// General directional predictor, with the angle given in 1/32 sample per row or column. Modes from
// 18 up project onto the top row, lower ones onto the left column with the output transposed, so
// one loop serves both. Valid modes are 2 to 34, since mode - 2 indexes the angle table. The first
// argument is ignored.
template <typename P, int N> void AngularT(int32_t, int32_t mode, P *top, P *left, int32_t stride, P *dst)
{
    const int32_t a = I_INTRA_PRED_ANGLE[mode - 2];
    const bool vertical = mode >= 18;
    P *main = vertical ? top : left;
    P *side = vertical ? left : top;
    // With a negative angle the projection can run past the corner into the other side. If the
    // furthest whole step is -1, only main[-1], the corner, is touched and no extension is needed.
    if (a < 0 && ((N * a) >> 5) < -1) {
        const int32_t inv = I_INV_ANGLE[mode - 11];
        // Projects side samples onto the extension of main, using an inverse angle scaled by 256.
        // For N = 8 and a = -26, j runs from -208 >> 5 = -7 to -1 and fills main[-8] to main[-2].
        // With inv = -315, j = -1 picks side[(443 >> 8) - 1] = side[0] and j = -2 picks side[1].
        // This changes the caller's array below index -1.
        for (int j = (N * a) >> 5; j <= -1; ++j) {
            main[j - 1] = side[((j * inv + 128) >> 8) - 1];
        }
    }
    for (int i = 0; i < N; ++i) {
        const int32_t pos = (i + 1) * a;
        // The arithmetic shift and the mask split negative positions consistently: pos = -26 gives
        // idx = -1 and f = 6, since -32 + 6 = -26. The first sample is then 26 parts main[-1] and
        // 6 parts main[0].
        const int32_t idx = pos >> 5;
        const int32_t f = pos & 31;
        for (int j = 0; j < N; ++j) {
            // The two weights total 32, so the result stays between the two references and needs
            // no clip. The second reference is read even when f is 0, where it has no weight.
            const int32_t v = ((32 - f) * main[idx + j] + f * main[idx + j + 1] + 16) >> 5;
            if (vertical) {
                dst[i * stride + j] = static_cast<P>(v);
            } else {
                dst[j * stride + i] = static_cast<P>(v);
            }
        }
    }
}

// Smooths the 4n + 1 references in place with a 1-2-1 filter that runs from the bottom of left
// through the corner to the end of top. The outermost samples, left[2n - 1] and top[2n - 1], have
// only one neighbour and stay unchanged. The corner is read from left[-1] only, so top[-1] must
// hold the same value on entry.
template <typename P> void FilterNeighbourT(P *left, P *top, int32_t n)
{
    const int32_t corner = left[-1];
    // left[0] and top[0] are saved first because both arrays are overwritten before or after the
    // corner is computed, and the corner has to use their unfiltered values. With left[0] = 100,
    // corner 80 and top[0] = 90 it becomes 352 >> 2 = 88.
    const int32_t l0 = left[0];
    const int32_t t0 = top[0];
    // Left side from the bottom up, each from unfiltered neighbours.
    int32_t below = left[2 * n - 1];
    for (int i = 2 * n - 2; i >= 0; --i) {
        const int32_t cur = left[i];
        const int32_t above = i > 0 ? left[i - 1] : corner;
        left[i] = static_cast<P>((below + 2 * cur + above + 2) >> 2);
        below = cur;
    }
    const P c = static_cast<P>((l0 + 2 * corner + t0 + 2) >> 2);
    // prev carries the unfiltered predecessor, because top[i - 1] has already been replaced by the
    // time it is needed; top[i + 1] is still original.
    int32_t prev = corner;
    for (int i = 0; i <= 2 * n - 2; ++i) {
        const int32_t cur = top[i];
        top[i] = static_cast<P>((top[i + 1] + 2 * cur + prev + 2) >> 2);
        prev = cur;
    }
    // Both copies of the corner are updated together so that kernels reading either one agree.
    left[-1] = c;
    top[-1] = c;
}

// Number of modes between the given one and the nearer of pure horizontal (10) and pure vertical
// (26). Modes 2, 18 and 34 give 8, the largest value for a directional mode; planar (0) gives 10
// and DC (1) gives 9.
inline int32_t ModeDistance(int32_t mode)
{
    const int32_t a = std::abs(mode - 26);
    const int32_t b = std::abs(mode - 10);
    return a < b ? a : b;
}

// Chooses between no smoothing, the 1-2-1 filter and, for 32x32 only, a straight-line replacement.
// DC has distance 9 and passes every limit here, so this function does not exclude it; the driver
// consults its own per-mode table before calling.
template <typename P, int N> void FilterRefT(int32_t strong, int32_t mode, P *left, P *top)
{
    const int32_t d = ModeDistance(mode);
    // Modes close to horizontal or vertical keep their sharp references, and the band shrinks as
    // blocks grow: at 8x8 only distance 8 and above is filtered, at 16x16 modes 9 to 11 and 25 to
    // 27 are skipped, at 32x32 just 10 and 26.
    const int32_t limit = N == 8 ? 7 : (N == 16 ? 1 : 0);
    if (d <= limit) {
        return;
    }
    if (N == 32 && strong) {
        // The flatness threshold scales with sample depth: 8 for 8-bit samples, and 32 for the
        // wider type, which fits 10-bit content.
        const int32_t thr = sizeof(P) == 1 ? 8 : 32;
        // Tests how far the middle sample lies from the line between corner and end. With corner
        // 100 and end 164, the middle must be between 129 and 135 for the difference to stay below
        // 8. Both edges must pass, otherwise the ordinary filter runs.
        const int32_t cl = left[-1] + left[63] - 2 * left[31];
        const int32_t ct = top[-1] + top[63] - 2 * top[31];
        if (std::abs(cl) < thr && std::abs(ct) < thr) {
            const int32_t c = top[-1];
            const int32_t t63 = top[63];
            const int32_t l63 = left[63];
            for (int i = 0; i < 63; ++i) {
                // The weights sum to 64. From corner 100 to end 164, i = 0 gives 101 and i = 31
                // gives 132. The corner and sample 63 are the anchors and are left as they are.
                top[i] = static_cast<P>(((63 - i) * c + (i + 1) * t63 + 32) >> 6);
            }
            for (int i = 0; i < 63; ++i) {
                left[i] = static_cast<P>(((63 - i) * c + (i + 1) * l63 + 32) >> 6);
            }
            return;
        }
    }
    FilterNeighbourT<P>(left, top, N);
}

// Copies uncompressed samples from a tightly packed N by N array into the picture. Values are
// narrowed to P without shift or clip, so they must already be at the output depth.
template <typename P, int N> void PcmT(int32_t stride, const int16_t *pcm, P *dst)
{
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = static_cast<P>(pcm[y * N + x]);
        }
    }
}

} // namespace

// n is the block width, while each array must hold 2n samples plus the corner at index -1.
void FilterNeighbourProcess(uint8_t *left, uint8_t *top, int32_t n)
{
    FilterNeighbourT<uint8_t>(left, top, n);
}

void FilterNeighbourProcessBit10(uint16_t *left, uint16_t *top, int32_t n)
{
    FilterNeighbourT<uint16_t>(left, top, n);
}

// The kernels by name.
void PlanarPred4x4(uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    PlanarT<uint8_t, 4>(top, left, stride, dst);
}

// The flag is accepted but has no effect on the angular kernel at any size.
void AugularPred4x4(int32_t flag, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    AngularT<uint8_t, 4>(flag, mode, top, left, stride, dst);
}

void DCPred4x4(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    DcT<uint8_t, 4>(flag, top, left, stride, dst);
}

void VerPred4x4(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    VerT<uint8_t, 4>(flag, top, left, stride, dst);
}

void HorPred4x4(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    HorT<uint8_t, 4>(flag, top, left, stride, dst);
}

// Both flag and left are unused here; the parameters keep the shape shared with the DC, horizontal
// and vertical kernels, which the driver calls through one function type.
void Angle34Pred4x4(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle34T<uint8_t, 4>(flag, top, left, stride, dst);
}

void Angle2Pred4x4(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle2T<uint8_t, 4>(flag, top, left, stride, dst);
}

void Angle18Pred4x4(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle18T<uint8_t, 4>(flag, top, left, stride, dst);
}

void GetRecFromPcm4x4(int32_t stride, const int16_t *pcm, uint8_t *dst)
{
    PcmT<uint8_t, 4>(stride, pcm, dst);
}

void PlanarPred8x8(uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    PlanarT<uint8_t, 8>(top, left, stride, dst);
}

void AugularPred8x8(int32_t flag, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    AngularT<uint8_t, 8>(flag, mode, top, left, stride, dst);
}

void DCPred8x8(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    DcT<uint8_t, 8>(flag, top, left, stride, dst);
}

void VerPred8x8(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    VerT<uint8_t, 8>(flag, top, left, stride, dst);
}

void HorPred8x8(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    HorT<uint8_t, 8>(flag, top, left, stride, dst);
}

void Angle34Pred8x8(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle34T<uint8_t, 8>(flag, top, left, stride, dst);
}

void Angle2Pred8x8(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle2T<uint8_t, 8>(flag, top, left, stride, dst);
}

void Angle18Pred8x8(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle18T<uint8_t, 8>(flag, top, left, stride, dst);
}

void GetRecFromPcm8x8(int32_t stride, const int16_t *pcm, uint8_t *dst)
{
    PcmT<uint8_t, 8>(stride, pcm, dst);
}

void PlanarPred16x16(uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    PlanarT<uint8_t, 16>(top, left, stride, dst);
}

void AugularPred16x16(int32_t flag, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    AngularT<uint8_t, 16>(flag, mode, top, left, stride, dst);
}

void DCPred16x16(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    DcT<uint8_t, 16>(flag, top, left, stride, dst);
}

void VerPred16x16(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    VerT<uint8_t, 16>(flag, top, left, stride, dst);
}

void HorPred16x16(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    HorT<uint8_t, 16>(flag, top, left, stride, dst);
}

void Angle34Pred16x16(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle34T<uint8_t, 16>(flag, top, left, stride, dst);
}

void Angle2Pred16x16(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle2T<uint8_t, 16>(flag, top, left, stride, dst);
}

void Angle18Pred16x16(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle18T<uint8_t, 16>(flag, top, left, stride, dst);
}

void GetRecFromPcm16x16(int32_t stride, const int16_t *pcm, uint8_t *dst)
{
    PcmT<uint8_t, 16>(stride, pcm, dst);
}

void PlanarPred32x32(uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    PlanarT<uint8_t, 32>(top, left, stride, dst);
}

void AugularPred32x32(int32_t flag, int32_t mode, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    AngularT<uint8_t, 32>(flag, mode, top, left, stride, dst);
}

// At this size the flag changes nothing, because the edge blend is limited to N below 32; the same
// holds for the 32x32 vertical and horizontal kernels.
void DCPred32x32(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    DcT<uint8_t, 32>(flag, top, left, stride, dst);
}

void VerPred32x32(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    VerT<uint8_t, 32>(flag, top, left, stride, dst);
}

void HorPred32x32(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    HorT<uint8_t, 32>(flag, top, left, stride, dst);
}

void Angle34Pred32x32(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle34T<uint8_t, 32>(flag, top, left, stride, dst);
}

void Angle2Pred32x32(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle2T<uint8_t, 32>(flag, top, left, stride, dst);
}

// The deepest write in front of the top array: with N = 32 it reaches top[-33].
void Angle18Pred32x32(int32_t flag, uint8_t *top, uint8_t *left, int32_t stride, uint8_t *dst)
{
    Angle18T<uint8_t, 32>(flag, top, left, stride, dst);
}

void GetRecFromPcm32x32(int32_t stride, const int16_t *pcm, uint8_t *dst)
{
    PcmT<uint8_t, 32>(stride, pcm, dst);
}

// strong is ignored at this size, since the straight-line replacement exists only for 32x32.
void FilterRefPixel8x8(int32_t strong, int32_t mode, uint8_t *left, uint8_t *top)
{
    FilterRefT<uint8_t, 8>(strong, mode, left, top);
}

void FilterRefPixel16x16(int32_t strong, int32_t mode, uint8_t *left, uint8_t *top)
{
    FilterRefT<uint8_t, 16>(strong, mode, left, top);
}

void FilterRefPixel32x32(int32_t strong, int32_t mode, uint8_t *left, uint8_t *top)
{
    FilterRefT<uint8_t, 32>(strong, mode, left, top);
}

// From here on the same templates run on 16-bit samples. Strides still count samples, so a byte
// stride would have to be halved first.
void PlanarPred4x4Bit10(uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    PlanarT<uint16_t, 4>(top, left, stride, dst);
}

void AugularPred4x4Bit10(int32_t flag, int32_t mode, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    AngularT<uint16_t, 4>(flag, mode, top, left, stride, dst);
}

void DCPred4x4Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    DcT<uint16_t, 4>(flag, top, left, stride, dst);
}

void VerPred4x4Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    VerT<uint16_t, 4>(flag, top, left, stride, dst);
}

void HorPred4x4Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    HorT<uint16_t, 4>(flag, top, left, stride, dst);
}

void Angle34Pred4x4Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle34T<uint16_t, 4>(flag, top, left, stride, dst);
}

void Angle2Pred4x4Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle2T<uint16_t, 4>(flag, top, left, stride, dst);
}

void Angle18Pred4x4Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle18T<uint16_t, 4>(flag, top, left, stride, dst);
}

void GetRecFromPcm4x4Bit10(int32_t stride, const int16_t *pcm, uint16_t *dst)
{
    PcmT<uint16_t, 4>(stride, pcm, dst);
}

void PlanarPred8x8Bit10(uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    PlanarT<uint16_t, 8>(top, left, stride, dst);
}

void AugularPred8x8Bit10(int32_t flag, int32_t mode, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    AngularT<uint16_t, 8>(flag, mode, top, left, stride, dst);
}

void DCPred8x8Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    DcT<uint16_t, 8>(flag, top, left, stride, dst);
}

void VerPred8x8Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    VerT<uint16_t, 8>(flag, top, left, stride, dst);
}

void HorPred8x8Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    HorT<uint16_t, 8>(flag, top, left, stride, dst);
}

void Angle34Pred8x8Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle34T<uint16_t, 8>(flag, top, left, stride, dst);
}

void Angle2Pred8x8Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle2T<uint16_t, 8>(flag, top, left, stride, dst);
}

void Angle18Pred8x8Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle18T<uint16_t, 8>(flag, top, left, stride, dst);
}

void GetRecFromPcm8x8Bit10(int32_t stride, const int16_t *pcm, uint16_t *dst)
{
    PcmT<uint16_t, 8>(stride, pcm, dst);
}

void PlanarPred16x16Bit10(uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    PlanarT<uint16_t, 16>(top, left, stride, dst);
}

void AugularPred16x16Bit10(int32_t flag, int32_t mode, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    AngularT<uint16_t, 16>(flag, mode, top, left, stride, dst);
}

void DCPred16x16Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    DcT<uint16_t, 16>(flag, top, left, stride, dst);
}

void VerPred16x16Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    VerT<uint16_t, 16>(flag, top, left, stride, dst);
}

void HorPred16x16Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    HorT<uint16_t, 16>(flag, top, left, stride, dst);
}

void Angle34Pred16x16Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle34T<uint16_t, 16>(flag, top, left, stride, dst);
}

void Angle2Pred16x16Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle2T<uint16_t, 16>(flag, top, left, stride, dst);
}

void Angle18Pred16x16Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle18T<uint16_t, 16>(flag, top, left, stride, dst);
}

void GetRecFromPcm16x16Bit10(int32_t stride, const int16_t *pcm, uint16_t *dst)
{
    PcmT<uint16_t, 16>(stride, pcm, dst);
}

// The largest sum a 10-bit planar block can produce is 64 * 1023 + 32 = 65504, well inside the int
// arithmetic used.
void PlanarPred32x32Bit10(uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    PlanarT<uint16_t, 32>(top, left, stride, dst);
}

void AugularPred32x32Bit10(int32_t flag, int32_t mode, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    AngularT<uint16_t, 32>(flag, mode, top, left, stride, dst);
}

void DCPred32x32Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    DcT<uint16_t, 32>(flag, top, left, stride, dst);
}

void VerPred32x32Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    VerT<uint16_t, 32>(flag, top, left, stride, dst);
}

void HorPred32x32Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    HorT<uint16_t, 32>(flag, top, left, stride, dst);
}

void Angle34Pred32x32Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle34T<uint16_t, 32>(flag, top, left, stride, dst);
}

void Angle2Pred32x32Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle2T<uint16_t, 32>(flag, top, left, stride, dst);
}

void Angle18Pred32x32Bit10(int32_t flag, uint16_t *top, uint16_t *left, int32_t stride, uint16_t *dst)
{
    Angle18T<uint16_t, 32>(flag, top, left, stride, dst);
}

void GetRecFromPcm32x32Bit10(int32_t stride, const int16_t *pcm, uint16_t *dst)
{
    PcmT<uint16_t, 32>(stride, pcm, dst);
}

void FilterRefPixel8x8Bit10(int32_t strong, int32_t mode, uint16_t *left, uint16_t *top)
{
    FilterRefT<uint16_t, 8>(strong, mode, left, top);
}

void FilterRefPixel16x16Bit10(int32_t strong, int32_t mode, uint16_t *left, uint16_t *top)
{
    FilterRefT<uint16_t, 16>(strong, mode, left, top);
}

// The wider sample type selects the flatness threshold of 32 instead of 8; the mode limits are the
// same as for 8-bit samples.
void FilterRefPixel32x32Bit10(int32_t strong, int32_t mode, uint16_t *left, uint16_t *top)
{
    FilterRefT<uint16_t, 32>(strong, mode, left, top);
}
