// CTU driver: check_ctu refuses crafted records in its order, each refusal
// logged with its condition; non-square CUs are refused but skipped, so the
// picture decodes on and is flagged as damaged.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "threads/svac3d_handle.h"
#include "recon/ctu_driver.h"
#include "svac3_run.h"
#include "svac3enc.h"
#include "svac_test_support.h"

namespace {

struct Handle {
    Rozo3RivHandle *h = nullptr;
    Handle()
    {
        Rozo3RivInitParam p{};
        p.iMaxWidth = 256;
        p.iMaxHeight = 256;
        p.iMaxRefNum = 2;
        p.iBitDepth = 8;
        svactest::use_plain_callbacks(p, true);
        void *hv = nullptr;
        EXPECT_EQ(svac3d_create(&hv, &p), SVAC3D_OK);
        h = static_cast<Rozo3RivHandle *>(hv);
        h->sqh.pic_width_in_lcu = 4;
        h->sqh.pic_height_in_lcu = 3;
    }
    ~Handle() { svac3d_destroy(h); }
};

// CTU (1, 1): an intra 16x16 with one TU, a PCM 16x16 without TUs, an intra
// 8x8 group of four 4x4 luma-only blocks with four TUs, three 8x8 CUs and two
// 16x8 CUs of a binary split.
void ValidCtu(Svac3CtuRecord *ctu)
{
    memset(ctu, 0, sizeof(*ctu));
    svac3_ctu_set_position(ctu, 1, 1);
    auto add_cu = [&](int x, int y, int log2, int tus, int part, int log2h = -1) {
        Svac3CuRecord &cu = ctu->cu[ctu->iCUIdx++];
        cu.x0 = 32 + x;
        cu.y0 = 32 + y;
        cu.log2_size = (uint8_t)log2;
        cu.log2_height = (uint8_t)(log2h < 0 ? log2 : log2h);
        cu.part_type = part;
        cu.iTUIdx = tus;
        cu.iQPLuma = cu.iQpCb = cu.iQpCr = 30;
        if (part == 3) {
            cu.group_split = SVAC3_GROUP_QUAD;
            for (int b = 0; b < 4; b++) {
                cu.sub_tu[b] = (int8_t)b;
                cu.sub_qp[b] = 30;
            }
        }
        const int tlog2 = part == 3 ? 2 : log2;
        for (int t = 0; t < tus; t++) {
            Svac3TuRecord &tu = ctu->tu[ctu->tu_count++];
            tu.x0 = cu.x0 + (part == 3 ? 4 * (t & 1) : 0);
            tu.y0 = cu.y0 + (part == 3 ? 4 * (t >> 1) : 0);
            tu.log2_size = (uint8_t)tlog2;
            tu.log2_height = (uint8_t)(part == 3 ? 2 : cu.log2_height);
        }
    };
    add_cu(0, 0, 4, 1, 0);
    Svac3CuRecord &pcm = ctu->cu[ctu->iCUIdx];
    add_cu(16, 0, 4, 0, 0);
    pcm.pcm_flag = 1;
    pcm.intra_luma_mode[0] = 33;
    add_cu(0, 16, 3, 4, 3);
    add_cu(8, 16, 3, 1, 0);
    add_cu(0, 24, 3, 1, 0);
    add_cu(8, 24, 3, 1, 0);
    add_cu(16, 16, 4, 1, 0, 3);
    add_cu(16, 24, 4, 1, 0, 3);
}

struct Refusal {
    const char *condition;
    std::function<void(Svac3CtuRecord *)> craft;
};

TEST(CheckCtu, RefusalTable)
{
    Handle hd;
    const Refusal table[] = {
        {"ctu->iCUIdx > 0", [](Svac3CtuRecord *c) { c->iCUIdx = 0; }},
        {"ctu->iCUIdx <= MAX_CU_NUM_IN_LCU", [](Svac3CtuRecord *c) { c->iCUIdx = 65; }},
        {"ctu->rx < ctx->sqh.pic_width_in_lcu", [](Svac3CtuRecord *c) { c->rx = 4; }},
        {"ctu->ry < ctx->sqh.pic_height_in_lcu", [](Svac3CtuRecord *c) { c->ry = 3; }},
        {"cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE", [](Svac3CtuRecord *c) { c->cu[3].log2_size = 2; }},
        {"cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE", [](Svac3CtuRecord *c) { c->cu[0].log2_size = 6; }},
        {"pcu->x0 >= ctu->xCtb && pcu->y0 >= ctu->yCtb", [](Svac3CtuRecord *c) { c->cu[2].y0 = 31; }},
        {"pcu->x0 + cu_size <= ctu->xCtb + ctu->CtbSizeY", [](Svac3CtuRecord *c) { c->cu[1].x0 = 32 + 24; }},
        {"pcu->y0 + cu_size <= ctu->yCtb + ctu->CtbSizeY", [](Svac3CtuRecord *c) { c->cu[5].y0 = 32 + 28; }},
        {"pcu->iQPLuma >= 0 && pcu->iQPLuma <= MAX_QP", [](Svac3CtuRecord *c) { c->cu[4].iQPLuma = 64; }},
        {"pcu->iQpCb >= 0 && pcu->iQpCb <= MAX_QP", [](Svac3CtuRecord *c) { c->cu[4].iQpCb = 200; }},
        {"pcu->iQpCr >= 0 && pcu->iQpCr <= MAX_QP", [](Svac3CtuRecord *c) { c->cu[0].iQpCr = 255; }},
        {"pcu->iTUIdx <= MAX_TU_NUM_IN_LCU", [](Svac3CtuRecord *c) { c->cu[0].iTUIdx = 257; }},
        {"(toatal_tu_area_in_ctu == tmp_cu_area)", [](Svac3CtuRecord *c) { c->tu[0].log2_size = 3; }},
        {"ctu_area <= MAX_CTB_SIZE * MAX_CTB_SIZE", [](Svac3CtuRecord *c) {
             c->cu[1].log2_size = c->cu[1].log2_height = 5;
             c->cu[1].x0 = 32;
         }},
        // Heights count: a 16x32 CU in the lower half runs out of the CTU.
        {"pcu->y0 + cu_size <= ctu->yCtb + ctu->CtbSizeY", [](Svac3CtuRecord *c) { c->cu[3].log2_height = 5; }},
        {"pcu->y0 + cu_size <= ctu->yCtb + ctu->CtbSizeY", [](Svac3CtuRecord *c) { c->cu[7].log2_height = 4; }},
        // No CU side below 8 (a 16x4 block exists only inside a group).
        {"cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE", [](Svac3CtuRecord *c) { c->cu[6].log2_height = 2; }},
        {"cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE", [](Svac3CtuRecord *c) { c->cu[6].log2_height = 6; }},
        // The TU of a 16x8 CU recorded as 16x16, or as 8x8.
        {"(toatal_tu_area_in_ctu == tmp_cu_area)", [](Svac3CtuRecord *c) { c->tu[8].log2_height = 4; }},
        {"(toatal_tu_area_in_ctu == tmp_cu_area)", [](Svac3CtuRecord *c) { c->tu[8].log2_size = 3; }},
        // A group with more TU records than blocks of its split.
        {"(toatal_tu_area_in_ctu == tmp_cu_area)", [](Svac3CtuRecord *c) { c->cu[2].group_split = SVAC3_GROUP_VER; }},
        // The areas add up past the CTU: a 32x16 in place of a 16x16.
        {"ctu_area <= MAX_CTB_SIZE * MAX_CTB_SIZE", [](Svac3CtuRecord *c) {
             c->cu[1].log2_size = 5;
             c->cu[1].log2_height = 4;
             c->cu[1].x0 = 32;
         }},
        // The first failing check wins: a bad QP before a bad TU area.
        {"pcu->iQPLuma >= 0 && pcu->iQPLuma <= MAX_QP", [](Svac3CtuRecord *c) {
             c->cu[0].iQPLuma = 99;
             c->tu[0].log2_size = 2;
         }},
    };
    Svac3CtuRecord *ctu = &hd.h->ctu;
    ValidCtu(ctu);
    svactest::LogCapture::reset();
    EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_OK);
    EXPECT_TRUE(svactest::LogCapture::texts().empty());
    // Inter groups pass, also with blocks of different motion and mode.
    ctu->cu[2].pred_mode = 1;
    EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_OK);
    ctu->cu[2].pu[3].mvd_x = 4;
    ctu->cu[2].sub_pred_mode[1] = 0;
    EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_OK);
    for (const Refusal &r : table) {
        ValidCtu(ctu);
        r.craft(ctu);
        svactest::LogCapture::reset();
        EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_ERR_CU) << r.condition;
        ASSERT_EQ(svactest::LogCapture::texts().size(), 1u) << r.condition;
        EXPECT_NE(svactest::LogCapture::texts()[0].find("check_ctu"), std::string::npos) << svactest::LogCapture::texts()[0];
        EXPECT_NE(svactest::LogCapture::texts()[0].find(std::string("condition ") + r.condition + " not match"), std::string::npos)
            << svactest::LogCapture::texts()[0];
    }
}

TEST(CheckCtu, RectangularCusAreReconstructedOtherRefusalsStopTheCtu)
{
    Handle hd;
    Svac3CtuRecord *ctu = &hd.h->ctu;
    ValidCtu(ctu);
    ctu->cu[0].log2_height = 3;  // a 16x8 CU whose TU is 16x16: refused
    EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_ERR_CU);
    ctu->tu[0].log2_height = 3;  // and with its TU of 16x8: accepted
    EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_OK);
    ValidCtu(ctu);
    ctu->cu[0].iQPLuma = 70;
    EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_ERR_CU);
    EXPECT_EQ(decode_ctu(hd.h, ctu), SVAC3D_ERR_CU);
    EXPECT_EQ(filter_ctu(hd.h, ctu), SVAC3D_ERR_CU);
}

struct Out {
    std::vector<uint8_t> y;
    uint32_t error = 0;
};

std::vector<Out> DecodeAll(const std::vector<uint8_t> &data, uint32_t threads)
{
    Rozo3RivInitParam p{};
    p.iMaxWidth = 192;
    p.iMaxHeight = 160;
    p.iMaxRefNum = 2;
    p.iBitDepth = 8;
    p.iThreadNum = 3;
    p.eThreadType = threads;
    svactest::use_plain_callbacks(p, true);
    void *h = nullptr;
    EXPECT_EQ(ZM_SVAC3D_Create(&h, &p), SVAC3D_OK);
    std::vector<Out> out;
    svactest::Svac3Feed feed;
    feed.flushCalls = 100;
    // A CU wider than the distance to its CTU's bottom is refused and ends its
    // patch; the call reports it and the units after it stay buffered for the
    // next call.
    feed.onCall = [](const svactest::Svac3Call &c) {
        if (!c.flush) {
            EXPECT_TRUE(c.ret == SVAC3D_OK || c.ret == SVAC3D_NEED_MORE || c.ret == SVAC3D_ERR_CU) << std::hex << c.ret;
        }
    };
    svactest::RunSvac3(h, data, feed, [&](const Rozo3RivOutArgs &o) {
        const svactest::Svac3Planes p = svactest::CopyPlanes(o);
        out.push_back({p.y, p.error});
    });
    ZM_SVAC3D_Destroy(h);
    return out;
}

TEST(CheckCtu, NonSquareCusThroughTheWritersBinarySplits)
{
    // Picture 0 and 2 all PCM, picture 1 random syntax with binary splits:
    // every CTU passes the check, so no picture is flagged.
    svac3enc::StreamOptions so;
    so.width = 192;
    so.height = 160;
    svac3enc::StreamWriter w(so);
    const svac3enc::Frame f = svac3enc::make_test_frame(192, 160, 3);
    svac3enc::PictureOptions pcm;
    w.add_picture(pcm, &f);
    svac3enc::PictureOptions bt;
    bt.mode = svac3enc::PictureMode::kRandom;
    bt.allow_binary_split = true;
    bt.rect_rules = true;
    bt.seed = 9;
    const svac3enc::PictureInfo info = w.add_picture(bt, &f);
    w.add_picture(pcm, &f);
    bool any_non_square = false;
    for (const auto &c : info.ctus) {
        for (const auto &cu : c.cus) {
            any_non_square = any_non_square || (cu.part_type == 0 && cu.width != cu.height);
        }
    }
    ASSERT_TRUE(any_non_square);
    for (uint32_t threads : {0u, 1u}) {
        svactest::LogCapture::reset();
        const std::vector<Out> out = DecodeAll(w.bytes(), threads);
        ASSERT_EQ(out.size(), 3u);
        for (const Out &o : out) {
            EXPECT_EQ(o.error, 0u) << threads;
        }
        EXPECT_TRUE(out[0].y == f.y);
        EXPECT_TRUE(out[2].y == f.y);
        // The binary-split picture is the writer's model of it.
        const svac3enc::Frame want =
            svac3enc::reconstruct_picture(info, nullptr, 192, 160, w.sequence_header().patch_height_lcu());
        EXPECT_TRUE(out[1].y == want.y) << threads;
        for (const std::string &l : svactest::LogCapture::texts()) {
            EXPECT_EQ(l.find("check_ctu"), std::string::npos) << l;
        }
    }
}

}  // namespace
