// Bit writer, emulation prevention, NAL packing and header layout, against
// hand-computed bytes and a small reader written from the bit-reader rules.
#include <gtest/gtest.h>

#include <random>

#include "svac3enc.h"

using svac3enc::BitWriter;
using svac3enc::Bytes;

namespace {

// MSB-first reader for the tests (zeros past the end).
struct Bits {
  const Bytes& b;
  size_t pos = 0;
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos)
      v = (v << 1) | (pos / 8 < b.size() ? (b[pos / 8] >> (7 - pos % 8)) & 1u : 0u);
    return v;
  }
  uint32_t ue() {
    int z = 0;
    while (u(1) == 0) ++z;
    return uint32_t((uint64_t(1) << z) - 1 + (z ? u(z) : 0));
  }
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }
};

TEST(SvacBitWriter, HandVectors) {
  struct Row {
    const char* name;
    void (*write)(BitWriter&);
    Bytes expect;
  };
  const Row rows[] = {
      {"ue(0) + trailing", [](BitWriter& w) { w.ue(0); w.trailing_bits(); }, {0xC0}},
      {"ue(0), align", [](BitWriter& w) { w.ue(0); w.align(); }, {0x80}},
      {"ue(1), 5 zeros, trailing", [](BitWriter& w) { w.ue(1); w.u(0, 5); w.trailing_bits(); }, {0x40, 0x80}},
      {"se(-2)", [](BitWriter& w) { w.se(-2); w.align(); }, {0x28}},
      {"se(2) se(-1) se(0)", [](BitWriter& w) { w.se(2); w.se(-1); w.se(0); w.align(); }, {0x23, 0x80}},
      {"u32", [](BitWriter& w) { w.u(0x12345678u, 32); }, {0x12, 0x34, 0x56, 0x78}},
      {"u(3) u(14)", [](BitWriter& w) { w.u(5, 3); w.u(1920, 14); w.align(1); }, {0xA3, 0xC0, 0x7F}},
      {"ue(0xFFFFFFFE)", [](BitWriter& w) { w.ue(0xFFFFFFFEu); }, {0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}},
  };
  for (const Row& r : rows) {
    BitWriter w;
    r.write(w);
    EXPECT_EQ(w.take(), r.expect) << r.name;
  }
  BitWriter w;
  EXPECT_THROW(w.u(0, 33), std::invalid_argument);
  EXPECT_THROW(w.u(0, 0), std::invalid_argument);
}

TEST(SvacBitWriter, RandomFieldsRoundTrip) {
  std::mt19937 rng(42);
  for (int round = 0; round < 200; ++round) {
    struct F {
      int kind;
      int n;
      uint32_t v;
    };
    std::vector<F> fs;
    BitWriter w;
    for (int i = 0; i < 100; ++i) {
      F f{int(rng() % 3), 1 + int(rng() % 32), uint32_t(rng())};
      if (f.kind == 0) {
        if (f.n < 32) f.v &= (1u << f.n) - 1;
        w.u(f.v, f.n);
      } else if (f.kind == 1) {
        f.v >>= rng() % 32;
        if (f.v == 0xFFFFFFFFu) f.v = 7;
        w.ue(f.v);
      } else {
        f.v = uint32_t(int32_t(f.v) >> (rng() % 31 + 1));
        w.se(int32_t(f.v));
      }
      fs.push_back(f);
    }
    const size_t nbits = w.bit_count();
    w.trailing_bits();
    const Bytes b = w.take();
    Bits r{b};
    for (const F& f : fs) {
      if (f.kind == 0) ASSERT_EQ(r.u(f.n), f.v);
      else if (f.kind == 1) ASSERT_EQ(r.ue(), f.v);
      else ASSERT_EQ(r.se(), int32_t(f.v));
    }
    EXPECT_EQ(r.pos, nbits);
    EXPECT_EQ(r.u(1), 1u);
  }
}

TEST(SvacBitWriter, EmulationPreventionVectors) {
  struct Row {
    Bytes in, out;
  };
  const Row rows[] = {
      {{0, 0, 0}, {0, 0, 3, 0}},
      {{0, 0, 1}, {0, 0, 3, 1}},
      {{0, 0, 2}, {0, 0, 3, 2}},
      {{0, 0, 3}, {0, 0, 3, 3}},
      {{0, 0, 4}, {0, 0, 4}},
      {{0, 0, 0, 0}, {0, 0, 3, 0, 0}},
      {{0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0, 0}},
      {{0, 0, 0, 3}, {0, 0, 3, 0, 3}},
      {{1, 0, 0}, {1, 0, 0}},
      {{0, 0}, {0, 0}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(svac3enc::insert_emulation_prevention(r.in), r.out);
    EXPECT_EQ(svac3enc::remove_emulation_prevention(r.out.data(), r.out.size()), r.in);
  }
}

// Payloads full of zeros and small bytes: escaped data never holds 00 00 0x
// with x <= 3 other than the escape itself, so no start code can appear, and
// removal gives the payload back.
TEST(SvacBitWriter, EmulationPreventionOnZeroPayloads) {
  std::mt19937 rng(3);
  for (int round = 0; round < 500; ++round) {
    Bytes p(rng() % 300);
    for (uint8_t& b : p) b = rng() % 3 ? 0 : uint8_t(rng() % 5);
    const Bytes e = svac3enc::insert_emulation_prevention(p);
    for (size_t i = 2; i < e.size(); ++i)
      if (e[i - 2] == 0 && e[i - 1] == 0) {
        ASSERT_GE(e[i], 3) << "round " << round << " at " << i;
        if (e[i] == 3) {
          ASSERT_TRUE(i + 1 < e.size() && e[i + 1] <= 3);
        }
      }
    ASSERT_EQ(svac3enc::remove_emulation_prevention(e.data(), e.size()), p);
    const Bytes unit = svac3enc::nal_unit(svac3enc::kNalPatch, p);
    for (size_t i = 4; i + 3 < unit.size(); ++i)
      ASSERT_FALSE(unit[i] == 0 && unit[i + 1] == 0 && (unit[i + 2] == 1 || unit[i + 2] == 0) &&
                   (unit[i + 2] == 1 || unit[i + 3] == 1))
          << "start code inside the unit, round " << round;
  }
}

TEST(SvacBitWriter, NalHeaderLayout) {
  svac3enc::NalHeader h;
  h.field2 = 3;
  h.field3 = 1;
  h.nal_unit_type = 7;
  EXPECT_EQ(svac3enc::nal_unit(h, {0x30}), (Bytes{0, 0, 0, 1, 0x1C, 0x07, 0x30}));
  h = svac3enc::NalHeader();
  h.forbidden_zero_bit = 1;
  h.field1 = 3;
  h.field4 = 3;
  h.field5 = 7;
  h.nal_unit_type = 31;
  EXPECT_EQ(svac3enc::nal_unit(h, {}), (Bytes{0, 0, 0, 1, 0xE3, 0xFF}));
}

// The sequence header's flag byte is where the NAL layer looks for the
// library flags (the unit's 5th byte), and the sizes sit after them.
TEST(SvacHeaders, SequenceHeaderLayout) {
  svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(1920, 1080);
  EXPECT_EQ(sh.pic_width_in_luma, 1920u);
  EXPECT_EQ(sh.pic_height_in_luma, 1088u);
  EXPECT_EQ(sh.patch_width_minus1, 59u);
  EXPECT_EQ(sh.patch_height_minus1, 33u);
  struct Row {
    uint32_t enable, stream, mode;
    uint8_t flag_byte;
  };
  const Row rows[] = {{0, 0, 0, 0x80}, {0, 1, 0, 0xA0}, {1, 0, 0, 0xC0}, {1, 0, 3, 0xCC}};
  for (const Row& r : rows) {
    sh.library_picture_enable_flag = r.enable;
    sh.library_stream_flag = r.stream;
    sh.library_mode_bits = r.mode;
    const Bytes unit = svac3enc::nal_unit(svac3enc::kNalSequenceHeader, svac3enc::write_sequence_header(sh));
    EXPECT_EQ(unit[4 + 2], 0x30);
    EXPECT_EQ(unit[4 + 4] & 0xEC, r.flag_byte);
    const Bytes rbsp = svac3enc::write_sequence_header(sh);
    Bits b{rbsp};
    b.u(16 + 3 + (r.enable ? 3 : 0) + 1);
    EXPECT_EQ(b.u(14), 1920u);
    EXPECT_EQ(b.u(14), 1080u);
    EXPECT_EQ(b.u(14), 1920u);
    EXPECT_EQ(b.u(14), 1088u);
    EXPECT_EQ(b.u(2), 1u);
    EXPECT_EQ(b.u(3), 1u);
    EXPECT_NE(rbsp.back(), 0);  // the marker bit ends the unit
  }
}

TEST(SvacHeaders, ReferenceListsAndSei) {
  const svac3enc::RefPicListSet s = svac3enc::RefPicListSet::from_distances({1, 3, 2});
  ASSERT_EQ(s.entries.size(), 3u);
  EXPECT_EQ(s.entries[0].value, 1);
  EXPECT_EQ(s.entries[1].value, 2);
  EXPECT_EQ(s.entries[2].value, -1);
  // Payload type and size as 255-runs; trailing bits end the unit.
  svac3enc::SeiMessage m;
  m.payload_type = 16;
  m.payload = Bytes(300, 0xAB);
  const Bytes sei = svac3enc::write_sei({m});
  ASSERT_EQ(sei.size(), 1 + 2 + 300 + 1u);
  EXPECT_EQ(sei[0], 16);
  EXPECT_EQ(sei[1], 255);
  EXPECT_EQ(sei[2], 45);
  EXPECT_EQ(sei.back(), 0x80);
}

// The picture header starts with doi; a P picture's list choice adds nothing
// with a single list set.
TEST(SvacHeaders, PictureHeaderStartsWithDoi) {
  const svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(128, 128);
  const svac3enc::Pps pps;
  for (uint32_t doi : {0u, 1u, 254u, 255u}) {
    svac3enc::PictureHeader ph;
    ph.doi = doi;
    ph.picture_coding_type = svac3enc::kPictureP;
    const Bytes b = svac3enc::write_picture_header(ph, sh, pps);
    Bits r{b};
    EXPECT_EQ(r.u(8), doi);
    EXPECT_EQ(r.u(2), 2u);
    r.u(1 + 32);
    EXPECT_EQ(r.ue(), 0u);    // the field under low_delay
    EXPECT_EQ(r.u(1), 1u);    // list 0 from the sequence sets (one set: no
                              // index; list 1 follows list 0, nothing coded)
    EXPECT_EQ(r.u(1), 0u);    // no override
    EXPECT_EQ(r.u(7), 32u);   // picture_qp
  }
}

}  // namespace
