// Intra prediction driver with its reference-sample gathering.
#include <algorithm>

#include "recon/kernel_util.h"
#include "recon/recon_drivers.h"
#include "recon/recon_internal.h"

// Gives a luma position its place in decoding order, in units of minimum transform blocks. The
// CTB's tile-scan address forms the high bits and the z-order inside the CTB the low 2c bits, so
// comparing two results tells which block is decoded first. Positions must lie inside the picture,
// because the CTB address indexes a table.
uint32_t CalMinTbAddr(H265ReconCtx *h, const CtbRecord *ctb, int32_t x, int32_t y)
{
    const int L = ctb->CtbLog2SizeY, s = ctb->MinTbLog2SizeY, c = L - s;
    const uint32_t ctbAddrRs = static_cast<uint32_t>((x >> L) + (y >> L) * static_cast<int32_t>(h->frame.PicWidthInCtbsY));
    uint32_t addr = h->activePps->CtbAddrRsToTs[ctbAddrRs] << (2 * c);
    // With c equal to 0 the CTB is a single minimum block and there are no inner bits to add.
    if (c <= 0) {
        return addr;
    }
    // The z-order of the minimum blocks inside the CTB: the low c bits of the
    // column and the row interleaved (c is at most 4).
    const uint32_t mask = (1u << c) - 1u;
    // Moves each bit of v to an even position by halving group sizes: 1011 (11) becomes 0x23 after
    // the second step and 0x45, or 01000101, after the third.
    auto spread = [](uint32_t v) {
        v = (v | (v << 4)) & 0x0F0Fu;
        v = (v | (v << 2)) & 0x3333u;
        return (v | (v << 1)) & 0x5555u;
    };
    const uint32_t xs = static_cast<uint32_t>(x >> s) & mask, ys = static_cast<uint32_t>(y >> s) & mask;
    // Rows take the odd bits. With 16x16 CTBs and 4x4 minimum blocks, column 3 and row 1 give 5 |
    // 2 = 7; in a CTB with tile-scan address 5 the result is 80 + 7 = 87.
    return addr | spread(xs) | (spread(ys) << 1);
}

// Works out which of the five neighbour areas of a square luma block may be used. Position and
// size are in luma samples even when the result later serves chroma. CTB-level flags decide at CTB
// borders, and decoding order decides inside.
void GetIntraNeighbourAvail(H265ReconCtx *h, const CtbRecord *ctb, const int32_t *px, const int32_t *py,
                            int32_t size, NeighbourAvail *a)
{
    const int32_t x = *px, y = *py;
    const int32_t m = ctb->CtbSizeY - 1, s = ctb->MinTbLog2SizeY;
    const uint32_t cur = CalMinTbAddr(h, ctb, x, y);
    const bool top = ctb->availAbove || (y & m) != 0;
    const bool left = ctb->availLeft || (x & m) != 0;
    bool trCand;
    // A block touching the CTB's right edge has its above-right area in the next CTB column. That
    // is usable only from the CTB's top row; lower down it belongs to the CTB on the right, which
    // is decoded later.
    if (size + (x & m) == ctb->CtbSizeY) {
        trCand = (y & m) == 0 && ctb->availAboveRight;
    } else {
        trCand = top;
    }
    a->left = left;
    a->top = top;
    // The left test comes first and keeps the address calculation from running with a column
    // outside the picture. A smaller address means already decoded: in a 16x16 CTB, the 4x4 block
    // at (4,0) has address 1 and its bottom-left 2, so it is unusable, while the block at (8,0)
    // has address 4 and bottom-left 3, which is usable.
    a->bottomLeft = left && (size >> s) + (y >> s) < (ctb->bottom >> s) &&
                    CalMinTbAddr(h, ctb, ((x >> s) - 1) << s, ((size >> s) + (y >> s)) << s) < cur;
    // Only the block at the CTB's origin has its corner in the diagonal CTB. On the other border
    // positions, left && top already reduces to the flag of the one CTB that holds the corner.
    if ((x & m) == 0 && (y & m) == 0) {
        a->topLeft = ctb->availAboveLeft;
    } else {
        a->topLeft = left && top;
    }
    a->topRight = trCand && (size >> s) + (x >> s) < (ctb->tileRight >> s) &&
                  CalMinTbAddr(h, ctb, ((size >> s) + (x >> s)) << s, ((y >> s) - 1) << s) < cur;
    // Constrained intra prediction is applied per reference sample while gathering.
}

namespace {

// Gathers the references, fills gaps, smooths them if required and then runs the kernel for the
// mode. x and y are luma coordinates for every component, while log2Size is in the component's own
// samples. stride is used both to write dst and to walk the picture plane, so it must be the
// plane's stride in samples.
template <typename P>
void GetPredPixelT(H265ReconCtx *h, const CtbRecord *ctb, int32_t x, int32_t y, int32_t log2Size, int32_t comp,
                   int32_t mode, const NeighbourAvail *av, int32_t stride, P *dst)
{
    constexpr bool ten = sizeof(P) == 2;
    const SpsRecord *sps = h->activeSps;
    const FrameParam &f = h->frame;
    const int c = comp ? 1 : 0;
    // n is the block width in component samples and N the luma width it covers, twice n for chroma
    // because chroma planes are halved both ways.
    const int n = 1 << log2Size, N = n << c;
    const int bx = x >> c, by = y >> c;
    const int depth = BitDepthOf(h, comp);
    const int picW = static_cast<int>(f.PicWidthInSamplesY), picH = static_cast<int>(f.PicHeightInSamplesY);
    const bool cip = h->activePps->constrained_intra_pred_flag != 0;

    // Arrays own indices -(n + 1) .. 69 around element 0.
    P topBuf[112], leftBuf[112];
    P *top = topBuf + 40, *left = leftBuf + 40;
    bool aTop[64], aLeft[64], aCorner;

    // The map holds one entry per 4x4 luma area; 0xFF marks an area that constrained prediction
    // may not use.
    auto intraAt = [&](int lx, int ly) { return f.intraModeMap[(ly >> 2) * f.widthIn4 + (lx >> 2)] != 0xFF; };
    // Counts the below-left and above-right samples that still lie inside the picture, in
    // component samples. It is between 0 and n, since the flags in av describe only the first
    // block beyond the edge.
    const int blCount = std::max(0, (std::min(y + 2 * N, picH) - (y + N)) >> c);
    const int trCount = std::max(0, (std::min(x + 2 * N, picW) - (x + N)) >> c);
    const P *plane = reinterpret_cast<const P *>(f.curPic->origin[comp]);
    // At a CTB's top edge the row above comes from the line store, before its deblocking.
    const P *above;
    if ((y & (ctb->CtbSizeY - 1)) == 0) {
        const uint8_t *store = comp == 0 ? f.intraLineY : (comp == 1 ? f.intraLineCb : f.intraLineCr);
        // Each stored row has one extra entry in front of column 0, which explains both the + 1 in
        // the pitch and the + 1 after bx. It lets above[-1] be read as the corner even for bx = 0.
        const ptrdiff_t pitch = PlaneStride(h, comp) + 1;
        above = reinterpret_cast<const P *>(store) + ((y >> ctb->CtbLog2SizeY) - 1) * pitch + bx + 1;
    } else {
        above = plane + static_cast<ptrdiff_t>(by - 1) * stride + bx;
    }
    if (!cip && av->left && av->top && av->topLeft) {
        // Left, above and the corner usable: the substitution only repeats the
        // last usable sample below and right.
        const int nl = n + (av->bottomLeft ? std::min(blCount, n) : 0);
        const int nt = n + (av->topRight ? std::min(trCount, n) : 0);
        const P *col = plane + static_cast<ptrdiff_t>(by) * stride + bx - 1;
        for (int i = 0; i < nl; ++i) left[i] = col[static_cast<ptrdiff_t>(i) * stride];
        for (int i = nl; i < 2 * n; ++i) left[i] = left[nl - 1];
        for (int i = 0; i < nt; ++i) top[i] = above[i];
        for (int i = nt; i < 2 * n; ++i) top[i] = top[nt - 1];
        top[-1] = above[-1];
    } else {
        for (int i = 0; i < 2 * n; ++i) {
            bool l = i < n ? av->left != 0 : (av->bottomLeft != 0 && i - n < blCount);
            bool t = i < n ? av->top != 0 : (av->topRight != 0 && i - n < trCount);
            if (cip) {
                // The map is looked up only after availability has been confirmed, so positions
                // outside the picture are never used as an index. Chroma positions are scaled back
                // to luma for the lookup.
                l = l && intraAt((bx - 1) << c, (by + i) << c);
                t = t && intraAt((bx + i) << c, (by - 1) << c);
            }
            aLeft[i] = l;
            aTop[i] = t;
        }
        aCorner = av->topLeft != 0 && (!cip || intraAt((bx - 1) << c, (by - 1) << c));

        for (int i = 0; i < 2 * n; ++i) {
            if (aLeft[i]) left[i] = plane[static_cast<ptrdiff_t>(by + i) * stride + bx - 1];
        }
        for (int i = 0; i < 2 * n; ++i) {
            if (aTop[i]) top[i] = above[i];
        }
        if (aCorner) top[-1] = above[-1];

        // Substitution of the standard over bottom-left .. corner .. top-right.
        auto seq = [&](int k) -> P & { return k < 2 * n ? left[2 * n - 1 - k] : (k == 2 * n ? top[-1] : top[k - 2 * n - 1]); };
        auto avl = [&](int k) { return k < 2 * n ? aLeft[2 * n - 1 - k] : (k == 2 * n ? aCorner : aTop[k - 2 * n - 1]); };
        const int total = 4 * n + 1;
        int first = -1;
        for (int k = 0; k < total && first < 0; ++k) {
            if (avl(k)) first = k;
        }
        if (first < 0) {
            // Nothing usable: every reference, the corner included, is mid-grey.
            for (int k = 0; k < total; ++k) seq(k) = static_cast<P>(1 << (depth - 1));
        } else {
            // Seeding the start with the first usable sample lets the forward pass fill everything
            // before it as well. If first is 5, entry 0 takes its value and entries 1 to 4 copy it
            // on.
            if (first > 0) seq(0) = seq(first);
            for (int k = 1; k < total; ++k) {
                if (!avl(k)) seq(k) = seq(k - 1);
            }
        }
    }
    // The kernels and the smoothing filter read the corner from either array, so the copy has to
    // be made before any of them runs.
    left[-1] = top[-1];

    // Luma only. Bit 0 of the mode's entry stands for 4x4 and bit 3 for 32x32. The filter entries
    // start at 8x8, hence the - 3, so a set bit 0 would index before them. Smoothing must follow
    // the gap filling, as it reads all references.
    if (comp == 0 && ((AUC_INTRA_PRED_FILTER[mode] >> (log2Size - 2)) & 1)) {
        DspGet<typename DspTypes<P>::FilterRef>(h->dsp, (ten ? DSP_FILTER_REF10 : DSP_FILTER_REF) + log2Size - 3)(
            sps->strong_intra_smoothing_enabled_flag, mode, left, top);
    }

    // Each kernel group has eight entries, four sizes at 8 bits and then four at the higher depth;
    // a 16x16 block at the higher depth uses 4 + 4 - 2 = 6.
    const int off = (ten ? 4 : 0) + log2Size - 2;
    using T = DspTypes<P>;
    // comp doubles as the kernels' flag, so zero, meaning luma, turns on the edge adjustment in
    // DC, horizontal and vertical. Modes 10 and 26 need their own kernels for that reason, as the
    // angular one has no such step.
    switch (mode) {
    case 0: DspGet<typename T::Planar>(h->dsp, DSP_PLANAR + off)(top, left, stride, dst); break;
    case 1: DspGet<typename T::Intra>(h->dsp, DSP_DC + off)(comp, top, left, stride, dst); break;
    case 2: DspGet<typename T::Intra>(h->dsp, DSP_ANGLE2 + off)(comp, top, left, stride, dst); break;
    case 10: DspGet<typename T::Intra>(h->dsp, DSP_HOR + off)(comp, top, left, stride, dst); break;
    case 18: DspGet<typename T::Intra>(h->dsp, DSP_ANGLE18 + off)(comp, top, left, stride, dst); break;
    case 26: DspGet<typename T::Intra>(h->dsp, DSP_VER + off)(comp, top, left, stride, dst); break;
    case 34: DspGet<typename T::Intra>(h->dsp, DSP_ANGLE34 + off)(comp, top, left, stride, dst); break;
    default: DspGet<typename T::Angular>(h->dsp, DSP_ANGULAR + off)(comp, mode, top, left, stride, dst); break;
    }
}

// Takes the position in luma samples but the size in component samples, and halves the position
// itself for chroma. Any depth other than 8 goes through the 16-bit path.
void PredictBlock(H265ReconCtx *h, const CtbRecord *ctb, int32_t x, int32_t y, int32_t log2Size, int comp,
                  int32_t mode, NeighbourAvail *av)
{
    const int c = comp ? 1 : 0;
    const int32_t stride = PlaneStride(h, comp);
    if (BitDepthOf(h, comp) == 8) {
        GetPredPixel(h, ctb, x, y, log2Size, comp, mode, av, stride, PlaneAt<uint8_t>(h, comp, x >> c, y >> c));
    } else {
        GetPredPixelBit10(h, ctb, x, y, log2Size, comp, mode, av, stride, PlaneAt<uint16_t>(h, comp, x >> c, y >> c));
    }
}

// Sets one map entry per 4x4 luma area covered, so x, y and n are expected to be multiples of 4.
void MarkLumaCbf(H265ReconCtx *h, int32_t x, int32_t y, int n)
{
    const FrameParam &f = h->frame;
    for (int j = 0; j < n / 4; ++j) {
        for (int i = 0; i < n / 4; ++i) {
            f.codingModeMap[((y >> 2) + j) * f.widthIn4 + (x >> 2) + i] = 1;
        }
    }
}

// Collects what residual reconstruction needs for one component of a transform unit. log2 is the
// size in that component's samples, so chroma callers pass the reduced value. Fields not set here
// are zero from the initialiser.
ResidualParams MakeParams(const CuRecord *cu, const TuRecord *tu, int comp, int log2)
{
    static const uint32_t kText[3] = {0, 2, 3};
    ResidualParams p{};
    p.uiTransquantBypass = cu->cu_transquant_bypass_flag;
    p.ucTransformSkip = tu->transform_skip_flag[comp];
    p.uiPredMode = static_cast<uint32_t>(cu->predMode);
    p.uiTextType = kText[comp];
    p.iQp = comp == 0 ? cu->qpY : (comp == 1 ? cu->qpCb : cu->qpCr);
    p.uiLog2TrafoSize = static_cast<uint32_t>(log2);
    // Intra blocks use the table value as it is, and other prediction modes the entry three places
    // further on.
    p.uiScalingListId = static_cast<uint32_t>(ETTABLE[p.uiTextType]) + (cu->predMode == PRED_MODE_INTRA ? 0u : 3u);
    p.iCoeffNum = tu->coeffCount[comp];
    p.iColumnNum = tu->colExtent[comp];
    return p;
}

} // namespace

// dst must point at the block inside the current picture, because references are fetched from that
// picture's plane through x and y and not relative to dst.
void GetPredPixel(H265ReconCtx *h, const CtbRecord *ctb, int32_t x, int32_t y, int32_t log2Size, int32_t component,
                  int32_t mode, NeighbourAvail *avail, int32_t stride, uint8_t *dst)
{
    GetPredPixelT<uint8_t>(h, ctb, x, y, log2Size, component, mode, avail, stride, dst);
}

void GetPredPixelBit10(H265ReconCtx *h, const CtbRecord *ctb, int32_t x, int32_t y, int32_t log2Size,
                       int32_t component, int32_t mode, NeighbourAvail *avail, int32_t stride, uint16_t *dst)
{
    GetPredPixelT<uint16_t>(h, ctb, x, y, log2Size, component, mode, avail, stride, dst);
}

// Reconstructs one intra coding unit, either by copying PCM samples or by predicting and adding
// the residual for each transform unit in turn. The order matters: a later unit takes its
// references from the finished samples of earlier ones. coeffOffset counts luma coefficients, and
// chroma uses a quarter of it.
void IntraPred(H265ReconCtx *h, CtbRecord *ctb, int32_t cuIndex, int32_t coeffOffset, int32_t tuIndex)
{
    const CuRecord *cu = &ctb->cu[cuIndex];
    if (cu->pcm_flag) {
        const int s = cu->log2CbSize;
        // Luma and chroma choose their sample type separately, as their bit depths may differ.
        // Both chroma planes share the depth of component 1.
        const int ly = BitDepthOf(h, 0) == 8 ? DSP_PCM : DSP_PCM10;
        const int lc = BitDepthOf(h, 1) == 8 ? DSP_PCM : DSP_PCM10;
        if (ly == DSP_PCM) {
            DspGet<DspTypes<uint8_t>::Pcm>(h->dsp, ly + s - 2)(PlaneStride(h, 0), ctb->coeffY + coeffOffset,
                                                              PlaneAt<uint8_t>(h, 0, cu->x, cu->y));
        } else {
            DspGet<DspTypes<uint16_t>::Pcm>(h->dsp, ly + s - 2)(PlaneStride(h, 0), ctb->coeffY + coeffOffset,
                                                               PlaneAt<uint16_t>(h, 0, cu->x, cu->y));
        }
        for (int comp = 1; comp <= 2; ++comp) {
            const int16_t *src = (comp == 1 ? ctb->coeffCb : ctb->coeffCr) + coeffOffset / 4;
            if (lc == DSP_PCM) {
                // Chroma blocks are half as wide, so the kernel index is one lower than for luma:
                // a CU with s = 3 uses the 8x8 entry for luma and the 4x4 entry here.
                DspGet<DspTypes<uint8_t>::Pcm>(h->dsp, lc + s - 3)(PlaneStride(h, comp), src,
                                                                  PlaneAt<uint8_t>(h, comp, cu->x / 2, cu->y / 2));
            } else {
                DspGet<DspTypes<uint16_t>::Pcm>(h->dsp, lc + s - 3)(PlaneStride(h, comp), src,
                                                                   PlaneAt<uint16_t>(h, comp, cu->x / 2, cu->y / 2));
            }
        }
        return;
    }
    if (cu->tuCount <= 0) {
        return;
    }
    // Both offsets advance for each unit even if it has no coded coefficients, so the chroma
    // offset stays at a quarter of the luma one after a complete 8x8 area.
    int32_t lumaOff = coeffOffset, chromaOff = coeffOffset / 4;
    int count4 = 0;
    NeighbourAvail availY{}, availCb{}, availCr{};
    const int half = (1 << cu->log2CbSize) / 2;
    for (int t = 0; t < cu->tuCount; ++t) {
        const TuRecord *tu = &ctb->tu[tuIndex + t];
        const int log2 = tu->log2TrafoSize;
        const int n = 1 << log2;
        int part = 0;
        if (cu->part_mode == PART_NxN) {
            // Selects the quadrant that holds the unit's origin: in an 8x8 CU, a unit 4 to the
            // right is part 1 and one 4 down is part 2. Smaller units inside a quadrant share its
            // luma mode, and chroma has one mode for the whole CU.
            part = (tu->x >= cu->x + half ? 1 : 0) + (tu->y >= cu->y + half ? 2 : 0);
        }
        const int32_t modeY = cu->intraPredModeY[part], modeC = cu->intraPredModeC;
        if (n >= 8) {
            // One neighbour check on luma coordinates serves all three components, because the
            // chroma blocks cover the same area.
            GetIntraNeighbourAvail(h, ctb, &tu->x, &tu->y, n, &availY);
            availCb = availY;
            availCr = availY;
            PredictBlock(h, ctb, tu->x, tu->y, log2, 0, modeY, &availY);
            if (tu->cbf_luma) {
                MarkLumaCbf(h, tu->x, tu->y, n);
                const ResidualParams p = MakeParams(cu, tu, 0, log2);
                AddResidual(h, &p, 0, ctb->coeffY + lumaOff, tu->x, tu->y);
            }
            PredictBlock(h, ctb, tu->x, tu->y, log2 - 1, 1, modeC, &availCb);
            if (tu->cbf_cb) {
                const ResidualParams p = MakeParams(cu, tu, 1, log2 - 1);
                AddResidual(h, &p, 1, ctb->coeffCb + chromaOff, tu->x / 2, tu->y / 2);
            }
            PredictBlock(h, ctb, tu->x, tu->y, log2 - 1, 2, modeC, &availCr);
            if (tu->cbf_cr) {
                const ResidualParams p = MakeParams(cu, tu, 2, log2 - 1);
                AddResidual(h, &p, 2, ctb->coeffCr + chromaOff, tu->x / 2, tu->y / 2);
            }
            chromaOff += (n / 2) * (n / 2);
            lumaOff += n * n;
        } else if (n == 4) {
            ++count4;
            GetIntraNeighbourAvail(h, ctb, &tu->x, &tu->y, 4, &availY);
            PredictBlock(h, ctb, tu->x, tu->y, 2, 0, modeY, &availY);
            if (tu->cbf_luma) {
                MarkLumaCbf(h, tu->x, tu->y, 4);
                const ResidualParams p = MakeParams(cu, tu, 0, 2);
                AddResidual(h, &p, 0, ctb->coeffY + lumaOff, tu->x, tu->y);
            }
            lumaOff += 16;
            // Four 4x4 luma units would leave 2x2 chroma blocks, so chroma is handled once, as a
            // 4x4 block, after the fourth. This relies on the four units being consecutive
            // records, with the chroma flags and coefficient counts taken from the first.
            if (count4 == 4) {
                // The chroma of the quartet, predicted from the whole 8x8 area's neighbours.
                const TuRecord *first = tu - 3;
                GetIntraNeighbourAvail(h, ctb, &first->x, &first->y, 8, &availCb);
                availCr = availCb;
                PredictBlock(h, ctb, first->x, first->y, 2, 1, modeC, &availCb);
                // Both predictions may precede both residuals, since the two chroma planes do not
                // reference each other.
                PredictBlock(h, ctb, first->x, first->y, 2, 2, modeC, &availCr);
                if (first->cbf_cb) {
                    const ResidualParams p = MakeParams(cu, first, 1, 2);
                    AddResidual(h, &p, 1, ctb->coeffCb + chromaOff, first->x / 2, first->y / 2);
                }
                if (first->cbf_cr) {
                    const ResidualParams p = MakeParams(cu, first, 2, 2);
                    AddResidual(h, &p, 2, ctb->coeffCr + chromaOff, first->x / 2, first->y / 2);
                }
                // Sixteen chroma coefficients match the 64 luma ones passed over by the quartet.
                // Resetting the counter lets the next group of four begin.
                chromaOff += 16;
                count4 = 0;
            }
        }
    }
}
