// The whole decoder through both entry points: every corpus stream gives
// FFmpeg's framemd5 hashes (made with passthrough timing by the fixture
// script: the constant-rate .framemd5 files of the corpus drop the pictures
// with negative time stamps of two kvz streams) in order for byte-stream chunks of 1, 7 and 4096
// bytes and the whole file, and after sorting by POC within each coded video
// sequence for one access unit per IH265D_DecodeAU call.
#include <gtest/gtest.h>

#include <algorithm>

#include "hevc_run.h"
#include "hevc_stream_util.h"
#include "recon/dsp_table.h"

using namespace hevctest;

namespace {

struct Hashed {
    std::vector<std::string> md5;
    std::vector<int> poc;
};

Hashed RunFrame(const std::vector<uint8_t> &d, size_t chunk)
{
    Hashed out;
    V265UvuInitParam p = DefaultParam(901);
    p.iMaxWidth = 1024;
    p.iMaxHeight = 576;
    V265UvuHandle *h = nullptr;
    EXPECT_EQ(IH265D_Create(&h, &p), 0u);
    HevcFeed feed;
    feed.chunk = chunk;
    const HevcRun run = RunHevc(h, d, feed, [&](const V265UvuOutArgs &o) {
        out.md5.push_back(PictureMd5(o));
        out.poc.push_back(o.iPoc);
    });
    EXPECT_TRUE(run.flushed && run.failures.empty()) << std::hex << (run.failures.empty() ? 0 : run.failures[0]);
    IH265D_Delete(h);
    return out;
}

std::string StreamPath(const std::string &name)
{
    const std::string corpus = DataDir() + "/" + name + ".hevc";
    return std::ifstream(corpus).good() ? corpus : GenDir() + "/" + name + ".hevc";
}

class CorpusMd5 : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusMd5, ByteStreamInAnyChunksGivesFfmpegHashes)
{
    const std::string name = GetParam();
    ASSERT_TRUE(EnsureGenerated());
    const auto d = ReadFile(StreamPath(name));
    const auto want = FrameMd5s(GenDir() + "/" + name + ".framemd5");
    ASSERT_FALSE(want.empty());
    for (size_t chunk : {size_t(0), size_t(4096), size_t(7), size_t(1)}) {
        if (chunk == 1 && d.size() > 120000) {
            continue;  // the biggest lossless streams: 7-byte chunks already split every unit
        }
        const Hashed got = RunFrame(d, chunk);
        EXPECT_EQ(got.md5, want) << name << " chunk " << chunk;
    }
}

TEST_P(CorpusMd5, AccessUnitsGiveFfmpegHashesAfterSortingByPoc)
{
    const std::string name = GetParam();
    ASSERT_TRUE(EnsureGenerated());
    const auto d = ReadFile(StreamPath(name));
    auto want = FrameMd5s(GenDir() + "/" + name + ".framemd5");
    V265UvuInitParam p = DefaultParam(902);
    p.iMaxWidth = 1024;
    p.iMaxHeight = 576;
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    // (sequence, poc, md5) in delivery order; a new sequence starts where the POC resets at an IDR.
    std::vector<std::tuple<int, int, std::string>> got;
    int seq = 0;
    HevcFeed feed;
    feed.accessUnits = true;
    const HevcRun run = RunHevc(h, d, feed, [&](const V265UvuOutArgs &o) {
        if (o.iPicType == 0 && o.iPoc == 0 && !got.empty()) {
            seq++;
        }
        got.push_back({seq, o.iPoc, PictureMd5(o)});
    });
    EXPECT_TRUE(run.failures.empty()) << name << std::hex << " 0x" << run.failures[0];
    IH265D_Delete(h);
    std::stable_sort(got.begin(), got.end(), [](const auto &a, const auto &b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
    });
    std::vector<std::string> md5;
    for (const auto &g : got) {
        md5.push_back(std::get<2>(g));
    }
    EXPECT_EQ(md5, want) << name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusMd5,
                         ::testing::Values("kvz_lossless", "kvz_smp_amp_signhide", "kvz_tiles2x2", "kvz_tiles_uneven",
                                           "kvz_wpp_dslices", "x265_ctu16_nosao", "x265_intra_only", "x265_lossless",
                                           "x265_main10", "x265_main10_tools", "x265_main_ra", "x265_odd350",
                                           "x265_opengop_cra", "x265_slices_wp", "x265_tools",
                                           // access unit delimiters, and an end-of-sequence unit appended
                                           "g_aud", "g_eos"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace

namespace {

// The command-line tool prints the same hashes, in any feeding mode.
TEST(Tool, PrintsFfmpegHashes)
{
    ASSERT_TRUE(EnsureGenerated());
    const std::string stream = DataDir() + "/x265_main_ra.hevc";
    const auto want = FrameMd5s(GenDir() + "/x265_main_ra.framemd5");
    for (const char *mode : {"", "--chunk 7", "--chunk 1", "--portable"}) {
        const std::string cmd = std::string("'") + HEVC_DECODE_TOOL + "' --quiet --md5 " + mode + " '" + stream + "'";
        FILE *f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> got;
        char line[256];
        while (fgets(line, sizeof(line), f)) {
            std::istringstream is(line);
            std::string n, poc, size, md5;
            if (is >> n >> poc >> size >> md5) {
                got.push_back(md5);
            }
        }
        EXPECT_EQ(pclose(f), 0) << mode;
        EXPECT_EQ(got, want) << mode;
    }
    // Without options the lines are FFmpeg's own framemd5 lines (thread type 1,
    // two-layer switch on, as the program creates the decoder).
    for (const char *mode : {"", "--threads 0", "--mvc 0", "--au"}) {
        const std::string cmd = std::string("'") + HEVC_DECODE_TOOL + "' --quiet " + mode + " '" + stream + "'";
        FILE *f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::vector<std::string> got;
        char line[256];
        while (fgets(line, sizeof(line), f)) {
            std::string l(line);
            if (l.empty() || l[0] == '#')
                continue;
            const size_t comma = l.rfind(", ");
            ASSERT_NE(comma, std::string::npos) << l;
            got.push_back(l.substr(comma + 2, 32));
            EXPECT_EQ(l.rfind("0, ", 0), 0u) << l;
        }
        EXPECT_EQ(pclose(f), 0) << mode;
        if (std::string(mode) == "--au") {
            EXPECT_EQ(got.size(), want.size()) << "access units come out in decode order";
        } else {
            EXPECT_EQ(got, want) << mode;
        }
    }
}

}  // namespace

namespace {

// --threads 1 decodes on the decoder's worker pool, --threads 0 on one thread.
TEST(Tool, ThreadsOneRunsThePool)
{
    const std::string stream = DataDir() + "/x265_main_ra.hevc";
    const std::string cmd = std::string("'") + HEVC_DECODE_TOOL + "' --quiet --bench --threads 1 '" + stream + "' 2>&1";
    FILE *f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int pictures = -1, errors = -1, pooled = -1, sequential = -1;
    char line[256];
    while (fgets(line, sizeof(line), f)) {
        sscanf(line, "%d pictures, %d errors; %d decoded on the pool, %d on the calling thread", &pictures, &errors,
               &pooled, &sequential);
    }
    EXPECT_EQ(pclose(f), 0);
    EXPECT_GT(pictures, 0);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(pooled, pictures);
    EXPECT_EQ(sequential, 0);
}

}  // namespace

namespace {

// SAO's copies go through the plane-copy slots 255-258 of the kernel table:
// with a stand-in that counts and passes on, the pictures are FFmpeg's; with
// one that copies nothing in any slot the stream's bit depth uses, they are not.
struct CopySlots {
    static DspFxn passOn[4];
    static int calls[4];
    static int dead;  // the slot (0..3 for 255..258) whose copies do nothing, -1 none
};
DspFxn CopySlots::passOn[4];
int CopySlots::calls[4];
int CopySlots::dead = -1;

template <int K, typename P> void SpyCopy(const P *src, P *dst, int32_t width, int32_t height, int32_t stride)
{
    CopySlots::calls[K]++;
    if (CopySlots::dead != K) {
        reinterpret_cast<void (*)(const P *, P *, int32_t, int32_t, int32_t)>(CopySlots::passOn[K])(src, dst, width,
                                                                                                    height, stride);
    }
}

std::vector<std::string> DecodeWithCopySpies(const std::vector<uint8_t> &d)
{
    V265UvuInitParam p = DefaultParam(903);
    p.iMaxWidth = 1024;
    p.iMaxHeight = 576;
    V265UvuHandle *h = nullptr;
    EXPECT_EQ(IH265D_Create(&h, &p), 0u);
    if (h == nullptr) {
        return {};
    }
    for (int k = 0; k < 4; k++) {
        CopySlots::passOn[k] = h->dsp->slot[DSP_COPY + k];
        CopySlots::calls[k] = 0;
    }
    DspSet<DSP_COPY>(h->dsp, SpyCopy<0, uint8_t>);
    DspSet<DSP_COPY10>(h->dsp, SpyCopy<1, uint16_t>);
    DspSet<DSP_COPY_UNALIGNED>(h->dsp, SpyCopy<2, uint8_t>);
    DspSet<DSP_COPY_UNALIGNED10>(h->dsp, SpyCopy<3, uint16_t>);
    std::vector<std::string> md5;
    RunHevc(h, d, HevcFeed{}, [&](const V265UvuOutArgs &o) { md5.push_back(PictureMd5(o)); });
    IH265D_Delete(h);
    return md5;
}

TEST(SaoCopies, GoThroughThePlaneCopySlots)
{
    ASSERT_TRUE(EnsureGenerated());
    struct Case {
        const char *name;
        int aligned, unaligned;  // the slots of the stream's bit depth, 0..3 for 255..258
    } cases[] = {{"x265_main_ra", 0, 2}, {"x265_main10", 1, 3}};
    for (const auto &c : cases) {
        const auto d = ReadFile(StreamPath(c.name));
        const auto want = FrameMd5s(GenDir() + "/" + c.name + ".framemd5");
        ASSERT_FALSE(want.empty()) << c.name;
        CopySlots::dead = -1;
        EXPECT_EQ(DecodeWithCopySpies(d), want) << c.name;
        EXPECT_GT(CopySlots::calls[c.aligned], 0) << c.name;
        EXPECT_GT(CopySlots::calls[c.unaligned], 0) << c.name;
        for (int dead : {c.aligned, c.unaligned}) {
            CopySlots::dead = dead;
            EXPECT_NE(DecodeWithCopySpies(d), want) << c.name << ": slot " << 255 + dead << " copies nothing";
        }
    }
    CopySlots::dead = -1;
}

}  // namespace
