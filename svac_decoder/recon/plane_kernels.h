// Plane kernels of slots 104-107 (border extension, 2-D copy, zero fill).
#ifndef CORVANEX_SVAC3_PLANE_KERNELS_H
#define CORVANEX_SVAC3_PLANE_KERNELS_H

#include <cstddef>
#include <cstdint>

void PixExtendBorder(int32_t mode, uint8_t *origin, uint32_t width, uint32_t height,
                     uint32_t stride, uint32_t hpad, uint32_t vpad);
void PixExtendBorderSse2(int32_t mode, uint8_t *origin, uint32_t width, uint32_t height,
                         uint32_t stride, uint32_t hpad, uint32_t vpad);
void PixExtendBorderAvx(int32_t mode, uint8_t *origin, uint32_t width, uint32_t height,
                        uint32_t stride, uint32_t hpad, uint32_t vpad);

void MemCopy2d2d(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride);
void MemCopy2d2dSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows,
                     int32_t stride);
void MemCopy2d2dAvx(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows,
                    int32_t stride);
void MemCopy2d2dUnAlignedSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows,
                              int32_t stride);

void memset_zero(void *p, size_t size, size_t n);
void memset_zero_align_sse2(void *p, size_t size, size_t n);
void memset_zero_align_avx(void *p, size_t size, size_t n);

#endif
