// Test-only writer of H.265 streams with P and B pictures: I pictures coded
// with PCM CUs of pseudo-random content (so every reference differs), and P/B
// pictures made of skipped CUs (merge_idx only) and intra CUs without residual
// (luma mode through the MPM / rem syntax, chroma mode 4, all cbf 0, PCM
// where the CU size allows). The reference structure is written as given:
// short-term sets coded in the slice, long-term pictures from the SPS table or
// the slice (with the POC MSB cycle), list modification, cabac_init_flag,
// temporal MVP with a chosen collocated picture.
//
// CTU 0 of every P/B picture is one 32x32 skipped CU. As the first CU of the
// picture it has no spatial merge candidates; without a temporal one its
// candidates are the zero-motion candidates refIdx 0, 1, .., so merge_idx k
// copies RefPicList0[k] (P) or the rounded mean of RefPicList0[k] and
// RefPicList1[k] (B). A temporal candidate (zero motion as well: no CU codes a
// vector) comes first and shifts them by one. Tests read that CTU to see which
// reference a list entry resolved to.
#ifndef CORVANEX_TESTS_SUPPORT_HEVC_INTER_WRITER_H
#define CORVANEX_TESTS_SUPPORT_HEVC_INTER_WRITER_H

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cabac_test_encoder.h"
#include "hevc_bitwriter.h"
#include "hevc_pcm_writer.h"

namespace hevcinter {

struct StRef {
    int delta;  // POC difference to the current picture: negatives first (-1, -2, ..), then positives
    bool used;
};

struct LtRef {
    int spsIdx = -1;  // >= 0: lt_idx_sps into the SPS table; else coded in the slice
    int pocLsb = 0;
    bool used = true;
    bool msbPresent = false;
    int msbCycle = 0;  // delta_poc_msb_cycle_lt as coded (differential within each group)
};

struct PicSpec {
    int nalType = 1;    // 19 IDR_W_RADL, 1 TRAIL_R, 0 TRAIL_N
    int sliceType = 2;  // 0 B, 1 P, 2 I
    int poc = 0;
    std::vector<StRef> st;
    std::vector<LtRef> lt;  // SPS-table entries first, then slice entries
    int numRefL0 = 0, numRefL1 = 0;  // > 0: num_ref_idx_active_override_flag with these counts
    std::vector<int> listEntryL0, listEntryL1;  // non-empty: ref_pic_list_modification_flag_lX 1
    bool cabacInit = false;
    int maxMergeCand = 5;
    int firstMergeIdx = 0;  // merge_idx of the skipped CU filling CTU 0
    int qpDelta = 0;
    bool collocatedFromL0 = true;  // with temporal MVP: the collocated picture
    int collocatedRefIdx = 0;
    uint32_t seed = 1;
};

struct StreamSpec {
    int width = 64, height = 64;
    int bitDepth = 8;
    int log2MaxPocLsb = 4;
    bool longTermPresent = false;
    std::vector<std::pair<int, bool>> ltSps;  // lt_ref_pic_poc_lsb_sps, used_by_curr_pic_lt_sps_flag
    bool listsModification = false;
    bool cabacInitPresent = false;
    bool temporalMvp = false;  // on in every P/B slice
    int numRefDefaultL0 = 1, numRefDefaultL1 = 1;
    int maxDecPicBufferingMinus1 = -1;  // -1: the least the pictures need
    int maxNumReorder = 0;
    std::vector<PicSpec> pics;
};

inline int CeilLog2(int v)
{
    int b = 0;
    while ((1 << b) < v) {
        b++;
    }
    return b;
}

// Context initValues per initialisation type (0 I, 1 P, 2 B; exchanged by cabac_init_flag).
struct CtxInit {
    int split[3], skip[3], mergeIdx, predMode, partMode, prevIntra, chroma, splitTransform[3], cbfLuma[2], cbfChroma;
};
inline const CtxInit kCtxInit[3] = {
    {{139, 141, 157}, {154, 154, 154}, 154, 154, 184, 184, 63, {153, 138, 138}, {111, 141}, 94},
    {{107, 139, 126}, {197, 185, 201}, 122, 149, 154, 154, 152, {124, 138, 94}, {153, 111}, 149},
    {{107, 139, 126}, {197, 185, 201}, 137, 134, 154, 183, 152, {224, 167, 122}, {153, 111}, 149},
};

// What the slice data holds, for the writer's log.
struct CuCounts {
    int skip[5] = {0, 0, 0, 0, 0};  // by merge_idx
    int intraMpm = 0, intraRem = 0, pcm = 0, transformSplit = 0;
};

class InterStreamWriter {
public:
    static constexpr int kLog2Ctb = 5;

    explicit InterStreamWriter(const StreamSpec &s) : s_(s)
    {
        if (s_.maxDecPicBufferingMinus1 < 0) {
            s_.maxDecPicBufferingMinus1 = std::max(1, s_.maxNumReorder);
            for (const auto &p : s_.pics) {
                s_.maxDecPicBufferingMinus1 = std::max(s_.maxDecPicBufferingMinus1, (int)(p.st.size() + p.lt.size()));
            }
        }
    }

    std::vector<uint8_t> Write()
    {
        std::vector<uint8_t> out;
        hevctest::VpsSpec vps;
        vps.maxDecPicBufferingMinus1 = s_.maxDecPicBufferingMinus1;
        vps.maxNumReorder = s_.maxNumReorder;
        hevctest::Append(out, vps.Write());
        hevctest::Append(out, Sps());
        hevctest::Append(out, Pps());
        for (const auto &p : s_.pics) {
            hevctest::Append(out, Picture(p));
        }
        return out;
    }

    const CuCounts &Counts() const { return counts_; }

private:
    int MaxPcm() const { return (1 << s_.bitDepth) - 1; }

    std::vector<uint8_t> Sps() const
    {
        hevctest::BitWriter w;
        w.U(0, 4);
        w.U(0, 3);
        w.Flag(true);
        hevctest::WritePtl(w, true, 0);
        w.Ue(0);  // sps id
        w.Ue(1);  // 4:2:0
        w.Ue((uint32_t)s_.width);
        w.Ue((uint32_t)s_.height);
        w.Flag(false);
        w.Ue((uint32_t)(s_.bitDepth - 8));
        w.Ue((uint32_t)(s_.bitDepth - 8));
        w.Ue((uint32_t)(s_.log2MaxPocLsb - 4));
        w.Flag(true);
        w.Ue((uint32_t)s_.maxDecPicBufferingMinus1);
        w.Ue((uint32_t)s_.maxNumReorder);
        w.Ue(0);
        w.Ue(0);                  // min CB 8
        w.Ue(kLog2Ctb - 3);       // CTB 32
        w.Ue(0);                  // min TB 4
        w.Ue(3);                  // max TB 32
        w.Ue(0);                  // max_transform_hierarchy_depth_inter
        w.Ue(1);                  // max_transform_hierarchy_depth_intra
        w.Flag(false);            // scaling lists
        w.Flag(false);            // amp
        w.Flag(false);            // sao
        w.Flag(true);             // pcm
        w.U((uint64_t)(s_.bitDepth - 1), 4);
        w.U((uint64_t)(s_.bitDepth - 1), 4);
        w.Ue(0);                  // PCM 8..32
        w.Ue(2);
        w.Flag(false);            // pcm_loop_filter_disabled_flag
        w.Ue(0);                  // short-term sets: all coded in the slices
        w.Flag(s_.longTermPresent);
        if (s_.longTermPresent) {
            w.Ue((uint32_t)s_.ltSps.size());
            for (const auto &e : s_.ltSps) {
                w.U((uint64_t)e.first, s_.log2MaxPocLsb);
                w.Flag(e.second);
            }
        }
        w.Flag(s_.temporalMvp);
        w.Flag(false);  // strong intra smoothing
        w.Flag(false);  // vui
        w.Flag(false);  // extensions
        w.Trailing();
        return hevctest::Nal(33, 0, 1, w.Bytes());
    }

    std::vector<uint8_t> Pps() const
    {
        hevctest::BitWriter w;
        w.Ue(0);
        w.Ue(0);
        w.Flag(false);  // dependent slices
        w.Flag(false);  // output_flag_present
        w.U(0, 3);
        w.Flag(false);  // sign hiding
        w.Flag(s_.cabacInitPresent);
        w.Ue((uint32_t)(s_.numRefDefaultL0 - 1));
        w.Ue((uint32_t)(s_.numRefDefaultL1 - 1));
        w.Se(0);        // init_qp 26
        w.Flag(false);  // constrained intra
        w.Flag(false);  // transform skip
        w.Flag(false);  // cu_qp_delta
        w.Se(0);
        w.Se(0);
        w.Flag(false);
        w.Flag(false);  // weighted pred
        w.Flag(false);
        w.Flag(false);  // transquant bypass
        w.Flag(false);  // tiles
        w.Flag(false);  // wpp
        w.Flag(true);   // loop filter across slices
        w.Flag(false);  // deblocking control: deblocking on, default offsets
        w.Flag(false);  // pps scaling list
        w.Flag(s_.listsModification);
        w.Ue(0);        // parallel merge level 4
        w.Flag(false);
        w.Flag(false);
        w.Trailing();
        return hevctest::Nal(34, 0, 1, w.Bytes());
    }

    std::vector<uint8_t> Picture(const PicSpec &p)
    {
        hevctest::BitWriter w;
        w.Flag(true);  // first_slice_segment_in_pic_flag
        if (p.nalType >= 16 && p.nalType <= 23) {
            w.Flag(false);
        }
        w.Ue(0);
        w.Ue((uint32_t)p.sliceType);
        int totalCurr = 0;
        if (p.nalType != 19 && p.nalType != 20) {
            w.U((uint64_t)(p.poc & ((1 << s_.log2MaxPocLsb) - 1)), s_.log2MaxPocLsb);
            w.Flag(false);  // short_term_ref_pic_set_sps_flag
            int neg = 0;
            for (const auto &r : p.st) {
                neg += r.delta < 0;
            }
            w.Ue((uint32_t)neg);
            w.Ue((uint32_t)(p.st.size() - (size_t)neg));
            int prev = 0;
            for (const auto &r : p.st) {
                if (r.delta > 0 && prev < 0) {
                    prev = 0;
                }
                w.Ue((uint32_t)(r.delta < 0 ? prev - r.delta - 1 : r.delta - prev - 1));
                w.Flag(r.used);
                totalCurr += r.used;
                prev = r.delta;
            }
            if (s_.longTermPresent) {
                int numSps = 0;
                for (const auto &l : p.lt) {
                    numSps += l.spsIdx >= 0;
                }
                if (!s_.ltSps.empty()) {
                    w.Ue((uint32_t)numSps);
                }
                w.Ue((uint32_t)(p.lt.size() - (size_t)numSps));
                for (const auto &l : p.lt) {
                    if (l.spsIdx >= 0) {
                        if (s_.ltSps.size() > 1) {
                            w.U((uint64_t)l.spsIdx, CeilLog2((int)s_.ltSps.size()));
                        }
                        totalCurr += s_.ltSps[(size_t)l.spsIdx].second;
                    } else {
                        w.U((uint64_t)l.pocLsb, s_.log2MaxPocLsb);
                        w.Flag(l.used);
                        totalCurr += l.used;
                    }
                    w.Flag(l.msbPresent);
                    if (l.msbPresent) {
                        w.Ue((uint32_t)l.msbCycle);
                    }
                }
            }
            if (s_.temporalMvp) {
                w.Flag(p.sliceType != 2);  // slice_temporal_mvp_enabled_flag
            }
        }
        int numL0 = s_.numRefDefaultL0, numL1 = s_.numRefDefaultL1;
        if (p.sliceType != 2) {
            w.Flag(p.numRefL0 > 0);
            if (p.numRefL0 > 0) {
                numL0 = p.numRefL0;
                w.Ue((uint32_t)(numL0 - 1));
                if (p.sliceType == 0) {
                    numL1 = p.numRefL1;
                    w.Ue((uint32_t)(numL1 - 1));
                }
            }
            if (s_.listsModification && totalCurr > 1) {
                const int bits = CeilLog2(totalCurr);
                w.Flag(!p.listEntryL0.empty());
                for (int i = 0; i < (p.listEntryL0.empty() ? 0 : numL0); i++) {
                    w.U((uint64_t)p.listEntryL0.at((size_t)i), bits);
                }
                if (p.sliceType == 0) {
                    w.Flag(!p.listEntryL1.empty());
                    for (int i = 0; i < (p.listEntryL1.empty() ? 0 : numL1); i++) {
                        w.U((uint64_t)p.listEntryL1.at((size_t)i), bits);
                    }
                }
            }
            if (p.sliceType == 0) {
                w.Flag(false);  // mvd_l1_zero_flag
            }
            if (s_.cabacInitPresent) {
                w.Flag(p.cabacInit);
            }
            if (s_.temporalMvp) {
                if (p.sliceType == 0) {
                    w.Flag(p.collocatedFromL0);
                }
                if (((p.collocatedFromL0 || p.sliceType != 0) ? numL0 : numL1) > 1) {
                    w.Ue((uint32_t)p.collocatedRefIdx);
                }
            }
            w.Ue((uint32_t)(5 - p.maxMergeCand));
        }
        w.Se(p.qpDelta);
        w.Flag(true);  // slice_loop_filter_across_slices_enabled_flag
        w.Flag(true);  // alignment_bit_equal_to_one
        w.AlignZero();
        std::vector<uint8_t> rbsp = w.Bytes();
        const auto data = SliceData(p);
        rbsp.insert(rbsp.end(), data.begin(), data.end());
        return hevctest::Nal(p.nalType, 0, 1, rbsp);
    }

    void InitContexts(const PicSpec &p)
    {
        int t = p.sliceType == 2 ? 0 : p.sliceType == 1 ? 1 : 2;
        if (p.cabacInit && t) {
            t = 3 - t;
        }
        const CtxInit &c = kCtxInit[t];
        const int qp = 26 + p.qpDelta;
        for (int k = 0; k < 3; k++) {
            hevcpcm::CtxState(c.split[k], qp, &split_[k]);
            hevcpcm::CtxState(c.skip[k], qp, &skip_[k]);
            hevcpcm::CtxState(c.splitTransform[k], qp, &splitTransform_[k]);
        }
        hevcpcm::CtxState(c.mergeIdx, qp, &mergeIdx_);
        hevcpcm::CtxState(c.predMode, qp, &predMode_);
        hevcpcm::CtxState(c.partMode, qp, &partMode_);
        hevcpcm::CtxState(c.prevIntra, qp, &prevIntra_);
        hevcpcm::CtxState(c.chroma, qp, &chroma_);
        hevcpcm::CtxState(c.cbfLuma[0], qp, &cbfLuma_[0]);
        hevcpcm::CtxState(c.cbfLuma[1], qp, &cbfLuma_[1]);
        hevcpcm::CtxState(c.cbfChroma, qp, &cbfChroma_);
    }

    std::vector<uint8_t> SliceData(const PicSpec &p)
    {
        rng_ = p.seed * 2654435761u + 12345u;
        pic_ = &p;
        InitContexts(p);
        enc_ = cabactest::TestEncoder();
        enc_.InitEncoder();
        const int ctb = 1 << kLog2Ctb;
        const int cols = (s_.width + ctb - 1) / ctb, rows = (s_.height + ctb - 1) / ctb;
        gridW_ = (s_.width + 7) / 8;
        info_.assign((size_t)gridW_ * ((s_.height + 7) / 8), Cell{});
        for (int i = 0; i < cols * rows; i++) {
            Quadtree((i % cols) * ctb, (i / cols) * ctb, kLog2Ctb, 0, i == 0);
            enc_.EncodeTerminate(i == cols * rows - 1 ? 1 : 0);  // end_of_slice_segment_flag
        }
        enc_.AlignZero();
        return enc_.bytes;
    }

    struct Cell {
        int depth = 0;
        bool skip = false;
        int intraMode = -1;  // -1: not intra or PCM (counts as DC for the MPM list)
    };
    const Cell *At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= s_.width || y >= s_.height) {
            return nullptr;
        }
        return &info_[(size_t)(y / 8) * gridW_ + (size_t)(x / 8)];
    }

    void Quadtree(int x0, int y0, int log2, int depth, bool firstCtu)
    {
        const int size = 1 << log2;
        bool split;
        if (x0 + size <= s_.width && y0 + size <= s_.height && log2 > 3) {
            if (firstCtu) {
                split = false;
            } else {
                split = (int)(Next() % 10) < (log2 == 5 ? 7 : 4);
            }
            const Cell *l = At(x0 - 1, y0), *a = At(x0, y0 - 1);
            const int ctx = (l && l->depth > depth) + (a && a->depth > depth);
            enc_.EncodeDecision(split_[ctx], split ? 1 : 0);
        } else {
            split = log2 > 3;
        }
        if (split) {
            const int h = size / 2;
            for (int k = 0; k < 4; k++) {
                const int x = x0 + (k & 1) * h, y = y0 + (k >> 1) * h;
                if (x < s_.width && y < s_.height) {
                    Quadtree(x, y, log2 - 1, depth + 1, false);
                }
            }
            return;
        }
        CodingUnit(x0, y0, log2, depth, firstCtu);
    }

    void Mark(int x0, int y0, int size, const Cell &c)
    {
        for (int y = y0; y < std::min(y0 + size, s_.height); y += 8) {
            for (int x = x0; x < std::min(x0 + size, s_.width); x += 8) {
                info_[(size_t)(y / 8) * gridW_ + (size_t)(x / 8)] = c;
            }
        }
    }

    void CodingUnit(int x0, int y0, int log2, int depth, bool firstCu)
    {
        const PicSpec &p = *pic_;
        const int size = 1 << log2;
        Cell cell;
        cell.depth = depth;
        // I pictures: PCM only. P/B: skipped CUs, intra without residual, a few PCM.
        const int r = (int)(Next() % 20);
        const bool intraPic = p.sliceType == 2;
        const bool skip = !intraPic && (firstCu || r < 11);
        const bool pcm = intraPic || (!skip && r >= 18);
        if (!intraPic) {
            const Cell *l = At(x0 - 1, y0), *a = At(x0, y0 - 1);
            enc_.EncodeDecision(skip_[(l && l->skip) + (a && a->skip)], skip ? 1 : 0);
        }
        if (skip) {
            cell.skip = true;
            Mark(x0, y0, size, cell);
            const int idx = firstCu ? p.firstMergeIdx : (int)(Next() % (uint32_t)p.maxMergeCand);
            if (idx >= p.maxMergeCand) {
                throw std::runtime_error("merge_idx outside MaxNumMergeCand");
            }
            counts_.skip[idx]++;
            if (p.maxMergeCand > 1) {
                for (int b = 0; b < std::min(idx + 1, p.maxMergeCand - 1); b++) {
                    const int bin = b < idx ? 1 : 0;
                    if (b == 0) {
                        enc_.EncodeDecision(mergeIdx_, bin);
                    } else {
                        enc_.EncodeBypass(bin);
                    }
                }
            }
            return;
        }
        if (!intraPic) {
            enc_.EncodeDecision(predMode_, 1);  // MODE_INTRA
        }
        if (log2 == 3) {
            enc_.EncodeDecision(partMode_, 1);  // PART_2Nx2N
        }
        enc_.EncodeTerminate(pcm ? 1 : 0);  // pcm_flag (PCM sizes 8..32 cover every CU)
        if (pcm) {
            counts_.pcm += !intraPic;
            Mark(x0, y0, size, cell);
            enc_.AlignZero();
            PcmSamples(size);
            enc_.InitEncoder();
            return;
        }
        // Mostly DC; now and then another mode so the MPM list holds more than the defaults.
        const int m = (int)(Next() % 8);
        const int mode = m < 5 ? 1 : m == 5 ? 0 : m == 6 ? 26 : 2 + (int)(Next() % 33);
        cell.intraMode = mode;
        Mark(x0, y0, size, cell);
        LumaMode(x0, y0, mode);
        enc_.EncodeDecision(chroma_, 0);  // intra_chroma_pred_mode 4: as luma
        // transform_tree: one level of split now and then, every cbf 0.
        const bool tsplit = Next() % 3 == 0;
        counts_.transformSplit += tsplit;
        enc_.EncodeDecision(splitTransform_[5 - log2], tsplit ? 1 : 0);
        enc_.EncodeDecision(cbfChroma_, 0);  // cbf_cb
        enc_.EncodeDecision(cbfChroma_, 0);  // cbf_cr
        if (tsplit) {
            for (int k = 0; k < 4; k++) {
                enc_.EncodeDecision(cbfLuma_[0], 0);
            }
        } else {
            enc_.EncodeDecision(cbfLuma_[1], 0);
        }
    }

    void LumaMode(int x0, int y0, int mode)
    {
        auto cand = [&](int x, int y, bool above) {
            const Cell *c = At(x, y);
            if (!c || c->intraMode < 0 || (above && (y >> kLog2Ctb) != (y0 >> kLog2Ctb))) {
                return 1;
            }
            return c->intraMode;
        };
        const int a = cand(x0 - 1, y0, false), b = cand(x0, y0 - 1, true);
        int list[3];
        if (a == b) {
            if (a < 2) {
                list[0] = 0, list[1] = 1, list[2] = 26;
            } else {
                list[0] = a, list[1] = 2 + ((a + 29) % 32), list[2] = 2 + ((a - 2 + 1) % 32);
            }
        } else {
            list[0] = a, list[1] = b;
            list[2] = (a != 0 && b != 0) ? 0 : (a != 1 && b != 1) ? 1 : 26;
        }
        int idx = -1;
        for (int i = 0; i < 3; i++) {
            if (list[i] == mode) {
                idx = i;
            }
        }
        enc_.EncodeDecision(prevIntra_, idx >= 0 ? 1 : 0);
        (idx >= 0 ? counts_.intraMpm : counts_.intraRem)++;
        if (idx >= 0) {
            enc_.EncodeBypass(idx > 0 ? 1 : 0);  // mpm_idx, truncated unary up to 2
            if (idx > 0) {
                enc_.EncodeBypass(idx > 1 ? 1 : 0);
            }
            return;
        }
        int rem = mode;
        for (int i = 0; i < 3; i++) {
            rem -= list[i] < mode;
        }
        for (int bit = 4; bit >= 0; bit--) {
            enc_.EncodeBypass((rem >> bit) & 1);
        }
    }

    void PcmSamples(int size)
    {
        // Noise around a per-CU level: every picture differs everywhere from every other.
        const int maxv = MaxPcm();
        for (int c = 0; c < 3; c++) {
            const int base = (int)(Next() % (uint32_t)(maxv + 1));
            const int spread = std::max(4, maxv / 8);
            const int n = c ? size * size / 4 : size * size;
            for (int i = 0; i < n; i++) {
                const int v = base + (int)(Next() % (uint32_t)spread) - spread / 2;
                enc_.WriteBits((uint32_t)std::min(maxv, std::max(0, v)), s_.bitDepth);
            }
        }
    }

    uint32_t Next()
    {
        rng_ = rng_ * 1664525u + 1013904223u;
        return rng_ >> 8;
    }

    StreamSpec s_;
    const PicSpec *pic_ = nullptr;
    uint32_t rng_ = 1;
    int gridW_ = 0;
    std::vector<Cell> info_;
    CuCounts counts_;
    cabactest::TestEncoder enc_;
    cabactest::Ctx split_[3]{}, skip_[3]{}, splitTransform_[3]{}, cbfLuma_[2]{};
    cabactest::Ctx mergeIdx_{}, predMode_{}, partMode_{}, prevIntra_{}, chroma_{}, cbfChroma_{};
};

}  // namespace hevcinter

#endif
