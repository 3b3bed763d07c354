// The CTU writer and the picture driver: every patch's bin trace replays
// through the independent bin reader (bins, PCM positions and bytes), and the
// sidecar describes the picture the trace codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "replay.h"
#include "svac3enc.h"

using namespace svac3enc;

namespace {

::testing::AssertionResult replay_patches(const std::vector<PatchData>& patches, int type) {
  for (const PatchData& p : patches) {
    if (p.rbsp.size() < p.header_bytes + 2)
      return ::testing::AssertionFailure() << "patch " << p.patch_index << " has no data";
    if (p.rbsp.back() == 0)
      return ::testing::AssertionFailure() << "patch " << p.patch_index << " ends with a zero byte";
    auto r = svac3enc_test::replay(p.rbsp.data() + p.header_bytes, p.rbsp.size() - p.header_bytes,
                                   p.trace, type);
    if (!r) return r << " (patch " << p.patch_index << ")";
  }
  return ::testing::AssertionSuccess();
}

// Every coded luma sample is covered by exactly one CU, CUs lie in their CTU.
void expect_tiling(const SequenceHeader& sh, const PictureInfo& info) {
  const int w = int(sh.pic_width_in_luma), h = int(sh.pic_height_in_luma);
  std::vector<int> cover(size_t(w) * size_t(h), 0);
  for (const CtuInfo& c : info.ctus)
    for (const CuInfo& cu : c.cus) {
      EXPECT_GE(cu.x0, c.rx * 32);
      EXPECT_GE(cu.y0, c.ry * 32);
      EXPECT_LE(cu.x0 + cu.width, std::min(w, c.rx * 32 + 32));
      EXPECT_LE(cu.y0 + cu.height, std::min(h, c.ry * 32 + 32));
      for (int y = cu.y0; y < cu.y0 + cu.height; ++y)
        for (int x = cu.x0; x < cu.x0 + cu.width; ++x) cover[size_t(y) * size_t(w) + size_t(x)]++;
    }
  for (size_t i = 0; i < cover.size(); ++i)
    ASSERT_EQ(cover[i], 1) << "luma sample " << i % size_t(w) << "," << i / size_t(w);
}

struct Geometry {
  int width, height, patch_rows_lcu, cu;
};

// PCM pictures: each CU's coefficient buffer holds the source samples (edge
// samples repeated in the coded margin), the CU sizes are square (the bottom row
// of a 720-line picture in 16x16 CUs after the forced 32x16 split), and the
// trace replays.
TEST(SvacCtuWriter, PcmPictures) {
  const Geometry rows[] = {
      {128, 128, 0, 32}, {114, 114, 0, 32}, {128, 720, 0, 32}, {256, 96, 1, 16},
      {192, 160, 2, 8},  {1920, 1088, 0, 32}, {130, 136, 3, 32},
  };
  for (const Geometry& g : rows) {
    SequenceHeader sh = make_sequence_header(g.width, g.height);
    if (g.patch_rows_lcu) sh.patch_height_minus1 = uint32_t(g.patch_rows_lcu - 1);
    const Pps pps;
    const Frame f = make_test_frame(g.width, g.height, uint32_t(g.width + g.height));
    PictureOptions opt;
    opt.pcm_cu_size = g.cu;
    opt.trace = true;
    PictureInfo info;
    const auto patches = write_picture(sh, pps, opt, &f, &info);
    SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.height));
    EXPECT_EQ(int(patches.size()), sh.patch_rows());
    ASSERT_TRUE(replay_patches(patches, kPictureI));
    expect_tiling(sh, info);
    uint32_t pcm32 = 0, pcm16 = 0;
    for (const CtuInfo& c : info.ctus) {
      int off = 0;
      for (const CuInfo& cu : c.cus) {
        ASSERT_EQ(cu.pcm_flag, 1);
        ASSERT_EQ(cu.width, cu.height);
        const int expect_size = cu.y0 + g.cu > int(sh.pic_height_in_luma) ? 16 : g.cu;
        EXPECT_EQ(cu.width, std::min(expect_size, g.cu));
        for (int y = 0; y < cu.height; ++y)
          for (int x = 0; x < cu.width; ++x)
            ASSERT_EQ(c.coef[size_t(off + y * cu.width + x)], f.luma(cu.x0 + x, cu.y0 + y));
        const int cw = cu.width / 2;
        for (int y = 0; y < cw; ++y)
          for (int x = 0; x < cw; ++x) {
            ASSERT_EQ(c.coef[size_t(1024 + off / 4 + y * cw + x)], f.cb(cu.x0 / 2 + x, cu.y0 / 2 + y));
            ASSERT_EQ(c.coef[size_t(1280 + off / 4 + y * cw + x)], f.cr(cu.x0 / 2 + x, cu.y0 / 2 + y));
          }
        off += cu.width * cu.height;
        pcm32 += cu.width == 32;
        pcm16 += cu.width == 16;
      }
    }
    EXPECT_EQ(info.cu_stat[8], pcm32);
    EXPECT_EQ(info.cu_stat[7], pcm16);
  }
}

// The bins of PCM CTUs, worked by hand from the syntax: a 32x32 CU inside the
// picture reads split_flag (186) 0 and bt_split_flag (190 + 3) 0; PCM is luma
// mode 33, coded outside the MPMs (0, 2) as r = 31 (bins 19..23 = 1, 28 = 0) or
// as MPM index 1 when the left CU is PCM too; the derived chroma mode (25: 1);
// a terminating 1, 1536 raw bytes, then the end-of-patch bin. At the bottom of a
// 720-line picture the forced 32x16 node codes bt_split_flag (193) 1 and
// split_dir (200) 1, and each 16x16 half bt_split_flag (196) 0.
TEST(SvacCtuWriter, PcmCtuBinsByHand) {
  using K = ScriptItem::Kind;
  struct Bin {
    K kind;
    int ctx, bin;
  };
  auto expect_bins = [](const std::vector<ScriptItem>& t, size_t& k, const std::vector<Bin>& want) {
    for (const Bin& b : want) {
      ASSERT_LT(k, t.size());
      EXPECT_EQ(t[k].kind, b.kind) << "item " << k;
      if (b.kind == K::kContext) {
        EXPECT_EQ(t[k].ctx, b.ctx) << "item " << k;
      }
      if (b.kind != K::kRaw) {
        EXPECT_EQ(t[k].bin, b.bin) << "item " << k;
      }
      ++k;
    }
  };
  const std::vector<Bin> mode33_new = {{K::kContext, 18, 0}, {K::kContext, 19, 1}, {K::kContext, 20, 1},
                                       {K::kContext, 21, 1}, {K::kContext, 22, 1}, {K::kContext, 23, 1},
                                       {K::kContext, 28, 0}, {K::kContext, 25, 1}};
  const std::vector<Bin> mode33_mpm = {{K::kContext, 18, 1}, {K::kContext, 24, 1}, {K::kContext, 25, 1}};
  const Bin pcm = {K::kTerminate, 0, 1}, raw = {K::kRaw, 0, 0}, more = {K::kTerminate, 0, 0};

  SequenceHeader sh = make_sequence_header(64, 720);
  const Frame f = make_test_frame(64, 720, 1);
  PictureOptions opt;
  opt.trace = true;
  const auto patches = write_picture(sh, Pps(), opt, &f, nullptr);
  const auto& t = patches[0].trace;
  size_t k = 0;
  std::vector<Bin> ctu0 = {{K::kContext, 186, 0}, {K::kContext, 193, 0}};
  ctu0.insert(ctu0.end(), mode33_new.begin(), mode33_new.end());
  ctu0.insert(ctu0.end(), {pcm, raw, more});
  expect_bins(t, k, ctu0);
  EXPECT_EQ(t[k - 2].raw.size(), 1536u);
  std::vector<Bin> ctu1 = {{K::kContext, 186, 0}, {K::kContext, 193, 0}};
  ctu1.insert(ctu1.end(), mode33_mpm.begin(), mode33_mpm.end());
  ctu1.insert(ctu1.end(), {pcm, raw, more});
  expect_bins(t, k, ctu1);
  // The last CTU row (y 704): CTU 44.
  size_t ctus = 2;
  while (ctus < 44) {
    ASSERT_LT(k, t.size());
    if (t[k].kind == K::kTerminate && t[k].bin == 0 && k > 0 && t[k - 1].kind == K::kRaw) ++ctus;
    ++k;
  }
  std::vector<Bin> bottom = {{K::kContext, 193, 1}, {K::kContext, 200, 1}, {K::kContext, 196, 0}};
  bottom.insert(bottom.end(), mode33_mpm.begin(), mode33_mpm.end());  // above: PCM 32x32
  bottom.insert(bottom.end(), {pcm, raw, {K::kContext, 196, 0}});
  bottom.insert(bottom.end(), mode33_mpm.begin(), mode33_mpm.end());
  bottom.insert(bottom.end(), {pcm, raw, more});
  expect_bins(t, k, bottom);
  EXPECT_EQ(t[k - 2].raw.size(), 384u);
}

TEST(SvacCtuWriter, SkipPictureReplays) {
  const SequenceHeader sh = make_sequence_header(160, 720);
  PictureOptions opt;
  opt.mode = PictureMode::kSkip;
  opt.picture_type = kPictureP;
  opt.trace = true;
  PictureInfo info;
  const auto patches = write_picture(sh, Pps(), opt, nullptr, &info);
  ASSERT_TRUE(replay_patches(patches, kPictureP));
  expect_tiling(sh, info);
  for (const CtuInfo& c : info.ctus)
    for (const CuInfo& cu : c.cus) EXPECT_EQ(cu.pred_mode, kPredSkip);
}

// Random syntax over both picture types, with SAO, delta QP groups, luma-only
// groups and (opt-in) binary splits: the trace replays, the CUs tile the
// picture, and the sidecar's counters add up.
TEST(SvacCtuWriter, RandomSyntaxReplays) {
  int chroma_only_pcm = 0, luma_only_groups = 0, binary = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SequenceHeader sh = make_sequence_header(seed % 2 ? 160 : 96, seed % 3 ? 144 : 720 / 4 + 4);
    sh.sao_enable_flag = 1;
    sh.cu_delta_qp_enable_flag = seed % 4 != 0;
    sh.min_qt_size_minus2 = seed % 5 == 0 ? 1 : 0;
    if (seed % 7 == 0) sh.patch_height_minus1 = 1;
    Pps pps;
    pps.fixed_pic_qp_flag = seed % 4 == 0;
    pps.cu_delta_qp_flag = 1;
    PictureOptions opt;
    opt.mode = PictureMode::kRandom;
    opt.picture_type = seed % 2 ? kPictureP : kPictureI;
    opt.seed = seed;
    opt.trace = true;
    opt.fixed_qp = false;
    opt.patch_qp = 20 + int(seed % 20);
    opt.cb_qp_offset = int(seed % 5) - 2;
    opt.allow_binary_split = seed % 3 == 0;
    opt.allow_chroma_only_pcm = seed % 2 == 0;
    // Chroma-only PCM follows from a group's first block being PCM, which is
    // the chroma mode's source only under the square-only coding.
    opt.rect_rules = !opt.allow_chroma_only_pcm;
    opt.active_refs = 1 + int(seed % 3);
    opt.max_level = seed % 10 == 0 ? 32767 : 60;
    for (int c = 0; c < 3; ++c) opt.sao[c] = (seed >> c) & 1;
    PictureInfo info;
    const auto patches = write_picture(sh, pps, opt, nullptr, &info);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_TRUE(replay_patches(patches, opt.picture_type));
    expect_tiling(sh, info);
    uint32_t counted = 0, cus = 0;
    for (uint32_t v : info.cu_stat) counted += v;
    for (const CtuInfo& c : info.ctus)
      for (const CuInfo& cu : c.cus) {
        cus += (cu.part_type == 3 && cu.pred_mode == kPredIntra) ? 4 : 1;
        luma_only_groups += cu.part_type == 3;
        chroma_only_pcm += cu.part_type == 3 && cu.intra_chroma_mode == kIntraPcm;
        binary += cu.width != cu.height;
        EXPECT_GE(cu.qp_luma, 0);
        EXPECT_LE(cu.qp_luma, 63);
      }
    EXPECT_EQ(counted, cus);
  }
  // The cases the seeds are there for did occur.
  EXPECT_GT(chroma_only_pcm, 0);
  EXPECT_GT(luma_only_groups, chroma_only_pcm);
  EXPECT_GT(binary, 0);
}

// A scripted delta QP: -40 on the patch QP 10 gives 34 (mod 64), and the CUs
// before the first coded delta keep the predictor.
TEST(SvacCtuWriter, ScriptedDeltaQp) {
  SequenceHeader sh = make_sequence_header(128, 64);
  sh.cu_delta_qp_enable_flag = 1;
  Pps pps;
  pps.fixed_pic_qp_flag = 0;
  pps.cu_delta_qp_flag = 1;
  PictureOptions opt;
  opt.mode = PictureMode::kRandom;
  opt.fixed_qp = false;
  opt.patch_qp = 10;
  opt.allow_pcm = false;
  opt.dqp_script = {-40};
  opt.trace = true;
  opt.seed = 11;
  PictureInfo info;
  const auto patches = write_picture(sh, pps, opt, nullptr, &info);
  ASSERT_TRUE(replay_patches(patches, kPictureI));
  bool seen = false;
  for (const CtuInfo& c : info.ctus) {
    for (const CuInfo& cu : c.cus) {
      if (cu.qp_luma == 34) {
        seen = true;
        break;
      }
      ASSERT_EQ(cu.qp_luma, 10);
    }
    if (seen) break;
  }
  EXPECT_TRUE(seen);
}

// Scripted choices reach the targeted cases: a chain of six binary splits
// (the last level is a luma-only group), and a luma mode equal to a chroma
// candidate that the chroma unary skips (luma 12, chroma 2: bins 0 | 0 0 1).
TEST(SvacCtuWriter, ScriptedChoices) {
  SequenceHeader sh = make_sequence_header(64, 64);
  PictureOptions opt;
  opt.mode = PictureMode::kRandom;
  opt.allow_pcm = false;
  opt.trace = true;
  opt.split_script = {2, 3, 2, 3, 2, 3};
  PictureInfo info;
  auto patches = write_picture(sh, Pps(), opt, nullptr, &info);
  ASSERT_TRUE(replay_patches(patches, kPictureI));
  expect_tiling(sh, info);
  const CuInfo& first = info.ctus[0].cus[0];
  EXPECT_EQ(first.x0, 0);
  EXPECT_EQ(first.y0, 0);
  EXPECT_EQ(first.log2_size, 3);
  EXPECT_EQ(first.part_type, 3);  // the group's first block is 4 wide
  EXPECT_EQ(first.width, 8);
  EXPECT_EQ(first.height, 8);
  EXPECT_EQ(first.tu_count, 3);  // 4x4, 4x4, 8x4

  opt.split_script = {0};
  opt.luma_mode_script = {12};
  opt.chroma_mode_script = {2};
  info = PictureInfo();
  patches = write_picture(sh, Pps(), opt, nullptr, &info);
  ASSERT_TRUE(replay_patches(patches, kPictureI));
  EXPECT_EQ(info.ctus[0].cus[0].intra_luma_mode[0], 12);
  EXPECT_EQ(info.ctus[0].cus[0].intra_chroma_mode, 2);
  const auto& t = patches[0].trace;
  size_t k = 0;
  while (k < t.size() && !(t[k].kind == ScriptItem::kContext && t[k].ctx == 28)) ++k;
  ASSERT_LT(k + 4, t.size());
  const int want[4][2] = {{25, 0}, {26, 0}, {26, 0}, {26, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[k + 1 + size_t(i)].ctx, want[i][0]);
    EXPECT_EQ(t[k + 1 + size_t(i)].bin, want[i][1]);
  }
  opt.split_script = {1, 1, 2};  // 2: horizontal at a 8x8 under quads is fine
  EXPECT_NO_THROW(write_picture(sh, Pps(), opt, nullptr, nullptr));
  opt.split_script = {1, 1, 1};  // 8x8 is not above the minimum QT size 8
  EXPECT_THROW(write_picture(sh, Pps(), opt, nullptr, nullptr), std::invalid_argument);
}

TEST(SvacStreamWriter, DoiWrapAndUnits) {
  StreamOptions so;
  so.width = 128;
  so.height = 128;
  so.first_doi = 254;
  StreamWriter sw(so);
  const Frame f = make_test_frame(128, 128, 9);
  PictureOptions i;
  sw.add_picture(i, &f);
  PictureOptions p;
  p.picture_type = kPictureP;
  p.mode = PictureMode::kSkip;
  for (int k = 0; k < 3; ++k) sw.add_picture(p, nullptr);
  EXPECT_EQ(sw.next_doi(), 2);
  const Bytes& b = sw.bytes();
  std::vector<int> types, dois;
  for (size_t off : sw.unit_offsets()) {
    ASSERT_EQ(b[off + 3], 1);
    types.push_back(b[off + 5] & 31);
    if ((b[off + 5] & 31) == kNalPictureHeader) dois.push_back(b[off + 6]);
  }
  EXPECT_EQ(types, (std::vector<int>{7, 8, 3, 1, 3, 1, 3, 1, 3, 1}));
  EXPECT_EQ(dois, (std::vector<int>{254, 255, 0, 1}));
  // Start codes only where units begin.
  size_t found = 0;
  for (size_t k = 0; k + 3 < b.size(); ++k)
    if (b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 0 && b[k + 3] == 1) {
      ASSERT_LT(found, sw.unit_offsets().size());
      EXPECT_EQ(k, sw.unit_offsets()[found++]);
    }
  EXPECT_EQ(found, sw.unit_offsets().size());
}

std::vector<int> unit_types(const StreamWriter& sw) {
  std::vector<int> t;
  for (size_t off : sw.unit_offsets()) t.push_back(sw.bytes()[off + 5] & 31);
  return t;
}

// A library stream (its sequence header flags 0x20 in the unit's 5th byte,
// library patches of type 12) and a main stream that enables library pictures
// (0x40) with a P picture whose only reference is the library picture.
TEST(SvacStreamWriter, LibraryStreamPair) {
  StreamOptions so;
  so.width = 128;
  so.height = 64;
  StreamWriter lib(so);
  lib.sequence_header().library_stream_flag = 1;
  const Frame f = make_test_frame(128, 64, 3);
  PictureHeader lh;
  lh.library_picture_index = 0;
  lib.add_picture(PictureOptions(), &f, &lh);
  EXPECT_EQ(unit_types(lib), (std::vector<int>{7, 8, 3, 12}));
  EXPECT_EQ(lib.bytes()[8] & 0x6C, 0x20);

  StreamWriter main_stream(so);
  SequenceHeader& sh = main_stream.sequence_header();
  sh.library_picture_enable_flag = 1;
  main_stream.add_picture(PictureOptions(), &f);
  PictureHeader ph;
  ph.doi = 1;
  ph.picture_coding_type = kPictureP;
  ph.ref_pic_list_sps_flag[0] = 0;
  ph.ref_pic_list_sps_flag[1] = 0;
  ph.rpl[0].library_index_flag = 1;
  ph.rpl[0].entries = {RplEntry{true, 0}};
  PictureOptions p;
  p.picture_type = kPictureP;
  p.mode = PictureMode::kSkip;
  main_stream.add_picture(p, nullptr, &ph);
  EXPECT_EQ(unit_types(main_stream), (std::vector<int>{7, 8, 3, 1, 3, 1}));
  EXPECT_EQ(main_stream.bytes()[8] & 0x6C, 0x40);
}

TEST(SvacStreamWriter, YuvFileToStream) {
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "/svac3enc_in.yuv", out = dir + "/svac3enc_out.svac3";
  const Frame f = make_test_frame(114, 120, 5);
  {
    std::ofstream o(in, std::ios::binary);
    for (int k = 0; k < 3; ++k) {
      o.write(reinterpret_cast<const char*>(f.y.data()), std::streamsize(f.y.size()));
      o.write(reinterpret_cast<const char*>(f.u.data()), std::streamsize(f.u.size()));
      o.write(reinterpret_cast<const char*>(f.v.data()), std::streamsize(f.v.size()));
    }
    o.write("x", 1);  // a partial picture is not coded
  }
  ASSERT_EQ(yuv_to_svac3(in, 114, 120, out, 0, 0), "");
  std::ifstream i(out, std::ios::binary);
  const Bytes b((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
  ASSERT_GT(b.size(), 3u * 114 * 120);
  EXPECT_EQ(b[5] & 31, kNalSequenceHeader);
  int pictures = 0;
  for (size_t k = 0; k + 5 < b.size(); ++k)
    if (b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 0 && b[k + 3] == 1 && (b[k + 5] & 31) == 3) ++pictures;
  EXPECT_EQ(pictures, 3);
  EXPECT_NE(yuv_to_svac3(dir + "/missing.yuv", 114, 120, out, 0, 0), "");
  EXPECT_NE(yuv_to_svac3(in, 115, 120, out, 0, 0), "");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace

namespace {

// Non-square CUs, horizontal and vertical luma-only pairs, inter luma-only
// blocks and temporal candidates: the trace replays, the CUs tile the
// picture, and every block of the model record lies where its CU does.
TEST(SvacCtuWriter, RectangularRulesReplay) {
  int non_square = 0, inter_groups = 0, temporal = 0, thin = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SequenceHeader sh = make_sequence_header(seed % 2 ? 160 : 96, seed % 3 ? 96 : 64);
    sh.min_qt_size_minus2 = seed % 4 == 0 ? 0 : 1;
    if (seed % 5 == 0) sh.patch_height_minus1 = 0;
    PictureInfo prev;
    for (int pic = 0; pic < 3; ++pic) {
      PictureOptions opt;
      opt.mode = PictureMode::kRandom;
      opt.picture_type = pic ? kPictureP : kPictureI;
      opt.seed = seed * 7 + uint32_t(pic);
      opt.trace = true;
      opt.rect_rules = true;
      opt.allow_binary_split = true;
      opt.luma_only_inter = true;
      opt.max_mvd = 40;
      if (pic) opt.collocated = &prev.motion;
      PictureInfo info;
      const auto patches = write_picture(sh, Pps(), opt, nullptr, &info);
      SCOPED_TRACE("seed " + std::to_string(seed) + " picture " + std::to_string(pic));
      ASSERT_TRUE(replay_patches(patches, opt.picture_type));
      expect_tiling(sh, info);
      std::vector<int> luma(size_t(sh.pic_width_in_luma) * sh.pic_height_in_luma, 0);
      for (const BlockInfo& b : info.blocks) {
        if (b.luma) {
          for (int y = b.y0; y < b.y0 + b.height; ++y)
            for (int x = b.x0; x < b.x0 + b.width; ++x) luma[size_t(y) * sh.pic_width_in_luma + size_t(x)]++;
          ASSERT_EQ(b.coef[0].size(), size_t(b.width) * size_t(b.height));
        }
        non_square += b.luma && b.width != b.height;
        thin += b.luma && (b.width == 4 * b.height || b.height == 4 * b.width || b.width == 8 * b.height ||
                           b.height == 8 * b.width);
        inter_groups += !b.luma && b.inter;
        temporal += b.skip_index == 0 && (b.mv_x || b.mv_y);
      }
      for (int v : luma) ASSERT_EQ(v, 1);  // each luma sample predicted once
      prev = std::move(info);
    }
  }
  EXPECT_GT(non_square, 0);
  EXPECT_GT(thin, 0);
  EXPECT_GT(inter_groups, 0);
  EXPECT_GT(temporal, 0);
}

// A w x h block codes its region x against the width and y against the
// height: an 8x32 luma block with the last level at (7, 20) takes prefix 5 of
// at most 5 bins for x (no terminating 0) and a 32-row prefix for y.
TEST(SvacSrccWriter, RectangularRegionPerSide) {
  std::vector<int16_t> blk(8 * 32, 0);
  blk[20 * 8 + 7] = 1;
  blk[20 * 8] = 2;
  blk[7] = -1;
  SbacEncoder a;
  std::vector<ScriptItem> trace;
  a.set_trace(&trace);
  TuInfo tu;
  write_srcc_rect(a, blk.data(), 8, 32, true, true, 0, &tu);
  EXPECT_EQ(tu.coef_extent[0], 20 * 8 + 7 + 1);
  EXPECT_EQ(tu.region_width[0], 8);
  // x = 7: prefix 5 (base 6), all five bins 1, no terminating 0, one suffix
  // bit; contexts 130 + offset(3) = 133 with shift (3 + 1) >> 2 = 1.
  ASSERT_GE(trace.size(), 6u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(trace[size_t(i)].kind, ScriptItem::kContext);
    EXPECT_EQ(trace[size_t(i)].ctx, 133 + (i >> 1));
    EXPECT_EQ(trace[size_t(i)].bin, 1);
  }
  EXPECT_EQ(trace[5].kind, ScriptItem::kBypass);  // 7 - 6 = 1 in one bit
  EXPECT_EQ(trace[5].bin, 1);
  // y = 20: prefix 8 (base 16) of at most 9, contexts 158 + offset(5) = 168
  // with shift (5 + 1) >> 2 = 1, then the 0, then (8 - 2) >> 1 = 3 bits of 4.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(trace[size_t(6 + i)].ctx, 168 + (i >> 1));
    EXPECT_EQ(trace[size_t(6 + i)].bin, 1);
  }
  EXPECT_EQ(trace[14].ctx, 168 + 4);
  EXPECT_EQ(trace[14].bin, 0);
  int suffix = 0;
  for (int i = 0; i < 3; ++i) suffix = suffix * 2 + trace[size_t(15 + i)].bin;
  EXPECT_EQ(suffix, 4);
}

}  // namespace

namespace {

// Flat CUs from chains of horizontal splits, in the square-only coding kept
// for the older parse tests (chroma-only PCM groups included) and with the
// rectangular rules: every level block and PCM block stays inside its
// component's part of the 1536-entry CTU buffer (the writer refuses one that
// would run past it; ASan builds check the stores themselves), the levels the
// buffer holds are the coded blocks' levels, and the trace replays.
TEST(SvacCtuWriter, LevelsStayInTheCoefficientBuffer) {
  const std::vector<std::vector<int>> scripts = {
      {2, 0, 2, 0, 2, 0, 0}, {2, 2, 2, 0, 0, 0, 0}, {3, 3, 3, 0, 0}, {2, 3, 2, 3, 2, 3}, {}};
  int flat = 0, pcm = 0;
  for (const auto& script : scripts)
    for (int rect = 0; rect < 2; ++rect)
      for (uint32_t seed = 1; seed <= 12; ++seed) {
        SequenceHeader sh = make_sequence_header(96, 64);
        PictureOptions opt;
        opt.mode = PictureMode::kRandom;
        opt.picture_type = seed % 2 ? kPictureP : kPictureI;
        opt.seed = seed;
        opt.trace = true;
        opt.rect_rules = rect != 0;
        opt.allow_binary_split = true;
        opt.allow_chroma_only_pcm = !rect;
        opt.pcm_percent = 30;
        opt.pcm_chroma_modes = seed % 3 != 0;
        opt.max_level = 200;
        opt.split_script = script;
        PictureInfo info;
        SCOPED_TRACE("seed " + std::to_string(seed) + (rect ? " rect" : " square-only"));
        std::vector<PatchData> patches;
        ASSERT_NO_THROW(patches = write_picture(sh, Pps(), opt, nullptr, &info));
        ASSERT_TRUE(replay_patches(patches, opt.picture_type));
        if (!rect) continue;
        // With the rectangular rules each block's levels sit at the running
        // offset of width x height, row stride w.
        for (const CtuInfo& ctu : info.ctus) {
          std::array<int16_t, 1536> levels{};
          int off = 0;
          for (const BlockInfo& b : info.blocks) {
            if (b.x0 / 32 != ctu.rx || b.y0 / 32 != ctu.ry) continue;
            const int cw = b.width / 2, ch = b.height / 2;
            // A group's chroma unit follows its luma blocks, at the node's offset.
            const int at = b.luma ? off : off - b.width * b.height;
            if (b.luma) {
              flat += b.width > b.height;
              pcm += b.pcm_luma;
              for (int i = 0; i < b.width * b.height; ++i) levels[size_t(at + i)] = b.coef[0][size_t(i)];
              off += b.width * b.height;
            }
            if (b.chroma)
              for (int c = 1; c <= 2; ++c)
                for (int i = 0; i < cw * ch; ++i)
                  levels[size_t(1024 + 256 * (c - 1) + at / 4 + i)] = b.coef[c][size_t(i)];
          }
          EXPECT_EQ(levels, ctu.coef) << "CTU " << ctu.rx << "," << ctu.ry;
        }
      }
  EXPECT_GT(flat, 0);
  EXPECT_GT(pcm, 0);
}

}  // namespace

namespace {

// A PCM CU codes its chroma by its chroma mode: the derived mode gives PCM
// chroma (no chroma flags, luma and chroma samples after one terminating 1);
// DC, horizontal, vertical and bilinear give cbf_cb and cbf_cr before the
// terminating 1, the luma samples alone, then the chroma levels as for any
// intra CU.
TEST(SvacCtuWriter, PcmCuChromaByItsMode) {
  int with_residual = 0, without = 0;
  for (int chroma : {-1, 0, 24, 12, 2})
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      SequenceHeader sh = make_sequence_header(32, 32);
      PictureOptions opt;
      opt.mode = PictureMode::kRandom;
      opt.seed = seed;
      opt.trace = true;
      opt.split_script = {0};
      opt.luma_mode_script = {kIntraPcm};
      opt.chroma_mode_script = {chroma};
      opt.pcm_chroma_modes = true;
      PictureInfo info;
      SCOPED_TRACE("chroma mode " + std::to_string(chroma) + " seed " + std::to_string(seed));
      const auto patches = write_picture(sh, Pps(), opt, nullptr, &info);
      ASSERT_TRUE(replay_patches(patches, kPictureI));
      ASSERT_EQ(info.blocks.size(), 1u);
      const BlockInfo& b = info.blocks[0];
      EXPECT_TRUE(b.pcm_luma);
      EXPECT_EQ(b.pcm_chroma, chroma < 0);
      EXPECT_EQ(b.chroma_mode, chroma < 0 ? kIntraPcm : chroma);
      const auto& t = patches[0].trace;
      size_t k = 0;
      while (k < t.size() && !(t[k].kind == ScriptItem::kContext && t[k].ctx == 25)) ++k;
      ASSERT_LT(k, t.size());
      EXPECT_EQ(t[k].bin, chroma < 0 ? 1 : 0);
      std::vector<int> before_samples;  // contexts between the chroma mode and the samples
      size_t e = k + 1;
      for (; e < t.size() && t[e].kind != ScriptItem::kTerminate; ++e)
        if (t[e].kind == ScriptItem::kContext && t[e].ctx != 26) before_samples.push_back(t[e].ctx);
      ASSERT_LT(e, t.size());
      EXPECT_EQ(t[e].bin, 1);
      if (chroma < 0) {
        EXPECT_TRUE(before_samples.empty());
      } else {
        EXPECT_EQ(before_samples, (std::vector<int>{42, 43}));
      }
      size_t raw = 0, coded_after = 0;
      int raw_items = 0;
      for (size_t i = e + 1; i < t.size(); ++i) {
        if (t[i].kind == ScriptItem::kRaw) {
          raw += t[i].raw.size();
          raw_items += !t[i].raw.empty();
        } else if (t[i].kind == ScriptItem::kContext && raw_items == 1 && t[i].ctx != 0) {
          ++coded_after;  // chroma levels after the luma samples
        }
      }
      EXPECT_EQ(raw, chroma < 0 ? 32u * 32 + 2 * 16 * 16 : 32u * 32);
      EXPECT_EQ(coded_after > 0, chroma >= 0 && (b.cbf[1] || b.cbf[2]));
      if (chroma >= 0) ++(b.cbf[1] || b.cbf[2] ? with_residual : without);
    }
  EXPECT_GT(with_residual, 0);
  EXPECT_GT(without, 0);
}

}  // namespace

namespace {

// Skip candidate 0 takes the collocated unit's vector: the block's 16x16
// cell plus (8, 8) (unit (6, 10) for the 16x16 CU at (16, 32)); an intra unit
// there gives zero motion.
TEST(SvacCtuWriter, TemporalCandidateFromTheCollocatedUnit) {
  SequenceHeader sh = make_sequence_header(64, 64);
  MotionField col;
  col.stride = col.rows = 16;
  col.valid.assign(256, 1);
  for (int i = 0; i < 256; ++i) {
    col.mv_x.push_back(int16_t(i));
    col.mv_y.push_back(int16_t(-i));
  }
  col.valid[size_t(2 * 16 + 2)] = 0;  // the cell of the CU at (0, 0)
  PictureOptions opt;
  opt.mode = PictureMode::kSkip;
  opt.picture_type = kPictureP;
  opt.pcm_cu_size = 16;
  opt.collocated = &col;
  PictureInfo info;
  write_picture(sh, Pps(), opt, nullptr, &info);
  int checked = 0;
  for (const BlockInfo& b : info.blocks) {
    ASSERT_TRUE(b.inter);
    EXPECT_EQ(b.skip_index, 0);
    const int at = ((b.y0 / 4) & ~3) * 16 + 2 * 16 + ((b.x0 / 4) & ~3) + 2;
    const bool valid = col.valid[size_t(at)] != 0;
    EXPECT_EQ(b.mv_x, valid ? at : 0) << b.x0 << "," << b.y0;
    EXPECT_EQ(b.mv_y, valid ? -at : 0) << b.x0 << "," << b.y0;
    if (b.x0 == 16 && b.y0 == 32) {
      EXPECT_EQ(b.mv_x, 10 * 16 + 6);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 1);
  // The picture's own motion field is what the next picture reads.
  EXPECT_EQ(info.motion.mv_x[size_t(9 * 16 + 5)], 10 * 16 + 6);  // inside the CU at (16, 32)
}

}  // namespace
