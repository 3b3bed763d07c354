// What reconstruction, the loop filters and the CTU driver may touch: the
// stream context (headers, DPB, the picture's maps) and the kernel table.
#ifndef CORVANEX_SVAC3_RECON_CONTEXT_H
#define CORVANEX_SVAC3_RECON_CONTEXT_H

#include "recon/dsp_table.h"
#include "stream/svac3_context.h"

struct Svac3ReconCtx : Svac3StreamCtx {
    Svac3DspFxnTable dsp;
};

#endif
