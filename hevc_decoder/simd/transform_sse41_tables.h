// Coefficient tables of the SSE4.1 inverse transforms (see transform_sse41_tables.cpp).
#ifndef CORVANEX_HEVC_SIMD_TRANSFORM_SSE41_TABLES_H
#define CORVANEX_HEVC_SIMD_TRANSFORM_SSE41_TABLES_H

#include <cstdint>

// Output n: (DST[0][n], DST[2][n]) for rows (0, 2), then (DST[1][n], DST[3][n]) for rows (1, 3).
extern const int16_t TRANSFORM4X4_LUMA_TAB[8][8];
// (64, 64), (64, -64) for rows (0, 2); (83, 36), (36, -83) for rows (1, 3).
extern const int16_t TRANSFORM4X4_TAB[4][8];
// Output k: (M8[1][k], M8[3][k]), (M8[5][k], M8[7][k]); then the 4x4 vectors.
extern const int16_t TRANSFORM8X8_TAB[12][8];
// Vector 8p + k: (M16[4p + 1][k], M16[4p + 3][k]).
extern const int16_t TRANSFORM16X16_TAB1[32][8];
// (M16[2][k], M16[6][k]) for k 0..3, then (M16[10][k], M16[14][k]).
extern const int16_t TRANSFORM16X16_TAB2[8][8];
// (83, 36), (36, -83) for rows (4, 12); (64, 64), (64, -64) for rows (0, 8).
extern const int16_t TRANSFORM16X16_TAB3[4][8];
// Vector 16p + k: (M32[4p + 1][k], M32[4p + 3][k]).
extern const int16_t TRANSFORM32X32_TAB[128][8];

#endif
