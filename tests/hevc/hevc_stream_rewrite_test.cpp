// x265 streams with rewritten headers (slice data untouched). Range-extension
// syntax: every tool the decoder lacks is refused by name with the SPS / PPS
// code and no picture; range-extension syntax that leaves Main / Main 10
// decoding unchanged still decodes to FFmpeg's hashes of the original stream.
// Header-only tools (extra slice-header bits, pic_output_flag 0, the slice
// header extension, slice chroma QP offsets, the deblocking override, PPS
// scaling lists over x265's default SPS lists), written
// by the fixture script: FFmpeg's framemd5 of each rewritten file. Both thread
// types throughout. SEI user data (type 240) inserted before chosen pictures
// reaches pUserData of exactly those pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "hevc_bitwriter.h"
#include "hevc_header_rewriter.h"
#include "hevc_md5_run.h"
#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

constexpr int kSps = 33, kPps = 34;

const char *const kSpsFlags[] = {
    "transform_skip_rotation_enabled_flag",    "transform_skip_context_enabled_flag",
    "implicit_rdpcm_enabled_flag",             "explicit_rdpcm_enabled_flag",
    "extended_precision_processing_flag",      "intra_smoothing_disabled_flag",
    "high_precision_offsets_enabled_flag",     "persistent_rice_adaptation_enabled_flag",
    "cabac_bypass_alignment_enabled_flag",
};

void RangeExtensionHead(hevcrw::Writer &w)
{
    w.Flag(true);   // range
    w.Flag(false);  // multilayer
    w.Flag(false);  // 3d
    w.U(0, 5);
}

// SPS range extension with flag `set` (index into kSpsFlags) on, -1 for none.
std::vector<uint8_t> WithSpsRext(const std::vector<uint8_t> &d, int set)
{
    return hevcrw::AppendExtension(d, kSps, [&](hevcrw::Writer &w, const hevcrw::Bits &) {
        RangeExtensionHead(w);
        for (int i = 0; i < 9; i++) {
            w.Flag(i == set);
        }
    });
}

struct PpsRext {
    uint32_t log2MaxTsMinus2 = 0;  // written when the PPS enables transform skip
    bool forceTransformSkip = false;
    bool crossComponent = false;
    bool chromaQpOffsetList = false;
    uint32_t saoScaleLuma = 0, saoScaleChroma = 0;
};

std::vector<uint8_t> WithPpsRext(const std::vector<uint8_t> &d, const PpsRext &e)
{
    return hevcrw::AppendExtension(d, kPps, [&](hevcrw::Writer &w, const hevcrw::Bits &body) {
        const auto head = hevcrw::ParsePpsHead(body);
        bool ts = head.transformSkip;
        if (e.forceTransformSkip && !ts) {
            w.b[head.transformSkipBit] = 1;
            ts = true;
        }
        RangeExtensionHead(w);
        if (ts) {
            w.Ue(e.log2MaxTsMinus2);
        }
        w.Flag(e.crossComponent);
        w.Flag(e.chromaQpOffsetList);
        if (e.chromaQpOffsetList) {
            w.Ue(0);  // diff_cu_chroma_qp_offset_depth
            w.Ue(0);  // one entry
            w.Se(1);
            w.Se(-1);
        }
        w.Ue(e.saoScaleLuma);
        w.Ue(e.saoScaleChroma);
    });
}

bool HasLog(uint32_t id, const std::string &text)
{
    for (const auto &l : Rec(id).logs) {
        if (l.first == 0 && l.second == text) {
            return true;
        }
    }
    return false;
}

bool Contains(const std::vector<uint32_t> &v, uint32_t code)
{
    return std::find(v.begin(), v.end(), code) != v.end();
}

std::string Refusal(const char *name, uint32_t value)
{
    return std::string("IH265D_Decode : The value of ") + name + " is " + std::to_string(value) +
           ", should be equal to 0!\n";
}

TEST(RangeExtension, EachSpsToolTheDecoderLacksIsRefusedByName)
{
    const auto src = ReadFile(DataDir() + "/x265_main10.hevc");
    ASSERT_FALSE(src.empty());
    for (int i = 0; i < 9; i++) {
        for (int tt = 0; tt < 2; tt++) {
            const Decoded r = Decode(WithSpsRext(src, i), 3801, tt);
            EXPECT_TRUE(Contains(r.errors, IH265D_ERR_SPS)) << kSpsFlags[i] << " thread type " << tt;
            EXPECT_TRUE(HasLog(3801, Refusal(kSpsFlags[i], 1))) << kSpsFlags[i];
            EXPECT_TRUE(r.md5.empty()) << kSpsFlags[i] << " thread type " << tt;
        }
    }
}

TEST(RangeExtension, EachPpsToolTheDecoderLacksIsRefusedByName)
{
    const auto src = ReadFile(DataDir() + "/x265_main10.hevc");  // transform skip off in its PPS
    ASSERT_FALSE(src.empty());
    struct Case {
        const char *name;
        uint32_t value;
        PpsRext ext;
    };
    std::vector<Case> cases(5);
    cases[0] = {"log2_max_transform_skip_block_size_minus2", 1, {}};
    cases[0].ext.forceTransformSkip = true;
    cases[0].ext.log2MaxTsMinus2 = 1;
    cases[1] = {"cross_component_prediction_enabled_flag", 1, {}};
    cases[1].ext.crossComponent = true;
    cases[2] = {"chroma_qp_offset_list_enabled_flag", 1, {}};
    cases[2].ext.chromaQpOffsetList = true;
    cases[3] = {"log2_sao_offset_scale_luma", 2, {}};
    cases[3].ext.saoScaleLuma = 2;
    cases[4] = {"log2_sao_offset_scale_chroma", 1, {}};
    cases[4].ext.saoScaleChroma = 1;
    for (const auto &c : cases) {
        for (int tt = 0; tt < 2; tt++) {
            const Decoded r = Decode(WithPpsRext(src, c.ext), 3802, tt);
            EXPECT_TRUE(Contains(r.errors, IH265D_ERR_PPS)) << c.name << " thread type " << tt;
            EXPECT_TRUE(HasLog(3802, Refusal(c.name, c.value))) << c.name;
            EXPECT_TRUE(r.md5.empty()) << c.name << " thread type " << tt;
        }
    }
}

TEST(RangeExtension, ExtensionsThatChangeNothingStillDecodeToFfmpegHashes)
{
    // x265_main10: no transform skip; x265_tools: transform skip on, so its PPS
    // extension carries log2_max_transform_skip_block_size_minus2 = 0 (4x4, as in Main).
    for (const char *name : {"x265_main10", "x265_tools"}) {
        const auto src = ReadFile(DataDir() + "/" + name + ".hevc");
        ASSERT_FALSE(src.empty()) << name;
        const auto want = FrameMd5s(DataDir() + "/" + name + ".framemd5");
        ASSERT_FALSE(want.empty()) << name;
        const auto edited = WithPpsRext(WithSpsRext(src, -1), PpsRext{});
        ASSERT_NE(edited, src);
        for (int tt = 0; tt < 2; tt++) {
            const Decoded r = Decode(edited, 3803, tt);
            EXPECT_TRUE(r.errors.empty()) << name << " thread type " << tt << std::hex << " 0x"
                                          << (r.errors.empty() ? 0u : r.errors[0]);
            EXPECT_EQ(r.md5, want) << name << " thread type " << tt;
        }
    }
}

TEST(HeaderOnlyTools, RewrittenStreamsDecodeToFfmpegHashes)
{
    const std::string dir = std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_rewritten";
    // Name, source stream, whether the tools change the pictures.
    const struct {
        const char *name, *source;
        bool changesPictures;
    } cases[] = {
        {"extra2", "x265_main10", false},  {"extra7", "x265_main_ra", false},
        {"ext", "x265_main10", false},     {"output", "x265_main_ra", true},
        {"chromaqp", "x265_main10", true}, {"deblock", "x265_main10", true},
        {"deblock8", "x265_main_ra", true}, {"all", "x265_tools", true},
        {"scaling8", "sl8", true},          {"scaling10", "sl10", true},
    };
    for (const auto &c : cases) {
        const auto d = ReadFile(dir + "/" + c.name + ".hevc");
        ASSERT_FALSE(d.empty()) << c.name << ": made by the hevc_make_rewritten_streams fixture";
        const auto want = FrameMd5s(dir + "/" + c.name + ".framemd5");
        ASSERT_FALSE(want.empty()) << c.name;
        // The oracle itself must show whether the tool took effect.
        const std::string corpus = DataDir() + "/" + c.source + ".framemd5";
        const auto plain = FrameMd5s(std::ifstream(corpus).good() ? corpus : dir + "/" + c.source + ".src.framemd5");
        ASSERT_FALSE(plain.empty()) << c.name;
        EXPECT_EQ(want != plain, c.changesPictures) << c.name;
        for (int tt = 0; tt < 2; tt++) {
            const Decoded r = Decode(d, 3804, tt);
            EXPECT_TRUE(r.errors.empty()) << c.name << " thread type " << tt;
            EXPECT_EQ(r.md5, want) << c.name << " thread type " << tt;
        }
    }
}

// A prefix SEI unit with one message of `type` carrying `bytes`.
std::vector<uint8_t> SeiUnit(int type, const std::vector<uint8_t> &bytes)
{
    std::vector<uint8_t> rbsp;
    for (int v : {type, (int)bytes.size()}) {
        for (; v >= 255; v -= 255) {
            rbsp.push_back(0xFF);
        }
        rbsp.push_back((uint8_t)v);
    }
    rbsp.insert(rbsp.end(), bytes.begin(), bytes.end());
    rbsp.push_back(0x80);
    return Nal(39, 0, 1, rbsp);
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = (uint8_t)(seed + i * 7);  // zeros included, so emulation prevention is exercised
    }
    return v;
}

TEST(UserData, Type240ReachesTheNextPictureOnly)
{
    auto d = ReadFile(DataDir() + "/x265_main_ra.hevc");  // B pictures: output order differs
    ASSERT_FALSE(d.empty());
    const auto pocs = hevcrw::PicturePocs(d);
    ASSERT_GE(pocs.size(), 20u);
    // Decode-order picture -> the user data it must carry. Picture 9 gets two messages
    // (the second wins), picture 12 only a type-5 message (not user data of type 240).
    std::map<int, std::vector<uint8_t>> want = {
        {1, Pattern(5, 1)}, {4, Pattern(300, 0)}, {7, Pattern(1, 0)}, {9, Pattern(2, 9)}, {18, Pattern(2048, 3)}};
    // Insert from the back so decode-order indices stay valid.
    d = hevcrw::InsertBeforePicture(d, 18, SeiUnit(240, want[18]));
    d = hevcrw::InsertBeforePicture(d, 12, SeiUnit(5, Pattern(20, 5)));
    // Each insertion lands right before the slice, so the later call comes later in the stream.
    d = hevcrw::InsertBeforePicture(d, 9, SeiUnit(240, Pattern(40, 40)));
    d = hevcrw::InsertBeforePicture(d, 9, SeiUnit(240, want[9]));
    d = hevcrw::InsertBeforePicture(d, 7, SeiUnit(240, want[7]));
    d = hevcrw::InsertBeforePicture(d, 4, SeiUnit(240, want[4]));
    d = hevcrw::InsertBeforePicture(d, 1, SeiUnit(240, want[1]));
    // Pictures are known by (coded video sequence, POC): this stream has an IDR every
    // ten pictures, and output order keeps POCs rising within each sequence.
    std::vector<std::pair<int, int>> keys;
    for (size_t i = 0, cvs = 0; i < pocs.size(); i++) {
        cvs += i > 0 && pocs[i] == 0 ? 1 : 0;
        keys.push_back({(int)cvs, pocs[i]});
    }
    std::map<std::pair<int, int>, std::vector<uint8_t>> byPic;
    for (const auto &w : want) {
        byPic[keys[(size_t)w.first]] = w.second;
    }
    for (int tt = 0; tt < 2; tt++) {
        V265UvuInitParam p = DefaultParam(3805);
        p.eThreadType = tt ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
        Decoder dec(p, false);
        dec.Feed(d, 0);
        EXPECT_TRUE(dec.errors.empty()) << "thread type " << tt;
        ASSERT_EQ(dec.pics.size(), pocs.size()) << "thread type " << tt;
        size_t carried = 0;
        int cvs = 0, prev = -1;
        for (const auto &pic : dec.pics) {
            cvs += pic.poc <= prev ? 1 : 0;
            prev = pic.poc;
            const auto it = byPic.find({cvs, pic.poc});
            if (it == byPic.end()) {
                EXPECT_EQ(pic.userDataLen, 0u) << "POC " << pic.poc << " thread type " << tt;
            } else {
                carried++;
                EXPECT_EQ(pic.userData, it->second) << "POC " << pic.poc << " thread type " << tt;
            }
        }
        EXPECT_EQ(carried, want.size()) << "thread type " << tt;
    }
}

TEST(HeaderRewriter, UntouchedStreamComesBackByteForByte)
{
    const auto src = ReadFile(DataDir() + "/x265_slices_wp.hevc");
    ASSERT_FALSE(src.empty());
    EXPECT_EQ(hevcrw::JoinNals(hevcrw::SplitNals(src)), src);
    // A rewrite that returns each RBSP unchanged keeps the stream too.
    EXPECT_EQ(hevcrw::RewriteUnits(src, kPps, [](const hevcrw::Bits &b) { return b; }), src);
}

}  // namespace
