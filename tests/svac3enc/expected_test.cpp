// The models of the expected pictures against values worked by hand.
#include <gtest/gtest.h>

#include "svac3enc.h"

#include <vector>

using namespace svac3enc;

namespace {

TEST(ExpectedMotion, MedianOfThreeCandidates) {
  struct Case { int a, b, c, want; };
  const Case cases[] = {
      {-4, 6, 8, 7},   // one sign differs: half-sum of the two that agree
      {0, 6, 8, 7},    // a zero: the closest pair
      {1, 3, 5, 2},    // tie between (a, b) and (b, c) goes to (a, b)
      {-3, -4, 9, -3}, // -7 / 2 truncates toward zero
      {5, 0, 0, 0},    // two missing candidates count as 0
      {10, 2, 7, 8},   // closest pair (b, c)? |2-7| = 5 > |10-7| = 3: (a, c)
  };
  for (const Case& c : cases)
    EXPECT_EQ(mvp_median(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}

TEST(ExpectedMotion, InterpolationByHand) {
  const uint8_t ramp[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  // Luma at integer position 3: taps over samples 0..7.
  EXPECT_EQ(interpolate(ramp, 8, 1, true, 3, 0, 2, 0), 45);  // 2880 -> (2880 + 32) >> 6
  EXPECT_EQ(interpolate(ramp, 8, 1, true, 3, 0, 1, 0), 42);  // 2710
  EXPECT_EQ(interpolate(ramp, 8, 1, true, 3, 0, 3, 0), 48);  // 3050
  EXPECT_EQ(interpolate(ramp, 8, 1, true, 3, 0, 0, 0), 40);
  // The same row as a column: the vertical filter.
  EXPECT_EQ(interpolate(ramp, 1, 8, true, 0, 3, 0, 2), 45);
  // Chroma, fraction 4 at position 1: -40 + 720 + 1080 - 160 = 1600.
  EXPECT_EQ(interpolate(ramp, 8, 1, false, 1, 0, 4, 0), 25);
  // Chroma fraction 1 at position 0: the left neighbour repeats sample 0:
  // -40 + 620 + 120 + 0 = 700 -> 11.
  EXPECT_EQ(interpolate(ramp, 8, 1, false, 0, 0, 1, 0), 11);
  // Overshoot below 0 clips: -255 + 1020 - 2550 - 1785 + 765 - 255 = -3060.
  const uint8_t edge[8] = {255, 255, 255, 0, 0, 255, 255, 255};
  EXPECT_EQ(interpolate(edge, 8, 1, true, 3, 0, 1, 0), 0);
}

TEST(ExpectedMotion, TwoPassesOnAColumnConstantPlaneEqualTheHorizontalFilter) {
  // Every vertical tap row sums to 64 and the first pass is exact, so on rows
  // that repeat each other the two-pass result is the one-pass one.
  uint8_t plane[16 * 16];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) plane[y * 16 + x] = uint8_t((x * 37 + (x & 3) * 90) & 255);
  for (int fx = 1; fx < 4; ++fx)
    for (int fy = 1; fy < 4; ++fy)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(interpolate(plane, 16, 16, true, x, 8, fx, fy),
                  interpolate(plane, 16, 16, true, x, 8, fx, 0));
  for (int fx = 1; fx < 8; ++fx)
    for (int fy = 1; fy < 8; ++fy)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(interpolate(plane, 16, 16, false, x, 8, fx, fy),
                  interpolate(plane, 16, 16, false, x, 8, fx, 0));
}

// Dequantisation, transform and reconstruction of one block at a flat
// prediction, from values worked by hand.
TEST(ExpectedResidual, SingleCoefficientBlocks) {
  struct Case {
    int log2, qp, index, level, pred;
    std::vector<int> row0;  // the first row of the result (or all samples when one value)
  };
  const Case cases[] = {
      {2, 0, 0, 64, 100, {116}},                // DC 64 -> 2048
      {2, 0, 1, 64, 128, {149, 137, 120, 107}}, // horizontal frequency 1
      {3, 32, 0, 10, 100, {120}},               // 65535, shift 8: 2560
      {5, 0, 0, 64, 100, {102}},                // shift 13: 256
      {2, 0, 0, -1, 100, {100}},                // -32: nothing left
      {2, 63, 0, 32767, 128, {255}},            // the dequantiser saturates
      {2, 0, 0, -32768, 20, {0}},
  };
  for (const Case& c : cases) {
    const int n = 1 << c.log2;
    std::vector<int16_t> coef(size_t(n * n), 0);
    coef[size_t(c.index)] = int16_t(c.level);
    std::vector<uint8_t> pix(size_t(n * (n + 1)), uint8_t(c.pred));  // stride n + 1
    iqit(pix.data(), n + 1, coef.data(), c.log2, c.qp);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const int want = c.row0.size() == 1 ? c.row0[0] : c.row0[size_t(x)];
        EXPECT_EQ(pix[size_t(y * (n + 1) + x)], want) << "log2 " << c.log2 << " qp " << c.qp;
      }
    for (int y = 0; y < n; ++y) EXPECT_EQ(pix[size_t(y * (n + 1) + n)], c.pred);  // untouched
  }
  // Vertical frequency 1: the same values down every column.
  std::vector<int16_t> coef(16, 0);
  coef[4] = 64;
  std::vector<uint8_t> pix(16, 128);
  iqit(pix.data(), 4, coef.data(), 2, 0);
  const int col[4] = {149, 137, 120, 107};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pix[size_t(y * 4 + x)], col[y]);
}

TEST(ExpectedResidual, TransformRowsAndNesting) {
  const int m4[4][4] = {{32, 32, 32, 32}, {42, 17, -17, -42}, {32, -32, -32, 32}, {17, -42, 42, -17}};
  for (int k = 0; k < 4; ++k)
    for (int n = 0; n < 4; ++n) EXPECT_EQ(transform_coefficient(4, k, n), m4[k][n]);
  const int m8[8] = {44, 38, 25, 9, -9, -25, -38, -44};
  const int m16[16] = {45, 43, 40, 35, 29, 21, 13, 4, -4, -13, -21, -29, -35, -40, -43, -45};
  const int m32[16] = {45, 45, 44, 43, 41, 39, 36, 34, 30, 27, 23, 19, 15, 11, 7, 2};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(transform_coefficient(8, 1, n), m8[n]);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(transform_coefficient(16, 1, n), m16[n]);
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(transform_coefficient(32, 1, n), m32[n]);
    EXPECT_EQ(transform_coefficient(32, 1, 31 - n), -m32[n]);
  }
  for (int size = 4; size <= 16; size *= 2)
    for (int k = 0; k < size; ++k)
      for (int n = 0; n < size; ++n)
        EXPECT_EQ(transform_coefficient(size, k, n), transform_coefficient(2 * size, 2 * k, n));
}

// One CTU row of 8x8 CUs: PCM, then DC (left only), horizontal, vertical
// (nothing above: 128), and a picture whose first CU is plane (all 128).
TEST(ExpectedIntra, ReferencesAndModesByHand) {
  PictureInfo info;
  info.ctus.resize(1);
  CtuInfo& ctu = info.ctus[0];
  auto add = [&](int x0, int mode) {
    CuInfo cu;
    cu.x0 = x0;
    cu.width = cu.height = 8;
    cu.log2_size = 3;
    cu.intra_luma_mode[0] = cu.intra_chroma_mode = mode;
    cu.qp_luma = cu.qp_cb = cu.qp_cr = 32;
    if (mode == kIntraPcm) {
      cu.pcm_flag = 1;
    } else {
      cu.tu_count = 1;
      TuInfo tu;
      tu.x0 = x0;
      tu.log2_size = 3;
      ctu.tus.push_back(tu);
    }
    ctu.cus.push_back(cu);
  };
  add(0, kIntraPcm);
  add(8, 0);
  add(16, 24);
  add(24, 12);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) ctu.coef[size_t(v * 8 + u)] = int16_t(10 * u + v);
  for (int v = 0; v < 4; ++v)
    for (int u = 0; u < 4; ++u) {
      ctu.coef[size_t(1024 + v * 4 + u)] = int16_t(100 + u);
      ctu.coef[size_t(1280 + v * 4 + u)] = int16_t(200 - v);
    }
  const Frame f = reconstruct_intra(info, 32, 8, 1);
  for (int v = 0; v < 8; ++v) {
    EXPECT_EQ(f.y[size_t(v * 32 + 3)], 30 + v);  // PCM
    EXPECT_EQ(f.y[size_t(v * 32 + 9)], 74);      // (588 + 4) >> 3
    EXPECT_EQ(f.y[size_t(v * 32 + 20)], 74);     // horizontal from the DC block
    EXPECT_EQ(f.y[size_t(v * 32 + 30)], 128);    // vertical with no row above
  }
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(f.u[size_t(v * 16 + 5)], 103);
    EXPECT_EQ(f.v[size_t(v * 16 + 5)], 199);     // (794 + 2) >> 2
    EXPECT_EQ(f.v[size_t(v * 16 + 14)], 128);
  }
  PictureInfo plane = info;
  plane.ctus[0].cus.erase(plane.ctus[0].cus.begin());
  plane.ctus[0].cus[0].intra_luma_mode[0] = 1;
  plane.ctus[0].cus[0].intra_chroma_mode = 1;
  // The first CU now starts at x0 = 8 but nothing left of it was decoded: the
  // picture is rebuilt from x0 = 0 with a plane CU there.
  plane.ctus[0].cus[0].x0 = 0;
  plane.ctus[0].tus[0].x0 = 0;
  const Frame g = reconstruct_intra(plane, 32, 8, 1);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) EXPECT_EQ(g.y[size_t(v * 32 + u)], 128);
}

PictureInfo one_cu(int x0, int y0, int size, int mvx, int mvy) {
  PictureInfo info;
  info.ctus.resize(1);
  CuInfo cu;
  cu.x0 = x0;
  cu.y0 = y0;
  cu.width = cu.height = size;
  cu.pred_mode = kPredInter;
  cu.mv_x = mvx;
  cu.mv_y = mvy;
  info.ctus[0].cus.push_back(cu);
  return info;
}

TEST(ExpectedMotion, VectorsFarOutsideAreClippedToTheMargin) {
  const Frame ref = make_test_frame(64, 32, 3);
  // A CU at x0 = 16 with mv_x = -464 predicts as with -220 (4 x (-39 - 16)):
  // every sample repeats column 0.
  const Frame a = predict_motion(ref, one_cu(16, 0, 16, -464, 0));
  const Frame b = predict_motion(ref, one_cu(16, 0, 16, -220, 0));
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.u, b.u);
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) EXPECT_EQ(a.y[size_t(y * 64 + x)], ref.y[size_t(y * 64)]);
  // Whole-sample motion copies, chroma at the half sample of the same vector.
  const Frame c = predict_motion(ref, one_cu(0, 0, 16, 8, -4));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(c.y[size_t(y * 64 + x)], ref.y[size_t(std::max(y - 1, 0) * 64 + x + 2)]);
  EXPECT_EQ(c.u[0], interpolate(ref.u.data(), 32, 16, false, 1, -1, 0, 4));
}

TEST(ExpectedMotion, TheWriterCodesVectorsAgainstTheNeighbourPredictor) {
  SequenceHeader sh;
  sh.pic_width_in_luma = 96;
  sh.pic_height_in_luma = 64;
  sh.patch_height_minus1 = 1;  // one patch: the CTU row above is a neighbour
  Pps pps;
  PictureOptions po;
  po.mode = PictureMode::kMotion;
  po.picture_type = kPictureP;
  po.mv_script = {{12, -8}, {-4, 20}, {30, 2}, {1, 1}};
  PictureInfo info;
  write_picture(sh, pps, po, nullptr, &info);
  ASSERT_GE(info.ctus.size(), 4u);
  const CuInfo& c0 = info.ctus[0].cus[0];
  const CuInfo& c1 = info.ctus[1].cus[0];
  const CuInfo& c2 = info.ctus[2].cus[0];
  const CuInfo& c3 = info.ctus[3].cus[0];  // (0, 32): above (0, 0), above-right (32, 0)
  // No neighbour: the difference is the vector.
  EXPECT_EQ(c0.pu[0].mvd_x, 12);
  EXPECT_EQ(c0.pu[0].mvd_y, -8);
  // Only the left neighbour.
  EXPECT_EQ(c1.pu[0].mvd_x, -4 - 12);
  EXPECT_EQ(c1.pu[0].mvd_y, 20 + 8);
  EXPECT_EQ(c2.pu[0].mvd_x, 30 + 4);
  // Above and above-right, left missing (0): median(0, 12, -4) = 6 (closest
  // pair (a, b)? |0-12| = 12, |12+4| = 16, |0+4| = 4: (a, c) -> -2).
  EXPECT_EQ(c3.mv_x, 1);
  EXPECT_EQ(c3.pu[0].mvd_x, 1 - mvp_median(0, 12, -4));
  EXPECT_EQ(mvp_median(0, 12, -4), -2);
  EXPECT_EQ(c3.pu[0].mvd_y, 1 - mvp_median(0, -8, 20));
}

}  // namespace

namespace {

// A PCM row above and a PCM column to the left, then an 8x4 DC block at
// (4, 4): the sum of 8 above and 4 left samples times 4096 / 12 = 341.
TEST(ExpectedPicture, RectangularDcMultiplier) {
  PictureInfo info;
  auto pcm = [&](int x0, int y0, int w, int h, int luma, int chroma, uint32_t order) {
    BlockInfo b;
    b.x0 = x0;
    b.y0 = y0;
    b.width = w;
    b.height = h;
    b.pcm_luma = b.pcm_chroma = true;
    b.coef[0].assign(size_t(w * h), int16_t(luma));
    b.coef[1].assign(size_t(w * h / 4), int16_t(chroma));
    b.coef[2].assign(size_t(w * h / 4), int16_t(chroma + 1));
    b.order = order;
    info.blocks.push_back(b);
  };
  pcm(0, 0, 32, 4, 10, 50, 0);
  pcm(0, 4, 4, 28, 20, 60, 8);
  BlockInfo dc;
  dc.x0 = 4;
  dc.y0 = 4;
  dc.width = 8;
  dc.height = 4;
  dc.order = 15;
  info.blocks.push_back(dc);
  const Frame f = reconstruct_picture(info, nullptr, 32, 32, 1);
  // ((80 + 80 + 6) * 341) >> 12 = 13 (the mean is 13.3).
  EXPECT_EQ(f.y[size_t(4 * 32 + 4)], 13);
  EXPECT_EQ(f.y[size_t(7 * 32 + 11)], 13);
  // Chroma 4x2: ((4 x 50 + 2 x 60 + 3) * 682) >> 12 = 53; Cr 54.
  EXPECT_EQ(f.u[size_t(2 * 16 + 2)], 53);
  EXPECT_EQ(f.v[size_t(3 * 16 + 5)], 54);
}

// One DC level in an 8x4 block at QP 32: (65535 + 64) >> 7 = 512, then the
// 181/256 step (log2 8 + log2 4 is odd) gives 362, and the two passes
// ((362 x 32 + 16) >> 5, then (362 x 32 + 2048) >> 12) add 3; without the
// step they would add 4.
TEST(ExpectedPicture, RectangularDequantisationStep) {
  std::vector<uint8_t> pix(8 * 4, 100);
  std::vector<int16_t> coef(8 * 4, 0);
  coef[0] = 1;
  iqit_rect(pix.data(), 8, coef.data(), 8, 4, 32);
  for (uint8_t p : pix) EXPECT_EQ(p, 103);
  // 4x16: log2 sum 6 is even, L = 3, shift 8: (65535 + 128) >> 8 = 256,
  // passes (256 x 32 + 16) >> 5 = 256, (256 x 32 + 2048) >> 12 = 2.
  std::vector<uint8_t> tall(4 * 16, 100);
  std::vector<int16_t> c2(4 * 16, 0);
  c2[0] = 1;
  iqit_rect(tall.data(), 4, c2.data(), 4, 16, 32);
  for (uint8_t p : tall) EXPECT_EQ(p, 102);
  // The same level as a square 8x8 block through iqit().
  std::vector<uint8_t> sq(64, 100);
  std::vector<int16_t> c3(64, 0);
  c3[0] = 1;
  iqit(sq.data(), 8, c3.data(), 3, 32);
  for (uint8_t p : sq) EXPECT_EQ(p, 102);
}

}  // namespace
