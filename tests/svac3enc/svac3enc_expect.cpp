// Writes SVAC3 test streams together with the pictures the decoder must
// reconstruct from them, for black-box pixel checks of the decoder:
//   svac3enc_expect OUTDIR   ->  OUTDIR/<case>.svac3 and OUTDIR/<case>.yuv
#include "svac3enc.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: svac3enc_expect OUTDIR\n");
    return 2;
  }
  const char* dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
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
