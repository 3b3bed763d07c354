// QpY derivation (values that change no bin): synthetic intra pictures of 8x8
// CUs, written with the test-only CABAC encoder, whose CU QPs are checked
// against a model of the standard's QP derivation (8.6.1): quantisation-group
// starts at slice, tile and CTB-row starts, dependent-segment continuation,
// 8 and 10 bit, the chroma mapping table and the modular wrap of QpY.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "threads/h265d_handle.h"
#include "cabac_test_encoder.h"
#include "entropy/cabac.h"
#include "entropy/cabac_tables.h"
#include "hevc_bitwriter.h"
#include "hevc_stream_util.h"

namespace {

using namespace hevctest;
using cabactest::TestEncoder;

struct Layout {
    int width = 64, height = 64;  // CTB 32, CUs 8x8
    int bitDepth = 8;
    int qgDepth = 2;              // diff_cu_qp_delta_depth: 2 -> one QG per CU, 1 -> 16x16, 0 -> CTB
    int initQp = 30;              // 26 + init_qp_minus26
    int cbOffset = 0, crOffset = 0;
    int sliceCb = 0, sliceCr = 0; // per slice when the PPS allows them
    int tileCols = 1;
    int wpp = 0;
    int dependent = 0;            // the second segment is dependent
    std::vector<int> segmentStarts{0};  // CTB addresses (raster = tile scan here unless tiles)
    std::vector<int> sliceQpDelta{0};   // per segment (dependent ones repeat their slice's)
    int pcmDepthY = 0, pcmDepthC = 0;   // PCM enabled for 8x8 CUs when not 0
    int addressSkew = 0;                // added to the later segments' slice_segment_address
    int ctbLog2 = 5;
};

// Plan value of a PCM CU.
constexpr int kPcm = 200;

// PCM sample of component c at (x, y) of the picture, pcmDepth bits.
int PcmValue(int c, int x, int y, int depth) { return (x * 7 + y * 3 + c * 11 + (x * y) % 5) & ((1 << depth) - 1); }

// Per CU (in decoding order): 0 = no residual, else cu_qp_delta (use 100 for a
// residual with delta 0 where a delta is coded).
using CuPlan = std::vector<int>;

int CeilLog2(int n)
{
    int b = 0;
    while ((1 << b) < n) {
        b++;
    }
    return b;
}

std::vector<uint8_t> WriteSps(const Layout &L)
{
    BitWriter w;
    w.U(0, 4);
    w.U(0, 3);
    w.Flag(true);
    WritePtl(w, true, 0);
    w.Ue(0);                 // sps id
    w.Ue(1);                 // 4:2:0
    w.Ue((uint32_t)L.width);
    w.Ue((uint32_t)L.height);
    w.Flag(false);
    w.Ue((uint32_t)(L.bitDepth - 8));
    w.Ue((uint32_t)(L.bitDepth - 8));
    w.Ue(4);                 // log2_max_pic_order_cnt_lsb_minus4
    w.Flag(true);
    w.Ue(1);
    w.Ue(0);
    w.Ue(0);
    w.Ue(0);                 // log2_min_luma_coding_block_size_minus3: 8
    w.Ue((uint32_t)(L.ctbLog2 - 3));  // CTB 32 (64)
    w.Ue(0);                 // min TB 4
    w.Ue(3);                 // max TB 32
    w.Ue(0);                 // max_transform_hierarchy_depth_inter
    w.Ue(0);                 // max_transform_hierarchy_depth_intra
    w.Flag(false);           // scaling lists
    w.Flag(false);           // amp
    w.Flag(false);           // sao
    w.Flag(L.pcmDepthY != 0);  // pcm
    if (L.pcmDepthY != 0) {
        w.U((uint64_t)(L.pcmDepthY - 1), 4);
        w.U((uint64_t)(L.pcmDepthC - 1), 4);
        w.Ue(0);             // 8x8
        w.Ue(0);
        w.Flag(false);       // pcm_loop_filter_disabled_flag
    }
    w.Ue(0);                 // short-term sets
    w.Flag(false);           // long-term
    w.Flag(false);           // temporal mvp
    w.Flag(false);           // strong intra smoothing
    w.Flag(false);           // vui
    w.Flag(false);
    w.Trailing();
    return Nal(33, 0, 1, w.Bytes());
}

std::vector<uint8_t> WritePps(const Layout &L)
{
    BitWriter w;
    w.Ue(0);
    w.Ue(0);
    w.Flag(L.dependent != 0);  // dependent_slice_segments_enabled_flag
    w.Flag(false);
    w.U(0, 3);
    w.Flag(false);             // sign hiding
    w.Flag(false);             // cabac_init_present
    w.Ue(0);
    w.Ue(0);
    w.Se(L.initQp - 26);
    w.Flag(false);             // constrained intra
    w.Flag(false);             // transform skip
    w.Flag(true);              // cu_qp_delta_enabled_flag
    w.Ue((uint32_t)L.qgDepth);
    w.Se(L.cbOffset);
    w.Se(L.crOffset);
    w.Flag(true);              // pps_slice_chroma_qp_offsets_present_flag
    w.Flag(false);
    w.Flag(false);
    w.Flag(false);             // transquant bypass
    w.Flag(L.tileCols > 1);
    w.Flag(L.wpp != 0);
    if (L.tileCols > 1) {
        w.Ue((uint32_t)(L.tileCols - 1));
        w.Ue(0);
        w.Flag(true);          // uniform
        w.Flag(false);         // loop filter across tiles
    }
    w.Flag(false);             // pps_loop_filter_across_slices_enabled_flag
    w.Flag(true);              // deblocking control
    w.Flag(false);
    w.Flag(true);              // pps_deblocking_filter_disabled_flag
    w.Flag(false);             // scaling list
    w.Flag(false);
    w.Ue(0);
    w.Flag(false);
    w.Flag(false);
    w.Trailing();
    return Nal(34, 0, 1, w.Bytes());
}

// The test's model of 8.6.1 and of the CTB / CU layout.
struct Model {
    const Layout &L;
    int ctbW, ctbH;
    std::vector<int> tileOfCol;      // tile column of each CTB column
    std::vector<int> tsToRs;
    explicit Model(const Layout &l) : L(l)
    {
        ctbW = (L.width + 31) / 32;
        ctbH = (L.height + 31) / 32;
        tileOfCol.resize(ctbW);
        std::vector<int> colBd;
        for (int i = 0; i <= L.tileCols; i++) {
            colBd.push_back(i * ctbW / L.tileCols);
        }
        for (int c = 0; c < ctbW; c++) {
            for (int t = 0; t < L.tileCols; t++) {
                if (c >= colBd[t] && c < colBd[t + 1]) {
                    tileOfCol[c] = t;
                }
            }
        }
        for (int t = 0; t < L.tileCols; t++) {
            for (int r = 0; r < ctbH; r++) {
                for (int c = colBd[t]; c < colBd[t + 1]; c++) {
                    tsToRs.push_back(r * ctbW + c);
                }
            }
        }
    }
    int SegmentOf(int ts) const
    {
        int s = 0;
        for (size_t i = 0; i < L.segmentStarts.size(); i++) {
            if (ts >= L.segmentStarts[i]) {
                s = (int)i;
            }
        }
        return s;
    }
    int SliceOf(int ts) const
    {
        int s = SegmentOf(ts);
        while (s > 0 && L.dependent && s == 1) {
            s--;  // the second segment is dependent: it belongs to the first slice
        }
        return s;
    }
};

struct Expected {
    std::vector<int> qpY;  // per 8x8 CU, raster order of the picture in 8x8 units
    std::vector<int> qpCb, qpCr;
};

int ChromaTable(int qPi)
{
    // Table 8-10 (ChromaArrayType 1).
    static const int t[] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37};
    if (qPi < 30) {
        return qPi;
    }
    if (qPi > 43) {
        return qPi - 6;
    }
    return t[qPi - 30];
}

// Writes the picture and computes the expected QPs. plan: per CU in decoding order.
std::vector<uint8_t> BuildPicture(const Layout &L, const CuPlan &plan, Expected &ex)
{
    Model M(L);
    const int off = 6 * (L.bitDepth - 8);
    const int w8 = L.width / 8;
    ex.qpY.assign((size_t)w8 * (L.height / 8), -1000);
    ex.qpCb = ex.qpY;
    ex.qpCr = ex.qpY;
    std::vector<uint8_t> out;
    Append(out, VpsSpec().Write());
    Append(out, WriteSps(L));
    Append(out, WritePps(L));

    SliceHeader sh{};
    sh.slice_type = SLICE_I;
    CabacEngine initEng{};
    std::vector<uint8_t> ctx(HEVC_NUM_CONTEXTS), wppStore;
    std::vector<cabactest::Ctx> ectx(HEVC_NUM_CONTEXTS);
    auto loadCtx = [&](const std::vector<uint8_t> &c) {
        for (int i = 0; i < HEVC_NUM_CONTEXTS; i++) {
            ectx[i].pStateIdx = c[i] >> 1;
            ectx[i].valMps = c[i] & 1;
        }
    };
    auto saveCtx = [&]() {
        std::vector<uint8_t> c(HEVC_NUM_CONTEXTS);
        for (int i = 0; i < HEVC_NUM_CONTEXTS; i++) {
            c[i] = (uint8_t)(2 * ectx[i].pStateIdx + ectx[i].valMps);
        }
        return c;
    };
    size_t cuIdx = 0;
    int lastQpY = 0, qpPred = 0, delta = 0, deltaCoded = 0;
    std::vector<int> sliceAddrOfCtb(M.tsToRs.size(), -1);
    const int nCtb = (int)M.tsToRs.size();
    for (size_t seg = 0; seg < L.segmentStarts.size(); seg++) {
        const int first = L.segmentStarts[seg];
        const int last = seg + 1 < L.segmentStarts.size() ? L.segmentStarts[seg + 1] - 1 : nCtb - 1;
        const bool dep = L.dependent && seg == 1;
        const int sliceIdx = M.SliceOf(first);
        const int sliceQp = L.initQp + L.sliceQpDelta[(size_t)sliceIdx];
        const int sliceAddrRs = M.tsToRs[(size_t)L.segmentStarts[(size_t)sliceIdx]];
        // Slice segment header.
        BitWriter w;
        w.Flag(first == 0);
        w.Flag(false);  // no_output_of_prior_pics_flag (IDR)
        w.Ue(0);
        if (first != 0) {
            if (L.dependent) {
                w.Flag(dep);
            }
            w.U((uint64_t)(M.tsToRs[(size_t)first] + L.addressSkew), CeilLog2(nCtb));
        }
        if (!dep) {
            w.Ue(2);  // I
            w.Se(sliceQp - L.initQp);
            w.Se(L.sliceCb);
            w.Se(L.sliceCr);
        }
        if (L.tileCols > 1 || L.wpp) {
            w.Ue(0);  // entry points are not used by the decoder under test
        }
        w.Flag(true);
        w.AlignZero();
        // Slice data.
        TestEncoder enc;
        enc.InitEncoder();
        sh.SliceQpY = sliceQp;
        for (int ts = first; ts <= last; ts++) {
            const int rs = M.tsToRs[(size_t)ts];
            const int col = rs % M.ctbW, row = rs / M.ctbW;
            const bool tileStart = ts == 0 || M.tileOfCol[col] != M.tileOfCol[M.tsToRs[(size_t)ts - 1] % M.ctbW] ||
                                   (L.tileCols > 1 && col == 0 && row == 0);
            const bool tileFirst = ts == 0 || (L.tileCols > 1 && [&] {
                                                   const int prs = M.tsToRs[(size_t)ts - 1];
                                                   return M.tileOfCol[prs % M.ctbW] != M.tileOfCol[col];
                                               }());
            (void)tileStart;
            const bool rowStart = L.wpp && col == 0;
            sliceAddrOfCtb[(size_t)rs] = sliceAddrRs;
            // Contexts (9.3.1).
            bool init = false;
            if (tileFirst) {
                init = true;
            } else if (rowStart) {
                init = true;
                if (M.ctbW > 1 && row > 0 && sliceAddrOfCtb[(size_t)(rs - M.ctbW + 1)] == sliceAddrRs &&
                    !wppStore.empty()) {
                    loadCtx(wppStore);
                    init = false;
                }
            } else if (ts == first) {
                init = !dep;
            }
            if (init) {
                CabacInitContexts(&sh, &initEng);
                loadCtx(std::vector<uint8_t>(initEng.ctx, initEng.ctx + HEVC_NUM_CONTEXTS));
            }
            // First quantisation group of a slice, a tile or a CTB row (WPP).
            if ((ts == first && !dep) || tileFirst || rowStart) {
                lastQpY = sliceQp;
            }
            // split_cu_flag = 1 at the CTB root and in every 16x16 quadrant: 16 CUs of 8x8.
            const bool leftAvail = col > 0 && sliceAddrOfCtb[(size_t)rs - 1] == sliceAddrRs &&
                                   M.tileOfCol[col - 1] == M.tileOfCol[col];
            const bool upAvail = row > 0 && sliceAddrOfCtb[(size_t)(rs - M.ctbW)] == sliceAddrRs;
            enc.EncodeDecision(ectx[CTX_SPLIT_CU + (leftAvail ? 1 : 0) + (upAvail ? 1 : 0)], 1);
            const int qg = 32 >> L.qgDepth;
            for (int k = 0; k < 16; k++) {
                const int q = k / 4, sub = k % 4;
                const int x = col * 32 + (q & 1) * 16 + (sub & 1) * 8;
                const int y = row * 32 + (q >> 1) * 16 + (sub >> 1) * 8;
                if (sub == 0) {
                    const bool l = (q & 1) || leftAvail, u = (q >> 1) || upAvail;
                    enc.EncodeDecision(ectx[CTX_SPLIT_CU + (l ? 1 : 0) + (u ? 1 : 0)], 1);
                }
                if (x % qg == 0 && y % qg == 0) {
                    // New quantisation group: A / B inside the CTB, else qPY_PREV.
                    const int a = (x % 32) ? ex.qpY[(size_t)(y / 8) * w8 + (size_t)(x / 8 - 1)] : lastQpY;
                    const int b = (y % 32) ? ex.qpY[(size_t)(y / 8 - 1) * w8 + (size_t)(x / 8)] : lastQpY;
                    qpPred = (a + b + 1) >> 1;
                    delta = 0;
                    deltaCoded = 0;
                }
                const int p = cuIdx < plan.size() ? plan[cuIdx] : 0;
                cuIdx++;
                enc.EncodeDecision(ectx[CTX_PART_MODE], 1);   // 2Nx2N
                if (L.pcmDepthY != 0) {
                    enc.EncodeTerminate(p == kPcm ? 1 : 0);   // pcm_flag
                }
                if (p == kPcm) {
                    enc.AlignZero();                           // pcm_alignment_zero_bits
                    for (int c = 0; c < 3; c++) {
                        const int n = c == 0 ? 8 : 4, d = c == 0 ? L.pcmDepthY : L.pcmDepthC;
                        const int px = c == 0 ? x : x / 2, py = c == 0 ? y : y / 2;
                        for (int j = 0; j < n; j++) {
                            for (int i = 0; i < n; i++) {
                                enc.WriteBits((uint32_t)PcmValue(c, px + i, py + j, d), d);
                            }
                        }
                    }
                    enc.InitEncoder();
                } else {
                enc.EncodeDecision(ectx[CTX_PREV_INTRA], 1);  // MPM
                enc.EncodeBypass(0);                           // mpm_idx 0
                enc.EncodeDecision(ectx[CTX_CHROMA_MODE], 0);  // DM
                enc.EncodeDecision(ectx[CTX_CBF_CHROMA], 0);   // cbf_cb
                enc.EncodeDecision(ectx[CTX_CBF_CHROMA], 0);   // cbf_cr
                enc.EncodeDecision(ectx[CTX_CBF_LUMA + 1], p != 0 ? 1 : 0);
                if (p != 0) {
                    if (!deltaCoded) {
                        const int d = p == 100 ? 0 : p;
                        const int abs = d < 0 ? -d : d;
                        for (int bin = 0; bin < 5 && bin <= abs; bin++) {
                            enc.EncodeDecision(ectx[CTX_CU_QP_DELTA + (bin ? 1 : 0)], bin == abs ? 0 : 1);
                        }
                        if (abs >= 5) {
                            // 0th-order Exp-Golomb of abs - 5
                            const uint32_t v = (uint32_t)(abs - 5) + 1;
                            int len = 0;
                            while ((v >> (len + 1)) != 0) {
                                len++;
                            }
                            for (int i = 0; i < len; i++) {
                                enc.EncodeBypass(1);
                            }
                            enc.EncodeBypass(0);
                            for (int i = len - 1; i >= 0; i--) {
                                enc.EncodeBypass((int)((v >> i) & 1));
                            }
                        }
                        if (abs > 0) {
                            enc.EncodeBypass(d < 0 ? 1 : 0);
                        }
                        delta = d;
                        deltaCoded = 1;
                    }
                    // One luma level 1 at DC: last position (0, 0), greater1 0, sign +.
                    enc.EncodeDecision(ectx[CTX_LAST_X + 3], 0);
                    enc.EncodeDecision(ectx[CTX_LAST_Y + 3], 0);
                    enc.EncodeDecision(ectx[CTX_GT1 + 1], 0);
                    enc.EncodeBypass(0);
                }
                }
                // CUs of the group before its coded delta keep qPY_PRED.
                const int qpY = ((qpPred + delta + 52 + 2 * off) % (52 + off)) - off;
                lastQpY = qpY;
                const size_t i8 = (size_t)(y / 8) * w8 + (size_t)(x / 8);
                ex.qpY[i8] = qpY;
                auto chroma = [&](int o) {
                    int qPi = qpY + o;
                    qPi = qPi < -off ? -off : (qPi > 57 ? 57 : qPi);
                    return ChromaTable(qPi) + off;
                };
                ex.qpCb[i8] = chroma(L.cbOffset + L.sliceCb);
                ex.qpCr[i8] = chroma(L.crOffset + L.sliceCr);
            }
            if (L.wpp && col == 1) {
                wppStore = saveCtx();
            }
            const bool segEnd = ts == last;
            enc.EncodeTerminate(segEnd ? 1 : 0);
            if (!segEnd) {
                const int nrs = M.tsToRs[(size_t)ts + 1];
                const bool tileEnd = L.tileCols > 1 && M.tileOfCol[nrs % M.ctbW] != M.tileOfCol[col];
                if (tileEnd || (L.wpp && col == M.ctbW - 1)) {
                    enc.EncodeTerminate(1);  // end_of_subset_one_bit, then byte_alignment()
                    enc.AlignZero();
                    enc.InitEncoder();
                }
            }
        }
        enc.AlignZero();
        std::vector<uint8_t> rbsp = w.Bytes();
        rbsp.insert(rbsp.end(), enc.bytes.begin(), enc.bytes.end());
        Append(out, Nal(19, 0, 1, rbsp));
    }
    return out;
}

struct QpCase {
    const char *name;
    Layout layout;
    CuPlan plan;
};

// Deltas for every CU: about two CUs in three carry residual, the delta
// drawn from [lo, hi]; 100 marks residual with a coded delta of 0.
CuPlan MakePlan(uint32_t seed, int lo, int hi, int n = 64 * 4)
{
    CuPlan p;
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = (x >> 8) % 3;
        x = x * 1103515245u + 12345u;
        int d = lo + (int)((x >> 8) % (uint32_t)(hi - lo + 1));
        p.push_back(r == 0 ? 0 : (d == 0 ? 100 : d));
    }
    return p;
}

std::vector<QpCase> Cases()
{
    std::vector<QpCase> v;
    auto add = [&](const char *name, const std::function<void(Layout &)> &f, CuPlan plan) {
        QpCase c{name, {}, std::move(plan)};
        f(c.layout);
        v.push_back(c);
    };
    add("8-bit, one quantisation group per CU", [](Layout &) {}, MakePlan(1, -12, 12));
    add("8-bit, 16x16 groups: CUs before the coded delta keep the prediction", [](Layout &l) { l.qgDepth = 1; },
        MakePlan(2, -10, 10));
    add("8-bit, one group per CTB", [](Layout &l) { l.qgDepth = 0; }, MakePlan(3, -10, 10));
    add("8-bit, QpY wraps modulo 52 below 0 and above 51", [](Layout &l) { l.initQp = 2; }, MakePlan(4, -26, 25));
    add("10-bit: negative QpY and deltas beyond 26", [](Layout &l) {
        l.bitDepth = 10;
        l.initQp = -5;
    }, MakePlan(5, -32, 31));
    add("second slice at a CTB row start predicts from its own SliceQpY", [](Layout &l) {
        l.segmentStarts = {0, 2};
        l.sliceQpDelta = {0, 9};
    }, MakePlan(6, -6, 6));
    add("dependent segment in mid-row continues the slice's last QpY", [](Layout &l) {
        l.segmentStarts = {0, 1};
        l.dependent = 1;
    }, MakePlan(7, -6, 6));
    add("tile starts predict from SliceQpY", [](Layout &l) {
        l.width = 128;
        l.tileCols = 2;
    }, MakePlan(8, -6, 6));
    add("WPP row starts predict from SliceQpY", [](Layout &l) {
        l.wpp = 1;
        l.height = 96;
    }, MakePlan(9, -6, 6));
    // The CTB above right of row 1's first CTB lies in the first slice: the
    // contexts must be initialised there, not taken from the wavefront store.
    add("WPP with a slice starting mid-row", [](Layout &l) {
        l.wpp = 1;
        l.width = 96;
        l.height = 96;
        l.segmentStarts = {0, 2, 7};
        l.sliceQpDelta = {0, -4, 3};
    }, MakePlan(12, -6, 6));
    add("chroma mapping: the table's middle range, above 43 and clipping at 57", [](Layout &l) {
        l.initQp = 40;
        l.cbOffset = 12;
        l.crOffset = -12;
        l.sliceCb = -2;
        l.sliceCr = 3;
    }, MakePlan(10, -20, 11));
    add("10-bit chroma below zero", [](Layout &l) {
        l.bitDepth = 10;
        l.initQp = -8;
        l.crOffset = -4;
    }, MakePlan(11, -4, 4));
    return v;
}

TEST(EntropyQp, CuQpsFollowTheQuantisationGroupDerivation)
{
    for (const QpCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        Expected ex;
        std::vector<uint8_t> stream = BuildPicture(c.layout, c.plan, ex);
        Append(stream, Nal(36, 0, 1, {}));  // end of bitstream: the picture's last NAL is complete
        Decoder dec(DefaultParam(81), false);
        dec.Feed(stream, 0);
        ASSERT_TRUE(dec.errors.empty()) << "0x" << std::hex << dec.errors[0];
        ASSERT_EQ(dec.pics.size(), 1u);
        V265UvuHandle *h = dec.h();
        const int8_t *qp = (const int8_t *)h->frame.qpMap;
        const int w8 = c.layout.width / 8;
        for (int y = 0; y < c.layout.height / 8; y++) {
            for (int x = 0; x < w8; x++) {
                EXPECT_EQ(qp[(size_t)(2 * y) * h->frame.widthIn4 + (size_t)(2 * x)], ex.qpY[(size_t)y * w8 + x])
                    << "CU (" << x * 8 << "," << y * 8 << ")";
            }
        }
        // CU records of the last CTB: Qp'Y and the chroma QPs.
        const CtbRecord *ctb = h->task.ctb;
        ASSERT_EQ(ctb->cuCount, 16);
        const int off = 6 * (c.layout.bitDepth - 8);
        for (int k = 0; k < 16; k++) {
            const CuRecord &cu = ctb->cu[k];
            const size_t i8 = (size_t)(cu.y / 8) * w8 + (size_t)(cu.x / 8);
            EXPECT_EQ(cu.qpY, ex.qpY[i8] + off);
            EXPECT_EQ(cu.QpY, ex.qpY[i8]);
            EXPECT_EQ(cu.qpCb, ex.qpCb[i8]);
            EXPECT_EQ(cu.qpCr, ex.qpCr[i8]);
        }
    }
}

// PCM CUs: samples of every PCM depth up to the picture's, scaled to its bit
// depth, in the CTB's sample buffers at the CU's offsets and in the picture;
// the arithmetic decoder restarts after them.
TEST(EntropyPcm, SamplesAreUnpackedAndScaledAndDecodingResumes)
{
    struct P {
        int bitDepth, dY, dC;
    };
    const P rows[] = {{8, 8, 8}, {8, 5, 7}, {10, 8, 8}, {10, 10, 10}, {10, 9, 6}, {10, 1, 3}};
    for (const P &r : rows) {
        SCOPED_TRACE(std::to_string(r.bitDepth) + " bit, PCM " + std::to_string(r.dY) + "/" + std::to_string(r.dC));
        Layout L;
        L.bitDepth = r.bitDepth;
        L.pcmDepthY = r.dY;
        L.pcmDepthC = r.dC;
        CuPlan plan = MakePlan(20 + (uint32_t)r.dY, -3, 3);
        for (size_t i = 0; i < plan.size(); i += 3) {
            plan[i] = kPcm;
        }
        Expected ex;
        std::vector<uint8_t> stream = BuildPicture(L, plan, ex);
        Append(stream, Nal(36, 0, 1, {}));
        Decoder dec(DefaultParam(83), false);
        dec.Feed(stream, 0);
        ASSERT_TRUE(dec.errors.empty()) << "0x" << std::hex << dec.errors[0];
        ASSERT_EQ(dec.pics.size(), 1u);
        V265UvuHandle *h = dec.h();
        const CtbRecord *ctb = h->task.ctb;
        ASSERT_EQ(ctb->cuCount, 16);
        int pcmCus = 0;
        int32_t offset = 0;
        const size_t first = plan.size() >= 64 ? 48 : 0;  // the last CTB's CUs in the plan
        for (int k = 0; k < 16; k++) {
            const CuRecord &cu = ctb->cu[k];
            EXPECT_EQ(cu.pcm_flag, plan[first + (size_t)k] == kPcm ? 1 : 0) << k;
            if (cu.pcm_flag) {
                pcmCus++;
                for (int c = 0; c < 3; c++) {
                    const int n = c == 0 ? 8 : 4, d = c == 0 ? r.dY : r.dC;
                    const int16_t *buf = c == 0 ? ctb->coeffY + offset
                                                : (c == 1 ? ctb->coeffCb : ctb->coeffCr) + offset / 4;
                    const int px = c == 0 ? cu.x : cu.x / 2, py = c == 0 ? cu.y : cu.y / 2;
                    for (int j = 0; j < n; j++) {
                        for (int i = 0; i < n; i++) {
                            ASSERT_EQ(buf[j * n + i], PcmValue(c, px + i, py + j, d) << (r.bitDepth - d))
                                << "component " << c << " at (" << i << "," << j << ")";
                        }
                    }
                }
                EXPECT_EQ(h->frame.bypassMap[(size_t)(cu.y / 8) * h->frame.widthIn8 + (size_t)(cu.x / 8)], 1);
            }
            offset += 64;
        }
        EXPECT_GT(pcmCus, 3);
        // The picture holds the samples of a PCM CU of the first CTB (deblocking is off).
        const OutPic &pic = dec.pics[0];
        const int bytes = r.bitDepth > 8 ? 2 : 1;
        const uint8_t *luma = pic.rec.pY;
        ASSERT_NE(luma, nullptr);
        for (int j = 0; j < 8; j++) {
            for (int i = 0; i < 8; i++) {
                const int v = bytes == 1 ? luma[j * pic.yStride + i]
                                         : ((const uint16_t *)luma)[j * pic.yStride + i];
                ASSERT_EQ(v, PcmValue(0, i, j, r.dY) << (r.bitDepth - r.dY)) << i << "," << j;
            }
        }
    }
}

// A 64x64 CTB of 64 intra NxN CUs of 8x8: exactly the 64 CU and 256 TU records
// a CTB can hold, all accepted.
TEST(EntropySliceData, CtbOf64CusAnd256TusIsAccepted)
{
    Layout L;
    L.ctbLog2 = 6;
    std::vector<uint8_t> out;
    Append(out, VpsSpec().Write());
    Append(out, WriteSps(L));
    Append(out, WritePps(L));
    BitWriter w;
    w.Flag(true);
    w.Flag(false);
    w.Ue(0);
    w.Ue(2);
    w.Se(0);
    w.Se(0);
    w.Se(0);
    w.Flag(true);
    w.AlignZero();
    SliceHeader sh{};
    sh.slice_type = SLICE_I;
    sh.SliceQpY = L.initQp;
    CabacEngine initEng{};
    CabacInitContexts(&sh, &initEng);
    std::vector<cabactest::Ctx> ectx(HEVC_NUM_CONTEXTS);
    for (int i = 0; i < HEVC_NUM_CONTEXTS; i++) {
        ectx[i].pStateIdx = initEng.ctx[i] >> 1;
        ectx[i].valMps = initEng.ctx[i] & 1;
    }
    TestEncoder enc;
    enc.InitEncoder();
    std::function<void(int, int, int)> node = [&](int x, int y, int log2) {
        if (log2 > 3) {
            enc.EncodeDecision(ectx[CTX_SPLIT_CU + (x > 0 ? 1 : 0) + (y > 0 ? 1 : 0)], 1);
            const int half = 1 << (log2 - 1);
            for (int i = 0; i < 4; i++) {
                node(x + (i & 1) * half, y + (i >> 1) * half, log2 - 1);
            }
            return;
        }
        enc.EncodeDecision(ectx[CTX_PART_MODE], 0);  // NxN
        for (int i = 0; i < 4; i++) {
            enc.EncodeDecision(ectx[CTX_PREV_INTRA], 1);
        }
        for (int i = 0; i < 4; i++) {
            enc.EncodeBypass(0);  // mpm_idx 0
        }
        enc.EncodeDecision(ectx[CTX_CHROMA_MODE], 0);
        enc.EncodeDecision(ectx[CTX_CBF_CHROMA], 0);  // cbf_cb at depth 0
        enc.EncodeDecision(ectx[CTX_CBF_CHROMA], 0);  // cbf_cr
        for (int i = 0; i < 4; i++) {
            enc.EncodeDecision(ectx[CTX_CBF_LUMA], 0);  // 4x4 luma blocks at depth 1
        }
    };
    node(0, 0, 6);
    enc.EncodeTerminate(1);
    enc.AlignZero();
    std::vector<uint8_t> rbsp = w.Bytes();
    rbsp.insert(rbsp.end(), enc.bytes.begin(), enc.bytes.end());
    Append(out, Nal(19, 0, 1, rbsp));
    Append(out, Nal(36, 0, 1, {}));
    Decoder dec(DefaultParam(85), false);
    dec.Feed(out, 0);
    ASSERT_TRUE(dec.errors.empty()) << "0x" << std::hex << dec.errors[0];
    ASSERT_EQ(dec.pics.size(), 1u);
    const CtbRecord *ctb = dec.h()->task.ctb;
    EXPECT_EQ(ctb->cuCount, 64);
    EXPECT_EQ(ctb->tuCount, 256);
    for (int k = 0; k < 64; k++) {
        EXPECT_EQ(ctb->cu[k].part_mode, PART_NxN);
        EXPECT_EQ(ctb->cu[k].IntraSplit, 1);
        EXPECT_EQ(ctb->cu[k].tuCount, 4);
    }
    EXPECT_EQ(ctb->tu[255].x, 60);
    EXPECT_EQ(ctb->tu[255].y, 60);
    EXPECT_EQ(ctb->tu[255].log2TrafoSize, 2);
}

TEST(EntropySliceData, SegmentThatSkipsACtbIsRefused)
{
    Layout L;
    L.segmentStarts = {0, 1};
    L.sliceQpDelta = {0, 0};
    L.addressSkew = 1;  // the second segment claims CTB 2: CTB 1 is never coded
    Expected ex;
    std::vector<uint8_t> stream = BuildPicture(L, MakePlan(30, -2, 2), ex);
    Append(stream, Nal(36, 0, 1, {}));
    Decoder dec(DefaultParam(84), false);
    dec.Feed(stream, 0);
    ASSERT_FALSE(dec.errors.empty());
    EXPECT_TRUE(dec.pics.empty());  // the picture stays incomplete and is never output
    bool logged = false;
    for (const auto &l : Rec(84).logs) {
        logged = logged || l.second.find("the Curcent iCtbAddrTs is 2,the last decode LcuCnt is 1!") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST(EntropyQp, CuQpDeltaRangeFollowsTheBitDepth)
{
    // At 8 bits cu_qp_delta_abs above 26 is refused with the fixed range of
    // that limit; +26 and the 10-bit limits name the range the bit depth gives.
    struct R {
        int bitDepth, delta;
        bool ok;
        const char *text;
    };
    const R rows[] = {
        {8, 26, false, "IH265D_Decode : the value of iCuQpDelta is 26, it should be in the range of -26~25!\n"},
        {8, -26, true, nullptr},
        {8, 25, true, nullptr},
        {8, -27, false, "IH265D_Decode : the value of iCuQpDelta is 27, it should be in the range of 0~26!\n"},
        {8, 27, false, "IH265D_Decode : the value of iCuQpDelta is 27, it should be in the range of 0~26!\n"},
        {10, -32, true, nullptr},
        {10, 31, true, nullptr},
        {10, 32, false, "IH265D_Decode : the value of iCuQpDelta is 32, it should be in the range of -32~31!\n"},
        {10, -33, false, "IH265D_Decode : the value of iCuQpDelta is -33, it should be in the range of -32~31!\n"}};
    for (const R &r : rows) {
        SCOPED_TRACE(std::to_string(r.bitDepth) + " bit, delta " + std::to_string(r.delta));
        Layout L;
        L.bitDepth = r.bitDepth;
        L.initQp = 20;
        CuPlan plan(64, 0);
        plan[0] = r.delta;
        Expected ex;
        std::vector<uint8_t> stream = BuildPicture(L, plan, ex);
        Append(stream, Nal(36, 0, 1, {}));
        Decoder dec(DefaultParam(82), false);
        dec.Feed(stream, 0);
        if (r.ok) {
            EXPECT_TRUE(dec.errors.empty());
            EXPECT_EQ(dec.pics.size(), 1u);
            EXPECT_EQ(((const int8_t *)dec.h()->frame.qpMap)[0], ex.qpY[0]);
        } else {
            EXPECT_FALSE(dec.errors.empty());
            EXPECT_TRUE(dec.pics.empty());
            bool logged = false;
            for (const auto &l : Rec(82).logs) {
                logged = logged || (l.first == 0 && l.second == r.text);
            }
            EXPECT_TRUE(logged) << r.text;
        }
    }
}

}  // namespace
