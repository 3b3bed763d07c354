// The whole-picture model: every block the writer coded (intra of any mode
// and shape w x h, PCM, inter, luma-only blocks and the chroma unit of their
// group) reconstructed sample by sample in decode order, loop filters off.
#include "svac3enc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace svac3enc {
namespace {

int clip8(int v) { return std::clamp(v, 0, 255); }
// Takes 64-bit input because the products and sums of iqit_rect can exceed 32 bits before they are
// saturated to the 16-bit range.
int clip16(int64_t v) { return int(std::clamp<int64_t>(v, -32768, 32767)); }
// Rounds down: 8 gives 3, and 0 or 1 gives 0. The block code uses the result as an exact shift, so
// sides must be powers of two.
int log2i(int v) {
  int l = 0;
  while ((1 << (l + 1)) <= v) ++l;
  return l;
}

// Indexed by QP 0..63 and meaningful only together with dequant_shift: QP 7 gives 60424 / 2^14 =
// 3.69 and QP 8 gives 32932 / 2^13 = 4.02, so the step keeps growing where the scale drops. An
// entry and its shift have to change together.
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
// The breaks follow the table, not a fixed period: QP 16 still has shift 13 because its scale is
// 65535 (a step of about 8), and QP 17 moves to shift 12 with 35734.
int dequant_shift(int qp) {
  return qp <= 7 ? 14 : qp <= 16 ? 13 : qp <= 23 ? 12 : qp <= 32 ? 11 : qp <= 40 ? 10
       : qp <= 48 ? 9 : qp <= 55 ? 8 : 7;
}

// Angular steps (dx, dy) in 1/1024 sample per line, by mode.
struct Step {
  int dx, dy;
};
// dx moves along the top row for each line down, dy along the left column for each column right.
// The two are near reciprocals, dx * dy being about 1024 * 1024, which lets predict_block decide
// from either one which side a sample projects onto. Modes outside the ranges below get {0, 0};
// predict_block handles or rejects those before it calls here.
Step angular_step(int mode) {
  static const Step k3[9] = {{2816, 372}, {2048, 512}, {1408, 744}, {1024, 1024}, {744, 1408},
                             {512, 2048}, {372, 2816}, {256, 4096}, {128, 8192}};
  static const Step k13[11] = {{128, 8192}, {256, 4096}, {372, 2816}, {512, 2048},
                               {744, 1408}, {1024, 1024}, {1408, 744}, {2048, 512},
                               {2816, 372}, {4096, 256}, {8192, 128}};
  static const Step k25[8] = {{8192, 128}, {4096, 256}, {2816, 372}, {2048, 512},
                              {1408, 744}, {1024, 1024}, {744, 1408}, {512, 2048}};
  static const Step k34[10] = {{2340, 448}, {1640, 640}, {1168, 898}, {898, 1168}, {640, 1640},
                               {448, 2340}, {320, 3276}, {192, 5460}, {64, 16384}, {32, 32768}};
  static const Step k44[14] = {{32, 32768}, {64, 16384}, {192, 5460}, {320, 3276}, {448, 2340},
                               {640, 1640}, {898, 1168}, {1168, 898}, {1640, 640}, {2340, 448},
                               {3276, 320}, {5460, 192}, {16384, 64}, {32768, 32}};
  static const Step k58[8] = {{32768, 32}, {16384, 64}, {5460, 192}, {3276, 320},
                              {2340, 448}, {1640, 640}, {1168, 898}, {898, 1168}};
  if (mode >= 3 && mode <= 11) return k3[mode - 3];
  if (mode >= 13 && mode <= 23) return k13[mode - 13];
  if (mode >= 25 && mode <= 32) return k25[mode - 25];
  if (mode >= 34 && mode <= 43) return k34[mode - 34];
  if (mode >= 44 && mode <= 57) return k44[mode - 44];
  if (mode >= 58 && mode <= 65) return k58[mode - 58];
  return {0, 0};
}

// The three 4-tap interpolation filters of the angular modes, by phase:
// type 2 sums to 64, types 1 and 0 to 128.
constexpr int kTaps[3][32][4] = {
    {{23, 82, 21, 2}, {21, 82, 23, 2}, {19, 82, 25, 2}, {18, 81, 27, 2}, {16, 80, 30, 2},
     {15, 79, 32, 2}, {13, 78, 35, 2}, {12, 77, 37, 2}, {11, 75, 40, 2}, {10, 74, 42, 2},
     {9, 72, 45, 2},  {8, 70, 47, 3},  {7, 68, 50, 3},  {6, 67, 52, 3},  {6, 64, 54, 4},
     {5, 62, 57, 4},  {4, 60, 60, 4},  {4, 57, 62, 5},  {4, 54, 64, 6},  {3, 52, 67, 6},
     {3, 50, 68, 7},  {3, 47, 70, 8},  {2, 45, 72, 9},  {2, 42, 74, 10}, {2, 40, 75, 11},
     {2, 37, 77, 12}, {2, 35, 78, 13}, {2, 32, 79, 15}, {2, 30, 80, 16}, {2, 27, 81, 18},
     {2, 25, 82, 19}, {2, 23, 82, 21}},
    {{11, 106, 12, -1}, {9, 105, 15, -1}, {7, 105, 18, -2}, {6, 103, 21, -2}, {4, 102, 25, -3},
     {2, 100, 29, -3},  {1, 99, 32, -4},  {0, 96, 36, -4},  {-1, 94, 39, -4}, {-2, 92, 43, -5},
     {-3, 89, 47, -5},  {-4, 86, 51, -5}, {-4, 83, 55, -6}, {-5, 80, 59, -6}, {-5, 77, 62, -6},
     {-6, 74, 66, -6},  {-6, 70, 70, -6}, {-6, 66, 74, -6}, {-6, 62, 77, -5}, {-6, 59, 80, -5},
     {-6, 55, 83, -4},  {-5, 51, 86, -4}, {-5, 47, 89, -3}, {-5, 43, 92, -2}, {-4, 39, 94, -1},
     {-4, 36, 96, 0},   {-4, 32, 99, 1},  {-3, 29, 100, 2}, {-3, 25, 102, 4}, {-2, 21, 103, 6},
     {-2, 18, 105, 7},  {-1, 15, 105, 9}},
    {{0, 64, 0, 0},   {-1, 63, 2, 0},  {-2, 62, 4, 0},  {-2, 60, 7, -1}, {-2, 58, 10, -2},
     {-3, 57, 12, -2}, {-4, 56, 14, -2}, {-4, 55, 15, -2}, {-4, 54, 16, -2}, {-5, 53, 18, -2},
     {-6, 52, 20, -2}, {-6, 49, 24, -3}, {-6, 46, 28, -4}, {-5, 44, 29, -4}, {-4, 42, 30, -4},
     {-4, 39, 33, -4}, {-4, 36, 36, -4}, {-4, 33, 39, -4}, {-4, 30, 42, -4}, {-4, 29, 44, -5},
     {-4, 28, 46, -6}, {-3, 24, 49, -6}, {-2, 20, 52, -6}, {-2, 18, 53, -5}, {-2, 16, 54, -4},
     {-2, 15, 55, -4}, {-2, 14, 56, -4}, {-2, 12, 57, -3}, {-2, 10, 58, -2}, {-1, 7, 60, -2},
     {0, 4, 62, -2},   {0, 2, 63, -1}},
};

// Reference arrays of one block: index -3 .. 2 * side - 1.
struct Refs {
  // 67 entries are 3 before the origin plus 2 * 32 for the largest side. T() and L() return
  // pointers to the origin, so negative indices down to -3 are legal; the arrays hold nothing
  // defined until intra() fills them.
  int t[67], l[67];
  int* T() { return t + 3; }
  int* L() { return l + 3; }
};

// Starts with nothing usable, and run() passes it in that state for inter blocks, which read no
// neighbours.
struct Avail {
  bool below_left = false, left = false, above_left = false, above = false, above_right = false;
};

// Predicts a w x h block of one component into dst (row stride ds) from its
// references. luma selects the filter thresholds of the angular modes.
void predict_block(uint8_t* dst, int ds, int w, int h, bool luma, int mode, const Avail& a, Refs& r) {
  const int* T = r.T();
  const int* L = r.L();
  const int kw = log2i(w), kh = log2i(h);
  auto put = [&](int u, int v, int val) { dst[size_t(v) * size_t(ds) + size_t(u)] = uint8_t(clip8(val)); };
  if (mode == 0) {
    int st = 0, sl = 0;
    for (int i = 0; i < w; ++i) st += T[i];
    for (int i = 0; i < h; ++i) sl += L[i];
    // With both sides present the division by w + h is a multiplication by a truncated reciprocal,
    // exact only for square blocks. For 16x8 it is 4096 / 24 = 170, so references of 255 give
    // (6120 + 12) * 170 >> 12 = 254. An exact division would change the result. With no side at
    // all the block is mid-grey.
    const int dc = a.left && a.above ? ((sl + st + ((w + h) >> 1)) * (4096 / (w + h))) >> 12
                   : a.left          ? (sl + h / 2) >> kh
                   : a.above         ? (st + w / 2) >> kw
                                     : 128;
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) put(u, v, dc);
    return;
  }
  // Plane: fits a horizontal and a vertical gradient to the references and evaluates the plane in
  // 1/32 sample units. Each side length has its own multiplier and shift to normalise the weighted
  // sum; a side that is not 4, 8 or 16 gets the values for 32.
  if (mode == 1) {
    auto mr = [](int n, int* M, int* R) {
      *M = n == 4 ? 13 : n == 8 ? 17 : n == 16 ? 5 : 11;
      *R = n == 4 ? 7 : n == 8 ? 10 : n == 16 ? 11 : 15;
    };
    int Mw, Rw, Mh, Rh;
    mr(w, &Mw, &Rw);
    mr(h, &Mh, &Rh);
    // Differences are taken symmetrically around index side / 2 - 1, and the last step, j = side /
    // 2, reads index -1, the corner. A top row rising by 1 per sample with w = 8 gives ch = 60 and
    // B = (60 * 32 * 17 + 512) >> 10 = 32, one sample per column.
    int ch = 0, cv = 0;
    for (int j = 1; j <= w / 2; ++j) ch += j * (T[w / 2 - 1 + j] - T[w / 2 - 1 - j]);
    for (int j = 1; j <= h / 2; ++j) cv += j * (L[h / 2 - 1 + j] - L[h / 2 - 1 - j]);
    const int B = (ch * 32 * Mw + (1 << (Rw - 1))) >> Rw;
    const int C = (cv * 32 * Mh + (1 << (Rh - 1))) >> Rh;
    // Value at (0, 0), chosen so that the sample at (w / 2 - 1, h / 2 - 1) is the mean of the last
    // left and last top reference. The 16 is the rounding of the final shift by 5.
    const int S = ((L[h - 1] + T[w - 1]) << 4) - (h / 2 - 1) * C - (w / 2 - 1) * B + 16;
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) put(u, v, (S + u * B + v * C) >> 5);
    return;
  }
  // Bilinear: averages a horizontal and a vertical interpolation whose far ends are the last top
  // reference ta, the last left reference lb and an estimated bottom-right value c.
  if (mode == 2) {
    const int ta = T[w - 1], lb = L[h - 1];
    int c;
    if (w == h) {
      c = (ta + lb + 1) >> 1;
    } else {
      // The weighted mean needs a division by w + h, which is the short side times 3, 5 or 9. It
      // is approximated by 21, 13 or 7 over 64, so it is not exact: 16x8 with ta = lb = 100 gives
      // c = (2400 * 21 + 256) >> 9 = 98.
      const int m = std::min(kw, kh), d = std::abs(kw - kh);
      const int wc = d == 1 ? 21 : d == 2 ? 13 : 7;
      c = (((ta << kw) + (lb << kh)) * wc + (1 << (m + 5))) >> (m + 6);
    }
    // Twist that bends the surface towards c. In a square block it is only 0, or 1 when ta + lb is
    // odd.
    const int wt = 2 * c - ta - lb;
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        // X is scaled by w and Y by h, so each is shifted by the other side's log2 before they are
        // added. The extra 1 in the final shift halves the sum of the two.
        const int X = (L[v] << kw) + (u + 1) * (ta - L[v]);
        const int Y = (T[u] << kh) + (v + 1) * (lb - T[u]);
        put(u, v, ((X << kh) + (Y << kw) + u * v * wt + (1 << (kw + kh))) >> (kw + kh + 1));
      }
    return;
  }
  if (mode == 12) {
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) put(u, v, T[u]);
    return;
  }
  if (mode == 24) {
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) put(u, v, L[v]);
    return;
  }
  // Modes 12 and 24 have returned above, and 33 has no step, so a mode that gets past this check
  // has a nonzero entry in angular_step.
  if (mode < 3 || mode > 65 || mode == 33)
    throw std::logic_error("svac3enc: model: intra mode " + std::to_string(mode));
  const Step st = angular_step(mode);
  // The filter depends on block area and on distance from the reference. An 8x8 luma block uses
  // type 2 on its first line and type 1 after it; a 16x8 block, with 128 samples, uses type 1 and
  // then type 0. Chroma counts two lines as near.
  const bool small = w * h <= (luma ? 64 : 32);
  const int near_lines = luma ? 1 : 2;
  auto type_of = [&](int line) { return line < near_lines ? (small ? 2 : 1) : (small ? 1 : 0); };
  // Last filled index of each reference array; fwd and rev clamp to it because their taps can
  // reach past the end.
  const int mt = 2 * w - 1, ml = 2 * h - 1;
  auto tap = [&](int type, int phase, int k) { return kTaps[type][phase][k]; };
  auto round_shift = [](int type, int sum) { return type == 2 ? (sum + 32) >> 6 : (sum + 64) >> 7; };
  // Forward filter of D at q (indices clamped to at most m).
  auto fwd = [&](const int* D, int m, int q, int type, int phase) {
    int s = 0;
    for (int k = 0; k < 4; ++k) s += tap(type, phase, k) * D[std::min(q - 1 + k, m)];
    return round_shift(type, s);
  };
  auto rev = [&](const int* D, int m, int q, int type, int phase) {
    // Mirror of fwd: taps run from q + 1 down to q - 2. There is no lower clamp, because the side
    // test in the sample loop keeps q at -1 or above, so the lowest read is index -3, the first
    // entry of Refs.
    int s = 0;
    for (int k = 0; k < 4; ++k) s += tap(type, phase, k) * D[std::min(q + 1 - k, m)];
    return round_shift(type, s);
  };
  // Modes in neither of these groups, 13..23 and 44..57, can draw on both sides. For them by_row
  // picks whether the row or the column counts as the distance that selects the filter type.
  const bool top_only = (mode >= 3 && mode <= 11) || (mode >= 34 && mode <= 43);
  const bool left_only = (mode >= 25 && mode <= 32) || (mode >= 58 && mode <= 65);
  const bool by_row = (mode >= 13 && mode <= 17) || (mode >= 44 && mode <= 50);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      if (top_only) {
        // P is the displacement in 1/1024 sample: bits 10 and up are whole samples, the next five
        // the filter phase. Mode 3 on row 0 has P = 2816, so it moves 2 samples with phase 24 and
        // reads T[u + 1] to T[u + 4].
        const int P = (v + 1) * st.dx;
        put(u, v, fwd(T, mt, (P >> 10) + u, type_of(v), (P >> 5) & 31));
      } else if (left_only) {
        const int P = (u + 1) * st.dy;
        put(u, v, fwd(L, ml, (P >> 10) + v, type_of(u), (P >> 5) & 31));
      } else {
        const int type = type_of(by_row ? v : u);
        // Rows above the line projected through the corner take the top row, the others the left
        // column. With mode 18 (steps 1024, 1024) a sample with v <= u uses the top; on the
        // diagonal q is -1, so T[0], T[-1], T[-2] and T[-3] are read.
        if (v < (((u + 1) * st.dy) >> 10)) {
          const int P = (v + 1) * st.dx;
          put(u, v, rev(T, mt, u - (P >> 10), type, (P >> 5) & 31));
        } else {
          const int P = (u + 1) * st.dy;
          put(u, v, rev(L, ml, v - (P >> 10), type, (P >> 5) & 31));
        }
      }
    }
}

// Holds the picture being built. The constructor maps which block covers each 4x4 luma unit, then
// run() walks the blocks and predicts from samples already written to out_, so the block list has
// to be in decode order.
class PictureModel {
 public:
  // A patch height below 1 is raised to 1, since same_patch() divides by it. A null or differently
  // sized reference is refused here, even if no block uses it, because motion() reads references
  // with this picture's dimensions.
  PictureModel(const PictureInfo& info, const std::vector<const Frame*>& refs, int width, int height,
               int patch_height_lcu)
      : info_(info), refs_(refs), W_(width), H_(height), ph_(std::max(1, patch_height_lcu)) {
    out_.width = W_;
    out_.height = H_;
    out_.y.assign(size_t(W_) * size_t(H_), 0);
    out_.u.assign(size_t(W_ / 2) * size_t(H_ / 2), 0);
    out_.v.assign(out_.u.size(), 0);
    for (const Frame* r : refs_)
      if (!r || r->width != W_ || r->height != H_)
        throw std::invalid_argument("svac3enc: model: reference of another size");
    s4_ = (W_ + 3) / 4;
    // Units that no luma block covers keep the largest value, so earlier() reports them as not yet
    // decoded. Blocks without luma are left out, or they would overwrite the order of the luma
    // blocks they share an area with.
    order_.assign(size_t(s4_) * size_t((H_ + 3) / 4), 0xFFFFFFFFu);
    for (const BlockInfo& b : info.blocks) {
      if (!b.luma) continue;
      for (int y = b.y0; y < std::min(H_, b.y0 + b.height); y += 4)
        for (int x = b.x0; x < std::min(W_, b.x0 + b.width); x += 4) order_[at4(x, y)] = b.order;
    }
  }

  Frame run() {
    for (const BlockInfo& b : info_.blocks) {
      const Avail a = b.inter ? Avail() : avail(b.x0, b.y0, b.width, b.height);
      if (b.luma) {
        uint8_t* d = sample(0, b.x0, b.y0);
        // For PCM blocks coef carries the samples themselves, not levels, so it is copied and the
        // residual step below is skipped even when cbf is set.
        if (b.pcm_luma) copy(d, W_, b.coef[0], b.width, b.height);
        else if (b.inter) motion(0, b);
        else intra(0, b, b.luma_mode, a);
        if (b.cbf[0] && !b.pcm_luma) residual(d, W_, b.coef[0], b.width, b.height, b.qp[0]);
      }
      if (b.chroma) {
        const int cw = b.width / 2, ch = b.height / 2;
        for (int c = 1; c <= 2; ++c) {
          uint8_t* d = sample(c, b.x0 / 2, b.y0 / 2);
          // Chroma samples are PCM only with the derived mode of a PCM luma
          // block; any other chroma mode predicts and adds its residual, as
          // in a CU that is not PCM.
          const bool pcm = b.pcm_chroma;
          if (pcm) copy(d, W_ / 2, b.coef[c], cw, ch);
          else if (b.inter) motion(c, b);
          else intra(c, b, b.chroma_mode, a);
          if (b.cbf[c] && !pcm) residual(d, W_ / 2, b.coef[c], cw, ch, b.qp[c]);
        }
      }
    }
    return out_;
  }

 private:
  // Does no bounds check; callers test the picture limits first.
  size_t at4(int x, int y) const { return size_t(y / 4) * size_t(s4_) + size_t(x / 4); }
  // Patches are runs of whole CTU rows, so only the rows are compared: with a patch height of 2,
  // rows 0 and 1 share a patch and rows 1 and 2 do not. CTUs outside the picture count as another
  // patch.
  bool same_patch(int ry, int orx, int ory) const {
    const int wl = (W_ + 31) / 32, hl = (H_ + 31) / 32;
    return orx >= 0 && ory >= 0 && orx < wl && ory < hl && ory / ph_ == ry / ph_;
  }
  bool earlier(int nx, int ny, int x, int y) const { return order_[at4(nx, ny)] < order_[at4(x, y)]; }

  // Which references of the w x h luma area at (x, y) are usable.
  Avail avail(int x, int y, int w, int h) const {
    // Inside a CTU the left and above neighbours are usable; at a CTU border the neighbouring CTU
    // must belong to the same patch. The two extended directions also need their 4x4 unit to be
    // decoded before the one at (x, y).
    const int rx = x / 32, ry = y / 32, xc = x % 32, yc = y % 32;
    Avail a;
    a.above = same_patch(ry, rx, ry - 1) || yc != 0;
    // A block touching the CTU's right edge has its above-right samples in the next CTU column.
    // Those are decoded only if they lie in the CTU row above, hence the yc == 0 condition.
    const bool ar_cand = xc + w == 32 ? (yc == 0 && same_patch(ry, rx + 1, ry - 1)) : a.above;
    bool al_cand = false;
    if (same_patch(ry, rx - 1, ry) || xc != 0) {
      a.left = true;
      // Below-left stops at the bottom of this CTU, since the next CTU row comes later. An 8x8
      // block at (8, 8) tests the unit at (4, 16). The limit is checked before earlier(), which
      // would otherwise index outside the map.
      const int bottom = std::min(H_, ry * 32 + 32);
      a.below_left = (y + h) / 4 < bottom / 4 && earlier(x - 4, y + h, x, y);
      al_cand = a.above;
    }
    a.above_left = (xc == 0 && yc == 0) ? same_patch(ry, rx - 1, ry - 1) : al_cand;
    a.above_right = ar_cand && (x + w) / 4 < W_ / 4 && earlier(x + w, y - 4, x, y);
    return a;
  }

  // Coordinates are in samples of component c, so callers halve luma positions for chroma, whose
  // stride is W_ / 2.
  uint8_t* sample(int c, int x, int y) {
    Bytes& p = c == 0 ? out_.y : c == 1 ? out_.u : out_.v;
    const int w = c == 0 ? W_ : W_ / 2;
    return p.data() + size_t(y) * size_t(w) + size_t(x);
  }

  static void copy(uint8_t* d, int ds, const std::vector<int16_t>& src, int w, int h) {
    if (src.size() < size_t(w) * size_t(h)) throw std::logic_error("svac3enc: model: PCM samples missing");
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) d[size_t(v) * size_t(ds) + size_t(u)] = uint8_t(src[size_t(v * w + u)]);
  }

  static void residual(uint8_t* d, int ds, const std::vector<int16_t>& coef, int w, int h, int qp) {
    if (coef.size() != size_t(w) * size_t(h)) throw std::logic_error("svac3enc: model: levels missing");
    iqit_rect(d, ds, coef.data(), w, h, qp);
  }

  // Intra prediction of component c of block b: references of the block (the
  // luma area's availability, a), then the mode.
  void intra(int c, const BlockInfo& b, int mode, const Avail& a) {
    const int s = c ? 1 : 0, w = b.width >> s, h = b.height >> s;
    const int x = b.x0, y = b.y0;
    const int pw = W_ >> s;
    uint8_t* dst = sample(c, x >> s, y >> s);
    Refs r;
    int* t = r.T();
    int* l = r.L();
    // Number of real reference samples, with the extension cut at the picture edge. A 16-wide luma
    // block at x = 40 in a 64-wide picture gets 16 + 8 = 24 above; entries 24 to 31 then repeat
    // the last one.
    const int above_n = a.above_right ? w + ((std::min(x + 2 * b.width, W_) - (x + b.width)) >> s) : a.above ? w : 0;
    const int left_n = a.below_left ? h + ((std::min(y + 2 * b.height, H_) - (y + b.height)) >> s) : a.left ? h : 0;
    // A missing side is filled with 128 and is not copied from the other side.
    for (int i = 0; i < 2 * w; ++i) t[i] = above_n == 0 ? 128 : dst[std::min(i, above_n - 1) - pw];
    for (int i = 0; i < 2 * h; ++i)
      l[i] = left_n == 0 ? 128 : dst[std::ptrdiff_t(std::min(i, left_n - 1)) * pw - 1];
    // A missing corner falls back to the first top sample, then the first left one, then 128.
    const int corner = a.above_left ? dst[-pw - 1] : above_n ? t[0] : left_n ? l[0] : 128;
    t[-1] = l[-1] = corner;
    // Each array continues around the corner into the other side, so the 4-tap filters can read
    // across it at indices -2 and -3.
    t[-2] = l[0];
    t[-3] = l[1];
    l[-2] = t[0];
    l[-3] = t[1];
    predict_block(dst, pw, w, h, c == 0, mode, a, r);
  }

  // Motion compensation of component c of block b from the reference.
  void motion(int c, const BlockInfo& b) {
    if (b.ref_idx < 0 || size_t(b.ref_idx) >= refs_.size())
      throw std::logic_error("svac3enc: model: inter block without its reference");
    const Frame* ref = refs_[size_t(b.ref_idx)];
    const int x0 = b.x0, y0 = b.y0;
    // The vector is clipped so that every read stays in the reference's
    // margins; inside them samples repeat the edge.
    const int mvx = std::clamp(b.mv_x, 4 * (-39 - x0), 4 * (W_ - x0) + 28);
    const int mvy = std::clamp(b.mv_y, 4 * (-39 - y0), 4 * (H_ - y0) + 28);
    if (c == 0) {
      for (int j = 0; j < b.height; ++j)
        for (int i = 0; i < b.width; ++i) {
          const int x = x0 + i, y = y0 + j;
          // A block may extend past the picture; the part outside has no place in the output
          // planes.
          if (x >= W_ || y >= H_) continue;
          out_.y[size_t(y) * size_t(W_) + size_t(x)] =
              interpolate(ref->y.data(), W_, H_, true, x + (mvx >> 2), y + (mvy >> 2), mvx & 3, mvy & 3);
        }
      return;
    }
    const int cw = W_ / 2, chh = H_ / 2;
    const Bytes& src = c == 1 ? ref->u : ref->v;
    Bytes& dst = c == 1 ? out_.u : out_.v;
    for (int j = 0; j < b.height / 2; ++j)
      for (int i = 0; i < b.width / 2; ++i) {
        const int x = x0 / 2 + i, y = y0 / 2 + j;
        if (x >= cw || y >= chh) continue;
        // The same vector counts in eighths of a chroma sample: 5 is 1 1/4 luma samples and 5/8 of
        // a chroma sample.
        dst[size_t(y) * size_t(cw) + size_t(x)] =
            interpolate(src.data(), cw, chh, false, x + (mvx >> 3), y + (mvy >> 3), mvx & 7, mvy & 7);
      }
  }

  // Held by reference, so the caller's PictureInfo must outlive the model.
  const PictureInfo& info_;
  std::vector<const Frame*> refs_;  // by list-0 reference index
  int W_, H_, ph_, s4_ = 0;
  std::vector<uint32_t> order_;
  Frame out_;
};

}  // namespace

// Adds the inverse-transformed levels onto the prediction already in dst. qp indexes a 64-entry
// table unchecked, so it must be 0..63.
void iqit_rect(uint8_t* dst, int stride, const int16_t* coef, int w, int h, int qp) {
  const int kw = log2i(w), kh = log2i(h);
  // The shift grows with block size: QP 34 on 8x8 has 10 + 3 - 6 = 7, so a level of 1 becomes
  // (38968 + 64) >> 7 = 304. Even 4x4 at the highest QPs keeps a shift of 3, so the rounding term
  // stays valid.
  const int scale = kDequantScale[qp], shift = dequant_shift(qp) + ((kw + kh) >> 1) - 6;
  const bool odd = ((kw + kh) & 1) != 0;
  std::vector<int> c(size_t(w) * size_t(h)), t(c.size());
  for (size_t i = 0; i < c.size(); ++i) {
    int v = clip16((int64_t(coef[i]) * scale + (int64_t(1) << (shift - 1))) >> shift);
    // When the log2 sides add to an odd number, as in 16x8, halving the sum drops half a bit; 181
    // / 256, about 1 / sqrt(2), makes up for it. 304 becomes 215.
    if (odd) v = (v * 181 + 128) >> 8;
    c[i] = v;
  }
  // Columns first (h-point), then rows (w-point).
  for (int y = 0; y < h; ++y)
    for (int u = 0; u < w; ++u) {
      // The order of the passes matters: this one rounds by 5 bits and saturates to 16 bits, the
      // row pass rounds by 12, so swapping them changes results.
      int64_t sum = 0;
      for (int v = 0; v < h; ++v) sum += int64_t(transform_coefficient(h, v, y)) * c[size_t(v * w + u)];
      t[size_t(y * w + u)] = clip16((sum + 16) >> 5);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int64_t sum = 0;
      for (int u = 0; u < w; ++u) sum += int64_t(transform_coefficient(w, u, x)) * t[size_t(y * w + u)];
      const int e = int(std::clamp<int64_t>((sum + 2048) >> 12, -256, 255));
      uint8_t& d = dst[size_t(y) * size_t(stride) + size_t(x)];
      d = uint8_t(clip8(d + e));
    }
}

// Turns the block list into the CU and TU records that deblock_picture() reads. They all go into
// one CTU at the origin, as block positions are already picture coordinates.
PictureInfo deblock_records(const PictureInfo& info) {
  PictureInfo out;
  out.ctus.resize(1);
  CtuInfo& ctu = out.ctus[0];
  for (const BlockInfo& b : info.blocks) {
    if (!b.luma) continue;
    CuInfo cu;
    cu.x0 = b.x0;
    cu.y0 = b.y0;
    cu.width = b.width;
    cu.height = b.height;
    cu.pred_mode = b.inter ? kPredInter : kPredIntra;  // a skip block codes no flag either
    cu.qp_luma = b.qp[0];
    cu.qp_cb = b.qp[1];
    cu.qp_cr = b.qp[2];
    cu.pu[0].ref_idx = b.ref_idx;
    cu.mv_x = b.mv_x;
    cu.mv_y = b.mv_y;
    // A TU record has a single size, so a rectangular block is cut into squares of its shorter
    // side that share its flags: 16x8 gives two 8x8 TUs. tu_count says how many belong to this CU,
    // so both lists must stay in the same order.
    const int s = std::min(b.width, b.height);
    for (int y = b.y0; y < b.y0 + b.height; y += s)
      for (int x = b.x0; x < b.x0 + b.width; x += s) {
        TuInfo tu;
        tu.x0 = x;
        tu.y0 = y;
        tu.log2_size = log2i(s);
        tu.cbf_y = b.cbf[0];
        tu.cbf_cb = b.chroma ? b.cbf[1] : 0;
        tu.cbf_cr = b.chroma ? b.cbf[2] : 0;
        ctu.tus.push_back(tu);
        ++cu.tu_count;
      }
    ctu.cus.push_back(cu);
  }
  return out;
}

Frame reconstruct_picture(const PictureInfo& info, const Frame* ref, int width, int height,
                          int patch_height_lcu) {
  // A null ref becomes an empty list, which suits intra pictures; an inter block would then throw
  // in motion().
  return reconstruct_picture(info, ref ? std::vector<const Frame*>{ref} : std::vector<const Frame*>{},
                             width, height, patch_height_lcu);
}

Frame reconstruct_picture(const PictureInfo& info, const std::vector<const Frame*>& refs, int width,
                          int height, int patch_height_lcu) {
  return PictureModel(info, refs, width, height, patch_height_lcu).run();
}

}  // namespace svac3enc
