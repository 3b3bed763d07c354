// Stream controller: argument and room checks, the oversized chunk in
// access-unit mode, and real x264 / x265 access units pushed one per chunk
// into a ring whose reader is paused and resumed to steer the fill level. The
// ring's contents (unit index, whole or cut, key flag, time stamp) must match
// a table of fill-level sequences; the recorder tee holds every unit. A long
// encoder SEI is refused and left out, every unit around it passes intact.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <map>

#include "CommRingBuf.h"
#include "H264LoadAu.h"
#include "H265LoadAu.h"
#include "MediaStreamUtil.h"
#include "MessageRecorder.h"
#include "RecCtrl.h"
#include "StreamCtrl.h"

using namespace Corvanex;
using Corvanex::test::Bytes;

namespace {

constexpr OSAL_U32 kFillerFlag = 0xF111u;

struct Chunk {
    Bytes data;
    bool key;
};

// The stream's access units as FFmpeg's parser cuts them.
std::vector<Chunk> Chunks(const std::string &file)
{
    const std::string path = test::StreamPath(file);
    Bytes s = test::ReadBytes(path);
    std::vector<Chunk> out;
    for (const test::Packet &p : test::ProbePackets(path))
        out.push_back({Bytes(s.begin() + static_cast<long>(p.pos), s.begin() + static_cast<long>(p.pos + p.size)), p.key});
    return out;
}

PLAYER_MEDIA_INFO_S Info(CODEC_TYPE_E codec, OSAL_U16 w = 176, OSAL_U16 h = 144, OSAL_S32 type = 1)
{
    PLAYER_MEDIA_INFO_S i{};
    i.eCodec = codec;
    i.s32StreamType = type;
    i.u16Width = w;
    i.u16Height = h;
    i.u16BitRate = 500;
    i.u16FrameRate = 25;
    return i;
}

struct RingRec {
    Bytes payload;
    OSAL_U32 ts;
    OSAL_U32 flag;
};

std::vector<RingRec> Drain(CommRingBuf &rb)
{
    std::vector<RingRec> out;
    std::vector<OSAL_U8> buf(rb.RB_GetSize());
    // A ring without an unsinked buffer says so on standard output at each read.
    testing::internal::CaptureStdout();
    while (rb.RB_GetRecordCount() > 0) {
        OSAL_U32 len = 0;
        if (rb.RB_Read(buf.data(), static_cast<OSAL_S32>(buf.size()), &len) != 0)
            break;
        RingRec r;
        std::memcpy(&r.ts, buf.data(), 4);
        std::memcpy(&r.flag, buf.data() + 4, 4);
        r.payload.assign(buf.begin() + 8, buf.begin() + 8 + (len - 8));
        if (r.flag != kFillerFlag)
            out.push_back(std::move(r));
    }
    testing::internal::GetCapturedStdout();
    return out;
}

// Puts one filler record into an empty ring so that its fill level is `percent`.
void FillTo(CommRingBuf &rb, int percent)
{
    if (percent <= 0)
        return;
    const OSAL_U64 size = rb.RB_GetSize();
    const OSAL_U64 span = ((size * percent / 100 + size / 400) + 3) & ~OSAL_U64(3);
    Bytes filler(span - 12, 0xEE);
    ASSERT_EQ(rb.RB_Write(filler.data(), static_cast<OSAL_U32>(filler.size()), 0xFFFFFFFFu, kFillerFlag), 0);
    ASSERT_EQ(rb.RB_GetFillLevel(), percent * 100);
}

bool EndsWith(const Bytes &a, const Bytes &suffix)
{
    return a.size() >= suffix.size() && std::equal(suffix.begin(), suffix.end(), a.end() - static_cast<long>(suffix.size()));
}

class StreamCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        H264LoadAu::s_bParamSetFlag = false;
        H265LoadAu::s_bParamSetFlag = false;
    }
};

TEST_F(StreamCtrlTest, ArgumentsOpenAndRoomCheck)
{
    StreamCtrl sc;
    OSAL_U8 b[16] = {0, 0, 0, 1, 0x65};
    EXPECT_EQ(sc.PushData(b, 16, 0), MEDIA_ERR_NULL_PTR); // no ring
    EXPECT_EQ(sc.SetRingBuf(nullptr), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(sc.SetRecorder(nullptr), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(sc.Open(nullptr), MEDIA_ERR_NULL_PTR);
    PLAYER_MEDIA_INFO_S other = Info(CODEC_JPEG);
    EXPECT_EQ(sc.Open(&other), MEDIA_ERR_ILLEGAL_PARAM);
    PLAYER_MEDIA_INFO_S h264 = Info(CODEC_H264);
    ASSERT_EQ(sc.Open(&h264), 0);
    EXPECT_EQ(sc.GetWorkBufferSize(), 176u * 144 * 5 / 2 + 1152);
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(1000, 0), 0);
    ASSERT_EQ(sc.SetRingBuf(&rb), 0);
    EXPECT_EQ(sc.PushData(nullptr, 16, 0), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(sc.PushData(b, 0, 0), MEDIA_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(sc.PushData(b, STREAM_MAX_CHUNK + 1, 0), MEDIA_ERR_ILLEGAL_PARAM);
    // Room check: free size must reach length + 12.
    Bytes big(989, 0x11);
    EXPECT_EQ(sc.PushData(big.data(), 989, 0), MEDIA_ERR_RING_NO_ROOM);
    Bytes fits(987, 0x11); // 987 + 12 <= 1000, and the record (1000 bytes) is then refused by the ring as full
    EXPECT_EQ(sc.PushData(fits.data(), 987, 0), MEDIA_ERR_TRY_AGAIN);
    EXPECT_EQ(sc.PushData(b, 16, 5), 0);
    EXPECT_EQ(rb.RB_GetRecordCount(), 1);
    // At 95 % a chunk without room is refused before the drop rule runs: the ring is not emptied.
    CommRingBuf full;
    ASSERT_EQ(full.RB_Init(10000, 0), 0);
    ASSERT_EQ(sc.SetRingBuf(&full), 0);
    FillTo(full, 95);
    const OSAL_U32 len = static_cast<OSAL_U32>(full.RB_GetFreeSize()) - 11; // one byte short of length + 12
    Bytes chunk(len, 0x22);
    EXPECT_EQ(sc.PushData(chunk.data(), len, 0), MEDIA_ERR_RING_NO_ROOM);
    EXPECT_EQ(full.RB_GetRecordCount(), 1);
    EXPECT_EQ(full.RB_GetFillLevel(), 9500);
    sc.Release();
    rb.RB_Release();
    full.RB_Release();
}

TEST_F(StreamCtrlTest, LargestChunkIsTakenWhole)
{
    StreamCtrl sc;
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(STREAM_MAX_CHUNK + 64, 0), 0);
    ASSERT_EQ(sc.SetRingBuf(&rb), 0);
    PLAYER_MEDIA_INFO_S info = Info(CODEC_H265);
    ASSERT_EQ(sc.Open(&info), 0);
    std::vector<OSAL_U8> chunk(STREAM_MAX_CHUNK, 0x33);
    EXPECT_EQ(sc.PushData(chunk.data(), STREAM_MAX_CHUNK, 9), 0);
    EXPECT_EQ(rb.RB_GetRecordCount(), 1);
    EXPECT_EQ(rb.RB_PeekLength(), STREAM_MAX_CHUNK + 8);
    sc.Release();
    rb.RB_Release();
}

// The chunk length comes from the network: in access-unit mode a chunk larger
// than the work buffer is refused with nothing copied (run under ASan).
TEST_F(StreamCtrlTest, OversizedChunkInAccessUnitModeIsRefused)
{
    StreamCtrl sc;
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(400000, 0), 0);
    ASSERT_EQ(sc.SetRingBuf(&rb), 0);
    PLAYER_MEDIA_INFO_S info = Info(CODEC_H264, 16, 16);
    ASSERT_EQ(sc.Open(&info), 0);
    ASSERT_EQ(sc.GetWorkBufferSize(), 16u * 16 * 5 / 2 + 1152);
    FillTo(rb, 86); // drop mode: access-unit mode
    for (OSAL_U32 len : {sc.GetWorkBufferSize(), sc.GetWorkBufferSize() + 1, 50000u}) {
        SCOPED_TRACE(len);
        Bytes chunk(len, 0x00);
        chunk[3] = 1;
        chunk[4] = 0x65;
        EXPECT_EQ(sc.PushData(chunk.data(), len, 1), MEDIA_ERR_BUF_TOO_SMALL);
        EXPECT_EQ(rb.RB_GetRecordCount(), 1);
    }
    // A chunk that fits is still cut as usual afterwards.
    Bytes sps{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E};
    EXPECT_EQ(sc.PushData(sps.data(), static_cast<OSAL_U32>(sps.size()), 2), 0);
    sc.Release();
    rb.RB_Release();
}

// Bytes the loader could not cut stay held in access-unit mode and go into the
// ring as one record when whole-chunk mode resumes; held bytes that would
// overrun the work buffer are discarded first.
TEST_F(StreamCtrlTest, HeldBytesAreFlushedWhenWholeChunkModeResumes)
{
    std::vector<Chunk> chunks = Chunks("h264_single.h264");
    StreamCtrl sc;
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(400000, 0), 0);
    sc.SetRingBuf(&rb);
    PLAYER_MEDIA_INFO_S info = Info(CODEC_H264, 48, 48); // work buffer 6912 bytes
    ASSERT_EQ(sc.Open(&info), 0);
    ASSERT_EQ(sc.GetWorkBufferSize(), 6912u);
    // The key frame is cut in drop mode, so drop mode may end at the next call.
    FillTo(rb, 86);
    ASSERT_EQ(sc.PushData(chunks[0].data.data(), static_cast<OSAL_U32>(chunks[0].data.size()), 100), 0);
    std::vector<RingRec> recs = Drain(rb);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].flag, 1u);
    const Bytes junkA(4000, 0x42), junkB(3500, 0x43); // no start code: nothing to cut
    FillTo(rb, 86);
    ASSERT_EQ(sc.PushData(junkA.data(), 4000, 101), 0);
    EXPECT_TRUE(Drain(rb).empty());
    FillTo(rb, 86);
    ASSERT_EQ(sc.PushData(junkB.data(), 3500, 102), 0); // 4000 + 3500 > 6912: junkA is discarded
    EXPECT_TRUE(Drain(rb).empty());
    ASSERT_EQ(sc.PushData(chunks[1].data.data(), static_cast<OSAL_U32>(chunks[1].data.size()), 103), 0);
    recs = Drain(rb);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].payload, junkB);
    EXPECT_EQ(recs[0].ts, 102u);
    EXPECT_EQ(recs[0].flag, 0u);
    EXPECT_EQ(recs[1].payload, chunks[1].data);
    EXPECT_EQ(recs[1].ts, 103u);
    sc.Release();
    rb.RB_Release();
}

// kind per unit: 'w' whole chunk (flag 0, this chunk's time stamp), 'k' cut
// key frame (flag 1), 'a' cut unit (flag 0), '-' not in the ring. Cut units
// carry the time stamp of the previous access-unit-mode call.
struct FillRow {
    const char *name;
    const char *file;
    std::vector<std::pair<int, int>> levels; // (from unit, percent) segments
    const char *expect;
    int recordFrom; // start an access-unit recording before this unit, -1: none
};

void PrintTo(const FillRow &r, std::ostream *os)
{
    *os << r.name;
}

class FillLevelTable : public StreamCtrlTest, public ::testing::WithParamInterface<FillRow> {};

TEST_P(FillLevelTable, RingHoldsTheExpectedUnits)
{
    const FillRow &row = GetParam();
    const bool hevc = std::string(row.file).find("265") != std::string::npos;
    std::vector<Chunk> chunks = Chunks(row.file);
    ASSERT_EQ(chunks.size(), 30u);
    ASSERT_EQ(std::string(row.expect).size(), 30u);
    for (int i : {0, 10, 20})
        ASSERT_TRUE(chunks[static_cast<size_t>(i)].key);

    test::MessageRecorder msgs;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PLAYER_MEDIA_INFO_S info = Info(hevc ? CODEC_H265 : CODEC_H264);
    RecCtrl rec;
    rec.SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
    const OSAL_U32 userData = 0;
    ASSERT_EQ(rec.SetMediaInfo(&info, &userData), 0);
    const QString recPath = QDir(dir.path()).filePath(hevc ? "Record_At_000000000000.h265" : "Record_At_000000000000.h264");

    StreamCtrl sc;
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(400000, 0), 0);
    ASSERT_EQ(sc.SetRingBuf(&rb), 0);
    ASSERT_EQ(sc.SetRecorder(&rec), 0);
    ASSERT_EQ(sc.Open(&info), 0);

    std::vector<std::pair<size_t, RingRec>> got; // (pushed before unit, record)
    for (size_t i = 0; i < chunks.size(); ++i) {
        for (RingRec &r : Drain(rb))
            got.emplace_back(i, std::move(r));
        int level = 0;
        for (const auto &seg : row.levels)
            if (static_cast<int>(i) >= seg.first)
                level = seg.second;
        FillTo(rb, level);
        if (static_cast<int>(i) == row.recordFrom) {
            ASSERT_EQ(rec.StartRecord(recPath, REC_KIND_AU, 0), 0);
        }
        ASSERT_EQ(sc.PushData(chunks[i].data.data(), static_cast<OSAL_U32>(chunks[i].data.size()), 1000 + i), 0)
            << "unit " << i;
    }
    for (RingRec &r : Drain(rb))
        got.emplace_back(chunks.size(), std::move(r));

    // Match every record to the unit it came from (by its end bytes) and
    // compare with the table.
    std::string seen(30, '-');
    OSAL_U64 prevAuTs = 0;
    std::map<size_t, OSAL_U32> wantTs;
    for (size_t i = 0; i < 30; ++i) {
        char k = row.expect[i];
        wantTs[i] = k == 'w' ? static_cast<OSAL_U32>(1000 + i) : static_cast<OSAL_U32>(prevAuTs);
        if (k != 'w')
            prevAuTs = 1000 + i;
    }
    size_t last = 0;
    for (const auto &g : got) {
        const RingRec &r = g.second;
        size_t idx = 30;
        for (size_t i = last; i < 30 && idx == 30; ++i) {
            const Bytes &c = chunks[i].data;
            Bytes tail(c.end() - 24, c.end());
            if (EndsWith(r.payload, tail))
                idx = i;
        }
        ASSERT_LT(idx, 30u) << "a record that matches no unit (or out of order)";
        last = idx + 1;
        EXPECT_LT(idx, g.first) << "unit " << idx << " read before it was pushed";
        char kind = r.payload == chunks[idx].data && r.ts == 1000 + idx ? 'w' : (r.flag ? 'k' : 'a');
        seen[idx] = kind;
        if (kind != 'w') {
            EXPECT_EQ(r.ts, wantTs[idx]) << "unit " << idx;
        }
        EXPECT_EQ(r.flag, kind == 'k' ? 1u : 0u) << "unit " << idx;
    }
    EXPECT_EQ(seen, std::string(row.expect));

    if (row.recordFrom >= 0) {
        // The tee: the file holds every unit the loader cut from the first key
        // frame on, including those the drop rule kept out of the ring.
        rec.StopRecord();
        H264LoadAu::s_bParamSetFlag = false;
        H265LoadAu::s_bParamSetFlag = false;
        std::unique_ptr<LoadAu> ref(hevc ? static_cast<LoadAu *>(new H265LoadAu()) : new H264LoadAu());
        ASSERT_EQ(ref->Init(176, 144), 0);
        Bytes want;
        bool started = false;
        for (size_t i = static_cast<size_t>(row.recordFrom); i < chunks.size(); ++i) {
            const Bytes &c = chunks[i].data;
            size_t off = 0;
            while (off < c.size()) {
                OSAL_S32 consumed = 0;
                const OSAL_U8 *au = nullptr;
                AU_INFO_S ai{0, 0};
                OSAL_S32 ret = ref->STREAM_LoadAu(c.data() + off, static_cast<OSAL_S32>(c.size() - off), &consumed, &au, &ai);
                if (ret != 0 && consumed <= 0)
                    break;
                if (ret == 0 && ai.u32AuLen > 0) {
                    started = started || ai.u32KeyFrame;
                    if (started)
                        want.insert(want.end(), au, au + ai.u32AuLen);
                }
                off += static_cast<size_t>(consumed);
            }
        }
        ref->Release();
        const Bytes file = test::ReadBytes(recPath.toStdString());
        EXPECT_EQ(file.size(), want.size());
        EXPECT_TRUE(file == want);
        // It decodes to the source's pictures from its first key frame on.
        const auto src = test::FrameMd5s(test::StreamPath(row.file));
        const auto rec5 = test::FrameMd5s(recPath.toStdString());
        const size_t firstKey = static_cast<size_t>((row.recordFrom + 9) / 10 * 10);
        ASSERT_EQ(rec5.size(), 30 - firstKey);
        EXPECT_TRUE(std::equal(rec5.begin(), rec5.end(), src.begin() + static_cast<long>(firstKey)));
    }
    sc.Release();
    rb.RB_Release();
}

const std::vector<std::pair<int, int>> kHighFrom3{{0, 0}, {3, 86}, {15, 50}};

INSTANTIATE_TEST_SUITE_P(
    Rows, FillLevelTable,
    ::testing::Values(
        FillRow{"Below85Whole", "h264_single.h264", {{0, 84}}, "wwwwwwwwwwwwwwwwwwwwwwwwwwwwww", -1},
        FillRow{"From85KeyAndNext", "h264_single.h264", kHighFrom3, "wwwa------ka--------kwwwwwwwww", -1},
        FillRow{"From85KeyAndNextH265", "h265_single.h265", kHighFrom3, "wwwa------ka--------kwwwwwwwww", -1},
        FillRow{"At90ClearAndKeyWait", "h264_multi.h264", {{0, 0}, {5, 92}, {6, 0}}, "wwwww-----kwwwwwwwwwwwwwwwwwww", -1},
        FillRow{"At90ThenStaysHigh", "h265_multi.h265", {{0, 0}, {5, 92}, {6, 87}}, "wwwww-----ka--------ka--------", -1},
        FillRow{"AuRecordingTeeHoldsEveryUnit", "h264_single.h264", kHighFrom3, "kaaa------ka--------kaaaaaaaaa", 0},
        FillRow{"AuRecordingStartedMidGop", "h265_single.h265", {{0, 0}}, "wwwwaaaaaakaaaaaaaaakaaaaaaaaa", 4}),
    [](const testing::TestParamInfo<FillRow> &i) { return std::string(i.param.name); });

// x264's info SEI (694 bytes, first unit only) and x265's version SEI (over
// 2 KB, at every key unit) do not fit the loaders' 100-byte slots: each one is
// refused with its box and not cached, one box per refused SEI, and every
// access unit still reaches the ring and the recorder intact: as sent, with
// only that SEI left out (the parameter sets in front of a key frame are the
// ones sent with it, and no SEI is put in front of later key frames).
struct LongSeiRow {
    const char *file;
    const char *box;
    size_t boxes;
};

void PrintTo(const LongSeiRow &r, std::ostream *os)
{
    *os << r.file;
}

// The chunk without its SEI units longer than 100 bytes (start code included).
Bytes WithoutLongSei(const Bytes &c, bool hevc, size_t *removed)
{
    const std::vector<size_t> sc = test::StartCodes(c);
    Bytes out;
    size_t from = 0;
    for (size_t i = 0; i < sc.size(); ++i) {
        const size_t begin = sc[i] > 0 && c[sc[i] - 1] == 0 ? sc[i] - 1 : sc[i];
        const size_t end = i + 1 < sc.size() ? (c[sc[i + 1] - 1] == 0 ? sc[i + 1] - 1 : sc[i + 1]) : c.size();
        const int type = hevc ? (c[sc[i] + 3] >> 1) & 0x3F : c[sc[i] + 3] & 0x1F;
        if (type == (hevc ? 39 : 6) && end - begin > 100) {
            out.insert(out.end(), c.begin() + static_cast<long>(from), c.begin() + static_cast<long>(begin));
            from = end;
            ++*removed;
        }
    }
    out.insert(out.end(), c.begin() + static_cast<long>(from), c.end());
    return out;
}

class LongSeiDuringRecording : public StreamCtrlTest, public ::testing::WithParamInterface<LongSeiRow> {};

TEST_P(LongSeiDuringRecording, RefusedOnceAndEveryUnitPassesIntact)
{
    const LongSeiRow &row = GetParam();
    const bool hevc = std::string(row.file).find("265") != std::string::npos;
    std::vector<Chunk> chunks = Chunks(row.file);
    ASSERT_EQ(chunks.size(), 30u);
    std::vector<Bytes> want;
    size_t longSeis = 0;
    for (const Chunk &c : chunks)
        want.push_back(WithoutLongSei(c.data, hevc, &longSeis));
    ASSERT_EQ(longSeis, row.boxes) << "the fixture's long SEIs";

    test::MessageRecorder msgs;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PLAYER_MEDIA_INFO_S info = Info(hevc ? CODEC_H265 : CODEC_H264);
    RecCtrl rec;
    rec.SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
    const OSAL_U32 userData = 0;
    ASSERT_EQ(rec.SetMediaInfo(&info, &userData), 0);
    const QString recPath = QDir(dir.path()).filePath(hevc ? "Record_At_000000000000.h265" : "Record_At_000000000000.h264");
    StreamCtrl sc;
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(400000, 0), 0);
    ASSERT_EQ(sc.SetRingBuf(&rb), 0);
    ASSERT_EQ(sc.SetRecorder(&rec), 0);
    ASSERT_EQ(sc.Open(&info), 0);
    ASSERT_EQ(rec.StartRecord(recPath, REC_KIND_AU, 0), 0);

    Bytes wantFile;
    for (size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "unit " << i);
        ASSERT_EQ(sc.PushData(chunks[i].data.data(), static_cast<OSAL_U32>(chunks[i].data.size()), 1000 + i), 0);
        std::vector<RingRec> recs = Drain(rb);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].flag, chunks[i].key ? 1u : 0u);
        EXPECT_TRUE(recs[0].payload == want[i]) << "ring record of " << recs[0].payload.size() << " bytes, unit "
                                                << want[i].size() << " without its long SEI";
        wantFile.insert(wantFile.end(), want[i].begin(), want[i].end());
    }
    ASSERT_EQ(rec.StopRecord(), 0);
    const Bytes file = test::ReadBytes(recPath.toStdString());
    EXPECT_EQ(file.size(), wantFile.size());
    EXPECT_TRUE(file == wantFile);
    EXPECT_EQ(test::FrameMd5s(recPath.toStdString()), test::FrameMd5s(test::StreamPath(row.file)));

    EXPECT_EQ(msgs.Count(), row.boxes);
    for (const test::RecordedMessage &m : msgs.Messages()) {
        EXPECT_EQ(m.kind, MsgKind::Critical);
        EXPECT_EQ(m.title, QString("Error"));
        EXPECT_EQ(m.text, QString(row.box));
    }
    sc.Release();
    rb.RB_Release();
}

INSTANTIATE_TEST_SUITE_P(Streams, LongSeiDuringRecording,
                         ::testing::Values(LongSeiRow{"h264_single.h264", "memory error!", 1},
                                           LongSeiRow{"h265_multi.h265", "dwBufferLength too long error!", 3}),
                         [](const testing::TestParamInfo<LongSeiRow> &i) {
                             std::string n = i.param.file;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

// A whole-chunk recording (kind 6): every chunk reaches the recorder with
// key flag 1 and the ring whole with flag 0.
TEST_F(StreamCtrlTest, WholeChunkRecording)
{
    std::vector<Chunk> chunks = Chunks("h264_multi.h264");
    QTemporaryDir dir;
    PLAYER_MEDIA_INFO_S info = Info(CODEC_H264);
    RecCtrl rec;
    rec.SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
    const OSAL_U32 userData = 0;
    ASSERT_EQ(rec.SetMediaInfo(&info, &userData), 0);
    StreamCtrl sc;
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(400000, 0), 0);
    sc.SetRingBuf(&rb);
    sc.SetRecorder(&rec);
    ASSERT_EQ(sc.Open(&info), 0);
    for (int from : {0, 3}) {
        SCOPED_TRACE(from);
        const QString path = QDir(dir.path()).filePath(QString("whole_%1.h264").arg(from));
        Bytes want;
        for (size_t i = 0; i < chunks.size(); ++i) {
            if (static_cast<int>(i) == from) {
                ASSERT_EQ(rec.StartRecord(path, REC_KIND_WHOLE, 0), 0);
            }
            if (static_cast<int>(i) >= from)
                want.insert(want.end(), chunks[i].data.begin(), chunks[i].data.end());
            ASSERT_EQ(sc.PushData(chunks[i].data.data(), static_cast<OSAL_U32>(chunks[i].data.size()), i), 0);
            std::vector<RingRec> recs = Drain(rb);
            ASSERT_EQ(recs.size(), 1u);
            EXPECT_EQ(recs[0].flag, 0u);
            EXPECT_EQ(recs[0].payload, chunks[i].data);
        }
        rec.StopRecord();
        EXPECT_TRUE(test::ReadBytes(path.toStdString()) == want);
    }
    // From the first chunk the file is the stream itself.
    EXPECT_TRUE(test::ReadBytes(QDir(dir.path()).filePath("whole_0.h264").toStdString()) ==
                test::ReadBytes(test::StreamPath("h264_multi.h264")));
    sc.Release();
    rb.RB_Release();
}

} // namespace
