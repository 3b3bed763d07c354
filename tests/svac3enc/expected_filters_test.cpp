// The loop-filter and reference models of the expected pictures against values
// worked by hand.
#include <gtest/gtest.h>

#include "svac3enc.h"

#include <vector>

using namespace svac3enc;

namespace {

Frame flat_frame(int w, int h, uint8_t luma, uint8_t chroma) {
  Frame f;
  f.width = w;
  f.height = h;
  f.y.assign(size_t(w) * size_t(h), luma);
  f.u.assign(size_t(w / 2) * size_t(h / 2), chroma);
  f.v = f.u;
  return f;
}

CuInfo cu_at(int x, int y, int size, int pred, int qp) {
  CuInfo cu;
  cu.x0 = x;
  cu.y0 = y;
  cu.width = cu.height = size;
  cu.log2_size = size == 8 ? 3 : size == 16 ? 4 : 5;
  cu.pred_mode = pred;
  cu.qp_luma = qp;
  return cu;
}

// Two intra 8x8 CUs side by side, 60 left of the edge and 64 right of it.
TEST(ExpectedDeblock, LumaLineAcrossAVerticalEdge) {
  PictureInfo info;
  info.ctus.resize(1);
  info.ctus[0].cus = {cu_at(0, 0, 8, kPredIntra, 34), cu_at(8, 0, 8, kPredIntra, 34)};
  struct Case { int alpha_offset; uint8_t want[8]; };
  const Case cases[] = {
      // QP 34: beta index 30 (3), alpha index 34 (5): every flatness count, and
      // |p0 - q0| = 4 < 5: the strongest filter, three samples a side.
      {0, {60, 61, 61, 61, 63, 63, 64, 64}},
      // Alpha 4 (index 33): |p0 - q0| is not below it: two samples a side.
      {-1, {60, 60, 60, 61, 63, 64, 64, 64}},
  };
  for (const Case& c : cases) {
    Frame f = flat_frame(16, 8, 60, 128);
    for (int y = 0; y < 8; ++y)
      for (int x = 8; x < 16; ++x) f.y[size_t(y * 16 + x)] = 64;
    LoopFilterParams p;
    p.deblock = true;
    p.beta_offset = -4;
    p.alpha_offset = c.alpha_offset;
    deblock_picture(f, info, p);
    for (int y = 0; y < 8; ++y)
      for (int x = 4; x < 12; ++x)
        EXPECT_EQ(f.y[size_t(y * 16 + x)], c.want[x - 4]) << "alpha offset " << c.alpha_offset << " x " << x;
    EXPECT_EQ(f.u, std::vector<uint8_t>(32, 128));  // chroma edges lie on the 16-grid
  }
}

// Inter CUs: the motion test and the coded test decide the strength.
TEST(ExpectedDeblock, InterEdgesByMotionAndResidual) {
  struct Case { int mvx, ref, cbf_y; bool filtered; };
  const Case cases[] = {
      {3, 0, 0, false},  // equal motion within 3 quarter samples: no edge
      {4, 0, 0, true},   // 4 apart
      {0, 1, 0, true},   // another reference
      {0, 0, 1, true},   // coded luma on one side
  };
  for (const Case& c : cases) {
    PictureInfo info;
    info.ctus.resize(1);
    CuInfo a = cu_at(0, 0, 8, kPredInter, 40), b = cu_at(8, 0, 8, kPredInter, 40);
    b.mv_x = c.mvx;
    b.pu[0].ref_idx = c.ref;
    b.tu_count = 1;
    TuInfo tu;
    tu.x0 = 8;
    tu.log2_size = 3;
    tu.cbf_y = c.cbf_y;
    info.ctus[0].cus = {a, b};
    info.ctus[0].tus = {tu};
    Frame f = flat_frame(16, 8, 60, 128);
    for (int y = 0; y < 8; ++y)
      for (int x = 8; x < 16; ++x) f.y[size_t(y * 16 + x)] = 64;
    const Frame before = f;
    LoopFilterParams p;
    p.deblock = true;
    deblock_picture(f, info, p);
    EXPECT_EQ(f.y != before.y, c.filtered) << c.mvx << " " << c.ref << " " << c.cbf_y;
  }
}

// A horizontal CTU edge between two patches is filtered only with
// cross-patch filtering.
TEST(ExpectedDeblock, PatchEdgeFollowsTheCrossPatchFlag) {
  for (bool cross : {false, true}) {
    PictureInfo info;
    info.ctus.resize(2);
    info.ctus[0].cus = {cu_at(0, 0, 32, kPredIntra, 40)};
    info.ctus[1].ry = 1;
    info.ctus[1].cus = {cu_at(0, 32, 32, kPredIntra, 40)};
    Frame f = flat_frame(32, 64, 60, 100);
    for (size_t i = f.y.size() / 2; i < f.y.size(); ++i) f.y[i] = 64;
    for (size_t i = f.u.size() / 2; i < f.u.size(); ++i) f.u[i] = f.v[i] = 104;
    const Frame before = f;
    LoopFilterParams p;
    p.deblock = true;
    p.cross_patch = cross;
    p.patch_height_lcu = 1;
    deblock_picture(f, info, p);
    EXPECT_EQ(f.y != before.y, cross);
    EXPECT_EQ(f.u != before.u, cross);
  }
}

// 64x64 luma in four CTUs; only the first has offsets.
PictureInfo four_ctus(const SaoInfo& first) {
  PictureInfo info;
  for (int k = 0; k < 4; ++k) {
    CtuInfo ctu;
    ctu.rx = k % 2;
    ctu.ry = k / 2;
    if (k == 0) ctu.sao = first;
    info.ctus.push_back(ctu);
  }
  return info;
}

TEST(ExpectedSao, BandOffsetRegionAndBands) {
  struct Case { uint8_t pos, delta, sample; int8_t offsets[4]; uint8_t want; };
  const Case cases[] = {
      {0, 0, 4, {3, 0, 0, 0}, 7},
      {31, 0, 255, {5, 0, 0, 0}, 255},   // band 31 is the first of 31, 0, 1, 2; clipped
      {31, 0, 8, {0, 0, -5, 0}, 3},      // band 1 is the third
      {30, 0, 252, {0, 7, 0, 0}, 255},   // clipped to 255
      {1, 0, 9, {-7, 0, 0, 0}, 2},
      {0, 0, 2, {-3, 0, 0, 0}, 0},       // clipped to 0
      {30, 2, 16, {0, 0, 4, 0}, 20},     // 30, 31, then 2 and 3: band 2 is the third
      {30, 2, 0, {0, 0, 4, 4}, 0},       // band 0 is skipped
  };
  for (const Case& c : cases) {
    SaoInfo s;
    s.mode[0] = 1;
    s.band_pos[0] = c.pos;
    s.band_delta[0] = c.delta;
    for (int k = 0; k < 4; ++k) s.offset[0][k] = c.offsets[k];
    const PictureInfo info = four_ctus(s);
    Frame f = flat_frame(64, 64, c.sample, 128);
    LoopFilterParams p;
    p.patch_height_lcu = 2;
    p.patch_sao = {1};
    sao_picture(f, info, p);
    // The first CTU's region is (0, 0) .. (28, 28).
    EXPECT_EQ(f.y[0], c.want) << int(c.pos) << " " << int(c.sample);
    EXPECT_EQ(f.y[27 * 64 + 27], c.want);
    EXPECT_EQ(f.y[28 * 64 + 27], c.sample);
    EXPECT_EQ(f.y[27 * 64 + 28], c.sample);
    EXPECT_EQ(f.u, std::vector<uint8_t>(32 * 32, 128));
  }
}

TEST(ExpectedSao, EdgeOffsetCategories) {
  SaoInfo s;
  s.mode[0] = 2;
  s.eo_class[0] = 0;  // horizontal neighbours
  s.offset[0][0] = 5;   // local minimum
  s.offset[0][1] = 2;   // below one neighbour, equal to the other
  s.offset[0][2] = -2;  // above one, equal to the other
  s.offset[0][3] = -6;  // local maximum
  const PictureInfo info = four_ctus(s);
  Frame f = flat_frame(64, 64, 100, 128);
  // Row 10: ... 100 [90] 100 100 [110] 100 [100 105 105] 100 ...
  uint8_t* row = f.y.data() + 10 * 64;
  row[5] = 90;
  row[8] = 110;
  row[11] = 105;
  row[12] = 105;
  LoopFilterParams p;
  p.patch_height_lcu = 2;
  p.patch_sao = {1};
  sao_picture(f, info, p);
  EXPECT_EQ(row[5], 95);   // minimum: +5
  EXPECT_EQ(row[4], 98);   // 100 next to 90 and 100: above one, equal to one
  EXPECT_EQ(row[8], 104);  // maximum: -6
  EXPECT_EQ(row[11], 103); // 105 between 100 and 105
  EXPECT_EQ(row[13], 102); // 100 between 105 and 100
  EXPECT_EQ(row[20], 100); // flat: nothing
  EXPECT_EQ(row[0], 100);  // the picture's first column has no left neighbour
}

// A CTU's offsets are applied under the flags of the patch of the CTU row
// below it: a patch with SAO off after one with SAO on leaves the first
// patch's last CTU row without SAO.
TEST(ExpectedSao, TheRowBelowDecidesUnderItsPatchFlags) {
  PictureInfo info;
  SaoInfo s;
  s.mode[0] = 1;
  s.offset[0][0] = 4;
  for (int k = 0; k < 6; ++k) {
    CtuInfo ctu;
    ctu.rx = k % 2;
    ctu.ry = k / 2;
    ctu.sao = s;
    info.ctus.push_back(ctu);
  }
  Frame f = flat_frame(64, 96, 3, 128);
  LoopFilterParams p;
  p.patch_height_lcu = 1;
  p.patch_sao = {1, 0, 1};
  sao_picture(f, info, p);
  EXPECT_EQ(f.y[10 * 64], 3);  // CTU row 0, applied by row 1 (patch 1): off
  EXPECT_EQ(f.y[27 * 64], 3);
  EXPECT_EQ(f.y[28 * 64], 7);  // CTU row 1 from 4 rows above it, applied by
  EXPECT_EQ(f.y[59 * 64], 7);  // row 2 (patch 2): on
  EXPECT_EQ(f.y[70 * 64], 7);  // the last row applies its own
}

// Each patch header carries its own SAO flags and QP: index u(8), QP flag
// u(1), QP u(7), the Y, Cb, Cr flags, then zero bits to the byte.
TEST(SvacCtuWriter, PatchHeadersCarryEachPatchsSaoFlagsAndQp) {
  SequenceHeader sh = make_sequence_header(64, 96);
  sh.sao_enable_flag = 1;
  sh.patch_height_minus1 = 0;
  Pps pps;
  pps.fixed_pic_qp_flag = 0;
  PictureOptions opt;
  opt.sao[0] = true;       // patches without an entry: Y only
  opt.patch_sao = {6, 0};  // Cb and Cr; none
  opt.patch_qps = {20, 45};
  opt.patch_qp = 33;
  opt.random_sao = true;
  PictureInfo info;
  const Frame f = make_test_frame(64, 96, 1);
  const std::vector<PatchData> patches = write_picture(sh, pps, opt, &f, &info);
  ASSERT_EQ(patches.size(), 3u);
  const int qp[3] = {20, 45, 33}, sao[3] = {0x3, 0x0, 0x4};
  for (int k = 0; k < 3; ++k) {
    const Bytes& b = patches[size_t(k)].rbsp;
    EXPECT_EQ(patches[size_t(k)].header_bytes, 3u);
    EXPECT_EQ(b[0], k);
    EXPECT_EQ(b[1], 0x80 | qp[k]);
    EXPECT_EQ(b[2], sao[k] << 5);
  }
  // No SAO syntax in the patch with SAO off: its CTUs' records stay off.
  for (const CtuInfo& ctu : info.ctus) {
    if (ctu.ry == 1) {
      EXPECT_EQ(ctu.sao.mode[0] | ctu.sao.mode[1] | ctu.sao.mode[2], 0);
    }
  }
  for (const CtuInfo& ctu : info.ctus)
    for (const CuInfo& cu : ctu.cus) EXPECT_EQ(cu.qp_luma, qp[ctu.ry]);
}

// The SAO syntax of a CTU read back from the writer's bin trace: the band
// offsets' second band position as the syntax codes it, for every value.
TEST(SvacCtuWriter, SecondBandPositionSyntax) {
  int seen = 0;  // bit d: a band offset with second position d was read
  for (uint32_t seed = 1; seed <= 300 && seen != 0x7FFF; ++seed) {
    SequenceHeader sh = make_sequence_header(32, 32);
    sh.sao_enable_flag = 1;
    PictureOptions opt;
    opt.sao[0] = true;
    opt.random_sao = true;
    opt.max_band_delta = 14;
    opt.seed = seed;
    opt.trace = true;
    PictureInfo info;
    const Frame f = make_test_frame(32, 32, seed);
    const std::vector<PatchData> patches = write_picture(sh, Pps(), opt, &f, &info);
    const std::vector<ScriptItem>& t = patches[0].trace;
    size_t i = 0;
    auto bypass = [&]() {
      EXPECT_EQ(t.at(i).kind, ScriptItem::kBypass);
      return t.at(i++).bin;
    };
    // The first CTU has no merge candidate: the mode (context 210, 1 off),
    // then a bypass bin (1 band).
    ASSERT_EQ(t.at(i).ctx, 210);
    if (t.at(i++).bin) continue;
    if (!bypass()) continue;
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(t.at(i).ctx, 211);
      if (t.at(i++).bin) continue;
      int zeros = 0;
      while (zeros < 6 && !bypass()) ++zeros;
      bypass();  // sign
    }
    int pos = 0;
    for (int k = 0; k < 5; ++k) pos |= bypass() << k;
    int zeros = 0;
    while (zeros < 3 && !bypass()) ++zeros;
    const int len = zeros + 1;
    int d = (1 << len) - 2;
    if (len < 4) {
      int v = 0;
      for (int k = 0; k < len; ++k) v = v << 1 | bypass();
      d += v;
    }
    EXPECT_EQ(info.ctus[0].sao.mode[0], 1);
    EXPECT_EQ(pos, info.ctus[0].sao.band_pos[0]);
    EXPECT_EQ(d, info.ctus[0].sao.band_delta[0]) << "seed " << seed;
    seen |= 1 << d;
  }
  EXPECT_EQ(seen, 0x7FFF);  // 0..14
}

TEST(ExpectedMotion, EachCuPredictsFromItsReference) {
  const Frame a = flat_frame(32, 32, 10, 20), b = flat_frame(32, 32, 30, 40);
  PictureInfo info;
  info.ctus.resize(1);
  CuInfo left = cu_at(0, 0, 16, kPredInter, 32), right = cu_at(16, 0, 16, kPredInter, 32);
  right.pu[0].ref_idx = 1;
  info.ctus[0].cus = {left, right};
  const Frame out = predict_motion(std::vector<const Frame*>{&a, &b}, info);
  EXPECT_EQ(out.y[0], 10);
  EXPECT_EQ(out.y[16], 30);
  EXPECT_EQ(out.u[0], 20);
  EXPECT_EQ(out.u[8], 40);
  EXPECT_EQ(out.y[16 * 32], 10);  // not covered: the first reference
}

}  // namespace
