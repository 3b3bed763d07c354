// SBAC engine state: one per decoder, shared by all worker copies. The stream
// layer sets the byte window, the patch QP and the per-picture counts; the
// entropy decoder owns the arithmetic.
#ifndef CORVANEX_SVAC3D_SBAC_H
#define CORVANEX_SVAC3D_SBAC_H

#include <cstdint>

constexpr int SVAC3_NUM_SBAC_CTX = 212;
constexpr uint32_t SVAC3_SBAC_CTX_INIT = 0x001FFFFEu;

struct SbacEngine {
    const uint8_t *bs_start;
    const uint8_t *bstream;
    const uint8_t *bs_end;
    uint32_t range;
    uint32_t value;
    int32_t bits;
    uint32_t ctx[SVAC3_NUM_SBAC_CTX];
    int32_t pred_qp;
    int32_t dqp_count;
    uint8_t fast_count;
    uint8_t max_count;
};

#endif
