// CTU reconstruction and loop filters: the prediction and residual of each CU
// with the line store of the next CTB row, the deblocking and SAO of a CTB,
// and the border extension of the picture.
#include "recon/ctu_recon.h"

#include <cstring>

#include "bounded.h"
#include "entropy/entropy_state.h"
#include "codec_common/plane_kernels.h"
#include "recon/dsp_table.h"
#include "recon/recon_drivers.h"

// Rebuilds a parsed CTB, then runs the loop filters and margin fills that trail behind it.
// DecodeCTU walks the CUs in order and stores the CTB's bottom samples before a filter changes
// them. FilterCTU derives edge strengths, deblocks, and applies SAO to CTBs whose neighbours are
// finished, so it needs the CTBs of a row from left to right with the row above ahead. Side
// margins are filled row by row from FilterCTU or for whole planes by ExtendFrame; top and bottom
// margins copy rows whose sides must be filled first.
void DecodeCTU(H265ReconCtx *h, CtbRecord *ctb)
{
    int32_t coeffOffset = 0, tuIndex = 0;
    for (int32_t i = 0; i < ctb->cuCount; i++) {
        const CuRecord *cu = &ctb->cu[i];
        if (cu->predMode == PRED_MODE_INTRA) {
            IntraPred(h, ctb, i, coeffOffset, tuIndex);
        } else {
            InterPred(h, ctb, i, coeffOffset, tuIndex);
        }
        // Coefficients are spaced by luma area whether or not the CU has residual: a 16x16 CU
        // (log2CbSize 4) advances the offset by 256.
        coeffOffset += 1 << (2 * cu->log2CbSize);
        tuIndex += cu->tuCount;
    }
    // Bottom sample rows, before deblocking, for intra prediction of the next CTB row.
    FrameParam *f = &h->frame;
    const SpsRecord *sps = h->activeSps;
    if (f->curPic == nullptr || f->intraLineY == nullptr) {
        return;
    }
    const int32_t r = ctb->ctbRow;
    for (int c = 0; c < 3; c++) {
        const int32_t bytes = (c == 0 ? sps->BitDepthY : sps->BitDepthC) == 8 ? 1 : 2;
        const int32_t stride = (int32_t)(c == 0 ? f->lumaStride : f->chromaStride);
        const int32_t x = c == 0 ? ctb->x : ctb->x / 2;
        const int32_t w = c == 0 ? ctb->CtbSizeY : ctb->ctbWidthC;
        // The bottom is exclusive and counted in luma rows: 128 gives luma row 127 and chroma row
        // 63.
        const int32_t yLast = c == 0 ? ctb->bottom - 1 : ctb->bottom / 2 - 1;
        uint8_t *store = c == 0 ? f->intraLineY : (c == 1 ? f->intraLineCb : f->intraLineCr);
        // Each CTB row owns a line of stride + 1 samples in which picture column x sits at entry x
        // + 1, leaving entry 0 for a corner sample.
        uint8_t *line = store + (size_t)r * (stride + 1) * bytes;
        const uint8_t *src = f->curPic->origin[c] + ((size_t)yLast * stride + x) * bytes;
        if (r > 0) {
            // Entry x + w of the previous row's line is column x + w - 1, the sample diagonally
            // above and left of the next CTB in this row. With x = 64 and w = 64 that is entry
            // 128, column 127. Each CTB of the row overwrites entry 0 with its own value.
            const uint8_t *prev = line - (size_t)(stride + 1) * bytes + (size_t)(x + w) * bytes;
            memcpy(line, prev, (size_t)bytes);
        }
        int32_t e = memcpy_s(line + (size_t)(x + 1) * bytes, (size_t)(stride - x) * bytes, src, (size_t)w * bytes);
        if (e != 0) {
            H265D_LOG(h, 0, "%s check  err, ret = 0x%x\n", "CopyLinePixForIntra", e);
            return;
        }
    }
}

// Clips to the picture height, so callers may pass a whole CTB row: at height 1080, y = 1024 and
// rows = 64 fill 56 luma rows, and 28 chroma rows from row 512.
void ExtendFrameLeftRight(H265StreamCtx *h, int32_t rows, int32_t y)
{
    const FrameParam *f = &h->frame;
    const SpsRecord *sps = h->activeSps;
    if (f->curPic == nullptr || sps == nullptr || y < 0) {
        return;
    }
    const int32_t height = (int32_t)f->PicHeightInSamplesY;
    if (y + rows > height) {
        rows = height - y;
    }
    if (rows <= 0) {
        return;
    }
    for (int c = 0; c < 3; c++) {
        const int32_t w = (int32_t)(c == 0 ? f->PicWidthInSamplesY : f->PicWidthInSamplesC);
        const int32_t stride = (int32_t)(c == 0 ? f->lumaStride : f->chromaStride);
        const int32_t margin = c == 0 ? HEVC_LUMA_MARGIN_X : HEVC_CHROMA_MARGIN_X;
        // The chroma count rounds up so that an odd number of luma rows still covers its last
        // chroma row.
        const int32_t y0 = c == 0 ? y : y / 2, n = c == 0 ? rows : (rows + 1) / 2;
        const int32_t bytes = (c == 0 ? sps->BitDepthY : sps->BitDepthC) == 8 ? 1 : 2;
        ExtendRowsLeftRight(f->curPic->origin[c], bytes, w, stride, margin, y0, n);
    }
}

// Filters each CTB once, after its right, lower and diagonal neighbours are deblocked. Normally
// that is the CTB up and to the left; the right column and bottom row also catch up the CTBs with
// no later neighbour. In a picture of two by two CTBs, the fourth call filters all four.
static void FilterSao(H265ReconCtx *h, CtbRecord *ctb)
{
    if (!h->activeSps->sample_adaptive_offset_enabled_flag) {
        return;
    }
    // SAO one CTB behind: deblocking this CTB still changes its left and upper neighbours.
    const int32_t C = ctb->CtbSizeY;
    const int32_t W = (int32_t)h->frame.PicWidthInSamplesY, H = (int32_t)h->frame.PicHeightInSamplesY;
    const int32_t x = ctb->x, y = ctb->y;
    const bool lastCol = x + C >= W, lastRow = y + C >= H;
    if (y > 0) {
        if (x > 0) {
            SaoFilter(h, ctb, (uint32_t)(x - C), (uint32_t)(y - C));
            if (lastCol) {
                SaoFilter(h, ctb, (uint32_t)x, (uint32_t)(y - C));
            }
        } else if (lastCol) {
            // In a picture one CTB wide there is no column to the right to wait for, so the CTB
            // directly above is due.
            SaoFilter(h, ctb, (uint32_t)x, (uint32_t)(y - C));
        }
    }
    if (lastRow) {
        if (x > 0) {
            SaoFilter(h, ctb, (uint32_t)(x - C), (uint32_t)y);
        }
        if (lastCol) {
            SaoFilter(h, ctb, (uint32_t)x, (uint32_t)y);
        }
    }
}

// The two strength arrays hold up to 16 by 16 units of 4 samples, enough for a 64x64 CTB. They
// start at zero, which means no filtering, so edges that no block writes stay untouched.
void FilterCTU(H265ReconCtx *h, CtbRecord *ctb, int32_t padRows)
{
    alignas(16) uint8_t bsVer[256];
    alignas(16) uint8_t bsHor[256];
    memset(bsVer, 0, sizeof(bsVer));
    memset(bsHor, 0, sizeof(bsHor));
    // Disabling skips only the strengths. DeblockFilter must still run, because it finishes the
    // delayed horizontal edges of the CTB to the left and replaces the strengths saved for the
    // next CTB.
    if (!SliceOf(h, ctb).sh.slice_deblocking_filter_disabled_flag) {
        int32_t tuIndex = 0;
        for (int32_t i = 0; i < ctb->cuCount; i++) {
            const CuRecord *cu = &ctb->cu[i];
            const int32_t size = 1 << cu->log2CbSize;
            // Only a partitioned CU can have prediction edges inside a transform block, so 2Nx2N
            // takes the variant that looks at outer edges alone.
            auto bs = cu->part_mode != PART_2Nx2N ? GetBoundaryStrength : GetBoundaryStrengthSkip;
            if (cu->predMode == PRED_MODE_SKIP) {
                GetBoundaryStrengthSkip(h, ctb, (uint32_t)cu->x, (uint32_t)cu->y, size, bsVer, bsHor);
            } else if (!cu->rqt_root_cbf || cu->pcm_flag || cu->tuCount == 0) {
                // With no transform units to walk, the CU counts as one block.
                bs(h, ctb, (uint32_t)cu->x, (uint32_t)cu->y, size, bsVer, bsHor);
            } else {
                for (int32_t t = 0; t < cu->tuCount; t++) {
                    const TuRecord *tu = &ctb->tu[tuIndex + t];
                    bs(h, ctb, (uint32_t)tu->x, (uint32_t)tu->y, 1 << tu->log2TrafoSize, bsVer, bsHor);
                }
            }
            tuIndex += cu->tuCount;
        }
    }
    DeblockFilter(h, ctb, (uint32_t)ctb->x, (uint32_t)ctb->y, bsVer, bsHor);
    FilterSao(h, ctb);
    // Thread mode pads the left and right borders row by row (the picture's
    // border extension then leaves them): a row is padded once the SAO of the
    // row below it has run.
    // The top margin follows as soon as the first row is padded: the next
    // picture's rows may read it while this one finishes.
    if (padRows && ctb->x + ctb->CtbSizeY >= (int32_t)h->frame.PicWidthInSamplesY) {
        const int32_t C = ctb->CtbSizeY;
        const bool lastRow = ctb->y + C >= (int32_t)h->frame.PicHeightInSamplesY;
        // The last CTB of row n has just completed SAO for row n - 1, which makes row n - 2 ready:
        // with 64-sample CTBs, row 2 (y = 128) pads luma rows 0 to 63.
        if (ctb->ctbRow > 1) {
            ExtendFrameLeftRight(h, C, ctb->y - 2 * C);
        }
        // No later row will trigger the remaining padding, so the bottom row pads the row above
        // and then itself.
        if (lastRow) {
            if (ctb->ctbRow > 0) {
                ExtendFrameLeftRight(h, C, ctb->y - C);
            }
            ExtendFrameLeftRight(h, C, ctb->y);
        }
        // CTB row 0 gets its side margins at row 2, or at the last row when the picture has only
        // one or two CTB rows. The top margin copies those side samples, so it cannot come
        // earlier.
        if (ctb->ctbRow == 2 || (lastRow && ctb->ctbRow < 2)) {
            ExtendFrameEdge(h, true);
        }
    }
}

void ExtendFrameEdge(H265StreamCtx *h, bool top)
{
    const FrameParam *f = &h->frame;
    const SpsRecord *sps = h->activeSps;
    if (f->curPic == nullptr || sps == nullptr || f->PicHeightInSamplesY == 0) {
        return;
    }
    // The whole padded first (last) row, margins included, as the border
    // extension copies it.
    for (int c = 0; c < 3; c++) {
        const int32_t bytes = (c == 0 ? sps->BitDepthY : sps->BitDepthC) == 8 ? 1 : 2;
        const size_t stride = (size_t)(c == 0 ? f->lumaStride : f->chromaStride) * (size_t)bytes;
        const int32_t mx = c == 0 ? HEVC_LUMA_MARGIN_X : HEVC_CHROMA_MARGIN_X;
        const int32_t my = c == 0 ? HEVC_LUMA_MARGIN_Y : HEVC_CHROMA_MARGIN_Y;
        const int32_t height = (int32_t)(c == 0 ? f->PicHeightInSamplesY : f->PicHeightInSamplesC);
        uint8_t *first = f->curPic->origin[c] - (size_t)mx * (size_t)bytes;
        const uint8_t *src = top ? first : first + (size_t)(height - 1) * stride;
        for (int32_t i = 1; i <= my; i++) {
            uint8_t *dst = top ? first - (size_t)i * stride : first + (size_t)(height - 1 + i) * stride;
            memcpy(dst, src, stride);
        }
    }
}

// Extends luma, then both chroma planes, and stops at the first non-zero kernel result, which is
// returned. Having no current picture or no active SPS returns 0, the same as success.
uint32_t ExtendFrame(H265ReconCtx *h, int32_t mode)
{
    DpbEntry *e = h->frame.curPic;
    const SpsRecord *sps = h->activeSps;
    if (e == nullptr || sps == nullptr) {
        return 0;
    }
    const FrameParam *f = &h->frame;
    // Through kernel-table slots 259 / 260 (their SIMD twins when the CPU has them).
    using Ext8 = int32_t (*)(int32_t, uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
    using Ext10 = int32_t (*)(int32_t, uint16_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
    Ext8 ext8 = PixExtendBorder;
    Ext10 ext10 = PixExtendBorder10;
    if (h->dsp->slot[DSP_EXTEND_BORDER] != nullptr) {
        ext8 = DspGet<Ext8>(h->dsp, DSP_EXTEND_BORDER);
    }
    if (h->dsp->slot[DSP_EXTEND_BORDER10] != nullptr) {
        ext10 = DspGet<Ext10>(h->dsp, DSP_EXTEND_BORDER10);
    }
    int32_t r;
    // Luma and chroma choose their kernel separately because their bit depths may differ.
    if (sps->BitDepthY == 8) {
        r = ext8(mode, e->origin[0], (int32_t)f->PicWidthInSamplesY, (int32_t)f->PicHeightInSamplesY,
                 (int32_t)f->lumaStride, HEVC_LUMA_MARGIN_X, HEVC_LUMA_MARGIN_Y);
    } else {
        r = ext10(mode, (uint16_t *)e->origin[0], (int32_t)f->PicWidthInSamplesY,
                  (int32_t)f->PicHeightInSamplesY, (int32_t)f->lumaStride, HEVC_LUMA_MARGIN_X, HEVC_LUMA_MARGIN_Y);
    }
    for (int c = 1; c < 3 && r == 0; c++) {
        if (sps->BitDepthC == 8) {
            r = ext8(mode, e->origin[c], (int32_t)f->PicWidthInSamplesC, (int32_t)f->PicHeightInSamplesC,
                     (int32_t)f->chromaStride, HEVC_CHROMA_MARGIN_X, HEVC_CHROMA_MARGIN_Y);
        } else {
            r = ext10(mode, (uint16_t *)e->origin[c], (int32_t)f->PicWidthInSamplesC,
                      (int32_t)f->PicHeightInSamplesC, (int32_t)f->chromaStride, HEVC_CHROMA_MARGIN_X,
                      HEVC_CHROMA_MARGIN_Y);
        }
    }
    return (uint32_t)r;
}
