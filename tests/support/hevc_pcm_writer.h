// Test-only writer of H.265 streams coded entirely with PCM CUs: VPS, SPS with
// any PCM depths and sizes, PPS, and IDR pictures whose CTUs split down to a
// chosen PCM size per CTU, coded with the test CABAC encoder. Sample values
// come from a fixed pseudo-random sequence, so the deblocking filter has edges
// to work on (unless pcm_loop_filter_disabled_flag is set). A picture may be
// cut into slices and dependent slice segments, with tiles or WPP: the writer
// keeps the contexts as a decoder must (initialised, synchronised from the
// row above, carried over), codes the split flags and SAO merges with the
// neighbours available across slice and tile boundaries, writes the entry
// points from the escaped substreams, and refuses layouts that break the
// slice/tile/row rules.
#ifndef CORVANEX_TESTS_SUPPORT_HEVC_PCM_WRITER_H
#define CORVANEX_TESTS_SUPPORT_HEVC_PCM_WRITER_H

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "cabac_test_encoder.h"
#include "hevc_bitwriter.h"

namespace hevcpcm {

// One slice segment of a picture: its first CTB (tile-scan address) and
// whether it is a dependent segment. A segment runs to the next one's start.
struct SegmentSpec {
    int firstCtbTs = 0;
    bool dependent = false;
};

struct PcmStreamSpec {
    int width = 64, height = 64;
    int bitDepth = 8;                  // luma and chroma
    int pcmDepthY = 8, pcmDepthC = 8;
    int log2Ctb = 5;
    int log2MinPcm = 3, log2MaxPcm = 5;
    bool pcmLoopFilterDisabled = false;
    bool sao = false;                  // SAO on; CTUs cycle through merge, band and edge parameters
    std::vector<int> log2CuPerCtu = {5};  // PCM CU size of CTU i (raster) is entry i % size
    int pictures = 2;
    uint32_t seed = 1;
    // Partitioning of the pictures.
    bool mixedCus = false;             // CUs between log2CuPerCtu and the largest PCM size inside a CTU too
    bool saoMergeUp = false;           // some CTUs take the SAO parameters of the CTU above
    bool saoChroma = true;             // slice_sao_chroma_flag (with sao)
    std::vector<int> sliceSao = {3};   // with sao, slice i: SAO for luma (1) and chroma (2), entry i % size
    // Deblocking override per slice (entry i % size), when not empty: 0 as the
    // picture says, 1 off, 2 and 3 on with their own beta and tC offsets.
    std::vector<int> sliceDeblock;
    bool dark = false;                 // samples near zero: emulation prevention inside the substreams
    int entryPointSkew = 0;            // added to every entry point offset written (a damaged stream)
    bool wpp = false;                  // entropy_coding_sync_enabled_flag
    int tileCols = 1, tileRows = 1;    // tiles when either is above 1
    std::vector<int> colWidths, rowHeights;  // in CTBs, all but the last; empty: uniform spacing
    bool loopFilterAcrossTiles = true;
    bool loopFilterAcrossSlices = true;      // the picture-level flag
    bool dependentSlices = false;            // dependent_slice_segments_enabled_flag
    std::vector<std::vector<SegmentSpec>> layouts;  // picture p uses entry p % size; empty: one slice
    std::vector<int> sliceLfAcross = {1};    // slice i of a picture uses entry i % size
    std::vector<int> sliceQpDelta = {0};     // likewise
};

inline int CtxState(int initValue, int qp, cabactest::Ctx *c)
{
    const int m = (initValue >> 4) * 5 - 45, n = ((initValue & 15) << 3) - 16;
    const int pre = std::min(126, std::max(1, ((m * std::min(51, std::max(0, qp))) >> 4) + n));
    c->valMps = pre <= 63 ? 0 : 1;
    c->pStateIdx = c->valMps ? pre - 64 : 63 - pre;
    return 0;
}

// Bytes a run of slice data takes once emulation prevention is added to it alone.
inline uint32_t EscapedSize(const uint8_t *p, size_t n)
{
    uint32_t size = 0;
    int zeros = 0;
    for (size_t i = 0; i < n; i++) {
        if (zeros >= 2 && p[i] <= 3) {
            size++;
            zeros = 0;
        }
        size++;
        zeros = p[i] == 0 ? zeros + 1 : 0;
    }
    return size;
}

class PcmStreamWriter {
public:
    explicit PcmStreamWriter(const PcmStreamSpec &s) : s_(s), rng_(s.seed) { Geometry(); }

    std::vector<uint8_t> Write()
    {
        std::vector<uint8_t> out;
        hevctest::VpsSpec vps;
        hevctest::Append(out, vps.Write());
        hevctest::Append(out, Sps());
        hevctest::Append(out, Pps());
        for (int p = 0; p < s_.pictures; p++) {
            hevctest::Append(out, Picture(p));
        }
        return out;
    }

    // First CTB (tile scan) of each tile, in tile order.
    std::vector<int> TileStarts() const
    {
        std::vector<int> v;
        for (size_t ts = 0; ts < tileId_.size(); ts++) {
            if (ts == 0 || tileId_[ts] != tileId_[ts - 1]) {
                v.push_back((int)ts);
            }
        }
        return v;
    }

private:
    struct Contexts {
        cabactest::Ctx split[3]{}, partMode{}, saoMerge{}, saoType{};
    };

    bool Tiles() const { return s_.tileCols > 1 || s_.tileRows > 1; }

    // Tile boundaries and the raster/tile scan conversion of the CTB addresses.
    void Geometry()
    {
        const int ctb = 1 << s_.log2Ctb;
        w_ = (s_.width + ctb - 1) / ctb;
        h_ = (s_.height + ctb - 1) / ctb;
        if (s_.wpp && Tiles()) {
            throw std::runtime_error("tiles and WPP together are not written");
        }
        auto bounds = [](int n, int parts, const std::vector<int> &sizes) {
            std::vector<int> bd(1, 0);
            for (int i = 0; i < parts; i++) {
                int size;
                if (sizes.empty()) {
                    size = ((i + 1) * n) / parts - (i * n) / parts;
                } else if (i + 1 < parts) {
                    size = sizes.at((size_t)i);
                } else {
                    size = n - bd.back();
                }
                if (size <= 0) {
                    throw std::runtime_error("a tile column or row without CTBs");
                }
                bd.push_back(bd.back() + size);
            }
            return bd;
        };
        colBd_ = bounds(w_, s_.tileCols, s_.colWidths);
        rowBd_ = bounds(h_, s_.tileRows, s_.rowHeights);
        const int n = w_ * h_;
        rsToTs_.assign((size_t)n, 0);
        tsToRs_.assign((size_t)n, 0);
        tileId_.assign((size_t)n, 0);
        for (int rs = 0; rs < n; rs++) {
            const int x = rs % w_, y = rs / w_;
            int tx = 0, ty = 0;
            while (x >= colBd_[(size_t)tx + 1]) {
                tx++;
            }
            while (y >= rowBd_[(size_t)ty + 1]) {
                ty++;
            }
            int ts = 0;
            for (int i = 0; i < tx; i++) {
                ts += (rowBd_[(size_t)ty + 1] - rowBd_[(size_t)ty]) * (colBd_[(size_t)i + 1] - colBd_[(size_t)i]);
            }
            ts += rowBd_[(size_t)ty] * w_;
            ts += (y - rowBd_[(size_t)ty]) * (colBd_[(size_t)tx + 1] - colBd_[(size_t)tx]) + x - colBd_[(size_t)tx];
            rsToTs_[(size_t)rs] = ts;
            tsToRs_[(size_t)ts] = rs;
            tileId_[(size_t)ts] = ty * s_.tileCols + tx;
        }
    }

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

    // Deblocking on with default offsets; tiles, WPP, dependent segments and
    // the across-boundary filter flags as the standard defines them.
    std::vector<uint8_t> Pps() const
    {
        hevctest::BitWriter w;
        w.Ue(0);
        w.Ue(0);
        w.Flag(s_.dependentSlices);
        w.Flag(false);  // output_flag_present
        w.U(0, 3);      // extra slice header bits
        w.Flag(false);  // sign hiding
        w.Flag(false);  // cabac_init_present
        w.Ue(0);
        w.Ue(0);
        w.Se(0);        // init_qp_minus26
        w.Flag(false);  // constrained intra
        w.Flag(false);  // transform skip
        w.Flag(false);  // cu_qp_delta
        w.Se(0);
        w.Se(0);
        w.Flag(false);  // slice chroma QP offsets
        w.Flag(false);  // weighted pred
        w.Flag(false);
        w.Flag(false);  // transquant bypass
        w.Flag(Tiles());
        w.Flag(s_.wpp);
        if (Tiles()) {
            w.Ue((uint32_t)(s_.tileCols - 1));
            w.Ue((uint32_t)(s_.tileRows - 1));
            const bool uniform = s_.colWidths.empty() && s_.rowHeights.empty();
            w.Flag(uniform);
            if (!uniform) {
                for (int i = 0; i + 1 < s_.tileCols; i++) {
                    w.Ue((uint32_t)(colBd_[(size_t)i + 1] - colBd_[(size_t)i] - 1));
                }
                for (int i = 0; i + 1 < s_.tileRows; i++) {
                    w.Ue((uint32_t)(rowBd_[(size_t)i + 1] - rowBd_[(size_t)i] - 1));
                }
            }
            w.Flag(s_.loopFilterAcrossTiles);
        }
        w.Flag(s_.loopFilterAcrossSlices);
        w.Flag(!s_.sliceDeblock.empty());  // deblocking_filter_control_present_flag
        if (!s_.sliceDeblock.empty()) {
            w.Flag(true);   // deblocking_filter_override_enabled_flag
            w.Flag(false);  // pps_deblocking_filter_disabled_flag
            w.Se(1);        // pps_beta_offset_div2
            w.Se(-1);       // pps_tc_offset_div2
        }
        w.Flag(false);  // scaling list
        w.Flag(false);  // lists modification
        w.Ue(0);
        w.Flag(false);  // slice header extension
        w.Flag(false);  // extensions
        w.Trailing();
        return hevctest::Nal(34, 0, 1, w.Bytes());
    }

    // A run [ts0, ts1) of CTBs forming a slice or a segment must lie in one tile
    // or be made of whole tiles, and with WPP end in its row when it starts mid-row.
    void CheckRun(int ts0, int ts1) const
    {
        const int last = ts1 - 1;
        if (Tiles() && tileId_[(size_t)ts0] != tileId_[(size_t)last]) {
            const bool startsTile = ts0 == 0 || tileId_[(size_t)ts0 - 1] != tileId_[(size_t)ts0];
            const bool endsTile = ts1 == w_ * h_ || tileId_[(size_t)ts1] != tileId_[(size_t)last];
            if (!startsTile || !endsTile) {
                throw std::runtime_error("a slice or segment both shares a tile and spans tiles");
            }
        }
        if (s_.wpp && tsToRs_[(size_t)ts0] % w_ != 0 && tsToRs_[(size_t)ts0] / w_ != tsToRs_[(size_t)last] / w_) {
            throw std::runtime_error("a slice or segment starting mid-row leaves its row");
        }
    }

    std::vector<uint8_t> Picture(int p)
    {
        std::vector<SegmentSpec> layout(1);
        if (!s_.layouts.empty()) {
            layout = s_.layouts[(size_t)p % s_.layouts.size()];
        }
        const int n = w_ * h_;
        if (layout.empty() || layout[0].firstCtbTs != 0 || layout[0].dependent) {
            throw std::runtime_error("a picture starts with an independent slice at CTB 0");
        }
        for (size_t k = 0; k < layout.size(); k++) {
            const int next = k + 1 < layout.size() ? layout[k + 1].firstCtbTs : n;
            if (next <= layout[k].firstCtbTs || next > n || (layout[k].dependent && !s_.dependentSlices)) {
                throw std::runtime_error("bad slice segment layout");
            }
            CheckRun(layout[k].firstCtbTs, next);
            if (!layout[k].dependent) {
                size_t j = k + 1;
                while (j < layout.size() && layout[j].dependent) {
                    j++;
                }
                CheckRun(layout[k].firstCtbTs, j < layout.size() ? layout[j].firstCtbTs : n);
            }
        }
        ctbSlice_.assign((size_t)n, -1);
        depth_.assign((size_t)((s_.width + 7) / 8) * ((s_.height + 7) / 8), 0);
        std::vector<uint8_t> out;
        int slice = -1;
        for (size_t k = 0; k < layout.size(); k++) {
            const int ts0 = layout[k].firstCtbTs;
            const int ts1 = k + 1 < layout.size() ? layout[k + 1].firstCtbTs : n;
            if (!layout[k].dependent) {
                slice++;
                sliceAddr_ = tsToRs_[(size_t)ts0];
                qpDelta_ = s_.sliceQpDelta[(size_t)slice % s_.sliceQpDelta.size()];
                lfAcross_ = s_.sliceLfAcross[(size_t)slice % s_.sliceLfAcross.size()] != 0;
                const int sao = s_.sliceSao[(size_t)slice % s_.sliceSao.size()];
                saoLuma_ = (sao & 1) != 0;
                saoChromaOn_ = s_.saoChroma && (sao & 2) != 0;
                deblock_ = s_.sliceDeblock.empty() ? 0 : s_.sliceDeblock[(size_t)slice % s_.sliceDeblock.size()];
            }
            std::vector<size_t> ends;
            const auto data = SegmentData(ts0, ts1, layout[k].dependent, &ends);
            std::vector<uint32_t> sizes;
            uint32_t total = 0;
            for (size_t i = 0; i < ends.size(); i++) {
                const size_t begin = i ? ends[i - 1] : 0;
                sizes.push_back(EscapedSize(data.data() + begin, ends[i] - begin));
                total += sizes.back();
            }
            std::vector<uint32_t> written = sizes;
            for (size_t i = 0; i + 1 < written.size(); i++) {
                written[i] = (uint32_t)std::max(1, (int)written[i] + s_.entryPointSkew);
            }
            std::vector<uint8_t> rbsp = SliceHeader(ts0, layout[k].dependent, written);
            const uint32_t headerSize = EscapedSize(rbsp.data(), rbsp.size());
            rbsp.insert(rbsp.end(), data.begin(), data.end());
            const auto nal = hevctest::Nal(19, 0, 1, rbsp);
            if (nal.size() != 6 + headerSize + total) {
                throw std::runtime_error("entry points do not match the escaped substreams");
            }
            hevctest::Append(out, nal);
        }
        return out;
    }

    std::vector<uint8_t> SliceHeader(int ts0, bool dependent, const std::vector<uint32_t> &sizes) const
    {
        hevctest::BitWriter w;
        w.Flag(ts0 == 0);  // first_slice_segment_in_pic_flag
        w.Flag(false);     // no_output_of_prior_pics_flag
        w.Ue(0);           // pps id
        if (ts0 != 0) {
            if (s_.dependentSlices) {
                w.Flag(dependent);
            }
            int bits = 0;
            while ((1 << bits) < w_ * h_) {
                bits++;
            }
            w.U((uint64_t)tsToRs_[(size_t)ts0], bits);  // slice_segment_address
        }
        if (!dependent) {
            w.Ue(2);  // I
            if (s_.sao) {
                w.Flag(saoLuma_);  // slice_sao_luma_flag
                w.Flag(saoChromaOn_);
            }
            w.Se(qpDelta_);
            bool deblockOff = false;
            if (!s_.sliceDeblock.empty()) {
                w.Flag(deblock_ != 0);  // deblocking_filter_override_flag
                if (deblock_ != 0) {
                    deblockOff = deblock_ == 1;
                    w.Flag(deblockOff);  // slice_deblocking_filter_disabled_flag
                    if (!deblockOff) {
                        w.Se(deblock_ == 2 ? 3 : -2);  // slice_beta_offset_div2
                        w.Se(deblock_ == 2 ? 2 : -3);  // slice_tc_offset_div2
                    }
                }
            }
            if (s_.loopFilterAcrossSlices && ((s_.sao && (saoLuma_ || saoChromaOn_)) || !deblockOff)) {
                w.Flag(lfAcross_);  // slice_loop_filter_across_slices_enabled_flag
            }
        }
        if (Tiles() || s_.wpp) {
            w.Ue((uint32_t)(sizes.size() - 1));  // num_entry_point_offsets
            if (sizes.size() > 1) {
                uint32_t maxv = 0;
                for (size_t i = 0; i + 1 < sizes.size(); i++) {
                    maxv = std::max(maxv, sizes[i] - 1);
                }
                int len = 1;
                while (len < 32 && (maxv >> len) != 0) {
                    len++;
                }
                w.Ue((uint32_t)(len - 1));  // offset_len_minus1
                for (size_t i = 0; i + 1 < sizes.size(); i++) {
                    w.U(sizes[i] - 1, len);  // entry_point_offset_minus1
                }
            }
        }
        w.Flag(true);  // alignment_bit_equal_to_one
        w.AlignZero();
        return w.Bytes();
    }

    void InitContexts()
    {
        const int qp = 26 + qpDelta_;
        for (int k = 0; k < 3; k++) {
            CtxState(kSplitInit[k], qp, &ctx_.split[k]);
        }
        CtxState(184, qp, &ctx_.partMode);
        CtxState(153, qp, &ctx_.saoMerge);
        CtxState(200, qp, &ctx_.saoType);
    }

    bool SameTile(int rsA, int rsB) const
    {
        return tileId_[(size_t)rsToTs_[(size_t)rsA]] == tileId_[(size_t)rsToTs_[(size_t)rsB]];
    }

    // A CTB already coded in the current slice and tile.
    bool CtbAvailable(int rs) const { return ctbSlice_[(size_t)rs] == sliceAddr_ && SameTile(rs, curRs_); }

    // Slice data of the CTBs [ts0, ts1); ends receives where each substream ends.
    std::vector<uint8_t> SegmentData(int ts0, int ts1, bool dependent, std::vector<size_t> *ends)
    {
        enc_ = cabactest::TestEncoder();
        enc_.InitEncoder();
        const int ctb = 1 << s_.log2Ctb;
        for (int ts = ts0; ts < ts1; ts++) {
            const int rs = tsToRs_[(size_t)ts], x = rs % w_, y = rs / w_;
            curRs_ = rs;
            if (ts == 0 || tileId_[(size_t)ts] != tileId_[(size_t)ts - 1]) {
                InitContexts();
            } else if (s_.wpp && x == 0) {
                // Contexts of the second CTB of the row above, when it is in this slice.
                if (x + 1 < w_ && y > 0 && CtbAvailable(rs - w_ + 1)) {
                    ctx_ = wppStore_;
                } else {
                    InitContexts();
                }
            } else if (ts == ts0) {
                if (dependent) {
                    ctx_ = dsStore_;
                } else {
                    InitContexts();
                }
            }
            ctbSlice_[(size_t)rs] = sliceAddr_;
            cuLog2_ = s_.log2CuPerCtu[(size_t)rs % s_.log2CuPerCtu.size()];
            if (s_.sao && (saoLuma_ || saoChromaOn_)) {
                Sao(x, y, rs, ts);
            }
            Quadtree(x * ctb, y * ctb, s_.log2Ctb, 0);
            if (s_.wpp && x == 1) {
                wppStore_ = ctx_;
            }
            const bool last = ts + 1 == ts1;
            enc_.EncodeTerminate(last ? 1 : 0);  // end_of_slice_segment_flag
            if (last) {
                enc_.AlignZero();
                ends->push_back(enc_.bytes.size());
                dsStore_ = ctx_;
            } else if ((Tiles() && tileId_[(size_t)ts + 1] != tileId_[(size_t)ts]) ||
                       (s_.wpp && tsToRs_[(size_t)ts + 1] % w_ == 0)) {
                enc_.EncodeTerminate(1);  // end_of_subset_one_bit
                enc_.AlignZero();
                ends->push_back(enc_.bytes.size());
                enc_.InitEncoder();
            }
        }
        return enc_.bytes;
    }

    // sao() of one CTU: merge with the left CTU every fifth CTU (and, when asked,
    // with the one above every seventh), otherwise types cycling through off,
    // band and edge with offsets that use the whole range.
    void Sao(int rx, int ry, int rs, int ts)
    {
        if (rx > 0 && rs > sliceAddr_ && tileId_[(size_t)ts] == tileId_[(size_t)rsToTs_[(size_t)rs - 1]]) {
            const bool merge = rs % 5 == 4;
            enc_.EncodeDecision(ctx_.saoMerge, merge ? 1 : 0);
            if (merge) {
                return;
            }
        }
        if (ry > 0 && rs - w_ >= sliceAddr_ && tileId_[(size_t)ts] == tileId_[(size_t)rsToTs_[(size_t)(rs - w_)]]) {
            const bool merge = s_.saoMergeUp && rs % 7 == 3;
            enc_.EncodeDecision(ctx_.saoMerge, merge ? 1 : 0);
            if (merge) {
                return;
            }
        }
        const int cMax = (1 << (std::min(s_.bitDepth, 10) - 5)) - 1;
        int type = 0;
        for (int c = 0; c < 3; c++) {
            if (c == 0 ? !saoLuma_ : !saoChromaOn_) {
                continue;
            }
            if (c < 2) {
                type = (rs + c) % 3;  // 0 off, 1 band, 2 edge
                enc_.EncodeDecision(ctx_.saoType, type ? 1 : 0);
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

    // Left or above neighbour of a CU for the split-flag context: inside the
    // picture and in an already coded CTB of the same slice and tile.
    bool NeighbourAvailable(int x, int y) const
    {
        if (x < 0 || y < 0) {
            return false;
        }
        return CtbAvailable((y >> s_.log2Ctb) * w_ + (x >> s_.log2Ctb));
    }

    void Quadtree(int x0, int y0, int log2, int depth)
    {
        const int size = 1 << log2;
        bool split;
        if (x0 + size <= s_.width && y0 + size <= s_.height && log2 > 3) {
            split = log2 > cuLog2_;
            if (s_.mixedCus && split && log2 <= s_.log2MaxPcm) {
                split = Next() % 3 != 0;
            }
            const int ctx = (NeighbourAvailable(x0 - 1, y0) && DepthAt(x0 - 1, y0) > depth) +
                            (NeighbourAvailable(x0, y0 - 1) && DepthAt(x0, y0 - 1) > depth);
            enc_.EncodeDecision(ctx_.split[ctx], split ? 1 : 0);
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
            enc_.EncodeDecision(ctx_.partMode, 1);  // PART_2Nx2N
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
                base = s_.dark ? 0 : maxv / 2;
            }
            base = std::min(s_.dark ? step : maxv - 3 * step, std::max(0, base + ((int)(Next() % 9) - 4) * step));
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
    int w_ = 1, h_ = 1;  // picture size in CTBs
    std::vector<int> colBd_, rowBd_, rsToTs_, tsToRs_, tileId_;  // tileId_ by tile-scan address
    std::vector<int> ctbSlice_;  // slice address of each coded CTB of the picture, -1 before
    int sliceAddr_ = 0, curRs_ = 0, qpDelta_ = 0;
    bool lfAcross_ = true, saoLuma_ = true, saoChromaOn_ = true;
    int deblock_ = 0;
    int cuLog2_ = 5;
    int level_[3] = {-1, -1, -1};
    std::vector<int> depth_;
    cabactest::TestEncoder enc_;
    Contexts ctx_, wppStore_, dsStore_;
};

}  // namespace hevcpcm

#endif
