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

constexpr int kDequantScale[64] = {
    32768, 36061, 38968, 42495, 46341, 50535, 55437, 60424,
    32932, 35734, 38968, 42495, 46177, 50535, 55109, 59933,
    65535, 35734, 38968, 42577, 46341, 50617, 55027, 60097,
    32809, 35734, 38968, 42454, 46382, 50576, 55109, 60056,
    65535, 35734, 38968, 42495, 46320, 50515, 55109, 60076,
    65535, 35744, 38968, 42495, 46341, 50535, 55099, 60087,
    65535, 35734, 38973, 42500, 46341, 50535, 55109, 60097,
    32771, 35734, 38965, 42497, 46341, 50535, 55109, 60099,
};
int dequant_shift(int qp) {
  return qp <= 7 ? 14 : qp <= 16 ? 13 : qp <= 23 ? 12 : qp <= 32 ? 11 : qp <= 40 ? 10
       : qp <= 48 ? 9 : qp <= 55 ? 8 : 7;
}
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
  const int n = 1 << log2_size;
  const int scale = kDequantScale[qp], shift = dequant_shift(qp) + log2_size - 6;
  std::vector<int> c(size_t(n) * size_t(n)), t(c.size());
  for (size_t i = 0; i < c.size(); ++i) {
    const int r = shift > 0 ? 1 << (shift - 1) : 0;
    c[i] = std::clamp((coef[i] * scale + r) >> shift, -32768, 32767);
  }
  for (int y = 0; y < n; ++y)
    for (int u = 0; u < n; ++u) {
      int sum = 0;
      for (int v = 0; v < n; ++v) sum += transform_coefficient(n, v, y) * c[size_t(v * n + u)];
      t[size_t(y * n + u)] = std::clamp((sum + 16) >> 5, -32768, 32767);
    }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      int sum = 0;
      for (int u = 0; u < n; ++u) sum += transform_coefficient(n, u, x) * t[size_t(y * n + u)];
      const int e = std::clamp((sum + 2048) >> 12, -256, 255);
      uint8_t& d = dst[size_t(y) * size_t(stride) + size_t(x)];
      d = uint8_t(clip8(d + e));
    }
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
namespace {

struct Avail {
  bool below_left = false, left = false, above_left = false, above = false, above_right = false;
};

class IntraModel {
 public:
  IntraModel(const PictureInfo& info, int width, int height, int patch_height_lcu,
             const Frame* inter = nullptr)
      : info_(info), W_(width), H_(height), ph_(std::max(1, patch_height_lcu)), inter_(inter) {
    out_.width = W_;
    out_.height = H_;
    out_.y.assign(size_t(W_) * size_t(H_), 0);
    out_.u.assign(size_t(W_ / 2) * size_t(H_ / 2), 0);
    out_.v.assign(out_.u.size(), 0);
    if (inter) out_ = *inter;
    s4_ = (W_ + 3) / 4;
    order_.assign(size_t(s4_) * size_t((H_ + 3) / 4), 0xFFFFFFFFu);
    uint32_t k = 0;
    for (const CtuInfo& ctu : info.ctus)
      for (const CuInfo& cu : ctu.cus) {
        for (int y = cu.y0; y < std::min(H_, cu.y0 + cu.height); y += 4)
          for (int x = cu.x0; x < std::min(W_, cu.x0 + cu.width); x += 4) order_[at4(x, y)] = k;
        ++k;
      }
  }

  Frame run() {
    for (const CtuInfo& ctu : info_.ctus) {
      int off = 0;
      size_t tu_at = 0;
      for (const CuInfo& cu : ctu.cus) {
        const int cu_off = off;
        off += cu.width * cu.height;
        const size_t first = tu_at;
        tu_at += size_t(cu.tu_count);
        if (cu.pred_mode != kPredIntra) {
          if (inter_) continue;  // reconstructed there
          throw std::logic_error("svac3enc: intra model: inter CU");
        }
        if (cu.pcm_flag) {
          copy_pcm(ctu, cu, cu_off);
          continue;
        }
        int loff = cu_off, coff = cu_off / 4;
        for (size_t k = first; k < tu_at; ++k) {
          const TuInfo& tu = ctu.tus[k];
          const int w = 1 << tu.log2_size;
          if (w < 8 || cu.part_type == 3) throw std::logic_error("svac3enc: intra model: 4x4 blocks");
          const Avail a = avail(ctu, tu.x0, tu.y0, w);
          predict(0, tu.x0, tu.y0, tu.log2_size, cu.intra_luma_mode[0], a);
          if (tu.cbf_y) iqit(sample(0, tu.x0, tu.y0), W_, ctu.coef.data() + loff, tu.log2_size, cu.qp_luma);
          for (int c = 1; c <= 2; ++c) {
            predict(c, tu.x0, tu.y0, tu.log2_size - 1, cu.intra_chroma_mode, a);
            if (c == 1 ? tu.cbf_cb : tu.cbf_cr)
              iqit(sample(c, tu.x0 / 2, tu.y0 / 2), W_ / 2, ctu.coef.data() + (c == 1 ? 1024 : 1280) + coff,
                   tu.log2_size - 1, c == 1 ? cu.qp_cb : cu.qp_cr);
          }
          loff += w * w;
          coff += (w / 2) * (w / 2);
        }
      }
    }
    return out_;
  }

 private:
  size_t at4(int x, int y) const { return size_t(y / 4) * size_t(s4_) + size_t(x / 4); }
  bool same_patch(int rx, int ry, int orx, int ory) const {
    const int wl = (W_ + 31) / 32, hl = (H_ + 31) / 32;
    return orx >= 0 && ory >= 0 && orx < wl && ory < hl && ory / ph_ == ry / ph_ && rx >= 0;
  }
  bool earlier(int nx, int ny, int x, int y) const { return order_[at4(nx, ny)] < order_[at4(x, y)]; }

  Avail avail(const CtuInfo& ctu, int x, int y, int n) const {
    const int rx = ctu.rx, ry = ctu.ry, xc = x % 32, yc = y % 32;
    Avail a;
    a.above = same_patch(rx, ry, rx, ry - 1) || yc != 0;
    const bool ar_cand = xc + n == 32 ? (yc == 0 && same_patch(rx, ry, rx + 1, ry - 1)) : a.above;
    bool al_cand = false;
    if (same_patch(rx, ry, rx - 1, ry) || xc != 0) {
      a.left = true;
      const int bottom = std::min(H_, ry * 32 + 32);
      a.below_left = (y + n) / 4 < bottom / 4 && earlier(x - 4, y + n, x, y);
      al_cand = a.above;
    }
    a.above_left = (xc == 0 && yc == 0) ? same_patch(rx, ry, rx - 1, ry - 1) : al_cand;
    a.above_right = ar_cand && (x + n) / 4 < W_ / 4 && earlier(x + n, y - 4, x, y);
    return a;
  }

  uint8_t* sample(int c, int x, int y) {
    Bytes& p = c == 0 ? out_.y : c == 1 ? out_.u : out_.v;
    const int w = c == 0 ? W_ : W_ / 2;
    return p.data() + size_t(y) * size_t(w) + size_t(x);
  }

  void copy_pcm(const CtuInfo& ctu, const CuInfo& cu, int off) {
    for (int c = 0; c < 3; ++c) {
      const int s = c ? 1 : 0, n = cu.width >> s;
      const int16_t* src = ctu.coef.data() + (c == 0 ? off : c == 1 ? 1024 + off / 4 : 1280 + off / 4);
      for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) sample(c, (cu.x0 >> s) + u, (cu.y0 >> s) + v)[0] = uint8_t(src[v * n + u]);
    }
  }

  void predict(int c, int x, int y, int log2n, int mode, const Avail& a) {
    const int s = c ? 1 : 0, n = 1 << log2n, N = n << s;
    const int pw = W_ >> s;
    uint8_t* dst = sample(c, x >> s, y >> s);
    int T[67], L[67];
    int* t = T + 3;
    int* l = L + 3;
    const int above_n = a.above_right ? n + ((std::min(x + 2 * N, W_) - (x + N)) >> s) : a.above ? n : 0;
    const int left_n = a.below_left ? n + ((std::min(y + 2 * N, H_) - (y + N)) >> s) : a.left ? n : 0;
    for (int i = 0; i < 2 * n; ++i)
      t[i] = above_n == 0 ? 128 : dst[i < above_n ? i - pw : above_n - 1 - pw];
    for (int i = 0; i < 2 * n; ++i)
      l[i] = left_n == 0 ? 128 : dst[std::ptrdiff_t(std::min(i, left_n - 1)) * pw - 1];
    const int corner = a.above_left ? dst[-pw - 1] : above_n ? t[0] : left_n ? l[0] : 128;
    t[-1] = l[-1] = corner;
    t[-2] = l[0];
    t[-3] = l[1];
    l[-2] = t[0];
    l[-3] = t[1];
    auto put = [&](int u, int v, int val) { dst[size_t(v) * size_t(pw) + size_t(u)] = uint8_t(clip8(val)); };
    switch (mode) {
      case 0: {
        int st = 0, sl = 0;
        for (int i = 0; i < n; ++i) st += t[i], sl += l[i];
        const int dc = a.left && a.above ? (sl + st + n) >> (log2n + 1)
                       : a.left          ? (sl + n / 2) >> log2n
                       : a.above         ? (st + n / 2) >> log2n
                                         : 128;
        for (int v = 0; v < n; ++v)
          for (int u = 0; u < n; ++u) put(u, v, dc);
        break;
      }
      case 1: {
        const int h = n / 2;
        const int M = n == 4 ? 13 : n == 8 ? 17 : n == 16 ? 5 : 11;
        const int R = n == 4 ? 7 : n == 8 ? 10 : n == 16 ? 11 : 15;
        int ch = 0, cv = 0;
        for (int j = 1; j <= h; ++j) {
          ch += j * (t[h - 1 + j] - t[h - 1 - j]);
          cv += j * (l[h - 1 + j] - l[h - 1 - j]);
        }
        const int B = (ch * 32 * M + (1 << (R - 1))) >> R;
        const int C = (cv * 32 * M + (1 << (R - 1))) >> R;
        const int A = (l[n - 1] + t[n - 1]) * 16;
        for (int v = 0; v < n; ++v)
          for (int u = 0; u < n; ++u) put(u, v, (A - (h - 1) * (B + C) + 16 + u * B + v * C) >> 5);
        break;
      }
      case 2: {
        const int k = log2n, ta = t[n - 1], lb = l[n - 1], cc = (ta + lb + 1) >> 1, w = 2 * cc - ta - lb;
        for (int v = 0; v < n; ++v)
          for (int u = 0; u < n; ++u) {
            const int X = (l[v] << k) + (u + 1) * (ta - l[v]);
            const int Y = (t[u] << k) + (v + 1) * (lb - t[u]);
            put(u, v, ((X << k) + (Y << k) + u * v * w + (1 << (2 * k))) >> (2 * k + 1));
          }
        break;
      }
      case 12:
        for (int v = 0; v < n; ++v)
          for (int u = 0; u < n; ++u) put(u, v, t[u]);
        break;
      case 24:
        for (int v = 0; v < n; ++v)
          for (int u = 0; u < n; ++u) put(u, v, l[v]);
        break;
      default:
        throw std::logic_error("svac3enc: intra model: mode " + std::to_string(mode) + " not modelled");
    }
  }

  const PictureInfo& info_;
  int W_, H_, ph_, s4_ = 0;
  const Frame* inter_;
  std::vector<uint32_t> order_;
  Frame out_;
};

}  // namespace

Frame reconstruct_intra(const PictureInfo& info, int width, int height, int patch_height_lcu,
                        const Frame* inter) {
  return IntraModel(info, width, height, patch_height_lcu, inter).run();
}

}  // namespace svac3enc
