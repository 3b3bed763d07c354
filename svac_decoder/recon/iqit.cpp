// iqit: two indirect calls per coded block, no shortcut for sparse blocks.
#include "recon/iqit.h"

#include "api/svac3d_handle.h"
#include "recon/recon_tables.h"

void iqit(const Rozo3RivHandle *ctx, const Svac3IqitParam *param, int32_t stride, int16_t *coef, uint8_t *dst)
{
    const int32_t n = 1 << param->log2;
    const int32_t shift = DEQUANT_SHIFT_TAB[param->qp] + LOG2_TAB[n] - 6;
    svac3_dsp<SVAC3_DSP_INV_QUANT>(ctx->dsp)(n * n, DEQUANT_SCALE_TAB[param->qp], shift, coef);
    svac3_dsp_at<Svac3KernelFamily::ITrans>(ctx->dsp, SVAC3_DSP_ITRANS + param->log2 - 2)(stride, coef, dst);
}
