// Residual of one transform block added to its prediction in the picture.
#ifndef CORVANEX_SVAC3_IQIT_H
#define CORVANEX_SVAC3_IQIT_H

#include <cstdint>

struct Svac3ReconCtx;

struct Svac3IqitParam {
    int32_t qp;   // 0..63, the component's QP of the CU
    int32_t log2; // 2..5
};

// Dequantises coef in place (slot 2), then transforms and adds it to the
// N x N samples at dst (slot 4 + log2 - 2).
void iqit(const Svac3ReconCtx *ctx, const Svac3IqitParam *param, int32_t stride, int16_t *coef, uint8_t *dst);

// The same for a block of (1 << log2w) x (1 << log2h) with the component's QP:
// squares go through iqit, other shapes through the w x h slots.
void iqit_block(const Svac3ReconCtx *ctx, int32_t qp, int32_t log2w, int32_t log2h, int32_t stride, int16_t *coef,
                uint8_t *dst);

#endif
