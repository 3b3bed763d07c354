// Test-only writer of H.265 streams coded entirely with PCM CUs: VPS, SPS with
// any PCM depths and sizes, PPS, and IDR pictures whose CTUs split down to a
// chosen PCM size per CTU, coded with the test CABAC encoder. Sample values
// come from a fixed pseudo-random sequence, so the deblocking filter has edges
// to work on (unless pcm_loop_filter_disabled_flag is set).
#ifndef CORVANEX_TESTS_SUPPORT_HEVC_PCM_WRITER_H
#define CORVANEX_TESTS_SUPPORT_HEVC_PCM_WRITER_H

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "cabac_test_encoder.h"
#include "hevc_bitwriter.h"

namespace hevcpcm {

struct PcmStreamSpec {
    int width = 64, height = 64;
    int bitDepth = 8;                  // luma and chroma
    int pcmDepthY = 8, pcmDepthC = 8;
    int log2Ctb = 5;
    int log2MinPcm = 3, log2MaxPcm = 5;
    bool pcmLoopFilterDisabled = false;
    bool sao = false;                  // SAO on; CTUs cycle through merge, band and edge parameters
    std::vector<int> log2CuPerCtu = {5};  // PCM CU size of CTU i is entry i % size
    int pictures = 2;
    uint32_t seed = 1;
};

inline int CtxState(int initValue, int qp, cabactest::Ctx *c)
{
    const int m = (initValue >> 4) * 5 - 45, n = ((initValue & 15) << 3) - 16;
    const int pre = std::min(126, std::max(1, ((m * std::min(51, std::max(0, qp))) >> 4) + n));
    c->valMps = pre <= 63 ? 0 : 1;
    c->pStateIdx = c->valMps ? pre - 64 : 63 - pre;
    return 0;
}

class PcmStreamWriter {
public:
    explicit PcmStreamWriter(const PcmStreamSpec &s) : s_(s), rng_(s.seed) {}

    std::vector<uint8_t> Write()
    {
        std::vector<uint8_t> out;
        hevctest::VpsSpec vps;
        hevctest::Append(out, vps.Write());
        hevctest::Append(out, Sps());
        hevctest::Append(out, Pps());
        for (int p = 0; p < s_.pictures; p++) {
            hevctest::Append(out, Picture());
        }
        return out;
    }

private:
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
        w.Ue(4);  // log2_max_pic_order_cnt_lsb_minus4
        w.Flag(true);
        w.Ue(1);
        w.Ue(0);
        w.Ue(0);
        w.Ue(0);                           // min CB 8
        w.Ue((uint32_t)(s_.log2Ctb - 3));  // CTB
        w.Ue(0);                           // min TB 4
        w.Ue((uint32_t)(std::min(s_.log2Ctb, 5) - 2));
        w.Ue(0);
        w.Ue(0);
        w.Flag(false);  // scaling lists
        w.Flag(false);  // amp
        w.Flag(s_.sao);
        w.Flag(true);   // pcm
        w.U((uint64_t)(s_.pcmDepthY - 1), 4);
        w.U((uint64_t)(s_.pcmDepthC - 1), 4);
        w.Ue((uint32_t)(s_.log2MinPcm - 3));
        w.Ue((uint32_t)(s_.log2MaxPcm - s_.log2MinPcm));
        w.Flag(s_.pcmLoopFilterDisabled);
        w.Ue(0);        // short-term sets
        w.Flag(false);  // long-term
        w.Flag(false);  // temporal MVP
        w.Flag(false);  // strong intra smoothing
        w.Flag(false);  // vui
        w.Flag(false);  // extensions
        w.Trailing();
        return hevctest::Nal(33, 0, 1, w.Bytes());
    }

    static std::vector<uint8_t> Pps()
    {
        hevctest::PpsSpec p;  // deblocking on with default offsets, loop filter across slices on
        return p.Write();
    }

    std::vector<uint8_t> Picture()
    {
        hevctest::BitWriter w;
        w.Flag(true);   // first_slice_segment_in_pic_flag
        w.Flag(false);  // no_output_of_prior_pics_flag
        w.Ue(0);        // pps id
        w.Ue(2);        // I
        if (s_.sao) {
            w.Flag(true);  // slice_sao_luma_flag
            w.Flag(true);  // slice_sao_chroma_flag
        }
        w.Se(0);        // slice_qp_delta: SliceQpY 26
        w.Flag(true);   // slice_loop_filter_across_slices_enabled_flag
        w.Flag(true);   // alignment_bit_equal_to_one
        w.AlignZero();
        std::vector<uint8_t> rbsp = w.Bytes();
        const auto data = SliceData();
        rbsp.insert(rbsp.end(), data.begin(), data.end());
        return hevctest::Nal(19, 0, 1, rbsp);
    }

    std::vector<uint8_t> SliceData()
    {
        for (int k = 0; k < 3; k++) {
            CtxState(kSplitInit[k], 26, &split_[k]);
        }
        CtxState(184, 26, &partMode_);
        CtxState(153, 26, &saoMerge_);
        CtxState(200, 26, &saoType_);
        enc_ = cabactest::TestEncoder();
        enc_.InitEncoder();
        const int ctb = 1 << s_.log2Ctb;
        const int cols = (s_.width + ctb - 1) / ctb, rows = (s_.height + ctb - 1) / ctb;
        depth_.assign((size_t)((s_.width + 7) / 8) * ((s_.height + 7) / 8), 0);
        for (int i = 0; i < cols * rows; i++) {
            cuLog2_ = s_.log2CuPerCtu[(size_t)i % s_.log2CuPerCtu.size()];
            if (s_.sao) {
                Sao(i % cols, i / cols, i);
            }
            Quadtree((i % cols) * ctb, (i / cols) * ctb, s_.log2Ctb, 0);
            enc_.EncodeTerminate(i == cols * rows - 1 ? 1 : 0);  // end_of_slice_segment_flag
        }
        enc_.AlignZero();
        return enc_.bytes;
    }

    // sao() of one CTU: merge with the left CTU every fifth CTU, otherwise types
    // cycling through off, band and edge with offsets that use the whole range.
    void Sao(int rx, int ry, int i)
    {
        if (rx > 0) {
            const bool merge = i % 5 == 4;
            enc_.EncodeDecision(saoMerge_, merge ? 1 : 0);
            if (merge) {
                return;
            }
        }
        if (ry > 0) {
            enc_.EncodeDecision(saoMerge_, 0);
        }
        const int cMax = (1 << (std::min(s_.bitDepth, 10) - 5)) - 1;
        int type = 0;
        for (int c = 0; c < 3; c++) {
            if (c < 2) {
                type = (i + c) % 3;  // 0 off, 1 band, 2 edge
                enc_.EncodeDecision(saoType_, type ? 1 : 0);
                if (type) {
                    enc_.EncodeBypass(type == 2 ? 1 : 0);
                }
            }
            if (type == 0) {
                continue;
            }
            int abs[4];
            for (int k = 0; k < 4; k++) {
                abs[k] = (int)((Next() + (uint32_t)k) % (uint32_t)(cMax + 1));
                for (int b = 0; b < std::min(abs[k], cMax); b++) {
                    enc_.EncodeBypass(1);
                }
                if (abs[k] < cMax) {
                    enc_.EncodeBypass(0);
                }
            }
            if (type == 1) {
                for (int k = 0; k < 4; k++) {
                    if (abs[k]) {
                        enc_.EncodeBypass((int)(Next() & 1));
                    }
                }
                const uint32_t band = Next() % 32;
                for (int b = 4; b >= 0; b--) {
                    enc_.EncodeBypass((int)((band >> b) & 1));
                }
            } else if (c < 2) {
                const uint32_t cls = Next() % 4;
                enc_.EncodeBypass((int)((cls >> 1) & 1));
                enc_.EncodeBypass((int)(cls & 1));
            }
        }
    }

    int DepthAt(int x, int y) const { return depth_[(size_t)(y / 8) * ((s_.width + 7) / 8) + (size_t)(x / 8)]; }

    void Quadtree(int x0, int y0, int log2, int depth)
    {
        const int size = 1 << log2;
        bool split;
        if (x0 + size <= s_.width && y0 + size <= s_.height && log2 > 3) {
            split = log2 > cuLog2_;
            const int ctx = (x0 > 0 && DepthAt(x0 - 1, y0) > depth) + (y0 > 0 && DepthAt(x0, y0 - 1) > depth);
            enc_.EncodeDecision(split_[ctx], split ? 1 : 0);
        } else {
            split = log2 > 3;
        }
        if (split) {
            const int h = size / 2;
            for (int k = 0; k < 4; k++) {
                const int x = x0 + (k & 1) * h, y = y0 + (k >> 1) * h;
                if (x < s_.width && y < s_.height) {
                    Quadtree(x, y, log2 - 1, depth + 1);
                }
            }
            return;
        }
        for (int y = y0; y < std::min(y0 + size, s_.height); y += 8) {
            for (int x = x0; x < std::min(x0 + size, s_.width); x += 8) {
                depth_[(size_t)(y / 8) * ((s_.width + 7) / 8) + (size_t)(x / 8)] = depth;
            }
        }
        if (log2 == 3) {
            enc_.EncodeDecision(partMode_, 1);  // PART_2Nx2N
        }
        if (log2 < s_.log2MinPcm || log2 > s_.log2MaxPcm) {
            throw std::runtime_error("CU size outside the PCM range");
        }
        enc_.EncodeTerminate(1);  // pcm_flag
        enc_.AlignZero();         // pcm_alignment_zero_bits
        // Nearly flat CUs whose levels drift a little from CU to CU: edges the
        // deblocking filter acts on.
        for (int c = 0; c < 3; c++) {
            const int bits = c ? s_.pcmDepthC : s_.pcmDepthY, maxv = (1 << bits) - 1;
            const int step = std::max(1, maxv / 64);
            int &base = level_[c];
            if (base < 0) {
                base = maxv / 2;
            }
            base = std::min(maxv - 3 * step, std::max(0, base + ((int)(Next() % 9) - 4) * step));
            const int n = c ? size * size / 4 : size * size;
            for (int i = 0; i < n; i++) {
                enc_.WriteBits((uint32_t)std::min(maxv, base + (int)(Next() % 3) * step), bits);
            }
        }
        enc_.InitEncoder();
    }

    uint32_t Next()
    {
        rng_ = rng_ * 1664525u + 1013904223u;
        return rng_ >> 8;
    }

    static constexpr int kSplitInit[3] = {139, 141, 157};
    PcmStreamSpec s_;
    uint32_t rng_;
    int cuLog2_ = 5;
    int level_[3] = {-1, -1, -1};
    std::vector<int> depth_;
    cabactest::TestEncoder enc_;
    cabactest::Ctx split_[3]{}, partMode_{}, saoMerge_{}, saoType_{};
};

}  // namespace hevcpcm

#endif
