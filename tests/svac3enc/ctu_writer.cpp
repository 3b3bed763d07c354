// CTU writer and picture driver: SAO, the coding tree with its forced edge
// splits, CU data, coded-block flags, delta QP, SRCC coefficients and PCM
// samples, written as the exact inverse of the decoder's parse. The writer
// keeps its own copy of the neighbour maps (context and predictor choice) and
// records everything the parse must give back in the sidecar.
#include "svac3enc.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace svac3enc {

namespace {

// Context indices of the CTU syntax.
enum : int {
  kCtxSkipFlag = 0,       // 0..2 by neighbours, 3 for small nodes
  kCtxSkipIdx = 4,
  kCtxDirectFlag = 7,     // 7, 8
  kCtxRefIdx = 9,         // 9..11
  kCtxMvdX = 12,          // 12..14
  kCtxMvdY = 15,          // 15..17
  kCtxMpmFlag = 18,
  kCtxIntraBits = 19,     // 19..23
  kCtxMpmIdx = 24,
  kCtxChromaDm = 25,
  kCtxChromaUnary = 26,
  kCtxIntraBit6 = 28,
  kCtxPredMode = 32,      // 32..36
  kCtxConsPred = 38,
  kCtxCtpZero = 39,
  kCtxCbf = 41,           // 41 Y, 42 Cb, 43 Cr
  kCtxDqpFirst = 44,      // 44..46
  kCtxDqpRest = 47,
  kCtxSigLuma = 48,       // 3 sets of 17
  kCtxSigChroma = 99,
  kCtxGtLuma = 108,
  kCtxGtChroma = 125,
  // The first delta QP of a QP group uses index 44, the second 45 and later ones 46, because
  // write_dqp adds min(dqp_count_, 2).
  kCtxSrWLuma = 130,
  kCtxSrWChroma = 155,
  kCtxSrHLuma = 158,
  kCtxSrHChroma = 183,
  kCtxSplit = 186,
  kCtxBtSplit = 190,
  kCtxSplitDir = 199,
  kCtxSaoMerge1 = 207,
  kCtxSaoMergeLeft = 208,
  kCtxSaoMergeUp = 209,
  kCtxSaoMode = 210,
  kCtxSaoOffset = 211,
};

// Indexed by luma QP plus the chroma offset, which callers clamp to 0..63 first. Entries equal
// their index up to 42 and grow more slowly after that: 43 gives 42, and 63 gives 51.
const int kChromaQpMap[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 42, 43, 43, 44, 44,
    45, 45, 46, 46, 47, 47, 48, 48, 48, 49, 49, 49, 50, 50, 50, 51};

// Indexed by the number of 0-bins coded for edge categories 0 and 3; category 3 negates the entry.
// Three 0-bins therefore mean -1 in category 0 and +1 in category 3.
const int kEdgeOffsetTable[8] = {1, 0, 2, -1, 3, 4, 5, 6};
// First coordinate covered by each region prefix p. From p = 4 on, (p - 2) >> 1 suffix bits select
// the value inside the range: p = 6 starts at 8 and has two bits, so it covers 8..11.
const int kRegionBase[14] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
// Indexed by the log2 of the coded dimension and added for luma only. The gaps match the contexts
// a dimension can use: 16 reaches prefix bin 6 with shift 1, hence four contexts, from 6 to 9.
const int kRegionCtxOffset[8] = {0, 0, 0, 3, 6, 10, 15, 21};

// Rounds down, so 5 gives 2. Callers pass block dimensions of at least 4; anything below 2 returns
// 0.
int log2i(int v) {
  int l = 0;
  while ((1 << (l + 1)) <= v) ++l;
  return l;
}

// 0th-order Exp-Golomb over bypass bins: k 0-bins, a 1-bin, k suffix bits.
void eg0_bypass(SbacEncoder& enc, uint32_t v) {
  // k is the largest value with 2^k - 1 <= v. For v = 4 that is 2: the bins are 0, 0, 1, then 4 -
  // 3 = 1 in two bits. The 64-bit shift in the loop keeps the comparison valid for large v. Zero
  // codes as a single 1-bin.
  int k = 0;
  while ((uint64_t(1) << (k + 1)) - 1 <= v) ++k;
  for (int i = 0; i < k; ++i) enc.encode_bypass(0);
  enc.encode_bypass(1);
  enc.encode_bypass_bits(uint32_t(v - ((1u << k) - 1)), k);
}

// Component comp's part of the CTU coefficient buffer from at, count values
// long. A block that would run past its component's part is a writer fault:
// the decoder's buffer has no room there either.
int16_t* coef_span(std::array<int16_t, 1536>& buf, int comp, int at, int count) {
  // One 32x32 CTU holds 1024 luma values and 256 for each chroma component, 1536 in total, which
  // is the size of the array. Offsets passed in are relative to the component's own part.
  static const int kBase[3] = {0, 1024, 1280}, kSize[3] = {1024, 256, 256};
  if (at < 0 || count < 0 || at + count > kSize[comp])
    throw std::logic_error("svac3enc: " + std::to_string(count) + " values at " + std::to_string(at) +
                           " run past the coefficient buffer of component " + std::to_string(comp));
  return buf.data() + kBase[comp] + at;
}

// Like the parse, only the levels are stored; other positions keep their value.
void store_levels(const int16_t* blk, int count, std::array<int16_t, 1536>& buf, int comp, int at) {
  // The range check covers the whole block, not just its nonzero levels, so a misplaced block
  // throws even when its tail is empty.
  int16_t* dst = coef_span(buf, comp, at, count);
  for (int i = 0; i < count; ++i)
    if (blk[i]) dst[i] = blk[i];
}

// One node of the coding tree, with position and size in luma samples. Nodes are copied from
// parent to child, so a field that child() or the recursion doesn't overwrite is inherited.
struct Node {
  int x0 = 0, y0 = 0;
  // Quad and binary splits are counted separately. Their sum stops optional splitting at 6, and a
  // nonzero bet_depth rules out further quad splits.
  int qt_depth = 0, bet_depth = 0;
  int width = 32, height = 32, log2w = 5, log2h = 5;
  int tree_status = kTreeLC;
  // Constraint inherited from an ancestor of 64 luma samples: 0 leaves the choice free, 1 means
  // intra without prediction-mode syntax, 2 means inter.
  int cons_pred_mode = 0;
  // Slot of a luma-only block in the CU record it shares with its group. Slot 0 opens a new record
  // in coding_unit.
  int sub_index = 0;
  // Position in coding order counted in 4x4 units. A CTU spans 64 numbers, so comparing two values
  // tells which block was coded first, even across CTUs.
  uint32_t coding_order = 0;
  // Offset of the node's values in the CTU coefficient buffer, in luma samples; chroma uses a
  // quarter of it.
  int coef_offset = 0;
  // These say only that the neighbour lies in the same patch. left_usable and up_usable add the
  // test that it has been coded.
  bool left_avail = false, up_avail = false;
};

// kHor halves the height and stacks the children; kVer halves the width and puts them side by
// side.
enum class Split { kNone, kQuad, kHor, kVer };

// Writes one picture: construct, then call run() once. Each decision is drawn from the seeded
// generator or a script, coded into enc_, recorded in the sidecar, and mirrored in maps of 4x4
// units that later blocks read for contexts and predictors. The maps must be updated after a
// block's syntax, since its own contexts depend on the state before it.
class PictureWriter {
 public:
  PictureWriter(const SequenceHeader& sh, const Pps& pps, const PictureOptions& opt,
                const Frame* frame, PictureInfo* info)
      : sh_(sh), pps_(pps), opt_(opt), frame_(frame), info_(info), rng_(opt.seed) {
    W_ = int(sh.pic_width_in_luma);
    H_ = int(sh.pic_height_in_luma);
    wlcu_ = sh.width_in_lcu();
    hlcu_ = sh.height_in_lcu();
    // Rounded up so that a partial unit at the right edge has an entry: a width of 130 gives 33
    // units.
    stride4_ = (W_ + 3) / 4;
    const size_t units = size_t(stride4_) * size_t((H_ + 3) / 4);
    m_skip_.assign(units, 0);
    // 255 is also the mark of an inter unit, so a unit that hasn't been coded reads as inter. Test
    // availability before trusting this map.
    m_ipm_.assign(units, 255);
    m_log2w_.assign(units, 0);
    m_log2h_.assign(units, 0);
    m_qp_.assign(units, 0);
    // The largest order value makes the "coded earlier" comparison fail for units not yet written.
    m_order_.assign(units, 0xFFFFFFFFu);
    m_mvx_.assign(units, 0);
    m_mvy_.assign(units, 0);
    m_ref_.assign(units, 0);
    sao_.assign(size_t(wlcu_) * size_t(hlcu_), SaoInfo());
    // -1 matches no patch index, so a CTU that hasn't been started counts as unavailable.
    patch_of_.assign(size_t(wlcu_) * size_t(hlcu_), -1);
    min_qt_ = 1 << (sh.min_qt_size_minus2 + 2);
    max_bt_ = 1 << (sh.max_bt_size_minus2 + 2);
    // A fixed picture QP in the PPS overrides the option. With fixed_ set, QP groups are ignored
    // and no delta QP is written.
    fixed_ = pps.fixed_pic_qp_flag ? true : opt.fixed_qp;
    patch_qp_ = pps.fixed_pic_qp_flag ? opt.picture_qp : opt.patch_qp;
    dqp_on_ = !fixed_ && sh.cu_delta_qp_enable_flag && pps.cu_delta_qp_flag;
    // Area in luma samples of a QP group. If it stays 0 while the QP isn't fixed, every
    // coding-tree node passes the size test and resets the predicted QP.
    qp_group_area_ = 0;
    if (!pps.fixed_pic_qp_flag && sh.cu_delta_qp_enable_flag && pps.cu_delta_qp_flag) {
      // A field value of 1 gives a side of 16 and an area of 256.
      const int side = 1 << (pps.log2_cu_qp_group_size_minus3 + 3);
      qp_group_area_ = side * side;
    }
    p_pic_ = opt.picture_type != kPictureI;
    enc_.set_picture_type(opt.picture_type);
  }

  std::vector<PatchData> run();

 private:
  // --- helpers
  int rnd(int n) { return n <= 1 ? 0 : int(rng_() % uint32_t(n)); }
  // Costs one draw even at 0 or 100 percent. 0 never succeeds and 100 always does.
  bool chance(int percent) { return rnd(100) < percent; }
  bool random_mode() const { return opt_.mode == PictureMode::kRandom; }
  // Lets SAO parameters be random in a picture whose blocks are not.
  bool random_sao() const { return random_mode() || opt_.random_sao; }
  // Takes luma positions and has no bounds check, so callers must establish that the neighbour
  // exists before asking for a unit to the left or above.
  size_t unit(int x, int y) const { return size_t(y / 4) * size_t(stride4_) + size_t(x / 4); }
  // left_avail has to be tested first: at x0 = 0 the unit lookup would use a negative column. The
  // order test then excludes units that come later in coding order or haven't been written.
  bool left_usable(const Node& n) const {
    return n.left_avail && m_order_[unit(n.x0 - 4, n.y0)] < n.coding_order;
  }
  bool up_usable(const Node& n) const {
    return n.up_avail && m_order_[unit(n.x0, n.y0 - 4)] < n.coding_order;
  }
  size_t left_unit(const Node& n) const { return unit(n.x0 - 4, n.y0); }
  size_t up_unit(const Node& n) const { return unit(n.x0, n.y0 - 4); }

  // --- CTU syntax
  void write_ctu(int rx, int ry, bool last_in_patch);
  void write_sao(int rx, int ry);
  void write_sao_offsets(SaoInfo& s, int c);
  void coding_tree(Node n);
  Split choose_split(const Node& n, bool quad_ok, bool hor_ok, bool ver_ok, bool may_stay);
  void coding_unit(const Node& n);
  void start_cu(const Node& n);
  void finish_cu_count(const CuInfo& cu);
  void write_intra_luma(int mode, int mpm0, int mpm1);
  void write_intra_chroma(int chroma_mode, int luma_mode, bool derived);
  int choose_chroma(int luma_mode, bool* derived, bool allow_pcm);
  void coeff_info(const Node& n, bool intra, bool pcm_luma, bool chroma_pcm, bool direct);
  void write_dqp(int dqp);
  void write_mvd(int v, bool vertical);
  void write_eg0_bypass(uint32_t v);
  void write_pcm_block(int comp, int x, int y, int w, int h, int16_t* dst, int stride);
  void write_srcc(const int16_t* blk, int n, bool luma, bool intra, int comp, TuInfo& tu);
  // Levels in the first `rows` rows of a block of row stride n.
  void random_block(int16_t* blk, int n, int rows);
  void write_maps(const Node& n, int skip, int ipm, int mvx, int mvy, int ref = 0);
  void start_block(const Node& n);
  void push_block();
  // Skip/direct candidates: vector and list-0 reference index.
  std::array<int, 3> spatial_candidate(const Node& n) const;
  std::array<int, 3> temporal_candidate(const Node& n) const;
  // True for CTUs of the current patch that write_ctu has started. Entries of other patches and
  // CTUs still to come fail the comparison.
  bool ctu_avail(int rx, int ry) const {
    return rx >= 0 && ry >= 0 && rx < wlcu_ && ry < hlcu_ &&
           patch_of_[size_t(ry) * size_t(wlcu_) + size_t(rx)] == cur_patch_;
  }
  struct MotionNeighbours {
    bool left = false, up = false, up_left = false, up_right = false;
  };
  // Also true for units that haven't been coded, because the map starts at 255. Combine it with an
  // availability test.
  bool inter(int x, int y) const { return m_ipm_[unit(x, y)] == 255; }
  MotionNeighbours motion_neighbours(const Node& n) const;
  std::array<int, 2> motion_predictor(const Node& n, int ref) const;
  // Per-reference distances come from the list; an index past its end falls back to the common
  // distance.
  int ref_distance(int ref) const {
    return size_t(ref) < opt_.ref_poc_distances.size() ? opt_.ref_poc_distances[size_t(ref)]
                                                       : opt_.ref_poc_distance;
  }
  std::array<int, 2> next_motion();

  // These three are references to the caller's objects, which must stay alive while the writer is
  // used.
  const SequenceHeader& sh_;
  const Pps& pps_;
  const PictureOptions& opt_;
  // May be null, in which case PCM samples are random.
  const Frame* frame_;
  // May be null, in which case the sidecar is not filled.
  PictureInfo* info_;
  std::mt19937 rng_;
  SbacEncoder enc_;
  int W_ = 0, H_ = 0, wlcu_ = 0, hlcu_ = 0, stride4_ = 0;
  int min_qt_ = 8, max_bt_ = 32;
  bool fixed_ = true, dqp_on_ = false, p_pic_ = false;
  int patch_qp_ = 32, qp_group_area_ = 0;
  // pred_qp_ is what the next delta QP is measured from and what a CU without one takes as its QP.
  // dqp_count_ counts the delta QPs written in the current group and selects their context.
  int pred_qp_ = 0, dqp_count_ = 0;
  int cur_patch_ = 0;
  bool sao_on_[3] = {false, false, false};  // the current patch's SAO flags
  std::vector<uint8_t> m_skip_, m_ipm_, m_log2w_, m_log2h_, m_qp_;
  std::vector<uint32_t> m_order_;
  std::vector<int> m_mvx_, m_mvy_;  // list-0 vector of the covering CU
  std::vector<int> m_ref_;          // and its list-0 reference index
  // Cursor into the motion script. Like the other script cursors it runs on across patches and is
  // not reset.
  size_t mv_next_ = 0;
  // Final parameters per CTU, kept so that a merging CTU can copy its left or upper neighbour's
  // entry.
  std::vector<SaoInfo> sao_;
  std::vector<int> patch_of_;
  CtuInfo ctu_;
  CuInfo cu_;        // the CU record being filled
  // Stays true between the luma-only blocks of a group, which share cu_, until the group's chroma
  // unit completes the record.
  bool cu_open_ = false;
  size_t dqp_next_ = 0;
  size_t split_next_ = 0, luma_next_ = 0, chroma_next_ = 0;
  bool pcm_group_ = false;  // the current 4x4 group codes blocks 0-2 as PCM
  BlockInfo blk_;           // the model record of the block being written
  // The last luma block written (a group's chroma unit follows it).
  int last_luma_mode_ = 0;
  bool last_inter_ = false;
  std::array<int, 2> last_mv_{};
};

// Patches are coded one after another as bands of CTU rows. Each gets its own header, fresh
// contexts and a predicted QP reset to the patch QP. The picture maps persist, but patch_of_ and
// the availability flags keep later patches from using earlier ones.
std::vector<PatchData> PictureWriter::run() {
  std::vector<PatchData> patches;
  const int ph = sh_.patch_height_lcu();
  const int rows = sh_.patch_rows();
  for (int p = 0; p < rows; ++p) {
    cur_patch_ = p;
    BitWriter bw;
    PatchHeader hdr;
    hdr.patch_index = uint32_t(p);
    // Order of precedence: the picture QP if the PPS fixes it, then the per-patch list, then the
    // common patch QP.
    patch_qp_ = pps_.fixed_pic_qp_flag ? opt_.picture_qp
                : size_t(p) < opt_.patch_qps.size() ? opt_.patch_qps[size_t(p)] : opt_.patch_qp;
    hdr.patch_qp_flag = fixed_ ? 1 : 0;
    hdr.patch_qp = uint32_t(patch_qp_);
    for (int c = 0; c < 3; ++c) {
      // A per-patch entry is a bit mask with bit c for component c, so 5 turns on components 0 and
      // 2. Patches past the end of the list use the picture-wide flags.
      sao_on_[c] = size_t(p) < opt_.patch_sao.size() ? (opt_.patch_sao[size_t(p)] >> c) & 1 : opt_.sao[c];
      hdr.sao_flag[c] = sao_on_[c] ? 1 : 0;
    }
    write_patch_header(bw, hdr, sh_, pps_);
    PatchData pd;
    pd.patch_index = p;
    // Taken before the CTU data are appended, so it gives the length of the header at the start of
    // the payload.
    pd.header_bytes = bw.data().size();
    // The encoder holds a pointer into the local pd, which is why tracing is detached again before
    // pd is moved into the result.
    enc_.set_trace(opt_.trace ? &pd.trace : nullptr);
    enc_.reset_contexts();
    pred_qp_ = patch_qp_;
    dqp_count_ = 0;
    // The last patch may be shorter: with 5 CTU rows and a patch height of 2, patch 2 covers row 4
    // alone.
    const int r0 = p * ph, r1 = std::min(hlcu_, r0 + ph);
    for (int ry = r0; ry < r1; ++ry)
      for (int rx = 0; rx < wlcu_; ++rx) write_ctu(rx, ry, ry == r1 - 1 && rx == wlcu_ - 1);
    Bytes data = enc_.take_output();
    enc_.set_trace(nullptr);
    bw.bytes(data.data(), data.size());
    pd.rbsp = bw.take();
    patches.push_back(std::move(pd));
  }
  if (info_) {
    MotionField& mf = info_->motion;
    mf.stride = stride4_;
    mf.rows = (H_ + 3) / 4;
    mf.mv_x.resize(m_mvx_.size());
    mf.mv_y.resize(m_mvy_.size());
    mf.valid.resize(m_ipm_.size());
    for (size_t i = 0; i < m_ipm_.size(); ++i) {
      mf.valid[i] = p_pic_ && m_ipm_[i] == 255;
      mf.mv_x[i] = int16_t(mf.valid[i] ? m_mvx_[i] : 0);
      mf.mv_y[i] = int16_t(mf.valid[i] ? m_mvy_[i] : 0);
    }
  }
  return patches;
}

// Writes SAO, the coding tree and then the end-of-patch bin. SAO comes first because its syntax
// precedes the tree.
void PictureWriter::write_ctu(int rx, int ry, bool last_in_patch) {
  ctu_ = CtuInfo();
  ctu_.rx = rx;
  ctu_.ry = ry;
  patch_of_[size_t(ry) * size_t(wlcu_) + size_t(rx)] = cur_patch_;
  write_sao(rx, ry);
  Node root;
  root.x0 = rx * 32;
  root.y0 = ry * 32;
  // 64 is the number of 4x4 units in a 32x32 CTU. CTU 3 starts at order 192 and its blocks stay
  // below 256.
  root.coding_order = uint32_t(ry * wlcu_ + rx) * 64u;
  root.left_avail = rx > 0;  // patches span the picture width
  root.up_avail = ry > 0 && patch_of_[size_t(ry - 1) * size_t(wlcu_) + size_t(rx)] == cur_patch_;
  coding_tree(root);
  ctu_.end_of_patch = last_in_patch ? 1 : 0;
  // Coded after every CTU; the value 1 on the last one ends the patch's arithmetic-coded data.
  enc_.encode_terminate(ctu_.end_of_patch);
  if (info_) info_->ctus.push_back(ctu_);
}

// ---------------------------------------------------------------- SAO

void PictureWriter::write_sao(int rx, int ry) {
  // s refers to the stored entry itself, so what is filled in below is what later CTUs merge from.
  // It is cleared first so that disabled or switched-off components read as zero.
  SaoInfo& s = sao_[size_t(ry) * size_t(wlcu_) + size_t(rx)];
  s = SaoInfo();
  if (!sao_on_[0] && !sao_on_[1] && !sao_on_[2]) {
    ctu_.sao = s;
    return;
  }
  const bool left = rx > 0;
  const bool up = ry > 0 && patch_of_[size_t(ry - 1) * size_t(wlcu_) + size_t(rx)] == cur_patch_;
  int merge = 0;  // 0 none, 1 up, 2 left
  if (left || up) {
    // With both neighbours present one is picked at random; otherwise the only one available is
    // used.
    if (random_sao() && chance(30)) merge = (left && up) ? 1 + rnd(2) : (left ? 2 : 1);
    if (left && up) {
      // Two candidates need up to two bins: left first, and the upper flag only if left was
      // declined. With a single candidate one bin in its own context is enough.
      enc_.encode_bin(kCtxSaoMergeLeft, merge == 2);
      if (merge != 2) enc_.encode_bin(kCtxSaoMergeUp, merge == 1);
    } else {
      enc_.encode_bin(kCtxSaoMerge1, merge != 0);
    }
  }
  if (merge) {
    const size_t src = merge == 2 ? size_t(ry) * size_t(wlcu_) + size_t(rx - 1)
                                  : size_t(ry - 1) * size_t(wlcu_) + size_t(rx);
    // Merging copies the parameters of all components, so nothing more is coded for this CTU.
    s = sao_[src];
    ctu_.sao = s;
    return;
  }
  for (int c = 0; c < 3; ++c) {
    if (!sao_on_[c]) continue;
    // 0 is off, 1 is band offset and 2 is edge offset. sao_no_edge limits the draw to the first
    // two.
    const int mode = random_sao() ? rnd(opt_.sao_no_edge ? 2 : 3) : 0;
    enc_.encode_bin(kCtxSaoMode, mode == 0);
    if (mode == 0) continue;
    // Tells band (1) from edge (0) once the first bin has said that the component is not off.
    enc_.encode_bypass(mode == 1);
    s.mode[c] = uint8_t(mode);
    write_sao_offsets(s, c);
    if (mode == 1) {
      s.band_pos[c] = uint8_t(rnd(32));
      // The five position bits go out lowest first.
      for (int i = 0; i < 5; ++i) enc_.encode_bypass((s.band_pos[c] >> i) & 1);
      // The second band position d: a prefix of 0-bins ended by a 1 (none
      // after three 0-bins) gives k, d = 2^k - 2 + k more bits (k < 4).
      const int d = std::clamp(rnd(opt_.max_band_delta + 1), 0, 14);
      s.band_delta[c] = uint8_t(d);
      // For d = 7, k is 3: two 0-bins, a 1-bin, then 7 - 6 = 1 in three bits. For d = 14, k is 4
      // and the three 0-bins alone identify the value.
      const int k = d < 2 ? 1 : d < 6 ? 2 : d < 14 ? 3 : 4;
      for (int i = 1; i < k; ++i) enc_.encode_bypass(0);
      if (k < 4) {
        enc_.encode_bypass(1);
        enc_.encode_bypass_bits(uint32_t(d - ((1 << k) - 2)), k);
      }
    } else {
      s.eo_class[c] = uint8_t(rnd(4));
      // Two bits, lowest first.
      enc_.encode_bypass(s.eo_class[c] & 1);
      enc_.encode_bypass((s.eo_class[c] >> 1) & 1);
    }
  }
  ctu_.sao = s;
}

// Codes four offsets for a component whose mode is already set in s, and stores the signed results
// there.
void PictureWriter::write_sao_offsets(SaoInfo& s, int c) {
  if (s.mode[c] == 1) {
    for (int i = 0; i < 4; ++i) {
      const int mag = chance(30) ? 0 : 1 + rnd(7);
      const int neg = mag ? rnd(2) : 0;
      // A context bin says whether the offset is zero. The magnitude follows as mag - 1 0-bins
      // closed by a 1-bin, which is left out at the maximum of 7, and then the sign. An offset of
      // -3 codes 0, 0, 0, 1, 1.
      enc_.encode_bin(kCtxSaoOffset, mag == 0);
      if (mag) {
        for (int k = 0; k < mag - 1; ++k) enc_.encode_bypass(0);
        if (mag < 7) enc_.encode_bypass(1);
        enc_.encode_bypass(neg);
      }
      s.offset[c][i] = int8_t(neg ? -mag : mag);
    }
    return;
  }
  for (int cat = 0; cat < 4; ++cat) {
    // The outer categories have eight possible codes, the inner two have two. As with band
    // offsets, the closing 1-bin is dropped when the count reaches its maximum.
    const int maxn = (cat == 0 || cat == 3) ? 7 : 1;
    const int n = rnd(maxn + 1);
    for (int k = 0; k < n; ++k) enc_.encode_bypass(0);
    if (n < maxn) enc_.encode_bypass(1);
    int v = 0;
    // No sign is coded: category 1 yields 0 or 1, category 2 yields 0 or -1, and the outer ones
    // take theirs from the table.
    switch (cat) {
      case 0: v = kEdgeOffsetTable[n]; break;
      case 1: v = n; break;
      case 2: v = -n; break;
      default: v = -kEdgeOffsetTable[n]; break;
    }
    s.offset[c][cat] = int8_t(v);
  }
}

// ---------------------------------------------------------------- coding tree

Split PictureWriter::choose_split(const Node& n, bool quad_ok, bool hor_ok, bool ver_ok,
                                  bool may_stay) {
  // opts holds what the syntax allows here. The choice then goes through the script, the rule for
  // luma-only nodes, the fixed patterns of non-random pictures, and finally the weighted random
  // choice.
  std::vector<Split> opts;
  if (may_stay) opts.push_back(Split::kNone);
  if (quad_ok) opts.push_back(Split::kQuad);
  if (hor_ok) opts.push_back(Split::kHor);
  if (ver_ok) opts.push_back(Split::kVer);
  auto has = [&](Split s) { return std::find(opts.begin(), opts.end(), s) != opts.end(); };
  // Children 4 wide or 4 high: only quad splits of 8x8 and vertical splits
  // give luma-only groups whose blocks fill the mode slots 0..n-1 in order.
  auto luma_only_ok = [&](Split s) {
    if (s == Split::kQuad) return n.width > 4 && n.width / 2 >= 4 && (n.width / 2 > 4 || opt_.allow_luma_only);
    if (s == Split::kHor)
      return n.height / 2 > 4 || (opt_.rect_rules && opt_.allow_luma_only && n.tree_status == kTreeLC);
    if (s == Split::kVer) return n.width / 2 > 4 || (opt_.allow_luma_only && n.tree_status == kTreeLC);
    return true;
  };
  if (random_mode() && split_next_ < opt_.split_script.size()) {
    // One entry is used per node that reaches this point. Splits forced by the picture edge are
    // decided in coding_tree and consume none. Codes 1, 2 and 3 mean quad, horizontal and
    // vertical; other values mean no split.
    const int c = opt_.split_script[split_next_++];
    const Split want = c == 1 ? Split::kQuad : c == 2 ? Split::kHor : c == 3 ? Split::kVer : Split::kNone;
    if (!has(want))
      throw std::invalid_argument("svac3enc: scripted split " + std::to_string(c) +
                                  " not allowed at " + std::to_string(n.x0) + "," +
                                  std::to_string(n.y0) + " " + std::to_string(n.width) + "x" +
                                  std::to_string(n.height));
    return want;
  }
  // A luma-only node is normally a leaf. Only the script, which is consulted first, can divide it
  // further.
  if (n.tree_status == kTreeL && has(Split::kNone)) return Split::kNone;
  if (opt_.mode != PictureMode::kRandom) {
    // Square CUs of the chosen size; a non-square node halves its long side.
    if (n.width > n.height && has(Split::kVer)) return Split::kVer;
    if (n.height > n.width && has(Split::kHor)) return Split::kHor;
    // With a CU size of 8 a 32x32 root goes 32, 16, 8 by quad splits and then stays.
    if (n.width > opt_.pcm_cu_size && has(Split::kQuad)) return Split::kQuad;
    if (has(Split::kNone)) return Split::kNone;
    return opts.empty() ? Split::kNone : opts.front();
  }
  std::vector<Split> pick;
  // Narrows the allowed splits to those the options want to exercise, mainly by filtering out
  // unwanted luma-only children.
  for (Split s : opts) {
    if (!luma_only_ok(s)) continue;
    if ((s == Split::kHor || s == Split::kVer) && !opt_.allow_binary_split) {
      // Without binary splits, only the split that squares a node.
      if (!(s == Split::kVer && n.width > n.height) && !(s == Split::kHor && n.height > n.width))
        continue;
    }
    pick.push_back(s);
  }
  if (pick.empty()) return has(Split::kNone) ? Split::kNone : opts.front();
  // Non-square nodes lean towards the split that halves the long side: taken at once when binary
  // splits are otherwise off, and 60 percent of the time when they are on.
  if (n.width != n.height) {
    for (Split s : pick)
      if ((s == Split::kVer && n.width > n.height) || (s == Split::kHor && n.height > n.width))
        if (!opt_.allow_binary_split || chance(60)) return s;
  }
  // Bigger nodes split more often.
  const int split_pct = n.width * n.height >= 1024 ? 75 : n.width * n.height >= 256 ? 55 : 40;
  const bool can_stay = std::find(pick.begin(), pick.end(), Split::kNone) != pick.end();
  // The chance of splitting is 75 percent for 32x32, 55 for 16x16 and 40 for anything under 256
  // samples.
  if (can_stay && !chance(split_pct)) return Split::kNone;
  std::vector<Split> splits;
  for (Split s : pick)
    if (s != Split::kNone) splits.push_back(s);
  if (splits.empty()) return Split::kNone;
  return splits[size_t(rnd(int(splits.size())))];
}

// Decides the split, codes just those bins the decoder can't infer, then recurses or writes a
// leaf. If the children become luma-only, the chroma of the whole node follows them as one unit.
void PictureWriter::coding_tree(Node n) {
  // A CTU has 64 units of 4x4, so the 64th record is the last that can fit.
  if (ctu_.cus.size() > 63) throw std::logic_error("svac3enc: more than 64 CUs in a CTU");
  // A node at least as large as a QP group starts a new one. With an area of 256, 32x32 and 16x16
  // nodes reset the prediction, while the 8x8 nodes inside a 16x16 share it. A nested large node
  // resets it again, so the innermost start counts.
  if (!fixed_ && n.width * n.height >= qp_group_area_) {
    dqp_count_ = 0;
    pred_qp_ = left_usable(n) ? m_qp_[left_unit(n)] : patch_qp_;
  }
  Split split = Split::kNone;
  if (!(n.width == 4 && n.height == 4)) {
    // Nodes crossing the picture edge are split without any bins, as the decoder knows the picture
    // size. With a width of 40, the node at x = 32 is halved vertically to 16 and then to 8, where
    // it fits.
    const bool cross_r = n.x0 + n.width > W_;
    const bool cross_b = n.y0 + n.height > H_;
    if (cross_r && !cross_b) {
      split = Split::kVer;
    } else if (cross_b && !cross_r) {
      split = Split::kHor;
    } else if (cross_r && cross_b) {
      split = Split::kQuad;
    } else if (n.qt_depth + n.bet_depth < 6) {
      // A block may be at most eight times longer than it is wide, or the reverse.
      const bool may_stay = n.height <= (n.width << 3) && n.width <= (n.height << 3);
      // Quad splits are allowed only while no binary split has been made above this node.
      const bool quad_ok = n.width > min_qt_ && n.bet_depth == 0;
      const bool bt_size = std::max(n.width, n.height) <= max_bt_;
      // The ratio test is strict because the split doubles the shape's ratio: 32x8 may become two
      // 32x4, but a 32x4 may not be cut lower.
      const bool hor_ok = bt_size && n.height > 4 && n.width < (n.height << 3);
      const bool ver_ok = bt_size && n.width > 4 && n.height < (n.width << 3);
      const bool any_bt = hor_ok || ver_ok;
      split = choose_split(n, quad_ok, hor_ok, ver_ok, may_stay);
      if (!may_stay && split == Split::kNone)
        throw std::logic_error("svac3enc: node must split");
      // -1 means that no quad flag is written because the outcome is implied.
      int sf = -1;
      if (quad_ok) {
        // Without binary splits the quad flag alone settles the node. If staying whole isn't
        // allowed either, the quad split is implied and costs no bin.
        if (!any_bt) {
          if (may_stay) sf = split == Split::kQuad;
          else split = Split::kQuad;
        } else {
          sf = split == Split::kQuad;
        }
        if (sf >= 0) {
          // The context grows by one for a left neighbour lower than this node and by one for an
          // upper neighbour narrower than it, so it tracks how finely the surroundings are split.
          int inc = 0;
          if (left_usable(n) && m_log2h_[left_unit(n)] < n.log2h) ++inc;
          if (up_usable(n) && m_log2w_[up_unit(n)] < n.log2w) ++inc;
          enc_.encode_bin(kCtxSplit + inc, sf);
        }
      } else if (split == Split::kQuad) {
        throw std::logic_error("svac3enc: quad split not allowed");
      }
      // Skipped when the quad split was taken, and also when quad was the only possible split,
      // since its flag already said no.
      if (split != Split::kQuad && !(quad_ok && !any_bt)) {
        if (!any_bt) {
          split = Split::kNone;
        } else {
          if (may_stay) {
            const int sum = n.log2w + n.log2h;
            // Context group by size: 32x32 has a log2 sum of 10 and uses offset 3, 16x16 has 8 and
            // uses 6. Up to two is added for smaller neighbours.
            const int base = sum > 10 ? 0 : sum >= 9 ? 3 : 6;
            int inc = 0;
            if (left_usable(n) && m_log2h_[left_unit(n)] < n.log2h) ++inc;
            if (up_usable(n) && m_log2w_[up_unit(n)] < n.log2w) ++inc;
            enc_.encode_bin(kCtxBtSplit + base + inc, split != Split::kNone);
          }
          if (split != Split::kNone) {
            // The direction needs a bin only when both are possible. Otherwise the decoder derives
            // it, and split is set the same way here.
            if (hor_ok && ver_ok) {
              const int dctx = n.width == n.height ? 0 : n.width > n.height ? 1 : 2;
              enc_.encode_bin(kCtxSplitDir + dctx, split == Split::kVer);
            } else {
              split = hor_ok ? Split::kHor : Split::kVer;
            }
          }
        }
      }
    }
  }
  if (split == Split::kNone) {
    coding_unit(n);
    return;
  }
  // Children.
  std::vector<Node> kids;
  auto child = [&](int dx, int dy, int w, int h) {
    // Copying the parent passes on the tree status and any prediction constraint. Order, offset
    // and availability are filled in later, just before the recursion.
    Node c = n;
    c.x0 = n.x0 + dx;
    c.y0 = n.y0 + dy;
    c.width = w;
    c.height = h;
    c.log2w = log2i(w);
    c.log2h = log2i(h);
    if (split == Split::kQuad) ++c.qt_depth;
    else ++c.bet_depth;
    kids.push_back(c);
  };
  const int hw = n.width / 2, hh = n.height / 2;
  if (split == Split::kQuad) {
    // Left to right, then top to bottom. The order here is the coding order and, for an 8x8 quad
    // split, also the slot numbering.
    child(0, 0, hw, hh);
    child(hw, 0, hw, hh);
    child(0, hh, hw, hh);
    child(hw, hh, hw, hh);
  } else if (split == Split::kVer) {
    child(0, 0, hw, n.height);
    child(hw, 0, hw, n.height);
  } else {
    child(0, 0, n.width, hh);
    child(0, hh, n.width, hh);
  }
  bool kids_luma_only = false;
  for (size_t i = 0; i < kids.size(); ++i) {
    Node& c = kids[i];
    // A luma side of 4 would give a chroma side of 2, so such children carry luma only. For binary
    // splits the slot comes from the position within 8 samples: the right half of an 8x8 gets 1
    // and the lower half gets 2.
    if (c.width == 4 || c.height == 4) {
      c.tree_status = kTreeL;
      kids_luma_only = true;
      c.sub_index = split == Split::kQuad ? int(i) : ((c.x0 % 8) != 0) + 2 * ((c.y0 % 8) != 0);
    }
  }
  int cons = 0;
  // In a P picture a split node of 64 samples states once whether its group is all intra (1) or
  // all inter (2). The blocks below inherit that and leave out the corresponding mode syntax.
  if (n.log2w + n.log2h == 6 && p_pic_) {
    // Luma-only groups stay intra unless inter ones are asked for (never
    // 4x4 inter blocks).
    cons = 1;
    if (opt_.luma_only_inter && split != Split::kQuad && random_mode() && chance(60)) cons = 2;
    enc_.encode_bin(kCtxConsPred, cons == 1);
  }
  // Decided before the children are coded, because coding_unit needs it to turn blocks 0-2 into
  // PCM; the chroma unit at the end reads it and clears it.
  if (kids_luma_only && n.tree_status == kTreeLC)
    pcm_group_ = random_mode() && opt_.allow_chroma_only_pcm && split == Split::kQuad &&
                 n.width == 8 && n.x0 + 8 <= W_ && n.y0 + 8 <= H_ && chance(40);
  uint32_t order = n.coding_order;
  int offset = n.coef_offset;
  for (size_t i = 0; i < kids.size(); ++i) {
    Node c = kids[i];
    if (c.x0 >= W_ || c.y0 >= H_) break;
    // order advances by the child's size in 4x4 units and offset by its luma samples. A 16x16
    // child moves them by 16 and 256.
    c.coding_order = order;
    c.coef_offset = offset;
    // A child away from the node's own left or top border has a sibling there, which belongs to
    // the same patch. On the border it inherits the node's availability.
    c.left_avail = c.x0 > n.x0 ? true : n.left_avail;
    c.up_avail = c.y0 > n.y0 ? true : n.up_avail;
    // Overwritten only when this node sets a constraint, so one set further up survives.
    if (cons) c.cons_pred_mode = cons;
    coding_tree(c);
    order += uint32_t(c.width * c.height / 16);
    offset += c.width * c.height;
  }
  if (n.tree_status == kTreeLC && kids_luma_only) {
    // The chroma of the whole node as one chroma-only unit.
    if (!cu_open_ || cu_.tu_count < 1 || cu_.tu_count > 4)
      throw std::logic_error("svac3enc: chroma unit without luma TUs at " + std::to_string(n.x0) + "," + std::to_string(n.y0) + " " + std::to_string(n.width) + "x" + std::to_string(n.height) + " open " + std::to_string(cu_open_) + " tus " + std::to_string(cu_.tu_count));
    // Copied from the node, so the chroma unit keeps the offset of the group's first sample and
    // covers the group's full size.
    Node c = n;
    c.tree_status = kTreeC;
    start_block(c);
    cu_.width = n.width;  // the CU record covers the whole group
    cu_.height = n.height;
    if (last_inter_ && opt_.luma_only_inter) {
      // After an inter block: chroma predicted with its motion, no mode bins.
      blk_.inter = true;
      blk_.mv_x = last_mv_[0];
      blk_.mv_y = last_mv_[1];
      pcm_group_ = false;
      coeff_info(c, false, false, false, false);
    } else {
      // The DM: the mode of the last luma block (the node's bottom-right);
      // square-only coding takes the block of the last TU record (they differ
      // only when blocks of the group are PCM).
      const int luma_mode = opt_.rect_rules ? last_luma_mode_ : cu_.intra_luma_mode[cu_.tu_count - 1];
      // PCM luma blocks leave no TU record. If blocks 0-2 are PCM, tu_count is 1 and the
      // square-only rule reads slot 0, which is PCM; coding chroma as derived then makes it PCM
      // without naming a mode.
      bool derived = pcm_group_;
      const int cm = pcm_group_ ? luma_mode : choose_chroma(luma_mode, &derived, false);
      pcm_group_ = false;
      write_intra_chroma(cm, luma_mode, derived);
      cu_.intra_chroma_mode = cm;
      blk_.luma_mode = luma_mode;
      blk_.chroma_mode = cm;
      coeff_info(c, true, false, cm == kIntraPcm, false);
    }
    // The shared record is complete only here: its blocks have filled the slots and the chroma
    // mode is known.
    finish_cu_count(cu_);
    push_block();
    ctu_.cus.push_back(cu_);
    cu_open_ = false;
  }
}

// Opens the record with the predicted QP. A CU that gets no delta QP keeps these values;
// coeff_info replaces them when one is written.
void PictureWriter::start_cu(const Node& n) {
  cu_ = CuInfo();
  cu_open_ = true;
  cu_.x0 = n.x0;
  cu_.y0 = n.y0;
  cu_.width = n.width;
  cu_.height = n.height;
  // A width of 4 is recorded as size 8 with part type 3; other widths give their own size with
  // part type 0. The height plays no part.
  cu_.log2_size = n.width == 4 ? 3 : n.log2w;
  cu_.part_type = n.width == 4 ? 3 : 0;
  cu_.qp_luma = pred_qp_;
  cu_.qp_cb = kChromaQpMap[std::clamp(cu_.qp_luma + opt_.cb_qp_offset, 0, 63)];
  cu_.qp_cr = kChromaQpMap[std::clamp(cu_.qp_luma + opt_.cr_qp_offset, 0, 63)];
}

// Bumps one counter by prediction type and recorded width. A 16-wide CU counts in entry 2 when
// intra, 7 when PCM, 11 when inter and 15 when skipped. Part type 3 adds four, for its four luma
// blocks.
void PictureWriter::finish_cu_count(const CuInfo& cu) {
  if (!info_) return;
  const int w = 1 << cu.log2_size;
  const int k = w == 8 ? 0 : w == 16 ? 1 : w == 32 ? 2 : 3;
  uint32_t* st = info_->cu_stat;
  if (cu.pred_mode == kPredSkip) {
    st[14 + k]++;
  } else if (cu.pred_mode == kPredInter) {
    st[10 + k]++;
  } else {
    const int base = cu.pcm_flag ? 5 : 0;
    if (w == 8 && cu.part_type == 3) st[base] += 4;
    else st[base + 1 + k]++;
  }
}

// Starts the model record with zeroed coefficients for the components this tree type carries.
// Chroma has half the luma size in both directions.
void PictureWriter::start_block(const Node& n) {
  blk_ = BlockInfo();
  blk_.x0 = n.x0;
  blk_.y0 = n.y0;
  blk_.width = n.width;
  blk_.height = n.height;
  blk_.luma = n.tree_status != kTreeC;
  blk_.chroma = n.tree_status != kTreeL;
  blk_.order = n.coding_order;
  if (blk_.luma) blk_.coef[0].assign(size_t(n.width) * size_t(n.height), 0);
  if (blk_.chroma)
    for (int c = 1; c <= 2; ++c) blk_.coef[c].assign(size_t(n.width / 2) * size_t(n.height / 2), 0);
}

// QPs are copied at the end because coeff_info may change them after start_block. The record is
// moved out, so blk_ is reset for the next block.
void PictureWriter::push_block() {
  blk_.qp[0] = cu_.qp_luma;
  blk_.qp[1] = cu_.qp_cb;
  blk_.qp[2] = cu_.qp_cr;
  if (info_) info_->blocks.push_back(std::move(blk_));
  blk_ = BlockInfo();
}

// Publishes a finished block to later neighbours, for each 4x4 unit it covers. Call it after
// coeff_info, as it stores the final QP. Chroma-only units don't come through here, so the maps
// describe luma blocks.
void PictureWriter::write_maps(const Node& n, int skip, int ipm, int mvx, int mvy, int ref) {
  for (int y = n.y0; y < n.y0 + n.height; y += 4)
    for (int x = n.x0; x < n.x0 + n.width; x += 4) {
      const size_t u = unit(x, y);
      if (p_pic_) m_skip_[u] = uint8_t(skip);
      m_ipm_[u] = uint8_t(ipm);
      m_log2w_[u] = uint8_t(n.log2w);
      m_log2h_[u] = uint8_t(n.log2h);
      m_qp_[u] = uint8_t(cu_.qp_luma);
      m_order_[u] = n.coding_order;
      m_mvx_[u] = mvx;
      m_mvy_[u] = mvy;
      m_ref_[u] = ref;
    }
}

std::array<int, 2> PictureWriter::next_motion() {
  // The script goes first; after it ends, each component is random within plus or minus max_mv.
  if (mv_next_ < opt_.mv_script.size()) return opt_.mv_script[mv_next_++];
  const int m = std::max(0, opt_.max_mv);
  int x = rnd(2 * m + 1) - m, y = rnd(2 * m + 1) - m;
  if (opt_.integer_mv) {
    // Rounds towards zero to a multiple of 4: -7 becomes -4.
    x = x / 4 * 4;
    y = y / 4 * 4;
  }
  return {x, y};
}

// Which motion neighbours of a block exist (left, above, above-left) and
// whether the above-right one is decoded and inter.
PictureWriter::MotionNeighbours PictureWriter::motion_neighbours(const Node& n) const {
  // Neighbours inside the CTU exist by position alone, while those across its border depend on the
  // patch test in ctu_avail.
  const int x0 = n.x0, y0 = n.y0, w = n.width;
  const int rx = x0 / 32, ry = y0 / 32, xin = x0 % 32, yin = y0 % 32;
  MotionNeighbours m;
  m.left = xin != 0 || ctu_avail(rx - 1, ry);
  m.up = yin != 0 || ctu_avail(rx, ry - 1);
  m.up_left = (xin == 0 && yin == 0) ? ctu_avail(rx - 1, ry - 1) : (m.left && m.up);
  // At the right edge of a CTU the above-right unit lies in another CTU, which has been coded only
  // if it is in the row above. So a block at the right edge but not at the top has none.
  m.up_right = (xin + w == 32 || x0 + w >= W_) ? (yin == 0 && ctu_avail(rx + 1, ry - 1)) : m.up;
  // Inside the CTU the unit above and to the right may come later in coding order. For an 8x8
  // block at (8, 8) it falls in the next 16x16 quarter, which is still unwritten.
  if (m.up_right)
    m.up_right = m_order_[unit(x0 + w, y0 - 1)] < n.coding_order && inter(x0 + w, y0 - 1);
  return m;
}

// Skip/direct candidate 3: the first inter neighbour of F, G, C, A, B, D.
std::array<int, 3> PictureWriter::spatial_candidate(const Node& n) const {
  const MotionNeighbours m = motion_neighbours(n);
  const int x0 = n.x0, y0 = n.y0, w = n.width, h = n.height;
  const struct {
    bool exists;
    int x, y;
  } order[6] = {{m.left, x0 - 1, y0 + h - 1}, {m.up, x0 + w - 1, y0 - 1}, {m.up_right, x0 + w, y0 - 1},
                {m.left, x0 - 1, y0},         {m.up, x0, y0 - 1},         {m.up_left, x0 - 1, y0 - 1}};
  // The order is part of the syntax: the first inter neighbour wins, with its vector unscaled and
  // its own reference index. Without one the candidate is the zero vector on reference 0.
  for (const auto& c : order)
    if (c.exists && inter(c.x, c.y)) {
      const size_t u = unit(c.x, c.y);
      return {m_mvx_[u], m_mvy_[u], m_ref_[u]};
    }
  return {0, 0, 0};
}

// Skip/direct candidate 0: the list-0 motion of the collocated unit (the
// block's 16x16 grid cell plus 8, 8; past the picture edge, half-way between
// the cell and the edge) of the reference, whose own reference lies as far
// back as the current one, so the vector is taken unscaled.
std::array<int, 3> PictureWriter::temporal_candidate(const Node& n) const {
  const MotionField* col = opt_.collocated;
  // No motion field, an empty one or an intra collocated unit gives the zero vector on reference
  // 0.
  if (!col || col->valid.empty()) return {0, 0, 0};
  // Works in 4x4 units: x0 = 40 is unit 10, its 16x16 cell starts at 8 and the sample point is 10.
  // With 10 rows and a cell starting at 8, row 10 is outside, so (8 + 10) >> 1 = 9 is used.
  const int bx = (n.x0 / 4) & ~3, by = (n.y0 / 4) & ~3;
  int cx = bx + 2, cy = by + 2;
  if (cy >= col->rows) cy = (by + col->rows) >> 1;
  if (cx >= col->stride) cx = (bx + col->stride) >> 1;
  const size_t at = size_t(cy) * size_t(col->stride) + size_t(cx);
  if (at >= col->valid.size() || !col->valid[at]) return {0, 0, 0};
  return {col->mv_x[at], col->mv_y[at], 0};
}

// The predictor the decoder forms from the left, above and above-right (else
// above-left) neighbours, each scaled to the CU's reference.
std::array<int, 2> PictureWriter::motion_predictor(const Node& n, int ref) const {
  const int x0 = n.x0, y0 = n.y0, w = n.width;
  const MotionNeighbours nb = motion_neighbours(n);
  const bool left = nb.left, up = nb.up, up_left = nb.up_left, up_right = nb.up_right;
  // A neighbour counts only if it exists and is inter, unlike the skip candidates, which search a
  // longer list for the first hit.
  bool have[3] = {left && inter(x0 - 1, y0), up && inter(x0, y0 - 1), false};
  size_t at[3] = {have[0] ? unit(x0 - 1, y0) : 0, have[1] ? unit(x0, y0 - 1) : 0, 0};
  // The above-left unit stands in only when the above-right one is missing or not inter.
  if (up_right) {
    have[2] = true;
    at[2] = unit(x0 + w, y0 - 1);
  } else if (up_left && inter(x0 - 1, y0 - 1)) {
    have[2] = true;
    at[2] = unit(x0 - 1, y0 - 1);
  }
  const int dc = ref_distance(ref);
  auto scaled = [&](int v, int nref) -> int {
    const int dn = ref_distance(nref);
    // The division comes first and truncates, and the decoder must do the same. With both
    // distances 3 the scale is 2730 * 6 = 16380, so 3000 becomes 2999 rather than 3000. A zero
    // distance leaves the vector unscaled.
    const int64_t scale = dn == 0 || dc == 0 ? 16384 : int64_t(16384 / (2 * dn)) * (2 * dc);
    const int64_t p = int64_t(v) * scale;
    if (p == 0) return 0;
    // Rounds on the magnitude, so both signs behave alike: -5 at half distance is -2.5 and becomes
    // -3. The limits are those of a signed 16-bit value.
    if (p > 0) return int(std::min<int64_t>((p + 8192) >> 14, 32767));
    return -int(std::min<int64_t>((-p + 8192) >> 14, 32768));
  };
  // Missing neighbours stay at zero and take part in the median when two are present. A single
  // neighbour is used directly, since two zeros could otherwise outvote it.
  int cand[3][2] = {};
  int count = 0, only = -1;
  for (int i = 0; i < 3; ++i)
    if (have[i]) {
      cand[i][0] = scaled(m_mvx_[at[i]], m_ref_[at[i]]);
      cand[i][1] = scaled(m_mvy_[at[i]], m_ref_[at[i]]);
      ++count;
      if (only < 0) only = i;
    }
  if (count == 0) return {0, 0};
  if (count == 1) return {cand[only][0], cand[only][1]};
  return {mvp_median(cand[0][0], cand[1][0], cand[2][0]),
          mvp_median(cand[0][1], cand[1][1], cand[2][1])};
}

// Returns the chroma mode and sets *derived when it is to be signalled as the luma mode.
// Non-random pictures derive it.
int PictureWriter::choose_chroma(int luma_mode, bool* derived, bool allow_pcm) {
  if (opt_.mode != PictureMode::kRandom) {
    *derived = true;
    return luma_mode;
  }
  if (chroma_next_ < opt_.chroma_mode_script.size()) {
    // A negative entry, or one equal to the luma mode, means derived.
    const int c = opt_.chroma_mode_script[chroma_next_++];
    *derived = c < 0 || c == luma_mode;
    return *derived ? luma_mode : c;
  }
  // Deriving from PCM luma makes the chroma PCM too, so it is taken only where the caller permits
  // PCM chroma.
  if (chance(40) && (luma_mode != kIntraPcm || allow_pcm)) {
    *derived = true;
    return luma_mode;
  }
  static const int kModes[4] = {0, 24, 12, 2};
  // The luma mode is left out of the list because it has its own signal, the derived flag.
  std::vector<int> c;
  for (int m : kModes)
    if (m != luma_mode) c.push_back(m);
  const int mode = c[size_t(rnd(int(c.size())))];
  // A PCM CU of a CU-level chroma mode keeps PCM chroma unless asked for
  // predicted chroma.
  *derived = luma_mode == kIntraPcm && allow_pcm && !opt_.pcm_chroma_modes;
  return *derived ? luma_mode : mode;
}

// An explicit mode must be one of the four in kModes, because the search below has no end test.
void PictureWriter::write_intra_chroma(int chroma_mode, int luma_mode, bool derived) {
  enc_.encode_bin(kCtxChromaDm, derived ? 1 : 0);
  if (derived) return;
  static const int kModes[4] = {0, 24, 12, 2};
  int t = 0;
  while (kModes[t] != chroma_mode) ++t;
  ++t;  // 1..4
  int k = 0;
  for (int i = 0; i < 4; ++i)
    if (kModes[i] == luma_mode) k = i + 1;
  // If the luma mode is in the list, later entries move up one place, as the decoder drops it. For
  // luma 24 and chroma 12, t = 3 and k = 2 give m = 2, coded as 0, 1.
  const int m = (k && t > k) ? t - 1 : t;
  const int n = m - 1;
  for (int i = 0; i < n; ++i) enc_.encode_bin(kCtxChromaUnary, 0);
  // Three 0-bins can only mean the last entry, so the closing 1-bin is left out.
  if (n < 3) enc_.encode_bin(kCtxChromaUnary, 1);
}

void PictureWriter::write_intra_luma(int mode, int mpm0, int mpm1) {
  if (mode == mpm0 || mode == mpm1) {
    enc_.encode_bin(kCtxMpmFlag, 1);
    enc_.encode_bin(kCtxMpmIdx, mode == mpm1);
    return;
  }
  enc_.encode_bin(kCtxMpmFlag, 0);
  // Removes the two predicted modes from the numbering, which works only with mpm0 < mpm1. With
  // predictors 0 and 2, mode 10 becomes 8, and the largest mode drawn, 65, becomes 63 and fits six
  // bits.
  const int r = mode - (mode > mpm0) - (mode > mpm1);
  // Bits 4 to 0 come first and bit 5 last. For r = 40 the bins are 0, 1, 0, 0, 0 and then 1.
  for (int i = 0; i < 5; ++i) enc_.encode_bin(kCtxIntraBits + i, (r >> (4 - i)) & 1);
  enc_.encode_bin(kCtxIntraBit6, (r >> 5) & 1);
}

void PictureWriter::write_eg0_bypass(uint32_t v) { eg0_bypass(enc_, v); }

// Up to three context bins state whether the magnitude exceeds 0, 1 and 2. The rest is split into
// its lowest bit and an Exp-Golomb code of the half, followed by the sign. For -8 the rest is 5: a
// bypass 1, the code of 2, and sign 1.
void PictureWriter::write_mvd(int v, bool vertical) {
  const int base = vertical ? kCtxMvdY : kCtxMvdX;
  const int a = v < 0 ? -v : v;
  enc_.encode_bin(base, a > 0);
  if (a > 0) enc_.encode_bin(base + 1, a > 1);
  if (a > 1) enc_.encode_bin(base + 2, a > 2);
  if (a > 2) {
    enc_.encode_bypass((a - 3) & 1);
    write_eg0_bypass(uint32_t((a - 3) >> 1));
  }
  if (a) enc_.encode_bypass(v < 0);
}

void PictureWriter::write_dqp(int dqp) {
  // The first bin says whether the delta is zero. Otherwise come magnitude - 1 0-bins, a 1-bin and
  // the sign, so -3 codes 0, 0, 0, 1, 1.
  enc_.encode_bin(kCtxDqpFirst + std::min(dqp_count_, 2), dqp == 0);
  if (dqp == 0) return;
  const int a = dqp < 0 ? -dqp : dqp;
  for (int i = 0; i < a - 1; ++i) enc_.encode_bin(kCtxDqpRest, 0);
  enc_.encode_bin(kCtxDqpRest, 1);
  enc_.encode_bypass(dqp < 0);
}

void PictureWriter::coding_unit(const Node& n) {
  // Later blocks of a luma-only group add to the record opened by slot 0. Any other leaf has slot
  // 0 and opens its own.
  if (n.sub_index == 0 || !cu_open_) start_cu(n);
  const int sub = n.sub_index;
  // Fewer than 64 samples, that is, a luma-only block such as 8x4 or 4x4. Such blocks use fixed
  // contexts for the skip and direct flags.
  const bool small = n.log2w + n.log2h < 6;
  const bool luma_only = n.tree_status == kTreeL;
  start_block(n);
  int pred = kPredIntra;
  bool direct = false;
  int mvx = 0, mvy = 0, refv = 0;
  // Closes an inter or skip block: maps, model record, and for a CU of its
  // own the CU record.
  auto finish_inter = [&](int skip) {
    blk_.inter = true;
    blk_.mv_x = mvx;
    blk_.mv_y = mvy;
    blk_.ref_idx = refv;
    last_inter_ = true;
    last_mv_ = {mvx, mvy};
    if (!luma_only) {
      cu_.mv_x = mvx;
      cu_.mv_y = mvy;
      finish_cu_count(cu_);
    }
    // Inter units are entered with mode 255, the value the neighbour tests look for.
    write_maps(n, skip, 255, mvx, mvy, refv);
    push_block();
    if (!luma_only) {
      ctu_.cus.push_back(cu_);
      cu_open_ = false;
    }
  };
  if (p_pic_ && n.cons_pred_mode != 1) {
    // Prediction choice. Luma-only blocks never skip: the group's chroma
    // unit needs a TU record of the group.
    const bool inter_ok = !luma_only || opt_.luma_only_inter;
    if (opt_.mode == PictureMode::kSkip && !luma_only) pred = kPredSkip;
    else if (opt_.mode == PictureMode::kMotion && !luma_only)
      pred = opt_.motion_intra_percent > 0 && chance(opt_.motion_intra_percent) ? kPredIntra : kPredInter;
    else if (random_mode() && opt_.allow_inter && inter_ok) {
      const int r = rnd(100);
      // 25 percent skip, 15 direct, 35 inter and 25 intra. Adding 10 is a local mark for direct;
      // it is turned back into plain inter before being recorded.
      pred = r < 25 ? kPredSkip : r < 40 ? kPredInter + 10 /* direct */ : r < 75 ? kPredInter : kPredIntra;
      if (luma_only && pred == kPredSkip) pred = kPredInter + 10;
    }
    // An all-inter group has no way to signal an intra block, so the draw is corrected.
    if (n.cons_pred_mode == 2 && pred == kPredIntra) pred = kPredInter;
    int sinc = 0;
    if (left_usable(n) && m_skip_[left_unit(n)]) ++sinc;
    if (up_usable(n) && m_skip_[up_unit(n)]) ++sinc;
    enc_.encode_bin(small ? 3 : kCtxSkipFlag + sinc, pred == kPredSkip);
    if (pred == kPredSkip) {
      cu_.skip_flag = 1;
      cu_.pred_mode = kPredSkip;
      cu_.pu[sub].direct_skip = 1;
      // 0 takes the temporal candidate and 3 the spatial one, told apart by one bin. Non-random
      // pictures use the temporal one.
      const int idx = random_mode() && chance(50) ? 3 : 0;
      enc_.encode_bin(kCtxSkipIdx, idx == 0);
      cu_.pu[sub].skip_index = idx;
      const std::array<int, 3> mv = idx == 3 ? spatial_candidate(n) : temporal_candidate(n);
      mvx = mv[0];
      mvy = mv[1];
      refv = mv[2];
      blk_.skip_index = idx;
      // A skipped block ends here: it has no residual syntax and no TU record.
      finish_inter(1);
      return;
    }
    direct = pred == kPredInter + 10;
    const bool big = n.width > 64 || n.height > 64;
    enc_.encode_bin(kCtxDirectFlag + ((small || big) ? 1 : 0), direct);
    // Direct takes its motion from a candidate like skip does, but goes on to code a residual.
    if (direct) {
      cu_.pred_mode = kPredInter;
      cu_.pu[sub].direct_skip = 1;
      const int idx = chance(50) ? 3 : 0;
      enc_.encode_bin(kCtxSkipIdx, idx == 0);
      cu_.pu[sub].skip_index = idx;
      pred = kPredInter;
      blk_.skip_index = idx;
      const std::array<int, 3> mv = idx == 3 ? spatial_candidate(n) : temporal_candidate(n);
      mvx = mv[0];
      mvy = mv[1];
      refv = mv[2];
    } else {
      // In an all-inter group the decoder already knows the answer, so the bin is left out.
      if (n.cons_pred_mode != 2) {
        int k = 0;
        // Counts the intra neighbours, recognised by a clear top bit in the mode map. Only when
        // there are none does the block size select the context.
        if (left_usable(n) && !(m_ipm_[left_unit(n)] & 0x80)) ++k;
        if (up_usable(n) && !(m_ipm_[up_unit(n)] & 0x80)) ++k;
        const int sum = n.log2w + n.log2h;
        const int ctx = k > 0 ? kCtxPredMode + k : sum >= 9 ? kCtxPredMode : sum >= 7 ? kCtxPredMode + 3 : kCtxPredMode + 4;
        enc_.encode_bin(ctx, pred == kPredIntra);
      }
      if (pred == kPredInter) {
        cu_.pred_mode = kPredInter;
        const int refs = std::max(1, opt_.active_refs);
        int ref = refs > 1 ? rnd(refs) : 0;
        if (refs > 1) {
          // Truncated unary: with three references, index 1 codes 0, 1 and index 2 codes 0, 0
          // without an ending bin. Contexts stop growing at the third bin.
          for (int i = 0; i < ref; ++i) enc_.encode_bin(kCtxRefIdx + std::min(i, 2), 0);
          if (ref < refs - 1) enc_.encode_bin(kCtxRefIdx + std::min(ref, 2), 1);
        }
        cu_.pu[sub].ref_idx = ref;
        refv = ref;
        int mx = 0, my = 0;
        // Needs the reference index, because neighbouring vectors are scaled to its distance.
        const std::array<int, 2> mvp = motion_predictor(n, ref);
        // Motion pictures fix the vector and code its difference from the predictor. Random
        // pictures draw the difference and let the vector follow.
        if (opt_.mode == PictureMode::kMotion) {
          const std::array<int, 2> mv = next_motion();
          mx = mv[0] - mvp[0];
          my = mv[1] - mvp[1];
        } else {
          mx = rnd(2 * opt_.max_mvd + 1) - opt_.max_mvd;
          my = chance(20) ? 0 : rnd(2 * opt_.max_mvd + 1) - opt_.max_mvd;
        }
        // The vector is limited to 16 bits while the coded difference stays as drawn.
        mvx = std::clamp(mvp[0] + mx, -32768, 32767);
        mvy = std::clamp(mvp[1] + my, -32768, 32767);
        write_mvd(mx, false);
        write_mvd(my, true);
        cu_.pu[sub].mvd_x = mx;
        cu_.pu[sub].mvd_y = my;
      }
    }
  }
  if (pred == kPredInter) {
    // Must come before finish_inter, which stores the QP that coeff_info may still change.
    coeff_info(n, false, false, false, direct);
    finish_inter(0);
    return;
  }
  // Intra.
  cu_.pred_mode = kPredIntra;
  // Missing and inter neighbours count as mode 0.
  int a = left_usable(n) ? m_ipm_[left_unit(n)] : 0;
  int b = up_usable(n) ? m_ipm_[up_unit(n)] : 0;
  if (a & 0x80) a = 0;
  if (b & 0x80) b = 0;
  int mpm0 = std::min(a, b), mpm1 = std::max(a, b);
  // Equal neighbours would give one predictor twice. Two zeros become 0 and 2, two sevens become 0
  // and 7, so mpm0 stays below mpm1, as write_intra_luma needs.
  if (mpm0 == mpm1) {
    mpm0 = 0;
    mpm1 = a == 0 ? 2 : a;
  }
  int mode = 0;
  bool pcm = false;
  if (!random_mode()) {
    // PCM, or in kMotion pictures the scripted modes while any remain.
    mode = kIntraPcm;
    if (opt_.mode == PictureMode::kMotion && luma_next_ < opt_.luma_mode_script.size())
      mode = opt_.luma_mode_script[luma_next_++];
    pcm = mode == kIntraPcm;
  } else {
    const int r = rnd(100);
    // PCM is chosen at its configured rate. Of the rest, draws below 40 take one of the two
    // predicted modes and the others any of 66 modes.
    if (!luma_only && opt_.allow_pcm && r < opt_.pcm_percent) mode = kIntraPcm;
    else if (r < 40) mode = chance(50) ? mpm0 : mpm1;
    else mode = rnd(66);
    // Luma-only blocks are PCM only in a chroma-only-PCM group (blocks 0-2):
    // the group's chroma unit needs a TU.
    while (luma_only && mode == kIntraPcm) mode = rnd(66);
    if (luma_only && pcm_group_ && sub < 3) mode = kIntraPcm;
    // A script entry replaces the mode after the random draws have been made.
    if (luma_next_ < opt_.luma_mode_script.size()) mode = opt_.luma_mode_script[luma_next_++];
    pcm = mode == kIntraPcm;
  }
  write_intra_luma(mode, mpm0, mpm1);
  cu_.intra_luma_mode[sub] = mode;
  blk_.luma_mode = mode;
  // Remembered for the group's chroma unit, which derives its mode or motion from the last luma
  // block.
  last_luma_mode_ = mode;
  last_inter_ = false;
  bool chroma_pcm = false;
  if (!luma_only) {
    bool derived = false;
    const int cm = choose_chroma(mode, &derived, true);
    write_intra_chroma(cm, mode, derived);
    cu_.intra_chroma_mode = cm;
    blk_.chroma_mode = cm;
    chroma_pcm = cm == kIntraPcm;
  }
  cu_.pcm_flag = pcm ? 1 : 0;
  coeff_info(n, true, pcm, chroma_pcm, false);
  if (!luma_only) finish_cu_count(cu_);
  // Written after the syntax and QP are final, and with zero motion, since the unit is intra.
  write_maps(n, 0, mode, 0, 0);
  push_block();
  if (!luma_only) {
    ctu_.cus.push_back(cu_);
    cu_open_ = false;
  }
}

void PictureWriter::write_pcm_block(int comp, int x, int y, int w, int h, int16_t* dst,
                                    int stride) {
  // Positions are in the component's own samples. The samples go to the stream as whole bytes and
  // to both records, where they take the place of coefficients, so the engine must have been
  // flushed before the call.
  std::vector<uint8_t> raw(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      uint8_t s;
      if (frame_) {
        s = comp == 0 ? frame_->luma(x + i, y + j) : comp == 1 ? frame_->cb(x + i, y + j)
                                                               : frame_->cr(x + i, y + j);
      } else {
        s = uint8_t(rnd(256));
      }
      raw[size_t(j) * size_t(w) + size_t(i)] = s;
      dst[j * stride + i] = int16_t(s);
      if (blk_.coef[comp].size() == size_t(w) * size_t(h)) blk_.coef[comp][size_t(j) * size_t(w) + size_t(i)] = int16_t(s);
    }
  enc_.put_raw(raw.data(), raw.size());
}

// Writes the coded-block flags, the delta QP and then the coefficients or PCM samples of one unit.
// The tree type decides which components take part. Luma-carrying units build a new TU record; a
// chroma-only unit completes the last one.
void PictureWriter::coeff_info(const Node& n, bool intra, bool pcm_luma, bool chroma_pcm,
                               bool direct) {
  const bool tree_c = n.tree_status == kTreeC;
  const bool tree_l = n.tree_status == kTreeL;
  TuInfo fresh;
  TuInfo* tu = &fresh;
  if (tree_c) {
    if (ctu_.tus.empty()) throw std::logic_error("svac3enc: chroma unit without a TU");
    tu = &ctu_.tus.back();
  } else {
    fresh.x0 = n.x0;
    fresh.y0 = n.y0;
    fresh.log2_size = n.log2w;
  }
  // False means no optional residual: the flags stay 0 without drawing from the generator.
  const bool rnd_mode = random_mode() || (opt_.mode == PictureMode::kMotion && opt_.motion_residual);
  int cbf_y = 0, cbf_cb = 0, cbf_cr = 0;
  if (tree_c) {
    if (!chroma_pcm) {
      // chroma flags of a chroma-only unit are both explicit, except for PCM chroma, which has
      // none.
      cbf_cb = rnd_mode && chance(50);
      cbf_cr = rnd_mode && chance(50);
      enc_.encode_bin(kCtxCbf + 1, cbf_cb);
      enc_.encode_bin(kCtxCbf + 2, cbf_cr);
    }
  } else if (!intra) {
    bool zero = false;
    if (!tree_l && !direct) {
      // One bin declares the whole residual empty, and then no further flags follow. Direct blocks
      // and luma-only blocks don't have it.
      zero = rnd_mode ? chance(30) : opt_.mode == PictureMode::kMotion;
      enc_.encode_bin(kCtxCtpZero, zero);
    }
    if (!zero) {
      if (!tree_l) {
        cbf_cb = rnd_mode && chance(40);
        cbf_cr = rnd_mode && chance(40);
        enc_.encode_bin(kCtxCbf + 1, cbf_cb);
        enc_.encode_bin(kCtxCbf + 2, cbf_cr);
      }
      // Chroma flags come before luma for inter blocks. Once the residual is known not to be empty
      // and both chroma flags are 0, luma must be coded, so its flag is inferred as 1.
      if (cbf_cb || cbf_cr || tree_l) {
        cbf_y = rnd_mode && chance(60);
        enc_.encode_bin(kCtxCbf, cbf_y);
      } else {
        cbf_y = 1;
      }
    }
  } else {
    if (!pcm_luma) {
      cbf_y = rnd_mode && chance(65);
      enc_.encode_bin(kCtxCbf, cbf_y);
    }
    // PCM luma has no flag of its own, but its chroma may still be predicted and then needs both
    // flags.
    if (!tree_l && (!pcm_luma || !chroma_pcm)) {
      cbf_cb = rnd_mode && chance(40);
      cbf_cr = rnd_mode && chance(40);
      enc_.encode_bin(kCtxCbf + 1, cbf_cb);
      enc_.encode_bin(kCtxCbf + 2, cbf_cr);
    }
  }
  if (tree_c) {
    tu->cbf_cb = cbf_cb;
    tu->cbf_cr = cbf_cr;
  } else {
    tu->cbf_y = cbf_y;
    tu->cbf_cb = cbf_cb;
    tu->cbf_cr = cbf_cr;
  }
  // Sent only with a unit that has coefficients, and never with a chroma-only one, which uses the
  // QP already in the CU record.
  if (!tree_c && dqp_on_ && (cbf_y || cbf_cb || cbf_cr)) {
    int target = pred_qp_;
    if (rnd_mode && chance(60)) target = std::clamp(pred_qp_ + rnd(33) - 16, 0, 63);
    int dqp = target - pred_qp_;
    // A script entry replaces the random delta, one per delta written.
    if (dqp_next_ < opt_.dqp_script.size()) dqp = opt_.dqp_script[dqp_next_++];
    write_dqp(dqp);
    // QPs wrap around modulo 64: a prediction of 2 with a delta of -5 gives 61. The result also
    // becomes the prediction for the next CU of the group.
    const int qp = (dqp + pred_qp_ + 64) % 64;
    cu_.qp_luma = qp;
    cu_.qp_cb = kChromaQpMap[std::clamp(qp + opt_.cb_qp_offset, 0, 63)];
    cu_.qp_cr = kChromaQpMap[std::clamp(qp + opt_.cr_qp_offset, 0, 63)];
    pred_qp_ = qp;
    ++dqp_count_;
  }
  const int off = n.coef_offset;
  // Size from the TU record's width. In a chroma-only unit that record is the last luma block's,
  // not this node's.
  const int N = 1 << tu->log2_size;
  const bool rect = opt_.rect_rules;
  if (!tree_c) blk_.cbf[0] = cbf_y;
  if (!tree_l) {
    blk_.cbf[1] = cbf_cb;
    blk_.cbf[2] = cbf_cr;
  }
  blk_.pcm_luma = !tree_c && intra && pcm_luma;
  blk_.pcm_chroma = !tree_l && intra && chroma_pcm;
  if (!tree_c) {
    if ((!intra || !pcm_luma) && cbf_y) {
      if (rect) {
        std::vector<int16_t> blk(size_t(n.width) * size_t(n.height), 0);
        random_block(blk.data(), n.width, n.height);
        write_srcc_rect(enc_, blk.data(), n.width, n.height, true, intra, 0, tu);
        store_levels(blk.data(), n.width * n.height, ctu_.coef, 0, off);
        blk_.coef[0] = blk;
      } else {
        // Square-only coding: an N x N block whose levels stop at the CU's
        // height, so a flat CU stores only its own w x h values.
        const int rows = std::min(N, n.height);
        std::vector<int16_t> blk(size_t(N) * size_t(N), 0);
        random_block(blk.data(), N, rows);
        write_srcc(blk.data(), N, true, intra, 0, *tu);
        store_levels(blk.data(), N * rows, ctu_.coef, 0, off);
        if (N == n.width && N == n.height) blk_.coef[0] = blk;
      }
    } else if (intra && pcm_luma) {
      // The terminate bin announces PCM and the flush ends the arithmetic code, so that raw bytes
      // can follow.
      enc_.encode_terminate(1);
      enc_.flush();
      write_pcm_block(0, n.x0, n.y0, n.width, n.height, coef_span(ctu_.coef, 0, off, n.width * n.height),
                      n.width);
      if (!tree_l && chroma_pcm) {
        // Chroma follows at once, then the engine restarts.
      } else {
        // Without PCM chroma the arithmetic coder starts again straight after the luma samples.
        enc_.restart();
      }
    }
  }
  if (!tree_l) {
    const int cw = n.width / 2, ch = n.height / 2;
    if (intra && chroma_pcm) {
      // A combined CU was flushed by the luma PCM branch above, whereas a chroma-only unit must do
      // it here. Cb and Cr then follow without a break and a single restart covers both.
      if (tree_c) enc_.flush();
      write_pcm_block(1, n.x0 / 2, n.y0 / 2, cw, ch, coef_span(ctu_.coef, 1, off / 4, cw * ch), cw);
      write_pcm_block(2, n.x0 / 2, n.y0 / 2, cw, ch, coef_span(ctu_.coef, 2, off / 4, cw * ch), cw);
      enc_.restart();
    } else {
      // Square-only coding: a chroma-only unit takes the last TU's size, but
      // never wider than the node's chroma (a horizontal luma-only pair, e.g.
      // 32x4, would otherwise code 32x32 chroma levels past the buffer).
      const int NC = tree_c ? std::min(N, cw) : N / 2;
      for (int c = 1; c <= 2; ++c) {
        if (!(c == 1 ? cbf_cb : cbf_cr)) continue;
        if (rect) {
          std::vector<int16_t> blk(size_t(cw) * size_t(ch), 0);
          random_block(blk.data(), cw, ch);
          write_srcc_rect(enc_, blk.data(), cw, ch, false, intra, c, tu);
          store_levels(blk.data(), cw * ch, ctu_.coef, c, off / 4);
          blk_.coef[c] = blk;
        } else {
          const int rows = std::min(NC, ch);
          std::vector<int16_t> blk(size_t(NC) * size_t(NC), 0);
          random_block(blk.data(), NC, rows);
          write_srcc(blk.data(), NC, false, intra, c, *tu);
          store_levels(blk.data(), NC * rows, ctu_.coef, c, off / 4);
          if (NC == cw && NC == ch) blk_.coef[c] = blk;
        }
      }
    }
  }
  if (!tree_c) {
    // PCM luma adds no TU, so a luma-only group needs at least one other block for its chroma unit
    // to attach to. The push comes last so that the record includes the chroma extents.
    if (!(intra && pcm_luma)) {
      ctu_.tus.push_back(*tu);
      cu_.tu_count++;
    }
  }
}

// ---------------------------------------------------------------- SRCC

void PictureWriter::random_block(int16_t* blk, int n, int rows) {
  // Picks the corner of the nonzero region; a quarter of the blocks get a single column and a
  // quarter a single row, at least.
  const int srx = chance(25) ? 0 : rnd(n);
  const int sry = chance(25) ? 0 : rnd(rows);
  // At least 1, so that level() can't return 0, and small enough for a signed 16-bit value.
  const int maxl = std::max(1, std::min(opt_.max_level, 32767));
  auto level = [&]() {
    int a = 1;
    const int r = rnd(100);
    if (r < 55) a = 1;
    else if (r < 75) a = 2;
    else if (r < 90) a = 3 + rnd(4);
    else a = 1 + rnd(maxl);
    a = std::min(a, maxl);
    return int16_t(chance(50) ? -a : a);
  };
  const int density = rnd(100);
  for (int y = 0; y <= sry; ++y)
    for (int x = 0; x <= srx; ++x)
      if (rnd(100) < density) blk[y * n + x] = level();
  // The region's last row and last column each hold a level.
  if (!blk[sry * n + rnd(srx + 1)]) blk[sry * n + rnd(srx + 1)] = level();
  // Makes the corner drawn above the true extent of the levels, and guarantees at least one, as
  // write_srcc_rect rejects an empty block.
  bool row = false, col = false;
  for (int x = 0; x <= srx; ++x) row |= blk[sry * n + x] != 0;
  if (!row) blk[sry * n + srx] = level();
  for (int y = 0; y <= sry; ++y) col |= blk[y * n + srx] != 0;
  if (!col) blk[rnd(sry + 1) * n + srx] = level();
}

}  // namespace

// The same mapping as used inside the writer, including the clamp, for callers elsewhere.
int chroma_qp(int luma_qp_plus_offset) { return kChromaQpMap[std::clamp(luma_qp_plus_offset, 0, 63)]; }

void write_srcc_block(SbacEncoder& enc_, const int16_t* blk, int n, bool luma, bool intra,
                      int comp, TuInfo* tu_out) {
  write_srcc_rect(enc_, blk, n, n, luma, intra, comp, tu_out);
}

// Codes the levels of a w x h block: first the corner of the smallest region holding them all,
// then the region in reverse zig-zag order, in groups of 16. blk has row stride w, and tu_out may
// be null if the extents aren't needed.
void write_srcc_rect(SbacEncoder& enc_, const int16_t* blk, int w, int h, bool luma, bool intra,
                     int comp, TuInfo* tu_out) {
  TuInfo scratch;
  TuInfo& tu = tu_out ? *tu_out : scratch;
  const int n = w;  // row stride
  int srx = 0, sry = 0;
  bool any = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (blk[y * n + x]) {
        any = true;
        srx = std::max(srx, x);
        sry = std::max(sry, y);
      }
  // An empty block has to be signalled by its coded-block flag, since this syntax can't express
  // one.
  if (!any) throw std::logic_error("svac3enc: coded block without a level");
  // The region's x is coded against the width, its y against the height.
  auto write_region = [&](int v, bool height) {
    // A prefix p of 1-bins, ended by a 0-bin unless p is the largest for the dimension, then
    // suffix bits. For v = 13 in a dimension of 16, p is 7: seven 1-bins, no 0-bin, and 13 - 12 =
    // 1 in two bits.
    const int dim = height ? h : w, log2d = log2i(dim);
    const int maxp = dim == 4 ? 3 : dim == 8 ? 5 : dim == 16 ? 7 : 9;
    int p = 0;
    if (v <= 3) {
      p = v;
    } else {
      p = 4;
      while (p + 1 < 14 && kRegionBase[p + 1] <= v) ++p;
    }
    const int shift = luma ? (log2d + 1) >> 2 : (dim == 4 ? 0 : dim == 8 ? 1 : 2);
    const int base = luma ? (height ? kCtxSrHLuma : kCtxSrWLuma) + kRegionCtxOffset[log2d]
                          : (height ? kCtxSrHChroma : kCtxSrWChroma);
    for (int i = 0; i < p; ++i) enc_.encode_bin(base + (i >> shift), 1);
    if (p < maxp) enc_.encode_bin(base + (p >> shift), 0);
    if (p > 3) enc_.encode_bypass_bits(uint32_t(v - kRegionBase[p]), (p - 2) >> 1);
  };
  write_region(srx, false);
  write_region(sry, true);
  // One more than the raster index of the corner: width 16 with a corner at (5, 2) gives 38. The
  // region width is rounded up to a multiple of 4, here 8.
  tu.coef_extent[comp] = sry * n + srx + 1;
  tu.region_width[comp] = (srx + 4) & ~3;
  // Zig-zag scan of the region.
  std::vector<std::pair<int, int>> scan;
  // Odd diagonals run down to the left and even ones up to the right: (0,0), (1,0), (0,1), (0,2),
  // (1,1), (2,0). Positions outside the region are left out, so the corner is the last entry.
  for (int d = 0; d <= srx + sry; ++d) {
    if (d & 1) {
      for (int x = std::min(d, srx); x >= 0; --x) {
        const int y = d - x;
        if (y > sry) break;
        scan.push_back({x, y});
      }
    } else {
      for (int y = std::min(d, sry); y >= 0; --y) {
        const int x = d - y;
        if (x > srx) break;
        scan.push_back({x, y});
      }
    }
  }
  const int total = int(scan.size());
  const int area = (srx + 1) * (sry + 1);
  // Luma has a context set for regions of up to 4 positions, one for up to 16 and one for larger
  // ones.
  const int sig_base = luma ? kCtxSigLuma + 17 * (area <= 4 ? 0 : area <= 16 ? 1 : 2) : kCtxSigChroma;
  const int gt_base = luma ? kCtxGtLuma : kCtxGtChroma;
  auto pos_term = [&](int x, int y, int i) {
    // i is a count from 0 to 3. The origin uses offsets 1 to 4 and other areas start at 5, 9 or
    // 13, so luma ends at 16 and chroma at 8. Offset 0 is kept for the first bin coded.
    if (!luma) return x == 0 && y == 0 ? i + 1 : i + 5;
    if (x == 0 && y == 0) return i + 1;
    if (!intra) return (x > (srx >> 1) || y > (sry >> 1)) ? i + 9 : i + 5;
    const int qx = srx >> 2, hx = srx >> 1, tx = (3 * srx) >> 2;
    const int qy = sry >> 2, hy = sry >> 1, ty = (3 * sry) >> 2;
    if (x > hx) return (y <= hy && x <= tx && y <= qy) ? i + 13 : i + 9;
    if (y > hy) return (y <= ty && x <= qx) ? i + 13 : i + 9;
    return (x > qx && y > qy) ? i + 13 : i + 5;
  };
  std::vector<int> hist1;  // significance of the processed positions
  std::vector<int> hist2;  // levels so far of the processed significant ones
  bool row_found = false, col_found = false, first_sig = true;
  // Counts how many of the last five entries exceed the threshold, capped at 3. Early in a block
  // it uses the entries there are.
  auto count_last5 = [](const std::vector<int>& h, int above) {
    int c = 0;
    for (size_t k = h.size() >= 5 ? h.size() - 5 : 0; k < h.size(); ++k) c += h[k] > above;
    return std::min(c, 3);
  };
  // Starts with the group at the high-frequency end, which may be partial: 40 positions give
  // groups of 8, 16 and 16. Within a group all significance bins come first, then the greater-than
  // bins, the remainders and the signs.
  for (int g = (total - 1) / 16; g >= 0; --g) {
    const int hi = std::min(total - 1, g * 16 + 15);
    std::vector<int> sig_pos;
    for (int s = hi; s >= g * 16; --s) {
      const int x = scan[size_t(s)].first, y = scan[size_t(s)].second;
      const int v = blk[y * n + x];
      // By definition the region's last row and last column each contain a level. If none was
      // found by the time the scan reaches the row's or column's final position, the level there
      // is certain and no bin is written. A region of one position therefore codes no significance
      // bin.
      const bool inferred = (y == sry && x == 0 && !row_found) || (x == srx && y == 0 && !col_found);
      if (inferred) {
        if (!v) throw std::logic_error("svac3enc: inferred position holds no level");
      } else {
        const int inc = s == total - 1 ? 0 : pos_term(x, y, count_last5(hist1, 0));
        enc_.encode_bin(sig_base + inc, v != 0);
      }
      // Inferred positions enter the history too, as later contexts count them.
      hist1.push_back(v != 0);
      if (v) {
        sig_pos.push_back(s);
        if (y == sry) row_found = true;
        if (x == srx) col_found = true;
      }
    }
    std::vector<int> levels;
    for (int s : sig_pos) {
      const int x = scan[size_t(s)].first, y = scan[size_t(s)].second;
      const int a = std::abs(int(blk[y * n + x]));
      const int p1 = count_last5(hist2, 1);
      const int inc1 = first_sig ? 0 : (luma ? pos_term(x, y, p1) : p1 + 1);
      enc_.encode_bin(gt_base + inc1, a > 1);
      // Contexts in this pass may use only what the decoder knows by now: 1, 2 or "at least 3".
      // The exact size arrives in the next pass.
      int so_far = a > 1 ? 2 : 1;
      if (a > 1) {
        const int p2 = count_last5(hist2, 2);
        const int inc2 = first_sig ? 0 : (luma ? pos_term(x, y, p2) : p2 + 1);
        enc_.encode_bin(gt_base + inc2, a > 2);
        if (a > 2) so_far = 3;
      }
      first_sig = false;
      hist2.push_back(so_far);
      levels.push_back(a);
    }
    for (size_t k = 0; k < sig_pos.size(); ++k)
      if (levels[k] >= 3) {
        // Level 7 sends 4, coded as 0, 0, 1, 0, 1.
        eg0_bypass(enc_, uint32_t(levels[k] - 3));
        hist2[hist2.size() - sig_pos.size() + k] = levels[k];
      }
    for (int s : sig_pos) {
      const int x = scan[size_t(s)].first, y = scan[size_t(s)].second;
      enc_.encode_bypass(blk[y * n + x] < 0);
    }
  }
}

namespace {

// Forwards to the public function, which lets the picture writer and direct callers share one
// coefficient coder.
void PictureWriter::write_srcc(const int16_t* blk, int n, bool luma, bool intra, int comp,
                               TuInfo& tu) {
  write_srcc_block(enc_, blk, n, luma, intra, comp, &tu);
}

}  // namespace

// Entry point for one picture. Results are appended to *info and its counters incremented without
// clearing, so pass a fresh object unless accumulation is wanted. The arguments are used only
// during the call.
std::vector<PatchData> write_picture(const SequenceHeader& sh, const Pps& pps,
                                     const PictureOptions& opt, const Frame* frame,
                                     PictureInfo* info) {
  PictureWriter w(sh, pps, opt, frame, info);
  return w.run();
}

}  // namespace svac3enc
