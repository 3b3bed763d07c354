// Writes SVAC3 test streams together with the pictures the decoder must
// reconstruct from them, for black-box pixel checks of the decoder:
//   svac3enc_expect OUTDIR   ->  OUTDIR/<case>.svac3 and OUTDIR/<case>.yuv
#include "svac3enc.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace svac3enc;

namespace {

struct Case {
  const char* name;
  int width, height;
  PictureMode mode;      // of the P pictures
  int cu_size;
  int max_mv;
  bool integer_mv;
  int p_pictures;
  std::vector<std::array<int, 2>> script;  // vectors of the first CUs
  int patch_rows = 0;  // CTU rows per patch; 0: one patch for the picture
  int max_level = 0;   // > 0: inter residual with levels up to this
  int qp = 32;
  // Non-empty: the I picture is random intra syntax with these luma modes
  // (square CUs, one transform block each, residual up to intra_level).
  std::vector<int> intra_modes = {};
  int intra_level = 0;
  std::vector<int> split_script = {};  // of the intra picture
};

bool write_file(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(f);
}

void append(Bytes& out, const Frame& f) {
  out.insert(out.end(), f.y.begin(), f.y.end());
  out.insert(out.end(), f.u.begin(), f.u.end());
  out.insert(out.end(), f.v.begin(), f.v.end());
}

bool make(const std::string& dir, const Case& c) {
  StreamOptions so;
  so.width = c.width;
  so.height = c.height;
  so.patch_height_lcu = c.patch_rows;
  StreamWriter w(so);
  Bytes yuv;
  Frame ref = make_test_frame(c.width, c.height, 7);
  PictureOptions io;
  io.mode = PictureMode::kPcm;
  io.picture_type = kPictureI;
  if (!c.intra_modes.empty()) {
    io.mode = PictureMode::kRandom;
    io.seed = 5;
    io.allow_pcm = false;
    io.allow_luma_only = false;
    io.allow_binary_split = false;
    io.max_level = c.intra_level;
    io.split_script = c.split_script;
    io.picture_qp = io.patch_qp = c.qp;
    std::mt19937 rng(3);
    for (int i = 0; i < 2048; ++i) io.luma_mode_script.push_back(c.intra_modes[rng() % c.intra_modes.size()]);
    const PictureInfo info = w.add_picture(io, nullptr);
    ref = reconstruct_intra(info, c.width, c.height, w.sequence_header().patch_height_lcu());
  } else {
    w.add_picture(io, &ref);
  }
  append(yuv, ref);
  for (int i = 0; i < c.p_pictures; ++i) {
    PictureOptions po;
    po.mode = c.mode;
    po.picture_type = kPictureP;
    po.pcm_cu_size = c.cu_size;
    po.seed = uint32_t(11 + i);
    po.max_mv = c.max_mv;
    po.integer_mv = c.integer_mv;
    if (i == 0) po.mv_script = c.script;
    po.motion_residual = c.max_level > 0;
    po.max_level = c.max_level;
    po.picture_qp = po.patch_qp = c.qp;
    const PictureInfo info = w.add_picture(po, nullptr);
    if (po.motion_residual) {
      // A residual case must code residual in each component.
      int coded[3] = {0, 0, 0};
      for (const CtuInfo& ctu : info.ctus)
        for (const TuInfo& tu : ctu.tus) {
          coded[0] += tu.cbf_y;
          coded[1] += tu.cbf_cb;
          coded[2] += tu.cbf_cr;
        }
      if (!coded[0] || !coded[1] || !coded[2]) {
        std::fprintf(stderr, "svac3enc_expect: %s codes no residual in a component\n", c.name);
        return false;
      }
    }
    ref = predict_motion(ref, info);
    append(yuv, ref);
  }
  return write_file(dir + "/" + c.name + ".svac3", w.bytes()) &&
         write_file(dir + "/" + c.name + ".yuv", yuv);
}

// Streams of random syntax (I picture, then P pictures predicting from the
// previous one), reconstructed by the whole-picture model.
struct RandomCase {
  const char* name;
  int width, height;
  int patch_rows;  // CTU rows per patch; 0: one patch
  int p_pictures;
  bool binary;       // quad and binary splits (non-square CUs)
  bool luma_only;    // luma-only groups (inter ones in P pictures)
  bool temporal;     // skip/direct candidate 0 from the previous picture
  int max_level;
  int qp;
  std::vector<int> modes = {};  // non-empty: the intra luma modes used
  int max_mvd = 24;
  bool min_qt4 = false;  // quad splits down to 4x4 (groups of four 4x4 blocks)
};

// What a case's pictures hold, to make sure each exercises its tools.
struct Seen {
  int non_square = 0, thin = 0;         // CUs w != h; 4x32 / 32x4 / 4x16 / 16x4 blocks
  int quad4 = 0;                        // 4x4 luma blocks
  int group_inter_last = 0, group_intra_last = 0;
  int temporal_moving = 0;              // candidate 0 with a non-zero vector
  int angular = 0;
};
void count(const PictureInfo& info, Seen& s) {
  for (const BlockInfo& b : info.blocks) {
    if (b.luma && b.width != b.height) ++s.non_square;
    if (b.luma && std::max(b.width, b.height) >= 4 * std::min(b.width, b.height)) ++s.thin;
    if (b.luma && b.width == 4 && b.height == 4) ++s.quad4;
    if (!b.luma) ++(b.inter ? s.group_inter_last : s.group_intra_last);
    if (b.skip_index == 0 && (b.mv_x || b.mv_y)) ++s.temporal_moving;
    if (b.luma && !b.inter && !b.pcm_luma && b.luma_mode > 2 && b.luma_mode != 12 && b.luma_mode != 24)
      ++s.angular;
  }
}

Frame crop(const Frame& f, int w, int h) {
  if (f.width == w && f.height == h) return f;
  Frame o;
  o.width = w;
  o.height = h;
  for (int y = 0; y < h; ++y)
    o.y.insert(o.y.end(), f.y.begin() + y * f.width, f.y.begin() + y * f.width + w);
  for (int y = 0; y < h / 2; ++y) {
    o.u.insert(o.u.end(), f.u.begin() + y * (f.width / 2), f.u.begin() + y * (f.width / 2) + w / 2);
    o.v.insert(o.v.end(), f.v.begin() + y * (f.width / 2), f.v.begin() + y * (f.width / 2) + w / 2);
  }
  return o;
}

bool make_random(const std::string& dir, const RandomCase& c) {
  StreamOptions so;
  so.width = c.width;
  so.height = c.height;
  so.patch_height_lcu = c.patch_rows;
  StreamWriter w(so);
  if (c.min_qt4) w.sequence_header().min_qt_size_minus2 = 0;
  const int cw = int(w.sequence_header().pic_width_in_luma), ch = int(w.sequence_header().pic_height_in_luma);
  Seen seen;
  const int ph = w.sequence_header().patch_height_lcu();
  Bytes yuv;
  Frame ref;
  PictureInfo prev;
  for (int i = 0; i <= c.p_pictures; ++i) {
    PictureOptions o;
    o.mode = PictureMode::kRandom;
    o.picture_type = i == 0 ? kPictureI : kPictureP;
    o.seed = uint32_t(101 + 17 * i) ^ uint32_t(c.width * 7 + c.height);
    o.rect_rules = true;
    o.allow_binary_split = c.binary;
    o.allow_luma_only = c.luma_only;
    o.luma_only_inter = c.luma_only;
    o.max_level = c.max_level;
    o.max_mvd = c.max_mvd;
    o.picture_qp = o.patch_qp = c.qp;
    if (c.temporal && i > 0) o.collocated = &prev.motion;
    if (!c.modes.empty()) {
      std::mt19937 rng(uint32_t(9 + i));
      for (int k = 0; k < 20000; ++k) o.luma_mode_script.push_back(c.modes[rng() % c.modes.size()]);
    }
    PictureInfo info = w.add_picture(o, nullptr);
    count(info, seen);
    ref = reconstruct_picture(info, i == 0 ? nullptr : &ref, cw, ch, ph);
    append(yuv, crop(ref, c.width, c.height));
    prev = std::move(info);
  }
  std::string missing;
  if (c.binary && (!seen.non_square || !seen.thin)) missing += " non-square CUs";
  if (c.min_qt4 && !seen.quad4) missing += " 4x4 blocks";
  if (c.luma_only && c.binary && c.p_pictures && (!seen.group_inter_last || !seen.group_intra_last))
    missing += " groups closing after an inter and an intra block";
  if (c.temporal && !seen.temporal_moving) missing += " moving temporal candidates";
  if (!c.modes.empty() && !seen.angular) missing += " angular modes";
  if (!missing.empty()) {
    std::fprintf(stderr, "svac3enc_expect: %s has no%s\n", c.name, missing.c_str());
    return false;
  }
  return write_file(dir + "/" + c.name + ".svac3", w.bytes()) &&
         write_file(dir + "/" + c.name + ".yuv", yuv);
}

// Every angular mode, and the non-angular ones.
std::vector<int> all_modes() {
  std::vector<int> m;
  for (int i = 0; i <= 65; ++i)
    if (i != 33) m.push_back(i);
  return m;
}

// Cases for the reconstruction of non-square CUs, luma-only groups with inter
// blocks and the temporal skip candidate.
int make_rect(const std::string& dir, bool square) {
  const std::vector<RandomCase> square_cases = {
      {"sq_intra_angular_96x64", 96, 64, 0, 0, false, false, false, 30, 32, all_modes()},
      {"sq_intra_angular_rowpatches_96x96", 96, 96, 1, 0, false, false, false, 20, 28, all_modes()},
      {"sq_random_p_64x64", 64, 64, 0, 3, false, false, false, 12, 30},
      {"sq_random_p_128x96", 128, 96, 2, 3, false, false, false, 16, 34},
      {"sq_groups_96x64", 96, 64, 0, 2, false, true, false, 16, 34, {}, 24, true},
      {"sq_groups_angular_64x64", 64, 64, 0, 0, false, true, false, 16, 30, all_modes(), 24, true},
      // A 1920x1080 stream (coded 1088 high) in patches of 11 CTU rows.
      {"sq_1080p_patches_1920x1080", 1920, 1080, 11, 1, false, true, false, 12, 34, {}, 24, true},
  };
  if (square) {
    int failed = 0;
    for (const RandomCase& c : square_cases) failed += !make_random(dir, c);
    return failed ? 1 : 0;
  }
  const std::vector<RandomCase> cases = {
      // Intra pictures: every mode on blocks 4x4 to 32x32 of every shape.
      {"rect_intra_angular_128x96", 128, 96, 0, 0, true, true, false, 30, 32, all_modes(), 24, true},
      {"rect_intra_rowpatches_160x96", 160, 96, 1, 0, true, true, false, 20, 28, all_modes(), 24, true},
      // P pictures of intra, inter, skip and direct CUs of every shape.
      {"rect_inter_128x96", 128, 96, 0, 3, true, false, false, 12, 30},
      // Luma-only groups in I and P pictures, closing after inter and intra blocks.
      {"rect_inter_groups_128x96", 128, 96, 0, 3, true, true, false, 16, 34, {}, 24, true},
      // Skip and direct candidate 0 from the previous picture's motion.
      {"rect_temporal_128x64", 128, 64, 0, 4, true, true, true, 8, 36, {}, 40},
      {"rect_patches_352x288", 352, 288, 3, 2, true, true, true, 24, 32, {}, 24, true},
  };
  int failed = 0;
  for (const RandomCase& c : cases)
    if (!make_random(dir, c)) {
      std::fprintf(stderr, "svac3enc_expect: cannot write %s in %s\n", c.name, dir.c_str());
      ++failed;
    }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool rect = argc == 3 && std::string(argv[2]) == "--rect";
  const bool square = argc == 3 && std::string(argv[2]) == "--square";
  if (argc != 2 && !rect && !square) {
    std::fprintf(stderr, "usage: svac3enc_expect OUTDIR [--rect]\n");
    return 2;
  }
  const char* dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (rect || square) return make_rect(dir, square);
  const std::vector<Case> cases = {
      {"mc_skip_64x64", 64, 64, PictureMode::kSkip, 32, 0, true, 2, {}},
      {"mc_integer_64x64", 64, 64, PictureMode::kMotion, 32, 0, true, 1, {{8, 0}}},
      {"mc_integer_96x64", 96, 64, PictureMode::kMotion, 16, 64, true, 2, {}},
      {"mc_frac_96x64", 96, 64, PictureMode::kMotion, 16, 64, false, 2, {}},
      {"mc_frac_small_64x64", 64, 64, PictureMode::kMotion, 8, 20, false, 2, {}},
      // A patch per CTU row: the CTU row above is no neighbour.
      {"mc_frac_rowpatches_96x96", 96, 96, PictureMode::kMotion, 16, 40, false, 2, {}, 1},
      {"mc_frac_rowpatches32_96x64", 96, 64, PictureMode::kMotion, 32, 40, false, 2, {}, 1},
      // Residual over the motion prediction: 8x8 to 32x32 transforms.
      {"mc_residual_32_96x64", 96, 64, PictureMode::kMotion, 32, 40, false, 2, {}, 2, 6, 32},
      {"mc_residual_16_96x64", 96, 64, PictureMode::kMotion, 16, 40, false, 2, {}, 2, 40, 40},
      {"mc_residual_8_64x64", 64, 64, PictureMode::kMotion, 8, 40, false, 2, {}, 0, 12, 20},
      // Intra pictures with residual, then motion over them.
      {"intra_dc_hv_64x64", 64, 64, PictureMode::kMotion, 16, 40, false, 0, {}, 0, 0, 32, {0, 12, 24}, 8},
      {"intra_dc_hv_rowpatches_96x64", 96, 64, PictureMode::kMotion, 16, 40, false, 1, {}, 1, 10, 28, {0, 12, 24}, 8},
      {"intra_vertical_rowpatches_32x64", 32, 64, PictureMode::kMotion, 32, 0, true, 0, {}, 1, 0, 32, {12}, 4, {0, 0}},
      {"intra_all_96x96", 96, 96, PictureMode::kMotion, 16, 40, false, 1, {}, 3, 6, 32, {0, 1, 2, 12, 24}, 12},
      {"intra_plane_bil_64x64", 64, 64, PictureMode::kMotion, 16, 40, false, 0, {}, 0, 0, 36, {1, 2}, 4},
      {"intra_plane_bil_rowpatches_64x64", 64, 64, PictureMode::kMotion, 16, 40, false, 0, {}, 1, 0, 36, {1, 2}, 4},
      // Two patches of two CTU rows.
      {"mc_frac_patches_64x128", 64, 128, PictureMode::kMotion, 8, 40, false, 1, {}, 2},
      // Vectors far outside the picture: the clip and the repeated edges.
      {"mc_edge_64x64", 64, 64, PictureMode::kMotion, 32, 400, false, 2,
       {{-500, -3}, {461, 2}, {7, -470}, {-2, 455}}},
  };
  int failed = 0;
  for (const Case& c : cases)
    if (!make(dir, c)) {
      std::fprintf(stderr, "svac3enc_expect: cannot write %s in %s\n", c.name, dir);
      ++failed;
    }
  return failed ? 1 : 0;
}
