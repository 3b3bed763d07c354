// Plane kernels both decoders' kernel tables point at: border extension of a
// padded picture plane, 2-D copies with one stride for source and destination,
// zero fill, and the row-wise side fill of the row pipelines. The 8-bit forms
// take bytes, the 10 forms 16-bit samples; widths, strides and pads count
// samples.
#ifndef CORVANEX_CODEC_COMMON_PLANE_KERNELS_H
#define CORVANEX_CODEC_COMMON_PLANE_KERNELS_H

#include <cstddef>
#include <cstdint>

template <typename P>
using CvxBorderSig = int32_t(int32_t mode, P *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                             int32_t my);
template <typename P> using CvxCopySig = void(const P *src, P *dst, int32_t width, int32_t height, int32_t stride);
using CvxZeroSig = void(void *p, size_t size, size_t n);

// ---- portable ----
// Mode 1 (rows extended left and right as they are decoded): the mx / my rows
// above and below only; otherwise the mx samples left and right of each row
// first. 0, or the first failing bounded operation's status, which ends it.
CvxBorderSig<uint8_t> PixExtendBorder;
CvxBorderSig<uint16_t> PixExtendBorder10;
// width samples of each of height rows; stops at the first failing copy.
CvxCopySig<uint8_t> MemCopy2d2d;
CvxCopySig<uint16_t> MemCopy2d2d10;
// Zeroes n bytes of a block of size bytes (nothing when n > size).
CvxZeroSig memset_zero;
// Replicates the first and last samples of `rows` rows from row y0 into the
// `margin` samples left and right of each.
void ExtendRowsLeftRight(uint8_t *origin, int32_t sampleBytes, int32_t width, int32_t stride, int32_t margin,
                         int32_t y0, int32_t rows);

// ---- SIMD twins ----
// Border extension with 16-byte (SSE2) or 32-byte (AVX) stores. The Whole
// forms fill the side margins only when the pad is a whole number of vectors
// and leave other pads as they are; the others fill any pad. Every pad the
// decoders use is whole, so both forms then equal the portable kernel.
CvxBorderSig<uint8_t> CvxExtendBorderSse2, CvxExtendBorderAvx, CvxExtendBorderWholeSse2, CvxExtendBorderWholeAvx;
CvxBorderSig<uint16_t> CvxExtendBorder10Sse2, CvxExtendBorder10Avx;

// Copies for rows of any alignment; the UnAligned ones take 16-byte units and a
// sample tail, the others 32 (AVX), 16 or 8-byte units where the row allows.
CvxCopySig<uint8_t> MemCopy2d2dSse2, MemCopy2d2dUnAlignedSse2, MemCopy2d2dAvx;
CvxCopySig<uint16_t> MemCopy2d2d10Sse2, MemCopy2d2dUnAligned10Sse2, MemCopy2d2d_10Avx;
CvxZeroSig memset_zero_align_sse2, memset_zero_align_avx;

#endif
