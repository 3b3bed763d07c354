// What reconstruction, the loop filters and the CTU driver may touch: the
// stream context (headers, DPB, the picture's maps) and the kernel table.
// The table is reached through a pointer to a type declared here only, so
// the stages above include no header of the kernel machinery and touching
// one does not recompile them.
#ifndef CORVANEX_SVAC3_RECON_CONTEXT_H
#define CORVANEX_SVAC3_RECON_CONTEXT_H

#include <cstdint>

#include "stream/svac3_context.h"

struct Svac3DspFxnTable;

struct Svac3ReconCtx : Svac3StreamCtx {
    // A block of the memory manager, filled once at creation and read only
    // after: the workers' copies of the handle share it.
    Svac3DspFxnTable *dsp;
};

// Creation step: the table's block from the memory manager, then the
// portable kernels and every installer under cpu_flags. Call after
// SVAC3D_InitMM; a refused block leaves mm.ok at 0 (the creator's failure
// check) and dsp null.
void svac3_init_dsp_table(Svac3ReconCtx *ctx, uint32_t cpu_flags);

#endif
