// Portable defaults of slots 0..258.
#include "recon/dsp_kernels.h"

void H265D_FillIqItKernels(DspFxnTable *t);
void H265D_FillIntraKernels(DspFxnTable *t);
void H265D_FillInterKernels(DspFxnTable *t);
void H265D_FillFilterKernels(DspFxnTable *t);

// Runs the four group fills one after another on the same table; each slot write happens inside
// those fills.
void H265D_FillPortableKernels(DspFxnTable *t)
{
    H265D_FillFilterKernels(t);
    H265D_FillIqItKernels(t);
    H265D_FillIntraKernels(t);
    H265D_FillInterKernels(t);
}
