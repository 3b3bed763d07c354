// The creation step of the kernel table. Apart from the table's own unit, so
// that the table does not include the context that holds it.
#include "codec_common/cpu_probe.h"
#include "recon/dsp_table.h"
#include "recon/recon_ctx.h"

void H265D_InitDspTable(H265ReconCtx *h)
{
    h->cpuFlags = 0;
    h->dsp = static_cast<DspFxnTable *>(H265D_MmMalloc(&h->mm, (uint32_t)sizeof(DspFxnTable), 64));
    if (h->dsp == nullptr) {
        return;
    }
    H265D_FillPortableTable(h->dsp);
    h->cpuFlags = H265D_DetectCpu();
    H265D_RunInstallers(h->dsp, h->cpuFlags);
}
