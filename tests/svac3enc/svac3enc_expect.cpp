// Writes SVAC3 test streams together with the pictures the decoder must
// reconstruct from them, for black-box pixel checks of the decoder:
//   svac3enc_expect OUTDIR   ->  OUTDIR/<case>.svac3 and OUTDIR/<case>.yuv
#include "svac3enc.h"

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <random>
#include <set>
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

// What the loop filters of a case changed, so that a case shows that it
// covers them: samples changed by deblocking and by SAO per plane, and CUs
// per list-0 reference index.
struct Coverage {
  long deblocked[3] = {0, 0, 0}, sao[3] = {0, 0, 0};
  long refs[4] = {0, 0, 0, 0};
  long intra_in_p = 0;
};

long changed(const Bytes& a, const Bytes& b) {
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

void filter(Frame& pic, const PictureInfo& info, const LoopFilterParams& p, Coverage& cov) {
  Frame before = pic;
  deblock_picture(pic, info, p);
  cov.deblocked[0] += changed(before.y, pic.y);
  cov.deblocked[1] += changed(before.u, pic.u);
  cov.deblocked[2] += changed(before.v, pic.v);
  before = pic;
  sao_picture(pic, info, p);
  cov.sao[0] += changed(before.y, pic.y);
  cov.sao[1] += changed(before.u, pic.u);
  cov.sao[2] += changed(before.v, pic.v);
  for (const CtuInfo& ctu : info.ctus)
    for (const CuInfo& cu : ctu.cus)
      if (cu.pred_mode == kPredInter) cov.refs[std::min(cu.pu[0].ref_idx, 3)]++;
}

bool covered(const std::string& name, const Coverage& cov, bool deblock, bool sao, int refs) {
  bool ok = true;
  for (int c = 0; c < 3; ++c) {
    ok &= !deblock || cov.deblocked[c] > 0;
    ok &= !sao || cov.sao[c] > 0;
  }
  for (int r = 0; r < std::min(refs, 4); ++r) ok &= cov.refs[r] > 0;
  if (!ok) std::fprintf(stderr, "svac3enc_expect: %s does not exercise what it names\n", name.c_str());
  return ok;
}

// Streams with the loop filters on: deblocking (with delta QP, chroma QP
// offsets and the picture's threshold offsets), SAO by each patch's flags,
// several patches with and without cross-patch filtering, several references.
struct LfCase {
  std::string name;
  int width = 128, height = 128;  // output size (the coded size rounds up)
  int patch_rows = 0;             // CTU rows per patch; 0: one patch
  bool deblock = true, lf_params = false, dqp = false, cross_patch = false;
  bool sao = false;               // sequence SAO switch
  std::vector<int> patch_sao;     // per patch SAO flags (1 Y, 2 Cb, 4 Cr); empty: all on
  int max_band_delta = 0;
  bool sao_no_edge = false;
  int first_doi = 0;
  std::vector<int> patch_qps;     // per patch QPs (the PPS then does not fix the QP)
  int alpha = 0, beta = 0, cb = 0, cr = 0, qp = 32;
  std::vector<int> intra_modes;   // empty: a PCM I picture
  int intra_level = 8;
  int p_pictures = 2, cu_size = 16, max_mv = 40, max_level = 10, refs = 1;
  int intra_percent = 0;  // intra CUs among the P pictures' CUs (intra_modes, else PCM)
};

std::vector<LfCase> lf_cases() {
  std::vector<LfCase> v;
  auto add = [&](const char* name, auto set) {
    LfCase c;
    c.name = name;
    set(c);
    v.push_back(c);
  };
  const std::vector<int> modes = {0, 1, 2, 12, 24};
  add("db_pcm_128x128", [](LfCase& c) { c.max_mv = 6; });
  add("db_intra_offsets_128x96", [&](LfCase& c) {
    c.height = 96;
    c.lf_params = true;
    c.alpha = 5;
    c.beta = -3;
    c.cb = -4;
    c.cr = 5;
    c.qp = 38;
    c.intra_modes = modes;
    c.intra_level = 6;
    c.cu_size = 8;
    c.max_mv = 5;
  });
  // Large threshold offsets: most lines are filtered, with the strongest
  // filters.
  add("db_strong_offsets_128x96", [&](LfCase& c) {
    c.height = 96;
    c.lf_params = true;
    c.alpha = 25;
    c.beta = 25;
    c.qp = 30;
    c.intra_modes = modes;
    c.cu_size = 32;
  });
  // A picture whose size is no multiple of 32: the last CTU column and row
  // are cut (coded 192x144, output 176x144).
  add("db_sao_partial_176x144", [](LfCase& c) {
    c.width = 176;
    c.height = 144;
    c.patch_rows = 2;
    c.sao = true;
    c.cb = 1;
    c.cr = 2;
  });
  add("db_dqp_160x128", [&](LfCase& c) {
    c.width = 160;
    c.dqp = true;
    c.lf_params = true;
    c.alpha = -2;
    c.beta = 4;
    c.cb = 3;
    c.cr = -2;
    c.qp = 34;
    c.intra_modes = modes;
    c.max_level = 16;
  });
  add("db_patches_128x128", [&](LfCase& c) {
    c.patch_rows = 1;
    c.intra_modes = modes;
    c.qp = 40;
  });
  add("db_patches_cross_128x128", [&](LfCase& c) {
    c.patch_rows = 1;
    c.cross_patch = true;
    c.intra_modes = modes;
    c.qp = 40;
  });
  // Patches of their own QPs: the thresholds across a patch edge average
  // two patch QPs.
  add("db_patch_qps_cross_128x128", [&](LfCase& c) {
    c.patch_rows = 1;
    c.cross_patch = true;
    c.patch_qps = {28, 44, 36, 50};
    c.intra_modes = modes;
  });
  add("sao_128x128", [](LfCase& c) {
    c.deblock = false;
    c.sao = true;
  });
  add("sao_db_patches_192x160", [&](LfCase& c) {
    c.width = 192;
    c.height = 160;
    c.patch_rows = 2;
    c.sao = true;
    c.intra_modes = modes;
    c.qp = 36;
    c.dqp = true;
  });
  add("sao_db_patches_cross_192x160", [&](LfCase& c) {
    c.width = 192;
    c.height = 160;
    c.patch_rows = 2;
    c.cross_patch = true;
    c.sao = true;
    c.intra_modes = modes;
    c.qp = 36;
  });
  // A patch with SAO on, then one with it off: no SAO in the second patch,
  // and none on the first patch's last CTU row (the second applies it).
  add("sao_on_off_patches_128x128", [&](LfCase& c) {
    c.patch_rows = 2;
    c.sao = true;
    c.patch_sao = {7, 0};
    c.intra_modes = modes;
  });
  // A patch with SAO off, then one with SAO on (band offsets only, which do
  // not read the patch above): the second patch's first CTU row offsets the
  // first patch's last 4 rows too.
  add("sao_off_on_band_128x128", [&](LfCase& c) {
    c.patch_rows = 2;
    c.sao = true;
    c.patch_sao = {0, 7};
    c.sao_no_edge = true;
  });
  // The same with edge offsets: the second patch's first CTU row reads the
  // first patch's last rows, whose SAO never ran; they are read deblocked.
  add("sao_off_on_edge_128x128", [&](LfCase& c) {
    c.patch_rows = 2;
    c.sao = true;
    c.patch_sao = {0, 7};
    c.intra_modes = modes;
  });
  add("sao_component_flags_128x192", [&](LfCase& c) {
    c.height = 192;
    c.patch_rows = 2;
    c.sao = true;
    c.patch_sao = {1, 6, 7};
    c.intra_modes = modes;
  });
  // Vectors close to their neighbours' and no residual: most inter edges
  // are decided by the motion test (reference and a difference of 4).
  add("db_motion_128x128", [](LfCase& c) {
    c.p_pictures = 3;
    c.max_mv = 2;
    c.max_level = 0;
    c.refs = 2;
    c.cu_size = 8;
  });
  // P pictures with PCM intra CUs among the inter ones: intra/inter edges,
  // and predictors that skip the intra neighbours.
  add("db_sao_pcm_in_p_128x96", [](LfCase& c) {
    c.height = 96;
    c.patch_rows = 1;
    c.sao = true;
    c.intra_percent = 25;
    c.max_mv = 4;
    c.refs = 2;
    c.p_pictures = 3;
  });
  // The same with predicted intra CUs (DC, plane, bilinear, vertical,
  // horizontal) whose neighbours are inter CUs, with residual and delta QP.
  add("db_sao_intra_in_p_128x96", [&](LfCase& c) {
    c.height = 96;
    c.patch_rows = 2;
    c.sao = true;
    c.dqp = true;
    c.intra_modes = modes;
    c.intra_percent = 30;
    c.max_mv = 6;
    c.p_pictures = 3;
  });
  // Up to three references, the predictors scaled by their distances.
  add("refs3_128x96", [](LfCase& c) {
    c.height = 96;
    c.p_pictures = 4;
    c.refs = 3;
    c.max_mv = 8;
    c.sao = true;
  });
  // The same across the wrap of the 8-bit decode-order index.
  add("refs3_wrap_128x96", [](LfCase& c) {
    c.height = 96;
    c.p_pictures = 4;
    c.refs = 3;
    c.max_mv = 8;
    c.first_doi = 254;
  });
  add("refs2_dqp_patches_160x96", [&](LfCase& c) {
    c.width = 160;
    c.height = 96;
    c.patch_rows = 1;
    c.p_pictures = 3;
    c.refs = 2;
    c.dqp = true;
    c.cu_size = 8;
    c.intra_modes = modes;
  });
  // The largest format, cropped from 1088 coded rows, in patches of 8 rows.
  add("big_1920x1080", [&](LfCase& c) {
    c.width = 1920;
    c.height = 1080;
    c.patch_rows = 8;
    c.sao = true;
    c.dqp = true;
    c.lf_params = true;
    c.alpha = 2;
    c.beta = 2;
    c.cb = 2;
    c.cr = -1;
    c.intra_modes = modes;
    c.p_pictures = 2;
    c.refs = 2;
    c.cu_size = 32;
  });
  add("big_pcm_1280x720", [](LfCase& c) {
    c.width = 1280;
    c.height = 720;
    c.patch_rows = 5;
    c.sao = true;
    c.p_pictures = 1;
  });
  // Band offsets with a second band position.
  add("sao_band_delta_128x128", [](LfCase& c) {
    c.deblock = false;
    c.sao = true;
    c.max_band_delta = 14;
  });
  return v;
}

bool make_lf(const std::string& dir, const LfCase& c) {
  StreamOptions so;
  so.width = c.width;
  so.height = c.height;
  so.patch_height_lcu = c.patch_rows;
  so.first_doi = c.first_doi;
  StreamWriter w(so);
  SequenceHeader& sh = w.sequence_header();
  Pps& pps = w.pps();
  sh.sao_enable_flag = c.sao;
  sh.cross_patch_loop_filter_flag = c.cross_patch;
  sh.cu_delta_qp_enable_flag = c.dqp;
  pps.loop_filter_disable_flag = !c.deblock;
  pps.loop_filter_parameter_flag = c.lf_params;
  if (c.dqp) {
    pps.fixed_pic_qp_flag = 0;
    pps.cu_delta_qp_flag = 1;
  }
  if (!c.patch_qps.empty()) pps.fixed_pic_qp_flag = 0;
  const int cw = int(sh.pic_width_in_luma), ch = int(sh.pic_height_in_luma);
  auto common = [&](PictureOptions& o) {
    o.picture_qp = o.patch_qp = c.qp;
    o.fixed_qp = !c.dqp;
    o.patch_qps = c.patch_qps;
    o.cb_qp_offset = c.cb;
    o.cr_qp_offset = c.cr;
    o.alpha_offset = c.alpha;
    o.beta_offset = c.beta;
    for (bool& b : o.sao) b = c.sao;
    o.patch_sao = c.patch_sao;
    o.random_sao = true;
    o.max_band_delta = c.max_band_delta;
    o.sao_no_edge = c.sao_no_edge;
  };
  Bytes yuv;
  std::vector<Frame> done;  // decoded pictures, newest last
  PictureOptions io;
  common(io);
  io.picture_type = kPictureI;
  io.seed = 5;
  Frame rec;
  PictureInfo info;
  if (c.intra_modes.empty()) {
    io.mode = PictureMode::kPcm;
    rec = make_test_frame(cw, ch, 7);
    info = w.add_picture(io, &rec);
  } else {
    io.mode = PictureMode::kRandom;
    io.allow_pcm = false;
    io.allow_luma_only = false;
    io.max_level = c.intra_level;
    std::mt19937 rng(3);
    for (int i = 0; i < cw * ch / 64; ++i)
      io.luma_mode_script.push_back(c.intra_modes[rng() % c.intra_modes.size()]);
    info = w.add_picture(io, nullptr);
    rec = reconstruct_intra(info, cw, ch, sh.patch_height_lcu());
  }
  Coverage cov;
  filter(rec, info, loop_filter_params(sh, pps, io), cov);
  append(yuv, crop_frame(rec, c.width, c.height));
  done.push_back(rec);
  for (int i = 0; i < c.p_pictures; ++i) {
    PictureOptions po;
    common(po);
    po.mode = PictureMode::kMotion;
    po.picture_type = kPictureP;
    po.pcm_cu_size = c.cu_size;
    po.seed = uint32_t(11 + i);
    po.max_mv = c.max_mv;
    po.motion_residual = c.max_level > 0;
    po.max_level = c.max_level;
    po.motion_intra_percent = c.intra_percent;
    if (c.intra_percent > 0) po.luma_mode_script = io.luma_mode_script;
    po.active_refs = std::min<int>(c.refs, int(done.size()));
    std::vector<const Frame*> refs;
    for (int k = 1; k <= po.active_refs; ++k) {
      po.ref_poc_distances.push_back(k);
      refs.push_back(&done[done.size() - size_t(k)]);
    }
    info = w.add_picture(po, nullptr);
    rec = reconstruct_picture(info, refs, cw, ch, sh.patch_height_lcu());
    for (const CtuInfo& ctu : info.ctus)
      for (const CuInfo& cu : ctu.cus) cov.intra_in_p += cu.pred_mode == kPredIntra;
    filter(rec, info, loop_filter_params(sh, pps, po), cov);
    append(yuv, crop_frame(rec, c.width, c.height));
    done.push_back(rec);
  }
  if (!covered(c.name, cov, c.deblock, c.sao, c.refs) || (c.intra_percent > 0 && cov.intra_in_p == 0))
    return false;
  return write_file(dir + "/" + c.name + ".svac3", w.bytes()) &&
         write_file(dir + "/" + c.name + ".yuv", yuv);
}

// A library stream (one PCM library picture) and a main stream whose P
// pictures predict from it: first from it alone, then from it and the
// previous picture, then from it and the two previous pictures (predictors
// scaled between distances 1 and 2). The library picture is not output.
bool make_library(const std::string& dir) {
  const int W = 128, H = 96;
  StreamOptions so;
  so.width = W;
  so.height = H;
  so.patch_height_lcu = 2;
  auto setup = [](StreamWriter& w) {
    w.sequence_header().sao_enable_flag = 1;
    w.pps().loop_filter_disable_flag = 0;
  };
  auto options = [](PictureOptions& o) {
    for (bool& b : o.sao) b = true;
    o.random_sao = true;
  };
  // One patch: a library picture of several patches would need its own unit
  // types (18 first and last, 12 between) to be collected whole.
  StreamOptions lso = so;
  lso.patch_height_lcu = 0;
  StreamWriter lib(lso);
  setup(lib);
  lib.sequence_header().library_stream_flag = 1;
  PictureOptions lo;
  options(lo);
  lo.seed = 2;
  Frame library = make_test_frame(W, H, 9);
  PictureHeader lh;
  lh.library_picture_index = 0;
  PictureInfo info = lib.add_picture(lo, &library, &lh);
  Coverage cov;
  filter(library, info, loop_filter_params(lib.sequence_header(), lib.pps(), lo), cov);

  StreamWriter w(so);
  setup(w);
  w.sequence_header().library_picture_enable_flag = 1;
  Bytes yuv;
  PictureOptions io;
  options(io);
  std::vector<Frame> done = {make_test_frame(W, H, 7)};
  info = w.add_picture(io, &done[0]);
  filter(done[0], info, loop_filter_params(w.sequence_header(), w.pps(), io), cov);
  append(yuv, done[0]);
  for (int refs = 1; refs <= 3; ++refs) {
    PictureHeader ph;
    ph.doi = uint32_t(w.next_doi());
    ph.picture_coding_type = kPictureP;
    ph.ref_pic_list_sps_flag[0] = ph.ref_pic_list_sps_flag[1] = 0;
    for (int l = 0; l < 2; ++l) {
      ph.rpl[l].library_index_flag = 1;
      ph.rpl[l].entries = {RplEntry{true, 0}};
      for (int k = 1; k < refs; ++k) ph.rpl[l].entries.push_back(RplEntry{false, 1});
    }
    ph.num_ref_idx_active_override_flag = 1;
    ph.num_ref_active_minus1 = uint32_t(refs - 1);
    PictureOptions po;
    options(po);
    po.mode = PictureMode::kMotion;
    po.picture_type = kPictureP;
    po.pcm_cu_size = 16;
    po.seed = uint32_t(20 + refs);
    po.max_mv = 12;
    po.motion_residual = true;
    po.max_level = 8;
    po.active_refs = refs;
    // The library picture counts as one picture before the current one.
    po.ref_poc_distances = {1, 1, 2};
    info = w.add_picture(po, nullptr, &ph);
    std::vector<const Frame*> refs_used = {&library};
    for (int k = 1; k < refs; ++k) refs_used.push_back(&done[done.size() - size_t(k)]);
    Frame rec = predict_motion(refs_used, info);
    filter(rec, info, loop_filter_params(w.sequence_header(), w.pps(), po), cov);
    append(yuv, rec);
    done.push_back(rec);
  }
  if (!covered("library", cov, true, true, 3)) return false;
  Bytes stream = lib.bytes();
  stream.insert(stream.end(), w.bytes().begin(), w.bytes().end());
  return write_file(dir + "/library_128x96.svac3", stream) && write_file(dir + "/library_128x96.yuv", yuv);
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
  bool temporal;     // must use skip/direct candidate 0 with moving content
  int max_level;
  int qp;
  std::vector<int> modes = {};  // non-empty: the intra luma modes used
  int max_mvd = 24;
  bool min_qt4 = false;  // quad splits down to 4x4 (groups of four 4x4 blocks)
  // Deblocking (with threshold offsets and across patches) and SAO on every
  // component, band offsets with second band positions.
  bool filters = false;
  bool dqp = false;  // CU delta QP (QP groups of 16x16) and chroma QP offsets
  // PCM CUs of this share (percent), with chroma modes other than the derived
  // one: each of DC, horizontal, vertical and bilinear with and without
  // chroma residual, square and non-square, in I and P pictures.
  int pcm_chroma = 0;
};

// What a case's pictures hold, to make sure each exercises its tools.
struct Seen {
  int non_square = 0, thin = 0;         // CUs w != h; 4x32 / 32x4 / 4x16 / 16x4 blocks
  int quad4 = 0;                        // 4x4 luma blocks
  int ratio8 = 0;                       // 4x32 and 32x4 blocks
  int group_inter_last = 0, group_intra_last = 0;
  int temporal_moving = 0;              // candidate 0 with a non-zero vector
  int angular = 0;
  int deblocked = 0, sao = 0, band_delta = 0;  // pictures changed; band offsets with d != 0
  std::set<int> qps;                            // luma QPs of coded blocks
  int group_qp_change = 0;  // chroma units at another QP than their group's first block
  // PCM luma blocks with predicted chroma: [mode DC, H, V, bilinear][no chroma
  // residual, residual]; square and non-square ones; in P pictures; and with
  // PCM chroma.
  int pcm_pred[4][2] = {}, pcm_pred_square = 0, pcm_pred_rect = 0, pcm_pred_p = 0, pcm_dm = 0;
};
void count(const PictureInfo& info, Seen& s, bool p_picture) {
  int group_first_qp = -1;
  for (const BlockInfo& b : info.blocks) {
    if (b.luma && (b.cbf[0] || b.cbf[1] || b.cbf[2])) s.qps.insert(b.qp[0]);
    if (b.luma && !b.chroma && group_first_qp < 0) group_first_qp = b.qp[0];
    if (!b.luma) {
      s.group_qp_change += b.qp[0] != group_first_qp;
      group_first_qp = -1;
    }
    if (b.luma && b.pcm_luma && b.chroma) {
      if (b.pcm_chroma) {
        ++s.pcm_dm;
      } else {
        const int m = b.chroma_mode == 0 ? 0 : b.chroma_mode == 24 ? 1 : b.chroma_mode == 12 ? 2 : 3;
        ++s.pcm_pred[m][b.cbf[1] || b.cbf[2]];
        ++(b.width == b.height ? s.pcm_pred_square : s.pcm_pred_rect);
        s.pcm_pred_p += p_picture;
      }
    }
    if (b.luma && b.width != b.height) ++s.non_square;
    if (b.luma && std::max(b.width, b.height) >= 4 * std::min(b.width, b.height)) ++s.thin;
    if (b.luma && b.width == 4 && b.height == 4) ++s.quad4;
    if (b.luma && (b.width == 8 * b.height || b.height == 8 * b.width)) ++s.ratio8;
    if (!b.luma) ++(b.inter ? s.group_inter_last : s.group_intra_last);
    if (b.skip_index == 0 && (b.mv_x || b.mv_y)) ++s.temporal_moving;
    if (b.luma && !b.inter && !b.pcm_luma && b.luma_mode > 2 && b.luma_mode != 12 && b.luma_mode != 24)
      ++s.angular;
  }
}

// The PCM counts of s, added to t.
void add_pcm_counts(const Seen& s, Seen& t) {
  for (int m = 0; m < 4; ++m)
    for (int r = 0; r < 2; ++r) t.pcm_pred[m][r] += s.pcm_pred[m][r];
  t.pcm_pred_square += s.pcm_pred_square;
  t.pcm_pred_rect += s.pcm_pred_rect;
  t.pcm_pred_p += s.pcm_pred_p;
  t.pcm_dm += s.pcm_dm;
}

// Every chroma mode with and without residual, square and non-square, in P
// pictures, beside PCM chroma; empty when all are there.
std::string pcm_chroma_missing(const Seen& s, bool binary, bool p_pictures) {
  bool all = s.pcm_dm && s.pcm_pred_square && (!binary || s.pcm_pred_rect) && (!p_pictures || s.pcm_pred_p);
  for (const auto& m : s.pcm_pred) all = all && m[0] && m[1];
  if (all) return {};
  char buf[200];
  std::snprintf(buf, sizeof buf,
                " PCM CUs with every chroma mode, with and without chroma residual (DC %d/%d, H %d/%d,"
                " V %d/%d, bilinear %d/%d; square %d, non-square %d, in P %d, PCM chroma %d)",
                s.pcm_pred[0][0], s.pcm_pred[0][1], s.pcm_pred[1][0], s.pcm_pred[1][1], s.pcm_pred[2][0],
                s.pcm_pred[2][1], s.pcm_pred[3][0], s.pcm_pred[3][1], s.pcm_pred_square, s.pcm_pred_rect,
                s.pcm_pred_p, s.pcm_dm);
  return buf;
}

bool make_random(const std::string& dir, const RandomCase& c, Seen* total = nullptr) {
  StreamOptions so;
  so.width = c.width;
  so.height = c.height;
  so.patch_height_lcu = c.patch_rows;
  StreamWriter w(so);
  if (c.min_qt4) w.sequence_header().min_qt_size_minus2 = 0;
  if (c.filters) {
    w.sequence_header().sao_enable_flag = 1;
    w.sequence_header().cross_patch_loop_filter_flag = 1;
    w.pps().loop_filter_disable_flag = 0;
    w.pps().loop_filter_parameter_flag = 1;
  }
  if (c.dqp) {
    w.sequence_header().cu_delta_qp_enable_flag = 1;
    w.pps().fixed_pic_qp_flag = 0;
    w.pps().cu_delta_qp_flag = 1;
  }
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
    if (c.pcm_chroma) {
      o.pcm_percent = c.pcm_chroma;
      o.pcm_chroma_modes = true;
    }
    o.allow_luma_only = c.luma_only;
    o.luma_only_inter = c.luma_only;
    o.max_level = c.max_level;
    o.max_mvd = c.max_mvd;
    o.picture_qp = o.patch_qp = c.qp;
    // Candidate 0 is the temporal one: the previous picture's motion.
    if (i > 0) o.collocated = &prev.motion;
    if (c.dqp) {
      o.fixed_qp = false;
      o.cb_qp_offset = 3 - 2 * i;
      o.cr_qp_offset = -2 + i;
    }
    if (c.filters) {
      for (bool& b : o.sao) b = true;
      o.max_band_delta = 14;
      o.alpha_offset = 2 - i;
      o.beta_offset = i - 1;
    }
    if (!c.modes.empty()) {
      std::mt19937 rng(uint32_t(9 + i));
      for (int k = 0; k < 20000; ++k) o.luma_mode_script.push_back(c.modes[rng() % c.modes.size()]);
    }
    PictureInfo info = w.add_picture(o, nullptr);
    count(info, seen, i > 0);
    Frame rec = reconstruct_picture(info, i == 0 ? nullptr : &ref, cw, ch, ph);
    if (c.filters) {
      const LoopFilterParams lf = loop_filter_params(w.sequence_header(), w.pps(), o);
      const Frame before = rec;
      deblock_picture(rec, deblock_records(info), lf);
      const Frame deblocked = rec;
      sao_picture(rec, info, lf);
      seen.deblocked += rec.y != before.y && deblocked.y != before.y;
      seen.sao += rec.y != deblocked.y && rec.u != deblocked.u;
      for (const CtuInfo& ctu : info.ctus)
        for (int k = 0; k < 3; ++k) seen.band_delta += ctu.sao.mode[k] == 1 && ctu.sao.band_delta[k] != 0;
    }
    ref = std::move(rec);
    append(yuv, crop_frame(ref, c.width, c.height));
    prev = std::move(info);
  }
  std::string missing;
  if (c.binary && (!seen.non_square || !seen.thin)) missing += " non-square CUs";
  if (c.min_qt4 && !seen.quad4) missing += " 4x4 blocks";
  if (c.binary && c.width * c.height >= 352 * 288 && !seen.ratio8) missing += " 4x32 or 32x4 blocks";
  if (c.luma_only && c.binary && c.p_pictures && (!seen.group_inter_last || !seen.group_intra_last))
    missing += " groups closing after an inter and an intra block";
  if (c.temporal && !seen.temporal_moving) missing += " moving temporal candidates";
  if (!c.modes.empty() && !seen.angular) missing += " angular modes";
  if (c.dqp && (seen.qps.size() < 4 || !seen.group_qp_change)) missing += " QP changes (also inside groups)";
  if (c.filters && (!seen.deblocked || !seen.sao || !seen.band_delta))
    missing += " deblocking, SAO and second band positions";
  // Each case has PCM CUs of both kinds; the set of cases covers the rest.
  if (c.pcm_chroma && (!seen.pcm_dm || !(seen.pcm_pred_square + seen.pcm_pred_rect)))
    missing += " PCM CUs with PCM and with predicted chroma";
  if (total) add_pcm_counts(seen, *total);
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
// PCM CUs whose chroma is predicted (a chroma mode other than the derived
// one), among the other CUs of random syntax.
int make_pcm_chroma(const std::string& dir) {
  std::vector<RandomCase> cases = {
      {"pcm_chroma_square_128x96", 128, 96, 0, 3, false, false, false, 20, 32},
      {"pcm_chroma_rect_160x96", 160, 96, 0, 3, true, true, false, 24, 30},
      {"pcm_chroma_rowpatches_128x128", 128, 128, 1, 2, true, true, false, 16, 34},
      // Deblocking and SAO over them, in patches filtered across.
      {"pcm_chroma_filters_160x96", 160, 96, 1, 3, true, true, true, 24, 36, {}, 24, true, true},
  };
  int failed = 0;
  Seen total;
  for (RandomCase& c : cases) {
    c.pcm_chroma = 40;
    if (!make_random(dir, c, &total)) {
      std::fprintf(stderr, "svac3enc_expect: cannot write %s in %s\n", c.name, dir.c_str());
      ++failed;
    }
  }
  const std::string missing = pcm_chroma_missing(total, true, true);
  if (!missing.empty()) {
    std::fprintf(stderr, "svac3enc_expect: the PCM chroma cases have no%s\n", missing.c_str());
    ++failed;
  }
  return failed ? 1 : 0;
}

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
      // All loop filters on: deblocking of every shape's edges, SAO with band
      // offsets of second band positions, in patches filtered across.
      {"rect_filters_160x96", 160, 96, 1, 3, true, true, true, 24, 36, {}, 24, true, true},
      // Delta QP per CU (luma-only blocks and their chroma unit included) and
      // chroma QP offsets, with the loop filters reading the QPs.
      {"rect_dqp_filters_128x96", 128, 96, 0, 3, true, true, true, 30, 30, {}, 24, true, true, true},
      {"rect_filters_1080p_1920x1080", 1920, 1080, 8, 2, true, true, true, 16, 34, {}, 24, true, true},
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
  const bool pcm_chroma = argc == 3 && std::string(argv[2]) == "--pcm-chroma";
  if (argc != 2 && !rect && !square && !pcm_chroma) {
    std::fprintf(stderr, "usage: svac3enc_expect OUTDIR [--rect | --square | --pcm-chroma]\n");
    return 2;
  }
  const char* dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (pcm_chroma) return make_pcm_chroma(dir);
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
  if (!make_library(dir)) {
    std::fprintf(stderr, "svac3enc_expect: cannot write the library case in %s\n", dir);
    ++failed;
  }
  for (const LfCase& c : lf_cases())
    if (!make_lf(dir, c)) {
      std::fprintf(stderr, "svac3enc_expect: cannot write %s in %s\n", c.name.c_str(), dir);
      ++failed;
    }
  return failed ? 1 : 0;
}
