// Slice-data syntax elements: binarisations and context selection.
#include "entropy/syntax.h"

#include <cstring>

#include "stream/stream_ctx.h"
#include "bounded.h"

namespace {

inline uint8_t *Ctx(CabacEngine *e, int i) { return &e->ctx[i]; }

inline uint32_t Map4Index(const H265StreamCtx *h, int32_t x, int32_t y)
{
    return (uint32_t)(y >> 2) * h->frame.widthIn4 + (uint32_t)(x >> 2);
}

// Left neighbour of a block: inside the CTB, or in a CTB marked available.
inline bool LeftAvailable(const CtbRecord *ctb, int32_t x0)
{
    return x0 > ctb->x || (x0 == ctb->x && ctb->availLeft);
}

// How many of the left and above neighbours are available with a map entry
// above threshold. No branch on availability (close to random along a CTB's
// edges): an unavailable neighbour reads the block's own entry, which is
// always in the map, and its result is masked off.
inline int NeighboursAbove(const H265StreamCtx *h, const CtbRecord *ctb, const uint8_t *map, int32_t x0, int32_t y0,
                           int threshold)
{
    const int l = (int)(x0 > ctb->x) | ((int)(x0 == ctb->x) & (int)(ctb->availLeft != 0));
    const int a = (int)(y0 > ctb->y) | ((int)(y0 == ctb->y) & (int)(ctb->availAbove != 0));
    const int left = map[Map4Index(h, x0 - l, y0)];
    const int above = map[Map4Index(h, x0, y0 - a)];
    return (l & (int)(left > threshold)) + (a & (int)(above > threshold));
}

// 0th- or kth-order Exp-Golomb bypass code with a bounded prefix: at the bound
// the terminating zero is not read.
uint32_t DecodeExpGolomb(CabacEngine *e, int k, int maxOnes)
{
    int ones = 0;
    while (ones < maxOnes && CabacDecodeBypass(e)) {
        ones++;
    }
    // value = sum_{j<ones} 2^(k+j) + (k + ones) suffix bits
    uint64_t v = (((uint64_t)1 << ones) - 1) << k;
    int n = k + ones;
    uint64_t suffix = 0;
    while (n > 0) {
        int step = n > 16 ? 16 : n;
        suffix = (suffix << step) | CabacDecodeBypassBits(e, step);
        n -= step;
    }
    v += suffix;
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)v;
}

}  // namespace

uint32_t DecodeSaoMergeFlag(CabacEngine *e) { return CabacDecodeDecision(e, Ctx(e, CTX_SAO_MERGE)); }

uint32_t DecodeSaoTypeIdx(CabacEngine *e)
{
    if (!CabacDecodeDecision(e, Ctx(e, CTX_SAO_TYPE))) {
        return 0;
    }
    return CabacDecodeBypass(e) ? 2 : 1;
}

uint32_t DecodeSaoOffsetAbs(CabacEngine *e, int32_t bitDepth)
{
    uint32_t cMax = (1u << ((bitDepth < 10 ? bitDepth : 10) - 5)) - 1;
    uint32_t v = 0;
    while (v < cMax && CabacDecodeBypass(e)) {
        v++;
    }
    return v;
}

uint32_t DecodeSaoOffsetSign(CabacEngine *e) { return CabacDecodeBypass(e); }
uint32_t DecodeSaoBandPosition(CabacEngine *e) { return CabacDecodeBypassBits(e, 5); }
uint32_t DecodeSaoEoClass(CabacEngine *e) { return CabacDecodeBypassBits(e, 2); }

uint32_t DecodeSplitCodingUnitFlag(H265TaskCtx *t, const CtbRecord *ctb, int32_t cqtDepth, int32_t x0, int32_t y0)
{
    H265StreamCtx *h = t->h;
    CabacEngine *e = t->engine;
    const int inc = NeighboursAbove(h, ctb, h->frame.depthMap, x0, y0, cqtDepth);
    return CabacDecodeDecision(e, Ctx(e, CTX_SPLIT_CU + inc));
}

uint32_t DecodeCuTransquantBypassFlag(CabacEngine *e)
{
    return CabacDecodeDecision(e, Ctx(e, CTX_TRANSQUANT_BYPASS));
}

uint32_t DecodeCuSkipFlag(H265TaskCtx *t, const CtbRecord *ctb, int32_t x0, int32_t y0)
{
    H265StreamCtx *h = t->h;
    CabacEngine *e = t->engine;
    const int inc = NeighboursAbove(h, ctb, h->frame.skipFlagMap, x0, y0, 0);
    return CabacDecodeDecision(e, Ctx(e, CTX_SKIP + inc));
}

uint32_t DecodePredModeFlag(CabacEngine *e) { return CabacDecodeDecision(e, Ctx(e, CTX_PRED_MODE)); }

uint32_t DecodePartMode(CabacEngine *e, int32_t log2CbSize, int32_t predMode, int32_t minCbLog2SizeY,
                        int32_t ampEnabled)
{
    if (CabacDecodeDecision(e, Ctx(e, CTX_PART_MODE))) {
        return PART_2Nx2N;
    }
    if (predMode == PRED_MODE_INTRA) {
        return PART_NxN;
    }
    if (log2CbSize == minCbLog2SizeY) {
        if (CabacDecodeDecision(e, Ctx(e, CTX_PART_MODE + 1))) {
            return PART_2NxN;
        }
        if (log2CbSize == 3) {
            return PART_Nx2N;
        }
        return CabacDecodeDecision(e, Ctx(e, CTX_PART_MODE + 2)) ? PART_Nx2N : PART_NxN;
    }
    uint32_t horizontal = CabacDecodeDecision(e, Ctx(e, CTX_PART_MODE + 1));
    if (!ampEnabled) {
        return horizontal ? PART_2NxN : PART_Nx2N;
    }
    if (CabacDecodeDecision(e, Ctx(e, CTX_PART_MODE + 3))) {
        return horizontal ? PART_2NxN : PART_Nx2N;
    }
    uint32_t b = CabacDecodeBypass(e);
    if (horizontal) {
        return b ? PART_2NxnD : PART_2NxnU;
    }
    return b ? PART_nRx2N : PART_nLx2N;
}

uint32_t DecodePrevIntraLumaPredFlag(CabacEngine *e) { return CabacDecodeDecision(e, Ctx(e, CTX_PREV_INTRA)); }

uint32_t DecodeMpmIdx(CabacEngine *e)
{
    if (!CabacDecodeBypass(e)) {
        return 0;
    }
    return CabacDecodeBypass(e) ? 2 : 1;
}

uint32_t DecodeRemIntraLumaPredMode(CabacEngine *e) { return CabacDecodeBypassBits(e, 5); }

uint32_t DecodeIntraChromaPredMode(CabacEngine *e)
{
    if (!CabacDecodeDecision(e, Ctx(e, CTX_CHROMA_MODE))) {
        return 4;
    }
    return CabacDecodeBypassBits(e, 2);
}

uint32_t DecodeMergeFlag(CabacEngine *e) { return CabacDecodeDecision(e, Ctx(e, CTX_MERGE_FLAG)); }

uint32_t DecodeMergeIdx(CabacEngine *e, int32_t maxNumMergeCand)
{
    int32_t cMax = maxNumMergeCand - 1;
    if (cMax <= 0) {
        return 0;
    }
    if (!CabacDecodeDecision(e, Ctx(e, CTX_MERGE_IDX))) {
        return 0;
    }
    int32_t v = 1;
    while (v < cMax && CabacDecodeBypass(e)) {
        v++;
    }
    return (uint32_t)v;
}

uint32_t DecodeInterPredIdc(CabacEngine *e, int32_t ctDepth, int32_t nPbW, int32_t nPbH)
{
    if (nPbW + nPbH != 12) {
        if (CabacDecodeDecision(e, Ctx(e, CTX_INTER_PRED + ctDepth))) {
            return PRED_BI;
        }
    }
    return CabacDecodeDecision(e, Ctx(e, CTX_INTER_PRED + 4)) ? PRED_L1 : PRED_L0;
}

uint32_t DecodeRefIdxLx(CabacEngine *e, int32_t numRefIdxActive)
{
    int32_t cMax = numRefIdxActive - 1;
    if (cMax <= 0) {
        return 0;
    }
    int32_t v = 0;
    while (v < cMax) {
        uint32_t bin = v < 2 ? CabacDecodeDecision(e, Ctx(e, CTX_REF_IDX + v)) : CabacDecodeBypass(e);
        if (!bin) {
            break;
        }
        v++;
    }
    return (uint32_t)v;
}

uint32_t MvdCoding(H265TaskCtx *t, int32_t list, PuRecord *pu)
{
    CabacEngine *e = t->engine;
    uint32_t gt0[2], gt1[2] = {0, 0};
    gt0[0] = CabacDecodeDecision(e, Ctx(e, CTX_MVD_GT0));
    gt0[1] = CabacDecodeDecision(e, Ctx(e, CTX_MVD_GT0));
    for (int c = 0; c < 2; c++) {
        if (gt0[c]) {
            gt1[c] = CabacDecodeDecision(e, Ctx(e, CTX_MVD_GT1));
        }
    }
    int16_t *mvd = list == 0 ? pu->MvdL0 : pu->MvdL1;
    for (int c = 0; c < 2; c++) {
        int64_t v = 0;
        if (gt0[c]) {
            int64_t abs = 1;
            if (gt1[c]) {
                abs = (int64_t)DecodeExpGolomb(e, 1, 31) + 2;
            }
            v = CabacDecodeBypass(e) ? -abs : abs;
        }
        if (v < -32768 || v > 32767) {
            TASK_LOG(t, 0, "IH265D_Decode : the value of stMvd is %d,it should be in the c_range of -32768~32767!\n",
                      (int32_t)(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)));
            return HEVC_ERR_SYNTAX;
        }
        mvd[c] = (int16_t)v;
    }
    return 0;
}

uint32_t DecodeMvpLxFlag(CabacEngine *e) { return CabacDecodeDecision(e, Ctx(e, CTX_MVP)); }

uint32_t DecodeNoResidualSyntaxFlag(CabacEngine *e) { return CabacDecodeDecision(e, Ctx(e, CTX_RQT_ROOT_CBF)); }

uint32_t DecodeSplitTransformFlag(CabacEngine *e, int32_t log2TrafoSize)
{
    return CabacDecodeDecision(e, Ctx(e, CTX_SPLIT_TRANSFORM + 5 - log2TrafoSize));
}

uint32_t DecodeCbfCbCr(CabacEngine *e, int32_t trafoDepth)
{
    return CabacDecodeDecision(e, Ctx(e, CTX_CBF_CHROMA + trafoDepth));
}

uint32_t DecodeCbfLuma(CabacEngine *e, int32_t trafoDepth)
{
    return CabacDecodeDecision(e, Ctx(e, CTX_CBF_LUMA + (trafoDepth == 0 ? 1 : 0)));
}

uint32_t DecodeCuQpDeltaAbs(CabacEngine *e)
{
    uint32_t prefix = 0;
    while (prefix < 5 && CabacDecodeDecision(e, Ctx(e, CTX_CU_QP_DELTA + (prefix == 0 ? 0 : 1)))) {
        prefix++;
    }
    if (prefix < 5) {
        return prefix;
    }
    uint32_t suffix = DecodeExpGolomb(e, 0, 32);
    return suffix > 0xFFFFFFFFu - 5 ? 0xFFFFFFFFu : suffix + 5;
}

uint32_t DecodeCuQpDeltaSignFlag(CabacEngine *e) { return CabacDecodeBypass(e); }

int32_t LumaIntraPredMode(H265TaskCtx *t, const CtbRecord *ctb, int32_t xPb, int32_t yPb, int32_t nPbS,
                          int32_t mpmIdxOrRem, int32_t prevIntraLumaPredFlag)
{
    H265StreamCtx *h = t->h;
    uint8_t *map = h->frame.intraModeMap;
    const uint32_t stride = h->frame.widthIn4;
    int32_t a = 1, b = 1;  // INTRA_DC
    if (LeftAvailable(ctb, xPb)) {
        uint8_t m = map[Map4Index(h, xPb - 1, yPb)];
        a = m == 0xFF ? 1 : m;
    }
    // Above: only inside the current CTB row.
    if (yPb > ctb->y) {
        uint8_t m = map[Map4Index(h, xPb, yPb - 1)];
        b = m == 0xFF ? 1 : m;
    }
    int32_t cand[3];
    if (a == b) {
        if (a < 2) {
            cand[0] = 0;
            cand[1] = 1;
            cand[2] = 26;
        } else {
            cand[0] = a;
            cand[1] = 2 + ((a + 29) % 32);
            cand[2] = 2 + ((a - 2 + 1) % 32);
        }
    } else {
        cand[0] = a;
        cand[1] = b;
        if (a != 0 && b != 0) {
            cand[2] = 0;
        } else if (a != 1 && b != 1) {
            cand[2] = 1;
        } else {
            cand[2] = 26;
        }
    }
    int32_t mode;
    if (prevIntraLumaPredFlag) {
        mode = cand[mpmIdxOrRem];
    } else {
        if (cand[0] > cand[1]) {
            int32_t t = cand[0];
            cand[0] = cand[1];
            cand[1] = t;
        }
        if (cand[0] > cand[2]) {
            int32_t t = cand[0];
            cand[0] = cand[2];
            cand[2] = t;
        }
        if (cand[1] > cand[2]) {
            int32_t t = cand[1];
            cand[1] = cand[2];
            cand[2] = t;
        }
        mode = mpmIdxOrRem;
        for (int i = 0; i < 3; i++) {
            if (mode >= cand[i]) {
                mode++;
            }
        }
    }
    int n = nPbS >> 2;
    uint8_t *row = map + Map4Index(h, xPb, yPb);
    for (int j = 0; j < n; j++, row += stride) {
        memset(row, mode, (size_t)n);
    }
    return mode;
}

int32_t H265D_WrapQpY(int32_t qp, int32_t qpBdOffsetY)
{
    int32_t m = 52 + qpBdOffsetY;
    int32_t v = (qp + 52 + 2 * qpBdOffsetY) % m;
    if (v < 0) {
        v += m;
    }
    return v - qpBdOffsetY;
}

int32_t PredictQpY(H265TaskCtx *t, const CtbRecord *ctb, int32_t xQg, int32_t yQg)
{
    H265StreamCtx *h = t->h;
    const CabacEngine *e = t->engine;
    const int8_t *qp = (const int8_t *)h->frame.qpMap;
    int32_t prev = e->lastQpY;
    int32_t qa = xQg > ctb->x ? qp[Map4Index(h, xQg - 1, yQg)] : prev;
    int32_t qb = yQg > ctb->y ? qp[Map4Index(h, xQg, yQg - 1)] : prev;
    return (qa + qb + 1) >> 1;
}

int32_t SetQpY(H265TaskCtx *t, int32_t cuQpDeltaVal)
{
    H265StreamCtx *h = t->h;
    CabacEngine *e = t->engine;
    const int32_t qp = H265D_WrapQpY(e->qpYPred + cuQpDeltaVal, h->activeSps->QpBdOffsetY);
    e->lastQpY = qp;
    return qp;
}

int32_t H265D_ChromaQpMap(int32_t qPi)
{
    static const int8_t kMap[14] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    if (qPi < 30) {
        return qPi;
    }
    if (qPi > 43) {
        return qPi - 6;
    }
    return kMap[qPi - 30];
}

namespace {

// Reads PCM samples of depth pcmDepth MSB first across bytes, scaled to bitDepth.
struct PcmBits {
    const uint8_t *p;
    uint32_t acc;
    int bits;
    uint32_t Read(int n)
    {
        while (bits < n) {
            acc = (acc << 8) | *p++;
            bits += 8;
        }
        bits -= n;
        return (acc >> bits) & ((1u << n) - 1);
    }
};

// Unpacks one block: the PCM work buffer takes the block's sample bits one per
// byte, then the samples are assembled from it.
uint32_t PutPcm(H265TaskCtx *t, const uint8_t *src, int32_t size, int32_t pcmDepth, int32_t bitDepth, int16_t *dst)
{
    if (size > 32) {
        TASK_LOG(t, 0, "iCbSize is %u, it should be less or equal than %u!\n", (uint32_t)size, 32u);
        return HEVC_ERR_SYNTAX;
    }
    if (pcmDepth > bitDepth || pcmDepth <= 0) {
        TASK_LOG(t, 0, "IH265D_Decode : value iPcmBitDepth(%u) > iBitDepth(%u), invalid!\n", (uint32_t)pcmDepth,
                  (uint32_t)bitDepth);
        return HEVC_ERR_SYNTAX;
    }
    const int32_t n = size * size;
    const int shift = bitDepth - pcmDepth;
    if (pcmDepth == 8) {
        for (int32_t i = 0; i < n; i++) {
            dst[i] = (int16_t)(src[i] << shift);
        }
        return 0;
    }
    if (pcmDepth == 10) {
        // Four samples in five bytes.
        const uint8_t *s = src;
        for (int32_t i = 0; i < n; i += 4, s += 5) {
            dst[i] = (int16_t)(((s[0] << 2) | (s[1] >> 6)) << shift);
            dst[i + 1] = (int16_t)((((s[1] & 0x3F) << 4) | (s[2] >> 4)) << shift);
            dst[i + 2] = (int16_t)((((s[2] & 0x0F) << 6) | (s[3] >> 2)) << shift);
            dst[i + 3] = (int16_t)((((s[3] & 0x03) << 8) | s[4]) << shift);
        }
        return 0;
    }
    uint8_t *work = t->pcmWork;
    const int32_t nbits = n * pcmDepth;
    if (work == nullptr || (uint32_t)nbits > HEVC_PCM_WORK_BYTES) {
        return HEVC_ERR_SYNTAX;
    }
    for (int32_t i = 0; i < nbits; i++) {
        work[i] = (uint8_t)((src[i >> 3] >> (7 - (i & 7))) & 1);
    }
    const uint8_t *b = work;
    for (int32_t i = 0; i < n; i++) {
        uint32_t v = 0;
        for (int k = 0; k < pcmDepth; k++) {
            v = (v << 1) | *b++;
        }
        dst[i] = (int16_t)(v << shift);
    }
    return 0;
}

}  // namespace

uint32_t PcmSample(H265TaskCtx *t, CtbRecord *ctb, int32_t log2CbSize, int32_t lumaOffset)
{
    H265StreamCtx *h = t->h;
    const SpsRecord *sps = h->activeSps;
    CabacEngine *e = t->engine;
    const int32_t n = 1 << log2CbSize;
    if (n > 32) {
        TASK_LOG(t, 0, "iCbSizeY(%d) or iCbSizeC(%d) is %u, it should be less or equal than %u!\n", n, n / 2,
                  (uint32_t)n, 32u);
        return HEVC_ERR_SYNTAX;
    }
    const int32_t dY = (int32_t)sps->PcmBitDepthY, dC = (int32_t)sps->PcmBitDepthC;
    const int32_t lumaBytes = dY * n * n / 8;
    const int32_t chromaBytes = dC * n * n / 32;
    const uint8_t *p = nullptr;
    CabacEndSubstream(e, &p, lumaBytes + 2 * chromaBytes);
    if (p == nullptr) {
        TASK_LOG(t, 1, "IH265D_Decode : the pcm is enable but it is empty!\n");
        return HEVC_ERR_SYNTAX;
    }
    uint32_t r = PutPcm(t, p, n, dY, sps->BitDepthY, ctb->coeffY + lumaOffset);
    if (r == 0) {
        r = PutPcm(t, p + lumaBytes, n / 2, dC, sps->BitDepthC, ctb->coeffCb + lumaOffset / 4);
    }
    if (r == 0) {
        r = PutPcm(t, p + lumaBytes + chromaBytes, n / 2, dC, sps->BitDepthC, ctb->coeffCr + lumaOffset / 4);
    }
    return r;
}

namespace {

struct ScanTables {
    const uint8_t *x;   // position -> x
    const uint8_t *y;
};

// 4x4 scans by scanIdx (0 diagonal, 1 horizontal, 2 vertical).
inline ScanTables Scan4x4(int scanIdx)
{
    if (scanIdx == 1) {
        return {UC_HORIZ_SCA_N4_X4_X, UC_HORIZ_SCA_N4_X4_Y};
    }
    if (scanIdx == 2) {
        return {UC_HORIZ_SCA_N4_X4_Y, UC_HORIZ_SCA_N4_X4_X};
    }
    return {UC_DIAG_SCA_N4_X4_X, UC_DIAG_SCA_N4_X4_Y};
}

// Sub-block scans of a block of 1 << log2Sb sub-blocks per side.
inline ScanTables ScanSubBlocks(int log2Sb, int scanIdx)
{
    switch (log2Sb) {
    case 0:
        return {UC_SCAN_1_X1, UC_SCAN_1_X1};
    case 1:
        if (scanIdx == 1) {
            return {UC_HORIZ_SCA_N2_X2_X, UC_HORIZ_SCA_N2_X2_Y};
        }
        if (scanIdx == 2) {
            return {UC_HORIZ_SCA_N2_X2_Y, UC_HORIZ_SCA_N2_X2_X};
        }
        return {UC_DIAG_SCA_N2_X2_X, UC_DIAG_SCA_N2_X2_Y};
    case 2:
        return {UC_DIAG_SCA_N4_X4_X, UC_DIAG_SCA_N4_X4_Y};
    default:
        return {UC_DIAG_SCA_N8_X8_X, UC_DIAG_SCA_N8_X8_Y};
    }
}


// sig_coeff_flag context increments of the 16 scan positions of a sub-block:
// [scanIdx][pattern][n], pattern 0-3 the coded-sub-block flags right (bit 0)
// and below (bit 1) of a sub-block of an 8x8 or larger block, 4 a 4x4 block.
// Position 0 of patterns 0-3 takes 2 (the whole block's DC is set apart by
// the caller).
// Beside them, per scan position: its offset in a block of each size (4 to
// 32 wide) and its bit in the sub-block's raster mask (y * 4 + x), so that a
// level goes straight to its place and the block's extent comes from the
// masks, one per sub-block.
struct SigCtxTable {
    uint8_t v[3][5][16];
    uint16_t offset[3][4][16];
    uint16_t bit[3][16];
    SigCtxTable()
    {
        for (int s = 0; s < 3; s++) {
            const ScanTables sc = Scan4x4(s);
            for (int n = 0; n < 16; n++) {
                const int pos = (sc.y[n] << 2) + sc.x[n];
                for (int p = 0; p < 4; p++) {
                    v[s][p][n] = n == 0 ? 2 : AUC_CTX_IDX_MAP[16 + 16 * p + pos];
                }
                v[s][4][n] = AUC_CTX_IDX_MAP[pos];
                for (int l = 0; l < 4; l++) {
                    offset[s][l][n] = (uint16_t)((sc.y[n] << (l + 2)) + sc.x[n]);
                }
                bit[s][n] = (uint16_t)(1u << pos);
            }
        }
    }
};
const SigCtxTable kSigCtx;

// Scan position of (x, y) in a 4x4 scan, and of sub-block (xS, yS) in the
// sub-block scan of a block 1 << log2Sb sub-blocks wide.
inline int ScanPos4x4(int scanIdx, int x, int y)
{
    if (scanIdx == 1) {
        return (y << 2) + x;
    }
    if (scanIdx == 2) {
        return (x << 2) + y;
    }
    return UC_DIAG_SCA_N4_X4_INV[(y << 2) + x];
}

inline int ScanPosSubBlock(int log2Sb, int scanIdx, int xS, int yS)
{
    switch (log2Sb) {
    case 0:
        return 0;
    case 1:
        if (scanIdx == 1) {
            return (yS << 1) + xS;
        }
        if (scanIdx == 2) {
            return (xS << 1) + yS;
        }
        return UC_DIAG_SCA_N2_X2_INV[(yS << 1) + xS];
    case 2:
        return UC_DIAG_SCA_N4_X4_INV[(yS << 2) + xS];
    default:
        return UC_DIAG_SCA_N8_X8_INV[(yS << 3) + xS];
    }
}

// coeff_abs_level_remaining (a bounded prefix of 32 ones; the value may exceed
// any coefficient, the caller refuses it then).
template <class E>
inline int64_t DecodeAbsLevelRemaining(E *c, int cRiceParam)
{
    int prefix = 0;
    while (prefix < 32 && CabacDecodeBypass(c)) {
        prefix++;
    }
    if (prefix <= 3) {
        return ((int64_t)prefix << cRiceParam) + CabacDecodeBypassBits(c, cRiceParam);
    }
    int nb = prefix - 3 + cRiceParam;
    int64_t suffix = 0;
    while (nb > 0) {
        const int step = nb > 16 ? 16 : nb;
        suffix = (suffix << step) | CabacDecodeBypassBits(c, step);
        nb -= step;
    }
    return ((((int64_t)1 << (prefix - 3)) + 2) << cRiceParam) + suffix;
}

// Zeroes a coefficient block: 4x4 inline, larger blocks by the library fill
// (a fixed size there is expanded into a string store, slower to start than
// the block takes to fill).
inline void ZeroCoeffBlock(int16_t *coeff, int32_t log2Size)
{
    if (log2Size == 2) {
        memset(coeff, 0, 16 * sizeof(int16_t));
    } else {
        memset(coeff, 0, ((size_t)1 << (2 * log2Size)) * sizeof(int16_t));
    }
}

}  // namespace

uint32_t ResidualCoding(H265TaskCtx *t, TuRecord *tu, int32_t log2TrafoSize, int32_t transquantBypass,
                        int32_t cIdx, int16_t *coeff, int32_t scanIdx)
{
    H265StreamCtx *h = t->h;
    CabacEngine *e = t->engine;
    const PpsRecord *pps = h->activePps;
    ZeroCoeffBlock(coeff, log2TrafoSize);
    // The registers stay in locals for the whole block and go back to the
    // engine before every return.
    uint8_t *const ctxs = e->ctx;
    CabacRegs regs = CabacLoadRegs(e);
    CabacRegs *const c = &regs;
    uint8_t tskip = 0;
    if (pps->transform_skip_enabled_flag && !transquantBypass && log2TrafoSize == 2) {
        tskip = (uint8_t)CabacDecodeDecision(c, &ctxs[CTX_TRANSFORM_SKIP + (cIdx ? 1 : 0)]);
    }
    tu->transform_skip_flag[cIdx] = tskip;

    // Last significant position.
    int ctxOffset, ctxShift;
    if (cIdx == 0) {
        ctxOffset = 3 * (log2TrafoSize - 2) + ((log2TrafoSize - 1) >> 2);
        ctxShift = (log2TrafoSize + 1) >> 2;
    } else {
        ctxOffset = 15;
        ctxShift = log2TrafoSize - 2;
    }
    const int cMax = 2 * log2TrafoSize - 1;
    int prefixX = 0, prefixY = 0;
    while (prefixX < cMax && CabacDecodeDecision(c, &ctxs[CTX_LAST_X + ctxOffset + (prefixX >> ctxShift)])) {
        prefixX++;
    }
    while (prefixY < cMax && CabacDecodeDecision(c, &ctxs[CTX_LAST_Y + ctxOffset + (prefixY >> ctxShift)])) {
        prefixY++;
    }
    if (prefixX > 9) {
        CabacStoreRegs(e, regs);
        TASK_LOG(t, 0, "IH265D_Decode : the value of uiLastSigCoeffXPrefix is %u, it should be in the c_range of 0~9!\n",
                  (uint32_t)prefixX);
        return HEVC_ERR_SYNTAX;
    }
    if (prefixY > 9) {
        CabacStoreRegs(e, regs);
        TASK_LOG(t, 0, "IH265D_Decode : the value of uiLastSigCoeffYPrefix is %u, it should be in the c_range of 0~9!\n",
                  (uint32_t)prefixY);
        return HEVC_ERR_SYNTAX;
    }
    int lastX = prefixX, lastY = prefixY;
    if (prefixX > 3) {
        int nb = (prefixX >> 1) - 1;
        lastX = (1 << nb) * (2 + (prefixX & 1)) + (int)CabacDecodeBypassBits(c, nb);
    }
    if (prefixY > 3) {
        int nb = (prefixY >> 1) - 1;
        lastY = (1 << nb) * (2 + (prefixY & 1)) + (int)CabacDecodeBypassBits(c, nb);
    }
    if (scanIdx == 2) {
        int t = lastX;
        lastX = lastY;
        lastY = t;
    }

    const int log2Sb = log2TrafoSize - 2;
    const int sbWidth = 1 << log2Sb;
    const ScanTables sbScan = ScanSubBlocks(log2Sb, scanIdx);
    const int lastSubBlock = ScanPosSubBlock(log2Sb, scanIdx, lastX >> 2, lastY >> 2);
    const int lastScanPos = ScanPos4x4(scanIdx, lastX & 3, lastY & 3);
    const uint16_t *const posOffset = kSigCtx.offset[scanIdx][log2Sb];
    const uint16_t *const posBit = kSigCtx.bit[scanIdx];

    // Coded-sub-block flags, bit yS * 8 + xS.
    uint64_t csbf = 0;
    const bool signHidingEnabled = pps->sign_data_hiding_enabled_flag && !transquantBypass;
    const int sigBase = CTX_SIG + (cIdx ? 27 : 0);
    // Offset of the sig_coeff_flag contexts of 8x8 and larger blocks (luma
    // sub-blocks other than the first add 3 more).
    const int sigBlockOff = cIdx == 0 ? (log2TrafoSize == 3 ? (scanIdx == 0 ? 9 : 15) : 21) : (log2TrafoSize == 3 ? 9 : 12);
    uint8_t *const gt1Base = ctxs + CTX_GT1 + (cIdx ? 16 : 0);
    uint8_t *const gt2Base = ctxs + CTX_GT2 + (cIdx ? 4 : 0);
    // greater1Ctx after each bin, [greater1Ctx * 2 + bin]: a 1 makes it 0, a 0
    // counts up to 3 unless it is 0 (a table, not a branch on the bin).
    static const uint8_t kGt1Next[8] = {0, 0, 2, 0, 3, 0, 3, 0};
    bool prevGt1 = false;   // a greater1 flag was set in the last sub-block with levels
    bool firstSubBlockDone = false;
    int maxRaster = -1, maxXs = -1;

    for (int i = lastSubBlock; i >= 0; i--) {
        const int xS = sbScan.x[i], yS = sbScan.y[i];
        const int sbBit = (yS << 3) + xS;
        const uint32_t right = xS < sbWidth - 1 ? (uint32_t)(csbf >> (sbBit + 1)) & 1u : 0u;
        const uint32_t below = yS < sbWidth - 1 ? (uint32_t)(csbf >> (sbBit + 8)) & 1u : 0u;
        bool inferSbDcSig = false;
        if (i < lastSubBlock && i > 0) {
            const uint32_t coded =
                CabacDecodeDecision(c, &ctxs[CTX_CSBF + (cIdx ? 2 : 0) + (right | below)]);
            if (!coded) {
                continue;
            }
            inferSbDcSig = true;
        }
        csbf |= (uint64_t)1 << sbBit;
        // Significance map: the contexts of positions 15..1 come from one row
        // of the table, position 0 (the sub-block's first) apart.
        const uint8_t *sigCtxN;
        uint8_t *sigCtxs;
        uint8_t *dcCtx;
        if (log2TrafoSize == 2) {
            sigCtxN = kSigCtx.v[scanIdx][4];
            sigCtxs = ctxs + sigBase;
            dcCtx = ctxs + sigBase;
        } else {
            sigCtxN = kSigCtx.v[scanIdx][right | (below << 1)];
            const int off = sigBase + sigBlockOff + (cIdx == 0 && i > 0 ? 3 : 0);
            sigCtxs = ctxs + off;
            dcCtx = i == 0 ? ctxs + sigBase : ctxs + off + 2;
        }
        uint8_t sigPos[16];
        int nSig = 0;
        int startN = 15;
        if (i == lastSubBlock) {
            startN = lastScanPos - 1;
            sigPos[nSig++] = (uint8_t)lastScanPos;
        }
        // Every position is written, the count moves only on a significant
        // one: no branch on the (close to random) flag.
        for (int n = startN; n > 0; n--) {
            sigPos[nSig] = (uint8_t)n;
            nSig += (int)CabacDecodeDecision(c, sigCtxs + sigCtxN[n]);
        }
        if (startN >= 0) {
            // With no other position of a coded sub-block significant, its
            // first one is inferred.
            if ((inferSbDcSig && nSig == 0) || CabacDecodeDecision(c, dcCtx)) {
                sigPos[nSig++] = 0;
            }
        }
        if (nSig == 0) {
            continue;
        }
        // Levels: sigPos holds scan positions in decreasing order.
        int ctxSet = (i == 0 || cIdx > 0) ? 0 : 2;
        if (firstSubBlockDone && prevGt1) {
            ctxSet++;
        }
        firstSubBlockDone = true;
        const int nGt1 = nSig < 8 ? nSig : 8;
        uint8_t *const gt1Ctxs = gt1Base + 4 * ctxSet;
        uint32_t gt1 = 0;   // bit k: coeff_abs_level_greater1_flag of the k-th level
        uint32_t greater1Ctx = 1;
        for (int k = 0; k < nGt1; k++) {
            const uint32_t b = CabacDecodeDecision(c, gt1Ctxs + greater1Ctx);
            gt1 |= b << k;
            greater1Ctx = kGt1Next[(greater1Ctx << 1) | b];
        }
        prevGt1 = gt1 != 0;
        // base levels 1 + gt1 (+ gt2 at the first greater1); escape: levels
        // that carry coeff_abs_level_remaining (past the eighth, a greater1
        // other than the first, the first with greater2).
        uint32_t escape = nSig > 8 ? ((1u << nSig) - 1) & ~0xFFu : 0u;
        uint32_t gt2 = 0;
        if (gt1 != 0) {
            const uint32_t first = gt1 & (0u - gt1);
            gt2 = CabacDecodeDecision(c, gt2Base + ctxSet) ? first : 0u;
            escape |= (gt1 & ~first) | gt2;
        }
        const bool signHidden = signHidingEnabled && (sigPos[0] - sigPos[nSig - 1] > 3);
        const int nSigns = signHidden ? nSig - 1 : nSig;
        uint32_t signs = nSigns > 0 ? CabacDecodeBypassBits(c, nSigns) << (32 - nSigns) : 0u;
        int16_t *const sbCoeff = coeff + ((yS << 2) << log2TrafoSize) + (xS << 2);
        uint32_t mask = 0;
        uint32_t sumAbs = 0;    // parity only
        int32_t lastLevel = 0;
        int cRiceParam = 0;
        for (int k = 0; k < nSig; k++) {
            const int n = sigPos[k];
            int32_t absLevel = 1 + (int32_t)((gt1 >> k) & 1u) + (int32_t)((gt2 >> k) & 1u);
            // The sign from the bins (0 past them: the hidden one follows the loop).
            uint32_t neg = signs >> 31;
            signs <<= 1;
            if ((escape >> k) & 1u) {
                const int64_t abs64 = absLevel + DecodeAbsLevelRemaining(c, cRiceParam);
                if (abs64 > 3 * ((int64_t)1 << cRiceParam) && cRiceParam < 4) {
                    cRiceParam++;
                }
                if (abs64 > 32767) {
                    // Only -32768 fits: the hidden sign comes from the sum.
                    const uint32_t negAll =
                        signHidden && k == nSig - 1 ? (sumAbs + (uint32_t)abs64) & 1u : neg;
                    const int64_t level = negAll ? -abs64 : abs64;
                    if (level != -32768) {
                        CabacStoreRegs(e, regs);
                        TASK_LOG(t, 0,
                                  "IH265D_Decode : the value of iTransCoeffLeve is %d, it should be in the c_range of                         -32768~32767!\n",
                                  (int32_t)(level < INT32_MIN ? INT32_MIN : (level > INT32_MAX ? INT32_MAX : level)));
                        return HEVC_ERR_SYNTAX;
                    }
                }
                absLevel = (int32_t)abs64;
            }
            sumAbs += (uint32_t)absLevel;
            lastLevel = (absLevel ^ (int32_t)(0u - neg)) + (int32_t)neg;
            sbCoeff[posOffset[n]] = (int16_t)lastLevel;
            mask |= posBit[n];
        }
        // The hidden sign (of the last level, stored positive) from the parity:
        // the last level is written again, negated or not, without a branch.
        {
            const int32_t flip = (int32_t)((uint32_t)signHidden & sumAbs & 1u);
            sbCoeff[posOffset[sigPos[nSig - 1]]] = (int16_t)((lastLevel ^ -flip) + flip);
        }
        // The block's last raster position and last column come from the
        // sub-block's highest set bit and its columns.
        const int top = 31 - __builtin_clz(mask);
        const int raster = ((((yS << 2) + (top >> 2))) << log2TrafoSize) + (xS << 2) + (top & 3);
        maxRaster = raster > maxRaster ? raster : maxRaster;
        maxXs = xS > maxXs ? xS : maxXs;
    }
    CabacStoreRegs(e, regs);
    tu->coeffCount[cIdx] = maxRaster + 1;
    tu->colExtent[cIdx] = maxXs < 0 ? 0 : (maxXs << 2) + 4;
    return 0;
}
