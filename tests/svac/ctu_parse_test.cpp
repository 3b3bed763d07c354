// Coding-tree parse against the test-stream writer's sidecar: the CTU records
// that parse_ctu fills (SAO, CUs, TUs, coefficient buffer, end-of-patch flag)
// must equal what the writer chose, CTU by CTU, for random syntax and for the
// targeted trees (forced bottom-edge splits, luma-only groups, delta QP).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "threads/svac3d_handle.h"
#include "entropy/coding_tree.h"
#include "entropy/sbac.h"
#include "recon/ctu_driver.h"
#include "svac3enc.h"
#include "svac_test_support.h"

namespace {

// Parses pictures made by the stream writer with the decoder's own parse_ctu and checks the
// records it leaves against the writer's choices. ParseFixture holds one decoder handle per test;
// SetPicture loads header state into it, then ParseAndCompare restarts the entropy engine for each
// patch and passes each parsed CTU to CompareCtu. The handle, its maps and its single CTU record
// are reused across pictures, so SetPicture must run before a picture's first CTU, and a record
// must be compared before the next parse overwrites it. The last test drives the engine by hand to
// cut the data short.
int Log2(int v) { return 31 - __builtin_clz((unsigned)v); }

// A decoder handle with the picture state a patch decode would set up,
// written here field by field from the writer's headers.
class ParseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Rozo3RivInitParam p{};
        // These limits have to cover the largest picture used below, 1280x720, because SetPicture
        // clears and fills the handle's maps without allocating them.
        p.iMaxWidth = 1920;
        p.iMaxHeight = 1088;
        p.iMaxRefNum = 4;
        p.iBitDepth = 8;
        svactest::use_plain_callbacks(p, true);
        void *hv = nullptr;
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use h_ without
        // checking it.
        ASSERT_EQ(svac3d_create(&hv, &p), SVAC3D_OK);
        h_ = static_cast<Rozo3RivHandle *>(hv);
        svactest::LogCapture::reset();
    }
    void TearDown() override { svac3d_destroy(h_); }

    // Does by hand what header decoding would do: the "minus" fields get their bias back, sizes
    // are derived, and the per-picture maps are cleared. It leaves the entropy contexts and the QP
    // predictor to the caller, which sets them once per patch.
    void SetPicture(const svac3enc::SequenceHeader &sh, const svac3enc::Pps &pps, const svac3enc::PictureOptions &o)
    {
        Svac3SeqHeader &q = h_->sqh;
        q.pic_width_in_luma = (int)sh.pic_width_in_luma;
        q.pic_height_in_luma = (int)sh.pic_height_in_luma;
        q.pic_width_in_lcu = sh.width_in_lcu();
        q.pic_height_in_lcu = sh.height_in_lcu();
        q.max_split_times = (int)sh.max_split_times_minus6 + 6;
        q.min_qt_size = (int)sh.min_qt_size_minus2 + 2;
        q.max_bt_size = (int)sh.max_bt_size_minus2 + 2;
        q.patch_width_in_lcu = sh.width_in_lcu();
        q.patch_height_in_lcu = sh.patch_height_lcu();
        q.patch_columns = 1;
        q.patch_rows = sh.patch_rows();
        Svac3FrameState &f = h_->frame;
        f.width = q.pic_width_in_luma;
        f.height = q.pic_height_in_luma;
        // Rounds up so that a partial 4x4 block at the right or bottom edge still has a map entry:
        // a width of 114 gives (114 + 3) / 4 = 29.
        f.width_in_4x4 = (f.width + 3) / 4;
        f.height_in_4x4 = (f.height + 3) / 4;
        f.width_in_lcu = q.pic_width_in_lcu;
        f.height_in_lcu = q.pic_height_in_lcu;
        const size_t n4 = (size_t)f.width_in_4x4 * (size_t)f.height_in_4x4;
        // Tests parse many pictures on one handle, so marks left by the previous picture must go,
        // or the parser could take them for neighbours already decoded in this one.
        memset(f.mode_map, 0xFF, n4);
        // memset counts bytes and this map takes four per 4x4 block, hence n4 * 4; the byte-sized
        // maps need n4.
        memset(f.cu_order_map, 0xFF, n4 * 4);
        memset(f.skip_map, 0, n4);
        f.cur = &h_->dpb[0];
        // 72 bytes are the 18 four-byte counters that ParseAndCompare checks. They add up over the
        // picture, so they have to start at zero.
        memset(f.cur->cu_stat, 0, 72);
        h_->ph.picture_type = (uint8_t)o.picture_type;
        h_->ph.num_ref_idx_active[0] = o.active_refs;
        h_->ph.cb_qp_offset = (int8_t)o.cb_qp_offset;
        h_->ph.cr_qp_offset = (int8_t)o.cr_qp_offset;
        // Per-CU delta QP is in force when the picture QP is not fixed and both the sequence and
        // the picture parameters allow it. The decoder fields below get this combined answer, not
        // the raw PPS flag.
        const bool delta = !pps.fixed_pic_qp_flag && sh.cu_delta_qp_enable_flag && pps.cu_delta_qp_flag;
        const int side = 1 << (pps.log2_cu_qp_group_size_minus3 + 3);
        // The group size is kept as an area in luma samples: a coded value of 0 means a side of 8
        // and an area of 64. Zero means that delta QP is off.
        h_->ph.cu_qp_group_area = delta ? side * side : 0;
        h_->pps.cu_delta_qp_flag = delta ? 1 : 0;
        // A QP fixed at either level, picture or patch, counts as fixed for the whole patch.
        h_->patch.patch_qp_flag = (pps.fixed_pic_qp_flag || o.fixed_qp) ? 1 : 0;
        h_->patch.patch_qp = (uint8_t)o.patch_qp;
        for (int c = 0; c < 3; c++) {
            h_->patch.sao_enable[c] = o.sao[c] ? 1 : 0;
        }
        svac3_sbac_set_pic_type(h_->sbac, o.picture_type);
    }

    // Parses every patch of the picture and compares each CTU with the sidecar.
    void ParseAndCompare(const svac3enc::SequenceHeader &sh, const svac3enc::Pps &pps,
                         const svac3enc::PictureOptions &o, const std::string &what)
    {
        svac3enc::PictureInfo info;
        const svac3enc::Frame frame = svac3enc::make_test_frame((int)sh.horizontal_size, (int)sh.vertical_size, o.seed);
        // The bytes and the expected records come out of the same call, so info describes exactly
        // this stream. The test frame uses the same seed as the syntax choices, which makes a
        // failing picture repeatable from its label.
        std::vector<svac3enc::PatchData> patches = svac3enc::write_picture(sh, pps, o, &frame, &info);
        SetPicture(sh, pps, o);
        const int wl = h_->frame.width_in_lcu, hl = h_->frame.height_in_lcu;
        const int ph = h_->sqh.patch_height_in_lcu;
        // Indexes the sidecar across the whole picture and is not reset per patch. That works
        // because there is a single patch column: going through the patches in order, row by row,
        // is the picture's raster order.
        size_t k = 0;
        for (const svac3enc::PatchData &pd : patches) {
            const size_t hdr_bytes = pd.header_bytes;
            ASSERT_GE(pd.rbsp.size(), hdr_bytes + 2) << what;
            h_->patch.patch_index = pd.patch_index;
            SbacEngine *e = h_->sbac;
            svac3_sbac_ctx_init(e);
            // The patch header is skipped rather than parsed; its content reaches the decoder
            // through SetPicture and the lines below.
            svac3_sbac_set_data(e, pd.rbsp.data() + hdr_bytes, pd.rbsp.data() + pd.rbsp.size());
            // QP prediction restarts in each patch, from the picture QP if that is fixed and from
            // the patch QP otherwise. Without the reset, the first delta of a patch would build on
            // the last CU of the patch before.
            e->pred_qp = pps.fixed_pic_qp_flag ? o.picture_qp : o.patch_qp;
            h_->patch.patch_qp = (uint8_t)e->pred_qp;
            e->dqp_count = 0;
            dec_sbac_init(e);
            const int row0 = pd.patch_index * ph;
            // The last patch may have fewer CTU rows than the others, so its end is cut to the
            // picture height.
            const int row1 = std::min(hl, row0 + ph);
            for (int ry = row0; ry < row1; ry++) {
                for (int rx = 0; rx < wl; rx++, k++) {
                    // Stops before info.ctus is read past its end when the patches cover more CTUs
                    // than the writer recorded.
                    ASSERT_LT(k, info.ctus.size()) << what;
                    Svac3CtuRecord &ctu = h_->ctu;
                    svac3_ctu_set_position(&ctu, rx, ry);
                    update_ctu(h_, &ctu);
                    ASSERT_EQ(parse_ctu(h_, &ctu), SVAC3D_OK) << what << " ctu " << rx << "," << ry;
                    CompareCtu(ctu, info.ctus[k], what + " ctu " + std::to_string(rx) + "," + std::to_string(ry));
                    // An ASSERT inside CompareCtu returns from CompareCtu alone, so the fatal
                    // state has to be tested here to end the picture. The tests do the same after
                    // ParseAndCompare.
                    if (HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
        // Catches the opposite mismatch to the check in the loop: CTUs that the writer recorded
        // but no patch covered.
        EXPECT_EQ(k, info.ctus.size()) << what;
        for (int i = 0; i < 18; i++) {
            EXPECT_EQ(h_->frame.cur->cu_stat[i], info.cu_stat[i]) << what << " counter " << i;
        }
    }

    // Uses ASSERT for positions and counts, which later loops rely on for indexing, and EXPECT for
    // single fields, so one run shows every field that differs in a CTU.
    void CompareCtu(const Svac3CtuRecord &ctu, const svac3enc::CtuInfo &want, const std::string &what)
    {
        ASSERT_EQ(ctu.rx, want.rx) << what;
        ASSERT_EQ(ctu.ry, want.ry) << what;
        // SAO parameters are read from the picture-wide array in raster order, not from the CTU
        // record.
        const Svac3SaoParam &sao = h_->frame.sao[ctu.rx + ctu.ry * h_->frame.width_in_lcu];
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(sao.mode[c], want.sao.mode[c]) << what << " sao mode " << c;
            // The band position is compared in mode 1 and the edge class in mode 2; in other modes
            // the field carries no choice of the writer, so a difference there would mean nothing.
            if (sao.mode[c] == 1) {
                EXPECT_EQ(sao.band_pos[c], want.sao.band_pos[c]) << what;
            }
            if (sao.mode[c] == 2) {
                EXPECT_EQ(sao.eo_class[c], want.sao.eo_class[c]) << what;
            }
            if (sao.mode[c] != 0) {
                for (int i = 0; i < 4; i++) {
                    // The decoder's offsets sit one place higher than the writer's: writer entries
                    // 0 to 3 are decoder entries 1 to 4.
                    EXPECT_EQ(sao.offset[c][i + 1], want.sao.offset[c][i]) << what << " sao offset " << c << "," << i;
                }
            }
        }
        ASSERT_EQ(ctu.iCUIdx, (int)want.cus.size()) << what;
        for (int i = 0; i < ctu.iCUIdx; i++) {
            const Svac3CuRecord &cu = ctu.cu[i];
            const svac3enc::CuInfo &w = want.cus[i];
            const std::string at = what + " cu " + std::to_string(i);
            EXPECT_EQ(cu.x0, w.x0) << at;
            EXPECT_EQ(cu.y0, w.y0) << at;
            EXPECT_EQ(cu.log2_size, w.log2_size) << at;
            // The decoder keeps the height as a logarithm and the writer in samples, so a height
            // of 16 has to match 4. The check is limited to unpartitioned CUs.
            if (w.part_type == 0) {
                EXPECT_EQ(cu.log2_height, Log2(w.height)) << at;
            }
            EXPECT_EQ(cu.pred_mode, w.pred_mode) << at;
            EXPECT_EQ(cu.skip_flag, w.skip_flag) << at;
            EXPECT_EQ(cu.part_type, w.part_type) << at;
            EXPECT_EQ(cu.pcm_flag, w.pcm_flag) << at;
            EXPECT_EQ(cu.iQPLuma, w.qp_luma) << at;
            EXPECT_EQ(cu.iQpCb, w.qp_cb) << at;
            EXPECT_EQ(cu.iQpCr, w.qp_cr) << at;
            EXPECT_EQ(cu.iTUIdx, w.tu_count) << at;
            // Partition type 3 has four blocks, each with its own luma mode or motion; other types
            // use entry 0 alone. The chroma mode is compared once per CU either way.
            const int blocks = cu.part_type == 3 ? 4 : 1;
            if (cu.pred_mode == 0) {
                for (int b = 0; b < blocks; b++) {
                    EXPECT_EQ(cu.intra_luma_mode[b], w.intra_luma_mode[b]) << at << " luma mode " << b;
                }
                EXPECT_EQ(cu.intra_chroma_mode, w.intra_chroma_mode) << at;
            } else {
                for (int b = 0; b < blocks; b++) {
                    EXPECT_EQ(cu.pu[b].direct_skip, w.pu[b].direct_skip) << at << " pu " << b;
                    EXPECT_EQ(cu.pu[b].skip_index, w.pu[b].skip_index) << at << " pu " << b;
                    EXPECT_EQ(cu.pu[b].ref_idx, w.pu[b].ref_idx) << at << " pu " << b;
                    EXPECT_EQ(cu.pu[b].mvd_x, w.pu[b].mvd_x) << at << " pu " << b;
                    EXPECT_EQ(cu.pu[b].mvd_y, w.pu[b].mvd_y) << at << " pu " << b;
                }
            }
        }
        ASSERT_EQ(ctu.tu_count, (int)want.tus.size()) << what;
        for (int t = 0; t < ctu.tu_count; t++) {
            const Svac3TuRecord &tu = ctu.tu[t];
            const svac3enc::TuInfo &w = want.tus[t];
            const std::string at = what + " tu " + std::to_string(t);
            EXPECT_EQ(tu.x0, w.x0) << at;
            EXPECT_EQ(tu.y0, w.y0) << at;
            EXPECT_EQ(tu.log2_size, w.log2_size) << at;
            EXPECT_EQ(tu.cbf_y, w.cbf_y) << at;
            EXPECT_EQ(tu.cbf_cb, w.cbf_cb) << at;
            EXPECT_EQ(tu.cbf_cr, w.cbf_cr) << at;
            for (int c = 0; c < 3; c++) {
                EXPECT_EQ(tu.coef_extent[c], w.coef_extent[c]) << at << " extent " << c;
                EXPECT_EQ(tu.region_width[c], w.region_width[c]) << at << " width " << c;
            }
        }
        // Compares the entire buffer, not just the coded blocks, so coefficients left over from
        // the previous CTU also fail. ASSERT ends at the first difference instead of printing one
        // message per coefficient.
        for (int i = 0; i < SVAC3_COEF_BUF_NUM; i++) {
            ASSERT_EQ(ctu.coef[i], want.coef[i]) << what << " coefficient " << i;
        }
        EXPECT_EQ(ctu.end_of_patch, want.end_of_patch) << what;
    }

    Rozo3RivHandle *h_ = nullptr;
};

// Sets the mode, type and seed alone; other options keep their defaults until the calling test
// changes them.
svac3enc::PictureOptions Random(uint32_t seed, int type)
{
    svac3enc::PictureOptions o;
    o.mode = svac3enc::PictureMode::kRandom;
    o.picture_type = type;
    o.seed = seed;
    return o;
}

TEST_F(ParseFixture, PcmPicturesAtEverySize)
{
    // Mixes whole and partial CTUs: 128 and 352 are multiples of 32, while 720 leaves 16 lines
    // over, 200 and 136 leave 8 samples, and 114 is not even a multiple of 8.
    const int sizes[][2] = {{128, 128}, {114, 114}, {352, 288}, {1280, 720}, {200, 136}};
    for (const auto &s : sizes) {
        for (int cu : {8, 16, 32}) {
            svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(s[0], s[1]);
            svac3enc::Pps pps;
            svac3enc::PictureOptions o;
            o.pcm_cu_size = cu;
            ParseAndCompare(sh, pps, o, std::to_string(s[0]) + "x" + std::to_string(s[1]) + " pcm " + std::to_string(cu));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_F(ParseFixture, RandomSyntaxIntraAndInter)
{
    for (uint32_t seed = 1; seed <= 12; seed++) {
        for (int type : {svac3enc::kPictureI, svac3enc::kPictureP}) {
            svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(256, 208);
            svac3enc::Pps pps;
            svac3enc::PictureOptions o = Random(seed, type);
            // Cycles through one to three active references: seed 1 gives 2, seed 2 gives 3 and
            // seed 3 gives 1.
            o.active_refs = 1 + (int)(seed % 3);
            // The two low seed bits pick the SAO components, so four seeds in a row cover luma
            // alone, chroma alone, both and neither.
            o.sao[0] = seed & 1;
            o.sao[1] = o.sao[2] = (seed & 2) != 0;
            ParseAndCompare(sh, pps, o, "random seed " + std::to_string(seed) + " type " + std::to_string(type));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_F(ParseFixture, RandomSyntaxWithDeltaQpAndChromaOffsets)
{
    for (uint32_t seed = 20; seed <= 27; seed++) {
        svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(160, 128);
        sh.cu_delta_qp_enable_flag = 1;
        svac3enc::Pps pps;
        // SetPicture turns delta QP on only if this flag is 0 and the two enabling flags are 1, so
        // all three are set here.
        pps.fixed_pic_qp_flag = 0;
        pps.cu_delta_qp_flag = 1;
        svac3enc::PictureOptions o = Random(seed, seed & 1 ? svac3enc::kPictureI : svac3enc::kPictureP);
        o.fixed_qp = false;
        o.patch_qp = 10 + (int)seed;
        if (seed == 20) {
            o.patch_qp = 10;
            // The sum 10 - 40 = -30 lies below the QP range and wraps round by 64 to 34.
            o.dqp_script = {-40, 5, -3};  // -40 on a predictor of 10 gives 34
        }
        // The offsets vary with the seed, Cb from -2 to 2 and Cr from 0 to 3: seed 20 gives -2 and
        // 3, seed 23 gives 1 and 0.
        o.cb_qp_offset = (int)seed % 5 - 2;
        o.cr_qp_offset = 3 - (int)seed % 4;
        ParseAndCompare(sh, pps, o, "delta qp seed " + std::to_string(seed));
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(ParseFixture, BinarySplitsAndLumaOnlyGroups)
{
    // Non-square CUs and 4-wide / 4-high luma-only blocks with their chroma
    // unit, after an intra or an inter last block.
    for (uint32_t seed = 60; seed <= 71; seed++) {
        // Both sides are multiples of 32, so no CTU crosses the picture edge and non-square blocks
        // come from chosen splits, not forced ones.
        svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(192, 160);
        svac3enc::Pps pps;
        svac3enc::PictureOptions o = Random(seed, seed & 1 ? svac3enc::kPictureI : svac3enc::kPictureP);
        o.allow_binary_split = true;
        o.rect_rules = true;
        // Groups closing after an inter block read no chroma mode.
        o.allow_luma_only = true;
        o.luma_only_inter = true;
        o.active_refs = 2;
        ParseAndCompare(sh, pps, o, "binary splits seed " + std::to_string(seed));
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(ParseFixture, SeveralPatchesAndForcedBottomSplits)
{
    // 720 lines: the last CTU row is 16 high, forced into 32x16 nodes.
    svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(320, 720);
    // Gives patches of 7 CTU rows. The picture has 23 rows, so patches 0 to 2 take 7 each and
    // patch 3 covers rows 21 and 22.
    sh.patch_height_minus1 = 6;
    svac3enc::Pps pps;
    for (uint32_t seed = 40; seed <= 43; seed++) {
        svac3enc::PictureOptions o = Random(seed, svac3enc::kPictureI);
        ParseAndCompare(sh, pps, o, "720 lines seed " + std::to_string(seed));
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(ParseFixture, PcmRunningIntoTheEndOfTheData)
{
    // The patch data ends 100 bytes into the first 32x32 PCM CU: the samples
    // read so far are kept, the rest of the block stays zero, and the
    // warning names the PCM reader.
    svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(128, 128);
    svac3enc::Pps pps;
    svac3enc::PictureOptions o;
    const svac3enc::Frame frame = svac3enc::make_test_frame(128, 128, 4);
    svac3enc::PictureInfo info;
    std::vector<svac3enc::PatchData> patches = svac3enc::write_picture(sh, pps, o, &frame, &info);
    ASSERT_EQ(patches.size(), 1u);
    SetPicture(sh, pps, o);
    const svac3enc::PatchData &pd = patches[0];
    SbacEngine *e = h_->sbac;
    svac3_sbac_ctx_init(e);
    // Find where the first CU's samples start: they equal the frame's first row.
    const uint8_t *data = pd.rbsp.data() + pd.header_bytes;
    const size_t size = pd.rbsp.size() - pd.header_bytes;
    size_t start = 0;
    // PCM samples lie in the stream as plain bytes, so the first 32 samples of the frame can be
    // searched for directly. The bound keeps memcmp inside the payload.
    while (start + 32 <= size && memcmp(data + start, frame.y.data(), 32) != 0) {
        start++;
    }
    // If the search finds nothing, start + 32 ends up beyond size and the test stops here.
    ASSERT_LT(start + 32, size);
    svac3_sbac_set_data(e, data, data + start + 100);
    e->pred_qp = o.patch_qp;
    dec_sbac_init(e);
    Svac3CtuRecord &ctu = h_->ctu;
    svac3_ctu_set_position(&ctu, 0, 0);
    update_ctu(h_, &ctu);
    // Emptied right before the parse, so that the warning checked below must come from this call.
    svactest::LogCapture::reset();
    // The status is left unchecked because the test is about what the record and the log hold
    // after the data runs out.
    parse_ctu(h_, &ctu);
    ASSERT_GE(ctu.iCUIdx, 1);
    EXPECT_EQ(ctu.cu[0].pcm_flag, 1);
    for (int i = 0; i < 100; i++) {
        // The block is stored 32 samples wide and the frame 128 wide. The 100 bytes are three full
        // rows and four samples of the fourth, so i = 99 is row 3, column 3, frame index 387.
        ASSERT_EQ(ctu.coef[i], frame.y[(size_t)(i / 32) * 128 + (size_t)(i % 32)]) << i;
    }
    for (int i = 100; i < 1024; i++) {
        ASSERT_EQ(ctu.coef[i], 0) << i;
    }
    bool warned = false;
    // Both texts must be in the same message: the reader's name and the condition that failed.
    for (const std::string &l : svactest::LogCapture::texts()) {
        warned = warned || (l.find("parse_pcm") != std::string::npos &&
                            l.find("sbac->bstream < sbac->bs_end") != std::string::npos);
    }
    EXPECT_TRUE(warned);
}

}  // namespace
