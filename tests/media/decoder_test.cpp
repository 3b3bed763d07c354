// H.264 decoding through FFmpeg loaded at run time, the decode contract and
// the decode module. Oracle for pixels: ffmpeg's own framemd5 of the stream.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibrary>
#include <QThread>
#include <random>

#include "DecoderH264.h"
#include "DecoderTestUtil.h"
#include "LibAvDecoder.h"
#include "LibAvHWDecoder.h"
#include "MediaStreamUtil.h"
#include "MessageRecorder.h"
#include "VDECModule.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace Corvanex;
using namespace Corvanex::test;

// The constant is there for the side effect of its initialiser, which loads the libraries during
// static initialisation, ahead of every test body.
static const bool kFfmpegMapped = KeepFfmpegMapped();

namespace {

// Failures of the hardware path carry their own title and closing hint, while the software path
// uses the plain title "Error"; the tests tell the two apart by these strings.
const QString kTitleHw = QStringLiteral("D3D11 decode error");
const QString kHwTail = QStringLiteral("\nDon't use Direct3D11 video acceleration");

// Value initialisation zeroes the fields not set here. Tests that need another codec change eCodec
// on their own copy.
PLAYER_MEDIA_INFO_S H264Info()
{
    PLAYER_MEDIA_INFO_S info{};
    info.eCodec = CODEC_H264;
    info.s32StreamType = 1;
    info.u16Width = 320;
    info.u16Height = 240;
    info.u16BitRate = 1000;
    info.u16FrameRate = 25;
    return info;
}

// Names of the real libraries with one of them replaced.
LibAvNames RealNamesWith(int which, const QString &name)
{
    // Index 0 stands for the codec library, 1 for util and any other value for swscale. The
    // conditional below yields the member itself, so the assignment changes exactly one name and
    // the other two stay real.
    LibAvNames n = LibAvDecoderBase::DefaultNames();
    (which == 0 ? n.codec : which == 1 ? n.util : n.swscale) = name;
    return n;
}

// The default names are static state shared by all decoders in the process. Restoring them in the
// destructor also covers a test that leaves early through a failed ASSERT, so later tests do not
// inherit a replaced library.
struct NamesGuard {
    explicit NamesGuard(const LibAvNames &n) { LibAvDecoderBase::SetDefaultNames(n); }
    ~NamesGuard() { LibAvDecoderBase::RestoreDefaultNames(); }
};

// Feeds a stream in chunks the way the play thread does: what the parser did
// not take is handed in again with the same time stamp.
struct DecodeRun {
    // Each call that returns 0 adds one entry to md5s and one to stamps, so both stay as long as
    // zeroResults and share their indices.
    std::vector<std::string> md5s;
    std::vector<OSAL_U64> stamps;
    int zeroResults = 0;
    int refused = 0; // MEDIA_ERR_DECODE
};

// Cuts the stream into the given sizes and hands each chunk to Decode until it is used up. Sizes
// left over after the end of the stream are ignored, and nothing is flushed at the end, so
// pictures still held inside the decoder are missing from the result.
DecodeRun DecodeChunks(DecoderH264 &dec, const Bytes &stream, const std::vector<size_t> &sizes)
{
    DecodeRun run;
    CommSample in;
    CommSampleAdvance out;
    size_t pos = 0;
    OSAL_U64 ts = 1;
    for (size_t s : sizes) {
        // The last size may reach past the end: with 500 bytes left and a size of 3000, the chunk
        // becomes 500.
        size_t left = std::min(s, stream.size() - pos);
        const OSAL_U8 *p = stream.data() + pos;
        pos += left;
        // Counts calls in a row that took no bytes. The fourth one ends the chunk, so a decoder
        // that makes no progress cannot hang the test.
        int stuck = 0;
        while (left > 0 && stuck < 4) {
            in.pu8Data = const_cast<OSAL_U8 *>(p);
            in.u32DataLen = static_cast<OSAL_U32>(left);
            in.u64TimeStamp = ts;
            // Preset to a negative value so that a call which returns without reporting a count
            // ends this chunk below instead of reusing the count of the call before.
            in.s32Consumed = -1;
            const OSAL_S32 r = dec.Decode(&in, &out);
            if (r == 0) {
                ++run.zeroResults;
                // The digest has to be taken now, because out is reused by the next call.
                run.md5s.push_back(PictureMd5(out.stPicture));
                run.stamps.push_back(out.stPicture.u64TimeStamp);
            } else if (r == MEDIA_ERR_DECODE) {
                ++run.refused;
            }
            const int c = in.s32Consumed;
            if (c < 0 || static_cast<size_t>(c) >= left)
                break;
            // For a chunk of 1000 bytes of which 600 were taken, stuck returns to 0 and the
            // remaining 400 go in again with the same ts; once those 400 are taken the check above
            // leaves the loop.
            stuck = c == 0 ? stuck + 1 : 0;
            p += c;
            left -= static_cast<size_t>(c);
        }
        // The stamp advances per chunk and not per call, so every call made for one chunk shares
        // one value.
        ++ts;
        if (pos >= stream.size())
            break;
    }
    return run;
}

} // namespace

// Reading the stream and running ffmpeg for the reference digests happens once per suite. The
// tests share both results and only read them.
class H264StreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_stream = ReadBytes(StreamPath("h264_full.h264"));
        s_ref = FrameMd5s(StreamPath("h264_full.h264"));
    }
    static Bytes s_stream;
    static std::vector<std::string> s_ref;
};
Bytes H264StreamTest::s_stream;
std::vector<std::string> H264StreamTest::s_ref;

TEST_F(H264StreamTest, EveryChunkingDeliversFfmpegsPicturesInOrder)
{
    ASSERT_GT(s_stream.size(), 1000u);
    // Pins the reference itself: if ffmpeg could not run, s_ref would be empty and the comparisons
    // below would have nothing to compare with.
    ASSERT_EQ(s_ref.size(), 40u);

    std::vector<std::pair<std::string, std::vector<size_t>>> chunkings;
    chunkings.push_back({"one byte", std::vector<size_t>(s_stream.size(), 1)});
    // The fixed seed gives the same chunk sizes on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<size_t> random;
    for (size_t total = 0; total < s_stream.size();) {
        // Sizes run from 1 to 3000. Their sum may overshoot the stream, which DecodeChunks trims.
        random.push_back(1 + rng() % 3000);
        total += random.back();
    }
    chunkings.push_back({"random", random});
    std::vector<size_t> units;
    for (const Packet &pk : ProbePackets(StreamPath("h264_full.h264")))
        units.push_back(pk.size);
    chunkings.push_back({"access units", units});
    // A single chunk makes DecodeChunks depend wholly on the reported byte count, as everything
    // after the first unit is a remainder handed in again.
    chunkings.push_back({"whole stream", {s_stream.size()}});

    for (const auto &c : chunkings) {
        SCOPED_TRACE(c.first);
        RecordingSink sink;
        DecoderH264 dec(0);
        dec.SetSink(&sink);
        ASSERT_EQ(dec.Create(nullptr), 0);
        ASSERT_TRUE(dec.IsOpened());
        const DecodeRun run = DecodeChunks(dec, s_stream, c.second);
        // Up to the frame-thread depth may still be inside FFmpeg at the end.
        if (c.first != "whole stream") {
            // The allowance is added on the left because the sizes are unsigned and a subtraction
            // could wrap. With 10 frame threads, at least 40 - 12 = 28 pictures must have come
            // out.
            EXPECT_GE(run.md5s.size() + LibAvDecoder::FrameThreadCount() + 2, s_ref.size());
        }
        // Must stop the test when it fails, since the loop below indexes s_ref by the number of
        // decoded pictures.
        ASSERT_LE(run.md5s.size(), s_ref.size());
        for (size_t i = 0; i < run.md5s.size(); ++i)
            EXPECT_EQ(run.md5s[i], s_ref[i]) << "picture " << i;
        // Result 0 exactly when a picture was delivered, always with flag 0.
        EXPECT_EQ(sink.flags.size(), static_cast<size_t>(run.zeroResults));
        for (OSAL_S32 f : sink.flags)
            EXPECT_EQ(f, 0);
        EXPECT_EQ(dec.Destroy(), 0);
    }
}

TEST_F(H264StreamTest, PictureCarriesTheTimeStampOfTheCallThatReturnedIt)
{
    DecoderH264 dec(0);
    ASSERT_EQ(dec.Create(nullptr), 0);
    std::vector<size_t> units;
    for (const Packet &pk : ProbePackets(StreamPath("h264_full.h264")))
        units.push_back(pk.size);
    const DecodeRun run = DecodeChunks(dec, s_stream, units);
    ASSERT_GT(run.stamps.size(), 10u);
    // Each access unit is its own chunk with stamps 1, 2, 3 and so on, so strictly rising values
    // also show that no two pictures came out under the same stamp.
    for (size_t i = 1; i < run.stamps.size(); ++i)
        EXPECT_GT(run.stamps[i], run.stamps[i - 1]);
}

TEST_F(H264StreamTest, SoftwareDecoderRunsFrameThreads)
{
    LibAvDecoder av;
    ASSERT_TRUE(av.Open());
    // The value 1 is libavcodec's FF_THREAD_FRAME; slice threading would be 2.
    EXPECT_EQ(av.GetContextThreadType(), 1);
    // One thread per core up to ten: 4 cores give 4 threads, 16 cores give 10.
    EXPECT_EQ(av.GetContextThreadCount(), std::min(QThread::idealThreadCount(), 10));
}

TEST_F(H264StreamTest, ChunkTakenInPartReportsTheBytesTaken)
{
    LibAvDecoder av;
    ASSERT_TRUE(av.Open());
    AVFrame *frame = nullptr;
    ASSERT_TRUE(av.AllocFrame(&frame));
    const std::vector<Packet> pk = ProbePackets(StreamPath("h264_full.h264"));
    ASSERT_GT(pk.size(), 3u);
    // First unit buffered whole; the second one ends it, taken only in part.
    int consumed = -7;
    // The parser knows that a unit has ended only when it sees the start of the next one, so the
    // first unit is swallowed whole and still gives -1, no picture yet.
    EXPECT_EQ(av.Decode(s_stream.data(), static_cast<int>(pk[0].size), &frame, 1, &consumed), -1);
    EXPECT_EQ(consumed, static_cast<int>(pk[0].size));
    consumed = -7;
    // Two units in one buffer: the parser stops once a unit is complete, so the count must stay
    // below the joint length. The result of the call is left open, because only the count matters
    // here.
    const int len = static_cast<int>(pk[1].size + pk[2].size);
    av.Decode(s_stream.data() + pk[1].pos, len, &frame, 2, &consumed);
    EXPECT_GE(consumed, 0);
    EXPECT_LT(consumed, len);
    av.FreeFrame(&frame);
    EXPECT_EQ(frame, nullptr);
}

TEST(H264Decoder, LimitedRangeStreamIsRefusedOnEveryPicture)
{
    MessageRecorder rec;
    const Bytes stream = ReadBytes(StreamPath("h264_single.h264"));
    ASSERT_FALSE(stream.empty());
    RecordingSink sink;
    DecoderH264 dec(0);
    dec.SetSink(&sink);
    ASSERT_EQ(dec.Create(nullptr), 0);
    std::vector<size_t> units;
    for (const Packet &pk : ProbePackets(StreamPath("h264_single.h264")))
        units.push_back(pk.size);
    const DecodeRun run = DecodeChunks(dec, stream, units);
    const int refused = run.refused;
    EXPECT_EQ(run.zeroResults, 0);
    // Pictures still inside the frame threads are never judged, so the same allowance applies:
    // with 10 threads, at least 18 of 30 must have been refused.
    EXPECT_GE(refused + LibAvDecoder::FrameThreadCount() + 2, 30);
    EXPECT_EQ(sink.Count(), 0u);
    // One box for each refused picture; the message is not held back after the first.
    EXPECT_EQ(rec.Count(), static_cast<size_t>(refused));
    EXPECT_TRUE(rec.Contains(MsgKind::Critical, "Error", "Pixel format error when decoding!"));
}

// The decode contract walked over a scripted codec library.
class FakeCodecTest : public ::testing::Test {
protected:
    // Loads the fake library directly to reach its script function, then makes it the default
    // codec library. The loader maps a file only once per process, so the decoders opened later
    // meet the same script state that m_script sets.
    void SetUp() override
    {
        m_lib.setFileName(QStringLiteral(CVX_FAKE_AVCODEC));
        ASSERT_TRUE(m_lib.load()) << m_lib.errorString().toStdString();
        // The arguments are the parser mode, the result of send, the result of receive and the
        // pixel format of the picture, in the order DecodeContractTable passes them.
        m_script = reinterpret_cast<void (*)(int, int, int, int)>(m_lib.resolve("fake_av_script"));
        ASSERT_NE(m_script, nullptr);
        m_names = std::make_unique<NamesGuard>(RealNamesWith(0, QStringLiteral(CVX_FAKE_AVCODEC)));
    }
    // The default names go back to the real libraries before the fake one is released.
    void TearDown() override
    {
        m_names.reset();
        m_lib.unload();
    }
    QLibrary m_lib;
    void (*m_script)(int, int, int, int) = nullptr;
    // Held by pointer because the guard may only start in SetUp, after the library was loaded, and
    // has to end at a chosen point in TearDown.
    std::unique_ptr<NamesGuard> m_names;
};

TEST_F(FakeCodecTest, DecodeContractTable)
{
    struct Case {
        const char *name;
        int parserMode, sendRet, recvRet, format;
        // The two layers are checked separately since the wrapper translates: -2 and -3 become
        // their own error codes, while -1, -4 and AVERROR(EINVAL) all come out as -1. A wrong
        // pixel format is 0 for the inner decoder and is refused only by the wrapper.
        int libAvResult;   // LibAvDecoderBase::Decode
        OSAL_S32 wrapper;  // DecoderH264::Decode
        bool delivered;
        const char *box;   // critical box titled "Error", or null
    };
    const Case cases[] = {
        {"picture YUVJ420P", 0, 0, 0, AV_PIX_FMT_YUVJ420P, 0, 0, true, nullptr},
        {"parser still collecting", 1, 0, 0, AV_PIX_FMT_YUVJ420P, -1, -1, false, nullptr},
        {"receive EAGAIN", 0, 0, AVERROR(EAGAIN), AV_PIX_FMT_YUVJ420P, -1, -1, false, nullptr},
        {"receive EOF", 0, 0, AVERROR_EOF, AV_PIX_FMT_YUVJ420P, -1, -1, false, nullptr},
        {"receive fails", 0, 0, AVERROR_INVALIDDATA, AV_PIX_FMT_YUVJ420P, -4, -1, false, nullptr},
        {"send gives -2", 0, -2, 0, AV_PIX_FMT_YUVJ420P, -2, MEDIA_ERR_H264_DECODE, false, nullptr},
        {"send gives -3", 0, -3, 0, AV_PIX_FMT_YUVJ420P, -3, MEDIA_ERR_DECODE, false, nullptr},
        {"send gives EINVAL", 0, AVERROR(EINVAL), 0, AV_PIX_FMT_YUVJ420P, AVERROR(EINVAL), -1, false, nullptr},
        {"limited range", 0, 0, 0, AV_PIX_FMT_YUV420P, 0, MEDIA_ERR_DECODE, false,
         "Pixel format error when decoding!"},
        {"other format", 0, 0, 0, AV_PIX_FMT_YUV422P, 0, MEDIA_ERR_DECODE, false,
         "Pixel format error when decoding!"},
        {"picture NV12", 0, 0, 0, AV_PIX_FMT_NV12, 0, 0, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The script has to be in place before the decoders below run; both the bare decoder and
        // the wrapper are then driven by the same row.
        m_script(c.parserMode, c.sendRet, c.recvRet, c.format);
        {
            LibAvDecoder av;
            ASSERT_TRUE(av.Open());
            AVFrame *frame = nullptr;
            ASSERT_TRUE(av.AllocFrame(&frame));
            // A four-byte start code and the header byte of an IDR slice; the remaining five bytes
            // are zero.
            const uint8_t data[10] = {0, 0, 0, 1, 0x65};
            int consumed = -1;
            EXPECT_EQ(av.Decode(data, 10, &frame, 77, &consumed), c.libAvResult);
            // In every row the whole input counts as taken, also when sending or receiving fails,
            // so a caller does not hand in the same bytes again.
            EXPECT_EQ(consumed, 10);
            if (c.libAvResult == 0) {
                EXPECT_EQ(frame->pts, 77);
                EXPECT_EQ(frame->width, 16);
                EXPECT_EQ(frame->format, c.format);
            }
            av.FreeFrame(&frame);
        }
        MessageRecorder rec;
        RecordingSink sink;
        DecoderH264 dec(0);
        dec.SetSink(&sink);
        ASSERT_EQ(dec.Create(nullptr), 0);
        OSAL_U8 data[10] = {0, 0, 0, 1, 0x65};
        CommSample in;
        in.pu8Data = data;
        in.u32DataLen = 10;
        // Needs more than 32 bits, so a stamp cut to 32 bits anywhere on the way would show up
        // below.
        in.u64TimeStamp = 0x123456789ull;
        CommSampleAdvance out;
        EXPECT_EQ(dec.Decode(&in, &out), c.wrapper);
        EXPECT_EQ(sink.Count(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(sink.flags[0], 0);
            // The sink is given the address of the picture inside the caller's own out, not a
            // separate copy.
            EXPECT_EQ(sink.pictures[0], &out.stPicture);
            EXPECT_EQ(out.stPicture.u64TimeStamp, 0x123456789ull);
            EXPECT_EQ(out.stPicture.u16Width, 16);
            EXPECT_EQ(out.stPicture.u16Height, 8);
            EXPECT_EQ(out.stPicture.u16YPitch, 32);
            // NV12 keeps U and V interleaved in one line, so after the split each plane has half
            // that pitch: 16 becomes 8. Planar formats keep their pitch of 16.
            EXPECT_EQ(out.stPicture.u16UvPitch, c.format == AV_PIX_FMT_NV12 ? 8 : 16);
        }
        if (c.box != nullptr) {
            EXPECT_EQ(rec.Count(), 1u);
            EXPECT_TRUE(rec.Contains(MsgKind::Critical, "Error", c.box));
        } else {
            EXPECT_EQ(rec.Count(), 0u);
        }
    }
}

TEST_F(FakeCodecTest, MissingArgumentsAndUnopenedDecoder)
{
    m_script(0, 0, 0, AV_PIX_FMT_YUVJ420P);
    DecoderH264 dec(0);
    CommSample in;
    CommSampleAdvance out;
    OSAL_U8 byte = 0;
    // Not created yet: no FFmpeg decoder at all.
    in.pu8Data = &byte;
    in.u32DataLen = 1;
    // The arguments are valid here, so the error comes from the decoder that does not exist yet.
    // After Create, the null checks give MEDIA_ERR_NULL_PTR instead.
    EXPECT_EQ(dec.Decode(&in, &out), MEDIA_ERR_DECODE);
    ASSERT_EQ(dec.Create(nullptr), 0);
    EXPECT_EQ(dec.Decode(nullptr, &out), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(dec.Decode(&in, nullptr), MEDIA_ERR_NULL_PTR);
    in.pu8Data = nullptr;
    EXPECT_EQ(dec.Decode(&in, &out), MEDIA_ERR_NULL_PTR);
    // For the same sample without data, DecodeAu answers -1 where Decode answers
    // MEDIA_ERR_NULL_PTR.
    EXPECT_EQ(dec.DecodeAu(&in, &out), -1);
    EXPECT_EQ(dec.WriteYuv(nullptr), 0);
    EXPECT_EQ(dec.Flush(), 0);
}

TEST_F(FakeCodecTest, MissingEntryPointFailsTheOpening)
{
    MessageRecorder rec;
    // This library is found and loaded but lacks a function the decoder needs, so the message
    // speaks of functions, unlike the one for a missing file, which names the file.
    LibAvDecoder av(RealNamesWith(0, QStringLiteral(CVX_FAKE_AVCODEC_NOBYNAME)));
    EXPECT_FALSE(av.Open());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_TRUE(rec.Contains(MsgKind::Critical, "Error", "Load fFmpeg function failed!"));
}

TEST(LibAvLoading, MissingLibraryNamesTheFileThatFailed)
{
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        // The index is part of the name, so the message can match only the library replaced in
        // this round, for example libcvx-missing-1.so.57 for util.
        const QString missing = QStringLiteral("libcvx-missing-%1.so.57").arg(which);
        MessageRecorder rec;
        LibAvDecoder av(RealNamesWith(which, missing));
        EXPECT_FALSE(av.Open());
        const auto msgs = rec.Messages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].title, "Error");
        EXPECT_TRUE(msgs[0].text.contains(missing)) << msgs[0].text.toStdString();
        AVFrame *frame = nullptr;
        // After a failed opening AllocFrame must report false and leave the pointer null, without
        // calling into libraries that were not loaded.
        EXPECT_FALSE(av.AllocFrame(&frame));
        EXPECT_EQ(frame, nullptr);
    }
}

TEST(LibAvLoading, DestroyingADecoderThatNeverLoadedTouchesNothing)
{
    NamesGuard names(RealNamesWith(0, QStringLiteral("libcvx-missing.so.59")));
    MessageRecorder rec;
    DecoderH264 dec(0);
    // With the software decoder a loading failure is the result of Create itself; the hardware
    // choices return 0 and show the failure only through IsOpened.
    EXPECT_EQ(dec.Create(nullptr), MEDIA_ERR_DECODE);
    EXPECT_FALSE(dec.IsOpened());
    EXPECT_EQ(dec.Destroy(), 0);
    // A second Destroy must be harmless and also give 0.
    EXPECT_EQ(dec.Destroy(), 0);
    EXPECT_EQ(rec.Count(), 1u); // only the loading failure
}

TEST(HwDecoder, NoDeviceTypeForIndexThree)
{
    MessageRecorder rec;
    DecoderH264 dec(3);
    // Create succeeds even though no decoder could be opened, so callers have to ask IsOpened.
    EXPECT_EQ(dec.Create(nullptr), 0);
    EXPECT_FALSE(dec.IsOpened());
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_TRUE(rec.Contains(MsgKind::Critical, kTitleHw, QStringLiteral("Not find config!\n") + kHwTail));
    CommSample in;
    CommSampleAdvance out;
    OSAL_U8 byte = 0;
    in.pu8Data = &byte;
    in.u32DataLen = 1;
    EXPECT_EQ(dec.Decode(&in, &out), MEDIA_ERR_DECODE);
    // Refusing to decode adds no further box; the user saw the reason once, at Create.
    EXPECT_EQ(rec.Count(), 1u);
}

TEST(HwDecoder, AcceleratedChoicesFailCleanlyWithoutADevice)
{
    for (int index : {1, 2}) {
        SCOPED_TRACE(index);
        LibAvHWDecoder probe(index);
        EXPECT_EQ(probe.GetDeviceType(), AV_HWDEVICE_TYPE_VAAPI);
        MessageRecorder rec;
        DecoderH264 dec(index);
        EXPECT_EQ(dec.Create(nullptr), 0);
        // With a working device the error text cannot be provoked, so the test is skipped rather
        // than failed.
        if (dec.IsOpened())
            GTEST_SKIP() << "a video-acceleration device exists here";
        const auto msgs = rec.Messages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].title, kTitleHw);
        EXPECT_TRUE(msgs[0].text.startsWith(QStringLiteral("Create hardware device failed!\n")))
            << msgs[0].text.toStdString();
        EXPECT_TRUE(msgs[0].text.endsWith(kHwTail));
        // The text must be longer than its fixed start and end together, which means some detail
        // about the failure stands between them.
        EXPECT_GT(msgs[0].text.size(), QStringLiteral("Create hardware device failed!\n").size() + kHwTail.size());
        EXPECT_EQ(dec.Destroy(), 0);
    }
}

TEST(HwDecoder, FormatCallbackTakesTheSurfaceFormatOnly)
{
    // Searching the configuration of index 3 finds nothing and leaves -1.
    {
        // The surface format is static and outlives this decoder, so the test brings it into the
        // known state -1 itself instead of relying on what earlier tests left there.
        MessageRecorder rec;
        LibAvHWDecoder av(3);
        EXPECT_FALSE(av.Open());
    }
    EXPECT_EQ(LibAvHWDecoder::GetSurfaceFormat(), -1);
    MessageRecorder rec;
    // As in FFmpeg's own get_format callback, the list of offered formats ends with
    // AV_PIX_FMT_NONE.
    const AVPixelFormat offered[] = {AV_PIX_FMT_VAAPI, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    // With no surface format chosen, nothing offered may be accepted, not even the plain software
    // format, and the callback reports the failure in a box.
    EXPECT_EQ(LibAvHWDecoder::GetHwFormat(nullptr, offered), AV_PIX_FMT_NONE);
    EXPECT_TRUE(rec.Contains(MsgKind::Critical, kTitleHw, "Get hardware surface format failed!"));
}

TEST(H264CopyPicture, Nv12ChromaIsSplitIntoTwoPlanes)
{
    DecoderH264 dec(0);
    // One decoder takes all three heights in turn, first growing and then shrinking, so the chroma
    // planes must fit each picture and not the one before.
    for (int height : {8, 16, 4}) {
        SCOPED_TRACE(height);
        // Narrower than the line size of 16, so each line ends in 4 bytes of padding.
        const int width = 12;
        const int ls0 = 16;
        const int ls1 = 16;
        std::vector<uint8_t> y(static_cast<size_t>(ls0) * height);
        std::vector<uint8_t> uv(static_cast<size_t>(ls1) * height / 2);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < uv.size(); ++i)
            uv[i] = static_cast<uint8_t>(i * 3 + height);
        AVFrame frame{};
        frame.format = AV_PIX_FMT_NV12;
        frame.width = width;
        frame.height = height;
        frame.data[0] = y.data();
        frame.data[1] = uv.data();
        frame.linesize[0] = ls0;
        frame.linesize[1] = ls1;
        frame.pts = 4242;
        VideoPicture pic{};
        ASSERT_EQ(dec.CopyPicture(&frame, &pic), 0);
        // Luma is not copied: the picture points into the frame's own buffer, which therefore has
        // to live as long as the picture is used. Only the chroma needs new planes.
        EXPECT_EQ(pic.pu8Y, y.data());
        EXPECT_EQ(pic.u16YPitch, ls0);
        EXPECT_EQ(pic.u16UvPitch, ls1 / 2);
        EXPECT_EQ(pic.u16Width, width);
        EXPECT_EQ(pic.u16Height, height);
        EXPECT_EQ(pic.u64TimeStamp, 4242u);
        // Each plane gets half of the interleaved bytes, padding included: for height 8 that is 16
        // * 8 / 4 = 32 out of 64.
        const size_t n = static_cast<size_t>(ls1) * height / 4;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(pic.pu8U[i], uv[2 * i]) << i;
            ASSERT_EQ(pic.pu8V[i], uv[2 * i + 1]) << i;
        }
    }
}

TEST(VdecModule, CreateChoosesTheWrapperByCodec)
{
    struct Case {
        OSAL_S32 codec;
        OSAL_S32 result;
        bool decoder;
    };
    // H.265 and SVAC3 get a decoder as well; for the other values Create fails and the module
    // stays without one.
    const Case cases[] = {{CODEC_H264, 0, true},        {CODEC_YUV, MEDIA_ERR_NULL_PTR, false},
                          {CODEC_JPEG, MEDIA_ERR_NULL_PTR, false}, {CODEC_H265, 0, true},
                          {CODEC_SVAC3, 0, true}, {CODEC_OTHER, MEDIA_ERR_NULL_PTR, false},
                          {0, MEDIA_ERR_NULL_PTR, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec);
        VDECModule mod;
        PLAYER_MEDIA_INFO_S info = H264Info();
        info.eCodec = c.codec;
        EXPECT_EQ(mod.Create(&info, 0), c.result);
        DecoderBase *dec = nullptr;
        EXPECT_EQ(mod.GetDecoder(&dec), c.decoder ? 0 : MEDIA_ERR_NULL_PTR);
        // On failure GetDecoder must leave the caller's pointer as it was, here null.
        EXPECT_EQ(dec != nullptr, c.decoder);
        EXPECT_EQ(mod.Destroy(), 0);
        EXPECT_EQ(mod.GetDecoder(&dec), MEDIA_ERR_NULL_PTR);
    }
    VDECModule mod;
    // A module that never got a decoder still answers each call: null arguments give an error, and
    // Destroy gives 0.
    EXPECT_EQ(mod.Create(nullptr, 0), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(mod.GetDecoder(nullptr), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(mod.Destroy(), 0);
}

TEST(VdecModule, SecondCreateReplacesTheDecoderWithTheNewSettings)
{
    MessageRecorder rec;
    RecordingSink sink;
    VDECModule mod;
    mod.SetSink(&sink);
    PLAYER_MEDIA_INFO_S info = H264Info();
    ASSERT_EQ(mod.Create(&info, 0), 0);
    DecoderBase *first = nullptr;
    ASSERT_EQ(mod.GetDecoder(&first), 0);
    auto *h264 = qobject_cast<DecoderH264 *>(first);
    ASSERT_NE(h264, nullptr);
    EXPECT_NE(dynamic_cast<LibAvDecoder *>(h264->GetLibAvDecoder()), nullptr);

    // Stored in the module and used only by the next Create; the decoder made above is not changed
    // by it.
    mod.SetHwDecodeType(3);
    mod.SetOutLayer(1);
    OSAL_S32 layer = 0;
    EXPECT_EQ(mod.GetOutLayer(&layer), 0);
    EXPECT_EQ(layer, 1);
    EXPECT_EQ(mod.GetOutLayer(nullptr), MEDIA_ERR_NULL_PTR);
    // The hardware decoder fails to open ("Not find config!"); Create still gives 0.
    ASSERT_EQ(mod.Create(&info, 2), 0);
    DecoderBase *second = nullptr;
    ASSERT_EQ(mod.GetDecoder(&second), 0);
    h264 = qobject_cast<DecoderH264 *>(second);
    ASSERT_NE(h264, nullptr);
    // The new wrapper holds a hardware decoder. Its box is the one that index 3 produces, which
    // shows that the type set above reached it.
    EXPECT_NE(dynamic_cast<LibAvHWDecoder *>(h264->GetLibAvDecoder()), nullptr);
    EXPECT_FALSE(h264->IsOpened());
    EXPECT_TRUE(rec.Contains(MsgKind::Critical, kTitleHw, QStringLiteral("Not find config!\n") + kHwTail));
    CommSample in;
    CommSampleAdvance out;
    OSAL_U8 byte = 0;
    in.pu8Data = &byte;
    in.u32DataLen = 1;
    EXPECT_EQ(second->Decode(&in, &out), MEDIA_ERR_DECODE);
}

TEST(VdecModule, FailedWrapperStaysAndRefusesDecoding)
{
    NamesGuard names(RealNamesWith(1, QStringLiteral("libcvx-missing-util.so.57")));
    MessageRecorder rec;
    VDECModule mod;
    PLAYER_MEDIA_INFO_S info = H264Info();
    // The module reports 0 although FFmpeg could not be loaded, and it keeps the wrapper, so the
    // failure reaches the caller only through the result of Decode.
    EXPECT_EQ(mod.Create(&info, 0), 0);
    DecoderBase *dec = nullptr;
    ASSERT_EQ(mod.GetDecoder(&dec), 0);
    CommSample in;
    CommSampleAdvance out;
    OSAL_U8 byte = 0;
    in.pu8Data = &byte;
    in.u32DataLen = 1;
    EXPECT_EQ(dec->Decode(&in, &out), MEDIA_ERR_DECODE);
    EXPECT_EQ(mod.Destroy(), 0);
}

TEST(DecoderBaseSink, DeliverWithoutSinkIsZeroAndSinkFollowsTheModule)
{
    DecoderH264 dec(0);
    VideoPicture pic{};
    EXPECT_EQ(dec.DeliverPicture(&pic, 0), 0);
    RecordingSink sink;
    EXPECT_EQ(dec.SetSink(&sink), 0);
    // The flag is handed to the sink unchanged; 3 differs from the 0 used for decoded pictures, so
    // a fixed value would be noticed.
    EXPECT_EQ(dec.DeliverPicture(&pic, 3), 0);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.flags[0], 3);

    VDECModule mod;
    PLAYER_MEDIA_INFO_S info = H264Info();
    ASSERT_EQ(mod.Create(&info, 0), 0);
    RecordingSink late;
    // Set after Create, so the module has to pass the sink on to the decoder it already holds;
    // SecondCreateReplacesTheDecoderWithTheNewSettings covers the opposite order.
    EXPECT_EQ(mod.SetSink(&late), 0);
    DecoderBase *d = nullptr;
    ASSERT_EQ(mod.GetDecoder(&d), 0);
    d->DeliverPicture(&pic, 0);
    EXPECT_EQ(late.Count(), 1u);
}
