// Per-block reconstruction drivers called by the CTU pipeline.
#ifndef CORVANEX_HEVC_RECON_DRIVERS_H
#define CORVANEX_HEVC_RECON_DRIVERS_H

#include <cstdint>

struct H265ReconCtx;
struct CtbRecord;

// One intra / inter (or skipped) CU: prediction straight into the current
// picture, then the residual of its TUs. coeffOffset is the CU's first luma
// coefficient in the CTB's buffer (chroma at coeffOffset / 4), tuIndex its
// first TuRecord.
void IntraPred(H265ReconCtx *h, CtbRecord *ctb, int32_t cuIndex, int32_t coeffOffset, int32_t tuIndex);
void InterPred(H265ReconCtx *h, CtbRecord *ctb, int32_t cuIndex, int32_t coeffOffset, int32_t tuIndex);

// Boundary strengths of a block (CU or TU at luma x, y, side size) into the
// CTB's two 256-byte maps (zeroed by the caller): with the internal 8-grid
// edges, or the left and top edges only.
void GetBoundaryStrength(H265ReconCtx *h, CtbRecord *ctb, uint32_t x, uint32_t y, int32_t size, uint8_t *bsVer,
                         uint8_t *bsHor);
void GetBoundaryStrengthSkip(H265ReconCtx *h, CtbRecord *ctb, uint32_t x, uint32_t y, int32_t size,
                             uint8_t *bsVer, uint8_t *bsHor);

// Deblocks the CTB at luma (x, y); called for every CTB, maps zero when the
// slice disables deblocking.
void DeblockFilter(H265ReconCtx *h, CtbRecord *ctb, uint32_t x, uint32_t y, const uint8_t *bsVer,
                   const uint8_t *bsHor);

// SAO of the CTB at luma (x, y), one CTB behind the deblocking.
void SaoFilter(H265ReconCtx *h, CtbRecord *ctb, uint32_t x, uint32_t y);

#endif
