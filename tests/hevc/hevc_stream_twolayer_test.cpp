// Two-layer (second view) syntax and reference lists, on streams written by
// the test bit writer: neither FFmpeg 5.1 nor x265 knows this syntax, so these
// check the decoder against the standard's rules as this writer encodes them,
// not against another implementation.
#include <gtest/gtest.h>

#include "hevc_bitwriter.h"
#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

struct Entry {
    int poc, layer, isLt;
};
struct SliceLists {
    int layer, poc;
    std::vector<Entry> l0;
};

uint32_t Record(void *ctx, V265UvuHandle *h)
{
    auto *v = static_cast<std::vector<SliceLists> *>(ctx);
    SliceLists s{h->nal.nuh_layer_id, h->frame.curPic->poc, {}};
    for (int i = 0; i < h->slice.RefPicList0.count; i++) {
        s.l0.push_back({h->slice.RefPicList0.poc[i], h->slice.RefPicList0.layerId[i],
                        h->slice.RefPicList0.isLongTerm[i]});
    }
    v->push_back(s);
    h->frame.curPic->state = 1;
    return 0;
}

struct TwoLayer {
    VpsSpec vps;
    int pictures = 3;
    int defaultRefLayersActive = 0;

    std::vector<uint8_t> Bytes() const
    {
        VpsSpec v = vps;
        v.maxLayersMinus1 = 1;
        v.maxLayerId = 1;
        v.numLayerSetsMinus1 = 1;
        v.viewId[0] = 3;
        v.viewId[1] = 5;
        v.repHeight = 48;
        v.defaultRefLayersActive = defaultRefLayersActive;
        SpsSpec s0;
        SpsSpec s1;
        s1.layer = 1;
        s1.multiLayerExt = 1;
        s1.id = 1;
        PpsSpec p0;
        PpsSpec p1;
        p1.layer = 1;
        p1.id = 1;
        p1.spsId = 1;
        p1.multilayerExt = 1;
        std::vector<uint8_t> d;
        Append(d, v.Write());
        Append(d, s0.Write());
        Append(d, s1.Write());
        Append(d, p0.Write());
        Append(d, p1.Write());
        for (int poc = 0; poc < pictures; poc++) {
            SliceSpec b;  // base layer: IDR then P pictures
            if (poc > 0) {
                b.nalType = 1;
                b.sliceType = 1;
                b.pocLsb = poc;
                b.deltaPocs = {-1};
            }
            Append(d, b.Write());
            SliceSpec e;  // layer 1: P pictures predicted from the base picture of the same access unit
            e.layer = 1;
            e.ppsId = 1;
            e.sliceType = 1;
            e.writeInterLayer = defaultRefLayersActive ? 0 : 1;
            e.pocLsb = poc;
            if (poc == 0) {
                e.nalType = 19;
                e.pocLsbAlways = 1;
            } else {
                e.nalType = 1;
                e.deltaPocs = {-1};
                e.overrideRefs = 1;
                e.numRefL0 = 2;
            }
            Append(d, e.Write());
        }
        return d;
    }
};

TEST(TwoLayer, ExtensionValuesAreParsed)
{
    TwoLayer t;
    V265UvuInitParam p = DefaultParam(601);
    p.uiOutputLayer = 1;
    Decoder dec(p);
    dec.Feed(t.Bytes(), 0);
    EXPECT_TRUE(dec.errors.empty()) << std::hex << (dec.errors.empty() ? 0 : dec.errors[0]);
    const VpsRecord *v = dec.h()->vps[0];
    ASSERT_TRUE(v->valid);
    EXPECT_EQ(v->vps_max_layers_minus1, 1u);
    EXPECT_EQ(v->NumDirectRefLayers[1], 1u);
    EXPECT_EQ(v->NumDirectRefLayers[0], 0u);
    EXPECT_EQ(v->IdDirectRefLayer[1][0], 0u);
    EXPECT_EQ(v->ViewId[0], 3u);
    EXPECT_EQ(v->ViewId[1], 5u);
    EXPECT_EQ(v->max_one_active_ref_layer_flag, 1);
    EXPECT_EQ(v->default_ref_layers_active_flag, 0);
    EXPECT_EQ(v->NumOutputLayerSets, 2u);
    EXPECT_EQ(v->NumNecessaryLayers[1], 2u);
    EXPECT_EQ(v->rep_format[0].pic_height_vps_in_luma_samples, 48u);
    // The layer-1 SPS takes its format from the VPS rep_format.
    const SpsRecord *s1 = dec.h()->sps[1];
    ASSERT_TRUE(s1->valid);
    EXPECT_EQ(s1->MultiLayerExtSpsFlag, 1);
    EXPECT_EQ(s1->pic_width_in_luma_samples, 64u);
    EXPECT_EQ(s1->pic_height_in_luma_samples, 48u);
    EXPECT_EQ(s1->BitDepthY, 8);
    EXPECT_EQ(s1->sps_max_dec_pic_buffering[0], 5u);  // from the first SPS slot
    const PpsRecord *p1 = dec.h()->pps[1];
    ASSERT_TRUE(p1->valid);
    EXPECT_EQ(p1->pps_multilayer_extension_flag, 1);
    EXPECT_EQ(p1->num_ref_loc_offsets, 1u);
    EXPECT_EQ(p1->scaled_ref_layer_offset[0], -1);
    EXPECT_EQ(p1->scaled_ref_layer_offset[3], 2);
    // Output layer 1: its pictures, with the rep_format size.
    ASSERT_EQ(dec.pics.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(dec.pics[i].layer, 1);
        EXPECT_EQ(dec.pics[i].poc, i);
        EXPECT_EQ(dec.pics[i].height, 48);
    }
}

TEST(TwoLayer, InterLayerReferencesJoinTheLists)
{
    for (int defaultActive : {0, 1}) {
        TwoLayer t;
        t.defaultRefLayersActive = defaultActive;
        V265UvuInitParam p = DefaultParam(602);
        p.uiOutputLayer = 1;
        Decoder dec(p);
        std::vector<SliceLists> lists;
        dec.h()->sliceDataFxn = Record;
        dec.h()->sliceDataCtx = &lists;
        dec.Feed(t.Bytes(), 0);
        EXPECT_TRUE(dec.errors.empty()) << defaultActive;
        ASSERT_EQ(lists.size(), 6u);
        EXPECT_EQ(dec.h()->vps[0]->default_ref_layers_active_flag, defaultActive);
        // Access unit 0: the layer-1 IDR predicts from the base picture only (long-term, layer 0).
        EXPECT_EQ(lists[1].layer, 1);
        ASSERT_EQ(lists[1].l0.size(), 1u);
        EXPECT_EQ(lists[1].l0[0].poc, 0);
        EXPECT_EQ(lists[1].l0[0].layer, 0);
        EXPECT_EQ(lists[1].l0[0].isLt, 1);
        // Later access units: StCurrBefore (layer 1's previous picture), then inter-layer subset 0.
        for (int au = 1; au < 3; au++) {
            const SliceLists &s = lists[2 * au + 1];
            EXPECT_EQ(s.layer, 1);
            EXPECT_EQ(s.poc, au);
            ASSERT_EQ(s.l0.size(), 2u);
            EXPECT_EQ(s.l0[0].poc, au - 1);
            EXPECT_EQ(s.l0[0].layer, 1);
            EXPECT_EQ(s.l0[0].isLt, 0);
            EXPECT_EQ(s.l0[1].poc, au);
            EXPECT_EQ(s.l0[1].layer, 0);
            EXPECT_EQ(s.l0[1].isLt, 1);
            // The base layer's own lists hold only base pictures.
            const SliceLists &b = lists[2 * au];
            ASSERT_EQ(b.l0.size(), 1u);
            EXPECT_EQ(b.l0[0].layer, 0);
            EXPECT_EQ(b.l0[0].poc, au - 1);
        }
        // Marking is per layer: each layer keeps its last picture and the one its set names (POC 1),
        // and the base pictures are not unmarked by the layer-1 pictures' sets.
        std::set<int> ref0, ref1;
        for (int i = 0; i < dec.h()->maxRefNum + 2; i++) {
            const DpbEntry &e = dec.h()->dpb[i];
            if (e.flags & DPB_FLAG_REF) {
                (e.layerId ? ref1 : ref0).insert(e.poc);
            }
        }
        EXPECT_EQ(ref0, (std::set<int>{1, 2}));
        EXPECT_EQ(ref1, (std::set<int>{1, 2}));
    }
}

TEST(TwoLayer, OutputLayerAndSwitch)
{
    TwoLayer t;
    const auto d = t.Bytes();
    struct {
        uint32_t mvc, layer;
        int wantLayer;
    } cases[] = {{1, 0, 0}, {0, 0, 0}, {1, 1, 1}};
    for (const auto &c : cases) {
        V265UvuInitParam p = DefaultParam(603);
        p.uiMvcEnable = c.mvc;
        p.uiOutputLayer = c.layer;
        Decoder dec(p);
        std::vector<SliceLists> lists;
        dec.h()->sliceDataFxn = Record;
        dec.h()->sliceDataCtx = &lists;
        dec.Feed(d, 0);
        EXPECT_TRUE(dec.errors.empty());
        ASSERT_EQ(dec.pics.size(), 3u) << c.mvc << c.layer;
        for (const auto &pic : dec.pics) {
            EXPECT_EQ(pic.layer, c.wantLayer);
        }
        // Without the second layer being decoded its units are dropped before any parsing.
        EXPECT_EQ(lists.size(), c.layer ? 6u : 3u);
    }
}

TEST(TwoLayer, ViewIdLengthZeroWithTwoViewsIsRefused)
{
    TwoLayer t;
    t.vps.viewIdLen = 0;
    Decoder dec(DefaultParam(604));
    dec.Feed(t.Bytes(), 0);
    bool found = false;
    for (const auto &l : Rec(604).logs) {
        found |= l.second == "IH265D_Decode : uiNumViews is 2, it should be in the range of 0~2!\n";
    }
    EXPECT_TRUE(found);
    ASSERT_FALSE(dec.errors.empty());
    EXPECT_EQ(dec.errors[0], 0xF0404002u);
}

TEST(TwoLayer, IndependentLayerWithoutPocLsb)
{
    // Layer 1 without reference layers and poc_lsb_not_present_flag 1: its IDR codes no POC LSBs.
    TwoLayer t;
    t.vps.directDependency = 0;
    t.vps.pocLsbNotPresent = 1;
    t.pictures = 1;
    std::vector<uint8_t> d;
    {
        VpsSpec v = t.vps;
        v.maxLayersMinus1 = 1;
        v.maxLayerId = 1;
        v.numLayerSetsMinus1 = 1;
        Append(d, v.Write());
        SpsSpec s0;
        Append(d, s0.Write());
        SpsSpec s1;
        s1.layer = 1;
        s1.multiLayerExt = 1;
        s1.id = 1;
        Append(d, s1.Write());
        PpsSpec p0;
        Append(d, p0.Write());
        PpsSpec p1;
        p1.layer = 1;
        p1.id = 1;
        p1.spsId = 1;
        Append(d, p1.Write());
        Append(d, SliceSpec{}.Write());
        SliceSpec e;
        e.layer = 1;
        e.ppsId = 1;
        Append(d, e.Write());
    }
    V265UvuInitParam p = DefaultParam(605);
    p.uiOutputLayer = 1;
    Decoder dec(p);
    dec.Feed(d, 0);
    EXPECT_TRUE(dec.errors.empty()) << std::hex << (dec.errors.empty() ? 0 : dec.errors[0]);
    EXPECT_EQ(dec.h()->vps[0]->poc_lsb_not_present_flag[1], 1);
    EXPECT_EQ(dec.h()->vps[0]->NumDirectRefLayers[1], 0u);
    ASSERT_EQ(dec.pics.size(), 1u);
    EXPECT_EQ(dec.pics[0].layer, 1);
}

}  // namespace
