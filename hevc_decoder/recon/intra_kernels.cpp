// Intra predictors, reference smoothing and PCM reconstruction (portable).
#include <cstdlib>

#include "recon/dsp_kernels.h"
#include "recon/kernel_util.h"

const uint8_t AUC_INTRA_PRED_FILTER[35] = {14, 0,  14, 12, 12, 12, 12, 12, 12, 8,  0,  8,
                                           12, 12, 12, 12, 12, 12, 14, 12, 12, 12, 12, 12,
                                           12, 8,  0,  8,  12, 12, 12, 12, 12, 12, 14};
const int32_t I_INTRA_PRED_ANGLE[33] = {32,  26,  21,  17,  13,  9,  5,  2,  0,  -2, -5, -9, -13, -17, -21, -26, -32,
                                        -26, -21, -17, -13, -9, -5, -2, 0,  2,  5,  9,  13, 17,  21,  26,  32};
const int32_t I_INV_ANGLE[15] = {-4096, -1638, -910, -630, -482, -390, -315, -256,
                                 -315,  -390,  -482, -630, -910, -1638, -4096};

namespace {

template <int N> constexpr int Log2()
{
    return N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5;
}

template <typename P, int N> void PlanarT(P *top, P *left, int32_t stride, P *dst)
{
    constexpr int k = Log2<N>();
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = static_cast<P>(((N - 1 - x) * left[y] + (x + 1) * top[N] + (N - 1 - y) * top[x] +
                                                  (y + 1) * left[N] + N) >> (k + 1));
        }
    }
}

template <typename P, int N> void DcT(int32_t flag, P *top, P *left, int32_t stride, P *dst)
{
    constexpr int k = Log2<N>();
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

template <typename P, int N> void VerT(int32_t flag, P *top, P *left, int32_t stride, P *dst)
{
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = top[x];
        }
    }
    if (flag == 0 && N < 32) {
        for (int y = 0; y < N; ++y) {
            dst[y * stride] = ClipPel<P>(top[0] + ((left[y] - left[-1]) >> 1));
        }
    }
}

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

template <typename P, int N> void Angle34T(int32_t, P *top, P *, int32_t stride, P *dst)
{
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = top[x + y + 1];
        }
    }
}

template <typename P, int N> void Angle2T(int32_t, P *, P *left, int32_t stride, P *dst)
{
    for (int x = 0; x < N; ++x) {
        for (int y = 0; y < N; ++y) {
            dst[y * stride + x] = left[x + y + 1];
        }
    }
}

template <typename P, int N> void Angle18T(int32_t, P *top, P *left, int32_t stride, P *dst)
{
    for (int i = 0; i < N; ++i) {
        top[-2 - i] = left[i];
    }
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = top[x - y - 1];
        }
    }
}

template <typename P, int N> void AngularT(int32_t, int32_t mode, P *top, P *left, int32_t stride, P *dst)
{
    const int32_t a = I_INTRA_PRED_ANGLE[mode - 2];
    const bool vertical = mode >= 18;
    P *main = vertical ? top : left;
    P *side = vertical ? left : top;
    if (a < 0 && ((N * a) >> 5) < -1) {
        const int32_t inv = I_INV_ANGLE[mode - 11];
        for (int j = (N * a) >> 5; j <= -1; ++j) {
            main[j - 1] = side[((j * inv + 128) >> 8) - 1];
        }
    }
    for (int i = 0; i < N; ++i) {
        const int32_t pos = (i + 1) * a;
        const int32_t idx = pos >> 5;
        const int32_t f = pos & 31;
        for (int j = 0; j < N; ++j) {
            const int32_t v = ((32 - f) * main[idx + j] + f * main[idx + j + 1] + 16) >> 5;
            if (vertical) {
                dst[i * stride + j] = static_cast<P>(v);
            } else {
                dst[j * stride + i] = static_cast<P>(v);
            }
        }
    }
}

template <typename P> void FilterNeighbourT(P *left, P *top, int32_t n)
{
    const int32_t corner = left[-1];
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
    int32_t prev = corner;
    for (int i = 0; i <= 2 * n - 2; ++i) {
        const int32_t cur = top[i];
        top[i] = static_cast<P>((top[i + 1] + 2 * cur + prev + 2) >> 2);
        prev = cur;
    }
    left[-1] = c;
    top[-1] = c;
}

inline int32_t ModeDistance(int32_t mode)
{
    const int32_t a = std::abs(mode - 26);
    const int32_t b = std::abs(mode - 10);
    return a < b ? a : b;
}

template <typename P, int N> void FilterRefT(int32_t strong, int32_t mode, P *left, P *top)
{
    const int32_t d = ModeDistance(mode);
    const int32_t limit = N == 8 ? 7 : (N == 16 ? 1 : 0);
    if (d <= limit) {
        return;
    }
    if (N == 32 && strong) {
        const int32_t thr = sizeof(P) == 1 ? 8 : 32;
        const int32_t cl = left[-1] + left[63] - 2 * left[31];
        const int32_t ct = top[-1] + top[63] - 2 * top[31];
        if (std::abs(cl) < thr && std::abs(ct) < thr) {
            const int32_t c = top[-1];
            const int32_t t63 = top[63];
            const int32_t l63 = left[63];
            for (int i = 0; i < 63; ++i) {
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

template <typename P, int N> void PcmT(int32_t stride, const int16_t *pcm, P *dst)
{
    for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
            dst[y * stride + x] = static_cast<P>(pcm[y * N + x]);
        }
    }
}

template <typename P> void FillSizes(DspFxnTable *t, int off)
{
    DspSet(*t, 32 + off, &PlanarT<P, 4>);
    DspSet(*t, 33 + off, &PlanarT<P, 8>);
    DspSet(*t, 34 + off, &PlanarT<P, 16>);
    DspSet(*t, 35 + off, &PlanarT<P, 32>);
    DspSet(*t, 40 + off, &AngularT<P, 4>);
    DspSet(*t, 41 + off, &AngularT<P, 8>);
    DspSet(*t, 42 + off, &AngularT<P, 16>);
    DspSet(*t, 43 + off, &AngularT<P, 32>);
    DspSet(*t, 48 + off, &DcT<P, 4>);
    DspSet(*t, 49 + off, &DcT<P, 8>);
    DspSet(*t, 50 + off, &DcT<P, 16>);
    DspSet(*t, 51 + off, &DcT<P, 32>);
    DspSet(*t, 56 + off, &VerT<P, 4>);
    DspSet(*t, 57 + off, &VerT<P, 8>);
    DspSet(*t, 58 + off, &VerT<P, 16>);
    DspSet(*t, 59 + off, &VerT<P, 32>);
    DspSet(*t, 64 + off, &HorT<P, 4>);
    DspSet(*t, 65 + off, &HorT<P, 8>);
    DspSet(*t, 66 + off, &HorT<P, 16>);
    DspSet(*t, 67 + off, &HorT<P, 32>);
    DspSet(*t, 72 + off, &Angle34T<P, 4>);
    DspSet(*t, 73 + off, &Angle34T<P, 8>);
    DspSet(*t, 74 + off, &Angle34T<P, 16>);
    DspSet(*t, 75 + off, &Angle34T<P, 32>);
    DspSet(*t, 80 + off, &Angle2T<P, 4>);
    DspSet(*t, 81 + off, &Angle2T<P, 8>);
    DspSet(*t, 82 + off, &Angle2T<P, 16>);
    DspSet(*t, 83 + off, &Angle2T<P, 32>);
    DspSet(*t, 88 + off, &Angle18T<P, 4>);
    DspSet(*t, 89 + off, &Angle18T<P, 8>);
    DspSet(*t, 90 + off, &Angle18T<P, 16>);
    DspSet(*t, 91 + off, &Angle18T<P, 32>);
    const int f = off ? 99 : 96;
    DspSet(*t, f, &FilterRefT<P, 8>);
    DspSet(*t, f + 1, &FilterRefT<P, 16>);
    DspSet(*t, f + 2, &FilterRefT<P, 32>);
    const int p = off ? 106 : 102;
    DspSet(*t, p, &PcmT<P, 4>);
    DspSet(*t, p + 1, &PcmT<P, 8>);
    DspSet(*t, p + 2, &PcmT<P, 16>);
    DspSet(*t, p + 3, &PcmT<P, 32>);
}

} // namespace

void FilterNeighbourProcess(uint8_t *left, uint8_t *top, int32_t n)
{
    FilterNeighbourT<uint8_t>(left, top, n);
}

void FilterNeighbourProcessBit10(uint16_t *left, uint16_t *top, int32_t n)
{
    FilterNeighbourT<uint16_t>(left, top, n);
}

void H265D_FillIntraKernels(DspFxnTable *t)
{
    FillSizes<uint8_t>(t, 0);
    FillSizes<uint16_t>(t, 4);
}
