// The arithmetic encoder against an independent bin reader and against values
// worked by hand from the engine's formulas.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "replay.h"
#include "svac3enc.h"

using svac3enc::ScriptItem;
using svac3enc::SbacEncoder;
using svac3enc_test::BinReader;

namespace {

uint32_t word(uint32_t cnt, uint32_t p1, uint32_t p2, uint32_t mps) {
  return (cnt << 21) | (p1 << 11) | (p2 << 1) | mps;
}

TEST(SvacSbacEncoder, ReaderStartOnTwoBytes) {
  const uint8_t b[] = {0x12, 0x34};
  BinReader r(b, 2, 1);
  r.start();
  EXPECT_EQ(r.range, 511u);
  EXPECT_EQ(r.value, 0x2468u);
  EXPECT_EQ(r.bits, -7);
  EXPECT_EQ(r.pos, 2u);
}

// Context words after one bin on a fresh context, worked from the update rule:
// lps = (1023 + 1023 + 1) >> 1 >> 2 = 255; an MPS in an I picture shrinks p1 by
// p1 >> 4 and p1 >> 6 (1023 -> 945), p2 follows, cnt 0 -> 1; an LPS adds 95 (P: 197
// while cnt < 3) and mirrors above 1023, flipping mps.
TEST(SvacSbacEncoder, ContextUpdateWorkedValues) {
  struct Row {
    int picture_type;
    int bin;
    uint32_t expect;
  };
  const Row rows[] = {
      {1, 0, word(1, 945, 945, 0)},
      {1, 1, word(1, 2047 - 1118, 2047 - 1118, 1)},
      // P: fast adaptation (cnt 0 < 3): 1023 - 127 - 31 = 865; LPS 1023 + 197.
      {2, 0, word(1, 865, 865, 0)},
      {2, 1, word(1, 2047 - 1220, 2047 - 1220, 1)},
  };
  for (const Row& r : rows) {
    SbacEncoder e(r.picture_type);
    e.encode_bin(5, r.bin);
    EXPECT_EQ(e.context(5), r.expect) << "type " << r.picture_type << " bin " << r.bin;
    EXPECT_EQ(e.context(6), svac3enc::kContextInit);
  }
  // cnt at max_count (8 in I pictures): an LPS adds 23 to p2 and keeps cnt;
  // p1 1000 + 95 mirrors to 952 and mps flips, p2 stays unmirrored.
  SbacEncoder e(1);
  e.set_context(7, 0xFC000000u | word(8, 1000, 500, 0));
  e.encode_bin(7, 1);
  EXPECT_EQ(e.context(7), 0xFC000000u | word(8, 952, 523, 1));
  // ...and an MPS shrinks p2 by p2 >> 6 and p2 >> 8.
  e.set_context(8, word(8, 400, 600, 1));
  e.encode_bin(8, 1);
  EXPECT_EQ(e.context(8), word(8, 400 - 25 - 6, 600 - 9 - 2, 1));
}

// Range and byte counter through a few bins, worked by hand: from 511 an MPS
// of a fresh context (lps 255) leaves 256 without a shift; an LPS leaves
// rLPS 255 << 1 = 510 with one shift (bits -7 -> -6); bypass bins shift once
// each and take a byte when bits reaches 0; a terminating 0 at range 256 has
// rMPS 255 < 256: one shift.
TEST(SvacSbacEncoder, RangeAndByteCounterByHand) {
  SbacEncoder a(1);
  a.encode_bin(0, 0);
  EXPECT_EQ(a.range(), 256u);
  EXPECT_EQ(a.decoder_bits(), -7);
  a.encode_terminate(0);  // rMPS 255: s = 1, range 511, one shift
  EXPECT_EQ(a.range(), 511u);
  EXPECT_EQ(a.decoder_bits(), -6);
  SbacEncoder b(1);
  b.encode_bin(0, 1);
  EXPECT_EQ(b.range(), 510u);
  EXPECT_EQ(b.decoder_bits(), -6);
  EXPECT_EQ(b.segment_consumed(), 2u);
  for (int i = 0; i < 5; ++i) b.encode_bypass(1);
  EXPECT_EQ(b.decoder_bits(), -1);
  EXPECT_EQ(b.segment_consumed(), 2u);
  b.encode_bypass(0);  // bits 0: a byte is read
  EXPECT_EQ(b.decoder_bits(), -8);
  EXPECT_EQ(b.segment_consumed(), 3u);
  EXPECT_EQ(b.range(), 510u);
}

// A lone terminating 1: low = 510 << 8, eight shifts, one byte read (bits 1 ->
// -7): three bytes FF 00 00, the last made non-zero -> FF 00 01.
TEST(SvacSbacEncoder, TerminatingOneAloneByHand) {
  const svac3enc::ScriptResult r = svac3enc::encode_script({{ScriptItem::kTerminate, 0, 1, {}}});
  EXPECT_EQ(r.bytes, (svac3enc::Bytes{0xFF, 0x00, 0x01}));
  ASSERT_EQ(r.segment_ends.size(), 1u);
  EXPECT_EQ(r.segment_ends[0], 3u);
}

// Long random mixes: every bin decodes back and every raw run starts at the
// reader's byte pointer, in both picture types, after terminating 1s, after
// ordinary bins (the chroma-only PCM point) and at empty raw runs (restarts).
TEST(SvacSbacEncoder, RandomScriptsRoundTrip) {
  std::mt19937 rng(20261226);
  for (int round = 0; round < 300; ++round) {
    const int type = 1 + int(rng() % 2);
    std::vector<ScriptItem> items;
    const int n = 1 + int(rng() % 3000);
    // Skewed contexts, so the MPS runs long and the range renormalises rarely.
    std::vector<int> bias(212);
    for (int& b : bias) b = int(rng() % 100);
    for (int i = 0; i < n; ++i) {
      const int k = int(rng() % 100);
      ScriptItem it;
      if (k < 70) {
        it.kind = ScriptItem::kContext;
        it.ctx = int(rng() % 212);
        it.bin = int(rng() % 100) < bias[size_t(it.ctx)];
      } else if (k < 92) {
        it.kind = ScriptItem::kBypass;
        it.bin = int(rng() % 2);
      } else if (k < 96) {
        it.kind = ScriptItem::kTerminate;
        it.bin = 0;
      } else {
        if (k <= 97) items.push_back({ScriptItem::kTerminate, 0, 1, {}});
        it.kind = ScriptItem::kRaw;
        const size_t len = rng() % 5 == 0 ? 0 : rng() % 40;
        for (size_t j = 0; j < len; ++j) it.raw.push_back(uint8_t(rng() % 4 == 0 ? 0 : rng()));
      }
      items.push_back(it);
    }
    const svac3enc::ScriptResult r = svac3enc::encode_script(items, type);
    std::vector<size_t> ends;
    ASSERT_TRUE(svac3enc_test::replay(r.bytes.data(), r.bytes.size(), items, type, &ends))
        << "round " << round;
    EXPECT_EQ(ends, r.segment_ends) << "round " << round;
    EXPECT_EQ(r.segment_ends.back(), r.bytes.size());
    ASSERT_GE(r.bytes.size(), 2u);
    EXPECT_NE(r.bytes.back(), 0) << "round " << round;
  }
}

// Long runs of one kind stress the carry into settled bits (LPS after MPS
// runs) and the bypass-only window.
TEST(SvacSbacEncoder, CarryAndLongRuns) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    std::vector<ScriptItem> items;
    for (int i = 0; i < 20000; ++i) {
      ScriptItem it;
      if (round % 2) {
        it.kind = ScriptItem::kBypass;
        it.bin = (i / 97) % 2 ? 1 : int(rng() % 50 == 0);
      } else {
        it.kind = ScriptItem::kContext;
        it.ctx = int(rng() % 3);
        it.bin = int(rng() % 200 == 0);
      }
      items.push_back(it);
    }
    items.push_back({ScriptItem::kTerminate, 0, 1, {}});
    const svac3enc::ScriptResult r = svac3enc::encode_script(items, 2);
    ASSERT_TRUE(svac3enc_test::replay(r.bytes.data(), r.bytes.size(), items, 2));
  }
}

TEST(SvacSbacEncoder, BinAfterTerminatingOneIsRefused) {
  SbacEncoder e(1);
  e.encode_terminate(1);
  EXPECT_THROW(e.encode_bin(0, 0), std::logic_error);
  EXPECT_THROW(e.encode_bypass(0), std::logic_error);
  e.put_raw(nullptr, 0);
  e.encode_bin(0, 0);  // a new segment
  EXPECT_THROW(svac3enc::encode_script({{ScriptItem::kTerminate, 0, 1, {}}, {ScriptItem::kBypass, 0, 1, {}}}),
               std::logic_error);
}

}  // namespace

namespace {

// Coefficient blocks whose bins are worked by hand from the scan-region syntax.
TEST(SvacSrccWriter, BlocksByHand) {
  using K = ScriptItem::Kind;
  struct Row {
    const char* name;
    int n;
    bool luma, intra;
    std::vector<std::pair<int, int>> pos;  // (raster index, level)
    std::vector<std::array<int, 3>> bins;  // kind, ctx, bin
    int extent, width;
  };
  const int C = K::kContext, B = K::kBypass;
  const std::vector<Row> rows = {
      // (0,0) = 1: region 0, 0 (one 0-bin each); inferred significance; gt1 0
      // (first coefficient: increment 0); sign.
      {"4x4 dc 1", 4, true, true, {{0, 1}}, {{C, 130, 0}, {C, 158, 0}, {C, 108, 0}, {B, 0, 0}}, 1, 4},
      // (0,0) = -5: gt1 1, gt2 1, remainder 2 = EG0 "0 1 1", sign 1.
      {"4x4 dc -5", 4, true, true, {{0, -5}},
       {{C, 130, 0}, {C, 158, 0}, {C, 108, 1}, {C, 108, 1}, {B, 0, 0}, {B, 0, 1}, {B, 0, 1}, {B, 0, 1}}, 1, 4},
      // Chroma 4x4, (1,0) = 1 and (0,0) = 2: sr_x 1 ("1 0" at 155, 156), sr_y 0 (183);
      // scan (0,0), (1,0): (1,0), in the last column at y 0, is inferred; (0,0)
      // gets a bin (a level was found in the last row), increment I + 1 with
      // I = 1 -> 101. gt1 of (1,0): first -> 125; of (0,0): P 0 -> 126, 1, then
      // gt2 at 126, 0. Signs.
      {"chroma 4x4", 4, false, true, {{1, 1}, {0, 2}},
       {{C, 155, 1}, {C, 156, 0}, {C, 183, 0}, {C, 101, 1}, {C, 125, 0}, {C, 126, 1}, {C, 126, 0},
        {B, 0, 0}, {B, 0, 0}}, 2, 4},
      // Intra luma 8x8, (2,1) = 1 and (0,0) = 2: sr_x 2 ("1 1 0" at 133, 133,
      // 134), sr_y 1 ("1 0" at 161); area 6 -> significance set 65. Scan (0,0)
      // (1,0) (0,1) (1,1) (2,0) (2,1). (2,1) last: 65 + 0. Then I = 1: (2,0)
      // x > hx -> +9; (1,1), (0,1) y > hy, not <= ty -> +9; (1,0) -> +5; (0,0)
      // -> +1. gt1 of (2,1): first -> 108; of (0,0): P 0 + 1 -> 109, 1; gt2
      // 109, 0. Signs.
      {"intra luma 8x8", 8, true, true, {{8 + 2, 1}, {0, 2}},
       {{C, 133, 1}, {C, 133, 1}, {C, 134, 0}, {C, 161, 1}, {C, 161, 0}, {C, 65, 1}, {C, 75, 0},
        {C, 75, 0}, {C, 75, 0}, {C, 71, 0}, {C, 67, 1}, {C, 108, 0}, {C, 109, 1}, {C, 109, 0},
        {B, 0, 0}, {B, 0, 0}}, 11, 4},
  };
  for (const Row& r : rows) {
    std::vector<int16_t> blk(size_t(r.n * r.n), 0);
    for (auto& p : r.pos) blk[size_t(p.first)] = int16_t(p.second);
    SbacEncoder e(1);
    std::vector<ScriptItem> trace;
    e.set_trace(&trace);
    svac3enc::TuInfo tu;
    svac3enc::write_srcc_block(e, blk.data(), r.n, r.luma, r.intra, r.luma ? 0 : 1, &tu);
    ASSERT_EQ(trace.size(), r.bins.size()) << r.name;
    for (size_t i = 0; i < trace.size(); ++i) {
      EXPECT_EQ(int(trace[i].kind), r.bins[i][0]) << r.name << " bin " << i;
      if (trace[i].kind == K::kContext) {
        EXPECT_EQ(trace[i].ctx, r.bins[i][1]) << r.name << " bin " << i;
      }
      EXPECT_EQ(trace[i].bin, r.bins[i][2]) << r.name << " bin " << i;
    }
    const int c = r.luma ? 0 : 1;
    EXPECT_EQ(tu.coef_extent[c], r.extent) << r.name;
    EXPECT_EQ(tu.region_width[c], r.width) << r.name;
  }
}

// A 32x32 luma region reaching column 24: nine 1-bins (contexts 130 + 10 +
// i / 2, no closing 0-bin at the maximum length), then three suffix bits 000.
TEST(SvacSrccWriter, LongRegionPrefix) {
  std::vector<int16_t> blk(32 * 32, 0);
  blk[24] = 1;
  SbacEncoder e(1);
  std::vector<ScriptItem> trace;
  e.set_trace(&trace);
  svac3enc::TuInfo tu;
  svac3enc::write_srcc_block(e, blk.data(), 32, true, false, 0, &tu);
  ASSERT_GE(trace.size(), 13u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(trace[size_t(i)].ctx, 140 + i / 2);
    EXPECT_EQ(trace[size_t(i)].bin, 1);
  }
  for (int i = 9; i < 12; ++i) {
    EXPECT_EQ(trace[size_t(i)].kind, ScriptItem::kBypass);
    EXPECT_EQ(trace[size_t(i)].bin, 0);
  }
  EXPECT_EQ(trace[12].ctx, 158 + 10);  // sr_y 0: one 0-bin
  EXPECT_EQ(tu.coef_extent[0], 25);
  EXPECT_EQ(tu.region_width[0], 28);
}

}  // namespace
