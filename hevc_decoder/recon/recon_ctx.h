// Context of the reconstruction stage: the stream context it reconstructs
// into (picture, maps, active parameter sets, DPB) and the kernel table.
// The table is reached through a pointer to a type declared here only, so
// the stages above include no header of the kernel machinery and touching
// one does not recompile them.
#ifndef CORVANEX_HEVC_RECON_CTX_H
#define CORVANEX_HEVC_RECON_CTX_H

#include "stream/stream_ctx.h"

struct DspFxnTable;

struct H265ReconCtx : H265StreamCtx {
    // A block of the memory manager, filled once at creation, read only after.
    DspFxnTable *dsp;
};

// Creation step: the table's block from the memory manager, the portable
// table with flags 0, then the probe result is stored in h->cpuFlags and the
// installers run with it. Call after H265D_InitMM; a refused block leaves
// h->mm.ok at 0 (the creator's failure check) and h->dsp null.
void H265D_InitDspTable(H265ReconCtx *h);

#endif
