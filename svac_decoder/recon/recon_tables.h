// Constant tables of the SVAC3 reconstruction: dequantisation, transform
// matrices, intra angles and filters, deblocking thresholds, chroma QP map.
#ifndef CORVANEX_SVAC3_RECON_TABLES_H
#define CORVANEX_SVAC3_RECON_TABLES_H

#include <cstdint>

extern const int32_t DEQUANT_SCALE_TAB[64];
extern const uint8_t DEQUANT_SHIFT_TAB[64];
// LOG2_TAB[n] = log2 n for the block sizes 1..32 (other entries 0).
extern const uint8_t LOG2_TAB[33];
// A[m], m = 1..31 (entry 0 unused): magnitudes of the DCT basis.
extern const int8_t ITRANS_COEF_TAB[32];

// M_N[k][n]: row k is frequency k, column n sample position n.
extern const int8_t SVAC3_ITRANS_M4[4][4];
extern const int8_t SVAC3_ITRANS_M8[8][8];
extern const int8_t SVAC3_ITRANS_M16[16][16];
extern const int8_t SVAC3_ITRANS_M32[32][32];

// Intra: steps per line in 1/1024 sample, by mode (68 entries).
extern const int32_t I_INTRA_PRED_DX_DY[68][2];
// Filter taps by phase: one set summing to 64, three summing to 128.
extern const int16_t s_intra_pred_adi_add[32][4];
extern const int16_t s_intra_pred_adi[3][32][4];

// Deblocking.
extern const uint8_t beta_table[64];
extern const uint8_t alpha_table[64];
extern const int32_t chroma_qp_map[64];

#endif
