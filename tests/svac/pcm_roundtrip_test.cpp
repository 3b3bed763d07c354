// All-PCM pictures with loop filters off through both entry points: every
// output picture must equal its source frame, cropped to the output size, at
// many sizes, with several patches, across a decode-order wrap, in decode and
// display order, whatever the chunking of the byte stream; the output record's
// fields and the status codes as the API defines them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "svac3d.h"
#include "svac3_run.h"
#include "svac3enc.h"
#include "svac_test_support.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
    uint64_t user = 0;
    uint32_t doi = 0;
    int type = -1;
    uint32_t error = 0;
    uint32_t cu_stat[18] = {};
};

Picture Grab(const Rozo3RivOutArgs &o)
{
    Picture p;
    p.width = o.iWidth;
    p.height = o.iHeight;
    const int cw = o.iWidth / 2, ch = o.iHeight / 2;
    for (int r = 0; r < o.iHeight; r++) {
        p.y.insert(p.y.end(), o.pY + (size_t)r * o.iYStride, o.pY + (size_t)r * o.iYStride + o.iWidth);
    }
    for (int r = 0; r < ch; r++) {
        p.u.insert(p.u.end(), o.pU + (size_t)r * o.iUVStride, o.pU + (size_t)r * o.iUVStride + cw);
        p.v.insert(p.v.end(), o.pV + (size_t)r * o.iUVStride, o.pV + (size_t)r * o.iUVStride + cw);
    }
    p.user = o.ullUserValue;
    p.doi = o.uiDecOrderIdx;
    p.type = o.iPicType;
    p.error = o.uiErrorFlag;
    memcpy(p.cu_stat, o.auiCuStat, sizeof(p.cu_stat));
    return p;
}

struct Decoder {
    void *h = nullptr;
    explicit Decoder(int max_w, int max_h, uint32_t order = SVAC3D_DECODE_ORDER, uint32_t threads = 0, int n = 4)
    {
        Rozo3RivInitParam p{};
        p.iMaxWidth = max_w;
        p.iMaxHeight = max_h;
        p.iMaxRefNum = 4;
        p.iBitDepth = 8;
        p.iThreadNum = n;
        p.eThreadType = threads;
        p.eOutputOrder = order;
        svactest::use_plain_callbacks(p);
        EXPECT_EQ(ZM_SVAC3D_Create(&h, &p), SVAC3D_OK);
    }
    ~Decoder() { ZM_SVAC3D_Destroy(h); }

    // Byte stream in pieces of the given sizes (cycled), then the flush.
    std::vector<Picture> Stream(const std::vector<uint8_t> &data, const std::vector<size_t> &pieces)
    {
        svactest::Svac3Feed feed;
        feed.pieces = pieces;
        feed.firstUserValue = 100;
        return Run(data, feed);
    }

    void Flush(std::vector<Picture> *out)
    {
        svactest::Svac3Feed feed;
        Check(feed);
        const svactest::Svac3Run run =
            svactest::FlushSvac3(h, feed, [&](const Rozo3RivOutArgs &o) { out->push_back(Grab(o)); });
        EXPECT_TRUE(run.flushed) << "flush never ended";
    }

    std::vector<Picture> AccessUnits(const std::vector<uint8_t> &data, const std::vector<size_t> &starts)
    {
        svactest::Svac3Units units;
        for (size_t k = 0; k < starts.size(); k++) {
            units.push_back({starts[k], k + 1 < starts.size() ? starts[k + 1] : data.size()});
        }
        svactest::Svac3Feed feed;
        feed.units = &units;
        feed.firstUserValue = 500;
        return Run(data, feed);
    }

private:
    // Every call checked as it returns: a picture with OK; otherwise "need
    // more" with the whole piece taken (access units: all after the first
    // start code); a flush call takes nothing and ends with status 2.
    static void Check(svactest::Svac3Feed &feed)
    {
        feed.flushCalls = 1000;
        const bool units = feed.units != nullptr;
        feed.onCall = [units](const svactest::Svac3Call &c) {
            if (c.flush) {
                EXPECT_EQ(c.ret, SVAC3D_OK);
                EXPECT_EQ(c.out.uiBytesUsed, 0u);
                if (c.out.eDecodeStatus != 0) {
                    EXPECT_EQ(c.out.eDecodeStatus, 2);
                }
            } else if (units) {
                EXPECT_TRUE(c.ret == SVAC3D_OK || c.ret == SVAC3D_AU_BOUNDARY) << std::hex << c.ret;
                EXPECT_EQ(c.out.uiBytesUsed, c.in.StreamLen - 4);  // all after the first start code
            } else if (c.out.eDecodeStatus == 0) {
                EXPECT_LE(c.out.uiBytesUsed, c.in.StreamLen);
                EXPECT_EQ(c.ret, SVAC3D_OK);
            } else {
                EXPECT_EQ(c.ret, SVAC3D_NEED_MORE);
                EXPECT_EQ(c.out.eDecodeStatus, 1);
                EXPECT_EQ(c.out.uiBytesUsed, c.in.StreamLen);
            }
        };
    }
    std::vector<Picture> Run(const std::vector<uint8_t> &data, svactest::Svac3Feed &feed)
    {
        std::vector<Picture> out;
        Check(feed);
        const svactest::Svac3Run run =
            svactest::RunSvac3(h, data, feed, [&](const Rozo3RivOutArgs &o) { out.push_back(Grab(o)); });
        EXPECT_TRUE(run.flushed) << "flush never ended";
        return out;
    }
};

// Access units of a writer stream: the headers before a picture and the
// picture's own units.
std::vector<size_t> AuStarts(const svac3enc::StreamWriter &w)
{
    const std::vector<uint8_t> &d = w.bytes();
    std::vector<size_t> starts;
    bool seen_patch = false;
    for (size_t off : w.unit_offsets()) {
        const int type = d[off + 5] & 0x1F;
        const bool patch = type == 1 || type == 2 || type == 4 || type == 12 || type == 14 || type == 17 || type == 18;
        if (starts.empty() || (seen_patch && !patch)) {
            starts.push_back(off);
            seen_patch = false;
        }
        seen_patch = seen_patch || patch;
    }
    return starts;
}

struct Clip {
    svac3enc::StreamWriter writer;
    std::vector<svac3enc::Frame> frames;
    std::vector<svac3enc::PictureInfo> infos;
    explicit Clip(const svac3enc::StreamOptions &o) : writer(o) {}
};

Clip MakePcmClip(int w, int h, int pictures, int patch_rows, int cu, int first_doi = 0)
{
    svac3enc::StreamOptions so;
    so.width = w;
    so.height = h;
    so.patch_height_lcu = patch_rows;
    so.first_doi = first_doi;
    Clip c(so);
    for (int i = 0; i < pictures; i++) {
        c.frames.push_back(svac3enc::make_test_frame(w, h, 7 + (uint32_t)i));
        svac3enc::PictureOptions po;
        po.pcm_cu_size = cu;
        c.infos.push_back(c.writer.add_picture(po, &c.frames.back()));
    }
    return c;
}

void ExpectFrames(const std::vector<Picture> &got, const Clip &c, const std::string &what)
{
    ASSERT_EQ(got.size(), c.frames.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        const svac3enc::Frame &f = c.frames[i];
        ASSERT_EQ(got[i].width, f.width) << what;
        ASSERT_EQ(got[i].height, f.height) << what;
        EXPECT_TRUE(got[i].y == f.y) << what << " picture " << i << " luma";
        EXPECT_TRUE(got[i].u == f.u) << what << " picture " << i << " cb";
        EXPECT_TRUE(got[i].v == f.v) << what << " picture " << i << " cr";
        EXPECT_EQ(got[i].type, 0) << what;
        EXPECT_EQ(got[i].error, 0u) << what << " picture " << i;
        for (int k = 0; k < 18; k++) {
            EXPECT_EQ(got[i].cu_stat[k], c.infos[i].cu_stat[k]) << what << " picture " << i << " counter " << k;
        }
    }
}

TEST(PcmRoundTrip, SizesThroughBothEntryPoints)
{
    struct Case {
        int w, h, pictures, patch_rows, cu;
    };
    const Case cases[] = {
        {114, 114, 2, 0, 8},    {128, 128, 2, 0, 32},  {352, 288, 2, 0, 16},  {200, 136, 3, 1, 8},
        {1280, 720, 2, 0, 16},  // the bottom CTU row is 16 high: forced 32x16 nodes, then squares
        {1920, 1080, 1, 8, 32}, // several patches: a whole PCM picture exceeds one stream buffer
        {640, 360, 2, 3, 32},   {1000, 562, 1, 5, 8},
    };
    for (const Case &k : cases) {
        const Clip c = MakePcmClip(k.w, k.h, k.pictures, k.patch_rows, k.cu);
        const std::string what = std::to_string(k.w) + "x" + std::to_string(k.h);
        {
            Decoder d(std::max(k.w, 114), std::max(k.h, 114));
            ExpectFrames(d.Stream(c.writer.bytes(), {c.writer.bytes().size()}), c, what + " stream");
        }
        {
            Decoder d(std::max(k.w, 114), std::max(k.h, 114));
            ExpectFrames(d.AccessUnits(c.writer.bytes(), AuStarts(c.writer)), c, what + " au");
        }
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(PcmRoundTrip, ChunkingInvariance)
{
    const Clip c = MakePcmClip(176, 144, 4, 2, 16);
    const std::vector<uint8_t> &data = c.writer.bytes();
    std::mt19937 rng(5);
    std::vector<size_t> random_pieces;
    for (int i = 0; i < 200; i++) {
        random_pieces.push_back(1 + rng() % 3000);
    }
    const std::vector<std::vector<size_t>> chunkings = {{1}, {7}, random_pieces, {data.size()}};
    for (const auto &pieces : chunkings) {
        Decoder d(176, 144);
        ExpectFrames(d.Stream(data, pieces), c, "pieces of " + std::to_string(pieces[0]));
    }
}

TEST(PcmRoundTrip, OneByteCallsDeliverWithTheNextPictureHeader)
{
    // Single thread, decode order: a picture is delivered in the call that
    // brings the start code after the next picture's picture header unit.
    const Clip c = MakePcmClip(128, 128, 3, 0, 32);
    const std::vector<uint8_t> &d = c.writer.bytes();
    std::vector<size_t> ph_ends;  // offset of the start code after each picture header
    const std::vector<size_t> &units = c.writer.unit_offsets();
    for (size_t i = 0; i + 1 < units.size(); i++) {
        if ((d[units[i] + 5] & 0x1F) == 3) {
            ph_ends.push_back(units[i + 1]);
        }
    }
    ASSERT_EQ(ph_ends.size(), 3u);
    Decoder dec(128, 128);
    std::vector<size_t> delivered_at;
    size_t pos = 0;
    for (int guard = 0; guard < 1000000 && pos < d.size(); guard++) {
        Rozo3RivInArgs in{};
        in.pStream = d.data() + pos;
        in.StreamLen = 1;
        Rozo3RivOutArgs o{};
        const uint32_t ret = ZM_SVAC3D_DecodeStream(dec.h, &in, &o);
        pos += o.uiBytesUsed;
        if (o.eDecodeStatus == 0) {
            EXPECT_EQ(ret, SVAC3D_OK);
            delivered_at.push_back(pos);
        } else {
            EXPECT_EQ(ret, SVAC3D_NEED_MORE);
        }
    }
    // Pictures 0 and 1 come out once the start code after pictures 1 and 2's
    // headers has been taken; the last one at the flush.
    ASSERT_EQ(delivered_at.size(), 2u);
    EXPECT_EQ(delivered_at[0], ph_ends[1] + 4);
    EXPECT_EQ(delivered_at[1], ph_ends[2] + 4);
    std::vector<Picture> rest;
    dec.Flush(&rest);
    EXPECT_EQ(rest.size(), 1u);
}

TEST(PcmRoundTrip, DecodeOrderWrapAndDisplayOrder)
{
    // doi 250 .. 255, 0 .. 3 across the wrap.
    const Clip c = MakePcmClip(160, 128, 10, 0, 16, 250);
    for (uint32_t order : {SVAC3D_DECODE_ORDER, SVAC3D_DISPLAY_ORDER}) {
        Decoder d(160, 128, order);
        const std::vector<Picture> got = d.Stream(c.writer.bytes(), {333});
        ExpectFrames(got, c, order ? "display order" : "decode order");
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].doi, (250 + i) % 256) << i;
        }
    }
}

TEST(PcmRoundTrip, UserValuesFollowTheSlotSteps)
{
    // A picture takes its value from the picture slot as it stands in the
    // call that starts it: the call bringing the start code after its patch
    // (single thread: slot 2, i.e. two calls behind). The model below steps
    // the four slots as the API defines them.
    const Clip c = MakePcmClip(128, 128, 5, 0, 32);
    const std::vector<uint8_t> &d = c.writer.bytes();
    const std::vector<size_t> starts = AuStarts(c.writer);
    Decoder dec(128, 128);
    std::vector<Picture> out;
    uint64_t slot[4] = {0, 0, 0, 0};
    bool first = true;
    auto step = [&](uint64_t v, bool end) {
        if (first) {
            slot[0] = slot[1] = slot[2] = slot[3] = v;
            first = false;
            return;
        }
        slot[0] = slot[2];
        slot[3] = slot[2];
        if (!end) {
            slot[2] = slot[1];
            slot[1] = v;
        }
    };
    std::vector<uint64_t> first_call_slot;  // picture slot at each AU's first call
    uint64_t v = 1000;
    for (size_t k = 0; k < starts.size(); k++) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : d.size();
        size_t pos = starts[k];
        bool first_of_au = true;
        for (bool more = true; more;) {
            Rozo3RivInArgs in{};
            in.pStream = d.data() + pos;
            in.StreamLen = (uint32_t)(end - pos);
            in.ullUserValue = v;
            step(v++, false);
            if (first_of_au) {
                first_call_slot.push_back(slot[0]);
                first_of_au = false;
            }
            Rozo3RivOutArgs o{};
            ZM_SVAC3D_DecodeStream(dec.h, &in, &o);
            pos += o.uiBytesUsed;
            more = o.eDecodeStatus == 0;
            if (more) {
                out.push_back(Grab(o));
            }
        }
    }
    step(0, true);
    first_call_slot.push_back(slot[0]);  // the flush starts the last picture
    dec.Flush(&out);
    ASSERT_EQ(out.size(), 5u);
    for (size_t i = 0; i < out.size(); i++) {
        EXPECT_EQ(out[i].user, first_call_slot[i + 1]) << i;
    }
}

TEST(PcmRoundTrip, ThreadModeDecodesTheSamePictures)
{
    struct Case {
        int w, h, pictures, patch_rows, cu;
    };
    const Case cases[] = {
        {352, 288, 3, 0, 16},  // one patch: rows on the pool
        {128, 128, 2, 0, 8},   // fewer rows than threads
        {1280, 720, 2, 0, 32}, // 23 rows, the last one 16 high
        {320, 240, 2, 3, 8},   // several patches, split mid-picture
    };
    for (const Case &k : cases) {
        const Clip c = MakePcmClip(k.w, k.h, k.pictures, k.patch_rows, k.cu);
        for (int threads : {2, 3, 4}) {
            const std::string what = std::to_string(k.w) + "x" + std::to_string(k.h) + " threads " + std::to_string(threads);
            {
                Decoder d(k.w, k.h, SVAC3D_DECODE_ORDER, 1, threads);
                ExpectFrames(d.Stream(c.writer.bytes(), {c.writer.bytes().size()}), c, what + " stream");
            }
            {
                Decoder d(k.w, k.h, SVAC3D_DISPLAY_ORDER, 1, threads);
                ExpectFrames(d.Stream(c.writer.bytes(), {997}), c, what + " chunks");
            }
            {
                Decoder d(k.w, k.h, SVAC3D_DECODE_ORDER, 1, threads);
                ExpectFrames(d.AccessUnits(c.writer.bytes(), AuStarts(c.writer)), c, what + " au");
            }
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(ThreadMode, RandomSyntaxStreamsEqualSingleThread)
{
    // Random I and P syntax (the parse hand-off between rows carries every
    // context), with PCM CUs among them: pictures, CU counters and error
    // flags of thread type 1 equal thread type 0, byte for byte.
    for (int patch_rows : {0, 3}) {
        svac3enc::StreamOptions so;
        so.width = 320;
        so.height = 224;
        so.patch_height_lcu = patch_rows;  // 0: one patch; 3: patches split mid-picture
        svac3enc::StreamWriter w(so);
        const svac3enc::Frame f = svac3enc::make_test_frame(320, 224, 1);
        for (uint32_t i = 0; i < 6; i++) {
            svac3enc::PictureOptions po;
            po.mode = i == 0 ? svac3enc::PictureMode::kPcm : svac3enc::PictureMode::kRandom;
            po.picture_type = i == 0 ? svac3enc::kPictureI : (i % 3 == 0 ? svac3enc::kPictureI : svac3enc::kPictureP);
            po.seed = 100 + i;
            w.add_picture(po, &f);
        }
        const std::vector<uint8_t> &data = w.bytes();
        Decoder single(320, 224);
        const std::vector<Picture> want = single.Stream(data, {data.size()});
        ASSERT_EQ(want.size(), 6u);
        for (int threads : {2, 3, 4}) {
            for (size_t chunk : {data.size(), (size_t)4093}) {
                Decoder d(320, 224, SVAC3D_DECODE_ORDER, 1, threads);
                const std::vector<Picture> got = d.Stream(data, {chunk});
                ASSERT_EQ(got.size(), want.size()) << threads;
                for (size_t i = 0; i < got.size(); i++) {
                    EXPECT_TRUE(got[i].y == want[i].y && got[i].u == want[i].u && got[i].v == want[i].v)
                        << "patch rows " << patch_rows << " threads " << threads << " chunk " << chunk << " picture " << i;
                    EXPECT_EQ(got[i].error, want[i].error) << threads << " picture " << i;
                    EXPECT_EQ(0, memcmp(got[i].cu_stat, want[i].cu_stat, sizeof(got[i].cu_stat))) << threads;
                }
            }
        }
    }
}

}  // namespace
