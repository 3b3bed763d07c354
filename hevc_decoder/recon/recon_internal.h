// Driver-level helpers shared by the intra, inter and loop-filter drivers.
#ifndef CORVANEX_HEVC_RECON_INTERNAL_H
#define CORVANEX_HEVC_RECON_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "entropy/entropy_state.h"
#include "recon/recon_ctx.h"
#include "recon/dsp_kernels.h"

// Per-block record of the residual driver.
struct ResidualParams {
    uint32_t uiTransquantBypass;
    uint8_t ucTransformSkip;
    uint32_t uiPredMode;      // 1 intra, else inter
    uint32_t uiTextType;      // 0 luma, 2 Cb, 3 Cr
    int32_t iQp;              // Qp' of the component
    uint32_t uiLog2TrafoSize; // 2..5
    uint32_t uiScalingListId; // 0..5
    int32_t iCoeffNum;
    int32_t iColumnNum;
};

// Neighbour segments of an intra block: bottom-left, left, top-left, top, top-right.
struct NeighbourAvail {
    int32_t bottomLeft, left, topLeft, top, topRight;
};

void IQIT(H265ReconCtx *h, const ResidualParams *p, int32_t stride, int16_t *coeffs, uint8_t *dst);
void IQITBit10(H265ReconCtx *h, const ResidualParams *p, int32_t stride, int16_t *coeffs, uint16_t *dst);

uint32_t CalMinTbAddr(H265ReconCtx *h, const CtbRecord *ctb, int32_t x, int32_t y);
void GetIntraNeighbourAvail(H265ReconCtx *h, const CtbRecord *ctb, const int32_t *x, const int32_t *y, int32_t size,
                            NeighbourAvail *avail);
void GetPredPixel(H265ReconCtx *h, const CtbRecord *ctb, int32_t x, int32_t y, int32_t log2Size, int32_t component,
                  int32_t mode, NeighbourAvail *avail, int32_t stride, uint8_t *dst);
void GetPredPixelBit10(H265ReconCtx *h, const CtbRecord *ctb, int32_t x, int32_t y, int32_t log2Size,
                       int32_t component, int32_t mode, NeighbourAvail *avail, int32_t stride, uint16_t *dst);

// Plane origin of a component in the current picture and its stride, in samples.
inline int32_t PlaneStride(const H265ReconCtx *h, int c)
{
    return static_cast<int32_t>(c == 0 ? h->frame.lumaStride : h->frame.chromaStride);
}
inline int32_t BitDepthOf(const H265ReconCtx *h, int c)
{
    return c == 0 ? h->activeSps->BitDepthY : h->activeSps->BitDepthC;
}
template <typename P> inline P *PlaneAt(const H265ReconCtx *h, int c, int32_t x, int32_t y)
{
    P *o = reinterpret_cast<P *>(h->frame.curPic->origin[c]);
    return o + static_cast<ptrdiff_t>(y) * PlaneStride(h, c) + x;
}

// Residual of one TU component through the bit depth's driver.
void AddResidual(H265ReconCtx *h, const ResidualParams *p, int c, int16_t *coeffs, int32_t bx, int32_t by);

#endif
