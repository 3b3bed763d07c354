// CABAC engine against an independent encoder written from the arithmetic
// encoding process of H.265 (InitEncoder, EncodeDecision, EncodeBypass,
// EncodeTerminate, EncodeFlush, RenormE, PutBit), and context initialisation
// against the initValue tables of the standard.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "entropy/cabac.h"
#include "entropy/cabac_tables.h"
#include "stream/slice.h"
#include "cabac_test_encoder.h"

namespace {

using cabactest::Ctx;
using cabactest::TestEncoder;

// Random bins are encoded into one byte buffer, and the same list of operations is then replayed
// against the decoder, which must return each bin and land on each recorded byte offset. The
// buffer holds substreams, each made of segments, and the context states run on across both while
// the arithmetic code restarts. The remaining tests need no encoder: they compare context
// initialisation and the lookup tables with values taken or computed from the standard.
// OP_TERMINATE0 is a terminate bin of 0, after which decoding goes on.
enum OpKind { OP_DECISION, OP_BYPASS, OP_TERMINATE0 };
struct Op {
    OpKind kind;
    // Drawn for each operation but used only by decisions.
    int ctx;
    int bin;
};
// One run of arithmetic code ended by a terminate bin of 1, optionally
// followed by raw bytes (a PCM escape: the code restarts after them).
struct Segment {
    // Leaves out the closing terminate bin of 1, which the test encodes and checks by itself.
    std::vector<Op> ops;
    // False for the last segment of a substream; may be true with raw empty, as an escape of zero
    // bytes is also tried.
    bool escape = false;
    std::vector<uint8_t> raw;
    // Offset of the raw bytes in the whole buffer, not in the substream.
    size_t rawAt = 0;
};
// Substreams lie back to back, so the start of one is also the expected end of the one before.
struct Substream {
    std::vector<Segment> segs;
    size_t start = 0;
};

// Encodes n random bins and records them in ops for replay. The contexts in ctx are adapted as it
// goes, so the decoder has to replay the operations in the same order from the same starting
// states.
void EncodeRandomOps(std::mt19937 &rng, TestEncoder &enc, std::vector<Ctx> &ctx, const std::vector<int> &skew,
                     int n, std::vector<Op> &ops)
{
    for (int i = 0; i < n; i++) {
        Op op{};
        int r = (int)(rng() % 100);
        // Of 100 draws, 0 to 69 give a decision, 70 to 96 a bypass bin and 97 to 99 a terminate
        // bin of 0.
        op.kind = r < 70 ? OP_DECISION : (r < 97 ? OP_BYPASS : OP_TERMINATE0);
        op.ctx = (int)(rng() % HEVC_NUM_CONTEXTS);
        if (op.kind == OP_DECISION) {
            // The skew is the percentage of ones: at 99 only a draw of 99 gives a 0.
            op.bin = ((int)(rng() % 100) < skew[op.ctx]) ? 1 : 0;
            enc.EncodeDecision(ctx[op.ctx], op.bin);
        } else if (op.kind == OP_BYPASS) {
            op.bin = (int)(rng() & 1);
            enc.EncodeBypass(op.bin);
        } else {
            op.bin = 0;
            enc.EncodeTerminate(0);
        }
        ops.push_back(op);
    }
}

// Replays one segment and stops at the first wrong bin. The assertion only leaves this function,
// so the caller has to check for a fatal failure before it goes on.
void DecodeOps(CabacEngine &eng, const std::vector<Op> &ops, int trial, size_t si)
{
    // Stretches of 64 bins alternate between the engine and a copy of its
    // registers in a local record (the form the residual parse uses);
    // terminate bins always go to the engine.
    CabacRegs regs{};
    bool local = false;
    for (size_t i = 0; i < ops.size(); i++) {
        const Op &op = ops[i];
        // Bins 0 to 63 use the engine, 64 to 127 the copy, and so on. A terminate bin at 70 forces
        // the registers back into the engine for that bin, and bin 71 loads them again.
        const bool wantLocal = ((i / 64) & 1) != 0 && op.kind != OP_TERMINATE0;
        // The registers must move on each switch, otherwise the side taking over would decode from
        // a stale position.
        if (wantLocal != local) {
            if (wantLocal) {
                regs = CabacLoadRegs(&eng);
            } else {
                CabacStoreRegs(&eng, regs);
            }
            local = wantLocal;
        }
        uint32_t bin;
        if (op.kind == OP_DECISION) {
            // Only the registers are copied; both forms adapt the context in the engine itself, so
            // contexts need no transfer.
            bin = local ? CabacDecodeDecision(&regs, &eng.ctx[op.ctx]) : CabacDecodeDecision(&eng, &eng.ctx[op.ctx]);
        } else if (op.kind == OP_BYPASS) {
            bin = local ? CabacDecodeBypass(&regs) : CabacDecodeBypass(&eng);
        } else {
            bin = CabacDecodeTerminate(&eng);
        }
        ASSERT_EQ((int)bin, op.bin) << "trial " << trial << " substream " << si << " bin " << i << (local ? " (local)" : "");
    }
    // A segment can end in a local stretch, for instance after 100 bins, and the caller's next
    // terminate bin reads the engine.
    if (local) {
        CabacStoreRegs(&eng, regs);
    }
}

TEST(CabacEngine, DecodesWhatTheStandardEncoderWrote)
{
    // The fixed seed makes the run repeat the same sequence, so a trial number in a failure
    // message can be reproduced.
    std::mt19937 rng(12345);
    for (int trial = 0; trial < 80; trial++) {
        std::vector<Ctx> encCtx(HEVC_NUM_CONTEXTS);
        CabacEngine eng{};
        for (int i = 0; i < HEVC_NUM_CONTEXTS; i++) {
            // Gives 0 to 62; state 63 is not used by adaptive contexts.
            encCtx[i].pStateIdx = (int)(rng() % 63);
            encCtx[i].valMps = (int)(rng() & 1);
            // The engine packs both values in a byte: state 5 with MPS 1 becomes 11.
            eng.ctx[i] = (uint8_t)(2 * encCtx[i].pStateIdx + encCtx[i].valMps);
        }
        // Per context a skew so that long MPS runs and LPS surprises both happen.
        std::vector<int> skew(HEVC_NUM_CONTEXTS);
        for (auto &k : skew) {
            int r = (int)(rng() % 4);
            // A quarter of the contexts get almost only zeros, a quarter almost only ones, and the
            // rest a random percentage.
            k = r == 0 ? 1 : (r == 1 ? 99 : (int)(rng() % 100));
        }
        TestEncoder enc;
        std::vector<Substream> subs((size_t)(1 + rng() % 5));
        for (auto &s : subs) {
            s.start = enc.bytes.size();
            int nsegs = 1 + (int)(rng() % 3);
            for (int g = 0; g < nsegs; g++) {
                Segment seg;
                // Restarts the arithmetic code for each segment but leaves encCtx alone, matching
                // the decoder, whose contexts are not reset either.
                enc.InitEncoder();
                // The first 8 trials use 0 to 3 bins, so that empty and tiny segments are covered;
                // later ones go up to 2999.
                int n = (int)(rng() % (trial < 8 ? 4 : 3000));
                EncodeRandomOps(rng, enc, encCtx, skew, n, seg.ops);
                enc.EncodeTerminate(1);
                // Fills up to a byte boundary, so that raw bytes or the next segment start at a
                // whole byte.
                enc.AlignZero();
                if (g + 1 < nsegs) {
                    seg.escape = true;
                    seg.rawAt = enc.bytes.size();
                    int k = (int)(rng() % 40);
                    for (int i = 0; i < k; i++) {
                        uint8_t b = (uint8_t)rng();
                        seg.raw.push_back(b);
                        enc.WriteRawByte(b);
                    }
                }
                s.segs.push_back(seg);
            }
        }
        const std::vector<uint8_t> &buf = enc.bytes;
        ASSERT_GE(buf.size(), 2u);
        // The engine is started once on the whole buffer; from here it moves between segments and
        // substreams only through CabacEndSubstream.
        CabacStartSubstream(&eng, buf.data(), (int32_t)buf.size());
        for (size_t si = 0; si < subs.size(); si++) {
            const Substream &s = subs[si];
            for (const Segment &seg : s.segs) {
                DecodeOps(eng, seg.ops, trial, si);
                // Without this check the loop would go on decoding from a position that is already
                // wrong.
                if (HasFatalFailure()) {
                    return;
                }
                ASSERT_EQ(CabacDecodeTerminate(&eng), 1u) << "trial " << trial;
                const uint8_t *at = nullptr;
                if (seg.escape) {
                    // Must hand back the address of the raw bytes and resume decoding behind them,
                    // since the next segment is read without another start call.
                    CabacEndSubstream(&eng, &at, (int32_t)seg.raw.size());
                    ASSERT_NE(at, nullptr);
                    ASSERT_EQ((size_t)(at - buf.data()), seg.rawAt) << "trial " << trial;
                    EXPECT_TRUE(std::equal(seg.raw.begin(), seg.raw.end(), at));
                }
            }
            const uint8_t *next = nullptr;
            CabacEndSubstream(&eng, &next, 0);
            // The last substream has no successor, so its end is the end of the buffer.
            size_t expect = si + 1 < subs.size() ? subs[si + 1].start : buf.size();
            ASSERT_NE(next, nullptr);
            EXPECT_EQ((size_t)(next - buf.data()), expect) << "trial " << trial << " substream " << si << " segs " << s.segs.size() << " lastops " << s.segs.back().ops.size() << " rawsize " << s.segs[0].raw.size() << " val " << std::hex << eng.value;
        }
    }
}

TEST(CabacEngine, BytesPastTheEndReadAsZeroAndEscapeBeyondTheEndIsRefused)
{
    // A substream of zeros: every bypass bin of an all-zero code is 0, for far
    // longer than the substream, and nothing beyond it is read.
    std::vector<uint8_t> buf(8, 0);
    // If the engine took this byte in as code, bins of 1 could appear in the loop below.
    buf.push_back(0xFF);  // lies outside the substream given to the engine
    CabacEngine eng{};
    CabacStartSubstream(&eng, buf.data(), 8);
    // Eight bytes hold 64 bits, so 500 bypass bins run well past them.
    for (int i = 0; i < 500; i++) {
        ASSERT_EQ(CabacDecodeBypass(&eng), 0u);
    }
    // Starts out non-null, so that a null afterwards shows that the call itself refused the 4
    // bytes.
    const uint8_t *at = buf.data();
    CabacEndSubstream(&eng, &at, 4);
    EXPECT_EQ(at, nullptr);
}

// The standard's initValue tables (9-5 to 9-37), element by element, with the
// ctxIdx ranges of each initType laid end to end as the standard numbers them.
struct ElementInit {
    int first;  // first context of the element in the engine
    int count;  // contexts per initType
    // Indexed by initType. A list is empty where the element has no contexts for that type, and
    // may be shorter than the engine's range.
    std::vector<int> initValue[3];
};

// Only listed values are compared: CTX_SKIP has none for initType 0, and CTX_PART_MODE has one
// there against four for the other types.
std::vector<ElementInit> StandardTables()
{
    return {
        {CTX_SAO_MERGE, 1, {{153}, {153}, {153}}},
        {CTX_SAO_TYPE, 1, {{200}, {185}, {160}}},
        {CTX_SPLIT_CU, 3, {{139, 141, 157}, {107, 139, 126}, {107, 139, 126}}},
        {CTX_TRANSQUANT_BYPASS, 1, {{154}, {154}, {154}}},
        {CTX_SKIP, 3, {{}, {197, 185, 201}, {197, 185, 201}}},
        {CTX_PRED_MODE, 1, {{}, {149}, {134}}},
        {CTX_PART_MODE, 4, {{184}, {154, 139, 154, 154}, {154, 139, 154, 154}}},
        {CTX_PREV_INTRA, 1, {{184}, {154}, {183}}},
        {CTX_CHROMA_MODE, 1, {{63}, {152}, {152}}},
        {CTX_RQT_ROOT_CBF, 1, {{}, {79}, {79}}},
        {CTX_MERGE_FLAG, 1, {{}, {110}, {154}}},
        {CTX_MERGE_IDX, 1, {{}, {122}, {137}}},
        {CTX_INTER_PRED, 5, {{}, {95, 79, 63, 31, 31}, {95, 79, 63, 31, 31}}},
        {CTX_REF_IDX, 2, {{}, {153, 153}, {153, 153}}},
        {CTX_MVP, 1, {{}, {168}, {168}}},
        {CTX_SPLIT_TRANSFORM, 3, {{153, 138, 138}, {124, 138, 94}, {224, 167, 122}}},
        {CTX_CBF_LUMA, 2, {{111, 141}, {153, 111}, {153, 111}}},
        {CTX_CBF_CHROMA, 4, {{94, 138, 182, 154}, {149, 107, 167, 154}, {149, 92, 167, 154}}},
        {CTX_MVD_GT0, 1, {{}, {140}, {169}}},
        {CTX_MVD_GT1, 1, {{}, {198}, {198}}},
        {CTX_CU_QP_DELTA, 2, {{154, 154}, {154, 154}, {154, 154}}},
        {CTX_TRANSFORM_SKIP, 2, {{139, 139}, {139, 139}, {139, 139}}},
        {CTX_LAST_X, 18,
         {{110, 110, 124, 125, 140, 153, 125, 127, 140, 109, 111, 143, 127, 111, 79, 108, 123, 63},
          {125, 110, 94, 110, 95, 79, 125, 111, 110, 78, 110, 111, 111, 95, 94, 108, 123, 108},
          {125, 110, 124, 110, 95, 94, 125, 111, 111, 79, 125, 126, 111, 111, 79, 108, 123, 93}}},
        {CTX_LAST_Y, 18,
         {{110, 110, 124, 125, 140, 153, 125, 127, 140, 109, 111, 143, 127, 111, 79, 108, 123, 63},
          {125, 110, 94, 110, 95, 79, 125, 111, 110, 78, 110, 111, 111, 95, 94, 108, 123, 108},
          {125, 110, 124, 110, 95, 94, 125, 111, 111, 79, 125, 126, 111, 111, 79, 108, 123, 93}}},
        {CTX_CSBF, 4, {{91, 171, 134, 141}, {121, 140, 61, 154}, {121, 140, 61, 154}}},
        {CTX_SIG, 42,
         {{111, 111, 125, 110, 110, 94,  124, 108, 124, 107, 125, 141, 179, 153,
           125, 107, 125, 141, 179, 153, 125, 107, 125, 141, 179, 153, 125, 140,
           139, 182, 182, 152, 136, 152, 136, 153, 136, 139, 111, 136, 139, 111},
          {155, 154, 139, 153, 139, 123, 123, 63,  153, 166, 183, 140, 136, 153,
           154, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170,
           153, 123, 123, 107, 121, 107, 121, 167, 151, 183, 140, 151, 183, 140},
          {170, 154, 139, 153, 139, 123, 123, 63,  124, 166, 183, 140, 136, 153,
           154, 166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170,
           153, 138, 138, 122, 121, 122, 121, 167, 151, 183, 140, 151, 183, 140}}},
        {CTX_GT1, 24,
         {{140, 92, 137, 138, 140, 152, 138, 139, 153, 74, 149, 92, 139, 107, 122, 152, 140, 179, 166, 182, 140, 227,
           122, 197},
          {154, 196, 196, 167, 154, 152, 167, 182, 182, 134, 149, 136, 153, 121, 136, 137, 169, 194, 166, 167, 154,
           167, 137, 182},
          {154, 196, 167, 167, 154, 152, 167, 182, 182, 134, 149, 136, 153, 121, 136, 122, 169, 208, 166, 167, 154,
           152, 167, 182}}},
        {CTX_GT2, 6, {{138, 153, 136, 167, 152, 152}, {107, 167, 91, 122, 107, 167}, {107, 167, 91, 107, 107, 167}}},
    };
}

// Equation 9-6 of the standard, written directly.
uint8_t StandardState(int initValue, int sliceQpY)
{
    // Worked example: initValue 110 at QP 26 has slope index 6 and offset index 14, so m = -15 and
    // n = 96. The shift rounds -390 / 16 down to -25, pre is 71, and the state is 7 with MPS 1,
    // packed as 15.
    int slopeIdx = initValue >> 4, offsetIdx = initValue & 15;
    int m = slopeIdx * 5 - 45, n = (offsetIdx << 3) - 16;
    int qp = sliceQpY < 0 ? 0 : (sliceQpY > 51 ? 51 : sliceQpY);
    int pre = ((m * qp) >> 4) + n;
    // The limits 1 and 126 both lead to state 62, so the result never reaches state 63.
    pre = pre < 1 ? 1 : (pre > 126 ? 126 : pre);
    int valMps = pre <= 63 ? 0 : 1;
    int pStateIdx = valMps ? pre - 64 : 63 - pre;
    return (uint8_t)(2 * pStateIdx + valMps);
}

TEST(CabacContexts, InitialisationMatchesTheStandardTables)
{
    struct Case {
        int sliceType, cabacInitFlag, initType;
    };
    const Case cases[] = {{SLICE_I, 0, 0}, {SLICE_P, 0, 1}, {SLICE_B, 0, 2}, {SLICE_P, 1, 2}, {SLICE_B, 1, 1}};
    const auto tables = StandardTables();
    int checked = 0;
    for (const Case &c : cases) {
        // -6 and 60 lie outside 0 to 51 and check that the engine clips the QP as StandardState
        // does.
        for (int qp : {0, 26, 51, -6, 60}) {
            SliceHeader sh{};
            sh.slice_type = c.sliceType;
            sh.cabac_init_flag = c.cabacInitFlag;
            sh.SliceQpY = qp;
            CabacEngine eng{};
            CabacInitContexts(&sh, &eng);
            for (const ElementInit &el : tables) {
                const std::vector<int> &v = el.initValue[c.initType];
                for (size_t i = 0; i < v.size(); i++) {
                    ASSERT_EQ(eng.ctx[el.first + (int)i], StandardState(v[i], qp))
                        << "context " << el.first + (int)i << " initType " << c.initType << " qp " << qp;
                    checked++;
                }
            }
        }
    }
    // Guards against passing on empty tables. The lists hold 134 values for initType 0 and 154 for
    // each other type, so the five cases give 750 checks per QP and 3750 in total.
    EXPECT_GT(checked, 2000);
    for (int t = 0; t < 3; t++) {
        // Entries from CTX_USED upwards belong to no element and must be zero in each of the three
        // tables.
        for (int i = CTX_USED; i < HEVC_NUM_CONTEXTS; i++) {
            EXPECT_EQ(AUC_INIT_VALUES[t][i], 0) << i;
        }
    }
}

TEST(CabacTables, LpsRangesByQuarterAgreeWithTheStateTable)
{
    // rangeTabLps of pStateIdx 0 and 62 (9.3.4.3.2), for either valMps.
    const uint8_t first[4] = {128, 176, 208, 240}, last[4] = {6, 7, 8, 9};
    for (int q = 0; q < 4; q++) {
        for (int mps = 0; mps < 2; mps++) {
            // Each entry packs four ranges, quarter 0 in the low byte, so entry 0 must read
            // 0xF0D0B080. The index is twice the state plus the MPS, which puts state 62 at 124
            // and 125.
            EXPECT_EQ((g_acH265DLpsQuad[0 + mps] >> (8 * q)) & 0xFF, first[q]);
            EXPECT_EQ((g_acH265DLpsQuad[124 + mps] >> (8 * q)) & 0xFF, last[q]);
        }
    }
    // 126 entries cover states 0 to 62 with both MPS values. The second table holds the same
    // ranges one quarter after another, 128 entries apart: quarter 2 of entry 5 is at 261.
    for (int s = 0; s < 126; s++) {
        for (int q = 0; q < 4; q++) {
            ASSERT_EQ((g_acH265DLpsQuad[s] >> (8 * q)) & 0xFF, g_acH265DLpsTable[128 * q + s]) << s << " " << q;
        }
    }
}

TEST(CabacTables, ScansAndRenormalisationShifts)
{
    // Indexed by the range, the table gives the left shift that brings it back to at least 256: 1
    // << 8 is 256, 3 << 7 is 384, and 255 << 1 is 510. Entry 0 has no such shift and holds 9.
    EXPECT_EQ(g_acH265DNormShift[0], 9);
    EXPECT_EQ(g_acH265DNormShift[1], 8);
    EXPECT_EQ(g_acH265DNormShift[3], 7);
    EXPECT_EQ(g_acH265DNormShift[255], 1);
    EXPECT_EQ(g_acH265DNormShift[256], 0);
    EXPECT_EQ(g_acH265DNormShift[511], 0);
    // 4x4 up-right diagonal scan (6.5.3).
    const int dx[16] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
    const int dy[16] = {0, 1, 0, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 3, 2, 3};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(UC_DIAG_SCA_N4_X4_X[i], dx[i]);
        EXPECT_EQ(UC_DIAG_SCA_N4_X4_Y[i], dy[i]);
        // The inverse table is indexed row first: scan position 5 is x = 2, y = 0, so entry 2 must
        // be 5.
        EXPECT_EQ(UC_DIAG_SCA_N4_X4_INV[dy[i] * 4 + dx[i]], i);
    }
    // z-scan predecessor of unit (1, 0) is (0, 0); of (0, 2) is (3, 1).
    EXPECT_EQ(OFFSET_X[1 * 8 + 0], 0);
    EXPECT_EQ(OFFSET_Y[1 * 8 + 0], 0);
    // These tables are indexed column first, x * 8 + y, unlike the inverse scan above, so unit (0,
    // 2) is entry 2.
    EXPECT_EQ(OFFSET_X[0 * 8 + 2], 3);
    EXPECT_EQ(OFFSET_Y[0 * 8 + 2], 1);
}

}  // namespace
