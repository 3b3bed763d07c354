// A small SBAC bin reader for the writer's own tests, written from the engine's
// procedures (start, context bin, bypass bin, terminating bin). It checks the
// encoder; it is not the decoder and shares nothing with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace svac3enc_test {

// Decodes bins from a byte buffer that the caller must keep alive. After start() loads value,
// bin(), bypass() and terminate() split range and compare value, held at 256 times the scale of
// range, with the split. bits rises with each shift and tells when read() must add a byte. start()
// leaves the adapted ctx as it was.
class BinReader {
 public:
  BinReader(const uint8_t* data, size_t size, int picture_type) : d_(data), n_(size) {
    fast_ = picture_type == 1 ? 0 : 3;
    maxc_ = picture_type == 1 ? 8 : 16;
    for (uint32_t& c : ctx) c = 0x001FFFFE;
  }
  // Start at the current position; bytes past the end read as zero.
  void start() {
    range = 511;
    value = ((uint32_t(at(pos)) << 8) + at(pos + 1)) << 1;
    bits = -7;
    pos += 2;
  }
  int bin(int i) {
    uint32_t& w = ctx[i];
    uint32_t mps = w & 1, p2 = (w >> 1) & 1023, p1 = (w >> 11) & 1023, cnt = (w >> 21) & 31;
    uint32_t p = (p1 + p2 + 1) >> 1;
    // Keeps lps at least 1, so the LPS branch never gets an empty range.
    if (p < 6) p = 6;
    const uint32_t lps = p >> 2;
    const uint32_t rmps = range - lps;
    const int s = rmps < 256;
    const uint32_t base = rmps | 256;
    const uint32_t t = base << (8 - s);
    const bool fast = cnt < uint32_t(fast_);
    int b;
    if (value < t) {
      b = int(mps);
      range = base;
      if (s) {
        value <<= 1;
        if (++bits >= 0) read();
      }
      p1 = p1 - (p1 >> (fast ? 3 : 4)) - (p1 >> (fast ? 5 : 6));
      // p2 copies p1 until cnt reaches maxc_, then adapts by itself, more slowly.
      p2 = cnt == uint32_t(maxc_) ? p2 - (p2 >> 6) - (p2 >> 8) : p1;
      if (cnt == 0) cnt = 1;
    } else {
      b = int(1 - mps);
      // With range 300 and lps 50, s is 1 and base 506: rlps is 94, n is 2 and range becomes 376.
      const uint32_t rlps = (range << s) - base;
      int hb = 0;
      while ((rlps >> (hb + 1)) != 0) ++hb;
      const int n = 8 - hb;
      range = rlps << n;
      value = (value - t) << (n + s);
      // A shift of up to 9 can need two bytes; the pos test ends the loop once read() has no data
      // left to add.
      bits += n + s;
      while (bits >= 0 && pos < n_) read();
      p1 += fast ? 197 : 95;
      if (cnt == uint32_t(maxc_)) p2 += 23;
      else {
        p2 = p1;
        cnt = (cnt + 1) & 31;
      }
      bool flip = false;
      // Mirrors an estimate above one half: 1023 + 95 = 1118 becomes 929.
      if (p1 > 1023) { p1 = 2047 - p1; flip = true; }
      if (p2 > 1023) { p2 = 2047 - p2; flip = true; }
      if (flip) mps ^= 1;
    }
    w = (w & 0xFC000000u) | (cnt << 21) | (p1 << 11) | (p2 << 1) | mps;
    return b;
  }
  int bypass() {
    const uint32_t t = range << 7;
    int b = 0;
    if (value >= t) {
      b = 1;
      value -= t;
    }
    value <<= 1;
    if (++bits >= 0) read();
    return b;
  }
  int terminate() {
    const uint32_t rmps = range - 1;
    const int s = rmps < 256;
    const uint32_t base = rmps | 256;
    const uint32_t t = base << (8 - s);
    if (value < t) {
      range = base;
      if (s) {
        value <<= 1;
        if (++bits >= 0) read();
      }
      return 0;
    }
    range = 256;
    value = (value - t) << (8 + s);
    // Stopping at bits == 0 leaves the next byte unread, so pos points at it for raw() or start().
    bits += 8 + s;
    while (bits > 0 && pos < n_) read();
    return 1;
  }
  uint8_t raw() { return at(pos++); }

  size_t pos = 0;
  uint32_t range = 0, value = 0;
  int bits = 0;
  uint32_t ctx[212];

 private:
  uint8_t at(size_t i) const { return i < n_ ? d_[i] : 0; }
  void read() {
    if (pos < n_) {
      value += uint32_t(d_[pos++]) << bits;
      bits -= 8;
    }
  }
  const uint8_t* d_;
  size_t n_;
  int fast_, maxc_;
};

}  // namespace svac3enc_test
