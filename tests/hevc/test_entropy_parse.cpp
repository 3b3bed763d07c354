// Slice-data parse of whole streams: every segment ends on its last CTB with
// end_of_slice_segment_flag, every WPP / tile substream starts exactly at the
// entry point the slice header announces (offsets counted with the
// emulation-prevention bytes), no error is raised and every picture completes.
// A desynchronised parse fails at least one of these.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "threads/h265d_handle.h"
#include "hevc_stream_util.h"

namespace {

using namespace hevctest;

struct Nal {
    int type;
    std::vector<uint8_t> rbsp;     // after the two header bytes, emulation prevention removed
    std::vector<size_t> rawIndex;  // raw offset (after the header) of each RBSP byte
};

std::vector<Nal> SplitNals(const std::vector<uint8_t> &d)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= d.size(); i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<Nal> nals;
    for (size_t k = 0; k < starts.size(); k++) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : d.size();
        while (end > starts[k] && d[end - 1] == 0) {
            end--;
        }
        if (end < starts[k] + 2) {
            continue;
        }
        Nal n;
        n.type = (d[starts[k]] >> 1) & 0x3F;
        int zeros = 0;
        for (size_t i = starts[k] + 2; i < end; i++) {
            const uint8_t b = d[i];
            if (zeros >= 2 && b == 0x03) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            n.rbsp.push_back(b);
            n.rawIndex.push_back(i - (starts[k] + 2));
        }
        nals.push_back(std::move(n));
    }
    return nals;
}

std::string Around(const Nal &n, size_t at)
{
    std::string s = " bytes:";
    char buf[16];
    for (size_t i = at; i < at + 12 && i < n.rbsp.size(); i++) {
        snprintf(buf, sizeof(buf), " %02x%s", n.rbsp[i], (i + 1 < n.rbsp.size() && n.rawIndex[i + 1] != n.rawIndex[i] + 1) ? "|EPB" : "");
        s += buf;
    }
    return s;
}

struct Checker {
    V265UvuHandle *h = nullptr;
    std::vector<Nal> nals;
    size_t cursor = 0;
    const Nal *cur = nullptr;
    std::vector<int64_t> pendingEntry, entry;
    size_t dataOffset = 0;     // slice data start of the current segment in its RBSP
    std::vector<int32_t> got;  // substream offsets of the current segment (RBSP, from the data start)
    int segments = 0, substreams = 0;
    size_t pictures = 0;  // first slice segments whose header was parsed
    std::vector<std::string> failures;

    void FinishSegment()
    {
        if (cur == nullptr) {
            return;
        }
        const size_t dataRbsp = dataOffset;
        // One encoder of the corpus (kvz_wpp_dslices) lists, in a segment that ends
        // after its first CTB row, the entry points of the rows that its dependent
        // segments carry; entry points at or past the segment's end are left out.
        const size_t dataRaw = cur->rawIndex[dataRbsp];
        const size_t rawEnd = cur->rawIndex.back() + 1;
        std::vector<size_t> expect;
        size_t raw = dataRaw;
        for (size_t k = 0; k < entry.size(); k++) {
            raw += (size_t)entry[k] + 1;
            if (raw >= rawEnd) {
                break;
            }
            expect.push_back(
                (size_t)(std::lower_bound(cur->rawIndex.begin(), cur->rawIndex.end(), raw) - cur->rawIndex.begin()) -
                dataRbsp);
        }
        if (got.size() != expect.size() + 1) {
            failures.push_back("segment " + std::to_string(segments) + ": " + std::to_string(got.size()) +
                               " substreams for " + std::to_string(expect.size()) + " entry points");
        } else {
            for (size_t k = 1; k < got.size(); k++) {
                if ((size_t)got[k] != expect[k - 1]) {
                    failures.push_back("segment " + std::to_string(segments) + " substream " + std::to_string(k) +
                                       ": restarted at " + std::to_string(got[k]) + ", entry point at " +
                                       std::to_string(expect[k - 1]) + Around(*cur, dataRbsp + got[k] - 6));
                }
            }
        }
        substreams += (int)got.size();
        segments++;
        cur = nullptr;
        got.clear();
    }

    void SegmentStart()
    {
        FinishSegment();
        entry = pendingEntry;
        pendingEntry.clear();
        dataOffset = (size_t)h->slice.sh.sliceDataByteOffset;
        // The NAL being decoded: the next slice NAL whose RBSP is the reader's.
        const uint8_t *data = h->bs.data;
        const size_t size = (size_t)h->bs.size;
        for (; cursor < nals.size(); cursor++) {
            const Nal &n = nals[cursor];
            if (n.type > 31 || n.rbsp.size() < size) {
                continue;
            }
            if (memcmp(n.rbsp.data(), data, std::min<size_t>(size, 256)) == 0) {
                cur = &n;
                cursor++;
                break;
            }
        }
        if (cur == nullptr) {
            failures.push_back("segment " + std::to_string(segments) + ": its NAL unit was not found");
        }
    }

    static void OnSubstream(void *ctx, int32_t ctbAddrTs, int32_t offset)
    {
        (void)ctbAddrTs;
        Checker *c = static_cast<Checker *>(ctx);
        if (offset == 0) {
            c->SegmentStart();
        }
        c->got.push_back(offset);
    }
    static void OnTrace(void *ctx, const char *name, int64_t value)
    {
        Checker *c = static_cast<Checker *>(ctx);
        if (strcmp(name, "first_slice_segment_in_pic_flag") == 0) {
            c->pendingEntry.clear();
            c->pictures += value != 0 ? 1 : 0;
        } else if (strcmp(name, "entry_point_offset_minus1") == 0) {
            c->pendingEntry.push_back(value);
        }
    }
};

struct StreamCase {
    std::string path;
    size_t expectedPictures;
};

std::vector<StreamCase> Corpus()
{
    std::vector<StreamCase> v;
    const char *corpus[] = {"kvz_lossless",     "kvz_smp_amp_signhide", "kvz_tiles2x2",   "kvz_tiles_uneven",
                            "kvz_wpp_dslices",  "x265_ctu16_nosao",     "x265_intra_only", "x265_lossless",
                            "x265_main10",      "x265_main10_tools",    "x265_main_ra",   "x265_odd350",
                            "x265_opengop_cra", "x265_slices_wp",       "x265_tools"};
    for (const char *n : corpus) {
        size_t frames = 0;
        for (const auto &l : ReadLines(DataDir() + "/" + n + ".framemd5")) {
            if (!l.empty() && l[0] != '#') {
                frames++;
            }
        }
        v.push_back({DataDir() + "/" + n + ".hevc", frames});
    }
    const char *gen[] = {"g_d10",   "g_nowpp",  "g_slices4", "g_weight", "g_sl_default", "g_sl_file",
                         "g_tskip", "g_lossless", "g_temporal", "g_hdr", "g_odd",       "g_b0",
                         "g_b4",    "g_b8",     "g_opengop", "g_radl",   "g_idrmid",     "g_slices3",
                         "g_refs4", "j_a",      "j_b",       "r_10bit"};
    for (const char *n : gen) {
        const PocOracle o = ReadPocOracle(GenDir() + "/" + n + ".poc");
        v.push_back({GenDir() + "/" + n + ".hevc", o.output.size()});
    }
    return v;
}

TEST(EntropyParse, EverySegmentEndsOnItsLastCtbAndSubstreamsStartAtTheirEntryPoints)
{
    ASSERT_TRUE(EnsureGenerated());
    const auto cases = Corpus();
    ASSERT_GE(cases.size(), 15u);
    int totalSubstreams = 0, totalSegments = 0;
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<uint8_t> d = ReadFile(c.path);
        ASSERT_FALSE(d.empty());
        Decoder dec(DefaultParam(77), false);
        ASSERT_NE(dec.h(), nullptr);
        Checker chk;
        chk.h = dec.h();
        chk.nals = SplitNals(d);
        dec.h()->task.substreamFxn = &Checker::OnSubstream;
        dec.h()->task.substreamCtx = &chk;
        dec.h()->traceFxn = &Checker::OnTrace;
        dec.h()->traceCtx = &chk;
        dec.Feed(d, 0);
        chk.FinishSegment();
        EXPECT_TRUE(dec.errors.empty()) << "first error 0x" << std::hex << (dec.errors.empty() ? 0 : dec.errors[0]);
        for (const auto &f : chk.failures) {
            ADD_FAILURE() << f;
        }
        // Every picture is complete and output (a picture left incomplete never is).
        EXPECT_GE(dec.pics.size(), c.expectedPictures);
        EXPECT_GE(dec.pics.size(), chk.pictures);
        for (const auto &p : dec.pics) {
            EXPECT_EQ(p.err, 0u) << "POC " << p.poc;
        }
        EXPECT_GT(chk.segments, 0);
        totalSubstreams += chk.substreams;
        totalSegments += chk.segments;
    }
    // WPP rows and tiles give many more substreams than segments.
    EXPECT_GT(totalSubstreams, 2 * totalSegments);
}

std::vector<std::string> SplitCsv(const std::string &line)
{
    std::vector<std::string> v;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, ',')) {
        const size_t a = f.find_first_not_of(' '), b = f.find_last_not_of(' ');
        v.push_back(a == std::string::npos ? std::string() : f.substr(a, b - a + 1));
    }
    return v;
}

// The 18 CU counters against x265's per-picture CU distribution (--csv-log-level 2).
// Confirmed normalisation: x265 gives percentages of CU counts per picture with an
// intra NxN CU counted once in its "4x4" column (our counter counts its four parts),
// and its "Skip" and "Merge" columns together are the CUs coded with cu_skip_flag.
TEST(EntropyParse, CuCountersAgreeWithTheEncodersDistribution)
{
    ASSERT_TRUE(EnsureGenerated());
    const std::string name = GenDir() + "/g_b0";
    const auto lines = ReadLines(name + ".csv");
    ASSERT_GE(lines.size(), 2u);
    const auto head = SplitCsv(lines[0]);
    auto col = [&](const std::string &n) {
        for (size_t i = 0; i < head.size(); i++) {
            if (head[i] == n) {
                return (int)i;  // first occurrence: the distribution group
            }
        }
        return -1;
    };
    std::map<int, std::vector<std::string>> byPoc;
    for (size_t i = 1; i < lines.size(); i++) {
        auto f = SplitCsv(lines[i]);
        if (f.size() == head.size()) {
            byPoc[std::stoi(f[col("POC")])] = f;
        }
    }
    auto pct = [](const std::string &v) { return std::stod(v.substr(0, v.find('%'))); };
    const std::vector<uint8_t> d = ReadFile(name + ".hevc");
    Decoder dec(DefaultParam(78), false);
    dec.Feed(d, 0);
    ASSERT_TRUE(dec.errors.empty());
    ASSERT_EQ(dec.pics.size(), byPoc.size());
    int checked = 0;
    for (const auto &p : dec.pics) {
        SCOPED_TRACE("POC " + std::to_string(p.poc));
        const uint32_t *c = p.rec.auiCuStat;
        ASSERT_EQ(c[0] % 4, 0u);
        double total = c[0] / 4.0;
        for (int i = 1; i < 18; i++) {
            total += c[i];
        }
        ASSERT_GT(total, 0);
        const auto &row = byPoc.at(p.poc);
        // x265 rounds each column to 0.01 %; one CU here is about 0.4 %.
        auto expectPct = [&](double ours, double theirs, const std::string &what, double tol = 0.0051) {
            EXPECT_NEAR(100.0 * ours / total, theirs, tol) << what;
            checked++;
        };
        expectPct(c[0] / 4.0, pct(row[col("4x4")]), "intra NxN");
        for (int l = 3; l <= 6; l++) {
            const std::string s = std::to_string(1 << l) + "x" + std::to_string(1 << l);
            double intra = 0, inter = 0, skip = 0;
            bool present = false;
            for (const char *m : {" DC", " Planar", " Ang"}) {
                if (col("Intra " + s + m) >= 0) {
                    intra += pct(row[col("Intra " + s + m)]);
                    present = true;
                }
            }
            if (!present) {
                EXPECT_EQ(c[l - 2] + c[5 + l - 2] + c[10 + l - 3] + c[14 + l - 3], 0u) << s;
                continue;
            }
            if (col("Inter " + s) >= 0) {
                inter = pct(row[col("Inter " + s)]);
                skip = pct(row[col("Skip " + s)]) + pct(row[col("Merge " + s)]);
            }
            expectPct(c[l - 2] + c[5 + l - 2], intra, "intra " + s, 0.0151);
            expectPct(c[10 + l - 3], inter, "inter " + s);
            expectPct(c[14 + l - 3], skip, "skip " + s, 0.0101);
        }
    }
    EXPECT_GT(checked, 40);
}

// Pictures with their padded borders as output: thread type 1 pads the left and
// right borders row by row in the CTU pipeline, thread type 0 all at once.
std::vector<std::vector<uint8_t>> PaddedPictures(const std::vector<uint8_t> &d, IH265D_THREAD_TYPE type)
{
    V265UvuInitParam p = DefaultParam(90 + (uint32_t)type);
    p.eThreadType = type;
    V265UvuHandle *h = nullptr;
    std::vector<std::vector<uint8_t>> pics;
    if (IH265D_Create(&h, &p) != 0) {
        return pics;
    }
    RunHevc(h, d, HevcFeed{}, [&](const V265UvuOutArgs &out) {
        const int b = out.iBitDepthY > 8 ? 2 : 1;
        std::vector<uint8_t> pic;
        const uint8_t *planes[3] = {out.pY, out.pU, out.pV};
        for (int c = 0; c < 3; c++) {
            const int mx = c ? 64 : 128, my = c ? 40 : 80;
            const int w = c ? out.iWidth / 2 : out.iWidth, ht = c ? out.iHeight / 2 : out.iHeight;
            const int stride = c ? out.iUVStride : out.iYStride;
            for (int y = -my; y < ht + my; y++) {
                const uint8_t *row = planes[c] + ((ptrdiff_t)y * stride - mx) * b;
                pic.insert(pic.end(), row, row + (size_t)(w + 2 * mx) * b);
            }
        }
        pics.push_back(std::move(pic));
    });
    IH265D_Delete(h);
    return pics;
}

TEST(EntropyParse, ThreadModeRowPaddingGivesTheSameBorders)
{
    for (const char *n : {"x265_main_ra", "x265_main10", "x265_odd350", "kvz_tiles_uneven"}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> d = ReadFile(DataDir() + "/" + n + ".hevc");
        const auto a = PaddedPictures(d, IH265D_SINGLE_THREAD);
        const auto b = PaddedPictures(d, (IH265D_THREAD_TYPE)1);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_TRUE(a[i] == b[i]) << "picture " << i;
        }
    }
}

// Corrupted slice data: the decoder reports errors or decodes garbage, but
// never reads outside its buffers or hangs (run under the sanitizers too).
TEST(EntropyParse, CorruptedStreamsEndCleanly)
{
    const char *names[] = {"x265_main_ra", "x265_main10_tools", "kvz_tiles2x2", "kvz_wpp_dslices",
                           "kvz_lossless", "x265_slices_wp"};
    uint32_t seed = 12345;
    for (const char *n : names) {
        const std::vector<uint8_t> clean = ReadFile(DataDir() + "/" + n + ".hevc");
        ASSERT_FALSE(clean.empty());
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(std::string(n) + " corruption " + std::to_string(k));
            std::vector<uint8_t> d = clean;
            const size_t flips = d.size() / (k == 0 ? 80 : 400) + 1;
            for (size_t i = 0; i < flips; i++) {
                seed = seed * 1103515245u + 12345u;
                const size_t at = 60 + (seed >> 4) % (d.size() - 60);
                seed = seed * 1103515245u + 12345u;
                d[at] = (uint8_t)(seed >> 16);
            }
            Decoder dec(DefaultParam(95), false);
            dec.Feed(d, 0);
            EXPECT_LE(dec.pics.size(), 64u);
        }
    }
}

}  // namespace
