// Recorder: real files in a temporary directory. Files start at a key frame,
// are split past the (injected) limit under names with the new time, each
// split file decodes from its first picture; the free-space gates at start
// and every 100 writes with the hint shown once; a write failure (/dev/full)
// stops the recording with an error box.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>

#include "H265LoadAu.h"
#include "MediaStreamUtil.h"
#include "MessageRecorder.h"
#include "RecCtrl.h"

using namespace Corvanex;
using Corvanex::test::Bytes;

namespace {

const char *kLowSpace = "Your space for record less than 500M, please choose other partition!";
const char *kHint = "Space for record less than 800M, less than 500M record will stop!";
const char *kWriteFailed = "write record file error, record stopped!";

struct Unit {
    Bytes data;
    bool key;
};

// The loader's output for a stream: what the stream controller hands the
// recorder during an access-unit recording.
std::vector<Unit> LoaderUnits(const std::string &file)
{
    Bytes s = test::ReadBytes(test::StreamPath(file));
    H265LoadAu::s_bParamSetFlag = false;
    H265LoadAu l;
    EXPECT_EQ(l.Init(176, 144), 0);
    std::vector<Unit> out;
    size_t off = 0;
    while (off < s.size()) {
        OSAL_S32 consumed = 0;
        const OSAL_U8 *au = nullptr;
        AU_INFO_S info{0, 0};
        if (l.STREAM_LoadAu(s.data() + off, static_cast<OSAL_S32>(s.size() - off), &consumed, &au, &info) != 0)
            break;
        if (info.u32AuLen > 0)
            out.push_back({Bytes(au, au + info.u32AuLen), info.u32KeyFrame != 0});
        off += static_cast<size_t>(consumed);
    }
    l.Release();
    return out;
}

class RecCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        info.eCodec = CODEC_H265;
        info.u16Width = 176;
        info.u16Height = 144;
        info.u16BitRate = 100;
        info.u16FrameRate = 25;
        rec.SetFreeSpaceSource([this](const QString &d) {
            queried.push_back(d);
            if (freeBytes.size() > 1) {
                OSAL_S64 v = freeBytes.front();
                freeBytes.pop_front();
                return v;
            }
            return freeBytes.front();
        });
        ASSERT_EQ(rec.SetMediaInfo(&info, &userData), 0);
    }
    QString Path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    OSAL_S32 State() const
    {
        OSAL_S32 s = -1;
        EXPECT_EQ(rec.GetState(&s), 0);
        return s;
    }

    QTemporaryDir dir;
    PLAYER_MEDIA_INFO_S info{};
    OSAL_U32 userData = 0;
    RecCtrl rec;
    std::deque<OSAL_S64> freeBytes{OSAL_S64(1) << 40};
    std::vector<QString> queried;
    test::MessageRecorder msgs;
};

TEST_F(RecCtrlTest, StatesAndArguments)
{
    OSAL_U8 b[4] = {1, 2, 3, 4};
    EXPECT_EQ(rec.GetState(nullptr), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(State(), REC_STATE_IDLE);
    EXPECT_EQ(rec.Write(b, 4, 0, 1), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(rec.StopRecord(), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(rec.SetMediaInfo(nullptr, &userData), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(rec.SetMediaInfo(&info, nullptr), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(rec.StartRecord(Path("a_At_1.h265"), 4, 0), MEDIA_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(rec.StartRecord(Path("a_At_1.h265"), REC_KIND_AU, 1), MEDIA_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(State(), REC_STATE_IDLE);
    EXPECT_EQ(rec.StartRecord(Path("missing/dir/a.h265"), REC_KIND_AU, 0), MEDIA_ERR_OPEN_FILE);
    EXPECT_TRUE(msgs.Contains(MsgKind::Critical, "Error", "open record file error!"));
    ASSERT_EQ(rec.StartRecord(Path("a_At_1.h265"), REC_KIND_WHOLE, 0), 0);
    EXPECT_EQ(State(), REC_STATE_WHOLE);
    EXPECT_EQ(rec.StartRecord(Path("b_At_2.h265"), REC_KIND_AU, 0), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(rec.GetNamePattern(), Path("a_At_%1.h265")); // a refused start leaves the split names alone
    EXPECT_EQ(rec.SetMediaInfo(&info, &userData), MEDIA_ERR_NOT_PERMIT);
    EXPECT_EQ(rec.Write(nullptr, 4, 0, 1), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(rec.StopRecord(), 0);
    EXPECT_EQ(State(), REC_STATE_IDLE);
    ASSERT_EQ(rec.StartRecord(Path("c.h265"), REC_KIND_AU, 0), 0);
    EXPECT_EQ(State(), REC_STATE_AU);
    EXPECT_EQ(rec.Reset(), 0);
    EXPECT_EQ(State(), REC_STATE_IDLE);
    // Without a media description the writer cannot report its stream type.
    RecCtrl bare;
    bare.SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
    EXPECT_EQ(bare.StartRecord(Path("d.h265"), REC_KIND_AU, 0), MEDIA_ERR_NULL_PTR);
}

TEST_F(RecCtrlTest, FileStartsAtTheFirstKeyFrame)
{
    const QString path = Path("Record_At_250616101220.h265");
    ASSERT_EQ(rec.StartRecord(path, REC_KIND_AU, 0), 0);
    Bytes p1{1, 1, 1}, k{2, 2}, p2{3, 3, 3, 3};
    EXPECT_EQ(rec.Write(p1.data(), 3, 0, 0), 0);
    EXPECT_EQ(rec.Write(k.data(), 2, 0, 1), 0);
    EXPECT_EQ(rec.Write(p2.data(), 4, 0, 0), 0);
    rec.StopRecord();
    EXPECT_EQ(test::ReadBytes(path.toStdString()), (Bytes{2, 2, 3, 3, 3, 3}));
}

// A split: the crossing unit stays in the old file; the next file has the
// pattern's name with the new time and starts at the next key frame. Every
// file decodes with FFmpeg from its first picture, to source pictures.
TEST_F(RecCtrlTest, SplitFilesDecodeFromTheirFirstPicture)
{
    const std::vector<Unit> units = LoaderUnits("h265_single.h265");
    ASSERT_EQ(units.size(), 30u);
    const std::vector<std::string> src = test::FrameMd5s(test::StreamPath("h265_single.h265"));
    ASSERT_EQ(src.size(), 30u);
    int tick = 0;
    rec.SetClock([&tick] { return QDateTime(QDate(2026, 12, 21), QTime(13, 4, 5)).addSecs(++tick); });
    rec.SetSplitLimit(9000);
    const QString first = Path("Record_25fps_500kbps_At_250616101220.h265");
    ASSERT_EQ(rec.StartRecord(first, REC_KIND_AU, 0), 0);
    EXPECT_EQ(rec.GetNamePattern(), Path("Record_25fps_500kbps_At_%1.h265"));
    std::vector<QString> files{first};
    for (const Unit &u : units) {
        ASSERT_EQ(rec.Write(u.data.data(), static_cast<OSAL_U32>(u.data.size()), 0, u.key ? 1 : 0), 0);
        if (rec.GetCurrentPath() != files.back())
            files.push_back(rec.GetCurrentPath());
    }
    rec.StopRecord();
    ASSERT_GE(files.size(), 3u);
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_EQ(files[i], Path(QString("Record_25fps_500kbps_At_2612211304%1.h265").arg(5 + i, 2, 10, QChar('0'))));

    size_t decoded = 0;
    size_t nonEmpty = 0;
    for (const QString &f : files) {
        SCOPED_TRACE(f.toStdString());
        const Bytes b = test::ReadBytes(f.toStdString());
        // Only the file opened by the last split may still wait for its key frame.
        if (b.empty()) {
            EXPECT_EQ(f, files.back());
            continue;
        }
        ++nonEmpty;
        // Which units went into this file: a run starting at a key frame.
        size_t pictures = 0;
        size_t pos = 0;
        for (const Unit &u : units) {
            if (pos < b.size() && b.size() - pos >= u.data.size() &&
                std::equal(u.data.begin(), u.data.end(), b.begin() + static_cast<long>(pos))) {
                if (pictures == 0) {
                    EXPECT_TRUE(u.key);
                }
                pos += u.data.size();
                ++pictures;
            }
        }
        EXPECT_EQ(pos, b.size()) << "the file is not a run of whole units";
        std::vector<std::string> md5 = test::FrameMd5s(f.toStdString());
        EXPECT_EQ(md5.size(), pictures);
        for (const std::string &m : md5)
            EXPECT_NE(std::find(src.begin(), src.end(), m), src.end());
        decoded += md5.size();
    }
    EXPECT_GE(nonEmpty, 3u);
    EXPECT_LT(decoded, 30u); // pictures between a split and the next key frame are not recorded
}

TEST_F(RecCtrlTest, NamePatternTable)
{
    struct Case {
        const char *path;
        const char *pattern;
    };
    const Case cases[] = {
        {"/r/Record/26_12_21/h/0/Record_25fps_At_250616101220.h265", "/r/Record/26_12_21/h/0/Record_25fps_At_%1.h265"},
        {"/r/Record_ISO100_ExpTime33_At_260101000000.h264", "/r/Record_ISO100_ExpTime33_At_%1.h264"},
        {"/r/At_x/Record_At_1.svac3", "/r/At_x/Record_At_%1.svac3"},
        {"/r/plain.h265", "/r/plain.h265"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        RecCtrl r;
        r.SetFreeSpaceSource([](const QString &) { return OSAL_S64(1) << 40; });
        r.SetMediaInfo(&info, &userData);
        r.StartRecord(QString(c.path), REC_KIND_AU, 0); // the folders do not exist: the open fails
        EXPECT_EQ(r.GetNamePattern(), QString(c.pattern));
    }
}

// Free space at start: the record file's own directory is asked; 500 MiB or
// less refuses with the box, -1 refuses silently.
TEST_F(RecCtrlTest, FreeSpaceAtStart)
{
    struct Case {
        OSAL_S64 free;
        OSAL_S32 ret;
        bool box;
    };
    const Case cases[] = {{524288000, -1, true}, {524288001, 0, false}, {-1, -1, false}, {0, -1, true}};
    QDir(dir.path()).mkpath("sub");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.free);
        msgs.Clear();
        queried.clear();
        freeBytes = {c.free};
        const QString path = Path("sub/Record_At_1.h265");
        EXPECT_EQ(rec.StartRecord(path, REC_KIND_AU, 0), c.ret);
        ASSERT_EQ(queried.size(), 1u);
        EXPECT_EQ(queried[0], QFileInfo(path).absolutePath());
        EXPECT_EQ(msgs.Contains(MsgKind::Critical, "", kLowSpace), c.box);
        EXPECT_EQ(State(), c.ret == 0 ? REC_STATE_AU : REC_STATE_IDLE);
        rec.Reset();
    }
}

// Every 100th write asks for the free space: the hint once at 800 MiB or
// less, the stop at 500 MiB or less.
TEST_F(RecCtrlTest, FreeSpaceWhileRecording)
{
    freeBytes = {OSAL_S64(1) << 40,  // start
                 838860801,          // write 100: nothing
                 838860800,          // write 200: the hint
                 600000000,          // write 300: no second hint
                 524288001,          // write 400: still recording
                 524288000};         // write 500: stop
    ASSERT_EQ(rec.StartRecord(Path("Record_At_1.h265"), REC_KIND_AU, 0), 0);
    OSAL_U8 b[8] = {0, 0, 1, 0x26, 1, 2, 3, 4};
    for (int i = 1; i <= 500; ++i) {
        ASSERT_EQ(rec.Write(b, 8, 0, 1), 0) << i;
        if (i == 199) {
            EXPECT_EQ(msgs.Count(), 0u);
        }
        if (i == 200) {
            EXPECT_TRUE(msgs.Contains(MsgKind::Information, "Give a hint", kHint));
        }
        EXPECT_EQ(State(), i < 500 ? REC_STATE_AU : REC_STATE_IDLE) << i;
    }
    EXPECT_EQ(queried.size(), 6u);
    EXPECT_EQ(msgs.Count(), 1u);
    EXPECT_EQ(rec.Write(b, 8, 0, 1), MEDIA_ERR_NOT_PERMIT);
    // The hint is shown once in the recorder's life, also over a new recording.
    freeBytes = {OSAL_S64(1) << 40, 700000000};
    ASSERT_EQ(rec.SetMediaInfo(&info, &userData), 0);
    ASSERT_EQ(rec.StartRecord(Path("Record_At_2.h265"), REC_KIND_AU, 0), 0);
    for (int i = 1; i <= 100; ++i)
        ASSERT_EQ(rec.Write(b, 8, 0, 1), 0);
    EXPECT_EQ(msgs.Count(), 1u);
    rec.StopRecord();
}

// A disk that takes no more bytes: the write fails at once (unbuffered), the
// recording stops and the user is told.
TEST_F(RecCtrlTest, WriteFailureStopsTheRecording)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(rec.StartRecord("/dev/full", REC_KIND_AU, 0), 0);
    OSAL_U8 b[64] = {0, 0, 1, 0x26};
    EXPECT_EQ(rec.Write(b, 64, 0, 0), 0); // before the first key frame nothing is written
    EXPECT_EQ(State(), REC_STATE_AU);
    EXPECT_EQ(rec.Write(b, 64, 0, 1), MEDIA_RET_FAILURE);
    EXPECT_EQ(State(), REC_STATE_IDLE);
    EXPECT_TRUE(msgs.Contains(MsgKind::Critical, "Error", kWriteFailed));
    EXPECT_EQ(rec.Write(b, 64, 0, 1), MEDIA_ERR_NOT_PERMIT);
}

} // namespace
