// Expected pictures: what the decoder must reconstruct for the pictures the
// writer makes, modelled sample by sample (no SIMD, no shared tables).
#include "svac3enc.h"

#include <algorithm>
#include <cstdlib>

namespace svac3enc {
namespace {

// Luma 8-tap filters (offsets -3..+4) of the quarter fractions 1..3.
constexpr int kLumaTaps[3][8] = {
    {-1, 4, -10, 57, 19, -7, 3, -1},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {-1, 3, -7, 19, 57, -10, 4, -1},
};
// Chroma 4-tap filters (offsets -1..+2) of the eighth fractions 1..7.
constexpr int kChromaTaps[7][4] = {
    {-4, 62, 6, 0}, {-6, 56, 15, -1}, {-5, 47, 25, -3}, {-4, 36, 36, -4},
    {-3, 25, 47, -5}, {-1, 15, 56, -6}, {0, 6, 62, -4},
};

int clip8(int v) { return std::clamp(v, 0, 255); }
int half(int v) { return v / 2; }  // truncates toward zero

}  // namespace

int mvp_median(int a, int b, int c) {
  if (a != 0 && b != 0 && c != 0) {
    const bool pa = a > 0, pb = b > 0, pc = c > 0;
    if (pa == pb && pb != pc) return half(a + b);
    if (pb == pc && pa != pb) return half(b + c);
    if (pa == pc && pa != pb) return half(a + c);
  }
  const int ab = std::abs(a - b), bc = std::abs(b - c), ac = std::abs(a - c);
  if (ab <= std::min(ac, bc)) return half(a + b);
  if (bc <= ac) return half(b + c);
  return half(a + c);
}

uint8_t interpolate(const uint8_t* plane, int w, int h, bool luma, int x, int y, int fx, int fy) {
  auto S = [&](int r, int c) {
    return int(plane[size_t(std::clamp(y + r, 0, h - 1)) * size_t(w) + size_t(std::clamp(x + c, 0, w - 1))]);
  };
  const int n = luma ? 8 : 4, o = luma ? 3 : 1;
  auto tap = [&](int f, int k) { return luma ? kLumaTaps[f - 1][k] : kChromaTaps[f - 1][k]; };
  if (fx == 0 && fy == 0) return uint8_t(S(0, 0));
  if (fy == 0) {
    int sum = 0;
    for (int k = 0; k < n; ++k) sum += tap(fx, k) * S(0, k - o);
    return uint8_t(clip8((sum + 32) >> 6));
  }
  if (fx == 0) {
    int sum = 0;
    for (int k = 0; k < n; ++k) sum += tap(fy, k) * S(k - o, 0);
    return uint8_t(clip8((sum + 32) >> 6));
  }
  // Two passes: horizontal sums unrounded, then vertical, >> 6, then rounded.
  int v = 0;
  for (int k = 0; k < n; ++k) {
    int hs = 0;
    for (int j = 0; j < n; ++j) hs += tap(fx, j) * S(k - o, j - o);
    v += tap(fy, k) * hs;
  }
  const int t = v >> 6;
  return uint8_t(clip8((t + 32) >> 6));
}

Frame predict_motion(const Frame& ref, const PictureInfo& info) {
  Frame out = ref;
  const int W = ref.width, H = ref.height, cw = W / 2, ch = H / 2;
  for (const CtuInfo& ctu : info.ctus)
    for (const CuInfo& cu : ctu.cus) {
      if (cu.pred_mode != kPredInter && cu.pred_mode != kPredSkip) continue;
      const int x0 = cu.x0, y0 = cu.y0;
      // The decoder clips the vector so that every read stays in the
      // reference's margins; inside them samples repeat the edge.
      const int mvx = std::clamp(cu.mv_x, 4 * (-39 - x0), 4 * (W - x0) + 28);
      const int mvy = std::clamp(cu.mv_y, 4 * (-39 - y0), 4 * (H - y0) + 28);
      for (int j = 0; j < cu.height; ++j)
        for (int i = 0; i < cu.width; ++i) {
          const int x = x0 + i, y = y0 + j;
          if (x >= W || y >= H) continue;
          out.y[size_t(y) * size_t(W) + size_t(x)] =
              interpolate(ref.y.data(), W, H, true, x + (mvx >> 2), y + (mvy >> 2), mvx & 3, mvy & 3);
        }
      for (int j = 0; j < cu.height / 2; ++j)
        for (int i = 0; i < cu.width / 2; ++i) {
          const int x = x0 / 2 + i, y = y0 / 2 + j;
          if (x >= cw || y >= ch) continue;
          const size_t at = size_t(y) * size_t(cw) + size_t(x);
          const int px = x + (mvx >> 3), py = y + (mvy >> 3);
          out.u[at] = interpolate(ref.u.data(), cw, ch, false, px, py, mvx & 7, mvy & 7);
          out.v[at] = interpolate(ref.v.data(), cw, ch, false, px, py, mvx & 7, mvy & 7);
        }
    }
  return out;
}

}  // namespace svac3enc
