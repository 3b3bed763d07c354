// Header writers: sequence header, PPS, picture and patch headers, surveillance
// extension and SEI, each the inverse of the syntax the decoder reads.
#include "svac3enc.h"

namespace svac3enc {

// Each entry holds the step from the previous distance, with the first measured from 0, so the
// order of the input matters. Distances {1, 3, 2} become 1, 2, -1. An empty input gives a set with
// no entries.
RefPicListSet RefPicListSet::from_distances(const std::vector<int>& distances) {
  RefPicListSet s;
  int prev = 0;
  for (int d : distances) {
    RplEntry e;
    e.value = d - prev;
    prev = d;
    s.entries.push_back(e);
  }
  return s;
}

// Rounds up so that a shorter last patch still counts: 5 CTU rows in patches of 2 give (5 + 2 - 1)
// / 2 = 3. The patch height must not be zero.
int SequenceHeader::patch_rows() const {
  const int h = patch_height_lcu();
  return (height_in_lcu() + h - 1) / h;
}

// A coded size of zero or less picks the default: the width rounded up to a multiple of 32, the
// height to a multiple of 16. So 100x50 is coded as 128x64, while horizontal_size and
// vertical_size keep 100x50.
SequenceHeader make_sequence_header(int width, int height, int coded_width, int coded_height) {
  SequenceHeader sh;
  sh.horizontal_size = uint32_t(width);
  sh.vertical_size = uint32_t(height);
  sh.pic_width_in_luma = uint32_t(coded_width > 0 ? coded_width : (width + 31) / 32 * 32);
  sh.pic_height_in_luma = uint32_t(coded_height > 0 ? coded_height : (height + 15) / 16 * 16);
  sh.patch_width_minus1 = uint32_t((width + 31) / 32 - 1);
  sh.patch_height_minus1 = uint32_t(sh.height_in_lcu() - 1);
  // One list set: the previous picture.
  sh.rpls_l0.push_back(RefPicListSet::from_distances({1}));
  return sh;
}

// Shared by the sequence header, for its candidate sets, and the picture header, for a list
// written in place, so both keep one syntax.
static void write_rpl(BitWriter& bw, const RefPicListSet& s, const SequenceHeader& sh) {
  const bool lib_refs = sh.library_picture_enable_flag && !sh.library_stream_flag;
  if (lib_refs) bw.u(uint32_t(s.library_index_flag), 1);
  // A non-negative ref_pic_num replaces the real entry count in the stream. If it is larger, only
  // the existing entries follow it; if smaller, the entries past it are dropped.
  const int num = s.ref_pic_num >= 0 ? s.ref_pic_num : int(s.entries.size());
  bw.ue(uint32_t(num));
  for (size_t i = 0; i < s.entries.size() && int(i) < num; ++i) {
    const RplEntry& e = s.entries[i];
    if (lib_refs && s.library_index_flag) bw.u(e.library ? 1 : 0, 1);
    // A library entry is a plain index without a sign bit, so its value must not be negative.
    if (lib_refs && s.library_index_flag && e.library) {
      bw.ue(uint32_t(e.value));
      continue;
    }
    const int mag = e.value < 0 ? -e.value : e.value;
    bw.ue(uint32_t(mag));
    // The sign bit exists only for a non-zero magnitude: -2 is written as ue(2) then 1, and 0 as
    // ue(0) alone.
    if (mag > 0) bw.u(e.value < 0 ? 1 : 0, 1);
  }
}

// Fields are positional, so the order and width of every write are part of the syntax. Several
// later fields are present only because of flags written earlier.
Bytes write_sequence_header(const SequenceHeader& sh) {
  BitWriter bw;
  bw.u(sh.profile_id, 8);
  bw.u(sh.level_id, 8);
  bw.u(sh.flag_after_level, 1);
  bw.u(sh.library_picture_enable_flag, 1);
  bw.u(sh.library_stream_flag, 1);
  if (sh.library_picture_enable_flag) {
    bw.u(sh.library_flag, 1);
    bw.u(sh.library_mode_bits, 2);
  }
  bw.u(sh.flag_before_size, 1);
  bw.u(sh.horizontal_size, 14);
  bw.u(sh.vertical_size, 14);
  bw.u(sh.pic_width_in_luma, 14);
  bw.u(sh.pic_height_in_luma, 14);
  bw.u(sh.chroma_format, 2);
  bw.u(sh.sample_precision, 3);
  bw.u(sh.field_a, 4);
  bw.u(sh.field_b, 4);
  bw.u(sh.field_c, 18);
  bw.u(sh.field_d, 12);
  bw.u(sh.flag_16, 1);
  bw.u(sh.field_17, 18);
  bw.u(sh.field_18, 4);
  bw.u(sh.rpl1_index_exist_flag, 1);
  bw.u(sh.rpl1_same_as_rpl0_flag, 1);
  // As in write_rpl, a count of zero or more overrides the number of sets announced, and the loop
  // below stops at whichever is smaller, the count or the sets held.
  const int n0 = sh.rpls_l0_num >= 0 ? sh.rpls_l0_num : int(sh.rpls_l0.size());
  bw.ue(uint32_t(n0));
  for (int i = 0; i < n0 && i < int(sh.rpls_l0.size()); ++i) write_rpl(bw, sh.rpls_l0[i], sh);
  // When list 1 shares the sets of list 0, neither its count nor its sets are written.
  if (!sh.rpl1_same_as_rpl0_flag) {
    const int n1 = sh.rpls_l1_num >= 0 ? sh.rpls_l1_num : int(sh.rpls_l1.size());
    bw.ue(uint32_t(n1));
    for (int i = 0; i < n1 && i < int(sh.rpls_l1.size()); ++i) write_rpl(bw, sh.rpls_l1[i], sh);
  }
  bw.ue(sh.num_ref_default_active_minus1[0]);
  bw.ue(sh.num_ref_default_active_minus1[1]);
  bw.u(sh.log2_max_cu_width_height_minus2, 3);
  bw.u(sh.log2_min_cu_size_minus2, 2);
  bw.u(sh.log2_max_part_ratio_minus2, 2);
  bw.u(sh.max_split_times_minus6, 3);
  bw.u(sh.min_qt_size_minus2, 3);
  bw.u(sh.max_bt_size_minus2, 3);
  bw.u(sh.log2_max_eqt_size_minus3, 2);
  bw.u(sh.weight_quant_flag, 1);
  bw.u(sh.st_flag, 1);
  bw.u(sh.sao_enable_flag, 1);
  bw.u(sh.alf_flag, 1);
  bw.u(sh.affine_flag, 1);
  bw.u(sh.smvd_flag, 1);
  bw.u(sh.flag_36, 1);
  bw.u(sh.amvr_flag, 1);
  bw.u(sh.hmvp_cand, 4);
  bw.u(sh.umve_flag, 1);
  for (uint32_t f : {sh.ipf_flag, sh.tscpm_flag, sh.dt_flag, sh.pbt_flag, sh.pmc_flag,
                     sh.iip_flag, sh.sawp_flag})
    bw.u(f, 1);
  bw.u(sh.mipf_enable_flag, 1);
  bw.u(sh.awp_flag, 1);
  bw.u(sh.tmvp_enable_flag, 1);
  for (uint32_t f : {sh.sbtmvp_flag, sh.etmvp_flag, sh.dmvr_flag, sh.bio_flag, sh.bgc_flag,
                     sh.inter_pf_flag, sh.inter_pc_flag, sh.obmc_flag, sh.sbt_flag, sh.ist_flag})
    bw.u(f, 1);
  bw.u(sh.cu_delta_qp_enable_flag, 1);
  bw.u(sh.srcc_enable_flag, 1);
  bw.u(sh.mcabac_enable_flag, 1);
  bw.u(sh.dbr_flag, 1);
  bw.u(sh.esao_flag, 1);
  bw.u(sh.ccsao_flag, 1);
  // Normally the delay is coded only without low delay; write_output_reorder_delay forces the
  // field into a low-delay header as well.
  if (!sh.low_delay() || sh.write_output_reorder_delay) bw.u(sh.output_reorder_delay, 5);
  bw.u(sh.cross_patch_loop_filter_flag, 1);
  bw.u(sh.ref_colocated_flag, 1);
  bw.u(sh.stable_patch_flag, 1);
  bw.u(sh.uniform_patch_flag, 1);
  bw.ue(sh.patch_width_minus1);
  bw.ue(sh.patch_height_minus1);
  bw.u(sh.reserved_bits, 2);
  bw.u(sh.marker_bit, 1);
  bw.align(0);
  return bw.take();
}

Bytes write_pps(const Pps& p, const SequenceHeader& sh) {
  BitWriter bw;
  bw.u(p.fixed_pic_qp_flag, 1);
  // The group size is nested two levels deep: it needs a QP that is not fixed, delta QP enabled in
  // the sequence header, and then cu_delta_qp_flag itself.
  const bool dqp_coded = !p.fixed_pic_qp_flag && sh.cu_delta_qp_enable_flag;
  if (dqp_coded) bw.u(p.cu_delta_qp_flag, 1);
  if (dqp_coded && p.cu_delta_qp_flag) bw.u(p.log2_cu_qp_group_size_minus3, 2);
  bw.u(p.loop_filter_disable_flag, 1);
  if (!p.loop_filter_disable_flag) {
    bw.u(p.loop_filter_type, 1);
    bw.u(p.loop_filter_parameter_flag, 1);
  }
  bw.u(p.marker_bit, 1);
  bw.align(0);
  return bw.take();
}

static void write_list_choice(BitWriter& bw, const PictureHeader& ph, const SequenceHeader& sh,
                              int list) {
  const int n0 = sh.rpls_l0_num >= 0 ? sh.rpls_l0_num : int(sh.rpls_l0.size());
  const int n1raw = sh.rpls_l1_num >= 0 ? sh.rpls_l1_num : int(sh.rpls_l1.size());
  // With shared sets, list 1 chooses among the sets of list 0, so their count decides whether an
  // index is needed.
  const int n1 = sh.rpl1_same_as_rpl0_flag ? n0 : n1raw;
  if (ph.ref_pic_list_sps_flag[list]) {
    // With a single candidate set there is nothing to choose, so no index is written.
    if (list == 0 && n0 > 1) bw.ue(ph.rpl_idx[0]);
    if (list == 1 && n1 > 1 && sh.rpl1_index_exist_flag) bw.ue(ph.rpl_idx[1]);
  } else {
    write_rpl(bw, ph.rpl[list], sh);
  }
}

Bytes write_picture_header(const PictureHeader& ph, const SequenceHeader& sh, const Pps& pps) {
  BitWriter bw;
  const bool p_pic = ph.picture_coding_type == kPictureP;
  const bool i_pic = ph.picture_coding_type == kPictureI;
  bw.u(ph.doi, 8);
  if (sh.library_stream_flag) {
    bw.ue(ph.library_picture_index);
    bw.u(ph.library_field, 8);
  }
  bw.u(ph.picture_coding_type, 2);
  if (p_pic) bw.u(ph.p_flag_a, 1);
  bw.u(ph.field32, 32);
  if (i_pic) {
    bw.u(ph.time_code_flag, 1);
    if (ph.time_code_flag) bw.u(ph.time_code, 24);
  }
  bw.ue(ph.output_delay_field);
  bw.u(ph.ref_pic_list_sps_flag[0], 1);
  write_list_choice(bw, ph, sh, 0);
  if (sh.rpl1_index_exist_flag) bw.u(ph.ref_pic_list_sps_flag[1], 1);
  PictureHeader l1 = ph;
  // Without a separate flag in the stream, list 1 follows the flag of list 0. The change is made
  // on a copy because ph is const. If the inherited flag is 0, ph.rpl[1] is still written in full.
  if (!sh.rpl1_index_exist_flag) l1.ref_pic_list_sps_flag[1] = ph.ref_pic_list_sps_flag[0];
  write_list_choice(bw, l1, sh, 1);
  if (p_pic) {
    bw.u(ph.num_ref_idx_active_override_flag, 1);
    if (ph.num_ref_idx_active_override_flag) bw.ue(ph.num_ref_active_minus1);
  }
  bw.u(ph.picture_qp, 7);
  if (p_pic) bw.u(ph.p_flag_b, 1);
  // These offsets depend on the PPS, so the same Pps must be given here as was written to the
  // stream.
  if (!pps.loop_filter_disable_flag && pps.loop_filter_parameter_flag) {
    bw.se(ph.alpha_offset);
    bw.se(ph.beta_offset);
  }
  bw.u(ph.chroma_qp_offset_disable_flag, 1);
  if (!ph.chroma_qp_offset_disable_flag) {
    bw.se(ph.cb_qp_offset);
    bw.se(ph.cr_qp_offset);
  }
  if (ph.trailing_bits) bw.trailing_bits();
  else bw.align(0);
  return bw.take();
}

// Appends to the caller's writer instead of returning bytes, and ends aligned so that what follows
// starts on a byte boundary.
void write_patch_header(BitWriter& bw, const PatchHeader& h, const SequenceHeader& sh,
                        const Pps& pps) {
  bw.u(h.patch_index, 8);
  if (!pps.fixed_pic_qp_flag) {
    bw.u(h.patch_qp_flag, 1);
    bw.u(h.patch_qp, 7);
  }
  if (sh.sao_enable_flag)
    for (int c = 0; c < 3; ++c) bw.u(h.sao_flag[c], 1);
  bw.align(0);
}

Bytes write_surveillance_extension(const SurveillanceExtension& e) {
  BitWriter bw;
  bw.u(e.extension_type, 8);
  if (e.extension_type == 4) {
    // The default length counts the bytes after the length field: 5 + 6 + 6 + 14 + 1 + 8 = 40
    // bits, or 5 bytes; the date adds 7 + 4 + 5 = 16 bits, making 7. A non-negative
    // extension_length is written as given.
    const int len = e.extension_length >= 0 ? e.extension_length : (e.ref_date_flag ? 7 : 5);
    bw.u(uint32_t(len), 8);
    bw.u(e.hour, 5);
    bw.u(e.minute, 6);
    bw.u(e.second, 6);
    bw.u(e.second_fraction, 14);
    bw.u(e.ref_date_flag, 1);
    if (e.ref_date_flag) {
      bw.u(e.year_minus2000, 7);
      bw.u(e.month, 4);
      bw.u(e.day, 5);
    }
    // The mask keeps the low eight bits of a negative zone in two's complement: -1 becomes 255.
    bw.u(uint32_t(e.time_zone) & 0xFFu, 8);
  }
  bw.trailing_bits();
  return bw.take();
}

// A byte of 255 means that more follows, so the last byte is below 255: 600 becomes 255, 255, 90,
// and exactly 255 becomes 255, 0.
static void write_sei_number(BitWriter& bw, uint64_t v) {
  while (v >= 255) {
    bw.u(255, 8);
    v -= 255;
  }
  bw.u(uint32_t(v), 8);
}

Bytes write_sei(const std::vector<SeiMessage>& messages) {
  BitWriter bw;
  for (const SeiMessage& m : messages) {
    write_sei_number(bw, m.payload_type);
    // A payload_size of zero or more changes only the announced size; the whole payload is written
    // either way.
    write_sei_number(bw, uint64_t(m.payload_size >= 0 ? m.payload_size : int64_t(m.payload.size())));
    bw.bytes(m.payload.data(), m.payload.size());
  }
  bw.trailing_bits();
  return bw.take();
}

}  // namespace svac3enc
