// Thread type 1 (the worker pool) against thread type 0 on the same streams:
// the pictures, their order, user-value tags, error flags, log lines and
// error codes must not depend on the thread type, except where thread type 1
// says a thing its own way (an unsupported NAL unit is a warning; a picture
// that fails on the pool gives -1 from IH265D_DecodeFrame, and an access unit
// with errors 0xE0404007), and both must equal FFmpeg's decode. Streams: the corpus, x265 streams with 2..8 slices with and
// wavefront rows and one-slice streams without them (made at test time), and a two-layer simulcast stream
// assembled from two x265 streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "hevc_bitwriter.h"
#include "hevc_run.h"
#include "hevc_stream_util.h"
#include "threads/row_decode.h"

using namespace hevctest;

namespace {

std::string ThreadGenDir() { return std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_threads"; }

std::string StreamPath(const std::string &name)
{
    for (const std::string &dir : {DataDir(), GenDir()}) {
        if (std::ifstream(dir + "/" + name + ".hevc").good()) {
            return dir + "/" + name + ".hevc";
        }
    }
    return ThreadGenDir() + "/" + name + ".hevc";
}

std::string OraclePath(const std::string &name)
{
    const std::string gen = ThreadGenDir() + "/" + name + ".framemd5";
    return std::ifstream(gen).good() ? gen : GenDir() + "/" + name + ".framemd5";
}

// Everything a run delivered, in order.
struct Outcome {
    std::vector<std::string> md5;
    std::vector<int> poc;
    std::vector<uint64_t> tag;
    std::vector<uint32_t> errFlag;
    std::vector<uint32_t> failures;  // non-zero codes other than "need more data", in order
    std::vector<std::pair<int, std::string>> logs;
    int32_t threadTypeAfter = -1;
    int32_t pooled = 0, sequential = 0;
    int32_t rowsParsedOnPool = 0;
    int32_t overlapped = 0;
    std::vector<uint32_t> results;  // every decode call's result
    std::vector<int> pictureCall;   // the call that delivered each picture
};

struct Options {
    int threadType = 0;
    size_t chunk = 0;         // 0: the whole stream in one call
    bool accessUnits = false;  // IH265D_DecodeAU, one access unit per call
    uint32_t mvc = 1, layer = 0;
    H265ParseFaultFxn fault = nullptr;
    void *faultCtx = nullptr;
    const std::vector<std::pair<size_t, size_t>> *aus = nullptr;  // access units, when not split by picture
    bool overlap = true;  // thread type 1: the next picture starts while the one before finishes
};

void Take(Outcome &r, const V265UvuOutArgs &o)
{
    r.md5.push_back(PictureMd5(o));
    r.poc.push_back(o.iPoc);
    r.tag.push_back(o.ullUserValue);
    r.errFlag.push_back(o.uiErrorFlag);
}

Outcome Decode(const std::vector<uint8_t> &d, const Options &opt)
{
    Outcome run;
    const uint32_t id = 950 + (uint32_t)opt.threadType;
    V265UvuInitParam p = DefaultParam(id);
    p.iMaxWidth = 1024;
    p.iMaxHeight = 576;
    p.eThreadType = opt.threadType ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
    p.uiMvcEnable = opt.mvc;
    p.uiOutputLayer = opt.layer;
    ResetRec(id);
    V265UvuHandle *h = nullptr;
    EXPECT_EQ(IH265D_Create(&h, &p), 0u);
    if (h == nullptr) {
        return run;
    }
    RowDecodeSetOverlap(h, opt.overlap);
    h->task.parseFaultFxn = opt.fault;
    h->task.parseFaultCtx = opt.faultCtx;
    HevcFeed feed;
    feed.chunk = opt.chunk;
    feed.accessUnits = opt.accessUnits;
    feed.units = opt.aus;
    feed.firstUserValue = 1000;
    const HevcRun r = RunHevc(h, d, feed, [&](const V265UvuOutArgs &o) { Take(run, o); });
    run.failures = r.failures;
    run.results = r.results;
    run.pictureCall = r.pictureCall;
    run.overlapped = RowDecodeOverlappedPictures(h);
    run.threadTypeAfter = h->threadType;
    RowDecodeCounts(h, &run.pooled, &run.sequential);
    run.rowsParsedOnPool = RowDecodeRowsParsedOnPool(h);
    IH265D_Delete(h);
    {
        AllocRecord &rec = Rec(id);
        std::lock_guard<std::mutex> lk(rec.mu);
        run.logs = rec.logs;
        EXPECT_EQ(rec.live, 0) << "blocks left after delete";
    }
    return run;
}

void ExpectSame(const Outcome &a, const Outcome &b, const std::string &what)
{
    EXPECT_EQ(a.md5, b.md5) << what;
    EXPECT_EQ(a.poc, b.poc) << what;
    EXPECT_EQ(a.tag, b.tag) << what;
    EXPECT_EQ(a.errFlag, b.errFlag) << what;
    EXPECT_EQ(a.failures, b.failures) << what;
    EXPECT_EQ(a.logs, b.logs) << what;
}

// The log of one thread as thread type 1 words it: an unsupported NAL unit
// is a warning, and in an access unit's queue it has a text of its own.
Outcome AsThreadTypeOneSays(Outcome r, bool accessUnits)
{
    for (auto &l : r.logs) {
        int t = -1;
        char tail[8] = {};
        if (l.first == 0 && sscanf(l.second.c_str(), "IH265D_Decode : The NAL type %d is not support %7[!\n]", &t,
                                   tail) == 2) {
            l.first = 1;
            if (accessUnits) {
                l.second = "IH265D_Decode:Unknow NAL type " + std::to_string(t) + " \n";
            }
        }
    }
    return r;
}

std::vector<std::string> SortedByPocPerSequence(const Outcome &r)
{
    std::vector<std::tuple<int, int, std::string>> v;
    int seq = 0;
    for (size_t i = 0; i < r.md5.size(); i++) {
        if (r.poc[i] == 0 && i > 0) {
            seq++;
        }
        v.push_back({seq, r.poc[i], r.md5[i]});
    }
    std::stable_sort(v.begin(), v.end());
    std::vector<std::string> out;
    for (const auto &e : v) {
        out.push_back(std::get<2>(e));
    }
    return out;
}

// ---- Corpus and generated streams: thread type 1 equals thread type 0 equals FFmpeg.

class PoolMatchesOneThread : public ::testing::TestWithParam<std::string> {};

TEST_P(PoolMatchesOneThread, ByteStreamInChunksAndAccessUnits)
{
    const std::string name = GetParam();
    ASSERT_TRUE(EnsureGenerated());
    const auto d = ReadFile(StreamPath(name));
    ASSERT_FALSE(d.empty()) << name;
    const auto want = FrameMd5s(OraclePath(name));
    ASSERT_FALSE(want.empty()) << name;
    for (size_t chunk : {size_t(0), size_t(4096), size_t(7), size_t(1)}) {
        if (chunk == 1 && d.size() > 120000) {
            continue;  // 7-byte chunks already split every unit of the biggest streams
        }
        Options o;
        o.chunk = chunk;
        const Outcome one = Decode(d, o);
        o.threadType = 1;
        const Outcome pool = Decode(d, o);
        const std::string what = name + " chunk " + std::to_string(chunk);
        ExpectSame(AsThreadTypeOneSays(one, false), pool, what);
        EXPECT_EQ(pool.md5, want) << what;
        EXPECT_EQ(pool.threadTypeAfter, 1) << what;
    }
    Options o;
    o.accessUnits = true;
    const Outcome one = Decode(d, o);
    o.threadType = 1;
    const Outcome pool = Decode(d, o);
    ExpectSame(AsThreadTypeOneSays(one, true), pool, name + " access units");
    EXPECT_EQ(SortedByPocPerSequence(pool), want) << name << " access units";
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PoolMatchesOneThread,
    ::testing::Values("kvz_lossless", "kvz_smp_amp_signhide", "kvz_tiles2x2", "kvz_tiles_uneven", "kvz_wpp_dslices",
                      "x265_ctu16_nosao", "x265_intra_only", "x265_lossless", "x265_main10", "x265_main10_tools",
                      "x265_main_ra", "x265_odd350", "x265_opengop_cra", "x265_slices_wp", "x265_tools", "g_aud",
                      "g_eos", "slices2_wpp", "slices3_wpp", "slices4_wpp", "slices5_wpp", "slices6_wpp",
                      "slices7_wpp", "slices8_wpp", "nowpp_ctu16", "nowpp_ctu32", "nowpp_ctu64"),
    [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

// ---- Scheme choice.

TEST(PoolScheme, TilesInTwoTileRowsWithSeveralSlicesFallBackPerPictureOnly)
{
    const auto d = ReadFile(DataDir() + "/kvz_tiles2x2.hevc");
    Options o;
    o.threadType = 1;
    const Outcome pool = Decode(d, o);
    EXPECT_GT(pool.sequential, 0);
    EXPECT_EQ(pool.pooled, 0);
    EXPECT_EQ(pool.threadTypeAfter, 1) << "the handle stays in thread mode";
    o.threadType = 0;
    ExpectSame(Decode(d, o), pool, "kvz_tiles2x2");
    // Every other kind of picture goes to the pool; wavefront rows are parsed there too.
    struct Case {
        const char *name;
        bool rowsParsed;
    } cases[] = {{"kvz_tiles_uneven", false}, {"x265_slices_wp", true}, {"kvz_wpp_dslices", false},
                 {"x265_main_ra", true}, {"x265_ctu16_nosao", true}};
    for (const auto &c : cases) {
        Options p;
        p.threadType = 1;
        const Outcome r = Decode(ReadFile(DataDir() + "/" + c.name + ".hevc"), p);
        EXPECT_GT(r.pooled, 0) << c.name;
        EXPECT_EQ(r.sequential, 0) << c.name;
        EXPECT_EQ(r.rowsParsedOnPool > 0, c.rowsParsed) << c.name;
    }
}

TEST(PoolScheme, TilesWithWavefrontRowsAreRefusedAlike)
{
    const auto d = ReadFile(DataDir() + "/kvz_tiles_wpp.hevc");
    for (bool au : {false, true}) {
        Options o;
        o.accessUnits = au;
        const Outcome one = Decode(d, o);
        o.threadType = 1;
        const Outcome pool = Decode(d, o);
        EXPECT_TRUE(pool.md5.empty());
        EXPECT_FALSE(pool.failures.empty());
        EXPECT_NE(std::find(one.failures.begin(), one.failures.end(), IH265D_ERR_PPS), one.failures.end());
        if (!au) {
            ExpectSame(one, pool, "byte stream");
            continue;
        }
        // An access unit's queue stops at the refused unit and marks the
        // picture: each access unit that fails on one thread gives 0xE0404007.
        EXPECT_EQ(pool.failures, std::vector<uint32_t>(one.failures.size(), IH265D_ERR_AU_PICTURE));
        EXPECT_EQ(pool.md5, one.md5);
    }
}

// ---- Determinism.

TEST(PoolDeterminism, FiftyRunsGiveTheSamePictures)
{
    const auto d = ReadFile(DataDir() + "/kvz_wpp_dslices.hevc");
    Options o;
    o.threadType = 1;
    const Outcome first = Decode(d, o);
    ASSERT_FALSE(first.md5.empty());
    for (int i = 1; i < 50; i++) {
        const Outcome again = Decode(d, o);
        ASSERT_EQ(again.md5, first.md5) << "run " << i;
        ASSERT_EQ(again.tag, first.tag) << "run " << i;
    }
}

// The next picture is set up, parsed and reconstructed while the last rows
// of the one before finish: whole, in chunks and by access unit, with every
// scheme (wavefront rows, one substream, tiles, several slices, reference
// pyramids reaching far), each call returns and delivers what it does on
// one thread, run after run.
TEST(PoolDeterminism, OverlappedPicturesMatchOneThreadCallByCall)
{
    ASSERT_TRUE(EnsureGenerated());
    const char *names[] = {"x265_main_ra", "x265_main10_tools", "x265_slices_wp", "kvz_tiles_uneven", "kvz_wpp_dslices",
                           "nowpp_ctu32", "slices4_wpp", "x265_opengop_cra", "x265_odd350", "g_eos"};
    for (const char *name : names) {
        const auto d = ReadFile(StreamPath(name));
        ASSERT_FALSE(d.empty()) << name;
        const auto want = FrameMd5s(OraclePath(name));
        for (int mode = 0; mode < 3; mode++) {
            Options o;
            o.chunk = mode == 1 ? 4096 : 0;
            o.accessUnits = mode == 2;
            const Outcome one = AsThreadTypeOneSays(Decode(d, o), o.accessUnits);
            o.threadType = 1;
            for (int run = 0; run < 6; run++) {
                const Outcome pool = Decode(d, o);
                const std::string what = std::string(name) + " mode " + std::to_string(mode) + " run " +
                                         std::to_string(run);
                ExpectSame(one, pool, what);
                EXPECT_EQ(pool.results, one.results) << what;
                EXPECT_EQ(pool.pictureCall, one.pictureCall) << what;
                EXPECT_GT(pool.overlapped, 0) << what;
                EXPECT_EQ(o.accessUnits ? SortedByPocPerSequence(pool) : pool.md5, want) << what;
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

// ---- A parse error inside a row.

struct Fault {
    int picture;  // in decode order, from 0
    int row;      // the first CTB of this CTB row fails
    std::atomic<int> seen;  // rows may be parsed on the pool's threads
};

uint32_t FailOnce(void *ctx, const V265UvuHandle *h, int32_t ctbAddrRs)
{
    Fault *f = static_cast<Fault *>(ctx);
    if (ctbAddrRs == 0) {
        f->seen++;
    }
    const bool hit = f->seen == f->picture + 1 && ctbAddrRs == f->row * (int32_t)h->frame.PicWidthInCtbsY;
    return hit ? 0xF0404006u : 0u;
}

// Runs fn on its own thread; a run that does not end in time fails the test
// and ends the program instead of hanging the suite.
template <typename F> void WithWatchdog(F fn, int seconds)
{
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::thread t([&] {
        fn();
        std::lock_guard<std::mutex> lk(mu);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(mu);
    if (!cv.wait_for(lk, std::chrono::seconds(seconds), [&] { return done; })) {
        fprintf(stderr, "decode did not end within %d s\n", seconds);
        fflush(stderr);
        std::_Exit(3);
    }
    lk.unlock();
    t.join();
}

// One thread, then the pool, with the first CTB of a CTB row of one picture failing.
std::pair<Outcome, Outcome> DecodeWithFault(const std::vector<uint8_t> &d, int picture, int row, bool au)
{
    Fault f{picture, row, {0}};
    Options o;
    o.accessUnits = au;
    o.fault = FailOnce;
    o.faultCtx = &f;
    Outcome one, pool;
    WithWatchdog([&] { one = Decode(d, o); }, 60);
    f.seen = 0;
    o.threadType = 1;
    WithWatchdog([&] { pool = Decode(d, o); }, 60);
    return {one, pool};
}

// Damaged bytes inside the pictures while the one before still finishes:
// the pool delivers what it delivers with each picture finished before the
// call goes on, call by call (codes, messages, pictures, tags, error flags),
// and the pictures, tags and error flags of one thread.
TEST(PoolDeterminism, DamagedOverlappedPicturesMatchTheFinishedPictures)
{
    ASSERT_TRUE(EnsureGenerated());
    int damaged = 0;  // runs in which one thread met the damage
    for (const char *name : {"x265_main_ra", "nowpp_ctu32", "x265_slices_wp"}) {
        const auto clean = ReadFile(StreamPath(name));
        ASSERT_GT(clean.size(), 4000u) << name;
        for (uint32_t seed = 1; seed <= 4; seed++) {
            auto d = clean;
            // A few flipped bits past the parameter sets: damaged pictures
            // among whole ones.
            uint32_t x = seed * 2654435761u;
            for (int k = 0; k < 3; k++) {
                x = x * 1103515245u + 12345u;
                d[1000 + (x >> 8) % (d.size() - 1000)] ^= (uint8_t)(1u << (x >> 4) % 8);
            }
            for (bool au : {false, true}) {
                Options o;
                o.accessUnits = au;
                Outcome one, finished, pool;
                WithWatchdog([&] { one = Decode(d, o); }, 60);
                o.threadType = 1;
                o.overlap = false;
                WithWatchdog([&] { finished = Decode(d, o); }, 60);
                o.overlap = true;
                const std::string what = std::string(name) + " seed " + std::to_string(seed) + (au ? " au" : "");
                EXPECT_EQ(finished.overlapped, 0) << what;
                damaged += !one.failures.empty() ||
                           std::any_of(one.errFlag.begin(), one.errFlag.end(), [](uint32_t f) { return f != 0; });
                for (int run = 0; run < 3; run++) {
                    WithWatchdog([&] { pool = Decode(d, o); }, 60);
                    ExpectSame(finished, pool, what);
                    EXPECT_EQ(pool.results, finished.results) << what;
                    EXPECT_EQ(pool.pictureCall, finished.pictureCall) << what;
                    EXPECT_GT(pool.overlapped, 0) << what;
                    EXPECT_EQ(pool.md5, one.md5) << what;
                    EXPECT_EQ(pool.poc, one.poc) << what;
                    EXPECT_EQ(pool.tag, one.tag) << what;
                    EXPECT_EQ(pool.errFlag, one.errFlag) << what;
                }
            }
        }
    }
    EXPECT_GE(damaged, 12);
}

TEST(PoolFaults, ParseErrorInARowDropsThatPictureOnly)
{
    // Intra-only: the pictures after the damaged one do not lean on it.
    ASSERT_TRUE(EnsureGenerated());
    const auto d = ReadFile(DataDir() + "/x265_intra_only.hevc");
    const auto want = FrameMd5s(GenDir() + "/x265_intra_only.framemd5");
    ASSERT_GT(want.size(), 3u);
    for (bool au : {false, true}) {
        // Row 3 of the picture: the rows above are on the pool when the error comes.
        const auto [one, pool] = DecodeWithFault(d, 2, 3, au);
        const std::string what = au ? "access units" : "byte stream";
        EXPECT_EQ(pool.md5, one.md5) << what;
        EXPECT_EQ(pool.poc, one.poc) << what;
        EXPECT_EQ(pool.tag, one.tag) << what;
        EXPECT_EQ(pool.errFlag, one.errFlag) << what;
        std::vector<std::string> rest = want;
        rest.erase(rest.begin() + 2);
        EXPECT_EQ(au ? SortedByPocPerSequence(pool) : pool.md5, rest);
        EXPECT_EQ(one.failures, std::vector<uint32_t>{IH265D_ERR_NAL}) << what;
        // On the pool the picture fails as its row jobs do: -1; an access
        // unit decoded on the pool goes on to its end and reports 0xE0404007.
        EXPECT_EQ(pool.failures, std::vector<uint32_t>{au ? IH265D_ERR_AU_PICTURE : 0xFFFFFFFFu}) << what;
    }
}

TEST(PoolFaults, FailuresReachTheCallerInEverySchemeWithThePoolsCodes)
{
    ASSERT_TRUE(EnsureGenerated());
    // The second picture fails in CTB row 1; what one thread returns, and what
    // thread type 1 returns through each entry point.
    struct Case {
        const char *name;
        uint32_t frame, au;
    } cases[] = {
        {"x265_main_ra", 0xFFFFFFFFu, IH265D_ERR_AU_PICTURE},      // one slice, wavefront rows
        {"slices3_wpp", 0xFFFFFFFFu, IH265D_ERR_AU_PICTURE},       // several slices
        {"kvz_tiles_uneven", 0xFFFFFFFFu, IH265D_ERR_AU_PICTURE},  // tiles
        // Tiles in two tile rows with several slices: decoded on the calling
        // thread, with its codes.
        {"kvz_tiles2x2", IH265D_ERR_NAL, IH265D_ERR_AU_PICTURE},
    };
    for (const auto &c : cases) {
        const auto d = ReadFile(StreamPath(c.name));
        ASSERT_FALSE(d.empty()) << c.name;
        for (bool au : {false, true}) {
            const auto [one, pool] = DecodeWithFault(d, 1, 1, au);
            const std::string what = std::string(c.name) + (au ? " access units" : " byte stream");
            // The later pictures lean on the damaged one and fail as well: as
            // many failures on the pool as on one thread, each the same code
            // or the pool's own for it.
            ASSERT_FALSE(one.failures.empty()) << what;
            EXPECT_EQ(one.failures[0], IH265D_ERR_NAL) << what;
            ASSERT_EQ(pool.failures.size(), one.failures.size()) << what;
            EXPECT_EQ(pool.failures[0], au ? c.au : c.frame) << what;
            for (size_t i = 0; i < one.failures.size(); i++) {
                const uint32_t mine = au ? IH265D_ERR_AU_PICTURE : (one.failures[i] == IH265D_ERR_NAL ? c.frame : 0);
                EXPECT_TRUE(pool.failures[i] == one.failures[i] || pool.failures[i] == mine)
                    << what << " failure " << i << ": " << std::hex << pool.failures[i] << " for "
                    << one.failures[i];
            }
            EXPECT_EQ(pool.md5, one.md5) << what;
            EXPECT_EQ(pool.errFlag, one.errFlag) << what;
        }
    }
}

// ---- Two layers: a simulcast stream (layer 1 never references layer 0).

// NAL units of an Annex B stream, start codes removed.
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t> &d)
{
    std::vector<std::vector<uint8_t>> out;
    size_t i = 0, start = std::string::npos;
    while (i + 2 < d.size()) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && d[end - 1] == 0) {
                    end--;
                }
                out.emplace_back(d.begin() + (long)start, d.begin() + (long)end);
            }
            i += 3;
            start = i;
        } else {
            i++;
        }
    }
    if (start != std::string::npos && start < d.size()) {
        out.emplace_back(d.begin() + (long)start, d.end());
    }
    return out;
}

int TypeOf(const std::vector<uint8_t> &u) { return (u[0] >> 1) & 0x3F; }

// Stream A as the base layer with a two-layer VPS (no layer dependency, no POC
// LSB in layer-1 IDR slices, so the slice headers of B stay as x265 wrote
// them); B's slice units with nuh_layer_id 1 after A's in each access unit.
std::vector<uint8_t> Simulcast(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int width, int height,
                               std::vector<std::pair<size_t, size_t>> *aus)
{
    VpsSpec v;
    v.maxLayersMinus1 = 1;
    v.maxLayerId = 1;
    v.numLayerSetsMinus1 = 1;
    v.directDependency = 0;
    v.pocLsbNotPresent = 1;
    v.repWidth = width;
    v.repHeight = height;
    v.maxDecPicBufferingMinus1 = 5;
    const std::vector<uint8_t> vps = v.Write();
    auto groups = [](const std::vector<uint8_t> &s) {
        std::vector<std::vector<std::vector<uint8_t>>> aus;
        for (auto &u : Units(s)) {
            const int t = TypeOf(u);
            if (t <= 31 && (u[2] & 0x80)) {
                aus.emplace_back();
            } else if (aus.empty()) {
                aus.emplace_back();
            }
            aus.back().push_back(u);
        }
        return aus;
    };
    auto ga = groups(a), gb = groups(b);
    std::vector<uint8_t> out;
    auto put = [&](const std::vector<uint8_t> &u) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u.begin(), u.end());
    };
    for (size_t i = 0; i < ga.size() && i < gb.size(); i++) {
        const size_t auStart = out.size();
        for (auto &u : ga[i]) {
            if (TypeOf(u) == 32) {
                out.insert(out.end(), vps.begin(), vps.end());
            } else {
                put(u);
            }
        }
        for (auto u : gb[i]) {
            if (TypeOf(u) > 31) {
                continue;  // the parameter sets are A's
            }
            u[0] = (uint8_t)(u[0] & 0xFE);
            u[1] = (uint8_t)((u[1] & 0x07) | (1 << 3));
            put(u);
        }
        aus->push_back({auStart, out.size()});
    }
    return out;
}

class TwoLayerSimulcast : public ::testing::TestWithParam<int> {};

TEST_P(TwoLayerSimulcast, EachLayerIsItsOwnStreamAndTheSwitchOffGivesTheBase)
{
    const int threadType = GetParam();
    const auto a = ReadFile(ThreadGenDir() + "/simul_a.hevc"), b = ReadFile(ThreadGenDir() + "/simul_b.hevc");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    std::vector<std::pair<size_t, size_t>> aus;  // both layers' pictures in each
    const auto s = Simulcast(a, b, 352, 288, &aus);
    const auto wantA = FrameMd5s(ThreadGenDir() + "/simul_a.framemd5");
    const auto wantB = FrameMd5s(ThreadGenDir() + "/simul_b.framemd5");
    ASSERT_FALSE(wantA.empty());
    ASSERT_NE(wantA, wantB);
    struct Case {
        uint32_t mvc, layer;
        const std::vector<std::string> *want;
    } cases[] = {{1, 0, &wantA}, {1, 1, &wantB}, {0, 0, &wantA}};
    for (const auto &c : cases) {
        for (size_t chunk : {size_t(0), size_t(997)}) {
            Options o;
            o.threadType = threadType;
            o.chunk = chunk;
            o.mvc = c.mvc;
            o.layer = c.layer;
            const Outcome r = Decode(s, o);
            EXPECT_EQ(r.md5, *c.want) << "mvc " << c.mvc << " layer " << c.layer << " chunk " << chunk;
            EXPECT_TRUE(r.failures.empty()) << "mvc " << c.mvc << " layer " << c.layer;
            if (threadType == 1) {
                o.threadType = 0;
                ExpectSame(Decode(s, o), r, "simulcast");
            }
        }
        // One picture per call, and both layers' pictures in one call.
        for (bool joined : {false, true}) {
            Options o;
            o.threadType = threadType;
            o.accessUnits = true;
            o.aus = joined ? &aus : nullptr;
            o.mvc = c.mvc;
            o.layer = c.layer;
            const Outcome r = Decode(s, o);
            const std::string what = std::string(joined ? "joined " : "") + "access units, mvc " +
                                     std::to_string(c.mvc) + " layer " + std::to_string(c.layer);
            EXPECT_EQ(SortedByPocPerSequence(r), *c.want) << what;
            EXPECT_TRUE(r.failures.empty()) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadTypes, TwoLayerSimulcast, ::testing::Values(0, 1));

}  // namespace

namespace {

// ---- Parameter sets repeated before the first picture, more than the queue holds.

TEST(PoolQueue, ParameterSetsRepeatedPastTheQueueBoundDoNotStopTheStream)
{
    ASSERT_TRUE(EnsureGenerated());
    const auto src = ReadFile(DataDir() + "/x265_main_ra.hevc");
    const auto want = FrameMd5s(GenDir() + "/x265_main_ra.framemd5");
    ASSERT_FALSE(want.empty());
    // VPS, SPS and PPS 730 times over (2190 units) ahead of the first slice.
    std::vector<uint8_t> sets, rest;
    bool seenVcl = false;
    for (const auto &u : Units(src)) {
        const int t = TypeOf(u);
        seenVcl = seenVcl || t <= 31;
        std::vector<uint8_t> &dst = !seenVcl && t >= 32 && t <= 34 ? sets : rest;
        dst.insert(dst.end(), {0, 0, 0, 1});
        dst.insert(dst.end(), u.begin(), u.end());
    }
    std::vector<uint8_t> d;
    for (int i = 0; i < 730; i++) {
        d.insert(d.end(), sets.begin(), sets.end());
    }
    const size_t firstAuEnd = d.size() + SplitAccessUnits(rest)[0].second;
    d.insert(d.end(), rest.begin(), rest.end());
    std::vector<std::pair<size_t, size_t>> aus = SplitAccessUnits(d);
    // The repeated sets are one access unit with the first picture.
    while (aus.size() > 1 && aus[1].second <= firstAuEnd) {
        aus[0].second = aus[1].second;
        aus.erase(aus.begin() + 1);
    }
    for (int tt = 0; tt < 2; tt++) {
        for (bool au : {false, true}) {
            Options o;
            o.threadType = tt;
            o.accessUnits = au;
            o.aus = &aus;
            const Outcome r = Decode(d, o);
            const std::string what = std::string(au ? "access units" : "byte stream") + ", thread type " +
                                     std::to_string(tt);
            EXPECT_EQ(au ? SortedByPocPerSequence(r) : r.md5, want) << what;
            EXPECT_TRUE(r.failures.empty()) << what;
        }
    }
}

// ---- Parameter sets queued between the slices of a picture.

TEST(PoolQueue, ParameterSetsBetweenTheSlicesOfAPictureAreSkippedWithAWarning)
{
    const auto src = ReadFile(ThreadGenDir() + "/slices3_wpp.hevc");
    const auto want = FrameMd5s(ThreadGenDir() + "/slices3_wpp.framemd5");
    ASSERT_FALSE(src.empty());
    ASSERT_FALSE(want.empty());
    // Copies of the SPS and PPS after the first slice segment of every picture;
    // access units as the stream had them.
    std::vector<std::vector<uint8_t>> sets;
    std::vector<uint8_t> d;
    std::vector<std::pair<size_t, size_t>> aus;
    bool afterVcl = false;
    int inserted = 0;
    auto put = [&](const std::vector<uint8_t> &u) {
        d.insert(d.end(), {0, 0, 0, 1});
        d.insert(d.end(), u.begin(), u.end());
    };
    for (const auto &u : Units(src)) {
        const int t = TypeOf(u);
        const bool first = t <= 31 && (u[2] & 0x80);
        if (first || (afterVcl && cvx::HevcNalOpensAccessUnit(t))) {
            if (!aus.empty()) {
                aus.back().second = d.size();
            }
            aus.push_back({d.size(), 0});
        } else if (aus.empty()) {
            aus.push_back({0, 0});
        }
        afterVcl = t <= 31;
        if (t == 33 || t == 34) {
            sets.push_back(u);
        }
        put(u);
        if (first) {
            for (const auto &ps : sets) {
                put(ps);
                inserted++;
            }
        }
    }
    aus.back().second = d.size();
    ASSERT_EQ(inserted, 2 * (int)want.size());
    for (bool au : {false, true}) {
        Options o;
        o.accessUnits = au;
        o.aus = &aus;
        o.threadType = 1;
        const Outcome pool = Decode(d, o);
        EXPECT_TRUE(pool.failures.empty()) << au;
        EXPECT_EQ(au ? SortedByPocPerSequence(pool) : pool.md5, want) << au;
        std::vector<std::pair<int, std::string>> skipped;
        for (const auto &l : pool.logs) {
            if (l.second.find("insert in middle of picture") != std::string::npos) {
                skipped.push_back(l);
            }
        }
        ASSERT_EQ(skipped.size(), (size_t)inserted) << au;
        EXPECT_EQ(skipped[0], std::make_pair(1, std::string("IH265D_Decode : The NAL type 33 is not support be insert "
                                                            "in middle of picture ")));
        EXPECT_EQ(skipped[1].second.find("The NAL type 34 "), 16u);
        // One thread parses them where they stand, and says nothing.
        o.threadType = 0;
        const Outcome one = Decode(d, o);
        EXPECT_EQ(one.md5, pool.md5) << au;
        EXPECT_TRUE(one.failures.empty()) << au;
        for (const auto &l : one.logs) {
            EXPECT_EQ(l.second.find("insert in middle of picture"), std::string::npos);
        }
    }
}

// ---- The NAL queue's bound: 2176 units of one picture.

TEST(PoolQueue, UnitsBeyondTheQueueBoundAreRefusedAndTheNextPictureDecodes)
{
    ASSERT_TRUE(EnsureGenerated());
    const auto src = ReadFile(DataDir() + "/x265_intra_only.hevc");
    const auto want = FrameMd5s(GenDir() + "/x265_intra_only.framemd5");
    const auto aus = SplitAccessUnits(src);
    ASSERT_GT(aus.size(), 2u);
    // 2200 filler-data units after the first picture's slices.
    std::vector<uint8_t> d(src.begin(), src.begin() + (long)aus[0].second);
    for (int i = 0; i < 2200; i++) {
        d.insert(d.end(), {0, 0, 0, 1, 38 << 1, 1, 0xFF, 0x80});
    }
    d.insert(d.end(), src.begin() + (long)aus[0].second, src.end());
    Options o;
    o.threadType = 1;
    const Outcome pool = Decode(d, o);
    EXPECT_EQ(pool.md5, want) << "every picture still comes out";
    const size_t refused = (size_t)std::count(pool.failures.begin(), pool.failures.end(), IH265D_ERR_QUEUE);
    // The first picture's slices and the fillers that fit fill the queue.
    EXPECT_GT(refused, 2200u - HEVC_MAX_SLICE_NUM);
    EXPECT_LE(refused, 2200u - HEVC_MAX_SLICE_NUM + 8);
    EXPECT_EQ(refused, pool.failures.size());
    int warned = 0;
    for (const auto &l : pool.logs) {
        warned += l.second.find("NAL Num is") != std::string::npos;
    }
    EXPECT_EQ((size_t)warned, refused);
    // One thread has no queue: the fillers are skipped with a message each.
    o.threadType = 0;
    const Outcome one = Decode(d, o);
    EXPECT_EQ(one.md5, want);
    EXPECT_TRUE(one.failures.empty());
}

}  // namespace

namespace {

// ---- The queue's refusal texts: the unit that ends an access unit (or that
// a flush hands over last) has its own.

TEST(PoolQueue, RefusalTextsNameWhereTheQueueFilled)
{
    ASSERT_TRUE(EnsureGenerated());
    const auto src = ReadFile(DataDir() + "/x265_intra_only.hevc");
    const auto first = SplitAccessUnits(src)[0];
    const std::vector<uint8_t> au0(src.begin() + (long)first.first, src.begin() + (long)first.second);
    const int units = (int)Units(au0).size();
    const uint8_t filler[] = {0, 0, 0, 1, 38 << 1, 1, 0xFF, 0x80};
    auto withFillers = [&](int n) {
        std::vector<uint8_t> d = au0;
        for (int i = 0; i < n; i++) {
            d.insert(d.end(), filler, filler + sizeof(filler));
        }
        return d;
    };
    const std::string atEnd = "IH265D_Decode : The NAL Num is 2176,should be less than MAX_SLICE_NUM-1 !\n";
    const std::string inAu = "IH265D_Decode : NAL Num is 2176,should small MAX_SLICE_NUM-1 !\n";
    const std::string inStream = "IH265D_Decode :NAL Num is 2176, less than MAX_SLICE_NUM-1 !\n";
    struct Case {
        int fillers;
        bool accessUnit;
        std::vector<std::string> texts;  // the refusals, in order
    } cases[] = {
        // The access unit's last unit finds the queue full.
        {HEVC_MAX_SLICE_NUM + 1 - units, true, {atEnd}},
        // A unit before the last: the call ends there.
        {HEVC_MAX_SLICE_NUM + 2 - units, true, {inAu}},
        // A byte stream: each unit beyond the bound, then the last one at the flush.
        {HEVC_MAX_SLICE_NUM + 3 - units, false, {inStream, inStream, atEnd}},
    };
    for (const auto &c : cases) {
        const auto d = withFillers(c.fillers);
        const std::vector<std::pair<size_t, size_t>> whole = {{0, d.size()}};
        Options o;
        o.threadType = 1;
        o.accessUnits = c.accessUnit;
        o.aus = &whole;
        const Outcome r = Decode(d, o);
        std::vector<std::string> texts;
        for (const auto &l : r.logs) {
            if (l.second.find("NAL Num") != std::string::npos) {
                EXPECT_EQ(l.first, 1) << l.second;
                texts.push_back(l.second);
            }
        }
        EXPECT_EQ(texts, c.texts) << c.fillers;
        EXPECT_EQ(r.failures, std::vector<uint32_t>(c.texts.size(), IH265D_ERR_QUEUE)) << c.fillers;
    }
}

}  // namespace
