// P and B pictures from the test stream writer: long-term references from the
// SPS table and from the slice (pictures sharing a POC LSB, told apart only by
// the MSB cycle), temporal MVP next to them, reference list modification in P
// and B slices, and cabac_init_flag. Every stream is decoded through both
// entry points at both thread types and must equal FFmpeg's decode of the
// same file. Each P/B picture's CTU 0 is a skipped CU that copies the
// reference its merge_idx resolves to (the mean of two for B); the test checks
// that CTU against the intended reference and the one a decoder that got the
// tool wrong would use, so a match with FFmpeg cannot come from streams that
// never reach the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "hevc_run.h"
#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

struct Picture {
    int poc = 0;
    std::string md5;
    int width = 0, height = 0;
    std::vector<int> plane[3];
};

// IH265D_DecodeFrame on the whole stream, then flush (pictures in output
// order); or IH265D_DecodeAU on one access unit after another (pictures sorted
// by POC: every stream is one coded video sequence).
std::vector<Picture> DecodePictures(const std::vector<uint8_t> &d, int threadType, bool accessUnits,
                                    std::vector<uint32_t> *errors)
{
    std::vector<Picture> out;
    V265UvuInitParam p = DefaultParam(3808);
    p.eThreadType = threadType ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
    ResetRec(3808);
    V265UvuHandle *h = nullptr;
    EXPECT_EQ(IH265D_Create(&h, &p), 0u);
    if (h == nullptr) {
        return out;
    }
    auto keep = [&out](const V265UvuOutArgs &o) {
        Picture pic;
        pic.poc = o.iPoc;
        pic.md5 = PictureMd5(o);
        pic.width = o.iWidth;
        pic.height = o.iHeight;
        const bool wide = o.iBitDepthY > 8;
        const uint8_t *src[3] = {o.pY, o.pU, o.pV};
        for (int c = 0; c < 3; c++) {
            const int w = c ? o.iWidth / 2 : o.iWidth, hgt = c ? o.iHeight / 2 : o.iHeight;
            const int stride = c ? o.iUVStride : o.iYStride;
            for (int y = 0; y < hgt; y++) {
                for (int x = 0; x < w; x++) {
                    const size_t i = (size_t)y * stride + x;
                    pic.plane[c].push_back(wide ? reinterpret_cast<const uint16_t *>(src[c])[i] : src[c][i]);
                }
            }
        }
        out.push_back(std::move(pic));
    };
    HevcFeed feed;
    feed.accessUnits = accessUnits;
    const HevcRun run = RunHevc(h, d, feed, keep);
    errors->insert(errors->end(), run.failures.begin(), run.failures.end());
    if (accessUnits) {
        std::stable_sort(out.begin(), out.end(), [](const Picture &a, const Picture &b) { return a.poc < b.poc; });
    } else {
        EXPECT_TRUE(run.flushed);
    }
    IH265D_Delete(h);
    return out;
}

// CTU 0 away from the samples the deblocking filter may change at its right
// and bottom edges: 28x28 luma, 14x14 chroma.
std::vector<int> Ctu0(const Picture &p)
{
    std::vector<int> v;
    for (int c = 0; c < 3; c++) {
        const int n = c ? 14 : 28, w = c ? p.width / 2 : p.width;
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
                v.push_back(p.plane[c][(size_t)y * w + x]);
            }
        }
    }
    return v;
}

std::vector<int> Mean(const std::vector<int> &a, const std::vector<int> &b)
{
    std::vector<int> v(a.size());
    for (size_t i = 0; i < a.size(); i++) {
        v[i] = (a[i] + b[i] + 1) >> 1;
    }
    return v;
}

struct Check {
    int pic;               // output index of a P/B picture
    int ref0, ref1;        // CTU 0 copies output picture ref0, or the mean of ref0 and ref1 (B)
    int wrong0, wrong1;    // what it would copy with the tool got wrong (wrong1 -1: a plain copy)
};

struct Case {
    const char *name;
    int pictures;
    std::vector<Check> checks;
};

const std::string kDir = std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_inter";

std::vector<std::string> Md5s(const std::vector<Picture> &pics)
{
    std::vector<std::string> v;
    for (const auto &p : pics) {
        v.push_back(p.md5);
    }
    return v;
}

// Decodes the stream through both entry points at both thread types; each
// decode must be silent and equal FFmpeg's (of `pictures` pictures, or any
// number when 0), and is handed to `check`. With d265Frame (bytes of a
// picture) libde265's reconstruction is the oracle instead, and FFmpeg must
// still depart from it. Returns the hashes.
std::vector<std::string> DecodeEachWay(const std::string &name, int pictures,
                                       const std::function<void(const std::vector<Picture> &)> &check,
                                       size_t d265Frame = 0)
{
    const auto d = ReadFile(kDir + "/" + name + ".hevc");
    EXPECT_FALSE(d.empty()) << "made by the hevc_make_inter_streams fixture";
    auto ffmpeg = FrameMd5s(kDir + "/" + name + ".framemd5");
    if (d265Frame) {
        const auto d265 = YuvMd5s(kDir + "/" + name + ".d265.yuv", d265Frame);
        EXPECT_NE(ffmpeg, d265) << "FFmpeg no longer departs here; use it as the oracle";
        ffmpeg = d265;
    }
    EXPECT_TRUE(pictures ? (int)ffmpeg.size() == pictures : !ffmpeg.empty()) << ffmpeg.size();
    std::vector<std::string> md5;
    if (d.empty() || ffmpeg.empty()) {
        return md5;
    }
    for (int run = 0; run < 4; run++) {
        const int tt = run & 1;
        SCOPED_TRACE(std::string(run < 2 ? "IH265D_DecodeFrame" : "IH265D_DecodeAU") + ", thread type " +
                     std::to_string(tt));
        std::vector<uint32_t> errors;
        const auto pics = DecodePictures(d, tt, run >= 2, &errors);
        EXPECT_TRUE(errors.empty());
        // A missing reference is concealed with a stand-in and only logged.
        for (const auto &l : Rec(3808).logs) {
            ADD_FAILURE() << "decoder log: " << l.second;
        }
        md5 = Md5s(pics);
        EXPECT_EQ(md5, ffmpeg);
        if (pics.size() == ffmpeg.size()) {
            check(pics);
        }
    }
    return md5;
}

TEST(RefStreams, WrittenStreamsDecodeToFfmpegAndReachTheIntendedReference)
{
    // Indices are in output order (POC order).
    const Case cases[] = {
        // POC 0 2 8 14 18 | P 20 21 23 24 26 | I 30 | P 36; POC 2 and 18 share LSB 2, 14 and 30 LSB 14.
        {"refs_lt_slice", 12, {{5, 1, -1, 4, -1}, {6, 1, -1, 4, -1}, {7, 1, -1, 4, -1}, {8, 3, -1, 4, -1},
                               {9, 4, -1, 1, -1}, {11, 3, -1, 10, -1}}},
        // POC 0 2 6 9 | P 12 14 | I 18 | P 20 22.
        {"refs_lt_sps", 9, {{4, 1, -1, 2, -1}, {5, 3, -1, 1, -1}, {7, 1, -1, 6, -1}, {8, 6, -1, 1, -1}}},
        {"refs_lt_sps32", 9, {{4, 1, -1, 2, -1}, {5, 3, -1, 1, -1}, {7, 1, -1, 6, -1}, {8, 6, -1, 1, -1}}},
        // POC 0 1 2 3 | P 4 5 | B 6 7 | P 8 9 | B 10: without the modification CTU 0 would
        // copy POC 3, POC 0, the mean of 2 and 3 (L1 unmodified), the mean of 3 and 3, ...
        {"refs_list_mod", 11, {{4, 0, -1, 3, -1}, {5, 2, -1, 0, -1}, {6, 2, 0, 2, 3}, {7, 3, 0, 3, -1},
                               {8, 0, -1, 3, -1}, {9, 0, -1, 3, -1}, {10, 0, 3, 0, -1}}},
        // Output order POC 0 2 4 6 8 (decoding order 0 8 4 2 6).
        {"refs_list_mod_b", 5, {{1, 0, -1, 0, 2}, {3, 0, 2, 0, -1}}},
        // POC 0 1 | P 3 | I 5 | B 7 | P 12 | I 16 | P 21 | B 24; POC 0 and 16 share LSB 0.
        {"refs_mixed_10", 9, {{2, 0, -1, 1, -1}, {4, 3, 0, 3, -1}, {5, 0, -1, 4, -1}, {7, 6, -1, 0, -1},
                              {8, 6, -1, 0, -1}}},
        // POC 0 1 | P 2 3 4 | B 5 6; without the long-term test of the collocated candidate
        // merge_idx would pick the other picture.
        {"refs_lt_tmvp", 7, {{2, 0, -1, 1, -1}, {3, 0, -1, 1, -1}, {4, 1, -1, 0, -1}, {5, 1, -1, 0, -1},
                             {6, 1, -1, 0, -1}}},
        // POC 0 1 | P 2 | B 3 | P 4 5 | B 6.
        {"refs_cabac_init", 7, {{2, 0, -1, 1, -1}, {3, 1, -1, 0, -1}, {4, 1, -1, 0, -1}, {5, 0, -1, 1, -1},
                                {6, 0, -1, 1, -1}}},
        {"refs_cabac_init_off", 7, {{2, 0, -1, 1, -1}}},
    };
    std::map<std::string, std::vector<std::string>> decoded;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        decoded[c.name] = DecodeEachWay(c.name, c.pictures, [&c](const std::vector<Picture> &pics) {
            for (const auto &k : c.checks) {
                SCOPED_TRACE("picture " + std::to_string(k.pic));
                const auto got = Ctu0(pics[(size_t)k.pic]);
                const auto want = k.ref1 < 0 ? Ctu0(pics[(size_t)k.ref0])
                                             : Mean(Ctu0(pics[(size_t)k.ref0]), Ctu0(pics[(size_t)k.ref1]));
                const auto wrong = k.wrong1 < 0 ? Ctu0(pics[(size_t)k.wrong0])
                                                : Mean(Ctu0(pics[(size_t)k.wrong0]), Ctu0(pics[(size_t)k.wrong1]));
                EXPECT_TRUE(got == want);
                EXPECT_TRUE(want != wrong);
            }
        });
    }
    // POC 0 1 2 3 7 12 | P 19: a long-term LSB without MSB equal to the current picture's.
    DecodeEachWay(
        "refs_lt_lsb_current_d265", 7,
        [](const std::vector<Picture> &pics) {
            EXPECT_TRUE(Ctu0(pics[6]) == Ctu0(pics[3]));
            EXPECT_TRUE(Ctu0(pics[3]) != Ctu0(pics[5]));
        },
        (size_t)96 * 64 * 3 / 2);
    // The same pictures coded with the other context initialisation: different
    // bytes, the same decode.
    EXPECT_NE(ReadFile(kDir + "/refs_cabac_init.hevc"), ReadFile(kDir + "/refs_cabac_init_off.hevc"));
    EXPECT_EQ(decoded["refs_cabac_init"], decoded["refs_cabac_init_off"]);
}

// Random reference structures (see the writer): FFmpeg is the only oracle.
TEST(RefStreams, RandomReferenceStructuresDecodeToFfmpeg)
{
    for (int seed = 0; seed < 24; seed++) {
        char name[32];
        std::snprintf(name, sizeof(name), "refs_random_%02d", seed);
        SCOPED_TRACE(name);
        DecodeEachWay(name, 0, [](const std::vector<Picture> &) {});
    }
}

}  // namespace
