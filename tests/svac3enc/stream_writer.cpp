// Frames, whole streams and the YUV-to-stream conversion of the CLI.
#include "svac3enc.h"

#include <algorithm>
#include <fstream>

namespace svac3enc {

// Samples outside the output size (the coded margin) repeat the edge.
uint8_t Frame::luma(int x, int yy) const {
  // Needs a frame at least 1x1, because clamp requires its lower bound not to exceed the upper
  // one.
  x = std::clamp(x, 0, width - 1);
  yy = std::clamp(yy, 0, height - 1);
  return y[size_t(yy) * size_t(width) + size_t(x)];
}

uint8_t Frame::cb(int x, int yy) const {
  // Coordinates are in chroma samples, half the luma size each way: at width 128 the last column
  // is 63, so x = 70 reads column 63.
  const int cw = width / 2, ch = height / 2;
  x = std::clamp(x, 0, cw - 1);
  yy = std::clamp(yy, 0, ch - 1);
  return u[size_t(yy) * size_t(cw) + size_t(x)];
}

uint8_t Frame::cr(int x, int yy) const {
  const int cw = width / 2, ch = height / 2;
  x = std::clamp(x, 0, cw - 1);
  yy = std::clamp(yy, 0, ch - 1);
  return v[size_t(yy) * size_t(cw) + size_t(x)];
}

// The same size and seed give the same frame, because the generator is seeded here and drawn from
// in a fixed raster order.
Frame make_test_frame(int width, int height, uint32_t seed) {
  Frame f;
  f.width = width;
  f.height = height;
  std::mt19937 rng(seed);
  f.y.resize(size_t(width) * size_t(height));
  f.u.resize(size_t(width / 2) * size_t(height / 2));
  f.v.resize(f.u.size());
  const int phase = int(seed % 64);
  // Gradients with noise and a few zero and 255 samples, so PCM bytes include
  // start-code-like runs.
  for (int yy = 0; yy < height; ++yy)
    for (int x = 0; x < width; ++x) {
      int s = (x * 3 + yy * 2 + phase) & 255;
      // Every 8x8 tile whose column plus row index divides by 7 is flat zero and draws no random
      // number. Elsewhere the noise is -4..4; at x = 8, yy = 0, phase 0 the base 24 becomes
      // 20..28.
      if (((x / 8) + (yy / 8)) % 7 == 0) s = 0;
      else s = std::clamp(s + int(rng() % 9) - 4, 0, 255);
      f.y[size_t(yy) * size_t(width) + size_t(x)] = uint8_t(s);
    }
  for (int yy = 0; yy < height / 2; ++yy)
    for (int x = 0; x < width / 2; ++x) {
      const size_t i = size_t(yy) * size_t(width / 2) + size_t(x);
      f.u[i] = uint8_t(((x * 5) ^ (yy * 3) ^ phase) & 255);
      // The mask belongs to the second branch only and wraps negative values: x = 100, yy = 61
      // gives -6, stored as 250. Every fifth row is zero.
      f.v[i] = uint8_t((yy % 5 == 0) ? 0 : (255 - x * 2 - yy) & 255);
    }
  return f;
}

StreamWriter::StreamWriter(const StreamOptions& opt) : opt_(opt) {
  sh_ = make_sequence_header(opt.width, opt.height, opt.coded_width, opt.coded_height);
  // Stored minus one, so 4 CTU rows are coded as 3; zero or less keeps the value
  // make_sequence_header() set.
  if (opt.patch_height_lcu > 0) sh_.patch_height_minus1 = uint32_t(opt.patch_height_lcu - 1);
  doi_ = opt.first_doi & 255;
}

void StreamWriter::add_unit(int nal_type, const Bytes& rbsp) {
  NalHeader h = opt_.nal_template;
  h.nal_unit_type = nal_type;
  const Bytes unit = nal_unit(h, rbsp, true);
  // Taken before the append, so the offset points at the unit's start code.
  offsets_.push_back(out_.size());
  out_.insert(out_.end(), unit.begin(), unit.end());
}

// Serialises sh_ and pps_ as they stand now, so changes made through the accessors must come
// before this call to reach the stream.
void StreamWriter::write_headers() {
  add_unit(kNalSequenceHeader, write_sequence_header(sh_));
  add_unit(kNalPps, write_pps(pps_, sh_));
  headers_done_ = true;
}

void StreamWriter::add_sei(const std::vector<SeiMessage>& messages) {
  add_unit(kNalSei, write_sei(messages));
}

PictureInfo StreamWriter::add_picture(const PictureOptions& opt_in, const Frame* frame,
                                      PictureHeader* header) {
  // Headers must precede the first picture. The type tested is the caller's option, not that of a
  // given header.
  if (!headers_done_ || (opt_.sequence_header_each_i && opt_in.picture_type == kPictureI))
    write_headers();
  PictureOptions opt = opt_in;
  PictureHeader ph;
  if (header) {
    ph = *header;
  } else {
    ph.doi = uint32_t(doi_);
    ph.picture_coding_type = uint32_t(opt.picture_type);
    ph.picture_qp = uint32_t(opt.picture_qp);
    ph.alpha_offset = opt.alpha_offset;
    ph.beta_offset = opt.beta_offset;
    if (opt.cb_qp_offset || opt.cr_qp_offset) {
      ph.chroma_qp_offset_disable_flag = 0;
      ph.cb_qp_offset = opt.cb_qp_offset;
      ph.cr_qp_offset = opt.cr_qp_offset;
    }
    // For three references the distances are 1, 2, 3, coded as deltas 1, 1, 1, with an active
    // count minus one of 2.
    if (opt.picture_type == kPictureP && opt.active_refs > 1) {
      std::vector<int> dist;
      for (int k = 1; k <= opt.active_refs; ++k) dist.push_back(k);
      ph.ref_pic_list_sps_flag[0] = 0;
      ph.ref_pic_list_sps_flag[1] = 0;
      ph.rpl[0] = RefPicListSet::from_distances(dist);
      ph.num_ref_idx_active_override_flag = 1;
      ph.num_ref_active_minus1 = uint32_t(opt.active_refs - 1);
    }
  }
  // The CTU syntax follows the header that is written.
  opt.picture_type = int(ph.picture_coding_type);
  opt.picture_qp = int(ph.picture_qp);
  // An offset the header does not enable must not reach the CTU writer, or its QPs would differ
  // from those the stream conveys.
  opt.cb_qp_offset = ph.chroma_qp_offset_disable_flag ? 0 : ph.cb_qp_offset;
  opt.cr_qp_offset = ph.chroma_qp_offset_disable_flag ? 0 : ph.cr_qp_offset;
  // The deblocking offsets count only when the PPS leaves the filter on and carries its
  // parameters; otherwise they are zero.
  const bool lf_params = !pps_.loop_filter_disable_flag && pps_.loop_filter_parameter_flag;
  opt.alpha_offset = lf_params ? ph.alpha_offset : 0;
  opt.beta_offset = lf_params ? ph.beta_offset : 0;
  if (header) *header = ph;
  add_unit(kNalPictureHeader, write_picture_header(ph, sh_, pps_));
  PictureInfo info;
  const std::vector<PatchData> patches = write_picture(sh_, pps_, opt, frame, &info);
  const int type = sh_.library_stream_flag ? kNalLibraryPatch : kNalPatch;
  for (const PatchData& p : patches) add_unit(type, p.rbsp);
  // Continues from the header actually written, so a given header with doi 255 makes the next one
  // 0.
  doi_ = int(ph.doi + 1) & 255;
  return info;
}

// The whole stream is built in memory and the output file is opened only after at least one
// picture was read, so an input error leaves an existing output file untouched.
std::string yuv_to_svac3(const std::string& yuv_path, int width, int height,
                         const std::string& out_path, int max_frames, int patch_height_lcu) {
  if (width < 2 || height < 2 || width > 4096 || height > 4096 || (width & 1) || (height & 1))
    return "width and height must be even, 2..4096";
  std::ifstream in(yuv_path, std::ios::binary);
  if (!in) return "cannot open " + yuv_path;
  StreamOptions so;
  so.width = width;
  so.height = height;
  so.patch_height_lcu = patch_height_lcu;
  StreamWriter sw(so);
  const size_t ysize = size_t(width) * size_t(height);
  const size_t csize = size_t(width / 2) * size_t(height / 2);
  int n = 0;
  // A max_frames of zero or less reads until the input ends.
  while (max_frames <= 0 || n < max_frames) {
    Frame f;
    f.width = width;
    f.height = height;
    f.y.resize(ysize);
    f.u.resize(csize);
    f.v.resize(csize);
    in.read(reinterpret_cast<char*>(f.y.data()), std::streamsize(ysize));
    in.read(reinterpret_cast<char*>(f.u.data()), std::streamsize(csize));
    in.read(reinterpret_cast<char*>(f.v.data()), std::streamsize(csize));
    // A short read sets the stream's fail state and later reads then fail too, so one check covers
    // all three planes and an incomplete last picture is dropped.
    if (!in) break;
    PictureOptions po;
    po.mode = PictureMode::kPcm;
    sw.add_picture(po, &f);
    ++n;
  }
  if (n == 0) return "no complete picture in " + yuv_path;
  std::ofstream out(out_path, std::ios::binary);
  if (!out) return "cannot create " + out_path;
  out.write(reinterpret_cast<const char*>(sw.bytes().data()), std::streamsize(sw.bytes().size()));
  if (!out) return "cannot write " + out_path;
  return std::string();
}

}  // namespace svac3enc
