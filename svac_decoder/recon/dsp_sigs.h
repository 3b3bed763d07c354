// Kernel signatures of the SVAC3 table families: types only, no code, so the
// kernel headers and SIMD translation units may read them without the table.
#ifndef CORVANEX_SVAC3_DSP_SIGS_H
#define CORVANEX_SVAC3_DSP_SIGS_H

#include <cstddef>
#include <cstdint>

// Fixes the call shape of each kernel family, so that any implementation of a family can stand
// behind the same pointer. Square kernels take no size, which the caller implies by the kernel it
// picks, while the Rect forms receive width and height, or their logarithms for the transform.
// Argument order differs between families: block kernels take the stride before the destination,
// prediction kernels put the destination first, and the memory copy takes its source first.
// Transform kernels get a writable coefficient pointer and may overwrite the block, whereas PCM
// input is const. The forward declaration is enough because SAO parameters are passed only by
// pointer.
struct Svac3SaoParam;

// The square block sizes of the size groups, in slot order (log2 size - 2).
#define SVAC3_SQUARE_SIZES(X) X(4) X(8) X(16) X(32)

// Kernel signatures, one per family.
using Svac3SaoBandFxn = void (*)(uint8_t *blk, int32_t stride, const Svac3SaoParam *sao,
                                 int32_t width, int32_t height, int32_t comp);
using Svac3SaoEdgeFxn = void (*)(uint8_t *dst, const uint8_t *src, int32_t stride,
                                 const Svac3SaoParam *sao, const uint8_t *edge_info,
                                 int32_t width, int32_t height, int32_t comp);
using Svac3InvQuantFxn = void (*)(int32_t count, int32_t scale, int32_t shift, int16_t *coef);
using Svac3ITransFxn = void (*)(int32_t stride, int16_t *coef, uint8_t *dst);
using Svac3PcmFxn = void (*)(int32_t stride, const int16_t *pcm, uint8_t *dst);
using Svac3IntraOneRefFxn = void (*)(const uint8_t *ref, int32_t stride, uint8_t *dst);
using Svac3IntraTwoRefFxn = void (*)(const uint8_t *top, const uint8_t *left, int32_t stride,
                                     uint8_t *dst);
using Svac3IntraAngOneRefFxn = void (*)(int32_t comp, int32_t mode, const uint8_t *ref,
                                        int32_t stride, uint8_t *dst);
using Svac3IntraAngTwoRefFxn = void (*)(int32_t comp, int32_t mode, const uint8_t *top,
                                        const uint8_t *left, int32_t stride, uint8_t *dst);
using Svac3UnWpFxn = void (*)(uint8_t *dst, int32_t dst_stride, const uint8_t *src,
                              int32_t src_stride, int32_t width, int32_t height);
using Svac3UnWp1Fxn = void (*)(uint8_t *dst, int32_t dst_stride, const uint8_t *src,
                               int32_t src_stride, int32_t width, int32_t height, int32_t frac);
using Svac3UnWp2Fxn = void (*)(uint8_t *dst, int32_t dst_stride, const uint8_t *src,
                               int32_t src_stride, int32_t width, int32_t height, int32_t fx,
                               int32_t fy);
using Svac3WpFxn = void (*)(int16_t *dst, int32_t dst_stride, const uint8_t *src,
                            int32_t src_stride, int32_t width, int32_t height);
using Svac3Wp1Fxn = void (*)(int16_t *dst, int32_t dst_stride, const uint8_t *src,
                             int32_t src_stride, int32_t width, int32_t height, int32_t frac);
using Svac3Wp2Fxn = void (*)(int16_t *dst, int32_t dst_stride, const uint8_t *src,
                             int32_t src_stride, int32_t width, int32_t height, int32_t fx,
                             int32_t fy);
using Svac3LumaWpAvgFxn = void (*)(uint8_t *dst, int32_t dst_stride, const uint8_t *src,
                                   int32_t src_stride, const int16_t *pred0, int32_t width,
                                   int32_t height, int32_t flag);
using Svac3WpAvgFxn = void (*)(uint8_t *dst, int32_t dst_stride, const uint8_t *src,
                               int32_t src_stride, const int16_t *pred0, int32_t width,
                               int32_t height);
using Svac3WpAvg1Fxn = void (*)(uint8_t *dst, int32_t dst_stride, const uint8_t *src,
                                int32_t src_stride, const int16_t *pred0, int32_t width,
                                int32_t height, int32_t frac);
using Svac3WpAvg2Fxn = void (*)(uint8_t *dst, int32_t dst_stride, const uint8_t *src,
                                int32_t src_stride, const int16_t *pred0, int32_t width,
                                int32_t height, int32_t fx, int32_t fy);
using Svac3DeblockFxn = void (*)(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha);
using Svac3ExtendBorderFxn = int32_t (*)(int32_t mode, uint8_t *origin, int32_t width, int32_t height,
                                         int32_t stride, int32_t hpad, int32_t vpad);
using Svac3MemCopyFxn = void (*)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows,
                                 int32_t stride);
using Svac3MemsetZeroFxn = void (*)(void *p, size_t size, size_t n);
using Svac3ITransRectFxn = void (*)(int32_t stride, int16_t *coef, uint8_t *dst, int32_t log2w,
                                    int32_t log2h);
using Svac3PcmRectFxn = void (*)(int32_t stride, const int16_t *pcm, uint8_t *dst, int32_t w,
                                 int32_t h);
using Svac3IntraRectOneRefFxn = void (*)(const uint8_t *ref, int32_t stride, uint8_t *dst,
                                         int32_t w, int32_t h);
using Svac3IntraRectTwoRefFxn = void (*)(const uint8_t *top, const uint8_t *left, int32_t stride,
                                         uint8_t *dst, int32_t w, int32_t h);
using Svac3IntraRectAngOneRefFxn = void (*)(int32_t comp, int32_t mode, const uint8_t *ref,
                                            int32_t stride, uint8_t *dst, int32_t w, int32_t h);
using Svac3IntraRectAngTwoRefFxn = void (*)(int32_t comp, int32_t mode, const uint8_t *top,
                                            const uint8_t *left, int32_t stride, uint8_t *dst,
                                            int32_t w, int32_t h);

#endif
