// Context of the reconstruction stage: the stream context it reconstructs
// into (picture, maps, active parameter sets, DPB) and the kernel table.
#ifndef CORVANEX_HEVC_RECON_CTX_H
#define CORVANEX_HEVC_RECON_CTX_H

#include "recon/dsp_table.h"
#include "stream/stream_ctx.h"

struct H265ReconCtx : H265StreamCtx {
    DspFxnTable dsp;
};

#endif
