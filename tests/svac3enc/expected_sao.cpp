// Expected pictures: sample adaptive offset, modelled on the whole picture.
//
// The decoder applies a CTU's offsets one CTU behind its deblocking, from a
// copy of the deblocked samples; every sample it reads is deblocked by then,
// so this model reads a deblocked copy of the picture and writes the picture.
#include "svac3enc.h"

#include <algorithm>
#include <vector>

namespace svac3enc {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// The offset of a band-offset sample: bands start, start + 1, start + 2 + d,
// start + 3 + d (mod 32) take offsets 0..3.
int band_offset(const SaoInfo& s, int c, int sample) {
  const int band = sample >> 3;
  for (int k = 0; k < 4; ++k) {
    const int b = (s.band_pos[c] + k + (k >= 2 ? s.band_delta[c] : 0)) & 31;
    if (band == b) return s.offset[c][k];
  }
  return 0;
}

// Neighbour steps of the four edge classes: horizontal, vertical, 135 and
// 45 degrees.
constexpr int kEdgeStep[4][2][2] = {
    {{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};

}  // namespace

void sao_picture(Frame& pic, const PictureInfo& info, const LoopFilterParams& p) {
  const Frame deblocked = pic;
  const int wl = (pic.width + 31) / 32, hl = (pic.height + 31) / 32;
  const int ph = std::max(1, p.patch_height_lcu);
  for (const CtuInfo& ctu : info.ctus) {
    // The CTU row below applies this CTU's offsets (the last row its own),
    // under the SAO flags of its patch.
    const int caller_row = std::min(ctu.ry + 1, hl - 1);
    const size_t caller_patch = size_t(caller_row / ph);
    if (caller_patch >= p.patch_sao.size() || p.patch_sao[caller_patch] == 0) continue;
    const SaoInfo& s = ctu.sao;
    for (int c = 0; c < 3; ++c) {
      if (s.mode[c] == 0) continue;
      const int sh = c ? 1 : 0, size = 32 >> sh;
      const int w = pic.width >> sh, h = pic.height >> sh;
      const Bytes& src = c == 0 ? deblocked.y : c == 1 ? deblocked.u : deblocked.v;
      Bytes& dst = c == 0 ? pic.y : c == 1 ? pic.u : pic.v;
      const int X = ctu.rx * size, Y = ctu.ry * size;
      const int bw = std::min(size, w - X), bh = std::min(size, h - Y);
      const int left = ctu.rx == 0 ? X : X - 4, right = ctu.rx == wl - 1 ? X + bw : X + bw - 4;
      const int top = ctu.ry == 0 ? Y : Y - 4, bottom = ctu.ry == hl - 1 ? Y + bh : Y + bh - 4;
      auto S = [&](int x, int y) { return int(src[size_t(y) * size_t(w) + size_t(x)]); };
      auto patch = [&](int y) { return ((y << sh) / 32) / ph; };
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
          const int v = S(x, y);
          int off = 0;
          if (s.mode[c] == 1) {
            off = band_offset(s, c, v);
          } else {
            const auto& st = kEdgeStep[s.eo_class[c]];
            const int ax = x + st[0][0], ay = y + st[0][1], bx = x + st[1][0], by = y + st[1][1];
            // Neighbours outside the picture, or (without cross-patch
            // filtering) in another patch, leave the sample as deblocked.
            if (ax < 0 || bx < 0 || ax >= w || bx >= w || ay < 0 || by < 0 || ay >= h || by >= h)
              continue;
            if (!p.cross_patch && (patch(ay) != patch(y) || patch(by) != patch(y))) continue;
            const int e = sign(v - S(ax, ay)) + sign(v - S(bx, by));
            off = e == -2 ? s.offset[c][0] : e == -1 ? s.offset[c][1] : e == 1 ? s.offset[c][2]
                : e == 2 ? s.offset[c][3] : 0;
          }
          dst[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::clamp(v + off, 0, 255));
        }
    }
  }
}

}  // namespace svac3enc
