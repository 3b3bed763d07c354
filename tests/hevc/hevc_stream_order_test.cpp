// Picture order and reference lists: output order against FFmpeg's decoder
// (display and decode order, byte-stream and access-unit entry points, the
// two-layer switch on and off), POC / slice type / RefPicList0/1 against
// x265's CSV, chunk-size independence of the NAL sequence, and the output
// record's geometry and byte counts.
#include <gtest/gtest.h>

#include <random>

#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

// Tries the corpus folder first by opening the file, then falls back to the generated folder
// without checking that the file exists there, so a name missing from both only shows up when the
// caller reads the path. This lets one case list mix corpus streams and generated ones.
std::string StreamPath(const std::string &name)
{
    const std::string corpus = DataDir() + "/" + name + ".hevc";
    if (std::ifstream(corpus).good()) {
        return corpus;
    }
    return GenDir() + "/" + name + ".hevc";
}

// Keeps the order in which the decoder delivered the pictures; the order tests compare this list
// element by element, so it must not be sorted.
std::vector<int> Pocs(const std::vector<OutPic> &pics)
{
    std::vector<int> v;
    for (const auto &p : pics) {
        v.push_back(p.poc);
    }
    return v;
}

struct OrderCase {
    std::string stream;
    uint32_t mvc;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OrderCase; without it a failing case would be printed as raw bytes.
void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.stream << " mvc " << c.mvc; }

class OutputOrder : public ::testing::TestWithParam<OrderCase> {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case goes on to read
    // streams or reference files that could not be generated.
    void SetUp() override { ASSERT_TRUE(EnsureGenerated()); }
};

TEST_P(OutputOrder, DisplayOrderEqualsFfmpeg)
{
    const OrderCase c = GetParam();
    const PocOracle ref = ReadPocOracle(GenDir() + "/" + c.stream + ".poc");
    // An empty reference would compare equal to a decoder that outputs nothing, so it is ruled out
    // first.
    ASSERT_FALSE(ref.output.empty());
    V265UvuInitParam p = DefaultParam(201);
    p.uiMvcEnable = c.mvc;
    Decoder dec(p);
    dec.Feed(ReadFile(StreamPath(c.stream)), 0);
    EXPECT_TRUE(dec.errors.empty()) << std::hex << (dec.errors.empty() ? 0 : dec.errors[0]);
    EXPECT_EQ(Pocs(dec.pics), ref.output);
    for (const auto &pic : dec.pics) {
        EXPECT_EQ(pic.err, 0u) << "poc " << pic.poc;
    }
    // The flush must have ended because no picture was left, not because of some other status.
    EXPECT_EQ(dec.lastFlushStatus, IH265D_NO_PICTURE);
}

TEST_P(OutputOrder, DecodeOrderEqualsFfmpegDecodeOrder)
{
    const OrderCase c = GetParam();
    const PocOracle ref = ReadPocOracle(GenDir() + "/" + c.stream + ".poc");
    V265UvuInitParam p = DefaultParam(202);
    p.uiMvcEnable = c.mvc;
    // The only setting that differs from the display-order test; the result is therefore held
    // against the decoded list of the reference instead of its output list.
    p.eOutputOrder = IH265D_DECODE_ORDER;
    Decoder dec(p);
    dec.Feed(ReadFile(StreamPath(c.stream)), 0);
    EXPECT_TRUE(dec.errors.empty());
    EXPECT_EQ(Pocs(dec.pics), ref.decoded);
}

// The output order parameter keeps its default here, yet the pictures are expected in decode
// order, because this entry point takes one whole access unit per call. Each call is tagged with a
// running number so that a picture can be tied to the call that delivered it.
TEST_P(OutputOrder, AccessUnitsComeOutInDecodeOrder)
{
    const OrderCase c = GetParam();
    const PocOracle ref = ReadPocOracle(GenDir() + "/" + c.stream + ".poc");
    V265UvuInitParam p = DefaultParam(203);
    p.uiMvcEnable = c.mvc;
    Decoder dec(p);
    const auto data = ReadFile(StreamPath(c.stream));
    uint64_t k = 0;
    for (const auto &au : SplitAccessUnits(data)) {
        V265UvuInArgs in{};
        // Each access unit is a pair of byte offsets into the file, the second one past the end.
        // The cast is needed because the input record holds a non-const pointer.
        in.pStream = const_cast<uint8_t *>(data.data()) + au.first;
        in.uiStreamLen = (uint32_t)(au.second - au.first);
        // The counter has already moved on after this line, so the checks below refer to the
        // current unit as k - 1.
        in.ullUserValue = k++;
        V265UvuOutArgs out{};
        const uint32_t r = IH265D_DecodeAU(dec.h(), &in, &out);
        EXPECT_EQ(r, 0u) << "access unit " << k - 1;
        if (out.eDecodeStatus == IH265D_GETDISPLAY) {
            dec.Take(out);
            // One access unit per call: the picture carries its own call's value.
            EXPECT_EQ(out.ullUserValue, k - 1);
        }
    }
    // Collects whatever the calls above did not hand out, so that the comparison covers the whole
    // stream.
    dec.Drain();
    EXPECT_EQ(Pocs(dec.pics), ref.decoded);
}

// Lists every stream twice, with the two-layer switch on and off. Both variants are checked
// against the same reference file, so the switch must not change the output of these streams.
std::vector<OrderCase> OrderCases()
{
    const char *names[] = {"kvz_lossless", "kvz_smp_amp_signhide", "kvz_tiles2x2", "kvz_tiles_uneven",
                           "kvz_wpp_dslices", "x265_ctu16_nosao", "x265_intra_only", "x265_lossless", "x265_main10",
                           "x265_main10_tools", "x265_main_ra", "x265_odd350", "x265_opengop_cra", "x265_slices_wp",
                           "x265_tools", "g_b0", "g_b4", "g_b8", "g_opengop", "g_radl", "g_temporal", "g_pocwrap",
                           "g_idrmid", "g_slices3", "g_cutcra", "g_aud", "g_joined"};
    std::vector<OrderCase> v;
    for (const char *n : names) {
        v.push_back({n, 1});
        v.push_back({n, 0});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Streams, OutputOrder, ::testing::ValuesIn(OrderCases()),
                         [](const ::testing::TestParamInfo<OrderCase> &i) {
                             // GoogleTest requires unique test names made of letters, digits and
                             // underscores; the suffix keeps the two cases of one stream apart.
                             return i.param.stream + (i.param.mvc ? "_mvc1" : "_mvc0");
                         });

// x265's CSV (encode order): POC, slice type and both reference lists.
struct PicLists {
    int poc;
    int sliceType;
    std::vector<int> l0, l1;
};

// Slice data callback that notes what the slice header and list construction produced. Only the
// first segment of a picture is recorded, so a picture with several slices still yields one entry
// and the entries line up with the CSV rows. The picture state is set on every call, recorded or
// not.
uint32_t RecordLists(void *ctx, V265UvuHandle *h)
{
    auto *v = static_cast<std::vector<PicLists> *>(ctx);
    if (h->slice.sh.first_slice_segment_in_pic_flag) {
        PicLists p;
        p.poc = h->frame.curPic->poc;
        p.sliceType = h->slice.sh.slice_type;
        for (int i = 0; i < h->slice.RefPicList0.count; i++) {
            p.l0.push_back(h->slice.RefPicList0.poc[i]);
        }
        for (int i = 0; i < h->slice.RefPicList1.count; i++) {
            p.l1.push_back(h->slice.RefPicList1.poc[i]);
        }
        v->push_back(p);
    }
    h->frame.curPic->state = 1;
    return 0;
}

// Splits at every comma, without any quoting rules, and keeps blanks and empty fields so that
// column numbers stay fixed: "a,,b" gives three fields, and an empty line gives one empty field.
std::vector<std::string> SplitCsv(const std::string &l)
{
    std::vector<std::string> f;
    std::string cur;
    for (char ch : l) {
        if (ch == ',') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    f.push_back(cur);
    return f;
}

// Reads blank-separated POCs and skips a token that is exactly "-". Negative POCs survive, since
// "-2" is a different token: "4 -2 -" gives 4 and -2.
std::vector<int> ListPocs(const std::string &field)
{
    std::vector<int> v;
    std::istringstream is(field);
    std::string t;
    while (is >> t) {
        if (t != "-") {
            v.push_back(std::stoi(t));
        }
    }
    return v;
}

class CsvLists : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureGenerated()); }
};

// iPicType: 2 minus the lowest slice type of the picture, against x265's frame types.
TEST_P(CsvLists, PictureTypeEqualsX265FrameType)
{
    const std::string name = GetParam();
    std::vector<int> want;
    bool header = true;
    for (const auto &l : ReadLines(GenDir() + "/" + name + ".csv")) {
        if (header) {
            header = false;
            continue;
        }
        // The first blank line ends the frame rows; the text after it is not per-picture data.
        if (l.empty()) {
            break;
        }
        const auto f = SplitCsv(l);
        const char t = (char)toupper(f[1][f[1].find_first_not_of(' ')]);
        want.push_back(t == 'I' ? 0 : t == 'P' ? 1 : 2);
    }
    V265UvuInitParam p = DefaultParam(208);
    // The CSV rows are in encode order, so the pictures have to come out in decode order to pair
    // up with them.
    p.eOutputOrder = IH265D_DECODE_ORDER;
    Decoder dec(p);
    dec.Feed(ReadFile(GenDir() + "/" + name + ".hevc"), 0);
    std::vector<int> got;
    for (const auto &pic : dec.pics) {
        got.push_back(pic.type);
    }
    EXPECT_EQ(got, want) << name;
}

TEST_P(CsvLists, PocTypeAndListsEqualX265)
{
    const std::string name = GetParam();
    std::vector<std::string> rows;
    for (const auto &l : ReadLines(GenDir() + "/" + name + ".csv")) {
        if (l.empty()) {
            break;  // the run summary follows the frame rows
        }
        rows.push_back(l);
    }
    // Row 0 is the column header, so this asks for at least two pictures.
    ASSERT_GT(rows.size(), 2u);
    std::vector<PicLists> got;
    Decoder dec(DefaultParam(204));
    // The callback and its context must be set before Feed, or the first pictures would be
    // missing. It records during decoding, so the entries are in decode order although the decoder
    // outputs in display order.
    dec.h()->sliceDataFxn = RecordLists;
    dec.h()->sliceDataCtx = &got;
    dec.Feed(ReadFile(GenDir() + "/" + name + ".hevc"), 0);
    ASSERT_EQ(got.size(), rows.size() - 1);
    for (size_t i = 1; i < rows.size(); i++) {
        const auto f = SplitCsv(rows[i]);
        ASSERT_GT(f.size(), 10u);
        // The header row shifts the CSV by one against the recorded pictures.
        const PicLists &p = got[i - 1];
        const int poc = std::stoi(f[2]);
        // "I-SLICE", "i-SLICE" (open-GOP intra), "P-SLICE", "B-SLICE", "b-SLICE" (unreferenced B).
        const char t = (char)toupper(f[1].find_first_not_of(' ') == std::string::npos ? '?' : f[1][f[1].find_first_not_of(' ')]);
        const int type = (t == 'I') ? SLICE_I : (t == 'P') ? SLICE_P : SLICE_B;
        EXPECT_EQ(p.poc, poc) << name << " row " << i;
        EXPECT_EQ(p.sliceType, type) << name << " poc " << poc;
        if (type != SLICE_I && ListPocs(f[9]).empty() && ListPocs(f[10]).empty()) {
            // x265 leaves both lists empty in the CSV of some leading pictures with a negative POC
            // (RADL before the IDR's POC 0); FFmpeg's decode of those pictures is the check there.
            continue;
        }
        // The vectors are compared entry by entry, so a list with the right pictures in the wrong
        // order fails too.
        EXPECT_EQ(p.l0, ListPocs(f[9])) << name << " poc " << poc << " list 0";
        EXPECT_EQ(p.l1, ListPocs(f[10])) << name << " poc " << poc << " list 1";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, CsvLists,
                         ::testing::Values("g_b0", "g_b4", "g_b8", "g_opengop", "g_radl", "g_temporal", "g_pocwrap",
                                           "g_idrmid", "g_slices3", "g_refs4", "g_weight", "g_aud"),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

// The NAL units handed on, and what comes out, do not depend on how the
// byte stream is cut into calls.
struct NalSeq {
    std::vector<std::pair<int, uint32_t>> units;
};
void ObserveNal(void *ctx, int32_t type, uint32_t len) { static_cast<NalSeq *>(ctx)->units.push_back({type, len}); }

struct ChunkRun {
    NalSeq nal;
    std::vector<int> pocs;
    std::vector<uint32_t> bytes;
    std::vector<uint32_t> errors;
};

// Decodes one stream with a given cut and returns everything that must not depend on it. The
// result is declared before the decoder, so the observer's target outlives the decoder that writes
// to it.
ChunkRun RunChunked(const std::vector<uint8_t> &d, size_t chunk, const std::vector<size_t> &random)
{
    ChunkRun run;
    Decoder dec(DefaultParam(205));
    dec.h()->nalObserver = ObserveNal;
    dec.h()->nalObserverCtx = &run.nal;
    dec.Feed(d, chunk, random);
    run.pocs = Pocs(dec.pics);
    for (const auto &p : dec.pics) {
        run.bytes.push_back(p.bytes);
    }
    run.errors = dec.errors;
    return run;
}

TEST(ChunkIndependence, NalSequenceAndPicturesAreTheSameForAnyChunking)
{
    for (const char *name : {"x265_slices_wp", "kvz_wpp_dslices", "x265_opengop_cra", "kvz_tiles2x2"}) {
        const auto d = ReadFile(DataDir() + "/" + name + ".hevc");
        const ChunkRun whole = RunChunked(d, 0, {});
        // Guards the reference run: if it were empty or had errors, equal results from the other
        // runs would prove little.
        ASSERT_FALSE(whole.nal.units.empty());
        ASSERT_TRUE(whole.errors.empty());
        // The fixed seed gives the same chunk sizes on every run, so a failure can be repeated.
        std::mt19937 rng(1234);
        std::vector<size_t> random;
        for (int i = 0; i < 997; i++) {
            // Sizes range from 1 to 3000; the added 1 rules out an empty chunk.
            random.push_back(1 + rng() % 3000);
        }
        for (size_t chunk : {size_t(1), size_t(7), size_t(4096)}) {
            const ChunkRun r = RunChunked(d, chunk, {});
            EXPECT_EQ(r.nal.units, whole.nal.units) << name << " chunk " << chunk;
            EXPECT_EQ(r.pocs, whole.pocs) << name << " chunk " << chunk;
            EXPECT_EQ(r.bytes, whole.bytes) << name << " chunk " << chunk;
            EXPECT_TRUE(r.errors.empty());
        }
        const ChunkRun r = RunChunked(d, 0, random);
        EXPECT_EQ(r.nal.units, whole.nal.units) << name << " random chunks";
        EXPECT_EQ(r.pocs, whole.pocs) << name << " random chunks";
    }
}

// The NAL sequence handed on equals the units of the file itself.
TEST(ChunkIndependence, NalSequenceMatchesTheFile)
{
    const auto d = ReadFile(DataDir() + "/x265_slices_wp.hevc");
    std::vector<std::pair<int, uint32_t>> expect;
    std::vector<size_t> sc;  // start of each unit's payload
    for (size_t i = 0; i + 2 < d.size(); i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            sc.push_back(i + 3);
            i += 2;
        }
    }
    for (size_t k = 0; k < sc.size(); k++) {
        // Stepping back 3 from the next payload lands on the first byte of its 00 00 01.
        size_t end = k + 1 < sc.size() ? sc[k + 1] - 3 : d.size();
        // Drops trailing zeros, including the extra one of a four-byte start code, but never cuts
        // into the two-byte NAL header. With a payload at 100 and 00 00 00 01 at 150, the next
        // payload is at 154, the end starts at 151 and moves to 150, giving length 50.
        while (end > sc[k] + 2 && d[end - 1] == 0) {
            end--;
        }
        // The type is the six bits below the top bit of the first header byte: 0x40 gives 32.
        expect.push_back({(d[sc[k]] >> 1) & 0x3F, (uint32_t)(end - sc[k])});
    }
    // One-byte chunks split every start code and header across calls, the hardest cut for the unit
    // scanner.
    const ChunkRun r = RunChunked(d, 1, {});
    EXPECT_EQ(r.nal.units, expect);
}

// Output record: geometry from the conformance window, strides, picture type,
// byte counts.
TEST(OutputRecord, OddSizeIsCroppedAndOriginsMoved)
{
    Decoder dec(DefaultParam(206));
    dec.Feed(ReadFile(DataDir() + "/x265_odd350.hevc"), 0);
    ASSERT_FALSE(dec.pics.empty());
    const SpsRecord *sps = dec.h()->activeSps;
    ASSERT_NE(sps, nullptr);
    const uint32_t ctb = 1u << sps->CtbLog2SizeY;
    // The stride is the coded width plus 256, rounded up to whole CTBs. A coded width of 352 with
    // 64-sample CTBs gives 608, rounded up to 640.
    const int ys = (int)((sps->pic_width_in_luma_samples + 256 + ctb - 1) / ctb * ctb);
    for (const auto &p : dec.pics) {
        EXPECT_EQ(p.width, 350);
        EXPECT_EQ(p.height, 238);
        // The window offsets count chroma samples, hence the factor 2 for luma in 4:2:0.
        EXPECT_EQ(p.width, (int)(sps->pic_width_in_luma_samples -
                                 2 * (sps->conf_win_left_offset + sps->conf_win_right_offset)));
        EXPECT_EQ(p.yStride, ys);
        EXPECT_EQ(p.uvStride, ys / 2);
        EXPECT_EQ(p.depthY, 8);
        // Luma origin: 80 rows and 128 samples into the buffer, then the window's top/left offsets.
        EXPECT_EQ(p.yOffset, (int64_t)(80 + 2 * sps->conf_win_top_offset) * ys + 128 + 2 * sps->conf_win_left_offset);
        // Chroma margins are half the luma ones, and the window offsets apply without scaling.
        EXPECT_EQ(p.uOffset, (int64_t)(40 + sps->conf_win_top_offset) * (ys / 2) + 64 + sps->conf_win_left_offset);
    }
}

TEST(OutputRecord, PictureTypeAndStreamBytes)
{
    const auto d = ReadFile(DataDir() + "/x265_slices_wp.hevc");
    // Expected bytes per picture (decode order): its VCL units with their own start codes.
    std::vector<uint32_t> expect;
    std::vector<int> expectType;
    for (size_t i = 0; i + 4 < d.size(); i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            // A zero byte before 00 00 01 belongs to this unit's start code and is counted, so a
            // four-byte start code adds four bytes.
            const size_t scStart = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
            size_t j = i + 3;
            size_t next = d.size();
            for (size_t k = j; k + 2 < d.size(); k++) {
                // Accepts both start code lengths, so the search stops at the leading zero of a
                // four-byte code and that byte is not charged to the current unit.
                if (d[k] == 0 && d[k + 1] == 0 && (d[k + 2] == 1 || (d[k + 2] == 0 && k + 3 < d.size() && d[k + 3] == 1))) {
                    next = k;
                    break;
                }
            }
            size_t end = next;
            while (end > j + 2 && d[end - 1] == 0) {
                end--;
            }
            const int t = (d[j] >> 1) & 0x3F;
            // NAL types 0 to 31 carry slice data; parameter sets, SEI and delimiters above them do
            // not count towards a picture's bytes.
            if (t <= 31) {
                // The first bit after the two-byte header is first_slice_segment_in_pic_flag. When
                // set it opens a new total; further segments of the same picture are added to the
                // last one, so the stream must begin its first picture with such a segment.
                if (d[j + 2] & 0x80) {
                    expect.push_back(0);
                    expectType.push_back(0);
                }
                expect.back() += (uint32_t)(end - scStart);
            }
            i = j;
        }
    }
    V265UvuInitParam p = DefaultParam(207);
    // The expected totals were gathered in file order, which is decode order.
    p.eOutputOrder = IH265D_DECODE_ORDER;
    Decoder dec(p);
    dec.Feed(d, 0);
    ASSERT_EQ(dec.pics.size(), expect.size());
    for (size_t k = 0; k < expect.size(); k++) {
        EXPECT_EQ(dec.pics[k].bytes, expect[k]) << "picture " << k;
        EXPECT_GE(dec.pics[k].type, 0);
        EXPECT_LE(dec.pics[k].type, 2);
    }
    EXPECT_EQ(dec.pics[0].type, 0);  // the IDR
}

}  // namespace
