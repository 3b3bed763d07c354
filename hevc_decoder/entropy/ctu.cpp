// CTU pipeline: substream starts and the wavefront store, neighbours, the
// coding-tree parse, reconstruction, motion store and loop filters.
#include "entropy/ctu.h"

#include <cstring>

#include "stream/h265d_handle.h"
#include "bounded.h"
#include "entropy/cabac.h"
#include "entropy/syntax.h"
#include "codec_common/plane_kernels.h"
#include "recon/recon_drivers.h"


namespace {

// Index of the 4x4 block that covers a luma sample, for the maps that are widthIn4 cells wide.
// With widthIn4 = 480, sample (20, 9) gives 2 * 480 + 5 = 965.
inline uint32_t Map4(const V265UvuHandle *h, int32_t x, int32_t y)
{
    return (uint32_t)(y >> 2) * h->frame.widthIn4 + (uint32_t)(x >> 2);
}

inline uint32_t CtbAddrRsOf(const V265UvuHandle *h, int32_t ts)
{
    return h->activePps->CtbAddrTsToRs[ts];
}

// Compares tile ids of neighbours in decoding order, not in raster order. The test for ts == 0
// comes first because it keeps the lookup from reading entry -1.
inline bool FirstCtbInTile(const PpsRecord *pps, int32_t ts)
{
    return ts == 0 || (pps->tiles_enabled_flag && pps->TileId[ts] != pps->TileId[ts - 1]);
}

template <int N> inline void FillSquare(uint8_t *row, uint32_t stride, uint8_t v)
{
    for (int j = 0; j < N; j++, row += stride) memset(row, v, N);
}

// Position and side are in map cells, not samples: the 4x4 maps pass x0 >> 2, the bypass map x0 >>
// 3. Nothing is clipped here, so the block has to lie inside the map.
void FillMap(uint8_t *map, uint32_t stride, int32_t x4, int32_t y4, int32_t n4, uint8_t v)
{
    uint8_t *row = map + (uint32_t)y4 * stride + (uint32_t)x4;
    // Block sides are powers of two: fixed-size fills become plain stores instead of
    // one library call per row, on a path taken several times per coding unit.
    switch (n4) {
    case 1: *row = v; return;
    case 2: FillSquare<2>(row, stride, v); return;
    case 4: FillSquare<4>(row, stride, v); return;
    case 8: FillSquare<8>(row, stride, v); return;
    case 16: FillSquare<16>(row, stride, v); return;
    default: break;
    }
    for (int32_t j = 0; j < n4; j++, row += stride) {
        memset(row, v, (size_t)n4);
    }
}

// Working state for parsing one CTB, built on the stack by ParseCTU and handed down the recursion.
// The pointers are borrowed.
struct ParseState {
    H265TaskCtx *t;
    V265UvuHandle *h;
    CabacEngine *e;
    const SpsRecord *sps;
    const PpsRecord *pps;
    const SliceHeader *sh;
    CtbRecord *ctb;
    // Log2 side of a quantization group; quadtree nodes of at least this size restart the QP
    // delta.
    int32_t log2MinCuQpDeltaSize;
    // Position in the CTB's coefficient buffers, in luma samples along the coding order. A leaf TU
    // advances it by its area, and the 4:2:0 chroma position is a quarter of it: after one 32x32
    // TU it is 1024, with chroma at 256.
    int32_t lumaOffset;
};

uint32_t ParseTransformTree(ParseState *ps, CuRecord *cu, int32_t x0, int32_t y0, int32_t xBase, int32_t yBase,
                            int32_t log2Size, int32_t depth, int32_t blkIdx, int32_t parentCbfCb,
                            int32_t parentCbfCr);

// Coefficient scan for an intra mode: modes near horizontal (6..14, around 10) use the vertical
// scan 2, modes near vertical (22..30, around 26) the horizontal scan 1, and the rest the diagonal
// scan 0.
int32_t ScanIdxFor(int32_t mode)
{
    if (mode >= 6 && mode <= 14) {
        return 2;
    }
    if (mode >= 22 && mode <= 30) {
        return 1;
    }
    return 0;
}

// Reads a leaf's QP delta and then its luma, Cb and Cr residuals, in bitstream order. A nonzero
// result goes straight up the recursion and ends the CTB; the caller advances the counts and
// lumaOffset only on success.
uint32_t ParseTransformUnit(ParseState *ps, CuRecord *cu, TuRecord *tu, int32_t x0, int32_t y0, int32_t log2Size,
                            int32_t blkIdx)
{
    CabacEngine *e = ps->e;
    CtbRecord *ctb = ps->ctb;
    const int32_t cbfLuma = tu->cbf_luma, cbfCb = tu->cbf_cb, cbfCr = tu->cbf_cr;
    // Without coefficients the bitstream carries no QP delta, and reading one would desynchronise
    // the arithmetic decoder. For 4x4 luma blocks the chroma flags are the parent's, so such a
    // block can carry the delta even when its own luma flag is 0.
    if (!(cbfLuma || cbfCb || cbfCr)) {
        return 0;
    }
    // The delta comes once per quantization group; ParseCodingQuadtree clears the flag where a
    // group starts.
    if (ps->pps->cu_qp_delta_enabled_flag && !e->IsCuQpDeltaCoded) {
        const int32_t half = ps->sps->QpBdOffsetY / 2;
        uint32_t abs = DecodeCuQpDeltaAbs(e);
        // Widened to 64 bits before the sign is applied, so that even an absurdly large decoded
        // magnitude can be negated and compared without overflow.
        int64_t val = (int64_t)abs;
        if (abs != 0 && DecodeCuQpDeltaSignFlag(e)) {
            val = -val;
        }
        if (half == 0 && abs > 26) {
            // The 8-bit limit of cu_qp_delta_abs, with its fixed range.
            TASK_LOG(ps->t, 0, "IH265D_Decode : the value of iCuQpDelta is %d, it should be in the range of 0~26!\n",
                     (int32_t)(abs > INT32_MAX ? INT32_MAX : abs));
            return HEVC_ERR_SYNTAX;
        }
        // Deeper samples widen the range (and +26 is outside it at 8 bits too).
        if (abs > (uint32_t)(26 + half) || val > 25 + half) {
            TASK_LOG(ps->t, 0, "IH265D_Decode : the value of iCuQpDelta is %d, it should be in the range of %d~%d!\n",
                      (int32_t)(val > INT32_MAX ? INT32_MAX : val), -(26 + half), 25 + half);
            return HEVC_ERR_SYNTAX;
        }
        // Recorded only after the range check. ParseCodingUnit passes the value to SetQpY once the
        // CU's syntax has been read.
        e->IsCuQpDeltaCoded = 1;
        e->CuQpDeltaVal = (int32_t)val;
    }
    const bool intra = cu->predMode == PRED_MODE_INTRA;
    uint32_t r;
    if (cbfLuma) {
        int32_t scanIdx = 0;
        // The scan depends on the mode only for intra luma blocks of 4x4 and 8x8; larger and inter
        // blocks keep the diagonal scan.
        if (intra && log2Size <= 3) {
            int32_t part = 0;
            if (cu->IntraSplit) {
                const int32_t half = 1 << (cu->log2CbSize - 1);
                // A split CU has four luma modes, so the block's quadrant picks one. In an 8x8 CU
                // at (8, 8), the block at (12, 8) lies in the right half only and takes mode 1.
                part = ((y0 >= cu->y + half) ? 2 : 0) + ((x0 >= cu->x + half) ? 1 : 0);
            }
            scanIdx = ScanIdxFor(cu->intraPredModeY[part]);
        }
        r = ResidualCoding(ps->t, tu, log2Size, cu->cu_transquant_bypass_flag, 0, ctb->coeffY + ps->lumaOffset, scanIdx);
        if (r != 0) {
            return r;
        }
    }
    // Stays -1 for the first three 4x4 luma blocks of a quartet, which skips chroma for them.
    int32_t chromaLog2 = -1;
    TuRecord *ctu = tu;
    int32_t chromaOffset = ps->lumaOffset / 4;
    if (log2Size > 2) {
        chromaLog2 = log2Size - 1;
    } else if (blkIdx == 3) {
        chromaLog2 = 2;
        ctu = tu - 3;  // the quartet's chroma stands in its first record
        chromaOffset = (ps->lumaOffset - 48) / 4;
    }
    if (chromaLog2 > 0) {
        // The chroma scan follows the mode only for 4x4 chroma blocks of intra CUs, that is for
        // luma blocks of 8x8 or a 4x4 quartet.
        const int32_t scanIdx = (intra && chromaLog2 == 2) ? ScanIdxFor(cu->intraPredModeC) : 0;
        if (cbfCb) {
            r = ResidualCoding(ps->t, ctu, chromaLog2, cu->cu_transquant_bypass_flag, 1, ctb->coeffCb + chromaOffset,
                               scanIdx);
            if (r != 0) {
                return r;
            }
        }
        if (cbfCr) {
            r = ResidualCoding(ps->t, ctu, chromaLog2, cu->cu_transquant_bypass_flag, 2, ctb->coeffCr + chromaOffset,
                               scanIdx);
            if (r != 0) {
                return r;
            }
        }
    }
    return 0;
}

// Walks the residual quadtree depth first. An inner node reads its split and chroma flags and
// passes the latter to its children; a leaf fills one TuRecord, parses it and moves lumaOffset on.
// The first error stops the walk.
uint32_t ParseTransformTree(ParseState *ps, CuRecord *cu, int32_t x0, int32_t y0, int32_t xBase, int32_t yBase,
                            int32_t log2Size, int32_t depth, int32_t blkIdx, int32_t parentCbfCb,
                            int32_t parentCbfCr)
{
    CabacEngine *e = ps->e;
    const SpsRecord *sps = ps->sps;
    CtbRecord *ctb = ps->ctb;
    (void)xBase;
    (void)yBase;
    int32_t split;
    const int32_t intraSplit = cu->IntraSplit;
    // The flag is present only where both choices are allowed; elsewhere it is inferred below.
    // Reading it in the other cases would consume bins that belong to the next element.
    if (log2Size <= sps->MaxTbLog2SizeY && log2Size > sps->MinTbLog2SizeY && depth < cu->MaxTrafoDepth &&
        !(intraSplit && depth == 0)) {
        split = (int32_t)DecodeSplitTransformFlag(e, log2Size);
    } else {
        // With an inter hierarchy depth of 0, a partitioned inter CU is still split once, without
        // a flag.
        const int32_t interSplit = sps->max_transform_hierarchy_depth_inter == 0 &&
                                   cu->predMode == PRED_MODE_INTER && cu->part_mode != PART_2Nx2N && depth == 0;
        // A 64x64 CU with a largest transform of 32x32 is split here without a bin. An intra NxN
        // CU likewise splits at depth 0, so that each luma partition gets its own transform
        // blocks.
        split = log2Size > sps->MaxTbLog2SizeY || (intraSplit && depth == 0) || interSplit;
    }
    int32_t cbfCb = 0, cbfCr = 0;
    // A chroma flag is read only if the parent's was set, since a clear parent flag rules out
    // coefficients below it. At 4x4 luma size chroma is not divided further, so the parent's flags
    // carry over unread.
    if (log2Size > 2) {
        if (depth == 0 || parentCbfCb) {
            cbfCb = (int32_t)DecodeCbfCbCr(e, depth);
        }
        if (depth == 0 || parentCbfCr) {
            cbfCr = (int32_t)DecodeCbfCbCr(e, depth);
        }
    } else {
        cbfCb = parentCbfCb;
        cbfCr = parentCbfCr;
    }
    if (split) {
        const int32_t half = 1 << (log2Size - 1);
        for (int32_t i = 0; i < 4; i++) {
            uint32_t r = ParseTransformTree(ps, cu, x0 + (i & 1) * half, y0 + (i >> 1) * half, x0, y0, log2Size - 1,
                                            depth + 1, i, cbfCb, cbfCr);
            if (r != 0) {
                return r;
            }
        }
        return 0;
    }
    // Checked before the record is taken, as the count is also the index of the next free entry.
    if (ctb->tuCount >= HEVC_MAX_TU_PER_CTB) {
        return HEVC_ERR_SYNTAX;
    }
    TuRecord *tu = &ctb->tu[ctb->tuCount];
    memset(tu, 0, sizeof(*tu));
    tu->x = x0;
    tu->y = y0;
    tu->log2TrafoSize = (uint8_t)log2Size;
    tu->cbf_cb = (uint8_t)cbfCb;
    tu->cbf_cr = (uint8_t)cbfCr;
    // An inter CU whose undivided root has no chroma coefficients needs no luma flag: rqt_root_cbf
    // already says that there is a residual, so it must be luma.
    tu->cbf_luma = 1;
    if (cu->predMode == PRED_MODE_INTRA || depth != 0 || cbfCb || cbfCr) {
        tu->cbf_luma = (uint8_t)DecodeCbfLuma(e, depth);
    }
    uint32_t r = ParseTransformUnit(ps, cu, tu, x0, y0, log2Size, blkIdx);
    if (r != 0) {
        return r;
    }
    // Counts advance only after a complete parse. The records of a quartet stay adjacent, which
    // ParseTransformUnit needs to reach the first one as tu - 3.
    ctb->tuCount++;
    cu->tuCount++;
    ps->lumaOffset += 1 << (2 * log2Size);
    return 0;
}

// Reads one partition's motion syntax into pu: either a merge index alone, or the direction and
// then, for each list in use, reference index, vector difference and predictor flag. ctDepth is
// passed on to the direction decoding.
uint32_t ParsePredictionUnit(ParseState *ps, CuRecord *cu, int32_t w, int32_t hgt, PuRecord *pu, int32_t ctDepth)
{
    CabacEngine *e = ps->e;
    const SliceHeader *sh = ps->sh;
    (void)cu;
    pu->merge_flag = (int32_t)DecodeMergeFlag(e);
    if (pu->merge_flag) {
        pu->merge_idx = (int32_t)DecodeMergeIdx(e, sh->MaxNumMergeCand);
        return 0;
    }
    // P slices have only list 0, so no direction is coded for them.
    int32_t idc = PRED_L0;
    if (sh->slice_type == SLICE_B) {
        idc = (int32_t)DecodeInterPredIdc(e, ctDepth, w, hgt);
        // The sum is 12 only for 8x4 and 4x8 partitions, for which H.265 forbids bi-prediction.
        if (idc > 2 || (idc == PRED_BI && w + hgt == 12)) {
            TASK_LOG(ps->t, 0, "IH265D_Decode : inter_pred_idc is %d,", idc);
            TASK_LOG(ps->t, 0, "it should be less than 3 and not be equal to 2 when iPuWidth + iPuHeight = 12!\n");
            return HEVC_ERR_SYNTAX;
        }
    }
    pu->inter_pred_idc = idc;
    uint32_t r;
    if (idc != PRED_L1) {
        pu->ref_idx_l0 = (int32_t)DecodeRefIdxLx(e, sh->num_ref_idx_l0_active);
        if ((r = MvdCoding(ps->t, 0, pu)) != 0) {
            return r;
        }
        pu->mvp_l0_flag = (int32_t)DecodeMvpLxFlag(e);
    }
    if (idc != PRED_L0) {
        pu->ref_idx_l1 = (int32_t)DecodeRefIdxLx(e, sh->num_ref_idx_l1_active);
        // With this slice flag a bi-predicted partition has no list 1 difference in the bitstream;
        // it is zero, but the predictor flag that follows is still read.
        if (sh->mvd_l1_zero_flag && idc == PRED_BI) {
            pu->MvdL1[0] = 0;
            pu->MvdL1[1] = 0;
        } else if ((r = MvdCoding(ps->t, 1, pu)) != 0) {
            return r;
        }
        pu->mvp_l1_flag = (int32_t)DecodeMvpLxFlag(e);
    }
    return 0;
}

// Adds the CU to an 18-entry histogram. Intra CUs of 8x8 to 64x64 use entries 1 to 4, PCM CUs the
// entry 5 higher, inter CUs 10 to 13 and skipped CUs 14 to 17.
void CountCu(H265TaskCtx *t, const CuRecord *cu)
{
    // A row parsed on the pool counts on its own until it is known to be sound.
    V265UvuHandle *h = t->h;
    uint32_t *stat = t->cuStat != nullptr ? t->cuStat : (h->frame.curPic != nullptr ? h->frame.curPic->cuStat : nullptr);
    if (stat == nullptr) {
        return;
    }
    const int32_t l = cu->log2CbSize;
    if (cu->predMode == PRED_MODE_INTRA) {
        const int32_t base = cu->pcm_flag ? 5 : 0;
        if (cu->part_mode == PART_NxN) {
            // An NxN CU counts as four blocks of half its side: an 8x8 one adds 4 to entry 0,
            // while an undivided 8x8 CU adds 1 to entry 1.
            stat[base + l - 3] += 4;
        } else {
            stat[base + l - 2] += 1;
        }
    } else if (cu->predMode == PRED_MODE_INTER) {
        stat[10 + l - 3] += 1;
    } else {
        stat[14 + l - 3] += 1;
    }
}

// Parses one CU into the next CuRecord, then derives its QPs and updates the picture maps that
// later CUs consult. The syntax elements are read in bitstream order, so the branches cannot be
// rearranged. On failure cuCount stays put, so the partial record is not counted.
uint32_t ParseCodingUnit(ParseState *ps, int32_t x0, int32_t y0, int32_t log2Size, int32_t depth)
{
    V265UvuHandle *h = ps->h;
    CabacEngine *e = ps->e;
    const SpsRecord *sps = ps->sps;
    const PpsRecord *pps = ps->pps;
    const SliceHeader *sh = ps->sh;
    CtbRecord *ctb = ps->ctb;
    FrameParam *f = &h->frame;
    if (ctb->cuCount >= HEVC_MAX_CU_PER_CTB) {
        return HEVC_ERR_SYNTAX;
    }
    CuRecord *cu = &ctb->cu[ctb->cuCount];
    // The record is reused from CTB to CTB, so it is cleared first; elements that the bitstream
    // leaves out then read as 0, apart from the defaults set below.
    memset(cu, 0, sizeof(*cu));
    const int32_t size = 1 << log2Size;
    // Kept because a skipped or residual-free CU does not move lumaOffset by itself; the end of
    // the function sets it to this start plus the CU's area.
    const int32_t cuLumaOffset = ps->lumaOffset;
    cu->x = x0;
    cu->y = y0;
    cu->log2CbSize = (uint8_t)log2Size;
    cu->rqt_root_cbf = 1;
    cu->part_mode = PART_2Nx2N;
    if (pps->transquant_bypass_enabled_flag) {
        cu->cu_transquant_bypass_flag = (uint8_t)DecodeCuTransquantBypassFlag(e);
    }
    if (sh->slice_type != SLICE_I) {
        cu->cu_skip_flag = (uint8_t)DecodeCuSkipFlag(ps->t, ctb, x0, y0);
    }
    uint32_t r = 0;
    // A skipped CU carries only a merge index: it has one undivided partition and no residual.
    if (cu->cu_skip_flag) {
        cu->predMode = PRED_MODE_SKIP;
        cu->rqt_root_cbf = 0;
        cu->pu[0].merge_flag = 1;
        cu->pu[0].merge_idx = (int32_t)DecodeMergeIdx(e, sh->MaxNumMergeCand);
    } else {
        if (sh->slice_type == SLICE_I) {
            cu->predMode = PRED_MODE_INTRA;
        } else {
            cu->predMode = DecodePredModeFlag(e) ? PRED_MODE_INTRA : PRED_MODE_INTER;
        }
        const bool intra = cu->predMode == PRED_MODE_INTRA;
        // An intra CU can be divided only at the smallest coding size, so for larger ones the mode
        // is not coded and stays 2Nx2N.
        if (!intra || log2Size == sps->MinCbLog2SizeY) {
            cu->part_mode = (int32_t)DecodePartMode(e, log2Size, cu->predMode, sps->MinCbLog2SizeY,
                                                    sps->amp_enabled_flag);
        }
        cu->IntraSplit = (uint8_t)(intra && cu->part_mode == PART_NxN);
        if (intra) {
            if (cu->part_mode == PART_2Nx2N && sps->pcm_enabled_flag && log2Size >= (int32_t)sps->Log2MinIpcmCbSizeY &&
                log2Size <= (int32_t)sps->Log2MaxIpcmCbSizeY) {
                cu->pcm_flag = (uint8_t)DecodePcmFlag(e);
            }
            if (cu->pcm_flag) {
                if ((r = PcmSample(ps->t, ctb, log2Size, cuLumaOffset)) != 0) {
                    return r;
                }
                // PCM blocks have no prediction mode of their own and are entered as DC, mode 1,
                // so that neighbours deriving their likely modes find a valid value.
                FillMap(f->intraModeMap, f->widthIn4, x0 >> 2, y0 >> 2, size >> 2, 1);
                cu->intraPredModeY[0] = 1;
                cu->intraPredModeC = 1;
            } else {
                const int32_t nParts = cu->IntraSplit ? 4 : 1;
                const int32_t pb = cu->IntraSplit ? size / 2 : size;
                uint32_t prev[4];
                // The flags of all partitions precede the first mode index in the bitstream, hence
                // two loops. The modes are then derived in order, because a later partition can
                // have an earlier one as its neighbour.
                for (int32_t i = 0; i < nParts; i++) {
                    prev[i] = DecodePrevIntraLumaPredFlag(e);
                }
                for (int32_t i = 0; i < nParts; i++) {
                    const int32_t v = (int32_t)(prev[i] ? DecodeMpmIdx(e) : DecodeRemIntraLumaPredMode(e));
                    cu->intraPredModeY[i] = LumaIntraPredMode(ps->t, ctb, x0 + (i & 1) * pb, y0 + (i >> 1) * pb, pb, v,
                                                              (int32_t)prev[i]);
                }
                const uint32_t c = DecodeIntraChromaPredMode(e);
                if (c > 4) {
                    TASK_LOG(ps->t, 0,
                              "IH265D_Decode : the value of iIntraPredModeC is %d, it should be in the range of 0~4!\n",
                              (int32_t)c);
                    return HEVC_ERR_SYNTAX;
                }
                // Planar, vertical, horizontal and DC, in the order of the coded values 0 to 3;
                // the value 4 reuses the luma mode of the first partition.
                static const int32_t kChroma[4] = {0, 26, 10, 1};
                if (c == 4) {
                    cu->intraPredModeC = cu->intraPredModeY[0];
                } else {
                    // A listed mode equal to the luma mode would only repeat choice 4, so it
                    // stands for mode 34 instead: luma mode 26 with a coded value of 1 gives 34.
                    cu->intraPredModeC = kChroma[c] == cu->intraPredModeY[0] ? 34 : kChroma[c];
                }
            }
        } else {
            // Builds the partitions as x, y, width and height relative to the CU, in coding order.
            // A 32x32 CU with PART_2NxnU gives 32x8 at the top and 32x24 below it.
            const int32_t s = size, hs = size / 2, q = size / 4;
            int32_t geo[4][4];
            int32_t n = 0;
            auto add = [&](int32_t x, int32_t y, int32_t w, int32_t hh) {
                geo[n][0] = x;
                geo[n][1] = y;
                geo[n][2] = w;
                geo[n][3] = hh;
                n++;
            };
            switch (cu->part_mode) {
            case PART_2Nx2N: add(0, 0, s, s); break;
            case PART_2NxN: add(0, 0, s, hs); add(0, hs, s, hs); break;
            case PART_Nx2N: add(0, 0, hs, s); add(hs, 0, hs, s); break;
            case PART_2NxnU: add(0, 0, s, q); add(0, q, s, s - q); break;
            case PART_2NxnD: add(0, 0, s, s - q); add(0, s - q, s, q); break;
            case PART_nLx2N: add(0, 0, q, s); add(q, 0, s - q, s); break;
            case PART_nRx2N: add(0, 0, s - q, s); add(s - q, 0, q, s); break;
            default:
                add(0, 0, hs, hs); add(hs, 0, hs, hs); add(0, hs, hs, hs); add(hs, hs, hs, hs);
                break;
            }
            for (int32_t i = 0; i < n; i++) {
                if ((r = ParsePredictionUnit(ps, cu, geo[i][2], geo[i][3], &cu->pu[i], depth)) != 0) {
                    return r;
                }
            }
        }
        if (!cu->pcm_flag) {
            // An undivided merge CU without residual would have been coded as skipped, so here its
            // flag is inferred as 1 and not read. Despite the function's name, the result is
            // stored directly as rqt_root_cbf, where 1 means that a residual follows.
            if (cu->predMode != PRED_MODE_INTRA && !(cu->part_mode == PART_2Nx2N && cu->pu[0].merge_flag)) {
                cu->rqt_root_cbf = (uint8_t)DecodeNoResidualSyntaxFlag(e);
            }
            if (cu->rqt_root_cbf) {
                // The forced first split of an intra NxN CU uses up one level, so that level is
                // added to the allowed depth.
                cu->MaxTrafoDepth = (uint8_t)(intra ? sps->max_transform_hierarchy_depth_intra + cu->IntraSplit
                                                    : sps->max_transform_hierarchy_depth_inter);
                if ((r = ParseTransformTree(ps, cu, x0, y0, x0, y0, log2Size, 0, 0, 0, 0)) != 0) {
                    return r;
                }
            }
        }
    }
    // QPs of the CU (8.6.1).
    int32_t qpY;
    if (pps->cu_qp_delta_enabled_flag) {
        // Called for CUs without coefficients too. The delta belongs to the quantization group: a
        // CU ahead of the one that codes it is given 0, those after it the coded value.
        qpY = SetQpY(ps->t, e->CuQpDeltaVal);
    } else {
        qpY = ps->t->sliceQpY;
        e->lastQpY = qpY;
    }
    cu->QpY = (int8_t)qpY;
    // QpY is the signed QP, which can go down to -QpBdOffsetY; qpY adds the offset and is not
    // negative. At 10 bits a QpY of -12 becomes 0.
    cu->qpY = (int8_t)(qpY + sps->QpBdOffsetY);
    for (int c = 0; c < 2; c++) {
        int32_t qPi = qpY + (c == 0 ? pps->pps_cb_qp_offset + sh->slice_cb_qp_offset
                                    : pps->pps_cr_qp_offset + sh->slice_cr_qp_offset);
        // Limits the chroma index to the mapping's input range before the lookup: 51 plus an
        // offset of 12 gives 63, which is cut to 57.
        qPi = qPi < -sps->QpBdOffsetC ? -sps->QpBdOffsetC : (qPi > 57 ? 57 : qPi);
        const int8_t v = (int8_t)(H265D_ChromaQpMap(qPi) + sps->QpBdOffsetC);
        if (c == 0) {
            cu->qpCb = v;
        } else {
            cu->qpCr = v;
        }
    }
    // Maps.
    const int32_t n4 = size >> 2;
    // Depth and skip flag of neighbouring blocks select the contexts for later split and skip
    // flags, so both maps must be written before the next CU is parsed.
    FillMap(f->depthMap, f->widthIn4, x0 >> 2, y0 >> 2, n4, (uint8_t)depth);
    FillMap(f->skipFlagMap, f->widthIn4, x0 >> 2, y0 >> 2, n4, cu->cu_skip_flag);
    // The signed QP is stored as a raw byte, -3 as 253, so a reader has to cast it back to int8_t.
    FillMap(f->qpMap, f->widthIn4, x0 >> 2, y0 >> 2, n4, (uint8_t)(int8_t)qpY);
    // Bit 1 marks a lossless CU and bit 0 a PCM CU. Only nonzero values are written, so the map
    // relies on having been cleared beforehand.
    const uint8_t bypass = (uint8_t)(cu->cu_transquant_bypass_flag * 2 + cu->pcm_flag);
    if (bypass != 0) {
        FillMap(f->bypassMap, f->widthIn8, x0 >> 3, y0 >> 3, size >> 3, bypass);
    }
    CountCu(ps->t, cu);
    ps->lumaOffset = cuLumaOffset + size * size;
    ctb->cuCount++;
    return 0;
}

// Recursively divides the CTB in z-order and calls ParseCodingUnit at the leaves. Quantization
// groups are opened on the way down, before any CU inside them is parsed.
uint32_t ParseCodingQuadtree(ParseState *ps, int32_t x0, int32_t y0, int32_t log2Size, int32_t depth)
{
    const SpsRecord *sps = ps->sps;
    CabacEngine *e = ps->e;
    const int32_t size = 1 << log2Size;
    const int32_t picW = (int32_t)sps->pic_width_in_luma_samples, picH = (int32_t)sps->pic_height_in_luma_samples;
    if (ps->ctb->cuCount >= HEVC_MAX_CU_PER_CTB) {
        return HEVC_ERR_SYNTAX;
    }
    int32_t split;
    // A block that crosses the picture edge is split without a flag until it fits or reaches the
    // smallest size. With 1080 rows and 64x64 CTBs, the row at 1024 would end at 1088, so its CTBs
    // are split this way.
    if (x0 + size <= picW && y0 + size <= picH && log2Size > sps->MinCbLog2SizeY) {
        split = (int32_t)DecodeSplitCodingUnitFlag(ps->t, ps->ctb, depth, x0, y0);
    } else {
        split = log2Size > sps->MinCbLog2SizeY;
    }
    // Runs at each level down to the group size, so the innermost qualifying node sets the values
    // that count. The prediction is made here because it must use the QPs known before the group's
    // first CU.
    if (ps->pps->cu_qp_delta_enabled_flag && log2Size >= ps->log2MinCuQpDeltaSize) {
        e->IsCuQpDeltaCoded = 0;
        e->CuQpDeltaVal = 0;
        e->qpYPred = PredictQpY(ps->t, ps->ctb, x0, y0);
    }
    if (split) {
        const int32_t half = size / 2;
        for (int32_t i = 0; i < 4; i++) {
            const int32_t x1 = x0 + (i & 1) * half, y1 = y0 + (i >> 1) * half;
            // Quadrants that start outside the picture have no syntax, so they are skipped without
            // reading a bin.
            if (x1 < picW && y1 < picH) {
                uint32_t r = ParseCodingQuadtree(ps, x1, y1, log2Size - 1, depth + 1);
                if (r != 0) {
                    return r;
                }
            }
        }
        return 0;
    }
    return ParseCodingUnit(ps, x0, y0, log2Size, depth);
}

// Fills the SAO entry of this CTB, either by copying the left or upper neighbour's or by reading
// new values. It comes first in the CTB's syntax, ahead of the coding quadtree.
void ParseSao(H265TaskCtx *t, CtbRecord *ctb, uint32_t ctbAddrRs, uint32_t ctbAddrTs)
{
    V265UvuHandle *h = t->h;
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    const SliceHeader *sh = &h->slice.sh;
    CabacEngine *e = t->engine;
    SaoParams *all = reinterpret_cast<SaoParams *>(h->frame.saoParams);
    SaoParams *sao = &all[ctbAddrRs];
    const uint32_t W = sps->PicWidthInCtbsY;
    const int32_t sliceAddr = h->slice.SliceAddrRs;
    // The entry is cleared even though nothing is read, so that values of an earlier picture do
    // not reach the filter or a later merge.
    if (!sh->slice_sao_luma_flag && !sh->slice_sao_chroma_flag) {
        memset(sao, 0, sizeof(*sao));
        return;
    }
    const uint32_t tile = pps->TileId[ctbAddrTs];
    bool merge = false;
    const SaoParams *src = nullptr;
    if (ctb->ctbCol > 0) {
        // The left neighbour has address ctbAddrRs - 1, so it belongs to the slice exactly when
        // this address is greater than the slice's first one.
        const bool inSlice = (int32_t)ctbAddrRs > sliceAddr;
        const bool inTile = pps->TileId[pps->CtbAddrRsToTs[ctbAddrRs - 1]] == tile;
        // The decode call stands last in the condition on purpose: the merge flag is in the
        // bitstream only if the candidate is usable.
        if (inSlice && inTile && DecodeSaoMergeFlag(e)) {
            merge = true;
            src = &all[ctbAddrRs - 1];
        }
    }
    // The upper candidate is considered only when the left one was not taken; a CTB merges with
    // one neighbour at most.
    if (!merge && ctb->ctbRow > 0) {
        const bool inSlice = (int32_t)(ctbAddrRs - W) >= sliceAddr;
        const bool inTile = pps->TileId[pps->CtbAddrRsToTs[ctbAddrRs - W]] == tile;
        if (inSlice && inTile && DecodeSaoMergeFlag(e)) {
            merge = true;
            src = &all[ctbAddrRs - W];
        }
    }
    if (merge) {
        *sao = *src;
        // The filter marks applied planes 3 / 4; the syntax values are 1 / 2.
        for (int c = 0; c < 3; c++) {
            if (sao->type[c] > 2) {
                sao->type[c] = (uint8_t)(sao->type[c] - 2);
            }
        }
        return;
    }
    memset(sao, 0, sizeof(*sao));
    for (int c = 0; c < 3; c++) {
        const bool on = c == 0 ? sh->slice_sao_luma_flag : sh->slice_sao_chroma_flag;
        if (!on) {
            continue;
        }
        // Cb and Cr share the type and the edge class, so these are read once, for Cb. Cr still
        // has its own offsets and band position.
        if (c < 2) {
            sao->type[c] = (uint8_t)DecodeSaoTypeIdx(e);
        } else {
            sao->type[2] = sao->type[1];
        }
        if (sao->type[c] == 0) {
            continue;
        }
        const int32_t bitDepth = c == 0 ? sps->BitDepthY : sps->BitDepthC;
        // Offsets are coded at a precision of at most 10 bits. The shift is 0 up to that depth and
        // 2 at 12 bits, where H.265's largest magnitude of 31 becomes 124 and still fits int8_t.
        const int shift = bitDepth - (bitDepth < 10 ? bitDepth : 10);
        int32_t abs[4];
        for (int i = 0; i < 4; i++) {
            abs[i] = (int32_t)DecodeSaoOffsetAbs(e, bitDepth);
        }
        sao->offset[c][0] = 0;
        if (sao->type[c] == 1) {
            for (int i = 0; i < 4; i++) {
                // A zero offset has no sign bin. The four signs come after the four magnitudes, so
                // the loops stay separate.
                if (abs[i] != 0 && DecodeSaoOffsetSign(e)) {
                    abs[i] = -abs[i];
                }
            }
            sao->bandPosition[c] = (uint8_t)DecodeSaoBandPosition(e);
            for (int i = 0; i < 4; i++) {
                sao->offset[c][i + 1] = (int8_t)(abs[i] * (1 << shift));
            }
        } else {
            if (c < 2) {
                sao->eoClass[c] = (uint8_t)DecodeSaoEoClass(e);
            } else {
                sao->eoClass[2] = sao->eoClass[1];
            }
            // Edge offsets have no coded sign: the first two categories raise the sample and the
            // last two lower it. Multiplying instead of shifting avoids a left shift of a negative
            // value.
            sao->offset[c][1] = (int8_t)(abs[0] * (1 << shift));
            sao->offset[c][2] = (int8_t)(abs[1] * (1 << shift));
            sao->offset[c][3] = (int8_t)(-abs[2] * (1 << shift));
            sao->offset[c][4] = (int8_t)(-abs[3] * (1 << shift));
        }
    }
}

}  // namespace

// Prepares the arithmetic decoder for a CTB, first its byte position and then its contexts. In the
// middle of a row, tile and segment it changes nothing. Returns -1 when the data is empty or ends
// too early, and 0 otherwise; it has to run before ParseCTU on the same CTB.
int32_t V265UvuCabacInit(H265TaskCtx *t, int32_t ctbAddrTs)
{
    V265UvuHandle *h = t->h;
    H265TaskCtx *s = t;
    CabacEngine *e = s->engine;
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    const SliceHeader *sh = &h->slice.sh;
    if (s->sliceDataSize <= 0) {
        return -1;
    }
    const uint32_t W = sps->PicWidthInCtbsY;
    const uint32_t ctbAddrRs = pps->CtbAddrTsToRs[ctbAddrTs];
    const uint32_t col = ctbAddrRs % W;
    // The segment address is in raster order while ctbAddrTs is in decoding order, hence the
    // conversion before comparing.
    const bool firstInSegment = (uint32_t)ctbAddrTs == pps->CtbAddrRsToTs[sh->slice_segment_address];
    const bool tileStart = FirstCtbInTile(pps, ctbAddrTs);
    const bool rowStart = pps->entropy_coding_sync_enabled_flag && col == 0;
    if (firstInSegment) {
        CabacStartSubstream(e, s->sliceData, s->sliceDataSize);
        if (s->substreamFxn != nullptr) {
            s->substreamFxn(s->substreamCtx, ctbAddrTs, 0);
        }
    } else if (rowStart && s->rowStart != nullptr) {
        // A row parsed on its own starts where its entry point says.
        CabacStartSubstream(e, s->rowStart, (int32_t)(s->sliceData + s->sliceDataSize - s->rowStart));
    } else if (tileStart || rowStart) {
        // The preceding CTB ended with a terminate bin. CabacEndSubstream finds the first byte
        // after it and, with n = 0, restarts decoding right there; the pointer is null if the
        // position falls outside the data.
        const uint8_t *p = nullptr;
        CabacEndSubstream(e, &p, 0);
        if (p == nullptr || s->sliceData + s->sliceDataSize - p < 2) {
            return -1;
        }
        if (s->substreamFxn != nullptr) {
            s->substreamFxn(s->substreamCtx, ctbAddrTs, (int32_t)(p - s->sliceData));
        }
    }
    bool init = false;
    if (tileStart) {
        init = true;
    } else if (rowStart) {
        // Contexts of the CTB above and to the right, when it is available:
        // inside the picture, decoded, in the same slice and tile.
        init = true;
        if (W > 1 && ctbAddrRs >= W) {
            const uint32_t tr = ctbAddrRs - W + 1;
            const uint32_t trTs = pps->CtbAddrRsToTs[tr];
            // A row parsed separately takes the contexts from the task of the row above, a row
            // parsed in sequence from its own store.
            const H265TaskCtx *src = s->above != nullptr ? s->above : s;
            // The first three tests establish that the CTB above and to the right is decoded and
            // in the same slice and tile. The last one proves that the store still holds that
            // CTB's contexts and not another row's.
            if (trTs < (uint32_t)ctbAddrTs && h->frame.ctbSliceAddr[tr] == h->slice.SliceAddrRs &&
                pps->TileId[trTs] == pps->TileId[ctbAddrTs] && src->wppStoreCtbAddrRs == (int32_t)tr) {
                int32_t r = memcpy_s(e->ctx, HEVC_WPP_STORE_BYTES, src->wppStore, HEVC_WPP_STORE_BYTES);
                if (r != 0) {
                    TASK_LOG(t, 0, "%s check  err, ret = 0x%x\n", "V265UvuCabacInit", r);
                    return -1;
                }
                // Contexts were inherited, so the fresh initialisation is dropped. If a condition
                // above fails, the row starts from the slice's initial values, even in a dependent
                // segment.
                init = false;
            }
        }
    } else if (firstInSegment) {
        // A dependent segment carries on with the contexts left by the segment before it. This
        // works because CabacStartSubstream leaves the ctx array untouched.
        init = !sh->dependent_slice_segment_flag;
    }
    if (init) {
        CabacInitContexts(sh, e);
    }
    // QP prediction restarts from the slice QP at a new tile, and at each CTB row in wavefront
    // mode, so it does not depend on a CTB of another tile or row.
    if ((tileStart && ctbAddrTs > 0) || rowStart) {
        e->firstGroup = 1;
        e->lastQpY = s->sliceQpY;
    }
    return 0;
}

// Keeps the contexts left by the second CTB of a row for the start of the row below, so it has to
// be called after that CTB is parsed and before the next one changes them. Does nothing without
// wavefront mode.
int32_t SaveStates(H265TaskCtx *t, int32_t ctbAddrTs)
{
    V265UvuHandle *h = t->h;
    H265TaskCtx *s = t;
    const PpsRecord *pps = h->activePps;
    if (!pps->entropy_coding_sync_enabled_flag) {
        return 0;
    }
    const uint32_t W = h->activeSps->PicWidthInCtbsY;
    const uint32_t ctbAddrRs = pps->CtbAddrTsToRs[ctbAddrTs];
    // With a width of 30, CTB 31 is the second of its row and is stored; row 2 starts at 60 and
    // looks for 60 - 30 + 1 = 31. A picture one CTB wide never stores anything.
    if (ctbAddrRs % W != 1) {
        return 0;
    }
    int32_t r = memcpy_s(s->wppStore, HEVC_WPP_STORE_BYTES, s->engine->ctx, HEVC_WPP_STORE_BYTES);
    if (r != 0) {
        TASK_LOG(t, 0, "%s check  err, ret = 0x%x\n", "SaveStates", r);
        return -1;
    }
    // The address tag is what V265UvuCabacInit checks before it uses the store, so it is set only
    // after the copy has succeeded.
    s->wppStoreCtbAddrRs = (int32_t)ctbAddrRs;
    s->wppStoreSliceAddr = h->slice.SliceAddrRs;
    return 0;
}

// Enters the CTB in the picture's slice map and works out its neighbours and limits. It must
// precede ParseCTU, whose syntax decoding takes the same CTB record.
void UpdateCTU(H265TaskCtx *t, CtbRecord *ctb)
{
    V265UvuHandle *h = t->h;
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    FrameParam *f = &h->frame;
    const uint32_t W = sps->PicWidthInCtbsY;
    const uint32_t rs = (uint32_t)ctb->ctbRow * W + (uint32_t)ctb->ctbCol;
    const int32_t sliceAddr = h->slice.SliceAddrRs;
    f->ctbSliceAddr[rs] = sliceAddr;
    f->ctbFlags[rs] = h->slice.sh.slice_loop_filter_across_slices_enabled_flag;
    // Cleared first, because the branches below leave the flags of neighbours outside the picture
    // unset.
    ctb->availAbove = ctb->availLeft = ctb->availAboveLeft = ctb->availAboveRight = 0;
    ctb->leftOtherTile = ctb->leftOtherSlice = ctb->aboveOtherTile = ctb->aboveOtherSlice = 0;
    const uint32_t tile = pps->TileId[pps->CtbAddrRsToTs[rs]];
    auto sameSlice = [&](uint32_t a) { return f->ctbSliceAddr[a] == sliceAddr; };
    auto sameTile = [&](uint32_t a) { return pps->TileId[pps->CtbAddrRsToTs[a]] == tile; };
    if (ctb->ctbCol > 0) {
        const uint32_t a = rs - 1;
        // Kept apart from availability: a neighbour in another slice or tile is unusable for
        // prediction, yet the edge filters need to know which kind of border lies between them.
        ctb->leftOtherSlice = (uint8_t)!sameSlice(a);
        ctb->leftOtherTile = (uint8_t)(pps->tiles_enabled_flag && !sameTile(a));
        ctb->availLeft = (uint8_t)(sameSlice(a) && sameTile(a));
    }
    if (ctb->ctbRow > 0) {
        const uint32_t a = rs - W;
        ctb->aboveOtherSlice = (uint8_t)!sameSlice(a);
        ctb->aboveOtherTile = (uint8_t)(pps->tiles_enabled_flag && !sameTile(a));
        ctb->availAbove = (uint8_t)(sameSlice(a) && sameTile(a));
        if (ctb->ctbCol > 0) {
            ctb->availAboveLeft = (uint8_t)(sameSlice(a - 1) && sameTile(a - 1));
        }
        if ((uint32_t)ctb->ctbCol + 1 < W) {
            ctb->availAboveRight = (uint8_t)(sameSlice(a + 1) && sameTile(a + 1));
        }
    }
    const int32_t picW = (int32_t)sps->pic_width_in_luma_samples, picH = (int32_t)sps->pic_height_in_luma_samples;
    ctb->tileLeft = 0;
    ctb->tileRight = picW;
    if (pps->tiles_enabled_flag) {
        // Tile ids are numbered row by row, so the remainder is the tile column. With three
        // columns, tile 4 is in column 1.
        const uint32_t tc = tile % pps->num_tile_columns;
        ctb->tileLeft = (int32_t)pps->colBd[tc] * ctb->CtbSizeY;
        const int32_t right = (int32_t)pps->colBd[tc + 1] * ctb->CtbSizeY;
        // Column bounds count whole CTBs, so the last column can reach past the picture: 16 CTBs
        // of 64 end at 1024, which is cut to a width of 1000.
        ctb->tileRight = right < picW ? right : picW;
    }
    const int32_t bottom = ctb->y + ctb->CtbSizeY;
    ctb->bottom = bottom < picH ? bottom : picH;
}

// Parses the syntax of one CTB into its record: SAO, coding quadtree, then the end flags. No
// samples are reconstructed here; DecodeCTU works from the record afterwards. UpdateCTU and
// V265UvuCabacInit have to come first.
uint32_t ParseCTU(H265TaskCtx *t, CtbRecord *ctb)
{
    V265UvuHandle *h = t->h;
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    CabacEngine *e = t->engine;
    const uint32_t W = sps->PicWidthInCtbsY;
    const uint32_t rs = (uint32_t)ctb->ctbRow * W + (uint32_t)ctb->ctbCol;
    const uint32_t ts = pps->CtbAddrRsToTs[rs];
    ParseSao(t, ctb, rs, ts);
    // Kept per CTB because neighbouring CTBs can belong to slices with different deblocking
    // offsets.
    h->frame.ctbDeblockOffsets[2 * rs] = (int8_t)h->slice.sh.slice_beta_offset;
    h->frame.ctbDeblockOffsets[2 * rs + 1] = (int8_t)h->slice.sh.slice_tc_offset;
    ctb->cuCount = 0;
    ctb->tuCount = 0;
    ParseState ps{};
    ps.t = t;
    ps.h = h;
    ps.e = e;
    ps.sps = sps;
    ps.pps = pps;
    ps.sh = &h->slice.sh;
    ps.ctb = ctb;
    // A 64x64 CTB with a depth of 2 gives 6 - 2 = 4, so quantization groups are 16x16.
    ps.log2MinCuQpDeltaSize = sps->CtbLog2SizeY - (int32_t)pps->diff_cu_qp_delta_depth;
    ps.lumaOffset = 0;
    uint32_t r = ParseCodingQuadtree(&ps, ctb->x, ctb->y, sps->CtbLog2SizeY, 0);
    if (r != 0) {
        return r;
    }
    ctb->end_of_slice_segment_flag = (int32_t)DecodeEndOfSliceFlag(e);
    if (!ctb->end_of_slice_segment_flag) {
        // The bound is tested before TileId[ts + 1] is read, as the picture's last CTB has no
        // successor.
        const bool tileEnd = pps->tiles_enabled_flag && ts + 1 < sps->PicSizeInCtbsY &&
                             pps->TileId[ts + 1] != pps->TileId[ts];
        const bool rowEnd = pps->entropy_coding_sync_enabled_flag && (ctb->ctbCol + 1) % (int32_t)W == 0;
        if (tileEnd || rowEnd) {
            // When a substream ends but the segment goes on, one more terminate bin must be 1. It
            // closes the arithmetic code, and V265UvuCabacInit then looks for the next substream
            // behind it.
            if (!DecodeEndOfSliceFlag(e)) {
                TASK_LOG(t, 0, "IH265D_Decode : end_of_subset_one_bit is 0, it should be 1!\n");
                return HEVC_ERR_SYNTAX;
            }
        }
    }
    return 0;
}

// Reconstructs the parsed CUs in coding order and then saves the CTB's bottom rows. It has to run
// before FilterCTU, since intra prediction works on unfiltered samples.
void DecodeCTU(H265TaskCtx *t, CtbRecord *ctb)
{
    V265UvuHandle *h = t->h;
    int32_t coeffOffset = 0, tuIndex = 0;
    for (int32_t i = 0; i < ctb->cuCount; i++) {
        const CuRecord *cu = &ctb->cu[i];
        if (cu->predMode == PRED_MODE_INTRA) {
            IntraPred(h, ctb, i, coeffOffset, tuIndex);
        } else {
            InterPred(h, ctb, i, coeffOffset, tuIndex);
        }
        // Advances by the CU's full area whether or not it has a residual, just as the parser
        // moved lumaOffset; otherwise the later CUs would read the wrong coefficients.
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
        const int32_t yLast = c == 0 ? ctb->bottom - 1 : ctb->bottom / 2 - 1;
        uint8_t *store = c == 0 ? f->intraLineY : (c == 1 ? f->intraLineCb : f->intraLineCr);
        // Each CTB row has its own line of stride + 1 samples. Entry 0 holds a corner sample, so
        // picture column x is stored in entry x + 1.
        uint8_t *line = store + (size_t)r * (stride + 1) * bytes;
        const uint8_t *src = f->curPic->origin[c] + ((size_t)yLast * stride + x) * bytes;
        if (r > 0) {
            // Entry x + w of the line above is its column x + w - 1, the above-left corner of the
            // next CTB in this row. For x = 64 and w = 64 that is column 127, next to the CTB at
            // 128.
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

// Reduces the CTB's motion to one record per 16x16 block, taken from its top-left 4x4 block, for
// temporal prediction in later pictures. It reads what the parse and reconstruction left in the
// maps, so it comes after them.
void SaveCTU(H265TaskCtx *t, CtbRecord *ctb)
{
    V265UvuHandle *h = t->h;
    FrameParam *f = &h->frame;
    DpbEntry *pic = f->curPic;
    if (pic == nullptr || pic->motionStore == nullptr) {
        return;
    }
    ColMotionRecord *store = reinterpret_cast<ColMotionRecord *>(pic->motionStore);
    const MotionRecord *records = reinterpret_cast<const MotionRecord *>(f->motionMap);
    const int32_t *index = reinterpret_cast<const int32_t *>(f->refMap);
    // Number of 4x4 blocks in one CTB row. Each row has a region of that many motion records, and
    // the indices in refMap count from the start of the region.
    const uint32_t region = (uint32_t)(ctb->CtbSizeY / 4) * f->widthIn4;
    const int32_t xEnd = ctb->x + ctb->CtbSizeY < (int32_t)f->PicWidthInSamplesY ? ctb->x + ctb->CtbSizeY
                                                                                 : (int32_t)f->PicWidthInSamplesY;
    const SliceState &sl = SliceOf(h, ctb);
    const RpsList *lists[2] = {&sl.RefPicList0, &sl.RefPicList1};
    for (int32_t y = ctb->y; y < ctb->bottom; y += 16) {
        for (int32_t x = ctb->x; x < xEnd; x += 16) {
            ColMotionRecord *col = &store[(uint32_t)(y >> 4) * f->widthIn16 + (uint32_t)(x >> 4)];
            memset(col, 0, sizeof(*col));
            const uint32_t m4 = Map4(h, x, y);
            if (f->intraModeMap[m4] != 0xFF) {
                continue;  // intra: both prediction flags 0
            }
            const int32_t idx = index[m4];
            // An index outside the region leaves the cleared record, which reads like an intra
            // block without motion.
            if (idx < 0 || (uint32_t)idx >= region) {
                continue;
            }
            const MotionRecord *mr = &records[(size_t)ctb->ctbRow * region + (uint32_t)idx];
            for (int l = 0; l < 2; l++) {
                if (!mr->predFlag[l]) {
                    continue;  // an unused list's reference index is never looked up
                }
                const int32_t ri = mr->refIdx[l];
                if (ri < 0 || ri >= lists[l]->count || ri >= 15) {
                    continue;
                }
                col->predFlag[l] = 1;
                col->mv[l][0] = mr->mv[l][0];
                col->mv[l][1] = mr->mv[l][1];
                // The POC and long-term flag are copied instead of the DPB slot, because the slot
                // can hold a different picture by the time this record is used.
                col->ref[l].poc = lists[l]->poc[ri];
                col->ref[l].isLongTerm = lists[l]->isLongTerm[ri];
            }
        }
    }
}


// Pads the left and right borders of a band of rows in all three planes. Both y and rows are in
// luma samples, and the band is cut at the picture's bottom: 64 rows from 1024 become 56 at a
// height of 1080.
void ExtendFrameLeftRight(V265UvuHandle *h, int32_t rows, int32_t y)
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
        // Chroma has half the rows, rounded up so that an odd luma count does not lose its last
        // chroma row.
        const int32_t y0 = c == 0 ? y : y / 2, n = c == 0 ? rows : (rows + 1) / 2;
        const int32_t bytes = (c == 0 ? sps->BitDepthY : sps->BitDepthC) == 8 ? 1 : 2;
        ExtendRowsLeftRight(f->curPic->origin[c], bytes, w, stride, margin, y0, n);
    }
}

// Filters the CTBs whose neighbourhood is now fully deblocked, each exactly once. In a picture of
// 2x2 CTBs the first three calls filter nothing and the fourth handles all four, from the top left
// to the bottom right.
static void FilterSao(V265UvuHandle *h, CtbRecord *ctb)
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
            // The last column has no CTB to its right that could filter the one above later, so it
            // is done now.
            if (lastCol) {
                SaoFilter(h, ctb, (uint32_t)x, (uint32_t)(y - C));
            }
        } else if (lastCol) {
            SaoFilter(h, ctb, (uint32_t)x, (uint32_t)(y - C));
        }
    }
    // The bottom row has no row below to trigger it, so its CTBs are filtered one column behind,
    // and the last one by its own call.
    if (lastRow) {
        if (x > 0) {
            SaoFilter(h, ctb, (uint32_t)(x - C), (uint32_t)y);
        }
        if (lastCol) {
            SaoFilter(h, ctb, (uint32_t)x, (uint32_t)y);
        }
    }
}

// Collects the edge strengths of the CTB's blocks, deblocks, runs the delayed SAO and, if asked,
// pads finished rows. Deblocking must come before SAO, which takes deblocked samples as its input.
void FilterCTU(H265TaskCtx *t, CtbRecord *ctb)
{
    V265UvuHandle *h = t->h;
    alignas(16) uint8_t bsVer[256];
    alignas(16) uint8_t bsHor[256];
    // Zero means that an edge is not filtered. When the slice disables deblocking, the arrays stay
    // like this and DeblockFilter still runs with them.
    memset(bsVer, 0, sizeof(bsVer));
    memset(bsHor, 0, sizeof(bsHor));
    if (!SliceOf(h, ctb).sh.slice_deblocking_filter_disabled_flag) {
        int32_t tuIndex = 0;
        for (int32_t i = 0; i < ctb->cuCount; i++) {
            const CuRecord *cu = &ctb->cu[i];
            const int32_t size = 1 << cu->log2CbSize;
            // An undivided CU has no partition edges inside it, so the simpler variant is enough;
            // other shapes can have one in the middle of a transform block.
            auto bs = cu->part_mode != PART_2Nx2N ? GetBoundaryStrength : GetBoundaryStrengthSkip;
            if (cu->predMode == PRED_MODE_SKIP) {
                GetBoundaryStrengthSkip(h, ctb, (uint32_t)cu->x, (uint32_t)cu->y, size, bsVer, bsHor);
            } else if (!cu->rqt_root_cbf || cu->pcm_flag || cu->tuCount == 0) {
                bs(h, ctb, (uint32_t)cu->x, (uint32_t)cu->y, size, bsVer, bsHor);
            } else {
                // Inside this loop t counts transform blocks and hides the task context of the
                // same name.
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
    if (t->padRows && ctb->x + ctb->CtbSizeY >= (int32_t)h->frame.PicWidthInSamplesY) {
        const int32_t C = ctb->CtbSizeY;
        const bool lastRow = ctb->y + C >= (int32_t)h->frame.PicHeightInSamplesY;
        if (ctb->ctbRow > 1) {
            ExtendFrameLeftRight(h, C, ctb->y - 2 * C);
        }
        if (lastRow) {
            if (ctb->ctbRow > 0) {
                ExtendFrameLeftRight(h, C, ctb->y - C);
            }
            ExtendFrameLeftRight(h, C, ctb->y);
        }
    }
}
