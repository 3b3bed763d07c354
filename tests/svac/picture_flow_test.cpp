// The single-thread picture flow end to end: all-PCM pictures written by the
// test-stream writer decode through both entry points to exactly the source
// (cropped); chunking does not change what comes out; the output record, the
// user values, the status codes and the DPB follow their rules.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "threads/svac3d_handle.h"
#include "stream/svac3_dpb.h"
#include "svac3_run.h"
#include "svac3enc.h"
#include "svac_test_support.h"

using namespace svactest;
using svac3enc::Bytes;

namespace {

// An owning copy of one output record. The planes are stored packed, without stride padding, so
// they can be compared directly with the vectors of a source frame, and they stay valid when the
// decoder reuses or frees its own planes.
struct Picture {
    uint32_t doi;
    int type;
    uint64_t user;
    uint32_t error;
    int w, h;
    Bytes y, u, v;
};

// The record must describe a delivered picture (decode status 0), because the plane pointers are
// read without a check.
Picture grab(const Rozo3RivOutArgs &o)
{
    Picture p{o.uiDecOrderIdx, o.iPicType, o.ullUserValue, o.uiErrorFlag, o.iWidth, o.iHeight, {}, {}, {}};
    // Only the visible width is taken from each row and the pointer advances by the stride. At
    // width 176 and stride 320, the last 144 bytes of each step are skipped.
    for (int r = 0; r < o.iHeight; ++r)
        p.y.insert(p.y.end(), o.pY + r * o.iYStride, o.pY + r * o.iYStride + o.iWidth);
    // Chroma has half the luma size in both directions, so a 114 x 114 picture gives two planes of
    // 57 x 57.
    for (int r = 0; r < o.iHeight / 2; ++r) {
        p.u.insert(p.u.end(), o.pU + r * o.iUVStride, o.pU + r * o.iUVStride + o.iWidth / 2);
        p.v.insert(p.v.end(), o.pV + r * o.iUVStride, o.pV + r * o.iUVStride + o.iWidth / 2);
    }
    return p;
}

// Access units: everything up to and including a picture's last patch, split
// at each picture header (the first one carries the parameter sets).
std::vector<Bytes> split_access_units(const svac3enc::StreamWriter &sw)
{
    const Bytes &b = sw.bytes();
    const auto &off = sw.unit_offsets();
    std::vector<Bytes> aus;
    size_t start = 0;
    bool seen_picture = false;
    for (size_t i = 0; i < off.size(); ++i) {
        // An offset points at a four-byte start code, so +4 and +5 are the two header bytes. The
        // unit type is in the low five bits of the second one.
        const int type = b[off[i] + 5] & 31;
        if (type == 3) {
            // The first picture header makes no cut, which keeps the parameter sets in front of it
            // in the first access unit. Any unit between two pictures likewise stays at the end of
            // the earlier one's piece.
            if (seen_picture) {
                aus.emplace_back(b.begin() + start, b.begin() + off[i]);
                start = off[i];
            }
            seen_picture = true;
        }
    }
    // The last picture has no header after it to trigger a cut, so the remainder is added here. A
    // stream without picture headers comes back as one piece.
    aus.emplace_back(b.begin() + start, b.end());
    return aus;
}

// Owns one decoder at a time and checks for leaks around each test. `hd_` is the handle passed to
// the API and `hnd` is the same pointer with its type, used to look at internal state; both change
// with every create().
class Flow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Allocator::reset();
        LogCapture::reset();
    }
    void TearDown() override
    {
        // Tests need no cleanup of their own. The destroy has to come before the live-allocation
        // check below, or the decoder's own memory would count as a leak.
        if (hd_) {
            EXPECT_EQ(ZM_SVAC3D_Destroy(hd_), 0u);
        }
        EXPECT_EQ(Allocator::live(), 0);
        Allocator::reset();
    }
    // Can be called repeatedly within a test; the previous decoder is destroyed first, so no
    // buffered bytes, slots or error state carry over. A failed assertion here leaves only this
    // function, not the calling test.
    void create(int w, int h, uint32_t order = SVAC3D_DECODE_ORDER, int refs = 2)
    {
        if (hd_)
            ZM_SVAC3D_Destroy(hd_);
        Rozo3RivInitParam p = default_params(w, h);
        p.eOutputOrder = order;
        p.iMaxRefNum = refs;
        ASSERT_EQ(ZM_SVAC3D_Create(&hd_, &p), 0u);
        hnd = static_cast<Rozo3RivHandle *>(hd_);
    }
    // Byte stream in chunks (sizes from `chunk`, cycling), each presented until
    // it is all taken (a picture may come out before that), then the flush.
    std::vector<Picture> decode_stream(const Bytes &s, const std::vector<size_t> &chunk, bool check_codes = true)
    {
        std::vector<Picture> out;
        Svac3Feed feed;
        feed.pieces = chunk;
        feed.firstUserValue = 1;
        // Checks the contract of each call while the pictures themselves are collected by the
        // callback given to RunSvac3 below.
        feed.onCall = [&](const Svac3Call &c) {
            if (c.flush) {
                EXPECT_EQ(c.ret, 0u);
                EXPECT_EQ(c.out.uiBytesUsed, 0u);
                // A flush may still hand out a picture (status 0) or report that nothing is left
                // (status 2); any other status fails.
                if (c.out.eDecodeStatus != 2) {
                    EXPECT_EQ(c.out.eDecodeStatus, 0);
                }
            } else if (!(c.ret == SVAC3D_OK && c.out.eDecodeStatus == 0)) {
                // Streams with a refused unit turn this off, since such a call returns an error
                // code instead of the usual 1 with status 1.
                if (check_codes) {
                    EXPECT_EQ(c.ret, 1u);
                    EXPECT_EQ(c.out.eDecodeStatus, 1);
                }
                // A dropped unit leaves the rest buffered; otherwise the chunk is all taken.
                if (c.ret == SVAC3D_OK || c.ret == 1u) {
                    EXPECT_EQ(c.out.uiBytesUsed, c.in.StreamLen);
                }
            }
        };
        RunSvac3(hd_, s, feed, [&](const Rozo3RivOutArgs &o) { out.push_back(grab(o)); });
        return out;
    }
    // Feeds one access unit per call. Without `codes`, a call that gives no picture is a failure;
    // with it, the return values are recorded and judging them is left to the caller.
    std::vector<Picture> decode_aus(const std::vector<Bytes> &aus, std::vector<uint32_t> *codes = nullptr)
    {
        std::vector<Picture> out;
        Bytes all;
        Svac3Units units;
        for (const auto &a : aus) {
            // Ranges are half-open and taken before the bytes are appended: units of 100 and 60
            // bytes become {0, 100} and {100, 160}.
            units.push_back({all.size(), all.size() + a.size()});
            all.insert(all.end(), a.begin(), a.end());
        }
        Svac3Feed feed;
        feed.units = &units;
        feed.firstUserValue = 100;
        // No flush is made, so each picture has to come out of the very call that brought its
        // access unit.
        feed.flushCalls = 0;
        feed.onCall = [&](const Svac3Call &c) {
            if (codes)
                codes->push_back(c.ret);
            if (c.ret == 0 && c.out.eDecodeStatus == 0)
                out.push_back(grab(c.out));
            else if (!codes)
                ADD_FAILURE() << "access unit gave " << std::hex << c.ret << " status " << c.out.eDecodeStatus;
        };
        // The picture callback is empty because onCall has already stored the pictures; collecting
        // here as well would duplicate them.
        RunSvac3(hd_, all, feed, [](const Rozo3RivOutArgs &) {});
        return out;
    }
    void *hd_ = nullptr;
    Rozo3RivHandle *hnd = nullptr;
};

// A size mismatch returns before the planes are compared. The planes are compared as a boolean so
// that a failure names the plane instead of printing samples.
void expect_picture(const Picture &p, const svac3enc::Frame &f, const std::string &what)
{
    ASSERT_EQ(p.w, f.width) << what;
    ASSERT_EQ(p.h, f.height) << what;
    EXPECT_TRUE(p.y == f.y) << what << " luma";
    EXPECT_TRUE(p.u == f.u) << what << " cb";
    EXPECT_TRUE(p.v == f.v) << what << " cr";
}

// A one-patch 1080p PCM picture is as large as the stream buffer, so that
// size is written in two patches.
struct Size { int w, h, coded_w, coded_h, patch_rows_lcu; };

TEST_F(Flow, PcmPicturesDecodeToTheSourceThroughBothEntryPoints)
{
    const Size sizes[] = {
        {114, 114, 0, 0, 0},    {128, 128, 0, 0, 0},     {352, 288, 0, 0, 0},   {176, 144, 0, 0, 2},
        {320, 240, 0, 0, 3},    {200, 120, 224, 128, 0}, {1280, 720, 0, 0, 0},  {1920, 1080, 1920, 1088, 17},
    };
    for (const auto &sz : sizes) {
        const std::string what = std::to_string(sz.w) + "x" + std::to_string(sz.h);
        SCOPED_TRACE(what);
        svac3enc::StreamOptions so;
        so.width = sz.w;
        so.height = sz.h;
        so.coded_width = sz.coded_w;
        so.coded_height = sz.coded_h;
        so.patch_height_lcu = sz.patch_rows_lcu;
        svac3enc::StreamWriter sw(so);
        std::vector<svac3enc::Frame> frames;
        // The two largest sizes get two pictures and the others three, so the 8-sample PCM units
        // chosen below for picture 2 are covered by the smaller sizes only.
        const int n = sz.w * sz.h > 500000 ? 2 : 3;
        for (int i = 0; i < n; ++i) {
            frames.push_back(svac3enc::make_test_frame(sz.w, sz.h, 11 + i));
            svac3enc::PictureOptions po;
            po.pcm_cu_size = i == 0 ? 32 : i == 1 ? 16 : 8;
            sw.add_picture(po, &frames.back());
        }
        create(sz.w, sz.h);
        auto pics = decode_aus(split_access_units(sw));
        ASSERT_EQ(pics.size(), frames.size());
        for (int i = 0; i < n; ++i) {
            expect_picture(pics[i], frames[i], what + " au " + std::to_string(i));
            EXPECT_EQ(pics[i].doi, static_cast<uint32_t>(i));
            EXPECT_EQ(pics[i].type, 0);
            EXPECT_EQ(pics[i].error, 0u);
            // In access-unit mode a picture carries the value of its own call, 100 for the first
            // and 101 for the second, without the two-call delay of the byte-stream entry.
            EXPECT_EQ(pics[i].user, 100u + i);
        }
        // A new decoder gets the same bytes as a single chunk, so nothing from the access-unit
        // pass can influence the stream result.
        create(sz.w, sz.h);
        pics = decode_stream(sw.bytes(), {sw.bytes().size()});
        ASSERT_EQ(pics.size(), frames.size());
        for (int i = 0; i < n; ++i)
            expect_picture(pics[i], frames[i], what + " stream " + std::to_string(i));
    }
}

TEST_F(Flow, ChunkingDoesNotChangeThePictures)
{
    svac3enc::StreamOptions so;
    so.width = 176;
    so.height = 144;
    so.patch_height_lcu = 2;
    svac3enc::StreamWriter sw(so);
    std::vector<svac3enc::Frame> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(svac3enc::make_test_frame(176, 144, 40 + i));
        svac3enc::PictureOptions po;
        // The four pictures use PCM sizes 8, 16, 32 and 8 again.
        po.pcm_cu_size = 8 << (i % 3);
        sw.add_picture(po, &frames.back());
    }
    // The fixed seed gives the same chunk sizes on every run, so a failure can be reproduced.
    std::mt19937 rng(3);
    std::vector<size_t> random_chunks;
    // Sizes run from 1 to 3000; the added 1 rules out empty chunks. The 50 sizes are reused in a
    // cycle if the stream is longer.
    for (int i = 0; i < 50; ++i)
        random_chunks.push_back(1 + rng() % 3000);
    // One-byte chunks cut every start code and header at every position, 7 keeps shifting the cuts
    // against the units, and the last plan makes no cut at all.
    const std::vector<std::vector<size_t>> plans = {{1}, {7}, random_chunks, {sw.bytes().size()}};
    for (const auto &plan : plans) {
        SCOPED_TRACE(plan.size() == 1 ? std::to_string(plan[0]) : "random");
        create(176, 144);
        auto pics = decode_stream(sw.bytes(), plan);
        ASSERT_EQ(pics.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
            expect_picture(pics[i], frames[i], "chunked " + std::to_string(i));
    }
}

TEST_F(Flow, OneByteCallsDeliverWhenTheNextHeaderIsComplete)
{
    svac3enc::StreamOptions so;
    so.width = 128;
    so.height = 128;
    svac3enc::StreamWriter sw(so);
    auto f0 = svac3enc::make_test_frame(128, 128, 1), f1 = svac3enc::make_test_frame(128, 128, 2);
    sw.add_picture({}, &f0);
    sw.add_picture({}, &f1);
    // Offset of the start code after picture 1's header: its header unit is
    // the 4th unit (sequence header, PPS, header 0, patch 0, header 1).
    const auto &off = sw.unit_offsets();
    ASSERT_GE(off.size(), 6u);
    const size_t deliver_at = off[5];
    create(128, 128);
    const Bytes &s = sw.bytes();
    // Incremented before use, so the byte at index i is sent in call i + 1 with that number as its
    // user value.
    uint64_t call = 0;
    std::vector<uint64_t> users;
    for (size_t i = 0; i < s.size(); ++i) {
        Rozo3RivInArgs in{s.data() + i, 1, ++call, 0};
        Rozo3RivOutArgs o{};
        const uint32_t r = ZM_SVAC3D_DecodeStream(hd_, &in, &o);
        if (o.eDecodeStatus == 0) {
            EXPECT_EQ(r, 0u);
            // A unit is known to be complete only once the start code after it has arrived, and
            // the fourth byte of that code is at +3. With deliver_at 1000, the picture must come
            // out at index 1003, in call 1004.
            EXPECT_EQ(i, deliver_at + 3) << "delivered in the wrong call";
            users.push_back(o.ullUserValue);
            const Picture p = grab(o);
            expect_picture(p, f0, "first");
            // The same byte again: it was taken.
            EXPECT_EQ(o.uiBytesUsed, 1u);
        } else {
            EXPECT_EQ(r, 1u);
            EXPECT_EQ(o.eDecodeStatus, 1);
        }
    }
    // Only picture 0 is expected: nothing follows picture 1 to complete it, and this test makes no
    // flush.
    ASSERT_EQ(users.size(), 1u);
    // The picture begun during call k carries the value of call k - 2: picture
    // 0 begins with its first patch, decoded in the call that brings the start
    // code after it.
    const uint64_t begun = off[4] + 4;  // call number (1-based) of that byte
    // If off[4] were 900, the start code would end at index 903, in call 904, and the picture
    // would carry 902.
    EXPECT_EQ(users[0], begun - 2);
}

TEST_F(Flow, UserValuesFollowTheSlotRule)
{
    create(128, 128);
    uint8_t b = 0;
    // A zero-length call brings no stream data but still moves the user values along, which
    // isolates the slot rule from decoding.
    auto call = [&](uint64_t v, uint32_t mode) {
        Rozo3RivInArgs in{&b, 0, v, mode};
        Rozo3RivOutArgs o{};
        ZM_SVAC3D_DecodeStream(hd_, &in, &o);
    };
    // The first call fills every slot, so pictures begun before the delay has passed carry the
    // first value and not an unset one.
    call(10, 0);
    for (uint64_t s : hnd->user_value)
        EXPECT_EQ(s, 10u);
    call(11, 0);
    EXPECT_EQ(hnd->user_value[0], 10u);
    call(12, 0);
    EXPECT_EQ(hnd->user_value[0], 10u);
    call(13, 0);
    EXPECT_EQ(hnd->user_value[0], 11u);  // k - 2
    call(14, 0);
    EXPECT_EQ(hnd->user_value[0], 12u);
    call(99, SVAC3D_DECODE_END);         // a flush does not feed the slots
    // Slot 0 goes from 12 to 13 on the first flush and stays there on the second; neither 99 nor
    // 98 enters.
    EXPECT_EQ(hnd->user_value[0], 13u);
    call(98, SVAC3D_DECODE_END);
    EXPECT_EQ(hnd->user_value[0], 13u);
    // Nothing buffered: status 1 for a normal call, status 2 for a flush.
    Rozo3RivInArgs in{&b, 0, 0, 0};
    Rozo3RivOutArgs o{};
    EXPECT_EQ(ZM_SVAC3D_DecodeStream(hd_, &in, &o), 1u);
    EXPECT_EQ(o.eDecodeStatus, 1);
    in.DecodeMode = SVAC3D_DECODE_END;
    EXPECT_EQ(ZM_SVAC3D_DecodeStream(hd_, &in, &o), 0u);
    EXPECT_EQ(o.eDecodeStatus, 2);
}

TEST_F(Flow, DoiWrapAndDisplayOrder)
{
    svac3enc::StreamOptions so;
    so.width = 128;
    so.height = 128;
    // Starting at 253 makes five pictures cross the wrap of the index after 255.
    so.first_doi = 253;
    svac3enc::StreamWriter sw(so);
    sw.set_next_doi(253);
    std::vector<svac3enc::Frame> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(svac3enc::make_test_frame(128, 128, 70 + i));
        sw.add_picture({}, &frames.back());
    }
    // Both output orders must give the same sequence; sorting by the wrapped index would wrongly
    // put 0 and 1 first.
    for (uint32_t order : {SVAC3D_DECODE_ORDER, SVAC3D_DISPLAY_ORDER}) {
        SCOPED_TRACE(order);
        create(128, 128, order);
        auto pics = decode_stream(sw.bytes(), {333});
        ASSERT_EQ(pics.size(), 5u);
        const uint32_t dois[] = {253, 254, 255, 0, 1};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(pics[i].doi, dois[i]);
            expect_picture(pics[i], frames[i], "wrap " + std::to_string(i));
        }
        // The internal index does not wrap: the last picture has index 1 after one wrap, so 256 +
        // 1 = 257.
        EXPECT_EQ(hnd->ph.display_index, 257);
    }
}

TEST_F(Flow, SeiUserDataTravelsWithItsPicture)
{
    svac3enc::StreamOptions so;
    so.width = 128;
    so.height = 128;
    svac3enc::StreamWriter sw(so);
    auto f = svac3enc::make_test_frame(128, 128, 5);
    // Writing the parameter sets first puts the SEI between them and the first picture header, so
    // the split leaves it in the first access unit.
    sw.write_headers();
    sw.add_sei({svac3enc::SeiMessage{16, Bytes{1, 2, 3}}, svac3enc::SeiMessage{240, Bytes{9, 8, 7, 6}}});
    sw.add_picture({}, &f);
    sw.add_picture({}, &f);
    create(128, 128);
    // One record serves both calls, so the second call must itself reset the user data length for
    // the last check to pass.
    Rozo3RivOutArgs o{};
    std::vector<Bytes> data;
    for (const auto &a : split_access_units(sw)) {
        Rozo3RivInArgs in{a.data(), static_cast<uint32_t>(a.size()), 0, 0};
        ASSERT_EQ(ZM_SVAC3D_DecodeAU(hd_, &in, &o), 0u);
        // The bytes are copied at once because the next call overwrites the record.
        data.emplace_back(o.pUserData, o.pUserData + o.uiUserDataLen);
    }
    ASSERT_EQ(data.size(), 2u);
    // Only the payload of message 240 is expected, not that of message 16 and not the two joined.
    EXPECT_EQ(data[0], (Bytes{9, 8, 7, 6}));
    EXPECT_TRUE(data[1].empty());
}

TEST_F(Flow, ErrorFlagOfAFailedUnitGoesToTheNextPicture)
{
    svac3enc::StreamOptions so;
    so.width = 128;
    so.height = 128;
    svac3enc::StreamWriter sw(so);
    auto f = svac3enc::make_test_frame(128, 128, 5);
    sw.add_picture({}, &f);
    sw.add_unit(9, Bytes{0x11});  // refused type between the pictures
    sw.add_picture({}, &f);
    sw.add_picture({}, &f);
    create(128, 128);
    // Code checking is off because the refused unit makes one call return an error.
    auto pics = decode_stream(sw.bytes(), {sw.bytes().size()}, false);
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[0].error, 0u);
    EXPECT_EQ(pics[1].error, 1u);
    // The flag is used up by the picture that reports it, so the one after is unmarked again.
    EXPECT_EQ(pics[2].error, 0u);
    EXPECT_TRUE(LogCapture::contains("unsupport nal_unit_type 09\n", 0));
}

TEST_F(Flow, AFailingUnitEndsTheCallAndDecodingGoesOn)
{
    svac3enc::StreamOptions so;
    so.width = 128;
    so.height = 128;
    svac3enc::StreamWriter sw(so);
    auto f0 = svac3enc::make_test_frame(128, 128, 8), f1 = svac3enc::make_test_frame(128, 128, 9);
    sw.add_picture({}, &f0);
    sw.add_unit(9, Bytes{0x11});
    sw.add_picture({}, &f1);
    create(128, 128);
    const Bytes &s = sw.bytes();
    Rozo3RivInArgs in{s.data(), static_cast<uint32_t>(s.size()), 1, 0};
    Rozo3RivOutArgs o{};
    // The refused unit is dropped; the call reports it with status 3 kept.
    EXPECT_EQ(ZM_SVAC3D_DecodeStream(hd_, &in, &o), SVAC3D_ERR_NAL);
    EXPECT_EQ(o.eDecodeStatus, 3);
    // All bytes count as taken although the call failed, so the caller must not send them again.
    EXPECT_EQ(o.uiBytesUsed, s.size());
    // The rest stays buffered and decodes with the next calls.
    std::vector<Picture> pics;
    // Four empty normal calls work through the buffered units, then up to four flushes bring out
    // the last picture, which has no start code after it. Status 2 during the flushes ends the
    // loop early.
    for (int k = 0; k < 8; ++k) {
        Rozo3RivInArgs more{s.data(), 0, 2, k < 4 ? 0u : SVAC3D_DECODE_END};
        Rozo3RivOutArgs m{};
        const uint32_t r = ZM_SVAC3D_DecodeStream(hd_, &more, &m);
        if (m.eDecodeStatus == 0) {
            pics.push_back(grab(m));
        } else if (k >= 4 && m.eDecodeStatus == 2) {
            break;
        } else if (k < 4) {
            EXPECT_TRUE(r == 0u || r == 1u) << r;
        }
    }
    ASSERT_EQ(pics.size(), 2u);
    expect_picture(pics[0], f0, "before");
    expect_picture(pics[1], f1, "after");
    EXPECT_EQ(pics[1].error, 1u);
}

TEST_F(Flow, DecodedPicturesHaveTheirMarginsFilled)
{
    svac3enc::StreamOptions so;
    so.width = 176;
    so.height = 144;
    svac3enc::StreamWriter sw(so);
    auto f = svac3enc::make_test_frame(176, 144, 21);
    sw.add_picture({}, &f);
    create(176, 144);
    const Bytes &s = sw.bytes();
    Rozo3RivInArgs in{s.data(), static_cast<uint32_t>(s.size()), 0, 0};
    Rozo3RivOutArgs o{};
    ASSERT_EQ(ZM_SVAC3D_DecodeAU(hd_, &in, &o), 0u);
    // Coded width 192 plus 64 margin samples on each side gives a stride of 320.
    ASSERT_EQ(o.iYStride, 192 + 128);
    // The planes hold the coded picture, 192 x 144: margins start at column 192.
    const uint8_t *y = o.pY;
    const int ys = o.iYStride, cs = o.iUVStride;
    for (int r : {0, 50, 143}) {
        // The outermost and innermost samples of the left margin are both checked, so a margin
        // that is only partly filled fails.
        EXPECT_EQ(y[r * ys - 64], y[r * ys]);
        EXPECT_EQ(y[r * ys - 1], y[r * ys]);
    }
    for (int r : {0, 143})
        EXPECT_EQ(y[r * ys + 192 + 63], y[r * ys + 191]);
    // The columns run from -64 to 232 in steps of 37 and so include both side margins. This covers
    // the corners, where a row above or below must repeat the already widened edge row.
    for (int c = -64; c < 192 + 64; c += 37) {
        EXPECT_EQ(y[-80 * ys + c], y[c]);                    // rows above repeat row 0
        EXPECT_EQ(y[(143 + 80) * ys + c], y[143 * ys + c]);  // rows below repeat the last
    }
    const uint8_t *u = o.pU;
    // The chroma plane is 96 x 72 with side margins of 32, half the luma values.
    EXPECT_EQ(u[-32], u[0]);
    EXPECT_EQ(u[-40 * cs], u[0]);
    // Row 111, column 127 is in the bottom right corner, at the outer edge of the side margin, and
    // must repeat the last chroma sample at row 71, column 95.
    EXPECT_EQ(u[(71 + 40) * cs + 96 + 31], u[71 * cs + 95]);
}

TEST_F(Flow, AUnitLargerThanTheBufferIsDroppedLoudly)
{
    create(128, 128);
    // Read from the handle so that the test follows the buffer size the decoder chose.
    const uint32_t size = hnd->stream_size;
    Bytes s = {0, 0, 0, 1, 0x00, 0x0B};
    // The 0x55 filler can form no further start code, so the unit never ends and outgrows the
    // buffer by 100 bytes.
    s.resize(size + 100, 0x55);
    Rozo3RivInArgs in{s.data(), static_cast<uint32_t>(s.size()), 0, 0};
    Rozo3RivOutArgs o{};
    // The overflow is not reported through the return value: the call looks like one that needs
    // more data, and only the error flag and the log show the loss.
    EXPECT_EQ(ZM_SVAC3D_DecodeStream(hd_, &in, &o), 1u);
    EXPECT_EQ(o.uiBytesUsed, s.size());
    EXPECT_EQ(hnd->stream_fill, 103u);  // the 3 kept bytes and the 100 after them
    EXPECT_EQ(hnd->error_flag, 1u);
    // Stops the test before index 0 of an empty log is read.
    ASSERT_FALSE(LogCapture::lines().empty());
    EXPECT_EQ(LogCapture::lines()[0].level, 0);
    EXPECT_NE(LogCapture::lines()[0].text.find("larger than the stream buffer"), std::string::npos);
}

} // namespace
