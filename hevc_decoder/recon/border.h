// Border extension kernels of decoded pictures (kernel-table slots 259 / 260)
// and the row-wise left / right fill of the row pipeline.
#ifndef CORVANEX_HEVC_BORDER_H
#define CORVANEX_HEVC_BORDER_H

#include <cstdint>

// Mode 1: top and bottom margins only; otherwise left and right first.
int32_t PixExtendBorder(int32_t mode, uint8_t *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                        int32_t my);
int32_t PixExtendBorder10(int32_t mode, uint16_t *origin, int32_t width, int32_t height, int32_t stride,
                          int32_t mx, int32_t my);

// Replicates the first and last samples of `rows` rows from row y0 into the
// `margin` samples left and right of each.
void ExtendRowsLeftRight(uint8_t *origin, int32_t sampleBytes, int32_t width, int32_t stride, int32_t margin,
                         int32_t y0, int32_t rows);

#endif
