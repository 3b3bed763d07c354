// iqit: two indirect calls per coded block, no shortcut for sparse blocks.
#include "recon/iqit.h"

#include "recon/dsp_table.h"
#include "recon/recon_context.h"
#include "recon/recon_tables.h"

void iqit(const Svac3ReconCtx *ctx, const Svac3IqitParam *param, int32_t stride, int16_t *coef, uint8_t *dst)
{
    const int32_t n = 1 << param->log2;
    const int32_t shift = DEQUANT_SHIFT_TAB[param->qp] + LOG2_TAB[n] - 6;
    svac3_dsp<SVAC3_DSP_INV_QUANT>(ctx->dsp)(n * n, DEQUANT_SCALE_TAB[param->qp], shift, coef);
    svac3_dsp_at<Svac3KernelFamily::ITrans>(ctx->dsp, SVAC3_DSP_ITRANS + param->log2 - 2)(stride, coef, dst);
}

void iqit_block(const Svac3ReconCtx *ctx, int32_t qp, int32_t log2w, int32_t log2h, int32_t stride, int16_t *coef,
                uint8_t *dst)
{
    if (log2w == log2h) {
        const Svac3IqitParam p{qp, log2w};
        iqit(ctx, &p, stride, coef, dst);
        return;
    }
    // The shift takes the mean log2 size rounded down; an odd sum of the two
    // log2 sides leaves a factor of sqrt(2), which the 181 / 256 step removes.
    const int32_t l = (log2w + log2h) >> 1;
    const int32_t shift = DEQUANT_SHIFT_TAB[qp] + l - 6;
    const int32_t count = (1 << log2w) << log2h;
    if ((log2w + log2h) & 1) {
        svac3_dsp<SVAC3_DSP_INV_QUANT_REF>(ctx->dsp)(count, DEQUANT_SCALE_TAB[qp], shift, coef);
    } else {
        svac3_dsp<SVAC3_DSP_INV_QUANT>(ctx->dsp)(count, DEQUANT_SCALE_TAB[qp], shift, coef);
    }
    svac3_dsp<SVAC3_DSP_ITRANS_RECT>(ctx->dsp)(stride, coef, dst, log2w, log2h);
}
