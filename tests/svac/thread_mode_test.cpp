// Thread mode against single-thread decoding on the streams where they once
// parted: results and pictures of damaged, spliced and header-changed
// streams, units between patches, a queue filled past its limit, P pictures
// with refused CTUs decoded again and again.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "svac3_run.h"
#include "svac3enc.h"
#include "svac_test_support.h"

using namespace svactest;
using svac3enc::Bytes;

namespace {

struct Picture {
    std::vector<uint8_t> yuv;
    uint32_t error = 0;
    uint32_t user_data_len = 0;
    std::vector<uint8_t> user_data;
    uint32_t doi = 0;
};

struct Decoded {
    std::vector<Picture> pictures;
    std::vector<uint32_t> failures;  // every non-success result, in order
};

void Take(const Rozo3RivOutArgs &o, Decoded &r)
{
    Picture p;
    for (int c = 0; c < 3; ++c) {
        const uint8_t *plane = c == 0 ? o.pY : c == 1 ? o.pU : o.pV;
        const int w = c ? o.iWidth / 2 : o.iWidth, h = c ? o.iHeight / 2 : o.iHeight;
        const int stride = c ? o.iUVStride : o.iYStride;
        for (int y = 0; y < h; ++y) p.yuv.insert(p.yuv.end(), plane + (size_t)y * stride, plane + (size_t)y * stride + w);
    }
    p.error = o.uiErrorFlag;
    p.user_data_len = o.uiUserDataLen;
    if (o.pUserData && o.uiUserDataLen) p.user_data.assign(o.pUserData, o.pUserData + o.uiUserDataLen);
    p.doi = o.uiDecOrderIdx;
    r.pictures.push_back(p);
}

void *Create(int threads, int w, int h)
{
    Rozo3RivInitParam p = default_params(w, h);
    p.iMaxRefNum = 4;
    p.eThreadType = threads ? 1 : 0;
    p.iThreadNum = threads;
    void *d = nullptr;
    EXPECT_EQ(ZM_SVAC3D_Create(&d, &p), 0u);
    return d;
}

// Byte-stream decoding in chunks of `chunk` bytes (0: all at once), as a
// caller does it: a failing call is noted and decoding goes on from where the
// decoder stopped; then the flush calls.
Decoded DecodeStream(const Bytes &s, int threads, size_t chunk = 0, int w = 352, int h = 288)
{
    void *d = Create(threads, w, h);
    Decoded r;
    Svac3Feed feed;
    if (chunk) feed.pieces = {chunk};
    r.failures = RunSvac3(d, s, feed, [&](const Rozo3RivOutArgs &o) { Take(o, r); }).failures;
    EXPECT_EQ(ZM_SVAC3D_Destroy(d), 0u);
    return r;
}

// The byte ranges of the stream cut before every picture header.
Svac3Units AccessUnitsOf(const Bytes &s)
{
    Svac3Units units;
    size_t start = 0;
    for (size_t i = 1; i <= s.size(); ++i) {
        const bool cut = i + 5 < s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 &&
                         (s[i + 5] & 31) == 3;
        if (!cut && i < s.size()) continue;
        units.push_back({start, i});
        start = i;
    }
    return units;
}

// Access units: the stream cut before every picture header.
Decoded DecodeAus(const Bytes &s, int threads, int w = 352, int h = 288)
{
    void *d = Create(threads, w, h);
    Decoded r;
    const Svac3Units units = AccessUnitsOf(s);
    Svac3Feed feed;
    feed.units = &units;
    feed.flushCalls = 0;
    r.failures = RunSvac3(d, s, feed, [&](const Rozo3RivOutArgs &o) { Take(o, r); }).failures;
    EXPECT_EQ(ZM_SVAC3D_Destroy(d), 0u);
    return r;
}

void ExpectSame(const Decoded &a, const Decoded &b, const std::string &what)
{
    EXPECT_EQ(a.failures, b.failures) << what;
    ASSERT_EQ(a.pictures.size(), b.pictures.size()) << what;
    for (size_t i = 0; i < a.pictures.size(); ++i) {
        EXPECT_TRUE(a.pictures[i].yuv == b.pictures[i].yuv) << what << " picture " << i;
        EXPECT_EQ(a.pictures[i].error, b.pictures[i].error) << what << " picture " << i;
        EXPECT_EQ(a.pictures[i].user_data, b.pictures[i].user_data) << what << " picture " << i;
    }
}

svac3enc::StreamOptions Options(int w, int h, int patch_rows = 0)
{
    svac3enc::StreamOptions so;
    so.width = w;
    so.height = h;
    so.patch_height_lcu = patch_rows;
    return so;
}

svac3enc::PictureOptions Random(uint32_t seed, int type)
{
    svac3enc::PictureOptions po;
    po.mode = svac3enc::PictureMode::kRandom;
    po.picture_type = type;
    po.seed = seed;
    return po;
}

// ---- errors reach the caller in both modes ----

TEST(SvacThreadMode, OversizeSequenceHeaderFailsInBothModes)
{
    svac3enc::StreamWriter sw(Options(160, 128));
    sw.sequence_header().horizontal_size = sw.sequence_header().pic_width_in_luma = 8192;
    sw.sequence_header().vertical_size = sw.sequence_header().pic_height_in_luma = 8192;
    const svac3enc::Frame f = svac3enc::make_test_frame(160, 128, 1);
    svac3enc::PictureOptions pcm;
    pcm.pcm_cu_size = 16;
    // The picture data is written for 160x128; the header it refers to is
    // refused before any of it is read.
    sw.add_picture(pcm, &f);
    sw.add_picture(pcm, &f);
    for (int threads : {0, 2, 4}) {
        LogCapture::reset();
        const Decoded r = DecodeStream(sw.bytes(), threads, 0, 160, 128);
        ASSERT_FALSE(r.failures.empty()) << threads;
        EXPECT_EQ(r.failures[0], SVAC3D_ERR_SEQ) << std::hex << r.failures[0] << " threads " << threads;
        EXPECT_TRUE(LogCapture::contains("width or height out of the maximum value\n")) << threads;
        EXPECT_TRUE(r.pictures.empty()) << threads;
    }
}

// Two streams spliced (the second starting with its own headers) and a stream
// whose sequence header changes size: the failures and pictures of thread
// mode are those of one thread, through both entry points.
TEST(SvacThreadMode, SplicedAndHeaderChangedStreamsAgree)
{
    std::vector<std::pair<std::string, Bytes>> cases;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        svac3enc::StreamWriter a(Options(160, 128, seed == 2 ? 2 : 0));
        svac3enc::StreamWriter b(Options(seed == 3 ? 192 : 160, seed == 3 ? 96 : 128));
        const svac3enc::Frame f = svac3enc::make_test_frame(160, 128, seed);
        const svac3enc::Frame g = svac3enc::make_test_frame(192, 96, seed);
        svac3enc::PictureOptions pcm;
        pcm.pcm_cu_size = 16;
        a.add_picture(pcm, &f);
        a.add_picture(Random(seed, svac3enc::kPictureP), nullptr);
        b.set_next_doi(seed == 1 ? 0 : 9);
        b.add_picture(pcm, seed == 3 ? &g : &f);
        b.add_picture(Random(seed + 10, svac3enc::kPictureP), nullptr);
        Bytes s = a.bytes();
        // Cut a's last picture short, then b follows.
        s.resize(s.size() - 40);
        s.insert(s.end(), b.bytes().begin(), b.bytes().end());
        cases.emplace_back("splice " + std::to_string(seed), s);
    }
    for (const auto &c : cases) {
        const Decoded one = DecodeStream(c.second, 0, 0, 352, 288);
        EXPECT_FALSE(one.pictures.empty()) << c.first;
        for (int threads : {2, 4}) {
            ExpectSame(one, DecodeStream(c.second, threads, 0, 352, 288), c.first + " stream, threads " +
                                                                                 std::to_string(threads));
            ExpectSame(DecodeAus(c.second, 0), DecodeAus(c.second, threads),
                       c.first + " access units, threads " + std::to_string(threads));
        }
    }
}

// ---- units between patches ----

// The stream of `sw` with `unit` inserted before the first picture's second
// patch.
Bytes WithUnitBeforeSecondPatch(const svac3enc::StreamWriter &sw, const Bytes &unit)
{
    Bytes s = sw.bytes();
    int patches = 0;
    for (size_t off : sw.unit_offsets()) {
        if ((s[off + 5] & 31) == 1 && ++patches == 2) {
            s.insert(s.begin() + (long)off, unit.begin(), unit.end());
            return s;
        }
    }
    ADD_FAILURE() << "no second patch";
    return s;
}

TEST(SvacThreadMode, UserDataBetweenPatchesIsKept)
{
    svac3enc::StreamWriter sw(Options(160, 128, 2));
    const svac3enc::Frame f = svac3enc::make_test_frame(160, 128, 4);
    svac3enc::PictureOptions pcm;
    pcm.pcm_cu_size = 16;
    sw.add_picture(pcm, &f);
    // SEI user data (20 bytes) after the picture's first patch.
    Bytes s = WithUnitBeforeSecondPatch(
        sw, svac3enc::nal_unit(svac3enc::kNalSei, svac3enc::write_sei({svac3enc::SeiMessage{16, Bytes(20, 7)}})));
    svac3enc::StreamWriter tail(Options(160, 128, 2));
    tail.set_next_doi(1);
    tail.add_picture(pcm, &f);
    s.insert(s.end(), tail.bytes().begin(), tail.bytes().end());
    for (int threads : {0, 2, 3}) {
        const Decoded r = DecodeStream(s, threads, 0, 160, 128);
        ASSERT_GE(r.pictures.size(), 1u) << threads;
        EXPECT_EQ(r.pictures[0].user_data_len, 20u) << threads;
        EXPECT_EQ(r.pictures[0].user_data, Bytes(20, 7)) << threads;
        EXPECT_TRUE(r.failures.empty()) << threads;
        const Decoded a = DecodeAus(s, threads, 160, 128);
        ASSERT_GE(a.pictures.size(), 1u) << threads;
        EXPECT_EQ(a.pictures[0].user_data_len, 20u) << "access units, threads " << threads;
    }
}

// A SEI unit between the patches that fails (a time code of the wrong size):
// the failure reaches the caller and the picture still decodes whole.
TEST(SvacThreadMode, FailingUnitBetweenPatchesCostsNotThePicture)
{
    svac3enc::StreamWriter sw(Options(160, 128, 2));
    const svac3enc::Frame f = svac3enc::make_test_frame(160, 128, 6);
    svac3enc::PictureOptions pcm;
    pcm.pcm_cu_size = 16;
    sw.add_picture(pcm, &f);
    sw.add_picture(pcm, &f);
    const Bytes s = WithUnitBeforeSecondPatch(
        sw, svac3enc::nal_unit(svac3enc::kNalSei, svac3enc::write_sei({svac3enc::SeiMessage{3, Bytes(5, 1)}})));
    for (int threads : {0, 2, 3}) {
        const Decoded r = DecodeStream(s, threads, 0, 160, 128);
        ASSERT_EQ(r.pictures.size(), 2u) << threads;
        EXPECT_TRUE(r.pictures[0].yuv == r.pictures[1].yuv) << threads;
        EXPECT_TRUE(std::equal(f.y.begin(), f.y.end(), r.pictures[0].yuv.begin())) << threads;
        ASSERT_EQ(r.failures.size(), 1u) << threads;
        EXPECT_EQ(r.failures[0], SVAC3D_ERR_SEI) << std::hex << r.failures[0];
    }
}

// ---- the queue's limit ----

TEST(SvacThreadMode, UnitsPastTheQueueLimitAreRefusedAndDecodingGoesOn)
{
    for (int copies : {1088, 1089, 1200}) {
        svac3enc::StreamWriter sw(Options(160, 128));
        sw.write_headers();
        for (int i = 1; i < copies; ++i) sw.write_headers();
        const svac3enc::Frame f = svac3enc::make_test_frame(160, 128, 5);
        svac3enc::PictureOptions pcm;
        pcm.pcm_cu_size = 16;
        for (int i = 0; i < 4; ++i) sw.add_picture(pcm, &f);
        const Decoded one = DecodeStream(sw.bytes(), 0, 0, 160, 128);
        EXPECT_EQ(one.pictures.size(), 4u) << copies;
        for (int threads : {2, 4}) {
            const Decoded r = DecodeStream(sw.bytes(), threads, 0, 160, 128);
            ASSERT_EQ(r.pictures.size(), 4u) << copies << " threads " << threads;
            for (const Picture &p : r.pictures) EXPECT_TRUE(p.yuv == one.pictures[0].yuv) << copies;
            const Decoded a = DecodeAus(sw.bytes(), threads, 160, 128);
            ASSERT_EQ(a.pictures.size(), 4u) << "access units, " << copies << " threads " << threads;
            for (const Picture &p : a.pictures) EXPECT_TRUE(p.yuv == one.pictures[0].yuv) << copies;
            for (const Decoded *d : {&r, &a}) {
                if (copies > 1088) {
                    ASSERT_FALSE(d->failures.empty()) << copies;
                    EXPECT_EQ(d->failures[0], SVAC3D_ERR_FAIL) << std::hex << d->failures[0];
                } else {
                    EXPECT_TRUE(d->failures.empty()) << copies;
                }
            }
        }
    }
}

}  // namespace

namespace {

// ---- refused CTUs in P pictures ----

// Random P pictures with bits flipped in their patch data: CTUs are refused
// among inter CTUs whose motion prediction and deblocking read the refused
// CTU's records. Every run with workers gives the same pictures.
TEST(SvacThreadMode, RefusedCtusGiveOneOutputOverRuns)
{
    int refused_streams = 0;
    std::mt19937 rng(44);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        svac3enc::StreamWriter sw(Options(352, 288));
        sw.pps().loop_filter_disable_flag = 0;
        sw.sequence_header().sao_enable_flag = 1;
        svac3enc::PictureOptions i0 = Random(seed, svac3enc::kPictureI);
        i0.sao[0] = i0.sao[1] = i0.sao[2] = true;
        sw.add_picture(i0, nullptr);
        for (int k = 0; k < 3; ++k) {
            svac3enc::PictureOptions p = Random(seed * 10 + k, svac3enc::kPictureP);
            p.sao[0] = p.sao[1] = p.sao[2] = true;
            sw.add_picture(p, nullptr);
        }
        Bytes s = sw.bytes();
        // Flip a few bits inside each P picture's patch, past its header.
        const std::vector<size_t> &units = sw.unit_offsets();
        int patch = 0;
        for (size_t u = 0; u < units.size(); ++u) {
            if ((s[units[u] + 5] & 31) != 1 || patch++ == 0) continue;
            const size_t end = u + 1 < units.size() ? units[u + 1] : s.size();
            for (int f = 0; f < 2; ++f) {
                const size_t at = units[u] + 12 + rng() % (end - units[u] - 16);
                s[at] ^= uint8_t(1u << (rng() % 8));
            }
        }
        const Decoded first = DecodeStream(s, 4);
        bool flagged = false;
        for (const Picture &p : first.pictures) flagged = flagged || p.error;
        refused_streams += flagged;
        for (int run = 1; run < 30; ++run) {
            ExpectSame(first, DecodeStream(s, 4), "seed " + std::to_string(seed) + " run " +
                                                                std::to_string(run));
            if (HasFailure()) return;
        }
    }
    EXPECT_GE(refused_streams, 4);
}

}  // namespace

namespace {

// ---- several patches: the multi-patch row job ----

// Random I and P pictures in patches of 1 to 3 CTU rows with deblocking and
// SAO (across patch boundaries or not), fed whole, in chunks and by access
// unit: workers give the single-thread pictures.
TEST(SvacThreadMode, MultiPatchPicturesEqualSingleThread)
{
    struct Case {
        int w, h, patch_rows;
        bool cross;
    } const cases[] = {{352, 288, 1, false}, {352, 288, 2, true}, {160, 128, 3, false}, {1920, 1080, 4, true}};
    for (const Case &c : cases) {
        svac3enc::StreamWriter sw(Options(c.w, c.h, c.patch_rows));
        sw.pps().loop_filter_disable_flag = 0;
        sw.sequence_header().sao_enable_flag = 1;
        sw.sequence_header().cross_patch_loop_filter_flag = c.cross ? 1 : 0;
        for (int k = 0; k < 3; ++k) {
            svac3enc::PictureOptions po = Random(uint32_t(c.w + k), k ? svac3enc::kPictureP : svac3enc::kPictureI);
            po.sao[0] = po.sao[1] = po.sao[2] = true;
            po.sao[2] = k != 1;
            sw.add_picture(po, nullptr);
        }
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " patches of " +
                                 std::to_string(c.patch_rows);
        const Decoded one = DecodeStream(sw.bytes(), 0, 0, c.w, c.h);
        ASSERT_EQ(one.pictures.size(), 3u) << what;
        EXPECT_TRUE(one.failures.empty()) << what;
        for (int threads : {2, 4}) {
            ExpectSame(one, DecodeStream(sw.bytes(), threads, 0, c.w, c.h), what + " threads " + std::to_string(threads));
            ExpectSame(one, DecodeStream(sw.bytes(), threads, 777, c.w, c.h), what + " chunks, threads " +
                                                                                  std::to_string(threads));
            ExpectSame(one, DecodeAus(sw.bytes(), threads, c.w, c.h), what + " access units, threads " +
                                                                          std::to_string(threads));
        }
    }
}

// A picture whose second patch is missing: the rows that should hold it find
// the third patch, which does not start there, and give up; the picture is
// flagged and the failure reported, and the next picture decodes.
TEST(SvacThreadMode, MissingPatchGivesTheRowsUp)
{
    svac3enc::StreamWriter sw(Options(160, 128, 1));
    const svac3enc::Frame f = svac3enc::make_test_frame(160, 128, 8);
    svac3enc::PictureOptions pcm;
    pcm.pcm_cu_size = 16;
    sw.add_picture(pcm, &f);
    const size_t first_picture_end = sw.bytes().size();
    sw.add_picture(pcm, &f);
    Bytes s = sw.bytes();
    int patches = 0;
    for (size_t u = 0; u < sw.unit_offsets().size(); ++u) {
        const size_t off = sw.unit_offsets()[u];
        if (off >= first_picture_end || (s[off + 5] & 31) != 1 || ++patches != 2) continue;
        s.erase(s.begin() + (long)off, s.begin() + (long)sw.unit_offsets()[u + 1]);
        break;
    }
    for (int threads : {2, 3}) {
        const Decoded r = DecodeStream(s, threads, 0, 160, 128);
        ASSERT_EQ(r.pictures.size(), 2u) << threads;
        ASSERT_FALSE(r.failures.empty()) << threads;
        EXPECT_EQ(r.failures[0], SVAC3D_ERR_CU) << std::hex << r.failures[0];
        // Rows 0 (the first patch) decoded, the second picture whole and
        // flagged by the failure before it.
        EXPECT_TRUE(std::equal(f.y.begin(), f.y.begin() + 32 * 160, r.pictures[0].yuv.begin())) << threads;
        EXPECT_TRUE(std::equal(f.y.begin(), f.y.end(), r.pictures[1].yuv.begin())) << threads;
        EXPECT_EQ(r.pictures[1].error, 1u) << threads;
    }
}

// 1920x1080 created at 1920x1088 has the default stream buffer of 3,133,440
// bytes; a picture in patches that is longer than it (each patch shorter)
// decodes on one thread unit by unit, and workers, which queue the whole
// picture, must decode it too: fed whole, in chunks and by access unit.
TEST(SvacThreadMode, PictureLongerThanTheStreamBufferDecodesWithWorkers)
{
    svac3enc::StreamWriter sw(Options(1920, 1080, 4));
    sw.pps().loop_filter_disable_flag = 0;
    sw.sequence_header().sao_enable_flag = 1;
    // 8x8 PCM CUs: the samples plus each CU's flags and alignment.
    const svac3enc::Frame f = svac3enc::make_test_frame(1920, 1080, 49);
    svac3enc::PictureOptions po;
    po.pcm_cu_size = 8;
    po.sao[0] = po.sao[1] = po.sao[2] = true;
    sw.add_picture(po, &f);
    ASSERT_GT(sw.bytes().size(), 3133440u + 4096u) << "the first picture must outgrow the buffer";
    sw.add_picture(Random(50, svac3enc::kPictureP), nullptr);
    const Decoded one = DecodeStream(sw.bytes(), 0, 0, 1920, 1088);
    ASSERT_EQ(one.pictures.size(), 2u);
    EXPECT_TRUE(one.failures.empty());
    for (int threads : {2, 4}) {
        const std::string what = "threads " + std::to_string(threads);
        ExpectSame(one, DecodeStream(sw.bytes(), threads, 0, 1920, 1088), what);
        ExpectSame(one, DecodeStream(sw.bytes(), threads, 1 << 20, 1920, 1088), what + " chunks");
        ExpectSame(one, DecodeAus(sw.bytes(), threads, 1920, 1088), what + " access units");
    }
    ExpectSame(one, DecodeAus(sw.bytes(), 0, 1920, 1088), "access units, one thread");

    // The grown queue goes back through the caller's allocator once; a growth
    // the allocator refuses is the queue's old refusal, and the handle goes on.
    Allocator::reset();
    EXPECT_EQ(ZM_SVAC3D_Destroy(Create(2, 1920, 1088)), 0u);
    const int create_calls = Allocator::calls();
    EXPECT_EQ(Allocator::live(), 0);
    Allocator::reset(create_calls + 1);
    LogCapture::reset();
    const Decoded refused = DecodeStream(sw.bytes(), 2, 0, 1920, 1088);
    EXPECT_FALSE(refused.failures.empty());
    bool refusal_logged = false;
    for (const LogLine &l : LogCapture::lines())
        refusal_logged |= l.level == 1 && l.text.find("should be less than MAXDecoderByte") != std::string::npos;
    EXPECT_TRUE(refusal_logged);
    EXPECT_EQ(Allocator::live(), 0);
    EXPECT_EQ(Allocator::double_frees() + Allocator::foreign_frees(), 0);
    Allocator::reset();
    DecodeStream(sw.bytes(), 4, 0, 1920, 1088);
    EXPECT_EQ(Allocator::live(), 0);
    EXPECT_EQ(Allocator::double_frees() + Allocator::foreign_frees(), 0);
}

}  // namespace

namespace {

// ---- rows parsed ahead of reconstruction, patches parsed at once ----

// What one call gave back: its result, the bytes it took, its status and, for
// a delivered picture, the picture's planes, flags and counters (and its user
// value, which thread mode takes from one call further back, so it is
// compared between runs with workers only).
struct CallRecord {
    uint32_t ret, used;
    int32_t status;
    uint64_t user;
    uint32_t error, doi;
    std::vector<uint32_t> cu_stat;
    std::vector<uint8_t> yuv;
    bool operator==(const CallRecord &o) const
    {
        return ret == o.ret && used == o.used && status == o.status && error == o.error && doi == o.doi &&
               cu_stat == o.cu_stat && yuv == o.yuv;
    }
};

enum class Feed { kWhole, kChunks, kAccessUnits };

std::vector<CallRecord> DecodeCalls(const Bytes &s, int threads, Feed how, int w, int h)
{
    void *d = Create(threads, w, h);
    std::vector<CallRecord> calls;
    Svac3Feed feed;
    feed.firstUserValue = 1000;
    Svac3Units units;
    if (how == Feed::kChunks) feed.pieces = {3001};
    if (how == Feed::kAccessUnits) {
        units = AccessUnitsOf(s);
        feed.units = &units;
        feed.flushCalls = 0;
    }
    feed.onCall = [&](const Svac3Call &c) {
        CallRecord r{c.ret, c.out.uiBytesUsed, c.out.eDecodeStatus, 0, 0, 0, {}, {}};
        if (c.out.pY) {
            Decoded one;
            Take(c.out, one);
            r.yuv = one.pictures[0].yuv;
            r.user = c.out.ullUserValue;
            r.error = c.out.uiErrorFlag;
            r.doi = c.out.uiDecOrderIdx;
            r.cu_stat.assign(c.out.auiCuStat, c.out.auiCuStat + SVAC3D_CU_STAT_NUM);
        }
        calls.push_back(r);
    };
    RunSvac3(d, s, feed, [](const Rozo3RivOutArgs &) {});
    EXPECT_EQ(ZM_SVAC3D_Destroy(d), 0u);
    return calls;
}

Bytes RandomLoopFilterStream(int w, int h, int patch_rows, uint32_t seed)
{
    svac3enc::StreamWriter sw(Options(w, h, patch_rows));
    sw.pps().loop_filter_disable_flag = 0;
    sw.sequence_header().sao_enable_flag = 1;
    sw.sequence_header().cross_patch_loop_filter_flag = patch_rows % 2;
    for (int k = 0; k < 4; ++k) {
        svac3enc::PictureOptions po = Random(seed + (uint32_t)k, k ? svac3enc::kPictureP : svac3enc::kPictureI);
        po.sao[0] = po.sao[1] = po.sao[2] = true;
        sw.add_picture(po, nullptr);
    }
    return sw.bytes();
}

// Four workers, one, two and four patches, fed whole, in chunks and by access
// unit: every call of every run gives what the same call gives on one thread
// (result, bytes taken, status, the picture with its flags and CU counters;
// the user value as with two workers), however the rows of the parse and the
// reconstruction meet.
TEST(SvacThreadMode, PipelinedRowsEqualOneThreadCallByCall)
{
    // 12 CTU rows of 10 CTUs; then a size that is no multiple of the CTU,
    // created at exactly that size (the last column and row partial).
    struct Case {
        int w, h, patch_rows;
    } const cases[] = {{320, 384, 0}, {320, 384, 6}, {320, 384, 3}, {328, 232, 0}, {328, 232, 2}};
    for (const Case &c : cases) {
        const int kW = c.w, kH = c.h, patch_rows = c.patch_rows;
        const Bytes s = RandomLoopFilterStream(kW, kH, patch_rows, 70 + (uint32_t)patch_rows);
        for (Feed how : {Feed::kWhole, Feed::kChunks, Feed::kAccessUnits}) {
            const std::vector<CallRecord> one = DecodeCalls(s, 0, how, kW, kH);
            int pictures = 0;
            for (const CallRecord &c : one) pictures += !c.yuv.empty();
            ASSERT_EQ(pictures, 4) << patch_rows;
            const std::vector<CallRecord> two = DecodeCalls(s, 2, how, kW, kH);
            for (int run = 0; run < 8; ++run) {
                const std::vector<CallRecord> four = DecodeCalls(s, 4, how, kW, kH);
                ASSERT_EQ(four.size(), one.size()) << "patch rows " << patch_rows << " feed " << int(how);
                ASSERT_EQ(two.size(), one.size()) << "patch rows " << patch_rows << " feed " << int(how);
                for (size_t i = 0; i < one.size(); ++i) {
                    ASSERT_TRUE(two[i] == one[i]) << "two workers, call " << i;
                    ASSERT_EQ(four[i].user, two[i].user) << "call " << i;
                    ASSERT_TRUE(four[i] == one[i]) << "patch rows " << patch_rows << " feed " << int(how) << " run "
                                                   << run << " call " << i;
                }
            }
        }
    }
}

// Patch data with flipped bits in pictures of two and four patches: rows
// that fail to parse, and CTUs refused with the rows below them giving up
// where they would read them, stop at the same CTUs in every run.
TEST(SvacThreadMode, DamagedPatchesGiveOneOutputOverRuns)
{
    constexpr int kW = 320, kH = 384;
    std::mt19937 rng(49);
    int flagged_streams = 0;
    for (int patch_rows : {6, 3}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            svac3enc::StreamWriter sw(Options(kW, kH, patch_rows));
            sw.pps().loop_filter_disable_flag = 0;
            sw.sequence_header().sao_enable_flag = 1;
            for (int k = 0; k < 3; ++k) {
                svac3enc::PictureOptions po = Random(seed * 7 + (uint32_t)k, k ? svac3enc::kPictureP : svac3enc::kPictureI);
                po.sao[0] = po.sao[1] = po.sao[2] = true;
                sw.add_picture(po, nullptr);
            }
            Bytes s = sw.bytes();
            const std::vector<size_t> &units = sw.unit_offsets();
            for (size_t u = 0; u < units.size(); ++u) {
                if ((s[units[u] + 5] & 31) != 1 || rng() % 2) continue;
                const size_t end = u + 1 < units.size() ? units[u + 1] : s.size();
                if (end - units[u] < 40) continue;
                const size_t at = units[u] + 12 + rng() % (end - units[u] - 16);
                s[at] ^= uint8_t(1u << (rng() % 8));
            }
            const std::vector<CallRecord> first = DecodeCalls(s, 4, Feed::kWhole, kW, kH);
            bool flagged = false;
            for (const CallRecord &c : first) flagged = flagged || c.error || c.ret != 0;
            flagged_streams += flagged;
            for (int run = 1; run < 20; ++run) {
                const std::vector<CallRecord> again = DecodeCalls(s, 4, Feed::kWhole, kW, kH);
                ASSERT_EQ(again.size(), first.size()) << patch_rows << " seed " << seed;
                for (size_t i = 0; i < first.size(); ++i) {
                    ASSERT_TRUE(again[i] == first[i] && again[i].user == first[i].user)
                        << patch_rows << " seed " << seed << " run " << run << " call " << i;
                }
            }
        }
    }
    EXPECT_GE(flagged_streams, 4);
}

}  // namespace
