// Decoded picture buffer: reference marking, list building, the missing
// reference, the distinct-reference check, a full DPB and the output rules.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "threads/svac3d_handle.h"
#include "stream/svac3_dpb.h"
#include "stream/svac3_header_parsers.h"
#include "svac3enc.h"
#include "svac_test_support.h"

using namespace svactest;
using svac3enc::Bytes;

namespace {

class Dpb : public ::testing::Test {
protected:
    void SetUp() override
    {
        Allocator::reset();
        LogCapture::reset();
    }
    void TearDown() override
    {
        if (hd_)
            ZM_SVAC3D_Destroy(hd_);
        EXPECT_EQ(Allocator::live(), 0);
        Allocator::reset();
    }
    void create(int refs)
    {
        Rozo3RivInitParam p = default_params(128, 128);
        p.iMaxRefNum = refs;
        ASSERT_EQ(ZM_SVAC3D_Create(&hd_, &p), 0u);
        h = static_cast<Rozo3RivHandle *>(hd_);
    }
    // One access unit per picture of the writer's stream, decoded in turn.
    std::vector<uint32_t> decode(const svac3enc::StreamWriter &sw, std::vector<Rozo3RivOutArgs> *outs = nullptr,
                                 size_t from_au = 0)
    {
        const Bytes &b = sw.bytes();
        const auto &off = sw.unit_offsets();
        std::vector<size_t> cuts;
        bool seen = false;
        for (size_t o : off) {
            if ((b[o + 5] & 31) == 3) {
                if (seen)
                    cuts.push_back(o);
                seen = true;
            }
        }
        cuts.push_back(b.size());
        std::vector<uint32_t> codes;
        size_t start = 0;
        size_t n = 0;
        for (size_t c : cuts) {
            if (n++ < from_au) {
                start = c;
                continue;
            }
            Rozo3RivInArgs in{b.data() + start, static_cast<uint32_t>(c - start), 0, 0};
            Rozo3RivOutArgs o{};
            codes.push_back(ZM_SVAC3D_DecodeAU(hd_, &in, &o));
            if (outs)
                outs->push_back(o);
            start = c;
        }
        return codes;
    }
    // A P picture whose header codes list 0 as the given distances with the
    // given active count.
    static void add_p(svac3enc::StreamWriter &sw, std::vector<int> distances, int active)
    {
        svac3enc::PictureHeader ph;
        ph.doi = static_cast<uint32_t>(sw.next_doi());
        ph.picture_coding_type = svac3enc::kPictureP;
        ph.ref_pic_list_sps_flag[0] = ph.ref_pic_list_sps_flag[1] = 0;
        ph.rpl[0] = svac3enc::RefPicListSet::from_distances(distances);
        ph.num_ref_idx_active_override_flag = 1;
        ph.num_ref_active_minus1 = static_cast<uint32_t>(active - 1);
        // Intra CUs only: the DPB is under test, not motion (whose temporal
        // candidate flags its picture on its own).
        svac3enc::PictureOptions po;
        po.mode = svac3enc::PictureMode::kRandom;
        po.picture_type = svac3enc::kPictureP;
        po.allow_inter = false;
        po.allow_pcm = false;
        po.seed = ph.doi + 1;
        sw.add_picture(po, nullptr, &ph);
    }
    static void add_i(svac3enc::StreamWriter &sw, const svac3enc::Frame &f) { sw.add_picture({}, &f); }
    int entry_of_doi(int doi)
    {
        for (int i = 0; i < h->max_dpb; ++i)
            if (h->dpb[i].post_order && h->dpb[i].doi == doi && (h->dpb[i].is_ref || h->dpb[i].wait_output))
                return i;
        return -1;
    }
    // The last posted entry: the picture just decoded.
    Svac3DpbEntry &last()
    {
        int best = 0;
        for (int i = 0; i < h->max_dpb; ++i)
            if (h->dpb[i].post_order > h->dpb[best].post_order)
                best = i;
        return h->dpb[best];
    }
    void expect_no_self_reference(const Svac3DpbEntry &e)
    {
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < SVAC3_MAX_PB_SIZE; ++i)
                EXPECT_NE(e.refs.dpb_index[l][i], e.own_index) << "list " << l << " slot " << i;
    }
    svac3enc::StreamWriter writer()
    {
        svac3enc::StreamOptions so;
        so.width = so.height = 128;
        return svac3enc::StreamWriter(so);
    }
    void *hd_ = nullptr;
    Rozo3RivHandle *h = nullptr;
};

TEST_F(Dpb, MarkingKeepsEveryListedPictureNotOnlyTheActiveOnes)
{
    create(4);
    auto sw = writer();
    auto f = svac3enc::make_test_frame(128, 128, 1);
    add_i(sw, f);              // doi 0
    add_p(sw, {1}, 1);         // doi 1
    add_p(sw, {1}, 1);         // doi 2: doi 0 is no longer named
    add_p(sw, {1, 2, 3}, 1);   // doi 3: names 2, 1, 0 (only 2 active)
    const auto codes = decode(sw);
    for (uint32_t c : codes)
        EXPECT_EQ(c, 0u);
    // doi 0 was released by picture 2's header; 1 and 2 are kept by picture
    // 3's list although only the first entry is active.
    EXPECT_EQ(entry_of_doi(0), -1);
    ASSERT_GE(entry_of_doi(1), 0);
    ASSERT_GE(entry_of_doi(2), 0);
    EXPECT_TRUE(h->dpb[entry_of_doi(1)].is_ref);
    EXPECT_TRUE(h->dpb[entry_of_doi(2)].is_ref);
    const Svac3DpbEntry &p3 = last();
    EXPECT_EQ(p3.doi, 3);
    EXPECT_EQ(p3.refs.num[0], 1);
    EXPECT_EQ(p3.refs.dpb_index[0][0], entry_of_doi(2));
    EXPECT_EQ(p3.error_flag[0], 0);
    expect_no_self_reference(p3);
}

TEST_F(Dpb, ListTakesEveryEntryWithTheValueAndWrapsAt256)
{
    create(4);
    // White-box: two held entries with the same dtr both become references.
    auto sw = writer();
    auto f = svac3enc::make_test_frame(128, 128, 1);
    add_i(sw, f);
    decode(sw);
    Svac3PicHeader &ph = h->ph;
    for (int i : {0, 1}) {
        h->dpb[i].is_ref = 1;
        h->dpb[i].decoded = 1;
        h->dpb[i].dtr = -1;
        h->dpb[i].out_display_index = 10 + i;
        h->dpb[i].post_order = 1 + i;
    }
    ph.picture_type = 2;
    ph.doi = 0;
    ph.rpl_l0 = Svac3RefPicList{};
    ph.rpl_l0.ref_pic_num = 1;
    ph.rpl_l0.ref_pics[0] = 1;  // 0 - 1 = -1: the pictures held from before the wrap
    ph.num_ref_idx_active[0] = 1;
    svac3_dpb_make_rpl_doi(&ph);
    EXPECT_EQ(ph.rpl_doi_l0[0], -1);
    h->frame.cur = &h->dpb[2];
    svac3_dpb_refp_list_init(h);
    EXPECT_EQ(h->dpb[2].refs.num[0], 2);
    EXPECT_EQ(h->dpb[2].refs.dpb_index[0][0], 0);
    EXPECT_EQ(h->dpb[2].refs.dpb_index[0][1], 1);
    EXPECT_EQ(h->dpb[2].refs.display_index[0][1], 11);
    EXPECT_EQ(h->dpb[2].error_flag[0], 0);
    h->frame.cur = nullptr;
    // The wrap lowers every held entry by 256: 255 becomes -1.
    h->dpb[3].is_ref = 1;
    h->dpb[3].dtr = 255;
    h->dpb[4].wait_output = 1;
    h->dpb[4].dtr = 254;
    h->dpb[5].dtr = 253;
    svac3_dpb_minus_cycle(h);
    EXPECT_EQ(h->dpb[3].dtr, -1);
    EXPECT_EQ(h->dpb[4].dtr, -2);
    EXPECT_EQ(h->dpb[5].dtr, 253);
}

TEST_F(Dpb, AStreamStartingWithAPPictureUsesTheGreyPicture)
{
    create(2);
    auto sw = writer();
    add_p(sw, {1}, 1);
    std::vector<Rozo3RivOutArgs> outs;
    const auto codes = decode(sw, &outs);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(outs[0].eDecodeStatus, 0);
    EXPECT_EQ(outs[0].iPicType, 1);
    EXPECT_EQ(outs[0].uiErrorFlag, 1u);  // this picture's own flag, not the next one's
    const Svac3DpbEntry &p = last();
    EXPECT_EQ(p.refs.num[0], 1);
    EXPECT_EQ(p.refs.dpb_index[0][0], h->grey_index);
    expect_no_self_reference(p);
    const Svac3DpbEntry &g = h->dpb[h->grey_index];
    EXPECT_EQ(g.origin[0][0], 128);
    EXPECT_EQ(g.origin[1][17], 128);
    EXPECT_EQ(g.origin[2][-1], 128);
    // The next picture starts clean.
    add_p(sw, {1}, 1);
    outs.clear();
    decode(sw, &outs);
    EXPECT_EQ(outs.back().uiErrorFlag, 0u);
}

TEST_F(Dpb, AMissingReferenceTakesTheLatestDecodedPicture)
{
    create(4);
    auto sw = writer();
    auto f = svac3enc::make_test_frame(128, 128, 1);
    add_i(sw, f);             // doi 0
    add_p(sw, {1}, 1);        // doi 1
    add_p(sw, {1}, 1);        // doi 2
    add_p(sw, {5, 1, 2}, 1);  // doi 3: its one active entry names doi -2; 2 and 1 stay held
    std::vector<Rozo3RivOutArgs> outs;
    decode(sw, &outs);
    ASSERT_EQ(outs.size(), 4u);
    EXPECT_EQ(outs[2].uiErrorFlag, 0u);
    EXPECT_EQ(outs[3].uiErrorFlag, 1u);
    const Svac3DpbEntry &p = last();
    ASSERT_EQ(p.refs.num[0], 1);
    ASSERT_GE(entry_of_doi(2), 0);
    EXPECT_EQ(p.refs.dpb_index[0][0], entry_of_doi(2));  // the most recently posted
    expect_no_self_reference(p);

    // Nothing named is held any more: the grey picture.
    add_p(sw, {9}, 1);
    outs.clear();
    decode(sw, &outs, 4);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].uiErrorFlag, 1u);
    EXPECT_EQ(last().refs.dpb_index[0][0], h->grey_index);
    expect_no_self_reference(last());
}

TEST_F(Dpb, SomeFoundSomeMissing)
{
    create(4);
    auto sw = writer();
    auto f = svac3enc::make_test_frame(128, 128, 1);
    add_i(sw, f);             // doi 0
    add_p(sw, {1}, 1);        // doi 1
    add_p(sw, {1, 7}, 2);     // doi 2: 1 found, -5 missing
    std::vector<Rozo3RivOutArgs> outs;
    decode(sw, &outs);
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[2].uiErrorFlag, 1u);
    const Svac3DpbEntry &p = last();
    const int d1 = entry_of_doi(1);
    ASSERT_GE(d1, 0);
    ASSERT_EQ(p.refs.num[0], 2);
    EXPECT_EQ(p.refs.dpb_index[0][0], d1);
    EXPECT_EQ(p.refs.dpb_index[0][1], d1);  // the latest decoded reference stands in
    for (int i = 2; i < SVAC3_MAX_PB_SIZE; ++i)
        EXPECT_EQ(p.refs.dpb_index[0][i], d1) << i;
    expect_no_self_reference(p);
}

TEST_F(Dpb, MaxRefNumZeroRefusesEveryPatchOfAPPicture)
{
    create(0);
    EXPECT_EQ(h->max_dpb, 2);
    auto sw = writer();
    auto f = svac3enc::make_test_frame(128, 128, 1);
    add_i(sw, f);
    add_p(sw, {1}, 1);
    const auto codes = decode(sw);
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(codes[1], SVAC3D_ERR_REFNUM);
    EXPECT_TRUE(LogCapture::contains("ref_num 1 more than 0\n", 0));
}

TEST_F(Dpb, DistinctReferencesAreCountedOnce)
{
    create(1);
    // Two active entries naming the same picture count as one reference.
    Svac3PicHeader &ph = h->ph;
    ph = Svac3PicHeader{};
    ph.doi = 5;
    ph.rpl_l0.ref_pic_num = 3;
    ph.rpl_l0.ref_pics[0] = 1;
    ph.rpl_l0.ref_pics[1] = 1;
    ph.rpl_l0.ref_pics[2] = 2;
    svac3_dpb_make_rpl_doi(&ph);
    ph.num_ref_idx_active[0] = 2;
    EXPECT_EQ(svac3_check_ref(h), 0u);
    ph.num_ref_idx_active[0] = 3;
    EXPECT_EQ(svac3_check_ref(h), SVAC3D_ERR_REFNUM);
    EXPECT_TRUE(LogCapture::contains("ref_num 2 more than 1\n", 0));
}

TEST_F(Dpb, AFullBufferRefusesThePicture)
{
    create(1);
    auto sw = writer();
    auto f = svac3enc::make_test_frame(128, 128, 1);
    add_i(sw, f);
    add_i(sw, f);
    decode(sw);
    // Waiting pictures are not released by marking, so the DPB stays full.
    for (int i = 0; i < h->max_dpb; ++i)
        h->dpb[i].wait_output = 1;
    EXPECT_EQ(svac3_dpb_get_empty_frm(h), -1);
    add_i(sw, f);
    const auto codes = decode(sw, nullptr, 2);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes.back(), SVAC3D_ERR_FAIL);
    EXPECT_TRUE(LogCapture::contains("decodec_new_pic : no free DPB entry\n", 0));
    h->max_dpb = 0;
    EXPECT_EQ(svac3_dpb_get_empty_frm(h), -1);
    Rozo3RivOutArgs o{};
    EXPECT_EQ(svac3_dpb_display_pic(h, 1, &o), -1);
    h->max_dpb = 3;
}

TEST_F(Dpb, LibraryPictureInAndOut)
{
    create(2);
    // A picture posted in a library stream becomes the library picture.
    h->sqh.library_stream_flag = 1;
    h->ph = Svac3PicHeader{};
    h->ph.library_picture_index = 4;
    h->ph.picture_type = 1;
    h->frame.cur = &h->dpb[1];
    h->lib.cur_is_library = 1;
    ASSERT_EQ(decodec_post_pic(h), 0u);
    EXPECT_EQ(h->lib.dpb_index, 1);
    EXPECT_EQ(h->lib.library_index, 4);
    EXPECT_EQ(h->lib.empty, 0);
    EXPECT_EQ(h->dpb[1].is_ref, 1);
    EXPECT_EQ(h->dpb[1].wait_output, 0);  // library units: never shown
    // Main stream: a P picture whose list-0 entry is the library picture.
    h->sqh.library_stream_flag = 0;
    h->sqh.library_picture_enable_flag = 1;
    Svac3PicHeader &ph = h->ph;
    ph = Svac3PicHeader{};
    ph.picture_type = 2;
    ph.display_index = 30;
    ph.rpl_l0.ref_pic_num = 1;
    ph.rpl_l0.library_flag[0] = 1;
    ph.rpl_l0.ref_pics[0] = 4;
    ph.num_ref_idx_active[0] = 1;
    h->frame.cur = &h->dpb[0];
    h->dpb[0].own_index = 0;
    svac3_dpb_refp_list_init(h);
    EXPECT_EQ(h->dpb[0].refs.num[0], 1);
    EXPECT_EQ(h->dpb[0].refs.dpb_index[0][0], 1);
    EXPECT_EQ(h->dpb[0].refs.display_index[0][0], 29);
    EXPECT_EQ(h->dpb[0].error_flag[0], 0);
    // Counted once however often it is named.
    ph.rpl_l0.ref_pic_num = 2;
    ph.rpl_l0.library_flag[1] = 1;
    ph.rpl_l0.ref_pics[1] = 4;
    ph.num_ref_idx_active[0] = 2;
    h->max_ref_num = 1;
    EXPECT_EQ(svac3_check_ref(h), 0u);
    // Marking never releases the library picture.
    svac3_dpb_mark_refp(h);
    EXPECT_EQ(h->dpb[1].is_ref, 1);
    // A library index that is not the stored one stops the list.
    ph.rpl_l0.ref_pics[0] = 5;
    ph.num_ref_idx_active[0] = 1;
    LogCapture::reset();
    svac3_dpb_refp_list_init(h);
    EXPECT_TRUE(LogCapture::lines().size() >= 1);
    EXPECT_NE(LogCapture::lines()[0].text.find("ref_lib_index == svac3_ctx->pb_libpic_library_index"), std::string::npos);
    for (int i = 0; i < SVAC3_MAX_PB_SIZE; ++i)
        EXPECT_NE(h->dpb[0].refs.dpb_index[0][i], 0);
    h->frame.cur = nullptr;
    // Out: the next library picture replaces it.
    svac3_dpb_move_ref_lib_out(h);
    EXPECT_EQ(h->lib.dpb_index, -1);
    EXPECT_EQ(h->lib.library_index, -1);
    EXPECT_EQ(h->lib.empty, 1);
    EXPECT_EQ(h->dpb[1].is_ref, 0);
    svac3_dpb_move_ref_lib_out(h);  // nothing stored: nothing happens
    EXPECT_EQ(h->lib.empty, 1);
}

TEST_F(Dpb, OutputRules)
{
    create(4);
    // Entries by hand: display index, dtr, delay.
    struct E { int idx, disp, dtr, delay; } es[] = {{0, 7, 3, 0}, {1, 5, 4, 2}, {2, 5, 1, 0}, {3, 9, 2, 9}};
    for (const auto &e : es) {
        Svac3DpbEntry &d = h->dpb[e.idx];
        d.wait_output = 1;
        d.out_display_index = e.disp;
        d.dtr = e.dtr;
        d.doi = e.dtr;
        d.output_delay = e.delay;
        d.picture_type = e.idx == 3 ? 7 : 2;
    }
    h->ph.doi = 4;
    Rozo3RivOutArgs o{};
    // Display order (rule 0): only entries whose dtr + delay <= 4; the
    // smallest display index, the higher entry on a tie (entry 2 over none:
    // entry 1 is not due yet).
    ASSERT_EQ(svac3_dpb_display_pic(h, 0, &o), 0);
    EXPECT_EQ(o.uiDecOrderIdx, 1u);
    EXPECT_EQ(o.iPicType, 1);
    ASSERT_EQ(svac3_dpb_display_pic(h, 0, &o), 0);
    EXPECT_EQ(o.uiDecOrderIdx, 3u);
    EXPECT_EQ(svac3_dpb_display_pic(h, 0, &o), -1);
    // Drain (rule 1): the rest by display index.
    ASSERT_EQ(svac3_dpb_display_pic(h, 1, &o), 0);
    EXPECT_EQ(o.uiDecOrderIdx, 4u);
    ASSERT_EQ(svac3_dpb_display_pic(h, 1, &o), 0);
    EXPECT_EQ(o.uiDecOrderIdx, 2u);
    EXPECT_EQ(o.iPicType, 3);  // a stored type outside 1..3
    EXPECT_EQ(svac3_dpb_display_pic(h, 1, &o), -1);
    // Equal display indices: the higher entry first.
    h->dpb[0].wait_output = h->dpb[1].wait_output = 1;
    h->dpb[0].out_display_index = h->dpb[1].out_display_index = 3;
    ASSERT_EQ(svac3_dpb_display_pic(h, 1, &o), 0);
    EXPECT_EQ(o.pY, h->dpb[1].out_origin[0]);
}

} // namespace
