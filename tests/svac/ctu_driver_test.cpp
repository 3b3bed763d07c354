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

#include "api/svac3d_handle.h"
#include "stream/ctu_driver.h"
#include "svac3enc.h"

namespace {

std::vector<std::string> g_log;
void *Alloc(uint32_t, uint32_t size) { return malloc(size); }
void Free(uint32_t, void *p) { free(p); }
void Log(uint32_t, int32_t, const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    g_log.push_back(buf);
}

struct Handle {
    Rozo3RivHandle *h = nullptr;
    Handle()
    {
        Rozo3RivInitParam p{};
        p.iMaxWidth = 256;
        p.iMaxHeight = 256;
        p.iMaxRefNum = 2;
        p.iBitDepth = 8;
        p.MallocFxn = Alloc;
        p.FreeFxn = Free;
        p.LogFxn = Log;
        void *hv = nullptr;
        EXPECT_EQ(svac3d_create(&hv, &p), SVAC3D_OK);
        h = static_cast<Rozo3RivHandle *>(hv);
        h->sqh.pic_width_in_lcu = 4;
        h->sqh.pic_height_in_lcu = 3;
    }
    ~Handle() { svac3d_destroy(h); }
};

// CTU (1, 1): an intra 16x16 with one TU, a PCM 16x16 without TUs, an intra
// 8x8 group of four 4x4 luma-only blocks with four TUs, and three 8x8 CUs.
void ValidCtu(Svac3CtuRecord *ctu)
{
    memset(ctu, 0, sizeof(*ctu));
    svac3_ctu_set_position(ctu, 1, 1);
    auto add_cu = [&](int x, int y, int log2, int tus, int part) {
        Svac3CuRecord &cu = ctu->cu[ctu->iCUIdx++];
        cu.x0 = 32 + x;
        cu.y0 = 32 + y;
        cu.log2_size = (uint8_t)log2;
        cu.log2_height = (uint8_t)(part == 3 ? 2 : log2);
        cu.part_type = part;
        cu.iTUIdx = tus;
        cu.iQPLuma = cu.iQpCb = cu.iQpCr = 30;
        const int tlog2 = part == 3 ? 2 : log2;
        for (int t = 0; t < tus; t++) {
            Svac3TuRecord &tu = ctu->tu[ctu->tu_count++];
            tu.x0 = cu.x0 + (part == 3 ? 4 * (t & 1) : 0);
            tu.y0 = cu.y0 + (part == 3 ? 4 * (t >> 1) : 0);
            tu.log2_size = (uint8_t)tlog2;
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
        // The bottom is tested with the CU's width: a 16-wide CU 8 high in the
        // CTU's last 8 rows is refused there, an 8-wide CU 32 high in the lower
        // half passes it (and is refused as non-square).
        {"pcu->y0 + cu_size <= ctu->yCtb + ctu->CtbSizeY", [](Svac3CtuRecord *c) {
             c->cu[5].x0 = 32;
             c->cu[5].log2_size = 4;
         }},
        {"CU width and height should be equal", [](Svac3CtuRecord *c) { c->cu[3].log2_height = 5; }},
        {"CU width and height should be equal", [](Svac3CtuRecord *c) { c->cu[0].log2_height = 3; }},
        {"CU width and height should be equal", [](Svac3CtuRecord *c) { c->cu[2].log2_height = 3; }},
        // An inter group whose leaves differ in motion.
        {"CU width and height should be equal", [](Svac3CtuRecord *c) {
             c->cu[2].pred_mode = 1;
             c->cu[2].pu[3].mvd_x = 4;
         }},
        // The first failing check wins: a bad QP before a bad TU area.
        {"pcu->iQPLuma >= 0 && pcu->iQPLuma <= MAX_QP", [](Svac3CtuRecord *c) {
             c->cu[0].iQPLuma = 99;
             c->tu[0].log2_size = 2;
         }},
    };
    Svac3CtuRecord *ctu = &hd.h->ctu;
    ValidCtu(ctu);
    g_log.clear();
    EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_OK);
    EXPECT_TRUE(g_log.empty());
    // An inter group of one motion passes.
    ctu->cu[2].pred_mode = 1;
    EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_OK);
    for (const Refusal &r : table) {
        ValidCtu(ctu);
        r.craft(ctu);
        g_log.clear();
        EXPECT_EQ(check_ctu(hd.h, ctu), SVAC3D_ERR_CU) << r.condition;
        ASSERT_EQ(g_log.size(), 1u) << r.condition;
        EXPECT_NE(g_log[0].find("check_ctu"), std::string::npos) << g_log[0];
        EXPECT_NE(g_log[0].find(std::string("condition ") + r.condition + " not match"), std::string::npos)
            << g_log[0];
    }
}

TEST(CheckCtu, NonSquareIsSkippedOtherRefusalsStopTheCtu)
{
    Handle hd;
    Svac3CtuRecord *ctu = &hd.h->ctu;
    ValidCtu(ctu);
    ctu->cu[0].log2_height = 3;
    bool non_square = false;
    EXPECT_EQ(svac3_check_ctu(hd.h, ctu, &non_square), SVAC3D_ERR_CU);
    EXPECT_TRUE(non_square);
    // The drivers go on: decode and filter report success for this refusal.
    EXPECT_EQ(decode_ctu(hd.h, ctu), SVAC3D_OK);
    EXPECT_EQ(filter_ctu(hd.h, ctu), SVAC3D_OK);
    ValidCtu(ctu);
    ctu->cu[0].iQPLuma = 70;
    EXPECT_EQ(svac3_check_ctu(hd.h, ctu, &non_square), SVAC3D_ERR_CU);
    EXPECT_FALSE(non_square);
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
    p.MallocFxn = Alloc;
    p.FreeFxn = Free;
    p.LogFxn = Log;
    void *h = nullptr;
    EXPECT_EQ(ZM_SVAC3D_Create(&h, &p), SVAC3D_OK);
    std::vector<Out> out;
    auto take = [&](const Rozo3RivOutArgs &o) {
        Out r;
        for (int row = 0; row < o.iHeight; row++) {
            r.y.insert(r.y.end(), o.pY + (size_t)row * o.iYStride, o.pY + (size_t)row * o.iYStride + o.iWidth);
        }
        r.error = o.uiErrorFlag;
        out.push_back(r);
    };
    size_t pos = 0;
    for (bool more = true; more || pos < data.size();) {
        Rozo3RivInArgs in{};
        in.pStream = data.data() + pos;
        in.StreamLen = (uint32_t)(data.size() - pos);
        Rozo3RivOutArgs o{};
        const uint32_t ret = ZM_SVAC3D_DecodeStream(h, &in, &o);
        // A CU wider than the distance to its CTU's bottom is refused and
        // ends its patch; the call reports it and the units after it stay
        // buffered for the next call.
        EXPECT_TRUE(ret == SVAC3D_OK || ret == SVAC3D_NEED_MORE || ret == SVAC3D_ERR_CU) << std::hex << ret;
        pos += o.uiBytesUsed;
        more = o.eDecodeStatus == 0 || ret == SVAC3D_ERR_CU;
        if (o.eDecodeStatus == 0) {
            take(o);
        }
    }
    static const uint8_t kNothing = 0;
    for (int i = 0; i < 100; i++) {
        Rozo3RivInArgs in{};
        in.pStream = &kNothing;
        in.DecodeMode = SVAC3D_DECODE_END;
        Rozo3RivOutArgs o{};
        ZM_SVAC3D_DecodeStream(h, &in, &o);
        if (o.eDecodeStatus != 0) {
            break;
        }
        take(o);
    }
    ZM_SVAC3D_Destroy(h);
    return out;
}

TEST(CheckCtu, NonSquareCusThroughTheWritersBinarySplits)
{
    // Picture 0 and 2 all PCM, picture 1 random syntax with binary splits:
    // its non-square CUs are skipped and raise its own error flag; a CU wider
    // than the rows left to its CTU's bottom is refused, which ends the patch
    // with a failed unit, so the next picture's flag is raised too.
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
    g_log.clear();
    const std::vector<Out> single = DecodeAll(w.bytes(), 0);
    ASSERT_EQ(single.size(), 3u);
    EXPECT_EQ(single[0].error, 0u);
    EXPECT_EQ(single[1].error, 1u);
    EXPECT_EQ(single[2].error, 1u);
    EXPECT_TRUE(single[0].y == f.y);
    EXPECT_TRUE(single[2].y == f.y);
    bool logged = false, bottom = false;
    for (const std::string &l : g_log) {
        logged = logged || l.find("CU width and height should be equal") != std::string::npos;
        bottom = bottom || l.find("pcu->y0 + cu_size <= ctu->yCtb + ctu->CtbSizeY") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_TRUE(bottom);
}

}  // namespace
