// CABAC tables shared by the engine, the syntax elements and the tests.
#ifndef CORVANEX_HEVC_CABAC_TABLES_H
#define CORVANEX_HEVC_CABAC_TABLES_H

#include <cstdint>

#include "entropy/entropy_state.h"

// Context indices into CabacEngine::ctx.
enum H265Ctx {
    // Each value is the first index of a run that ends where the next one begins: CTX_SPLIT_CU
    // covers 2 to 4. Inserting a context shifts the later runs and the columns of AUC_INIT_VALUES.
    CTX_SAO_MERGE = 0,
    CTX_SAO_TYPE = 1,
    CTX_SPLIT_CU = 2,
    CTX_TRANSQUANT_BYPASS = 5,
    CTX_SKIP = 6,
    CTX_CU_QP_DELTA = 9,
    CTX_PRED_MODE = 12,
    CTX_PART_MODE = 13,
    CTX_PREV_INTRA = 17,
    CTX_CHROMA_MODE = 18,
    CTX_MERGE_FLAG = 20,
    CTX_MERGE_IDX = 21,
    CTX_INTER_PRED = 22,
    CTX_REF_IDX = 27,
    CTX_MVD_GT0 = 31,
    CTX_MVD_GT1 = 34,
    CTX_MVP = 35,
    CTX_RQT_ROOT_CBF = 36,
    CTX_SPLIT_TRANSFORM = 37,  // + 5 - log2TrafoSize
    CTX_CBF_LUMA = 40,
    CTX_CBF_CHROMA = 42,
    CTX_TRANSFORM_SKIP = 46,
    CTX_LAST_X = 48,
    CTX_LAST_Y = 66,
    CTX_CSBF = 84,
    CTX_SIG = 88,
    CTX_GT1 = 130,
    CTX_GT2 = 154,
    CTX_USED = 160,
};

extern const uint8_t AUC_INIT_VALUES[3][HEVC_NUM_CONTEXTS];
extern const uint8_t g_acH265DLpsTable[512];
// Four LPS ranges packed per state; range 256 selects the lowest byte, range 510 the highest.
extern const uint32_t g_acH265DLpsQuad[128];
// Indexed by the state after a likely symbol and by its complement after an unlikely one: state 10
// uses entry 10 or 245.
extern const uint8_t g_acH265DNextState[256];
extern const uint8_t g_acH265DNormShift[512];
extern const uint8_t AUC_CTX_IDX_MAP[80];
extern const uint8_t UC_DIAG_SCA_N2_X2_X[4], UC_DIAG_SCA_N2_X2_Y[4], UC_DIAG_SCA_N2_X2_INV[4];
extern const uint8_t UC_DIAG_SCA_N4_X4_X[16], UC_DIAG_SCA_N4_X4_Y[16], UC_DIAG_SCA_N4_X4_INV[16];
extern const uint8_t UC_DIAG_SCA_N8_X8_X[64], UC_DIAG_SCA_N8_X8_Y[64], UC_DIAG_SCA_N8_X8_INV[64];
extern const uint8_t UC_HORIZ_SCA_N2_X2_X[4], UC_HORIZ_SCA_N2_X2_Y[4];
extern const uint8_t UC_HORIZ_SCA_N4_X4_X[16], UC_HORIZ_SCA_N4_X4_Y[16];
extern const uint8_t UC_HORIZ_SCA_N8_X8_INV[64];
extern const uint8_t UC_SCAN_1_X1[1];
extern const int32_t OFFSET_X[64], OFFSET_Y[64];

#endif
