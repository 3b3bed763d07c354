// Expected pictures: the deblocking filter, modelled on the whole picture.
//
// The decoder filters CTU by CTU and leaves the horizontal edges of a CTU's
// last columns to the next CTU; since every edge changes at most 3 samples on
// each side and reads 4, edges 8 apart never meet, and that schedule gives the
// same picture as filtering every vertical edge first and every horizontal
// edge after, which is what this model does (luma and chroma apart).
#include "svac3enc.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace svac3enc {
namespace {

constexpr uint8_t kBeta[64] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7, 8, 8, 9, 10,
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 23, 24, 24, 25, 25, 26, 27};
constexpr uint8_t kAlpha[64] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2,
    2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 10,
    11, 12, 13, 15, 16, 17, 19, 21, 23, 25, 27, 29, 32, 35, 38, 41, 45, 49, 54, 59};

int table_index(int v) { return std::clamp(v, 0, 63); }

// Where each CU's TU records start (they follow the earlier CUs' records),
// and the end of the last CU's, within the records there are.
std::vector<size_t> first_tus(const CtuInfo& ctu) {
  std::vector<size_t> first(1, 0);
  for (const CuInfo& cu : ctu.cus)
    first.push_back(std::min(ctu.tus.size(), first.back() + size_t(std::max(0, cu.tu_count))));
  return first;
}

// One line across an edge: p[0..3] on the near side outward, q[0..3] likewise.
struct Line {
  uint8_t* p[4];
  uint8_t* q[4];
};

// The flatness counts of one side: 2 for a flat first step, 1 for a flat second.
int flatness(const int* s, int beta) {
  return (std::abs(s[1] - s[0]) < beta ? 2 : 0) + (std::abs(s[2] - s[0]) < beta ? 1 : 0);
}

void filter_luma_line(const Line& l, int alpha, int beta) {
  int p[4], q[4];
  for (int i = 0; i < 4; ++i) p[i] = *l.p[i], q[i] = *l.q[i];
  const int flp = flatness(p, beta), flq = flatness(q, beta), fl = flp + flq;
  int fs = 0;
  if (fl == 6) {
    fs = std::abs(p[0] - p[1]) <= beta / 4 && std::abs(q[0] - q[1]) <= beta / 4 &&
                 std::abs(p[0] - q[0]) < alpha
             ? 4
             : 3;
  } else if (fl == 5) {
    fs = p[0] == p[1] && q[0] == q[1] ? 3 : 2;
  } else if (fl == 4) {
    fs = flp == 2 ? 2 : 1;
  } else if (fl == 3) {
    fs = std::abs(p[1] - q[1]) < beta ? 1 : 0;
  }
  auto side = [fs](const int* a, const int* b, uint8_t* const* out) {
    switch (fs) {
      case 1: *out[0] = uint8_t((3 * a[0] + b[0] + 2) >> 2); break;
      case 2: *out[0] = uint8_t((3 * a[1] + 10 * a[0] + 3 * b[0] + 8) >> 4); break;
      case 3:
        *out[0] = uint8_t((a[2] + 4 * a[1] + 6 * a[0] + 4 * b[0] + b[1] + 8) >> 4);
        *out[1] = uint8_t((3 * a[2] + 8 * a[1] + 4 * a[0] + b[0] + 8) >> 4);
        break;
      case 4:
        *out[0] = uint8_t((3 * a[2] + 8 * a[1] + 10 * a[0] + 8 * b[0] + 3 * b[1] + 16) >> 5);
        *out[1] = uint8_t((4 * a[2] + 5 * a[1] + 4 * a[0] + 3 * b[0] + 8) >> 4);
        *out[2] = uint8_t((2 * a[3] + 2 * a[2] + 2 * a[1] + a[0] + b[0] + 4) >> 3);
        break;
      default: break;
    }
  };
  side(p, q, l.p);
  side(q, p, l.q);
}

void filter_chroma_line(const Line& l, int alpha, int beta) {
  int p[3], q[3];
  for (int i = 0; i < 3; ++i) p[i] = *l.p[i], q[i] = *l.q[i];
  const int flp = flatness(p, beta), flq = flatness(q, beta), fl = flp + flq;
  if (!(fl == 6 || fl == 5 || (fl == 4 && flp == 2))) return;
  *l.p[0] = uint8_t((3 * p[1] + 10 * p[0] + 3 * q[0] + 8) >> 4);
  *l.q[0] = uint8_t((3 * q[1] + 10 * q[0] + 3 * p[0] + 8) >> 4);
  if (fl == 6 && std::abs(p[0] - p[1]) <= beta / 4 && std::abs(q[0] - q[1]) <= beta / 4 &&
      std::abs(p[0] - q[0]) < alpha) {
    *l.p[1] = uint8_t((3 * p[2] + 8 * p[1] + 3 * p[0] + 2 * q[0] + 8) >> 4);
    *l.q[1] = uint8_t((3 * q[2] + 8 * q[1] + 3 * q[0] + 2 * p[0] + 8) >> 4);
  }
}

// Per 4x4 luma block: what the strength and the thresholds read.
struct Block {
  int qp = 0;
  bool intra = false, luma_coded = false;
  int ref = 0, mvx = 0, mvy = 0;
};

class Deblocker {
 public:
  Deblocker(Frame& pic, const PictureInfo& info, const LoopFilterParams& p)
      : pic_(pic), p_(p), W_(pic.width), H_(pic.height), s4_(W_ / 4) {
    blk_.assign(size_t(s4_) * size_t(H_ / 4), Block());
    chroma_coded_.assign(size_t((W_ + 7) / 8) * size_t((H_ + 7) / 8), 0);
    vbs_.assign(blk_.size(), 0);
    hbs_.assign(blk_.size(), 0);
    for (const CtuInfo& ctu : info.ctus) {
      const std::vector<size_t> first_tu = first_tus(ctu);
      for (size_t i = 0; i < ctu.cus.size(); ++i) {
        const CuInfo& cu = ctu.cus[i];
        Block b;
        b.qp = cu.qp_luma;
        b.intra = cu.pred_mode == kPredIntra;
        b.ref = cu.pu[0].ref_idx;
        b.mvx = cu.mv_x;
        b.mvy = cu.mv_y;
        for (int y = cu.y0; y < std::min(H_, cu.y0 + cu.height); y += 4)
          for (int x = cu.x0; x < std::min(W_, cu.x0 + cu.width); x += 4) at(x, y) = b;
        // Only inter CUs mark the coded maps (intra edges are filtered anyway);
        // a skip CU codes nothing.
        if (cu.pred_mode != kPredInter) continue;
        for (size_t k = first_tu[i]; k < first_tu[i + 1]; ++k) {
          const TuInfo& tu = ctu.tus[k];
          const int s = 1 << tu.log2_size;
          for (int y = tu.y0; y < tu.y0 + s; y += 4)
            for (int x = tu.x0; x < tu.x0 + s; x += 4) {
              if (tu.cbf_y) at(x, y).luma_coded = true;
              if (s >= 8 && (tu.cbf_cb || tu.cbf_cr)) chroma_coded_[c8(x, y)] = 1;
            }
        }
      }
    }
    for (const CtuInfo& ctu : info.ctus)
      for (const CuInfo& cu : ctu.cus) strengths(cu);
  }

  void run() {
    if (!p_.deblock) return;
    const int cw = W_ / 2;
    // Vertical edges.
    for (int x = 8; x < W_; x += 8)
      for (int y = 0; y < H_; y += 4) {
        if (!vbs_[a4(x, y)]) continue;
        const int qp = (at(x - 4, y).qp + at(x, y).qp + 1) >> 1;
        for (int j = 0; j < 4; ++j) {
          uint8_t* q0 = pic_.y.data() + size_t(y + j) * size_t(W_) + size_t(x);
          filter_luma_line(line(q0, 1), alpha(qp), beta(qp));
        }
        if (x % 16 == 0)
          for (int c = 1; c <= 2; ++c) {
            const int cq = chroma_avg(at(x - 4, y).qp, at(x, y).qp, c);
            for (int j = 0; j < 2; ++j) {
              uint8_t* q0 = plane(c) + size_t(y / 2 + j) * size_t(cw) + size_t(x / 2);
              filter_chroma_line(line(q0, 1), alpha(cq), beta(cq));
            }
          }
      }
    // Horizontal edges.
    for (int y = 8; y < H_; y += 8)
      for (int x = 0; x < W_; x += 4) {
        if (!hbs_[a4(x, y)]) continue;
        const int qp = (at(x, y - 4).qp + at(x, y).qp + 1) >> 1;
        for (int i = 0; i < 4; ++i) {
          uint8_t* q0 = pic_.y.data() + size_t(y) * size_t(W_) + size_t(x + i);
          filter_luma_line(line(q0, W_), alpha(qp), beta(qp));
        }
        if (y % 16 == 0)
          for (int c = 1; c <= 2; ++c) {
            const int cq = chroma_avg(at(x, y - 4).qp, at(x, y).qp, c);
            for (int i = 0; i < 2; ++i) {
              uint8_t* q0 = plane(c) + size_t(y / 2) * size_t(cw) + size_t(x / 2 + i);
              filter_chroma_line(line(q0, cw), alpha(cq), beta(cq));
            }
          }
      }
  }

 private:
  size_t a4(int x, int y) const { return size_t(y / 4) * size_t(s4_) + size_t(x / 4); }
  Block& at(int x, int y) { return blk_[a4(x, y)]; }
  size_t c8(int x, int y) const { return size_t(y / 8) * size_t((W_ + 7) / 8) + size_t(x / 8); }
  uint8_t* plane(int c) { return c == 1 ? pic_.u.data() : pic_.v.data(); }
  int alpha(int qp) const { return kAlpha[table_index(qp + p_.alpha_offset)]; }
  int beta(int qp) const { return kBeta[table_index(qp + p_.beta_offset)]; }
  int chroma_avg(int qpp, int qpq, int c) const {
    const int off = c == 1 ? p_.cb_qp_offset : p_.cr_qp_offset;
    return (chroma_qp(qpp + off) + chroma_qp(qpq + off) + 1) >> 1;
  }
  static Line line(uint8_t* q0, std::ptrdiff_t step) {
    Line l;
    for (int i = 0; i < 4; ++i) {
      l.q[i] = q0 + step * i;
      l.p[i] = q0 - step * (i + 1);
    }
    return l;
  }
  int patch_of_row(int y) const { return y / 32 / std::max(1, p_.patch_height_lcu); }

  // Strength of the segment whose current-side block is seg (tl: the CU's
  // top-left block, which the intra and coded tests read) against nb.
  int strength(int tlx, int tly, int sx, int sy, int nx, int ny) {
    const Block& tl = at(tlx, tly);
    const Block& nb = at(nx, ny);
    if (tl.intra || nb.intra || tl.luma_coded || nb.luma_coded || chroma_coded_[c8(tlx, tly)] ||
        chroma_coded_[c8(nx, ny)])
      return 1;
    // Both inter (or skip), one list-0 vector each.
    const Block& cur = at(sx, sy);
    return cur.ref != nb.ref || std::abs(cur.mvx - nb.mvx) > 3 || std::abs(cur.mvy - nb.mvy) > 3;
  }

  void strengths(const CuInfo& cu) {
    const int x0 = cu.x0, y0 = cu.y0;
    if (y0 > 0 && y0 % 8 == 0 &&
        !(y0 % 32 == 0 && !p_.cross_patch && patch_of_row(y0 - 1) != patch_of_row(y0)))
      for (int x = x0; x < std::min(W_, x0 + cu.width); x += 4)
        hbs_[a4(x, y0)] = uint8_t(strength(x0, y0, x, y0, x, y0 - 4));
    if (x0 > 0 && x0 % 8 == 0)  // patches span the width: no patch edge is vertical
      for (int y = y0; y < std::min(H_, y0 + cu.height); y += 4)
        vbs_[a4(x0, y)] = uint8_t(strength(x0, y0, x0, y, x0 - 4, y));
  }

  Frame& pic_;
  const LoopFilterParams& p_;
  int W_, H_, s4_;
  std::vector<Block> blk_;
  std::vector<uint8_t> chroma_coded_, vbs_, hbs_;
};

}  // namespace

LoopFilterParams loop_filter_params(const SequenceHeader& sh, const Pps& pps,
                                    const PictureOptions& opt) {
  LoopFilterParams p;
  p.deblock = !pps.loop_filter_disable_flag;
  if (p.deblock && pps.loop_filter_parameter_flag) {
    p.alpha_offset = opt.alpha_offset;
    p.beta_offset = opt.beta_offset;
  }
  p.cb_qp_offset = opt.cb_qp_offset;
  p.cr_qp_offset = opt.cr_qp_offset;
  p.cross_patch = sh.cross_patch_loop_filter_flag != 0;
  p.patch_height_lcu = sh.patch_height_lcu();
  for (int k = 0; k < sh.patch_rows(); ++k) {
    int bits = 0;
    for (int c = 0; c < 3; ++c)
      if (sh.sao_enable_flag &&
          (size_t(k) < opt.patch_sao.size() ? (opt.patch_sao[size_t(k)] >> c) & 1 : opt.sao[c]))
        bits |= 1 << c;
    p.patch_sao.push_back(bits);
  }
  return p;
}

void deblock_picture(Frame& pic, const PictureInfo& info, const LoopFilterParams& p) {
  Deblocker(pic, info, p).run();
}

void apply_loop_filters(Frame& pic, const PictureInfo& info, const LoopFilterParams& p) {
  deblock_picture(pic, info, p);
  sao_picture(pic, info, p);
}

Frame crop_frame(const Frame& coded, int width, int height) {
  Frame f;
  f.width = width;
  f.height = height;
  for (int y = 0; y < height; ++y)
    f.y.insert(f.y.end(), coded.y.begin() + std::ptrdiff_t(y) * coded.width,
               coded.y.begin() + std::ptrdiff_t(y) * coded.width + width);
  for (int c = 1; c <= 2; ++c) {
    const Bytes& src = c == 1 ? coded.u : coded.v;
    Bytes& dst = c == 1 ? f.u : f.v;
    for (int y = 0; y < height / 2; ++y)
      dst.insert(dst.end(), src.begin() + std::ptrdiff_t(y) * (coded.width / 2),
                 src.begin() + std::ptrdiff_t(y) * (coded.width / 2) + width / 2);
  }
  return f;
}

}  // namespace svac3enc
