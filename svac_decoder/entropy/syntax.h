// Binarisations of the coding-tree syntax elements. Context selection that
// needs the neighbour maps is done by the caller, which passes the increment.
#ifndef CORVANEX_SVAC3_SYNTAX_H
#define CORVANEX_SVAC3_SYNTAX_H

#include <cstdint>

#include "entropy/sbac.h"
#include "svac3d.h"

enum Svac3SyntaxCtx {
    CTX_SKIP_FLAG = 0,        // + usable skip neighbours; 3 for small nodes
    CTX_SKIP_IDX = 4,
    CTX_DIRECT_FLAG = 7,      // 8 for small nodes
    CTX_REFIDX = 9,
    CTX_MVD_X = 12,
    CTX_MVD_Y = 15,
    CTX_INTRA_MPM_FLAG = 18,
    CTX_INTRA_BITS = 19,
    CTX_INTRA_MPM_IDX = 24,
    CTX_CHROMA_DM = 25,
    CTX_CHROMA_UNARY = 26,
    CTX_INTRA_BIT6 = 28,
    CTX_PRED_MODE = 32,
    CTX_CONS_PRED_MODE = 38,
    CTX_CTP_ZERO = 39,
    CTX_CBF = 41,             // + component
    CTX_DQP_FIRST = 44,       // + min(dqp_count, 2)
    CTX_DQP_REST = 47,
    CTX_SPLIT_FLAG = 186,
    CTX_BT_SPLIT_FLAG = 190,
    CTX_SPLIT_DIR = 199,
    CTX_SAO_MERGE_ONE = 207,
    CTX_SAO_MERGE_TWO = 208,
    CTX_SAO_MODE = 210,
    CTX_SAO_OFFSET = 211,
};

constexpr int32_t SVAC3_MAX_ABS_MVD = 32767;

// SAO merge: 0 none, 1 with the upper CTU, 2 with the left CTU.
int decode_sao_merge_mode(SbacEngine *sbac, bool left_ok, bool up_ok);
// 0 off, 1 band offset, 2 edge offset.
int decode_sao_mode(SbacEngine *sbac);
// Four offsets of one component: band (mode 1) or edge (mode 2) form.
void decode_sao_offsets(SbacEngine *sbac, int mode, int8_t offsets[4]);
// Band position 0..31; *second receives the second value (0 in a valid stream).
int decode_sao_bo_position(SbacEngine *sbac, int *second);
int decode_sao_eo_class(SbacEngine *sbac);

inline uint32_t decode_split_flag(SbacEngine *sbac, int inc)
{
    return sbac_decode_bin(sbac, &sbac->ctx[CTX_SPLIT_FLAG + inc]);
}
uint32_t decode_bt_split_flag(SbacEngine *sbac, int log2w, int log2h, int inc);
// 1 vertical, 0 horizontal.
uint32_t decode_split_dir(SbacEngine *sbac, int width, int height);
uint32_t decode_skip_flag(SbacEngine *sbac, int log2w, int log2h, int usable_skip_neighbours);
uint32_t decode_direct_flag(SbacEngine *sbac, int log2w, int log2h);
// 0 intra, 1 inter.
int decode_pred_mode(SbacEngine *sbac, int log2w, int log2h, int usable_intra_neighbours);
// 1 intra only, 2 inter only.
int decode_cons_mode(SbacEngine *sbac);
// 0 or 3.
int decode_skip_idx(SbacEngine *sbac);
int decode_refidx(SbacEngine *sbac, int active_refs);
// Saturates at SVAC3_MAX_ABS_MVD.
int32_t decode_abs_mvd(SbacEngine *sbac, bool horizontal);
inline uint32_t decode_sign_mvd(SbacEngine *sbac) { return sbac_decode_bypass(sbac); }
// Luma mode 0..65 from the two most probable modes (mpm[0] <= mpm[1]).
int32_t decode_intra_dir(SbacEngine *sbac, const int32_t mpm[2]);
// Chroma mode in the luma numbering. *warn: 0, 1 for a luma mode out of the
// basic range, 2 for a chroma unary running past the last candidate.
int32_t decode_intra_dir_c(SbacEngine *sbac, int32_t luma_mode, int *warn);
inline uint32_t decode_ctp_zero_flag(SbacEngine *sbac) { return sbac_decode_bin(sbac, &sbac->ctx[CTX_CTP_ZERO]); }
inline uint32_t decode_cbf(SbacEngine *sbac, int component)
{
    return sbac_decode_bin(sbac, &sbac->ctx[CTX_CBF + component]);
}
int32_t decode_cu_delta_qp(SbacEngine *sbac);

#endif
