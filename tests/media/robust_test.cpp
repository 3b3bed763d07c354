// Random and damaged streams through the access-unit loaders, the SVAC3 unit
// finder and the stream controller: every result is a documented one, every
// unit handed on lies inside the data or the loader's buffer, and nothing is
// read or written outside the exactly-sized input (run under ASan/UBSan).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CommRingBuf.h"
#include "H264LoadAu.h"
#include "H265LoadAu.h"
#include "MediaStreamUtil.h"
#include "MessageRecorder.h"
#include "RecCtrl.h"
#include "SVAC3LoadAu.h"
#include "StreamCtrl.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// Bytes rich in start codes and the unit headers the finders look at.
Bytes RandomStream(std::mt19937 &rng, size_t maxLen)
{
    static const uint8_t kHeaders[] = {0x65, 0x41, 0x67, 0x68, 0x06, 0x09, 0x26, 0x28, 0x02, 0x40, 0x42,
                                       0x44, 0x4E, 0x01, 0x03, 0x07, 0x08, 0x0E, 0x0F, 0x11, 0x04};
    std::uniform_int_distribution<size_t> len(0, maxLen);
    std::uniform_int_distribution<int> kind(0, 5), byte(0, 255);
    Bytes b;
    const size_t n = len(rng);
    while (b.size() < n) {
        switch (kind(rng)) {
        case 0:
            b.insert(b.end(), {0, 0, 0, 1});
            b.push_back(kHeaders[static_cast<size_t>(byte(rng)) % sizeof kHeaders]);
            b.push_back(static_cast<uint8_t>(byte(rng) | (kind(rng) < 3 ? 0x80 : 0)));
            break;
        case 1:
            b.insert(b.end(), {0, 0, 1});
            b.push_back(kHeaders[static_cast<size_t>(byte(rng)) % sizeof kHeaders]);
            break;
        case 2:
            b.push_back(0);
            break;
        default:
            b.push_back(static_cast<uint8_t>(byte(rng)));
            break;
        }
    }
    b.resize(n);
    return b;
}

// A real stream with bytes flipped, runs cut out and random runs put in.
Bytes Damage(std::mt19937 &rng, Bytes b)
{
    if (b.empty())
        return b;
    const int edits = 1 + static_cast<int>(rng() % 20);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const size_t p = rng() % b.size();
        switch (rng() % 3) {
        case 0:
            b[p] = static_cast<uint8_t>(rng());
            break;
        case 1:
            b.erase(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(std::min(b.size(), p + rng() % 500)));
            break;
        default: {
            const Bytes r = RandomStream(rng, 300);
            b.insert(b.begin() + static_cast<long>(p), r.begin(), r.end());
            break;
        }
        }
    }
    return b;
}

std::unique_ptr<LoadAu> MakeLoader(int codec)
{
    if (codec == CODEC_H264)
        return std::make_unique<H264LoadAu>();
    if (codec == CODEC_H265)
        return std::make_unique<H265LoadAu>();
    return std::make_unique<SVAC3LoadAu>();
}

// Cuts the whole input the way the stream controller does and checks every answer.
void CutAll(LoadAu *loader, const Bytes &input, const char *what)
{
    // Exactly the input's bytes on the heap, so a read past them is caught.
    const size_t n = input.size();
    std::unique_ptr<OSAL_U8[]> data(new OSAL_U8[n ? n : 1]);
    if (n)
        std::memcpy(data.get(), input.data(), n);
    OSAL_S32 offset = 0;
    const OSAL_S32 total = static_cast<OSAL_S32>(n);
    for (int guard = 0; offset < total && guard < 100000; ++guard) {
        const OSAL_S32 remaining = total - offset;
        OSAL_S32 consumed = -7;
        const OSAL_U8 *unit = nullptr;
        AU_INFO_S info {0, 0};
        const OSAL_S32 ret = loader->STREAM_LoadAu(data.get() + offset, remaining, &consumed, &unit, &info);
        if (ret == MEDIA_ERR_BUF_TOO_SMALL || ret == MEDIA_ERR_RING_POS) {
            ASSERT_GT(consumed, 0) << what;
            ASSERT_LE(consumed, remaining) << what;
            offset += consumed;
            continue;
        }
        if (ret != MEDIA_RET_SUCCESS) {
            ASSERT_TRUE(ret == MEDIA_RET_FAILURE || ret == MEDIA_ERR_NO_START_CODE || ret == MEDIA_ERR_NULL_PTR)
                << what << " ret 0x" << std::hex << ret;
            break;
        }
        ASSERT_GE(consumed, 0) << what;
        ASSERT_LE(consumed, remaining) << what;
        if (info.u32AuLen > 0) {
            ASSERT_NE(unit, nullptr) << what;
            const OSAL_U8 *base = data.get() + offset;
            const bool inData = unit >= base && unit + info.u32AuLen <= base + remaining;
            const bool inBuffer = info.u32AuLen <= loader->GetBufferSize();
            ASSERT_TRUE(inData || inBuffer) << what << " unit of " << info.u32AuLen << " bytes";
            // Touch every byte handed on.
            volatile unsigned sum = 0;
            for (OSAL_U32 i = 0; i < info.u32AuLen; ++i)
                sum += unit[i];
            (void)sum;
        }
        if (consumed == 0)
            break;
        offset += consumed;
    }
}

TEST(MediaRobustness, LoadersCutRandomAndDamagedStreams)
{
    MessageRecorder rec; // the loaders' boxes go here, not to a screen
    std::mt19937 rng(424242);
    const struct {
        int codec;
        const char *file;
    } kCodecs[] = {{CODEC_H264, "h264_multi.h264"}, {CODEC_H265, "h265_multi.h265"}, {CODEC_SVAC3, nullptr}};
    for (const auto &c : kCodecs) {
        const Bytes real = c.file ? ReadBytes(StreamPath(c.file)) : Bytes();
        if (c.file) {
            ASSERT_FALSE(real.empty()) << c.file;
        }
        for (int i = 0; i < 150; ++i) {
            auto loader = MakeLoader(c.codec);
            // Small sizes keep the loader's buffer small, so overflows of it show.
            const OSAL_U32 w = 16 + rng() % 64, h = 16 + rng() % 64;
            ASSERT_EQ(loader->Init(w, h), MEDIA_RET_SUCCESS);
            const Bytes input = (i % 2 == 0 || real.empty()) ? RandomStream(rng, 20000) : Damage(rng, real);
            CutAll(loader.get(), input, c.file ? c.file : "svac3");
            loader->Release();
        }
    }
}

TEST(MediaRobustness, Svac3FinderStaysInsideItsInput)
{
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        const Bytes in = RandomStream(rng, 200);
        std::unique_ptr<OSAL_U8[]> data(new OSAL_U8[in.size() ? in.size() : 1]);
        if (!in.empty())
            std::memcpy(data.get(), in.data(), in.size());
        OSAL_S32 end = -3, type = -3;
        const OSAL_S32 found = FindSvac3Unit(data.get(), static_cast<OSAL_S32>(in.size()), &end, &type);
        ASSERT_TRUE(found == 0 || found == 1);
        if (in.size() > 4) {
            ASSERT_GE(end, 0);
            ASSERT_LE(end, static_cast<OSAL_S32>(in.size()));
        }
    }
}

// The controller in access-unit mode (ring nearly full, so drop mode cuts
// units) over random chunks of random and damaged streams.
TEST(MediaRobustness, StreamControllerTakesRandomChunks)
{
    MessageRecorder rec;
    std::mt19937 rng(77);
    const Bytes real = ReadBytes(StreamPath("h264_multi.h264"));
    ASSERT_FALSE(real.empty());
    for (int codec : {CODEC_H264, CODEC_H265, CODEC_SVAC3}) {
        for (int round = 0; round < 6; ++round) {
            CommRingBuf rb;
            ASSERT_EQ(rb.RB_Init(200000, 1000), 0);
            StreamCtrl sc;
            ASSERT_EQ(sc.SetRingBuf(&rb), 0);
            PLAYER_MEDIA_INFO_S info {};
            info.eCodec = codec;
            info.u16Width = static_cast<OSAL_U16>(16 + rng() % 200);
            info.u16Height = static_cast<OSAL_U16>(16 + rng() % 200);
            ASSERT_EQ(sc.Open(&info), 0);
            const Bytes stream = round % 2 ? Damage(rng, real) : RandomStream(rng, 150000);
            size_t pos = 0;
            std::vector<OSAL_U8> out(300000);
            while (pos < stream.size()) {
                const size_t n = std::min(stream.size() - pos, static_cast<size_t>(1 + rng() % 9000));
                std::unique_ptr<OSAL_U8[]> chunk(new OSAL_U8[n]);
                std::memcpy(chunk.get(), stream.data() + pos, n);
                const OSAL_S32 ret = sc.PushData(chunk.get(), static_cast<OSAL_U32>(n), pos);
                ASSERT_TRUE(ret == 0 || ret == MEDIA_ERR_RING_NO_ROOM || ret == MEDIA_ERR_BUF_TOO_SMALL ||
                            ret == MEDIA_RET_FAILURE)
                    << "ret 0x" << std::hex << ret;
                pos += n;
                // Read now and then, so the fill level swings around the drop marks.
                if (rng() % 4 == 0) {
                    OSAL_U32 recLen = 0;
                    (void)rb.RB_Read(out.data(), static_cast<OSAL_S32>(out.size()), &recLen);
                }
            }
            sc.Release();
            rb.RB_Release();
        }
    }
}

// A split fills in only the time part of the file name: a '%1' elsewhere in
// the path (a folder the user named so) stays as it is, and a name without a
// time part never reopens, and so empties, the file just closed.
TEST(MediaRobustness, RecorderSplitKeepsThePathAndTheClosedFile)
{
    MessageRecorder msgs;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString odd = QDir(tmp.path()).filePath(QStringLiteral("a%1b"));
    ASSERT_TRUE(QDir().mkpath(odd));
    const struct {
        QString path;
        QString next; // empty: no second file, the recording ends
    } kCases[] = {
        {odd + "/Record_25fps_At_260101000000.h264", odd + "/Record_25fps_At_261221130406.h264"},
        {QDir(tmp.path()).filePath("plain.h264"), QString()},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path.toStdString());
        PLAYER_MEDIA_INFO_S info {};
        info.eCodec = CODEC_H264;
        OSAL_U32 userData = 0;
        RecCtrl rec;
        rec.SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
        rec.SetClock([] { return QDateTime(QDate(2026, 12, 21), QTime(13, 4, 6)); });
        rec.SetSplitLimit(100);
        ASSERT_EQ(rec.SetMediaInfo(&info, &userData), 0);
        ASSERT_EQ(rec.StartRecord(c.path, REC_KIND_AU, 0), 0);
        const Bytes unit(80, 0x5A);
        ASSERT_EQ(rec.Write(unit.data(), 80, 0, 1), 0);
        ASSERT_EQ(rec.Write(unit.data(), 80, 0, 1), 0); // 160 bytes: the split happens here
        EXPECT_EQ(QFileInfo(c.path).size(), 160) << "the closed file lost its bytes";
        OSAL_S32 state = -1;
        rec.GetState(&state);
        if (c.next.isEmpty()) {
            EXPECT_EQ(state, REC_STATE_IDLE);
        } else {
            EXPECT_EQ(state, REC_STATE_AU);
            EXPECT_EQ(rec.GetCurrentPath(), c.next);
            EXPECT_TRUE(QFileInfo::exists(c.next));
        }
        rec.Reset();
        EXPECT_EQ(QFileInfo(c.path).size(), 160);
    }
}

} // namespace
