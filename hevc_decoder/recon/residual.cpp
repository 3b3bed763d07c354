// Residual reconstruction: transquant bypass, or dequantisation followed by
// the inverse transform / transform skip, added to the prediction in place.
#include "recon/kernel_util.h"
#include "recon/recon_internal.h"

namespace {

// Works in place on coeffs, which is packed n per row, and expects dst to hold the prediction
// already.
template <typename P>
void IqitT(H265ReconCtx *h, const ResidualParams *p, int32_t stride, int16_t *coeffs, P *dst)
{
    constexpr bool ten = sizeof(P) == 2;
    const PpsRecord *pps = h->activePps;
    const SpsRecord *sps = h->activeSps;
    const int log2N = static_cast<int>(p->uiLog2TrafoSize);
    const int n = 1 << log2N;
    // Bypassed coefficients are the residual itself, so they are added before any QP or scaling is
    // looked at.
    if (pps->transquant_bypass_enabled_flag && p->uiTransquantBypass) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                dst[y * stride + x] = ClipPel<P>(dst[y * stride + x] + coeffs[y * n + x]);
            }
        }
        return;
    }
    const uint32_t qp = static_cast<uint32_t>(p->iQp);
    // Qp' must not be negative, since the unsigned cast would wrap it. Qp' 37 splits into qpPer 6
    // and qpRem 1.
    const uint32_t qpPer = qp / 6, qpRem = qp % 6;
    if (sps->scaling_list_enabled_flag) {
        // 32x32 blocks have the intra and inter luma tables only.
        const int matrix = log2N == 5 ? (p->uiScalingListId >= 3 ? 1 : 0) : static_cast<int>(p->uiScalingListId);
        const int16_t *f = PpsDequant(pps, log2N - 2, matrix, static_cast<int>(qpRem));
        // Kernels are picked by adding log2N - 2 to the base slot, so the four sizes must stay
        // consecutive in the table. iCoeffNum has to reach the last nonzero coefficient, as later
        // ones are left unscaled.
        DspGet<IQuantScalingFxn>(h->dsp, (ten ? DSP_IQ_SCALING10 : DSP_IQ_SCALING) + log2N - 2)(
            p->iCoeffNum, f, static_cast<int32_t>(qpPer), coeffs);
    } else {
        // The power of two is folded into the multiplier here, while the scaling kernels take
        // qpPer separately.
        DspGet<IQuantFlatFxn>(h->dsp, (ten ? DSP_IQ_FLAT10 : DSP_IQ_FLAT) + log2N - 2)(
            p->iCoeffNum, static_cast<uint32_t>(AI_LEVEL_SCALE[qpRem]) << qpPer, coeffs);
    }
    int slot;
    // Tested before the size, and the skip kernel covers 4x4 samples only, so the flag belongs on
    // 4x4 blocks.
    if (pps->transform_skip_enabled_flag && p->ucTransformSkip) {
        slot = 5;
    } else if (n == 4) {
        // Intra luma 4x4 takes the DST in slot 0, other 4x4 blocks the DCT in slot 1; sizes 8, 16
        // and 32 follow in slots 2, 3 and 4.
        slot = (p->uiPredMode == 1 && p->uiTextType == 0) ? 0 : 1;
    } else {
        slot = 2 + log2N - 3;
    }
    DspGet<typename DspTypes<P>::ITrans>(h->dsp, (ten ? DSP_IT10 : DSP_IT) + slot)(stride, coeffs, dst,
                                                                                  p->iColumnNum);
}

} // namespace

void IQIT(H265ReconCtx *h, const ResidualParams *p, int32_t stride, int16_t *coeffs, uint8_t *dst)
{
    IqitT<uint8_t>(h, p, stride, coeffs, dst);
}

void IQITBit10(H265ReconCtx *h, const ResidualParams *p, int32_t stride, int16_t *coeffs, uint16_t *dst)
{
    IqitT<uint16_t>(h, p, stride, coeffs, dst);
}

// bx and by are in samples of component c, already subsampled for chroma. Any depth other than 8
// takes the 16-bit path, which clips to 1023.
void AddResidual(H265ReconCtx *h, const ResidualParams *p, int c, int16_t *coeffs, int32_t bx, int32_t by)
{
    if (BitDepthOf(h, c) == 8) {
        IQIT(h, p, PlaneStride(h, c), coeffs, PlaneAt<uint8_t>(h, c, bx, by));
    } else {
        IQITBit10(h, p, PlaneStride(h, c), coeffs, PlaneAt<uint16_t>(h, c, bx, by));
    }
}
