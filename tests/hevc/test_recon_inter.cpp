// Inter driver fixtures: the vector clamp at the picture edges, slots and the
// index map, the 8x4 bi-to-uni rule and merge candidate rules.
#include <gtest/gtest.h>

#include "recon_fixture.h"

namespace {

const int kLumaTaps[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0}, {-1, 4, -10, 58, 17, -5, 1, 0}, {-1, 4, -11, 40, 40, -11, 4, -1}, {0, 1, -5, 17, 58, -10, 4, -1}};
const int kChromaTaps[8][4] = {{0, 64, 0, 0},    {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
                               {-4, 36, 36, -4}, {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2}};

int RefSample(int c, int x, int y) { return (x * 7 + y * 13 + c * 50 + (x * y) % 17) & 255; }

// Uni-prediction of the standard with the reference coordinates clipped to the picture.
int ModelUni(int c, int xS, int yS, int mvx, int mvy, int W, int H)
{
    const bool luma = c == 0;
    const int shift = luma ? 2 : 3, mask = luma ? 3 : 7;
    const int fx = mvx & mask, fy = mvy & mask;
    const int xi = xS + (mvx >> shift), yi = yS + (mvy >> shift);
    const int taps = luma ? 8 : 4, before = luma ? 3 : 1;
    auto s = [&](int x, int y) { return RefSample(c, std::clamp(x, 0, W - 1), std::clamp(y, 0, H - 1)); };
    auto tap = [&](int f, int i) { return luma ? kLumaTaps[f][i] : kChromaTaps[f][i]; };
    int v;
    if (fx == 0 && fy == 0) {
        v = s(xi, yi) << 6;
    } else if (fy == 0) {
        v = 0;
        for (int i = 0; i < taps; ++i) v += tap(fx, i) * s(xi + i - before, yi);
    } else if (fx == 0) {
        v = 0;
        for (int i = 0; i < taps; ++i) v += tap(fy, i) * s(xi, yi + i - before);
    } else {
        v = 0;
        for (int n = 0; n < taps; ++n) {
            int t = 0;
            for (int i = 0; i < taps; ++i) t += tap(fx, i) * s(xi + i - before, yi + n - before);
            v += tap(fy, n) * t;
        }
        v >>= 6;
    }
    return std::clamp((v + 32) >> 6, 0, 255);
}

// One inter CU with a single 2Nx2N AMVP unit whose vector is the coded difference.
void PredictWithVector(Fixture &fx, int x, int y, int log2Size, int mvx, int mvy)
{
    fx.AtCtb(x / Fixture::Ctb, y / Fixture::Ctb);
    CtbRecord &c = *fx.ctb;
    CuRecord &cu = c.cu[0];
    cu = CuRecord{};
    cu.x = x;
    cu.y = y;
    cu.log2CbSize = static_cast<uint8_t>(log2Size);
    cu.predMode = PRED_MODE_INTER;
    cu.part_mode = PART_2Nx2N;
    cu.pu[0].inter_pred_idc = PRED_L0;
    cu.pu[0].MvdL0[0] = static_cast<int16_t>(mvx);
    cu.pu[0].MvdL0[1] = static_cast<int16_t>(mvy);
    InterPred(fx.h.get(), &c, 0, 0, 0);
}

TEST(InterDriver, VectorClampGivesEdgeReplicatedSamples)
{
    struct Case {
        int x, y, mvx, mvy;
    };
    const Case cases[] = {
        {0, 0, -32768, -32768}, {48, 48, 32767, 32767}, {0, 48, -32768, 32767}, {48, 0, 32767, -32768},
        {0, 16, -400, 0},       // 100 samples left: read from 71 left, the same after replication
        {16, 16, -401, 5},      {32, 0, 3, -32767},  {0, 0, -285, -283},
    };
    for (const Case &t : cases) {
        Fixture fx(8);
        fx.AddReference(0, RefSample);
        PredictWithVector(fx, t.x, t.y, 4, t.mvx, t.mvy);
        for (int c = 0; c < 3; ++c) {
            const int cs = c ? 1 : 0, n = 16 >> cs;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(fx.Sample(c, (t.x >> cs) + i, (t.y >> cs) + j),
                              ModelUni(c, (t.x >> cs) + i, (t.y >> cs) + j, t.mvx, t.mvy, Fixture::W >> cs,
                                       Fixture::H >> cs))
                        << "pu (" << t.x << "," << t.y << ") mv (" << t.mvx << "," << t.mvy << ") c " << c;
        }
        // The stored vector is the derived one, not the clamped copy.
        const MotionRecord *m = reinterpret_cast<const MotionRecord *>(fx.motion.data()) +
                                (t.y / 16) * (16 / 4) * (Fixture::W / 4);
        EXPECT_EQ(m->mv[0][0], static_cast<int16_t>(t.mvx));
        EXPECT_EQ(m->predFlag[0], 1);
        EXPECT_EQ(m->predFlag[1], 0);
        EXPECT_EQ(m->refPic[1], 0); // unused list: no lookup
    }
}

TEST(InterDriver, UnitsTakeConsecutiveSlotsOfTheirRow)
{
    Fixture fx(8);
    fx.AddReference(0, RefSample);
    fx.AtCtb(0, 1);
    CtbRecord &c = *fx.ctb;
    CuRecord &cu = c.cu[0];
    cu = CuRecord{};
    cu.x = 0;
    cu.y = 16;
    cu.log2CbSize = 4;
    cu.predMode = PRED_MODE_INTER;
    cu.part_mode = PART_2NxnU; // 16x4 over 16x12
    cu.pu[0].inter_pred_idc = PRED_L0;
    cu.pu[0].MvdL0[0] = 4;
    cu.pu[1].inter_pred_idc = PRED_L0;
    cu.pu[1].MvdL0[0] = -8;
    InterPred(fx.h.get(), &c, 0, 0, 0);
    EXPECT_EQ(fx.rowCount[1], 2u);
    EXPECT_EQ(fx.rowCount[0], 0u);
    const int32_t *map = reinterpret_cast<const int32_t *>(fx.indexMap.data());
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(map[(4 + j) * 16 + i], j == 0 ? 0 : 1);
    const MotionRecord *row = reinterpret_cast<const MotionRecord *>(fx.motion.data()) + 1 * 4 * 16;
    EXPECT_EQ(row[0].mv[0][0], 4);
    // The second unit's predictor is the first unit's vector (its A1/B1 neighbours): 4 - 8.
    EXPECT_EQ(row[1].mv[0][0], 4 - 8);
}

TEST(InterDriver, MergedBiCandidateOfAn8x4UnitBecomesListZeroOnly)
{
    Fixture fx(8);
    fx.AddReference(0, RefSample);
    // A B slice with the same picture in both lists; the zero merge candidate is bi-predicted.
    fx.h->slice.sh.slice_type = SLICE_B;
    fx.h->slice.RefPicList1 = fx.h->slice.RefPicList0;
    fx.h->slice.sh.num_ref_idx_l1_active = 1;
    fx.AtCtb(0, 0);
    CtbRecord &c = *fx.ctb;
    CuRecord &cu = c.cu[0];
    cu = CuRecord{};
    cu.log2CbSize = 3;
    cu.predMode = PRED_MODE_INTER;
    cu.part_mode = PART_2NxN; // two 8x4 units
    cu.pu[0].merge_flag = 1;
    cu.pu[1].merge_flag = 1;
    InterPred(fx.h.get(), &c, 0, 0, 0);
    const MotionRecord *row = reinterpret_cast<const MotionRecord *>(fx.motion.data());
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(row[k].predFlag[0], 1);
        EXPECT_EQ(row[k].predFlag[1], 0) << k;
        EXPECT_EQ(row[k].refIdx[1], -1) << k;
        EXPECT_EQ(row[k].refPic[1], 0) << k;
    }
}

TEST(InterDriver, SecondUnitOfNx2NNeverMergesWithItsFirstUnit)
{
    Fixture fx(8);
    fx.AddReference(0, RefSample);
    fx.AtCtb(1, 1);
    CtbRecord &c = *fx.ctb;
    c.availAbove = c.availLeft = c.availAboveLeft = c.availAboveRight = 0; // first CTB of a slice
    CuRecord &cu = c.cu[0];
    cu = CuRecord{};
    cu.x = 16;
    cu.y = 16;
    cu.log2CbSize = 4;
    cu.predMode = PRED_MODE_INTER;
    cu.part_mode = PART_Nx2N;
    cu.pu[0].inter_pred_idc = PRED_L0;
    cu.pu[0].MvdL0[0] = 40;
    cu.pu[1].merge_flag = 1;
    cu.pu[1].merge_idx = 0;
    InterPred(fx.h.get(), &c, 0, 0, 0);
    const MotionRecord *row = reinterpret_cast<const MotionRecord *>(fx.motion.data()) + 1 * 4 * 16;
    EXPECT_EQ(row[0].mv[0][0], 40);
    // Unit 0 is unit 1's only decoded neighbour (A1), which is excluded: the zero candidate.
    EXPECT_EQ(row[1].mv[0][0], 0);
    EXPECT_EQ(row[1].predFlag[0], 1);
}

// A decoded inter block's motion: record `slot` of CTB row `row`, covering the 4x4 blocks of (x, y, w, h).
void PutMotion(Fixture &fx, int row, int slot, int x, int y, int w, int h, int mvx, int refIdx)
{
    MotionRecord *base = reinterpret_cast<MotionRecord *>(fx.motion.data()) + row * 4 * 16;
    MotionRecord m{};
    m.mv[0][0] = static_cast<int16_t>(mvx);
    m.predFlag[0] = 1;
    m.refIdx[0] = static_cast<int8_t>(refIdx);
    m.refIdx[1] = -1;
    m.refPic[0] = 1;
    base[slot] = m;
    int32_t *map = reinterpret_cast<int32_t *>(fx.indexMap.data());
    for (int j = y / 4; j < (y + h) / 4; ++j)
        for (int i = x / 4; i < (x + w) / 4; ++i) map[j * 16 + i] = slot;
}

CuRecord &MergeCu(Fixture &fx, int x, int y, int log2, int part)
{
    CuRecord &cu = fx.ctb->cu[0];
    cu = CuRecord{};
    cu.x = x;
    cu.y = y;
    cu.log2CbSize = static_cast<uint8_t>(log2);
    cu.predMode = PRED_MODE_INTER;
    cu.part_mode = part;
    cu.pu[0].merge_flag = 1;
    cu.pu[1].merge_flag = 1;
    return cu;
}

TEST(MergeCandidates, SharedListOfAn8x8CuUnderTheParallelMergeLevel)
{
    for (int level : {2, 3}) {
        Fixture fx(8);
        fx.AddReference(0, RefSample);
        fx.pps.log2_parallel_merge_level = static_cast<uint32_t>(level);
        fx.AtCtb(0, 1);
        fx.ctb->availLeft = 0;
        // The CU above (in the CTB row above) moved by 12.
        PutMotion(fx, 0, 0, 0, 8, 8, 8, 12, 0);
        fx.rowCount[0] = 1;
        MergeCu(fx, 0, 16, 3, PART_2NxN);
        InterPred(fx.h.get(), fx.ctb.get(), 0, 0, 0);
        const MotionRecord *row = reinterpret_cast<const MotionRecord *>(fx.motion.data()) + 4 * 16;
        // Unit 1 (8x4 at y + 4): under a shared list its B1 is the CU's B1 above; alone its B1
        // lies in unit 0 and is excluded, so it falls back to the zero candidate.
        EXPECT_EQ(row[0].mv[0][0], 12) << "level " << level;
        EXPECT_EQ(row[1].mv[0][0], level == 3 ? 12 : 0) << "level " << level;
    }
}

TEST(MergeCandidates, UndecodedA0AndB0AreNotCandidates)
{
    struct Case {
        const char *name;
        int sx, sy;    // where stale motion (vector 20) is left
        bool above;    // the CTB above is usable (its blocks carry vector 8)
        int mergeIdx;  // the pick that would be the stale candidate
    };
    const Case cases[] = {
        {"A0 later in z-order", 0, 24, false, 0},
        {"B0 in the CTB to the upper right, which is not usable", 16, 8, true, 1},
    };
    for (const Case &t : cases) {
        Fixture fx(8);
        fx.AddReference(0, RefSample);
        fx.AtCtb(0, 1);
        fx.ctb->availAboveRight = 0;
        fx.ctb->availAbove = t.above;
        // A1 (the CU at (0, 16)) is intra, so it gives no candidate.
        for (int j = 4; j < 6; ++j)
            for (int i = 0; i < 2; ++i) fx.intraMap[j * 16 + i] = 1;
        if (t.above) {
            PutMotion(fx, 0, 0, 0, 8, 16, 8, 8, 0); // B1 and B2 (equal, so B2 is pruned)
            fx.rowCount[0] = 1;
        }
        PutMotion(fx, t.sy / 16, 3, t.sx, t.sy, 8, 8, 20, 0);
        CuRecord &cu = MergeCu(fx, 8, 16, 3, PART_2Nx2N);
        cu.pu[0].merge_idx = t.mergeIdx;
        InterPred(fx.h.get(), fx.ctb.get(), 0, 0, 0);
        const MotionRecord *row = reinterpret_cast<const MotionRecord *>(fx.motion.data()) + 4 * 16;
        EXPECT_EQ(row[0].mv[0][0], 0) << t.name; // the zero candidate, not the stale 20
        EXPECT_EQ(row[0].predFlag[0], 1) << t.name;
    }
}

TEST(MotionVectorPrediction, LongTermMismatchGivesNoSpatialPredictor)
{
    for (int lt : {0, 1}) {
        Fixture fx(8);
        fx.AddReference(0, RefSample);
        RpsList &l0 = fx.h->slice.RefPicList0;
        l0.count = 2;
        l0.poc[0] = 4; // short-term, the unit's reference
        l0.slot[0] = 1;
        l0.poc[1] = 0; // the neighbour's reference
        l0.isLongTerm[1] = lt;
        l0.slot[1] = 1;
        fx.h->slice.sh.num_ref_idx_l0_active = 2;
        fx.AtCtb(1, 1);
        fx.ctb->availAbove = fx.ctb->availAboveLeft = fx.ctb->availAboveRight = 0;
        // A1: the left CTB's block with vector 40 on reference index 1.
        PutMotion(fx, 1, 0, 8, 16, 8, 16, 40, 1);
        fx.rowCount[1] = 1;
        CuRecord &cu = fx.ctb->cu[0];
        cu = CuRecord{};
        cu.x = 16;
        cu.y = 16;
        cu.log2CbSize = 4;
        cu.predMode = PRED_MODE_INTER;
        cu.part_mode = PART_2Nx2N;
        cu.pu[0].inter_pred_idc = PRED_L0;
        cu.pu[0].ref_idx_l0 = 0;
        InterPred(fx.h.get(), fx.ctb.get(), 0, 0, 0);
        const MotionRecord *row = reinterpret_cast<const MotionRecord *>(fx.motion.data()) + 4 * 16;
        // Short-term: scaled by tb / td = (8 - 4) / (8 - 0): 40 -> 20. Long-term: not usable, zero predictor.
        EXPECT_EQ(row[1].mv[0][0], lt ? 0 : 20) << "long-term " << lt;
    }
}

TEST(MotionVectorPrediction, TemporalMergeCandidateScalingAndLongTermRule)
{
    struct Case {
        const char *name;
        int colRefPoc, colRefLt;
        int mv; // expected list-0 vector x
    };
    // Current POC 8, collocated picture = list-0 entry 0 with POC 4.
    const Case cases[] = {
        {"equal POC distances: unscaled", 0, 0, 32},
        {"collocated distance 0 scales with tx 16384 (FFmpeg 5.1 keeps it unscaled)", 4, 0, 128},
        {"long-term collocated reference for a short-term target: no candidate", 0, 1, 0},
    };
    for (const Case &t : cases) {
        Fixture fx(8);
        fx.AddReference(4, RefSample);
        fx.h->slice.sh.slice_temporal_mvp_enabled_flag = 1;
        fx.h->slice.sh.collocated_ref_idx = 0;
        std::vector<ColMotionRecord> col(Fixture::W / 16 * Fixture::H / 16);
        for (auto &c : col) {
            c = ColMotionRecord{};
            c.predFlag[0] = 1;
            c.mv[0][0] = 32;
            c.ref[0].poc = t.colRefPoc;
            c.ref[0].isLongTerm = t.colRefLt;
        }
        fx.h->dpb[1].motionStore = reinterpret_cast<uint8_t *>(col.data());
        fx.AtCtb(1, 1);
        fx.ctb->availAbove = fx.ctb->availLeft = fx.ctb->availAboveLeft = fx.ctb->availAboveRight = 0;
        MergeCu(fx, 16, 16, 4, PART_2Nx2N);
        InterPred(fx.h.get(), fx.ctb.get(), 0, 0, 0);
        const MotionRecord *row = reinterpret_cast<const MotionRecord *>(fx.motion.data()) + 4 * 16;
        EXPECT_EQ(row[0].mv[0][0], t.mv) << t.name;
        EXPECT_EQ(row[0].predFlag[0], 1) << t.name;
        EXPECT_EQ(row[0].refIdx[0], 0) << t.name;
        fx.h->dpb[1].motionStore = nullptr;
    }
}

} // namespace
