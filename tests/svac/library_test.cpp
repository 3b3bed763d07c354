// Library pictures: the units of a library stream are collected without being
// decoded, replayed when the main stream's sequence header enables library
// pictures, and leave the library picture in the DPB; units out of order are
// refused with their codes.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "threads/svac3d_handle.h"
#include "svac3_run.h"
#include "svac3enc.h"
#include "svac_test_support.h"

namespace {

// A library stream holding one PCM library picture (patch type 12).
std::vector<uint8_t> LibraryStream(const svac3enc::Frame &f, int last_patch_type = svac3enc::kNalLibraryPatch)
{
    svac3enc::StreamOptions so;
    so.width = f.width;
    so.height = f.height;
    svac3enc::StreamWriter w(so);
    w.sequence_header().library_stream_flag = 1;
    w.write_headers();
    svac3enc::PictureHeader ph;
    ph.library_picture_index = 0;
    w.add_unit(svac3enc::kNalPictureHeader, svac3enc::write_picture_header(ph, w.sequence_header(), w.pps()));
    svac3enc::PictureOptions po;
    for (const svac3enc::PatchData &pd : svac3enc::write_picture(w.sequence_header(), w.pps(), po, &f, nullptr)) {
        w.add_unit(last_patch_type, pd.rbsp);
    }
    return w.bytes();
}

std::vector<uint8_t> MainStream(const svac3enc::Frame &f)
{
    svac3enc::StreamOptions so;
    so.width = f.width;
    so.height = f.height;
    svac3enc::StreamWriter w(so);
    w.sequence_header().library_picture_enable_flag = 1;
    svac3enc::PictureOptions po;
    w.add_picture(po, &f);
    return w.bytes();
}

struct Dec {
    Rozo3RivHandle *h = nullptr;
    explicit Dec(uint32_t threads)
    {
        Rozo3RivInitParam p{};
        p.iMaxWidth = 128;
        p.iMaxHeight = 128;
        p.iMaxRefNum = 2;
        p.iBitDepth = 8;
        p.iThreadNum = 2;
        p.eThreadType = threads;
        svactest::use_plain_callbacks(p, true);
        void *hv = nullptr;
        EXPECT_EQ(svac3d_create(&hv, &p), SVAC3D_OK);
        h = static_cast<Rozo3RivHandle *>(hv);
    }
    ~Dec() { svac3d_destroy(h); }
    // Feeds the bytes whole; returns the results and the pictures delivered.
    int Feed(const std::vector<uint8_t> &d, std::vector<uint32_t> *results, bool flush)
    {
        svactest::Svac3Feed feed;
        feed.flushCalls = flush ? 10 : 0;
        const svactest::Svac3Run run = svactest::RunSvac3(h, d, feed, [](const Rozo3RivOutArgs &) {});
        results->insert(results->end(), run.results.begin(), run.results.end());
        return run.pictures;
    }
};

TEST(LibraryPictures, CollectedThenReplayedIntoTheDpb)
{
    const svac3enc::Frame lib = svac3enc::make_test_frame(128, 128, 77);
    const svac3enc::Frame main = svac3enc::make_test_frame(128, 128, 78);
    for (uint32_t threads : {0u, 1u}) {
        Dec d(threads);
        std::vector<uint32_t> results;
        // The library stream alone: stored, nothing decoded, nothing delivered.
        EXPECT_EQ(d.Feed(LibraryStream(lib), &results, false), 0);
        // Sequence header, PPS and picture header are stored; the patch waits
        // in the stream buffer for the next start code.
        EXPECT_EQ(d.h->collect_mode, 1);
        EXPECT_EQ(d.h->collect_state, 3);
        EXPECT_EQ(d.h->lib.nal_num, 3);
        EXPECT_FALSE(d.h->sqh.valid);
        for (uint32_t r : results) {
            EXPECT_TRUE(r == SVAC3D_OK || r == SVAC3D_NEED_MORE) << std::hex << r;
        }
        // The main stream's start code completes the patch (a type-12 patch in
        // state 3 ends the collection); its sequence header replays the four
        // units, then decodes itself.
        results.clear();
        const int pictures = d.Feed(MainStream(main), &results, true);
        EXPECT_GE(pictures, 1);
        EXPECT_EQ(d.h->lib.nal_num, 0) << threads;
        ASSERT_GE(d.h->lib.dpb_index, 0) << threads;
        const Svac3DpbEntry &e = d.h->dpb[d.h->lib.dpb_index];
        const int stride = d.h->frame.luma_stride;
        bool same = true;
        for (int y = 0; y < 128 && same; y++) {
            same = memcmp(e.origin[0] + (size_t)y * stride, lib.y.data() + (size_t)y * 128, 128) == 0;
        }
        EXPECT_TRUE(same) << "library picture in the DPB, threads " << threads;
        EXPECT_TRUE(d.h->sqh.valid);
        EXPECT_TRUE(d.h->sqh.library_picture_enable_flag);
    }
}

TEST(LibraryPictures, UnitsOutOfOrder)
{
    const svac3enc::Frame lib = svac3enc::make_test_frame(128, 128, 5);
    // A library patch of type 18 right after the sequence header (state 1).
    svac3enc::StreamOptions so;
    svac3enc::StreamWriter w(so);
    w.sequence_header().library_stream_flag = 1;
    w.add_unit(svac3enc::kNalSequenceHeader, svac3enc::write_sequence_header(w.sequence_header()));
    svac3enc::PictureOptions po;
    for (const svac3enc::PatchData &pd : svac3enc::write_picture(w.sequence_header(), w.pps(), po, &lib, nullptr)) {
        w.add_unit(svac3enc::kNalLibraryPatchLast, pd.rbsp);
    }
    w.add_unit(svac3enc::kNalPps, svac3enc::write_pps(w.pps(), w.sequence_header()));
    Dec d(0);
    std::vector<uint32_t> results;
    svactest::LogCapture::reset();
    d.Feed(w.bytes(), &results, true);
    EXPECT_NE(std::find(results.begin(), results.end(), SVAC3D_ERR_NAL), results.end());
    bool logged = false;
    for (const std::string &l : svactest::LogCapture::texts()) {
        logged = logged || l.find("dec_obj->collect_state == STATE_NEED_CRR || dec_obj->collect_state == "
                                  "STATE_NEED_CRR_DL") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

}  // namespace
