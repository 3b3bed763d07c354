// The creation step of the kernel table. Apart from the table's own unit, which
// the handle includes, so that the table does not include the handle.
#include "codec_common/cpu_probe.h"
#include "recon/dsp_table.h"
#include "stream/h265d_handle.h"

void H265D_InitDspTable(V265UvuHandle *h)
{
    h->cpuFlags = 0;
    H265D_FillPortableTable(&h->dsp);
    h->cpuFlags = H265D_DetectCpu();
    H265D_RunInstallers(&h->dsp, h->cpuFlags);
}
