// Whole streams from the test-stream writer through the public entry points
// with reconstruction and loop filters in place: all-skip P pictures over a
// PCM picture decode to that picture (the temporal candidate gives zero
// motion and marks the picture), and random-syntax I and P streams with
// deblocking and SAO on give the same pictures with portable kernels and
// SSE4.1 twins, on one thread and on 2, 3 and 4 workers.
//
// The writer has no reconstruction model for residual pictures yet, so the
// random streams are checked for agreement and memory safety, not pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec_common/cpu_probe.h"
#include "svac3d.h"
#include "svac3_run.h"
#include "svac3enc.h"
#include "svac_test_support.h"

namespace {

struct Picture {
    std::vector<uint8_t> y, u, v;
    uint32_t error = 0;
    bool operator==(const Picture &o) const { return y == o.y && u == o.u && v == o.v && error == o.error; }
};

std::vector<Picture> Decode(const std::vector<uint8_t> &data, int w, int h, bool portable, uint32_t threadType,
                            int threads, int extraRows = 0)
{
    // No processor feature at all: the portable table.
    cvx_cpu_set_mask(portable ? 0u : 0xFFFFFFFFu);
    Rozo3RivInitParam p{};
    p.iMaxWidth = w;
    p.iMaxHeight = h + extraRows;
    p.iMaxRefNum = 4;
    p.iBitDepth = 8;
    p.iThreadNum = threads;
    p.eThreadType = threadType;
    p.eOutputOrder = SVAC3D_DECODE_ORDER;
    svactest::use_plain_callbacks(p);
    void *hd = nullptr;
    std::vector<Picture> out;
    const uint32_t created = ZM_SVAC3D_Create(&hd, &p);
    cvx_cpu_set_mask(0xFFFFFFFFu);
    EXPECT_EQ(created, SVAC3D_OK);
    if (created != SVAC3D_OK) return out;
    svactest::Svac3Feed feed;
    feed.flushCalls = 100;
    feed.onCall = [](const svactest::Svac3Call &c) {
        if (!c.flush) {
            EXPECT_TRUE(c.ret == SVAC3D_OK || c.ret == SVAC3D_NEED_MORE) << std::hex << c.ret;
        }
    };
    svactest::RunSvac3(hd, data, feed, [&](const Rozo3RivOutArgs &o) {
        svactest::Svac3Planes p = svactest::CopyPlanes(o);
        out.push_back({std::move(p.y), std::move(p.u), std::move(p.v), p.error});
    });
    ZM_SVAC3D_Destroy(hd);
    return out;
}

TEST(SvacReconStreams, SkipPicturesOverAPcmPictureCopyIt)
{
    for (const auto &size : {std::pair<int, int>{128, 128}, {352, 288}}) {
        const int w = size.first, h = size.second;
        svac3enc::StreamOptions so;
        so.width = w;
        so.height = h;
        svac3enc::StreamWriter writer(so);
        const svac3enc::Frame frame = svac3enc::make_test_frame(w, h, 11);
        svac3enc::PictureOptions pcm;
        pcm.pcm_cu_size = 16;
        writer.add_picture(pcm, &frame);
        svac3enc::PictureOptions skip;
        skip.mode = svac3enc::PictureMode::kSkip;
        skip.picture_type = svac3enc::kPictureP;
        writer.add_picture(skip, nullptr);
        writer.add_picture(skip, nullptr);
        for (uint32_t threadType : {0u, 1u}) {
            const auto pics = Decode(writer.bytes(), w, h, false, threadType, 3);
            ASSERT_EQ(pics.size(), 3u) << w << "x" << h;
            for (size_t i = 0; i < pics.size(); ++i) {
                EXPECT_TRUE(pics[i].y == frame.y && pics[i].u == frame.u && pics[i].v == frame.v)
                    << w << "x" << h << " picture " << i << " thread type " << threadType;
            }
            EXPECT_EQ(pics[0].error, 0u);
            // Skip candidate 0 is the temporal candidate: the collocated blocks
            // are intra (PCM) or zero motion, so the pictures copy it, undamaged.
            EXPECT_EQ(pics[1].error, 0u);
            EXPECT_EQ(pics[2].error, 0u);
        }
    }
}

std::vector<uint8_t> RandomStream(int w, int h, int patchRows, bool cross, uint32_t seed, bool rect = false)
{
    svac3enc::StreamOptions so;
    so.width = w;
    so.height = h;
    so.patch_height_lcu = patchRows;
    svac3enc::StreamWriter writer(so);
    writer.sequence_header().sao_enable_flag = 1;
    writer.sequence_header().cross_patch_loop_filter_flag = cross;
    writer.pps().loop_filter_disable_flag = 0;
    const svac3enc::Frame frame = svac3enc::make_test_frame(w, h, seed);
    svac3enc::PictureOptions pcm;
    pcm.pcm_cu_size = 32;
    pcm.sao[0] = pcm.sao[1] = pcm.sao[2] = true;
    writer.add_picture(pcm, &frame);
    for (int i = 0; i < 4; ++i) {
        svac3enc::PictureOptions po;
        po.mode = svac3enc::PictureMode::kRandom;
        po.picture_type = i == 0 ? svac3enc::kPictureI : svac3enc::kPictureP;
        po.seed = seed * 10 + uint32_t(i);
        po.allow_pcm = i != 1;
        po.sao[0] = po.sao[1] = po.sao[2] = (i % 2) == 0;
        po.sao[1] = i != 3;
        if (rect) {
            // Binary splits and luma-only groups, closed by intra and inter blocks.
            po.rect_rules = true;
            po.allow_binary_split = true;
            po.allow_luma_only = true;
            po.luma_only_inter = true;
        }
        writer.add_picture(po, nullptr);
    }
    return writer.bytes();
}

// Random I and P pictures with deblocking and SAO, two patches, the
// cross-patch flag 0 and 1: the SSE4.1 twins give the portable pictures.
TEST(SvacReconStreams, RandomStreamsAreTheSameWithPortableKernels)
{
    struct Case {
        int w, h, patchRows;
        bool cross;
    } cases[] = {{128, 128, 0, false}, {192, 128, 2, false}, {160, 128, 1, true}, {352, 288, 4, false}};
    for (const Case &c : cases) {
        for (uint32_t seed = 1; seed <= 2; ++seed) {
            const std::vector<uint8_t> stream = RandomStream(c.w, c.h, c.patchRows, c.cross, seed);
            const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " seed " + std::to_string(seed);
            const auto portable = Decode(stream, c.w, c.h, true, 0, 1);
            ASSERT_EQ(portable.size(), 5u) << what;
            EXPECT_TRUE(Decode(stream, c.w, c.h, false, 0, 1) == portable) << what;
        }
    }
}

// The same on 2, 3 and 4 workers; motion vectors reach into the margins of
// every CTU row of the references, the last row of each patch included.
TEST(SvacReconStreams, WorkersGiveTheSingleThreadPictures)
{
    struct Case {
        int w, h, patchRows;
        bool cross;
    } cases[] = {{128, 128, 0, false}, {192, 128, 2, false}, {160, 128, 1, true}, {352, 288, 4, false}};
    for (const Case &c : cases) {
        const std::vector<uint8_t> stream = RandomStream(c.w, c.h, c.patchRows, c.cross, 3);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        const auto single = Decode(stream, c.w, c.h, false, 0, 1);
        ASSERT_EQ(single.size(), 5u) << what;
        for (int threads : {2, 3, 4}) {
            EXPECT_TRUE(Decode(stream, c.w, c.h, false, 1, threads) == single) << what << " workers " << threads;
        }
    }
}

// Binary splits, luma-only groups and the temporal candidate with deblocking
// and SAO on, 1920x1080 in several patches included: the SSE4.1 twins and the
// workers give the portable single-thread pictures, and no picture is flagged.
TEST(SvacReconStreams, RectangularStreamsWithLoopFiltersAgreeEverywhere)
{
    struct Case {
        int w, h, patchRows;
        bool cross;
    } cases[] = {{192, 128, 2, false}, {160, 128, 1, true}, {1920, 1088, 9, false}};
    for (const Case &c : cases) {
        const std::vector<uint8_t> stream = RandomStream(c.w, c.h, c.patchRows, c.cross, 5, true);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        // A handle sized exactly 1920x1088 gets the small stream buffer, which
        // the worker path outgrows with these pictures: size it a little taller.
        const int extra = c.w == 1920 ? 32 : 0;
        const auto portable = Decode(stream, c.w, c.h, true, 0, 1, extra);
        ASSERT_EQ(portable.size(), 5u) << what;
        for (const Picture &p : portable) EXPECT_EQ(p.error, 0u) << what;
        EXPECT_TRUE(Decode(stream, c.w, c.h, false, 0, 1, extra) == portable) << what;
        for (int threads : {2, 4}) {
            EXPECT_TRUE(Decode(stream, c.w, c.h, false, 1, threads, extra) == portable) << what << " workers " << threads;
        }
    }
}

} // namespace
