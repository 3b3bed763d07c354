// White-box cases of the entropy layer that whole streams do not reach: the
// motion store of list-1-unused candidates, PCM refusals, neighbour flags,
// mvd and coefficient range limits, bounded Exp-Golomb prefixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "threads/h265d_handle.h"
#include "cabac_test_encoder.h"
#include "entropy/cabac.h"
#include "entropy/cabac_tables.h"
#include "entropy/ctu.h"
#include "entropy/syntax.h"
#include "hevc_stream_util.h"

namespace {

using namespace hevctest;
using cabactest::TestEncoder;

// A created handle with hand-made SPS / PPS / slice state around the engine.
struct Fixture {
    Decoder dec{DefaultParam(120), false};
    SpsRecord sps{};
    PpsRecord pps{};
    V265UvuHandle *h = nullptr;
    std::vector<cabactest::Ctx> ectx;
    TestEncoder enc;

    Fixture()
    {
        h = dec.h();
        sps.BitDepthY = sps.BitDepthC = 8;
        sps.pic_width_in_luma_samples = 64;
        sps.pic_height_in_luma_samples = 64;
        sps.CtbLog2SizeY = 5;
        sps.CtbSizeY = 32;
        sps.MinCbLog2SizeY = 3;
        sps.MinTbLog2SizeY = 2;
        sps.MaxTbLog2SizeY = 5;
        sps.PicWidthInCtbsY = sps.PicHeightInCtbsY = 2;
        sps.PicSizeInCtbsY = 4;
        h->activeSps = &sps;
        h->activePps = &pps;
        h->slice.sh.slice_type = SLICE_I;
        h->slice.sh.SliceQpY = 30;
        CabacInitContexts(&h->slice.sh, h->task.engine);
        ectx.resize(HEVC_NUM_CONTEXTS);
        for (int i = 0; i < HEVC_NUM_CONTEXTS; i++) {
            ectx[i].pStateIdx = h->task.engine->ctx[i] >> 1;
            ectx[i].valMps = h->task.engine->ctx[i] & 1;
        }
        enc.InitEncoder();
    }
    CabacEngine *Start()
    {
        enc.EncodeTerminate(1);
        enc.AlignZero();
        for (int i = 0; i < 8; i++) {
            enc.WriteRawByte(0);
        }
        CabacStartSubstream(h->task.engine, enc.bytes.data(), (int32_t)enc.bytes.size());
        return h->task.engine;
    }
    bool Logged(const std::string &s)
    {
        for (const auto &l : Rec(120).logs) {
            if (l.second.find(s) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

void EncodeEg(TestEncoder &enc, uint32_t value, int k)
{
    // k-th order Exp-Golomb as 9.3.3.3 writes it.
    uint32_t v = value;
    while (v >= (1u << k)) {
        enc.EncodeBypass(1);
        v -= 1u << k;
        k++;
    }
    enc.EncodeBypass(0);
    while (k--) {
        enc.EncodeBypass((int)((v >> k) & 1));
    }
}

TEST(EntropyUnits, MvdRangeIsInclusiveOfBothInt16Ends)
{
    struct R {
        int value;
        bool ok;
    };
    const R rows[] = {{-32768, true}, {32767, true}, {32768, false}, {-32769, false}, {1, true}, {-2, true}};
    for (const R &r : rows) {
        SCOPED_TRACE(r.value);
        Fixture f;
        const int abs = r.value < 0 ? -r.value : r.value;
        f.enc.EncodeDecision(f.ectx[CTX_MVD_GT0], 1);  // x
        f.enc.EncodeDecision(f.ectx[CTX_MVD_GT0], 0);  // y
        f.enc.EncodeDecision(f.ectx[CTX_MVD_GT1], abs > 1 ? 1 : 0);
        if (abs > 1) {
            EncodeEg(f.enc, (uint32_t)(abs - 2), 1);
        }
        f.enc.EncodeBypass(r.value < 0 ? 1 : 0);
        f.Start();
        PuRecord pu{};
        const uint32_t st = MvdCoding(&f.h->task, 0, &pu);
        if (r.ok) {
            EXPECT_EQ(st, 0u);
            EXPECT_EQ(pu.MvdL0[0], r.value);
            EXPECT_EQ(pu.MvdL0[1], 0);
        } else {
            EXPECT_EQ(st, 0xF0404006u);
            EXPECT_TRUE(f.Logged("the value of stMvd is"));
        }
    }
}

TEST(EntropyUnits, CoeffAbsLevelRemainingPrefixIsBounded)
{
    // A 4x4 luma block with one coefficient at (0, 0): greater1 and greater2
    // set, so coeff_abs_level_remaining follows with cRiceParam 0.
    struct R {
        int prefix;       // ones before the terminating zero (32: no zero)
        uint32_t suffix;
        int suffixBits;
        int64_t level;    // expected, or -1 for a refused value
    };
    const R rows[] = {
        {0, 0, 0, 3},
        {3, 0, 0, 6},
        {4, 1, 1, 3 + 4 + 1},           // ((1 << 1) + 2) + 1 suffix bit
        {10, 100, 7, 3 + 130 + 100},    // ((1 << 7) + 2) + 7 bits
        {18, 0, 15, 3 + 32770},         // 32773: beyond int16
        {32, 5, 29, -1},                // 32 ones, no terminating zero, 29 suffix bits
    };
    for (const R &r : rows) {
        SCOPED_TRACE(r.prefix);
        Fixture f;
        f.enc.EncodeDecision(f.ectx[CTX_LAST_X], 0);
        f.enc.EncodeDecision(f.ectx[CTX_LAST_Y], 0);
        f.enc.EncodeDecision(f.ectx[CTX_GT1 + 1], 1);
        f.enc.EncodeDecision(f.ectx[CTX_GT2], 1);
        f.enc.EncodeBypass(0);  // sign
        for (int i = 0; i < r.prefix; i++) {
            f.enc.EncodeBypass(1);
        }
        if (r.prefix < 32) {
            f.enc.EncodeBypass(0);
        }
        for (int i = r.suffixBits - 1; i >= 0; i--) {
            f.enc.EncodeBypass((int)((r.suffix >> i) & 1));
        }
        f.enc.EncodeDecision(f.ectx[CTX_SAO_MERGE], 1);  // a marker after the element
        f.Start();
        TuRecord tu{};
        int16_t coeff[16];
        const uint32_t st = ResidualCoding(&f.h->task, &tu, 2, 0, 0, coeff, 0);
        if (r.level < 0 || r.level > 32767) {
            EXPECT_EQ(st, 0xF0404006u);
            EXPECT_TRUE(f.Logged("iTransCoeffLeve"));
            continue;
        }
        ASSERT_EQ(st, 0u);
        EXPECT_EQ(coeff[0], r.level);
        EXPECT_EQ(tu.coeffCount[0], 1);
        EXPECT_EQ(tu.colExtent[0], 4);
        EXPECT_EQ(DecodeSaoMergeFlag(f.h->task.engine), 1u);
    }
}

TEST(EntropyUnits, HiddenSignReachesMinus32768AndRefusesBeyond)
{
    // A 4x4 luma block with sign hiding: the last position at scan position 5
    // (2, 0), level -1, and the DC five positions before it, so its sign is
    // hidden; greater1 and greater2 set there, coeff_abs_level_remaining with
    // cRiceParam 0 gives 3 + rem. The parity of the sum gives the DC's sign.
    struct R {
        uint32_t rem;
        int32_t dc;   // expected, or 0 for a refused level
        const char *refusal;
    };
    const R rows[] = {
        {32765, -32768, nullptr},  // 32768, sum odd: negative, the one level past 32767 that fits
        {32764, 32767, nullptr},   // sum even: positive
        {32766, 0, "iTransCoeffLeve is 32769,"},   // sum even: positive, beyond 32767
        {32767, 0, "iTransCoeffLeve is -32770,"},  // sum odd: negative, beyond -32768
        {1, -4, nullptr},          // sum odd: the sign is flipped after the loop
    };
    for (const R &r : rows) {
        SCOPED_TRACE(r.rem);
        Fixture f;
        f.pps.sign_data_hiding_enabled_flag = 1;
        f.enc.EncodeDecision(f.ectx[CTX_LAST_X + 0], 1);  // last x prefix 2
        f.enc.EncodeDecision(f.ectx[CTX_LAST_X + 1], 1);
        f.enc.EncodeDecision(f.ectx[CTX_LAST_X + 2], 0);
        f.enc.EncodeDecision(f.ectx[CTX_LAST_Y + 0], 0);  // last y prefix 0
        // sig_coeff_flag of scan positions 4..1 (ctxIdxMap of (1,1), (0,2), (1,0), (0,1)), then the DC.
        const int sigCtx[4] = {3, 6, 1, 2};
        for (int c : sigCtx) {
            f.enc.EncodeDecision(f.ectx[CTX_SIG + c], 0);
        }
        f.enc.EncodeDecision(f.ectx[CTX_SIG + 0], 1);
        f.enc.EncodeDecision(f.ectx[CTX_GT1 + 1], 0);  // level at (2, 0): 1
        f.enc.EncodeDecision(f.ectx[CTX_GT1 + 2], 1);  // DC: greater1
        f.enc.EncodeDecision(f.ectx[CTX_GT2], 1);
        f.enc.EncodeBypass(1);                         // (2, 0) negative; the DC's sign is hidden
        if (r.rem < 4) {
            for (uint32_t i = 0; i < r.rem; i++) {
                f.enc.EncodeBypass(1);
            }
            f.enc.EncodeBypass(0);
        } else {
            // prefix 17: 2^14 + 2 and 14 suffix bits.
            for (int i = 0; i < 17; i++) {
                f.enc.EncodeBypass(1);
            }
            f.enc.EncodeBypass(0);
            const uint32_t suffix = r.rem - 16386;
            for (int i = 13; i >= 0; i--) {
                f.enc.EncodeBypass((int)((suffix >> i) & 1));
            }
        }
        f.enc.EncodeDecision(f.ectx[CTX_SAO_MERGE], 1);  // a marker after the element
        f.Start();
        TuRecord tu{};
        int16_t coeff[16];
        const uint32_t st = ResidualCoding(&f.h->task, &tu, 2, 0, 0, coeff, 0);
        if (r.dc == 0) {
            EXPECT_EQ(st, 0xF0404006u);
            EXPECT_TRUE(f.Logged(r.refusal));
            continue;
        }
        ASSERT_EQ(st, 0u);
        EXPECT_EQ(coeff[0], r.dc);
        EXPECT_EQ(coeff[1], 0);
        EXPECT_EQ(coeff[2], -1);
        for (int i = 3; i < 16; i++) {
            EXPECT_EQ(coeff[i], 0) << i;
        }
        EXPECT_EQ(tu.coeffCount[0], 3);
        EXPECT_EQ(tu.colExtent[0], 4);
        EXPECT_EQ(DecodeSaoMergeFlag(f.h->task.engine), 1u);
    }
}

TEST(EntropyUnits, PcmRefusalsReturnTheSyntaxError)
{
    struct R {
        int log2, depthY, bitDepth, bytes;
        const char *message;
    };
    const R rows[] = {
        {3, 9, 8, 200, "iPcmBitDepth(9) > iBitDepth(8)"},
        {6, 8, 8, 8000, "it should be less or equal than 32"},
        {3, 8, 8, 20, "the pcm is enable but it is empty"},
    };
    for (const R &r : rows) {
        SCOPED_TRACE(r.message);
        Fixture f;
        f.sps.BitDepthY = f.sps.BitDepthC = r.bitDepth;
        f.sps.PcmBitDepthY = f.sps.PcmBitDepthC = (uint32_t)r.depthY;
        f.enc.EncodeTerminate(1);  // pcm_flag
        f.enc.AlignZero();
        std::vector<uint8_t> buf = f.enc.bytes;
        buf.resize(buf.size() + (size_t)r.bytes, 0x5A);
        CabacEngine *e = f.h->task.engine;
        CabacStartSubstream(e, buf.data(), (int32_t)buf.size());
        ASSERT_EQ(DecodePcmFlag(e), 1u);
        EXPECT_EQ(PcmSample(&f.h->task, f.h->task.ctb, r.log2, 0), 0xF0404006u);
        EXPECT_TRUE(f.Logged(r.message));
    }
}

TEST(EntropyUnits, MotionStoreLooksUpOnlyTheListsInUse)
{
    Fixture f;
    V265UvuHandle *h = f.h;
    FrameParam &fp = h->frame;
    fp.PicWidthInSamplesY = 64;
    fp.PicHeightInSamplesY = 64;
    fp.widthIn4 = 16;
    fp.heightIn4 = 16;
    fp.widthIn16 = 4;
    fp.curPic = &h->dpb[0];
    ASSERT_NE(fp.curPic->motionStore, nullptr);
    CtbRecord *ctb = h->task.ctb;
    ctb->ctbCol = 0;
    ctb->ctbRow = 0;
    ctb->x = ctb->y = 0;
    ctb->CtbSizeY = 32;
    ctb->bottom = 32;
    // Two 16x16 blocks: an inter block using list 0 only (refIdxL1 -1 as a merged
    // P candidate has it), and one using both lists; the rest intra.
    memset(fp.intraModeMap, 1, 16 * 16);
    MotionRecord *mr = reinterpret_cast<MotionRecord *>(fp.motionMap);
    int32_t *idx = reinterpret_cast<int32_t *>(fp.refMap);
    mr[0] = MotionRecord{{{5, -3}, {0, 0}}, {1, 0}, {2, 0}, {1, -1}, {0, 0}};
    mr[1] = MotionRecord{{{7, 8}, {-9, 10}}, {1, 1}, {3, 4}, {0, 2}, {0, 0}};
    fp.intraModeMap[0] = 0xFF;
    idx[0] = 0;
    fp.intraModeMap[4] = 0xFF;  // 4x4 block (16, 0)
    idx[4] = 1;
    RpsList &l0 = h->slice.RefPicList0, &l1 = h->slice.RefPicList1;
    l0.count = 2;
    l0.poc[0] = 10;
    l0.poc[1] = 20;
    l0.isLongTerm[1] = 1;
    l1.count = 3;
    l1.poc[2] = 40;
    l1.isLongTerm[2] = 0;
    SaveCTU(&h->task, ctb);
    const ColMotionRecord *col = reinterpret_cast<const ColMotionRecord *>(fp.curPic->motionStore);
    EXPECT_EQ(col[0].predFlag[0], 1);
    EXPECT_EQ(col[0].predFlag[1], 0);
    EXPECT_EQ(col[0].mv[0][0], 5);
    EXPECT_EQ(col[0].mv[0][1], -3);
    EXPECT_EQ(col[0].ref[0].poc, 20);
    EXPECT_EQ(col[0].ref[0].isLongTerm, 1);
    EXPECT_EQ(col[0].ref[1].poc, 0);
    EXPECT_EQ(col[1].predFlag[0], 1);
    EXPECT_EQ(col[1].predFlag[1], 1);
    EXPECT_EQ(col[1].ref[0].poc, 10);
    EXPECT_EQ(col[1].ref[1].poc, 40);
    EXPECT_EQ(col[1].mv[1][0], -9);
    EXPECT_EQ(col[4].predFlag[0] + col[4].predFlag[1], 0);  // intra block (0, 16)
}

TEST(EntropyUnits, NeighbourFlagsFollowSlicesTilesAndThePictureEdge)
{
    Fixture f;
    V265UvuHandle *h = f.h;
    // 3 x 2 CTBs of 32; second slice starts at CTB 2.
    f.sps.pic_width_in_luma_samples = 96;
    f.sps.PicWidthInCtbsY = 3;
    f.sps.PicSizeInCtbsY = 6;
    uint32_t rsToTs[6] = {0, 1, 2, 3, 4, 5}, tileId[6] = {0, 0, 0, 0, 0, 0};
    f.pps.CtbAddrRsToTs = rsToTs;
    f.pps.CtbAddrTsToRs = rsToTs;
    f.pps.TileId = tileId;
    CtbRecord *ctb = h->task.ctb;
    ctb->CtbSizeY = 32;
    auto at = [&](int rs, int sliceAddr) {
        h->slice.SliceAddrRs = sliceAddr;
        ctb->ctbCol = rs % 3;
        ctb->ctbRow = rs / 3;
        ctb->x = ctb->ctbCol * 32;
        ctb->y = ctb->ctbRow * 32;
        UpdateCTU(&h->task, ctb);
    };
    at(0, 0);
    at(1, 0);
    at(2, 2);
    EXPECT_EQ(ctb->availLeft, 0);
    EXPECT_EQ(ctb->leftOtherSlice, 1);
    at(3, 2);
    EXPECT_EQ(ctb->availAbove, 0);
    EXPECT_EQ(ctb->aboveOtherSlice, 1);
    EXPECT_EQ(ctb->availAboveRight, 0);  // CTB 1 is in the first slice
    at(4, 2);
    EXPECT_EQ(ctb->availLeft, 1);
    EXPECT_EQ(ctb->availAboveRight, 1);  // CTB 2: same slice
    EXPECT_EQ(ctb->availAboveLeft, 0);
    at(5, 2);
    EXPECT_EQ(ctb->availAbove, 1);
    EXPECT_EQ(ctb->availAboveRight, 0);  // last column
    EXPECT_EQ(ctb->tileRight, 96);
    EXPECT_EQ(ctb->bottom, 64);
}

}  // namespace
