// Stand-ins for the reconstruction drivers until the reconstruction lands;
// that work replaces this file. intra_pred already copies PCM CUs, so
// all-PCM pictures reconstruct.
#include "api/svac3d_handle.h"
#include "recon/recon_drivers.h"
#include "svac3d.h"

// Only the PCM branch: the CU's samples copied from the coefficient buffer.
void intra_pred(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu, int cu_index, int coef_offset, int)
{
    const Svac3CuRecord &cu = ctu->cu[cu_index];
    Svac3DpbEntry *cur = ctx->frame.cur;
    if (!cu.pcm_flag || !cur || cu.log2_size < 3 || cu.log2_size > 5) {
        return;
    }
    const int k = cu.log2_size;
    Svac3PcmFxn luma = svac3_dsp_at<Svac3KernelFamily::Pcm>(ctx->dsp, 6 + k);
    Svac3PcmFxn chroma = svac3_dsp_at<Svac3KernelFamily::Pcm>(ctx->dsp, 5 + k);
    if (!luma || !chroma) {
        return;
    }
    const int ls = ctx->frame.luma_stride, cs = ctx->frame.chroma_stride;
    luma(ls, ctu->coef + coef_offset, cur->origin[0] + (size_t)cu.y0 * ls + cu.x0);
    const size_t c = (size_t)(cu.y0 / 2) * cs + (size_t)(cu.x0 / 2);
    chroma(cs, ctu->coef + SVAC3_COEF_CB_OFFSET + coef_offset / 4, cur->origin[1] + c);
    chroma(cs, ctu->coef + SVAC3_COEF_CR_OFFSET + coef_offset / 4, cur->origin[2] + c);
}
void inter_pred(Rozo3RivHandle *, Svac3CtuRecord *, int, int, int) {}
uint32_t intra_pred_check_mode(const Svac3CuRecord *) { return SVAC3D_OK; }
void get_boundary_strength_skip(Rozo3RivHandle *, Svac3CtuRecord *, int, int, int, uint8_t *,
                                uint8_t *)
{
}
void deblock_filter(Rozo3RivHandle *, Svac3CtuRecord *, int, int, const uint8_t *,
                    const uint8_t *)
{
}
void sao_filter(Rozo3RivHandle *, Svac3CtuRecord *, int, int) {}
void init_rec_frame_status_on_first_patch(Rozo3RivHandle *) {}
