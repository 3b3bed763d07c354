// Entry-point behaviour around the pictures: draining, reuse after a flush,
// end-of-sequence and delimiter units through both entry points, and the user
// value each picture carries.
#include <gtest/gtest.h>

#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

std::vector<int> Pocs(const std::vector<OutPic> &pics)
{
    std::vector<int> v;
    for (const auto &p : pics) {
        v.push_back(p.poc);
    }
    return v;
}

std::vector<int> FeedAus(Decoder &dec, const std::vector<uint8_t> &d, std::vector<uint32_t> *rets = nullptr)
{
    dec.FeedAccessUnits(d, rets);
    return Pocs(dec.pics);
}

TEST(EndOfSequence, AppendedUnitChangesNothing)
{
    ASSERT_TRUE(EnsureGenerated());
    for (const char *name : {"g_b4", "g_aud", "x265_main_ra"}) {
        std::string path = GenDir() + "/" + name + ".hevc";
        if (!std::ifstream(path).good()) {
            path = DataDir() + "/" + name + ".hevc";
        }
        const auto plain = ReadFile(path);
        auto withEos = plain;
        const uint8_t eos[] = {0, 0, 0, 1, 0x48, 0x01};
        withEos.insert(withEos.end(), eos, eos + sizeof(eos));
        Decoder ref(DefaultParam(801));
        ref.Feed(plain, 0);
        for (size_t chunk : {size_t(0), size_t(7)}) {
            Decoder dec(DefaultParam(802));
            dec.Feed(withEos, chunk);
            EXPECT_TRUE(dec.errors.empty()) << name;
            EXPECT_EQ(Pocs(dec.pics), Pocs(ref.pics)) << name << " chunk " << chunk;
            EXPECT_EQ(dec.h()->eosFlag, 1) << name;
        }
        Decoder au(DefaultParam(803));
        std::vector<uint32_t> rets;
        auto got = FeedAus(au, withEos, &rets);
        for (uint32_t r : rets) {
            EXPECT_EQ(r, 0u) << name;  // also the 2-byte end-of-sequence unit
        }
        V265UvuInitParam p = DefaultParam(804);
        p.eOutputOrder = IH265D_DECODE_ORDER;
        Decoder decodeOrder(p);
        decodeOrder.Feed(plain, 0);
        EXPECT_EQ(got, Pocs(decodeOrder.pics)) << name;
    }
}

TEST(EndOfSequence, BetweenTwoSequencesEveryPictureComesOut)
{
    ASSERT_TRUE(EnsureGenerated());
    auto a = ReadFile(GenDir() + "/j_a.hevc");
    const auto b = ReadFile(GenDir() + "/j_b.hevc");
    const uint8_t eos[] = {0, 0, 1, 0x48, 0x01};
    a.insert(a.end(), eos, eos + sizeof(eos));
    a.insert(a.end(), b.begin(), b.end());
    Decoder dec(DefaultParam(805));
    dec.Feed(a, 0);
    Decoder joined(DefaultParam(806));
    joined.Feed(ReadFile(GenDir() + "/g_joined.hevc"), 0);
    EXPECT_TRUE(dec.errors.empty());
    EXPECT_EQ(Pocs(dec.pics), Pocs(joined.pics));
    EXPECT_EQ(dec.pics.size(), 20u);
}

TEST(Flush, DrainsOnePicturePerCallThenReportsNothingLeft)
{
    const auto d = ReadFile(DataDir() + "/x265_main_ra.hevc");
    Decoder dec(DefaultParam(807));
    // Whole stream in (repeated calls while pictures come out), no flush yet.
    size_t pos = 0;
    int calls = 0;
    for (;;) {
        V265UvuInArgs in{};
        in.pStream = const_cast<uint8_t *>(d.data()) + pos;
        in.uiStreamLen = (uint32_t)(d.size() - pos);
        V265UvuOutArgs out{};
        const uint32_t r = IH265D_DecodeFrame(dec.h(), &in, &out);
        pos += out.uiBytesUsed;
        calls++;
        if (out.eDecodeStatus == IH265D_GETDISPLAY) {
            EXPECT_EQ(r, 0u);
            dec.Take(out);
            continue;
        }
        EXPECT_EQ(r, 1u);
        EXPECT_EQ(out.eDecodeStatus, IH265D_NEED_MORE_BITS);
        break;
    }
    EXPECT_EQ(pos, d.size());
    const size_t before = dec.pics.size();
    EXPECT_LT(before, 30u);  // the last pictures wait for the flush
    uint8_t dummy = 0;
    int flushes = 0;
    for (;;) {
        V265UvuInArgs in{};
        in.pStream = &dummy;
        in.DecodeMode = 1;
        V265UvuOutArgs out{};
        const uint32_t r = IH265D_DecodeFrame(dec.h(), &in, &out);
        ASSERT_EQ(r, 0u);
        if (out.eDecodeStatus != IH265D_GETDISPLAY) {
            EXPECT_EQ(out.eDecodeStatus, IH265D_NO_PICTURE);
            break;
        }
        dec.Take(out);
        flushes++;
        ASSERT_LT(flushes, 40);
    }
    EXPECT_EQ(dec.pics.size(), 30u);
    EXPECT_EQ(before + (size_t)flushes, 30u);
    // A second flush finds nothing; the handle is ready for a new stream.
    V265UvuInArgs in{};
    in.pStream = &dummy;
    in.DecodeMode = 1;
    V265UvuOutArgs out{};
    EXPECT_EQ(IH265D_DecodeFrame(dec.h(), &in, &out), 0u);
    EXPECT_EQ(out.eDecodeStatus, IH265D_NO_PICTURE);
    const auto first = Pocs(dec.pics);
    dec.pics.clear();
    dec.Feed(d, 4096);
    EXPECT_EQ(Pocs(dec.pics), first);
}

TEST(Flush, HeldBytesWithoutStartCodeAreDropped)
{
    Decoder dec(DefaultParam(808));
    uint8_t junk[] = {0x12, 0x34, 0x56, 0x00, 0x00};
    V265UvuInArgs in{};
    in.pStream = junk;
    in.uiStreamLen = sizeof(junk);
    V265UvuOutArgs out{};
    EXPECT_EQ(IH265D_DecodeFrame(dec.h(), &in, &out), 1u);
    EXPECT_EQ(out.uiBytesUsed, sizeof(junk));
    in.DecodeMode = 1;
    EXPECT_EQ(IH265D_DecodeFrame(dec.h(), &in, &out), 0u);
    EXPECT_EQ(out.eDecodeStatus, IH265D_NO_PICTURE);
    EXPECT_EQ(dec.h()->streamFill, 0u);
}

TEST(Flush, OneBytePerCallNeedsMoreDataUntilAPictureIsComplete)
{
    const auto d = ReadFile(DataDir() + "/x265_main10.hevc");
    Decoder dec(DefaultParam(809));
    int needMore = 0;
    for (size_t i = 0; i < 3000 && i < d.size(); i++) {
        V265UvuInArgs in{};
        in.pStream = const_cast<uint8_t *>(d.data()) + i;
        in.uiStreamLen = 1;
        V265UvuOutArgs out{};
        const uint32_t r = IH265D_DecodeFrame(dec.h(), &in, &out);
        if (out.eDecodeStatus == IH265D_NEED_MORE_BITS) {
            EXPECT_EQ(r, 1u);
            EXPECT_EQ(out.uiBytesUsed, 1u);
            needMore++;
        }
    }
    EXPECT_GT(needMore, 2900);
}

// The user value each picture carries when one access unit goes in per call
// (a call that delivers a picture is repeated with the rest of its data and the
// same value, as a caller must). Thread type 0 tags a picture with the
// previous slot when it enters the DPB; with this feeding every picture, in
// decode and in display order, carries the value of its own access unit.
TEST(UserValue, OneAccessUnitPerCall)
{
    const auto d = ReadFile(DataDir() + "/x265_main_ra.hevc");
    const auto aus = SplitAccessUnits(d);
    for (int order : {0, 1}) {
        V265UvuInitParam p = DefaultParam(810);
        p.eOutputOrder = order ? IH265D_DISPLAY_ORDER : IH265D_DECODE_ORDER;
        Decoder dec(p);
        for (size_t k = 0; k < aus.size(); k++) {
            size_t pos = aus[k].first;
            for (;;) {
                V265UvuInArgs in{};
                in.pStream = const_cast<uint8_t *>(d.data()) + pos;
                in.uiStreamLen = (uint32_t)(aus[k].second - pos);
                in.ullUserValue = 1000 + k;
                V265UvuOutArgs out{};
                IH265D_DecodeFrame(dec.h(), &in, &out);
                pos += out.uiBytesUsed;
                if (out.eDecodeStatus != IH265D_GETDISPLAY) {
                    break;
                }
                dec.Take(out);
            }
        }
        dec.Drain();
        ASSERT_EQ(dec.pics.size(), aus.size());
        // Decode-order index of each picture by (coded sequence, POC): the stream restarts POC at each IDR.
        V265UvuInitParam q = DefaultParam(811);
        q.eOutputOrder = IH265D_DECODE_ORDER;
        Decoder decodeOrder(q);
        decodeOrder.Feed(d, 0);
        std::map<std::pair<int, int>, size_t> index;  // (sequence, poc) -> decode index
        int seq = -1;
        for (size_t i = 0; i < decodeOrder.pics.size(); i++) {
            if (decodeOrder.pics[i].type == 0 && decodeOrder.pics[i].poc == 0) {
                seq++;
            }
            index[{seq, decodeOrder.pics[i].poc}] = i;
        }
        seq = -1;
        int lastPoc = 1 << 30;
        for (const auto &pic : dec.pics) {
            if (pic.poc < lastPoc && pic.poc == 0) {
                seq++;
            }
            lastPoc = pic.poc;
            ASSERT_TRUE(index.count({seq, pic.poc}));
            const size_t k = index[{seq, pic.poc}];
            EXPECT_EQ(pic.user, 1000 + k) << "order " << order << " poc " << pic.poc;
        }
    }
}

}  // namespace

namespace {

// One byte per call, each call's value its byte's position: every picture
// carries the position of its first slice's NAL header, whatever the chunking
// (a start code's leading zero may come with the call before).
TEST(UserValue, FollowsTheBytesOfTheFirstSlice)
{
    const auto d = ReadFile(DataDir() + "/x265_slices_wp.hevc");
    std::vector<uint64_t> firstSlice;  // NAL header positions, decode order
    for (size_t i = 0; i + 5 < d.size(); i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            const int t = (d[i + 3] >> 1) & 0x3F;
            if (t <= 31 && (d[i + 5] & 0x80)) {
                firstSlice.push_back(i + 3);
            }
            i += 2;
        }
    }
    for (size_t chunk : {size_t(1), size_t(2), size_t(5), size_t(333)}) {
        V265UvuInitParam p = DefaultParam(812);
        p.eOutputOrder = IH265D_DECODE_ORDER;
        Decoder dec(p);
        size_t pos = 0;
        bool more = true;
        while (pos < d.size() || more) {
            const size_t len = std::min(chunk, d.size() - pos);
            V265UvuInArgs in{};
            in.pStream = const_cast<uint8_t *>(d.data()) + pos;
            in.uiStreamLen = (uint32_t)len;
            in.ullUserValue = pos;
            V265UvuOutArgs out{};
            const uint32_t r = IH265D_DecodeFrame(dec.h(), &in, &out);
            more = out.eDecodeStatus == IH265D_GETDISPLAY;
            if (more) {
                dec.Take(out);
            }
            pos += out.uiBytesUsed;
            if (len == 0 && r == 1) {
                more = false;
            }
        }
        dec.Drain();
        ASSERT_EQ(dec.pics.size(), firstSlice.size());
        for (size_t k = 0; k < firstSlice.size(); k++) {
            // Bytes of one call share its value: the value is the start of the chunk holding the header.
            EXPECT_EQ(dec.pics[k].user, firstSlice[k] / chunk * chunk) << "chunk " << chunk << " picture " << k;
        }
    }
}

}  // namespace

namespace {

// A damaged VPS at the end of the stream does not keep waiting pictures in.
TEST(Flush, RefusedVpsAfterThePicturesLosesNothing)
{
    auto d = ReadFile(DataDir() + "/x265_main_ra.hevc");
    const size_t whole = d.size();
    Decoder ref(DefaultParam(813));
    ref.Feed(d, 0);
    // VPS id 0 again, with vps_max_sub_layers_minus1 7 (refused), then a trailing unit to end it.
    const uint8_t badVps[] = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x0E, 0xFF, 0xFF, 0x80, 0, 0, 1, 0x4C, 0x01, 0x80};
    d.insert(d.end(), badVps, badVps + sizeof(badVps));
    Decoder dec(DefaultParam(814));
    dec.Feed(d, 0);
    EXPECT_FALSE(dec.errors.empty());
    EXPECT_EQ(Pocs(dec.pics), Pocs(ref.pics));
    EXPECT_EQ(d.size(), whole + sizeof(badVps));
}

}  // namespace
