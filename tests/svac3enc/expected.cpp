// Expected pictures: what the decoder must reconstruct for the pictures the
// writer makes, modelled sample by sample (no SIMD, no shared tables).
#include "svac3enc.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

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

// 32 * sqrt(2) * cos(m * pi / 64) rounded, m = 1..31.
constexpr int kCos[32] = {0, 45, 45, 45, 44, 44, 43, 43, 42, 41, 40, 39, 38, 36, 35, 34, 32,
                          30, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 4, 2};

}  // namespace

int transform_coefficient(int n, int k, int pos) {
  if (k == 0) return 32;
  int m = ((2 * pos + 1) * k * (32 / n)) % 128;
  if (m > 64) m = 128 - m;
  return m < 32 ? kCos[m] : -kCos[64 - m];
}

void iqit(uint8_t* dst, int stride, const int16_t* coef, int log2_size, int qp) {
  iqit_rect(dst, stride, coef, 1 << log2_size, 1 << log2_size, qp);
}

namespace {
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
  return predict_motion(std::vector<const Frame*>{&ref}, info);
}

Frame predict_motion(const std::vector<const Frame*>& refs, const PictureInfo& info) {
  Frame out = *refs.at(0);
  const int W = out.width, H = out.height, cw = W / 2, ch = H / 2;
  for (const CtuInfo& ctu : info.ctus)
    for (const CuInfo& cu : ctu.cus) {
      if (cu.pred_mode != kPredInter && cu.pred_mode != kPredSkip) continue;
      const Frame& ref = *refs.at(size_t(cu.pu[0].ref_idx));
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
  // The residual of the coded transform blocks, CU by CU in decode order: a
  // CU's coefficients follow those of the CTU's earlier CUs (chroma at a
  // quarter of the luma offset).
  for (const CtuInfo& ctu : info.ctus) {
    int coef_off = 0;
    size_t tu_at = 0;
    for (const CuInfo& cu : ctu.cus) {
      int off = coef_off;
      coef_off += cu.width * cu.height;
      const size_t first = tu_at;
      tu_at += size_t(cu.tu_count);
      if (cu.pred_mode != kPredInter) continue;
      for (size_t k = first; k < tu_at && k < ctu.tus.size(); ++k) {
        const TuInfo& tu = ctu.tus[k];
        const int s = 1 << tu.log2_size;
        if (s < 8) throw std::logic_error("svac3enc: no model for 4x4 inter transform blocks");
        if (tu.x0 + s > W || tu.y0 + s > H)
          throw std::logic_error("svac3enc: transform block beyond the picture");
        if (tu.cbf_y)
          iqit(out.y.data() + size_t(tu.y0) * size_t(W) + size_t(tu.x0), W, ctu.coef.data() + off,
               tu.log2_size, cu.qp_luma);
        const size_t c_at = size_t(tu.y0 / 2) * size_t(cw) + size_t(tu.x0 / 2);
        if (tu.cbf_cb)
          iqit(out.u.data() + c_at, cw, ctu.coef.data() + 1024 + off / 4, tu.log2_size - 1, cu.qp_cb);
        if (tu.cbf_cr)
          iqit(out.v.data() + c_at, cw, ctu.coef.data() + 1280 + off / 4, tu.log2_size - 1, cu.qp_cr);
        off += s * s;
      }
    }
  }
  return out;
}

}  // namespace svac3enc

namespace svac3enc {

// The CU and TU records of an intra picture as model blocks: one block per
// TU (square, 8x8 or more), PCM CUs whole; coefficients from the CTU buffer.
Frame reconstruct_intra(const PictureInfo& info, int width, int height, int patch_height_lcu) {
  PictureInfo blocks;
  uint32_t order = 0;
  for (const CtuInfo& ctu : info.ctus) {
    int off = 0;
    size_t tu_at = 0;
    for (const CuInfo& cu : ctu.cus) {
      ++order;
      const int cu_off = off;
      off += cu.width * cu.height;
      const size_t first = tu_at;
      tu_at += size_t(cu.tu_count);
      if (cu.pred_mode != kPredIntra) throw std::logic_error("svac3enc: intra model: inter CU");
      auto take = [&](BlockInfo& b, int loff, int coff) {
        const int n = b.width, m = n / 2;
        b.coef[0].assign(ctu.coef.begin() + loff, ctu.coef.begin() + loff + n * n);
        b.coef[1].assign(ctu.coef.begin() + 1024 + coff, ctu.coef.begin() + 1024 + coff + m * m);
        b.coef[2].assign(ctu.coef.begin() + 1280 + coff, ctu.coef.begin() + 1280 + coff + m * m);
      };
      BlockInfo b;
      b.order = order;
      b.qp[0] = cu.qp_luma;
      b.qp[1] = cu.qp_cb;
      b.qp[2] = cu.qp_cr;
      if (cu.pcm_flag) {
        b.x0 = cu.x0;
        b.y0 = cu.y0;
        b.width = b.height = cu.width;
        b.pcm_luma = true;
        b.pcm_chroma = cu.intra_chroma_mode == kIntraPcm;
        b.chroma_mode = cu.intra_chroma_mode;
        take(b, cu_off, cu_off / 4);
        // A PCM CU has no TU record: its chroma residual is whatever levels
        // the buffer holds (none where its flag is clear).
        for (int c = 1; c <= 2 && !b.pcm_chroma; ++c)
          b.cbf[c] = std::any_of(b.coef[c].begin(), b.coef[c].end(), [](int16_t v) { return v != 0; });
        blocks.blocks.push_back(b);
        continue;
      }
      int loff = cu_off, coff = cu_off / 4;
      for (size_t k = first; k < tu_at; ++k) {
        const TuInfo& tu = ctu.tus[k];
        const int w = 1 << tu.log2_size;
        if (w < 8 || cu.part_type == 3) throw std::logic_error("svac3enc: intra model: 4x4 blocks");
        BlockInfo t = b;
        t.x0 = tu.x0;
        t.y0 = tu.y0;
        t.width = t.height = w;
        t.luma_mode = cu.intra_luma_mode[0];
        t.chroma_mode = cu.intra_chroma_mode;
        t.cbf[0] = tu.cbf_y;
        t.cbf[1] = tu.cbf_cb;
        t.cbf[2] = tu.cbf_cr;
        take(t, loff, coff);
        blocks.blocks.push_back(t);
        loff += w * w;
        coff += (w / 2) * (w / 2);
      }
    }
  }
  return reconstruct_picture(blocks, nullptr, width, height, patch_height_lcu);
}

}  // namespace svac3enc
