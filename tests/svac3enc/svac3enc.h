// svac3enc: the test-stream writer for SVAC3.
//
// There is no public SVAC3 encoder, so the decoder is tested against streams
// made here. Everything in this library is written from the syntax the decoder
// reads, as its exact inverse; it shares no code and no constant with the
// decoder. Test-only: nothing here is tuned for speed or compression.
//
// Layers, bottom up:
//   BitWriter          u(n), ue, se, alignment, RBSP trailing bits
//   nal_unit()         start code + 2-byte header + escaped payload
//   write_*()          header RBSPs (sequence header, PPS, picture/patch headers,
//                      surveillance extension, SEI); every field is a struct
//                      member with the accepted value as its default, so a test
//                      flips one member to craft a refusal
//   SbacEncoder        the arithmetic encoder, mirroring the decoder's byte
//                      position so raw PCM bytes land where the decoder reads
//   encode_script()    a scripted list of bins for engine tests
//   write_picture()    CTU writer + picture driver (PCM / random syntax), with
//                      a sidecar of everything the parse must give back
//   StreamWriter       whole streams: sequence header, PPS, pictures, doi wrap
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace svac3enc {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- bit writer

class BitWriter {
 public:
  // n in 1..32; the low n bits of value, most significant first.
  void u(uint32_t value, int n);
  void flag(bool b) { u(b ? 1u : 0u, 1); }
  void ue(uint32_t value);  // value up to 0xFFFFFFFE
  void se(int32_t value);
  // Pads with `bit` until byte-aligned (nothing when aligned).
  void align(int bit = 0);
  // rbsp_trailing_bits: a 1, then zeros to the byte boundary.
  void trailing_bits();
  void bytes(const uint8_t* data, size_t size);  // requires alignment
  bool aligned() const { return (bit_count_ & 7) == 0; }
  size_t bit_count() const { return bit_count_; }
  // Completed bytes plus a final partial byte (low bits zero).
  const Bytes& data() const { return data_; }
  Bytes take();

 private:
  Bytes data_;
  size_t bit_count_ = 0;
};

// ---------------------------------------------------------------- NAL layer

enum NalType : int {
  kNalPatch = 1,
  kNalPictureHeader = 3,
  kNalSurveillanceExtension = 5,
  kNalSei = 6,
  kNalSequenceHeader = 7,
  kNalPps = 8,
  kNalLibraryPatch = 12,
  kNalLibraryPatchLast = 18,
};

// The 2-byte header, most significant bit first: forbidden bit (1), field1 (2),
// field2 (2), field3 (1), field4 (2), field5 (3), type (5).
struct NalHeader {
  int forbidden_zero_bit = 0;
  int field1 = 0;
  int field2 = 0;
  int field3 = 0;
  int field4 = 0;
  int field5 = 0;
  int nal_unit_type = 0;
};

// Inserts 0x03 after every 00 00 that is followed by a byte <= 0x03.
Bytes insert_emulation_prevention(const uint8_t* data, size_t size);
inline Bytes insert_emulation_prevention(const Bytes& b) {
  return insert_emulation_prevention(b.data(), b.size());
}
// The inverse (for the writer's own tests): drops every 03 that follows 00 00.
Bytes remove_emulation_prevention(const uint8_t* data, size_t size);

// 00 00 00 01, the header, then the payload (escaped unless escape is false).
Bytes nal_unit(const NalHeader& header, const Bytes& rbsp, bool escape = true);
Bytes nal_unit(int nal_unit_type, const Bytes& rbsp);

// ---------------------------------------------------------------- headers

// One reference picture list set. Entries are coded as deltas: entry i is the
// running sum of deltas 0..i (a decode-order distance back from the picture).
struct RplEntry {
  bool library = false;  // coded only when the sequence allows library refs
  int value = 0;         // signed delta, or the library picture index
};
struct RefPicListSet {
  int library_index_flag = 0;  // coded only with library_picture_enable_flag
                               // set and library_stream_flag clear
  std::vector<RplEntry> entries;
  int ref_pic_num = -1;  // -1: entries.size(); else written as is (refusals)
  // From absolute distances, e.g. {1, 3, 2} -> deltas 1, 2, -1.
  static RefPicListSet from_distances(const std::vector<int>& distances);
};

// Every element of the sequence header, in stream order, with the accepted
// configuration as defaults. Coded values are stored as coded (the "+2" etc.
// of the syntax is noted beside each).
struct SequenceHeader {
  uint32_t profile_id = 0x30;
  uint32_t level_id = 0x22;
  uint32_t flag_after_level = 1;
  uint32_t library_picture_enable_flag = 0;
  uint32_t library_stream_flag = 0;
  uint32_t library_flag = 0;       // only with library_picture_enable_flag
  uint32_t library_mode_bits = 0;  // u(2), only with library_picture_enable_flag
  uint32_t flag_before_size = 0;
  uint32_t horizontal_size = 0;    // u(14)
  uint32_t vertical_size = 0;      // u(14)
  uint32_t pic_width_in_luma = 0;  // u(14)
  uint32_t pic_height_in_luma = 0; // u(14)
  uint32_t chroma_format = 1;      // u(2)
  uint32_t sample_precision = 1;   // u(3)
  uint32_t field_a = 1;            // u(4)
  uint32_t field_b = 3;            // u(4)
  uint32_t field_c = 1000;         // u(18)
  uint32_t field_d = 0;            // u(12)
  uint32_t flag_16 = 1;            // u(1)
  uint32_t field_17 = 4000;        // u(18)
  uint32_t field_18 = 0;           // u(4)
  uint32_t rpl1_index_exist_flag = 0;
  uint32_t rpl1_same_as_rpl0_flag = 1;
  std::vector<RefPicListSet> rpls_l0;  // rpls_l0_num = size (or override)
  std::vector<RefPicListSet> rpls_l1;  // only when rpl1_same_as_rpl0_flag is 0
  int rpls_l0_num = -1;                // -1: rpls_l0.size()
  int rpls_l1_num = -1;                // -1: rpls_l1.size()
  uint32_t num_ref_default_active_minus1[2] = {0, 0};
  uint32_t log2_max_cu_width_height_minus2 = 3;  // u(3): 5
  uint32_t log2_min_cu_size_minus2 = 0;          // u(2): 2
  uint32_t log2_max_part_ratio_minus2 = 1;       // u(2): 3
  uint32_t max_split_times_minus6 = 0;           // u(3): 6
  uint32_t min_qt_size_minus2 = 1;               // u(3): log2 3 (8)
  uint32_t max_bt_size_minus2 = 3;               // u(3): log2 5 (32)
  uint32_t log2_max_eqt_size_minus3 = 0;         // u(2): 3
  uint32_t weight_quant_flag = 0;
  uint32_t st_flag = 0;
  uint32_t sao_enable_flag = 0;
  uint32_t alf_flag = 0;
  uint32_t affine_flag = 0;
  uint32_t smvd_flag = 0;
  uint32_t flag_36 = 0;
  uint32_t amvr_flag = 0;
  uint32_t hmvp_cand = 0;  // u(4)
  uint32_t umve_flag = 0;
  uint32_t ipf_flag = 0, tscpm_flag = 0, dt_flag = 0, pbt_flag = 0,
           pmc_flag = 0, iip_flag = 0, sawp_flag = 0;
  uint32_t mipf_enable_flag = 1;
  uint32_t awp_flag = 0;
  uint32_t tmvp_enable_flag = 1;
  uint32_t sbtmvp_flag = 0, etmvp_flag = 0, dmvr_flag = 0, bio_flag = 0,
           bgc_flag = 0, inter_pf_flag = 0, inter_pc_flag = 0, obmc_flag = 0,
           sbt_flag = 0, ist_flag = 0;
  uint32_t cu_delta_qp_enable_flag = 0;
  uint32_t srcc_enable_flag = 1;
  uint32_t mcabac_enable_flag = 1;
  uint32_t dbr_flag = 0, esao_flag = 0, ccsao_flag = 0;
  // Coded only when low_delay is 0, which profile 0x30 never has; set
  // write_output_reorder_delay to put the u(5) in anyway.
  uint32_t output_reorder_delay = 0;
  bool write_output_reorder_delay = false;
  uint32_t cross_patch_loop_filter_flag = 0;
  uint32_t ref_colocated_flag = 0;
  uint32_t stable_patch_flag = 1;
  uint32_t uniform_patch_flag = 1;
  uint32_t patch_width_minus1 = 0;   // ue; the width used is (ue mod 256) + 1
  uint32_t patch_height_minus1 = 0;  // ue
  uint32_t reserved_bits = 0;        // u(2)
  uint32_t marker_bit = 1;

  // Derived, for the writers above this layer.
  int width_in_lcu() const { return int(pic_width_in_luma + 31) / 32; }
  int height_in_lcu() const { return int(pic_height_in_luma + 31) / 32; }
  int patch_height_lcu() const { return int(patch_height_minus1 % 256) + 1; }
  int patch_rows() const;  // ceil(height in LCUs / patch height)
  bool low_delay() const { return profile_id == 0x30; }
};

// The accepted header for a picture of width x height (output size); the coded
// size is rounded up (width to 32, height to 16) unless given.
SequenceHeader make_sequence_header(int width, int height, int coded_width = 0,
                                    int coded_height = 0);
Bytes write_sequence_header(const SequenceHeader& sh);

struct Pps {
  uint32_t fixed_pic_qp_flag = 1;
  uint32_t cu_delta_qp_flag = 0;              // coded when fixed is 0 and the
                                              // sequence enables delta QP
  uint32_t log2_cu_qp_group_size_minus3 = 1;  // u(2): 4
  uint32_t loop_filter_disable_flag = 1;
  uint32_t loop_filter_type = 0;
  uint32_t loop_filter_parameter_flag = 0;
  uint32_t marker_bit = 1;
};
Bytes write_pps(const Pps& pps, const SequenceHeader& sh);

enum PictureType : int { kPictureI = 1, kPictureP = 2 };

struct PictureHeader {
  uint32_t doi = 0;                    // u(8)
  uint32_t library_picture_index = 0;  // ue, only in library streams
  uint32_t library_field = 0;          // u(8), only in library streams
  uint32_t picture_coding_type = kPictureI;  // u(2)
  uint32_t p_flag_a = 0;                     // u(1), P only
  uint32_t field32 = 0;                      // u(32)
  uint32_t time_code_flag = 0;               // I only
  uint32_t time_code = 0;                    // u(24)
  uint32_t output_delay_field = 0;  // ue: with low_delay the "one field",
                                    // else the picture output delay
  uint32_t ref_pic_list_sps_flag[2] = {1, 1};
  uint32_t rpl_idx[2] = {0, 0};     // coded only where the syntax codes them
  RefPicListSet rpl[2];             // with ref_pic_list_sps_flag 0
  uint32_t num_ref_idx_active_override_flag = 0;  // P only
  uint32_t num_ref_active_minus1 = 0;             // ue
  uint32_t picture_qp = 32;                       // u(7)
  uint32_t p_flag_b = 0;                          // u(1), P only
  int32_t alpha_offset = 0, beta_offset = 0;      // se, with loop filter params
  uint32_t chroma_qp_offset_disable_flag = 1;
  int32_t cb_qp_offset = 0, cr_qp_offset = 0;     // se
  bool trailing_bits = true;  // the decoder reads none; kept for a clean end
};
Bytes write_picture_header(const PictureHeader& ph, const SequenceHeader& sh,
                           const Pps& pps);

struct PatchHeader {
  uint32_t patch_index = 0;  // u(8)
  uint32_t patch_qp_flag = 1;  // coded unless the PPS fixes the picture QP
  uint32_t patch_qp = 32;      // u(7)
  uint32_t sao_flag[3] = {0, 0, 0};  // coded with sao_enable_flag
};
// The header bits, aligned with zero bits (the patch data follows).
void write_patch_header(BitWriter& bw, const PatchHeader& h,
                        const SequenceHeader& sh, const Pps& pps);

struct SurveillanceExtension {
  uint32_t extension_type = 4;   // u(8): 4 time, 128 nothing follows
  int extension_length = -1;     // u(8); -1: 5 or 7 from ref_date_flag
  uint32_t hour = 12, minute = 30, second = 15;  // u(5), u(6), u(6)
  uint32_t second_fraction = 100;                // u(14)
  uint32_t ref_date_flag = 0;
  uint32_t year_minus2000 = 26, month = 12, day = 26;  // u(7), u(4), u(5)
  int32_t time_zone = 8;  // u(8), two's complement
};
Bytes write_surveillance_extension(const SurveillanceExtension& e);

struct SeiMessage {
  uint32_t payload_type = 16;
  Bytes payload;
  int64_t payload_size = -1;  // -1: payload.size(); else written as is
};
// Messages, then the RBSP trailing bits.
Bytes write_sei(const std::vector<SeiMessage>& messages);

// ---------------------------------------------------------------- SBAC encoder

struct ScriptItem;

constexpr int kNumContexts = 212;
constexpr uint32_t kContextInit = 0x001FFFFE;

// Arithmetic encoder, the inverse of the decoder's engine. It tracks the
// decoder's byte counter exactly, so at any point it knows how many bytes of the
// current segment the decoder has taken; flush() ends a segment right there.
class SbacEncoder {
 public:
  explicit SbacEncoder(int picture_type = kPictureI);
  void set_picture_type(int picture_type);  // fast/max counts of the contexts
  void reset_contexts();                    // every context to kContextInit
  uint32_t context(int index) const { return ctx_[index]; }
  void set_context(int index, uint32_t word) { ctx_[index] = word; }

  void encode_bin(int ctx_index, int bin);
  void encode_bypass(int bin);
  void encode_bypass_bits(uint32_t value, int n);  // most significant first
  // A terminating 1 ends the arithmetic segment (the decoder goes on with raw
  // bytes and a restart, or the patch ends): the next call must be flush() or
  // put_raw(); a bin straight after it throws std::logic_error.
  void encode_terminate(int bin);

  // Ends the current segment where the decoder's byte pointer stands (after a
  // terminating 1 before PCM, or after any bin before chroma-only PCM):
  // appends the segment's bytes to the output. The last byte is made non-zero
  // when possible without moving the end. Returns the output size.
  size_t flush();
  // Raw bytes (PCM samples) at the output's end; the next bin starts a new
  // segment (the decoder restarts there).
  void put_raw(const uint8_t* data, size_t size);
  void restart();  // starts a new segment (A1 on the decoder side)

  // Records every bin and raw segment written from now on (for replay).
  void set_trace(std::vector<ScriptItem>* trace) { trace_ = trace; }

  const Bytes& output() const { return out_; }
  Bytes take_output();
  // Bytes the decoder has taken from the current segment so far.
  size_t segment_consumed() const { return consumed_; }
  uint32_t range() const { return range_; }  // of the open segment
  int decoder_bits() const { return bits_; }  // the decoder's `bits` counter
  bool segment_open() const { return open_; }
  uint64_t bin_count() const { return bins_; }

 private:
  void shift(int k);
  void add_low(uint64_t v);
  void read_byte_if(bool cond);
  void open_segment();

  uint32_t ctx_[kNumContexts];
  int fast_count_ = 0;
  int max_count_ = 8;
  // Segment state: low = settled bits (hi_) followed by the 48-bit register.
  std::vector<uint8_t> hi_;  // one bit per element, most significant first
  uint64_t reg_ = 0;
  uint32_t range_ = 511;
  int bits_ = -7;       // the decoder's `bits`
  size_t consumed_ = 2;  // the decoder's bytes taken in this segment
  int64_t shifts_ = 0;
  bool open_ = false;
  bool ended_ = false;  // a terminating 1 closed the segment's bins
  Bytes out_;
  uint64_t bins_ = 0;
  std::vector<ScriptItem>* trace_ = nullptr;
};

// A scripted bin list for engine tests.
struct ScriptItem {
  enum Kind { kContext, kBypass, kTerminate, kRaw } kind = kContext;
  int ctx = 0;       // kContext
  int bin = 0;       // kContext, kBypass, kTerminate
  Bytes raw;         // kRaw: bytes after a flush at the current point
};
struct ScriptResult {
  Bytes bytes;
  // Where each arithmetic segment ends (= where the decoder's byte pointer
  // stands at each kRaw item, and at the end of the script), as offsets.
  std::vector<size_t> segment_ends;
};
// Contexts start at kContextInit; the script ends with a flush. A terminating
// 1 must be followed by a kRaw item (possibly empty) or end the script.
ScriptResult encode_script(const std::vector<ScriptItem>& items,
                           int picture_type = kPictureI);

// ---------------------------------------------------------------- sidecar
// What the decoder's parse must give back, field for field with its records.
// Fields the parse does not write for a kind of CU (intra modes of inter and
// skip CUs, motion of intra CUs, SAO details of a component that is off, mode
// slots a group does not use) are 0 here: compare them only where written.

enum TreeStatus : int { kTreeLC = 0, kTreeL = 1, kTreeC = 2 };
enum PredMode : int { kPredIntra = 0, kPredInter = 1, kPredSkip = 2 };
constexpr int kIntraPcm = 33;

struct PuInfo {
  int direct_skip = 0;
  int skip_index = 0;
  int ref_idx = 0;
  int mvd_x = 0, mvd_y = 0;
};

struct CuInfo {
  int x0 = 0, y0 = 0;
  int log2_size = 0;         // log2 of the CU width (3 for a 4-wide group)
  int width = 0, height = 0; // the CU's area: the leaf node, or for a group of
                             // luma-only blocks the node that holds the group
  int skip_flag = 0;
  int pred_mode = kPredIntra;
  int part_type = 0;
  int intra_luma_mode[4] = {0, 0, 0, 0};
  int intra_chroma_mode = 0;
  int pcm_flag = 0;
  int qp_luma = 0, qp_cb = 0, qp_cr = 0;
  int tu_count = 0;  // iTUIdx
  PuInfo pu[4];
  // The list-0 vector the CU predicts with (quarter luma samples), as the
  // writer derived it (predictor + difference); set in kMotion and kSkip mode.
  int mv_x = 0, mv_y = 0;
};

struct TuInfo {
  int x0 = 0, y0 = 0;
  int coef_extent[3] = {0, 0, 0};
  int region_width[3] = {0, 0, 0};
  int log2_size = 0;
  int cbf_cb = 0, cbf_cr = 0, cbf_y = 0;
};

struct SaoInfo {
  uint8_t mode[3] = {0, 0, 0};  // 0 off, 1 band, 2 edge
  uint8_t eo_class[3] = {0, 0, 0};
  uint8_t band_pos[3] = {0, 0, 0};
  int8_t offset[3][4] = {};
  // Band offset: the second band position as written (0..14): the four bands
  // are band_pos, +1, +2 + delta, +3 + delta (mod 32). Not a parse record field.
  uint8_t band_delta[3] = {0, 0, 0};
};

struct CtuInfo {
  int rx = 0, ry = 0;
  SaoInfo sao;
  std::vector<CuInfo> cus;   // the CU records in decode order
  std::vector<TuInfo> tus;   // the TU records in decode order
  std::array<int16_t, 1536> coef{};  // the CTU coefficient buffer
  int end_of_patch = 0;
};

// One prediction block as the writer coded it, for the per-sample model: a
// CU, one luma-only block of a group, or the chroma-only unit that closes a
// group (then x0, y0, width, height are the group's node). Levels and PCM
// samples are kept per component as a width x height raster (chroma at half
// size each way), independent of the CTU buffer layout.
struct BlockInfo {
  int x0 = 0, y0 = 0, width = 0, height = 0;
  bool luma = true, chroma = true;
  bool inter = false;       // skip, direct or coded-difference motion
  bool pcm_luma = false, pcm_chroma = false;
  int luma_mode = 0, chroma_mode = 0;  // intra; chroma in the luma numbering
  int mv_x = 0, mv_y = 0;   // inter: the list-0 vector used (quarter samples)
  int skip_index = -1;      // skip and direct: the candidate (0 temporal, 3 spatial)
  int ref_idx = 0;          // inter: list-0 reference index
  int qp[3] = {0, 0, 0};
  int cbf[3] = {0, 0, 0};
  std::vector<int16_t> coef[3];
  uint32_t order = 0;       // the node's decode-order number (CTU raster x 64 +
                            // 4x4 units before it in the CTU)
};

// The list-0 motion of a picture per 4x4 luma unit (for the next picture's
// temporal candidate): valid 0 for intra units.
struct MotionField {
  int stride = 0, rows = 0;
  std::vector<int16_t> mv_x, mv_y;
  std::vector<uint8_t> valid;
};

struct PictureInfo {
  std::vector<CtuInfo> ctus;  // in decode order
  uint32_t cu_stat[18] = {};
  std::vector<BlockInfo> blocks;  // in decode order
  MotionField motion;
};

// One coded block of levels (n x n, raster order, row stride n; at least one
// level non-zero) in the scan-region coefficient syntax: region, then per group
// of 16 scan positions significance, greater-than-one/two, remainders, signs.
// luma selects the luma contexts; intra the intra significance contexts;
// component (0 Y, 1 Cb, 2 Cr) the TU fields set (coef_extent, region_width).
void write_srcc_block(SbacEncoder& enc, const int16_t* block, int n, bool luma, bool intra,
                      int component, TuInfo* tu);
// The same for a w x h block (row stride w): the region's x is coded against
// the width, its y against the height.
void write_srcc_rect(SbacEncoder& enc, const int16_t* block, int w, int h, bool luma, bool intra,
                     int component, TuInfo* tu);

// ---------------------------------------------------------------- pictures

// A planar 4:2:0 frame of the output size (horizontal x vertical). Samples
// outside it (coded area) are taken from the nearest edge sample.
struct Frame {
  int width = 0, height = 0;
  Bytes y, u, v;  // width*height, (width/2)*(height/2) each
  uint8_t luma(int x, int y) const;
  uint8_t cb(int x, int y) const;
  uint8_t cr(int x, int y) const;
};
Frame make_test_frame(int width, int height, uint32_t seed);

enum class PictureMode {
  kPcm,     // every CU PCM (luma and chroma), square CUs of pcm_cu_size
  kRandom,  // random syntax from the seed
  kSkip,    // P pictures: every CU skip with skip_index 0
  // P pictures: every CU inter through a coded vector difference (list-0
  // reference 0, no residual), square CUs of pcm_cu_size. The writer chooses
  // each CU's vector (mv_script, else random) and codes it as the difference
  // to the predictor it derives from the CU's neighbours.
  kMotion,
};

struct PictureOptions {
  PictureMode mode = PictureMode::kPcm;
  int picture_type = kPictureI;
  int pcm_cu_size = 32;       // 8, 16 or 32
  uint32_t seed = 1;
  int active_refs = 1;        // P pictures: active list-0 references
  bool allow_binary_split = false;  // random mode: non-square CUs may appear
  bool allow_pcm = true;      // random mode
  int pcm_percent = 12;       // random mode: share of the CUs (percent) that are PCM
  // Random mode: a PCM CU takes a chroma mode other than the derived one at
  // times (then its chroma is predicted with that mode over the CU's chroma
  // block, with coded-block flags and levels as for any intra CU); off, a PCM
  // CU always has PCM chroma.
  bool pcm_chroma_modes = true;
  bool allow_inter = true;    // random mode, P pictures
  bool allow_luma_only = true;  // random mode: 4-wide / 4-high luma blocks
  // Random mode: some groups of four 4x4 luma blocks code blocks 0-2 as PCM,
  // so the group's chroma unit derives PCM from block 0 (iTUIdx 1): chroma
  // PCM straight after the chroma mode bins, with no coded-block flags. For
  // parse and engine-position tests only: PCM blocks have no TU record, so
  // such a CTU fails the CTU check's TU-area comparison and is refused.
  bool allow_chroma_only_pcm = false;
  int max_mvd = 300;          // random mode: |mvd| bound
  // kMotion: the vectors of the CUs in decode order (quarter samples), taken
  // while any remain; then random ones within +-max_mv (multiples of 4 with
  // integer_mv).
  std::vector<std::array<int, 2>> mv_script;
  int max_mv = 64;
  bool integer_mv = false;
  // kMotion: POC distance to the reference, for the predictor's scaling.
  int ref_poc_distance = 1;
  // kMotion with active_refs > 1 (or a header list): the POC distance of each
  // list-0 reference index; empty: ref_poc_distance for every index.
  std::vector<int> ref_poc_distances;
  // kMotion: code random residuals (coded-block flags and levels as in
  // random mode, max_level bounding the levels) instead of none.
  bool motion_residual = false;
  // kMotion: this share of the CUs (percent) are intra CUs instead: the luma
  // modes of luma_mode_script while any remain (chroma derived), then PCM.
  int motion_intra_percent = 0;
  int max_level = 40;         // random mode: coefficient magnitudes (up to 32767)
  // Fields of the picture and patch headers the CTU syntax depends on (the
  // QP group and the delta-QP switch come from the sequence header and PPS).
  int picture_qp = 32;
  int cb_qp_offset = 0, cr_qp_offset = 0;  // written with the offsets enabled
  bool fixed_qp = true;       // patch QP flag (forced when the PPS fixes the QP)
  int patch_qp = 32;          // used when the PPS does not fix the picture QP
  std::vector<int> patch_qps;  // per patch index, in place of patch_qp
  bool sao[3] = {false, false, false};  // patch SAO flags (with sao_enable_flag)
  // Per patch index: its SAO flags as bits (1 Y, 2 Cb, 4 Cr), overriding sao[]
  // for the patches listed.
  std::vector<int> patch_sao;
  // SAO parameters (merges, modes, offsets, classes, band positions) chosen at
  // random from the seed in every mode, not only in kRandom.
  bool random_sao = false;
  // Band offsets: the largest second band position written (random 0..this).
  int max_band_delta = 0;
  // Random SAO: band offset or off only, no edge offset.
  bool sao_no_edge = false;
  // Deblocking offsets, written when the PPS carries them.
  int alpha_offset = 0, beta_offset = 0;
  bool trace = false;         // keep each patch's bin trace in PatchData
  // Random mode: each coded delta QP takes the next value from here while any
  // remain (e.g. -40 on a predictor of 10 gives QP 34), then random ones.
  std::vector<int> dqp_script;
  // Random mode: scripted choices, taken in decode order while any remain.
  // split_script: one entry per node that has a choice (not at the forced
  // edge splits, not at depth 6): 0 no split, 1 quad, 2 horizontal, 3 vertical;
  // a choice the node does not allow throws std::invalid_argument.
  std::vector<int> split_script;
  // luma_mode_script: the luma mode of each intra CU or luma-only block (0..65,
  // 33 PCM); chroma_mode_script: each coded chroma mode, -1 for the derived
  // mode, else 0, 2, 12 or 24 (not the luma mode itself).
  std::vector<int> luma_mode_script;
  std::vector<int> chroma_mode_script;
  // Non-square CUs and luma-only blocks coded as one w x h transform block
  // (region x against the width, y against the height; levels stored w x h
  // with row stride w), horizontal luma-only splits allowed, and the DM of a
  // group's chroma unit taken from its last (bottom-right) block. Off: the
  // earlier square-only coding (a width x width block with rows up to the
  // height; the DM from the group's last TU record), kept for the chroma-only
  // PCM tests that need it.
  bool rect_rules = true;
  // Random P pictures: luma-only blocks may be inter (binary-split nodes of
  // area 64 code "inter only"); a group whose last block is inter closes with
  // a chroma unit predicted with that block's motion and no chroma-mode bins.
  bool luma_only_inter = false;
  // P pictures: skip/direct candidate 0 is the temporal one, from this
  // picture's motion (the list-0 reference 0); null: a zero vector.
  const MotionField* collocated = nullptr;
};

struct PatchData {
  int patch_index = 0;
  Bytes rbsp;  // patch header + patch data, not escaped
  size_t header_bytes = 0;  // the byte-aligned patch header at the start
  std::vector<ScriptItem> trace;  // with PictureOptions::trace
};

// Writes the patches of one picture; fills the sidecar when info is non-null.
std::vector<PatchData> write_picture(const SequenceHeader& sh, const Pps& pps,
                                     const PictureOptions& opt,
                                     const Frame* frame, PictureInfo* info);

// ---------------------------------------------------------------- expected pictures

// One component of the motion vector predictor: the median rule of three
// candidate components.
int mvp_median(int a, int b, int c);

// One sample of motion-compensated prediction from a reference plane of
// w x h samples (samples outside it repeat the nearest edge sample). (x, y) is
// the integer position, fx / fy the fractions: quarter samples with the luma
// 8-tap filters when luma, else eighth samples with the chroma 4-tap filters.
uint8_t interpolate(const uint8_t* plane, int w, int h, bool luma, int x, int y, int fx, int fy);

// Row k (frequency), column pos (sample) of the n-point inverse transform.
int transform_coefficient(int n, int k, int pos);

// Dequantises the n x n levels (row-major, vertical frequency by row) at qp,
// inverse transforms them and adds the residual to dst, clipping to 8 bits.
void iqit(uint8_t* dst, int stride, const int16_t* coef, int log2_size, int qp);

// The picture the decoder reconstructs for a kMotion or kSkip P picture (loop
// filters off) from its reference (the decoded reference, output size) and the
// CU vectors, transform blocks and levels of its sidecar. Both models take the
// output size for the coded size: width a multiple of 32, height of 16.
Frame predict_motion(const Frame& ref, const PictureInfo& info);
// The same with several references: a CU predicts from refs[its list-0
// reference index].
Frame predict_motion(const std::vector<const Frame*>& refs, const PictureInfo& info);

// The picture the decoder reconstructs for an intra picture (loop filters
// off) of width x height (multiples of 32) in patches of patch_height_lcu CTU
// rows, from its sidecar: PCM CUs and CUs of one transform block of 8x8 or
// more with DC, plane, bilinear, vertical or horizontal prediction (luma and
// chroma), plus the residual. Other modes and 4x4 blocks throw
// std::logic_error.
Frame reconstruct_intra(const PictureInfo& info, int width, int height, int patch_height_lcu);

// The picture the decoder reconstructs (loop filters off) for any picture the
// writer makes with rect_rules or in kPcm / kSkip / kMotion mode: intra (all
// modes, w x h), PCM, inter (ref: the decoded list-0 reference 0, same size)
// and residual, block by block from info.blocks. width x height is the coded
// size; patch_height_lcu the CTU rows per patch.
Frame reconstruct_picture(const PictureInfo& info, const Frame* ref, int width, int height,
                          int patch_height_lcu);
// The same with several references: an inter block predicts from refs[its
// list-0 reference index].
Frame reconstruct_picture(const PictureInfo& info, const std::vector<const Frame*>& refs, int width,
                          int height, int patch_height_lcu);

// The luma blocks of info.blocks as CU records with square TU records (a w x h
// block as min(w, h) squares), for the deblocking model: each block's own
// edges, prediction, motion and coded flags (a group's chroma unit marks
// nothing).
PictureInfo deblock_records(const PictureInfo& info);

// Adds the residual of w x h levels (row-major, row stride w) at qp to dst
// (w, h in 4..32): dequantisation (with the 181/256 step when log2 w + log2 h
// is odd), the h-point then the w-point inverse transform, clip to 8 bits.
void iqit_rect(uint8_t* dst, int stride, const int16_t* coef, int w, int h, int qp);
// The chroma QP of a luma QP plus the component's offset (clipped to 0..63).
int chroma_qp(int luma_qp_plus_offset);

// ---------------------------------------------------------------- loop filters

// What the loop filters of one picture read from its headers.
struct LoopFilterParams {
  bool deblock = false;  // the PPS enables deblocking
  int alpha_offset = 0, beta_offset = 0;
  int cb_qp_offset = 0, cr_qp_offset = 0;
  bool cross_patch = false;  // cross_patch_loop_filter_flag
  int patch_height_lcu = 1;  // CTU rows per patch (patches span the width)
  std::vector<int> patch_sao;  // per patch: its SAO flags (1 Y, 2 Cb, 4 Cr)
};
LoopFilterParams loop_filter_params(const SequenceHeader& sh, const Pps& pps,
                                    const PictureOptions& opt);

// Deblocks a reconstructed picture (coded size) in place from its sidecar: CU
// edges on the 8x8 grid, strength from intra, coded residual and motion, QP
// thresholds with the picture's offsets; the patch rule at patch edges.
// Square CUs (and groups of luma-only blocks) of intra, kMotion and kSkip
// pictures; list-0 reference indices name distinct pictures.
void deblock_picture(Frame& pic, const PictureInfo& info, const LoopFilterParams& p);

// Applies the sample adaptive offset of every CTU to a deblocked picture in
// place: the CTU's region on the grid shifted 4 samples up and left, band or
// edge offset from the deblocked samples. A CTU's offsets apply only when a
// SAO flag is on in the patch of the CTU row below it (its own in the last
// row), which is where the decoder applies them.
void sao_picture(Frame& pic, const PictureInfo& info, const LoopFilterParams& p);

// Deblocking, then SAO.
void apply_loop_filters(Frame& pic, const PictureInfo& info, const LoopFilterParams& p);

// The output-size picture of a coded picture (the top-left width x height).
Frame crop_frame(const Frame& coded, int width, int height);

// ---------------------------------------------------------------- streams

struct StreamOptions {
  int width = 128, height = 128;       // output size
  int coded_width = 0, coded_height = 0;  // 0: rounded up
  int patch_height_lcu = 0;            // 0: one patch for the picture
  int first_doi = 0;
  int picture_qp = 32;  // not read: each picture's QP is PictureOptions::picture_qp
  bool sequence_header_each_i = false;
  NalHeader nal_template;              // the non-type fields of every header
};

// Builds a byte stream picture by picture.
class StreamWriter {
 public:
  explicit StreamWriter(const StreamOptions& opt);
  SequenceHeader& sequence_header() { return sh_; }
  Pps& pps() { return pps_; }
  // Header units (written the first time a picture is added, and again on
  // demand).
  void write_headers();
  void add_unit(int nal_type, const Bytes& rbsp);
  void add_sei(const std::vector<SeiMessage>& messages);
  // One picture: picture header + its patches. doi advances by one (mod 256)
  // after each picture. Without a header, a P picture references the previous
  // picture through the sequence's list set, or, with active_refs k > 1, the k
  // previous pictures through a list coded in the header. A given header is
  // written as is (and filled back). Returns the picture's sidecar.
  PictureInfo add_picture(const PictureOptions& opt, const Frame* frame,
                          PictureHeader* header = nullptr);
  int next_doi() const { return doi_; }
  void set_next_doi(int doi) { doi_ = doi & 255; }
  const Bytes& bytes() const { return out_; }
  // Start offsets of every unit's start code, in order.
  const std::vector<size_t>& unit_offsets() const { return offsets_; }

 private:
  StreamOptions opt_;
  SequenceHeader sh_;
  Pps pps_;
  bool headers_done_ = false;
  int doi_ = 0;
  Bytes out_;
  std::vector<size_t> offsets_;
};

// The CLI's work: a raw YUV 4:2:0 file of width x height pictures to an all-PCM
// stream. Returns an empty string or an error text.
std::string yuv_to_svac3(const std::string& yuv_path, int width, int height,
                         const std::string& out_path, int max_frames,
                         int patch_height_lcu);

}  // namespace svac3enc
