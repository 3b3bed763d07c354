// The creation step of the kernel table. Apart from the table's own unit, so
// that the table does not include the context that holds it.
#include "common/svac3_mem.h"
#include "recon/dsp_table.h"
#include "recon/recon_context.h"

void svac3_init_dsp_table(Svac3ReconCtx *ctx, uint32_t cpu_flags)
{
    ctx->dsp = static_cast<Svac3DspFxnTable *>(
        SVAC3D_MmMalloc(&ctx->mm, static_cast<int32_t>(sizeof(Svac3DspFxnTable)), SVAC3_BLOCK_ALIGN));
    if (!ctx->dsp)
        return;
    svac3_build_dsp_table(ctx->dsp, cpu_flags);
}
