// Coefficient and constant vectors of the SSE4.1 interpolation kernels (see
// interp_sse41_tables.cpp). All 16-byte aligned.
#ifndef CORVANEX_HEVC_SIMD_INTERP_SSE41_TABLES_H
#define CORVANEX_HEVC_SIMD_INTERP_SSE41_TABLES_H

#include <cstdint>

// Luma, phase f pair k at row 4(f-1) + k: (tap 2k, tap 2k+1) eight times as bytes.
extern const int8_t AC_QPEL_COEFF[12][16];
// The same pairs four times as 16-bit lanes.
extern const int16_t AS_QPEL_COEFF[12][8];
// Chroma, fraction f pair k at row 2(f-1) + k, bytes and 16-bit lanes.
extern const int8_t AC_EPEL_COEFF[14][16];
extern const int16_t AS_EPEL_COEFF[14][8];
// -8192 in every 16-bit lane: the bias of two-dimensional luma intermediates.
extern const int16_t AS_QPEL_BIAS[8];
// 512 in every 16-bit lane: rounding multiply-high by it is (v + 32) >> 6.
extern const int16_t AS_ROUND_SHIFT6[8];

#endif
