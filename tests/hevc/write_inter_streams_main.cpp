// Writes the reference-structure test streams into a folder:
// write_inter_streams OUT_DIR. The fixture script adds FFmpeg's framemd5; the
// test knows which reference CTU 0 of each P/B picture must copy (see the
// comments on each picture).
#include <cstdio>
#include <fstream>
#include <string>

#include "hevc_inter_writer.h"

using hevcinter::LtRef;
using hevcinter::PicSpec;
using hevcinter::StreamSpec;

namespace {

PicSpec Pic(int nal, int type, int poc, std::vector<hevcinter::StRef> st, std::vector<LtRef> lt = {})
{
    PicSpec p;
    p.nalType = nal;
    p.sliceType = type;
    p.poc = poc;
    p.st = std::move(st);
    p.lt = std::move(lt);
    p.seed = (uint32_t)(poc * 7919 + type * 31 + 5);
    return p;
}
LtRef Lt(int lsb, bool used, int msbCycle = -1)
{
    LtRef l;
    l.pocLsb = lsb;
    l.used = used;
    l.msbPresent = msbCycle >= 0;
    l.msbCycle = msbCycle < 0 ? 0 : msbCycle;
    return l;
}
LtRef LtSps(int idx, int msbCycle = -1)
{
    LtRef l = Lt(0, true, msbCycle);
    l.spsIdx = idx;
    return l;
}
PicSpec Refs(PicSpec p, int numL0, int firstMergeIdx, int numL1 = 0)
{
    p.numRefL0 = numL0;
    p.numRefL1 = numL1;
    p.firstMergeIdx = firstMergeIdx;
    return p;
}

constexpr int I = 2, P = 1, B = 0, IDR = 19, TRAIL = 1;

// Long-term pictures coded in the slice; POC LSB of 4 bits, so POC 2 and POC 18
// share LSB 2 and only the MSB cycle tells them apart.
StreamSpec LtSlice()
{
    StreamSpec s;
    s.width = 96;
    s.longTermPresent = true;
    s.pics = {
        Pic(IDR, I, 0, {}),
        Pic(TRAIL, I, 2, {{-2, false}}),
        Pic(TRAIL, I, 8, {{-8, false}}, {Lt(2, false)}),
        Pic(TRAIL, I, 14, {{-6, false}, {-14, false}}, {Lt(2, false)}),
        Pic(TRAIL, I, 18, {{-4, false}, {-10, false}}, {Lt(2, false, 1)}),
        // L0 = {18, 14, 2}: CTU 0 copies POC 2, not POC 18.
        Refs(Pic(TRAIL, P, 20, {{-2, true}, {-6, true}}, {Lt(2, true, 1)}), 3, 2),
        // POC 18 turns long-term; L0 = {18, 2} (cycles 0, then 0 + 1).
        Refs(Pic(TRAIL, P, 21, {{-7, false}}, {Lt(2, true, 0), Lt(2, true, 1)}), 2, 1),
        // POC 18 kept but not used: L0 = {14, 2}.
        Refs(Pic(TRAIL, P, 23, {{-9, true}}, {Lt(2, false, 0), Lt(2, true, 1)}), 2, 1),
        // POC 2 dropped: L0 = {14, 18}; CTU 0 copies POC 14.
        Refs(Pic(TRAIL, P, 24, {{-10, true}}, {Lt(2, true, 0)}), 2, 0),
        // LSB 2 is unique again: no MSB; L0 = {14, 18}, CTU 0 copies POC 18.
        Refs(Pic(TRAIL, P, 26, {{-12, true}}, {Lt(2, true)}), 2, 1),
        // POC 14 turns long-term; POC 30 brings a second LSB 14.
        Pic(TRAIL, I, 30, {}, {Lt(14, false, 1), Lt(2, false)}),
        // L0 = {30, 18, 14}: cycles 1, then 1 + 1 = 2 reach POC 14 (a cycle of 1 would be POC 30).
        Refs(Pic(TRAIL, P, 36, {{-6, true}}, {Lt(2, true, 1), Lt(14, true, 1)}), 3, 2),
    };
    return s;
}

// Long-term pictures from the SPS table (LSB 2 used, LSB 6 not used, LSB 9 used),
// mixed with slice entries, with and without the MSB cycle. A table of 32 (the
// most there may be, 5-bit lt_idx_sps) holds the three at entries 31, 17 and 5
// among fillers.
StreamSpec LtSps(bool wide)
{
    StreamSpec s;
    s.width = 96;
    s.longTermPresent = true;
    const int at[3] = {wide ? 31 : 0, wide ? 17 : 1, wide ? 5 : 2};
    s.ltSps.resize(wide ? 32 : 3);
    for (size_t k = 0; k < s.ltSps.size(); k++) {
        s.ltSps[k] = {(int)(k * 5) & 15, (k & 1) != 0};
    }
    s.ltSps[(size_t)at[0]] = {2, true};
    s.ltSps[(size_t)at[1]] = {6, false};
    s.ltSps[(size_t)at[2]] = {9, true};
    auto LtSps = [&at](int i, int msbCycle = -1) { return ::LtSps(at[i], msbCycle); };
    s.pics = {
        Pic(IDR, I, 0, {}),
        Pic(TRAIL, I, 2, {{-2, false}}),
        Pic(TRAIL, I, 6, {{-4, false}, {-6, false}}),
        Pic(TRAIL, I, 9, {{-3, false}, {-7, false}}),
        // LtCurr = {2} (the LSB 6 entry is not used): L0 = {9, 2}.
        Refs(Pic(TRAIL, P, 12, {{-3, true}}, {LtSps(1), LtSps(0)}), 2, 1),
        // L0 = {9 (SPS table), 2 (slice)}; CTU 0 copies POC 9.
        Refs(Pic(TRAIL, P, 14, {}, {LtSps(2), LtSps(1), Lt(2, true)}), 2, 0),
        Pic(TRAIL, I, 18, {}, {LtSps(1), Lt(2, false, 1)}),
        // LSB 2 with cycle 1 from the SPS table: L0 = {18, 2}; CTU 0 copies POC 2.
        Refs(Pic(TRAIL, P, 20, {{-2, true}}, {LtSps(0, 1), LtSps(1)}), 2, 1),
        // The same entry with cycle 0: POC 18.
        Refs(Pic(TRAIL, P, 22, {}, {LtSps(0, 0), LtSps(1)}), 1, 0),
    };
    return s;
}

// Reference list modification in P and B slices (10 bit).
StreamSpec ListMod()
{
    StreamSpec s;
    s.width = 96;
    s.bitDepth = 10;
    s.log2MaxPocLsb = 8;
    s.listsModification = true;
    auto mod = [](PicSpec p, std::vector<int> l0, std::vector<int> l1 = {}) {
        p.listEntryL0 = std::move(l0);
        p.listEntryL1 = std::move(l1);
        return p;
    };
    s.pics = {
        Pic(IDR, I, 0, {}),
        Pic(TRAIL, I, 1, {{-1, false}}),
        Pic(TRAIL, I, 2, {{-1, false}, {-2, false}}),
        Pic(TRAIL, I, 3, {{-1, false}, {-2, false}, {-3, false}}),
        // {3, 2, 1, 0} -> {0, 2, 0}: CTU 0 copies POC 0.
        mod(Refs(Pic(TRAIL, P, 4, {{-1, true}, {-2, true}, {-3, true}, {-4, true}}), 3, 0), {3, 1, 3}),
        // {3, 2, 0} repeated to four -> {0, 0, 2, 3}: CTU 0 (merge_idx 2) copies POC 2.
        mod(Refs(Pic(TRAIL, P, 5, {{-2, true}, {-3, true}, {-5, true}}), 4, 2), {2, 2, 1, 0}),
        // L0 {3, 2, 0} -> {2, 3}, L1 {3, 2, 0} -> {0, 0}: CTU 0 is the mean of POC 2 and POC 0.
        mod(Refs(Pic(TRAIL, B, 6, {{-3, true}, {-4, true}, {-6, true}}), 2, 0, 2), {1, 0}, {2, 2}),
        // L1 only: L0 {3}, L1 {0}: mean of POC 3 and POC 0.
        mod(Refs(Pic(TRAIL, B, 7, {{-4, true}, {-7, true}}), 1, 0, 1), {}, {1}),
        // Modification flags 0: L0 {3, 0}, CTU 0 copies POC 0.
        Refs(Pic(TRAIL, P, 8, {{-5, true}, {-8, true}}), 2, 1),
        // 15 entries over {3, 0}: L0[4] POC 0 (unmodified: POC 3).
        mod(Refs(Pic(TRAIL, P, 9, {{-6, true}, {-9, true}}), 15, 4), {0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0}),
        // 15 entries in L1 only: L1[3] POC 3, L0[3] POC 0 (unmodified L1[3]: POC 0).
        mod(Refs(Pic(TRAIL, B, 10, {{-7, true}, {-10, true}}), 15, 3, 15), {},
            {1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1}),
    };
    return s;
}

// B pictures between their references (decoding order POC 0 8 4 2 6): list 1
// starts with the pictures that follow in output order.
StreamSpec ListModB()
{
    StreamSpec s;
    s.width = 96;
    s.log2MaxPocLsb = 8;
    s.listsModification = true;
    s.maxNumReorder = 2;
    PicSpec b2 = Refs(Pic(TRAIL, B, 2, {{-2, true}, {2, true}, {6, true}}), 2, 0, 2);
    b2.listEntryL1 = {2, 0};  // {4, 8, 0} -> {0, 4}: CTU 0 copies POC 0 (unmodified: mean of 0 and 4)
    s.pics = {
        Pic(IDR, I, 0, {}),
        Pic(TRAIL, I, 8, {{-8, false}}),
        Pic(TRAIL, I, 4, {{-4, false}, {4, false}}),
        b2,
        // L0 {4, 0, 8}, L1 {8, 4, 0}: merge_idx 1 is the mean of POC 0 and POC 4.
        Refs(Pic(TRAIL, B, 6, {{-2, true}, {-6, true}, {2, true}}), 3, 1, 3),
    };
    return s;
}

// Everything at once, 10 bit, 88x56 (CTUs cut by the picture edges), P pictures
// referencing P and B pictures: one SPS long-term entry (LSB 5, no lt_idx_sps bits),
// slice entries whose MSB cycle starts afresh after the SPS entries, list
// modification and cabac_init_flag.
StreamSpec Mixed()
{
    StreamSpec s;
    s.width = 88;
    s.height = 56;
    s.bitDepth = 10;
    s.longTermPresent = true;
    s.ltSps = {{5, true}};
    s.listsModification = true;
    s.cabacInitPresent = true;
    auto with = [](PicSpec p, bool cabac, std::vector<int> l0, std::vector<int> l1 = {}) {
        p.cabacInit = cabac;
        p.listEntryL0 = std::move(l0);
        p.listEntryL1 = std::move(l1);
        return p;
    };
    s.pics = {
        Pic(IDR, I, 0, {}),
        Pic(TRAIL, I, 1, {{-1, false}}),
        // {1, 0} -> {0, 1}: POC 0.
        with(Refs(Pic(TRAIL, P, 3, {{-2, true}, {-3, true}}), 2, 0), true, {1, 0}),
        Pic(TRAIL, I, 5, {{-2, false}, {-5, false}}),
        // POC 0 turns long-term; L1 {5, 3, 0} -> {0, 3, 5}: mean of POC 5 and POC 0.
        with(Refs(Pic(TRAIL, B, 7, {{-2, true}, {-4, true}}, {Lt(0, true)}), 3, 0, 3), false, {}, {2, 1, 0}),
        // L0 {7, 0}: POC 0.
        Refs(Pic(TRAIL, P, 12, {{-5, true}}, {Lt(0, true, 0), Lt(5, false)}), 2, 1),
        // POC 16 has LSB 0 too.
        Pic(TRAIL, I, 16, {{-4, false}}, {Lt(0, false, 1), Lt(5, false)}),
        // Slice cycles 0, 0 + 1 after the SPS entry's 1: L0 {12, 5, 16, 0} -> {16, 5, 12, 0}: POC 16
        // (a cycle carried over from the SPS entry would give POC 0).
        with(Refs(Pic(TRAIL, P, 21, {{-9, true}}, {LtSps(0, 1), Lt(0, true, 0), Lt(0, true, 1)}), 4, 0), false,
             {2, 1, 0, 3}),
        // L0 = L1 = {21, 5, 16}: POC 16.
        with(Refs(Pic(TRAIL, B, 24, {{-3, true}}, {LtSps(0, 1), Lt(0, true, 0)}), 3, 2, 3), true, {}),
    };
    return s;
}

// Temporal MVP next to long-term references: the collocated block's candidate
// is dropped when exactly one of its reference and the target (refIdx 0) is
// long-term, which decides what merge_idx picks in CTU 0.
StreamSpec LtTmvp()
{
    StreamSpec s;
    s.width = 96;
    s.longTermPresent = true;
    s.listsModification = true;
    s.temporalMvp = true;
    auto col = [](PicSpec p, bool fromL0, int idx, std::vector<int> l0 = {}) {
        p.collocatedFromL0 = fromL0;
        p.collocatedRefIdx = idx;
        p.listEntryL0 = std::move(l0);
        return p;
    };
    s.pics = {
        Pic(IDR, I, 0, {}),
        Pic(TRAIL, I, 1, {{-1, false}}),
        // L0 {1, 0}, collocated POC 1 (intra: no candidate): POC 0.
        col(Refs(Pic(TRAIL, P, 2, {{-1, true}}, {Lt(0, true)}), 2, 1), true, 0),
        // L0 {2, 1, 0}; the collocated block (POC 2's CTU 0) refers to long-term POC 0, the
        // target POC 2 is short-term: no candidate, merge_idx 2 is POC 0 (with one: POC 1).
        col(Refs(Pic(TRAIL, P, 3, {{-1, true}, {-2, true}}, {Lt(0, true)}), 3, 2), true, 0),
        // L0 {3, 1, 0} -> {0, 3, 1}; collocated POC 3, whose CTU 0 refers to POC 0: both
        // long-term, a candidate, so merge_idx 3 is refIdx 2, POC 1 (without: refIdx 0, POC 0).
        col(Refs(Pic(TRAIL, P, 4, {{-1, true}, {-3, true}}, {Lt(0, true)}), 3, 3), true, 1, {2, 0, 1}),
        // L0 = L1 = {4, 1, 0}; collocated L1[2] = POC 0 (intra): merge_idx 1 is the mean of
        // POC 1 and POC 1.
        col(Refs(Pic(TRAIL, B, 5, {{-1, true}, {-4, true}}, {Lt(0, true)}), 3, 1, 3), false, 2),
        // L0 = L1 = {5, 1, 0}; collocated POC 5, whose CTU 0 refers to short-term POC 1 in both
        // lists, as the targets do: a candidate, so merge_idx 2 is POC 1 (without: POC 0).
        col(Refs(Pic(TRAIL, B, 6, {{-1, true}, {-5, true}}, {Lt(0, true)}), 3, 2, 3), true, 0),
    };
    return s;
}

// cabac_init_flag on P and B slices; cabacOn false writes the same pictures
// with the flag 0 throughout (another arithmetic coding of the same syntax).
StreamSpec CabacInit(bool cabacOn)
{
    StreamSpec s;
    s.width = 96;
    s.log2MaxPocLsb = 8;
    s.cabacInitPresent = true;
    auto init = [cabacOn](PicSpec p, bool on, int maxMerge = 5, int qpDelta = 0) {
        p.cabacInit = cabacOn && on;
        p.maxMergeCand = maxMerge;
        p.qpDelta = qpDelta;
        return p;
    };
    s.pics = {
        Pic(IDR, I, 0, {}),
        Pic(TRAIL, I, 1, {{-1, false}}),
        // L0 {1, 0}: POC 0.
        init(Refs(Pic(TRAIL, P, 2, {{-1, true}, {-2, true}}), 2, 1), true),
        // L0 = L1 = {1, 0}: POC 1.
        init(Refs(Pic(TRAIL, B, 3, {{-2, true}, {-3, true}}), 2, 0, 2), true),
        // MaxNumMergeCand 1 (no merge_idx): POC 1.
        init(Refs(Pic(TRAIL, P, 4, {{-3, true}, {-4, true}}), 2, 0), false, 1),
        // MaxNumMergeCand 2, SliceQpY 31: POC 0.
        init(Refs(Pic(TRAIL, P, 5, {{-4, true}, {-5, true}}), 2, 1), true, 2, 5),
        // MaxNumMergeCand 3, SliceQpY 20: mean of POC 0 and POC 0.
        init(Refs(Pic(TRAIL, B, 6, {{-5, true}, {-6, true}}), 2, 1, 2), true, 3, -6),
    };
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::pair<const char *, StreamSpec> cases[] = {
        {"refs_lt_slice", LtSlice()},
        {"refs_lt_sps", LtSps(false)},
        {"refs_lt_sps32", LtSps(true)},
        {"refs_list_mod", ListMod()},
        {"refs_list_mod_b", ListModB()},
        {"refs_mixed_10", Mixed()},
        {"refs_lt_tmvp", LtTmvp()},
        {"refs_cabac_init", CabacInit(true)},
        {"refs_cabac_init_off", CabacInit(false)},
    };
    for (const auto &c : cases) {
        try {
            hevcinter::InterStreamWriter w(c.second);
            const auto d = w.Write();
            const auto &n = w.Counts();
            std::printf("%s: skipped CUs by merge_idx %d %d %d %d %d; intra %d by MPM, %d by rem, %d PCM in P/B, "
                        "%d with a transform split\n",
                        c.first, n.skip[0], n.skip[1], n.skip[2], n.skip[3], n.skip[4], n.intraMpm, n.intraRem,
                        n.pcm, n.transformSplit);
            std::ofstream o(std::string(argv[1]) + "/" + c.first + ".hevc", std::ios::binary);
            o.write(reinterpret_cast<const char *>(d.data()), (std::streamsize)d.size());
            if (!o.good()) {
                return 1;
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", c.first, e.what());
            return 1;
        }
    }
    return 0;
}
