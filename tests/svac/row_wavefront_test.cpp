// Row wavefront in thread mode: a parse failure in one row makes every later
// row give up without a hang, and the damaged picture is flagged; the next
// picture decodes exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "svac3d.h"
#include "svac3_run.h"
#include "svac3enc.h"
#include "svac_test_support.h"
#include "threads/pool.h"

namespace {

struct Out {
    std::vector<uint8_t> y;
    uint32_t error;
};

TEST(RowWavefront, ParseErrorInRowFiveOfTwenty)
{
    svac3enc::StreamOptions so;
    so.width = 320;
    so.height = 640;  // 20 CTU rows, one patch
    svac3enc::StreamWriter w(so);
    std::vector<svac3enc::Frame> frames;
    for (uint32_t i = 0; i < 3; i++) {
        frames.push_back(svac3enc::make_test_frame(320, 640, 11 + i));
        svac3enc::PictureOptions po;
        po.pcm_cu_size = 16;
        w.add_picture(po, &frames.back());
    }
    for (int threads : {2, 3, 4}) {
        Rozo3RivInitParam p{};
        p.iMaxWidth = 320;
        p.iMaxHeight = 640;
        p.iMaxRefNum = 2;
        p.iBitDepth = 8;
        p.iThreadNum = threads;
        p.eThreadType = 1;
        svactest::use_plain_callbacks(p);
        void *h = nullptr;
        ASSERT_EQ(ZM_SVAC3D_Create(&h, &p), SVAC3D_OK);
        std::vector<Out> out;
        // The first picture's rows fail from row 5 on; the fault is taken
        // away once that picture has been decoded.
        svac3_inject_row_parse_error(5);
        const std::vector<uint8_t> &d = w.bytes();
        svactest::Svac3Feed feed;
        feed.pieces = {40000};
        feed.flushCalls = 10;
        feed.onCall = [&](const svactest::Svac3Call &c) {
            if (!c.flush && c.pos + c.out.uiBytesUsed > w.unit_offsets()[5]) {
                svac3_inject_row_parse_error(-1);  // picture 0's patch is queued, not yet decoded
            }
        };
        const std::vector<uint32_t> results = svactest::RunSvac3(h, d, feed, [&](const Rozo3RivOutArgs &o) {
            const svactest::Svac3Planes p = svactest::CopyPlanes(o);
            out.push_back({p.y, p.error});
        }).results;
        svac3_inject_row_parse_error(-1);
        ZM_SVAC3D_Destroy(h);
        // The row's failure reaches the caller once, as one thread reports a
        // refused CTU; decoding goes on with the next picture.
        int failures = 0;
        for (uint32_t r : results) {
            EXPECT_TRUE(r == SVAC3D_OK || r == SVAC3D_NEED_MORE || r == SVAC3D_ERR_CU) << std::hex << r;
            failures += r == SVAC3D_ERR_CU;
        }
        EXPECT_EQ(failures, 1) << threads;
        ASSERT_EQ(out.size(), 3u) << threads;
        EXPECT_EQ(out[0].error, 1u) << threads;
        // Rows 0..4 were reconstructed before the failure; the failing row
        // and every later row gave up.
        const size_t row5 = (size_t)5 * 32 * 320;
        EXPECT_TRUE(std::equal(frames[0].y.begin(), frames[0].y.begin() + (long)((size_t)4 * 32 * 320), out[0].y.begin()))
            << threads;
        EXPECT_FALSE(std::equal(frames[0].y.begin() + (long)row5, frames[0].y.end(), out[0].y.begin() + (long)row5))
            << threads;
        EXPECT_TRUE(out[1].y == frames[1].y) << threads;
        EXPECT_TRUE(out[2].y == frames[2].y) << threads;
        EXPECT_EQ(out[2].error, 0u) << threads;  // the handle's flag went to picture 1, set up after the failure
    }
}

}  // namespace
