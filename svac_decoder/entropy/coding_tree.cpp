// The recursive coding tree of a CTU and the prediction data of its CUs.
#include <cstring>

#include "entropy/coding_tree.h"
#include "entropy/syntax.h"
#include "stream/svac3_context.h"

// Recursion splits a node until decide_split stops it, reading split bins only where the picture
// edge and the size limits leave a choice. A leaf reads its prediction data, then any
// coefficients, then writes the per-4x4 maps that later nodes use as context and prediction.
// Luma-only leaves share one CU record, which parse_chroma_unit closes after the last of them. The
// QP predictor lives in the shared SbacEngine, so nodes must be parsed in coding order.
// TREE_ASSERT only logs and parsing goes on; a nonzero return value is what stops it.
#define TREE_ASSERT(h, cond) \
    SVAC3_LOG((h), 0, "[%s %d] assert: %s\n", __func__, __LINE__, (cond))

namespace {

enum Split { kNoSplit, kQuad, kVertical, kHorizontal };

const uint8_t kChromaQpMap[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 42,
    43, 43, 44, 44, 45, 45, 46, 46, 47, 47, 48, 48, 48, 49, 49, 49, 50, 50, 50, 51};

// The availability flag is tested first, so the map is not indexed for a left unit that is marked
// unavailable. The order comparison then admits only a unit whose recorded coding order is lower
// than this node's.
bool left_usable(const Svac3StreamCtx *h, const dec_tree_node &n)
{
    return n.left_avail && h->frame.cu_order_map[n.map_index - 1] < n.coding_order;
}

bool up_usable(const Svac3StreamCtx *h, const dec_tree_node &n)
{
    return n.up_avail &&
           h->frame.cu_order_map[n.map_index - (uint32_t)h->frame.width_in_4x4] < n.coding_order;
}

// split_flag / bt_split_flag increment: neighbours with a smaller CU side.
int split_inc(const Svac3StreamCtx *h, const dec_tree_node &n)
{
    int inc = 0;
    // Height is compared on the left side and width on the upper one. A 16x16 node with an 8-high
    // left neighbour and a 16-wide upper one gets 1.
    if (left_usable(h, n) && h->frame.log2_height_map[n.map_index - 1] < n.log2_height) {
        inc++;
    }
    if (up_usable(h, n) &&
        h->frame.log2_width_map[n.map_index - (uint32_t)h->frame.width_in_4x4] < n.log2_width) {
        inc++;
    }
    return inc;
}

Split decide_split(Svac3StreamCtx *h, const dec_tree_node &n)
{
    const int pw = h->frame.width, ph = h->frame.height;
    const bool right = n.x0 + n.width > pw;
    const bool bottom = n.y0 + n.height > ph;
    if (n.width == 4 && n.height == 4) {
        return kNoSplit;
    }
    // Forced splits at the picture edges, without a bin (never below 4 samples).
    if (right && bottom && n.width > 4 && n.height > 4) {
        return kQuad;
    }
    if (right && n.width > 4) {
        return kVertical;
    }
    if (bottom && n.height > 4) {
        return kHorizontal;
    }
    if (right || bottom) {
        return kNoSplit;
    }
    if (n.qt_depth + n.bet_depth >= h->sqh.max_split_times) {
        return kNoSplit;
    }
    SbacEngine *sbac = h->sbac;
    const int w = n.width, hgt = n.height;
    // A block may be at most 8 times as long in one direction as in the other. Beyond that it must
    // split, and no bin for staying whole is read.
    const bool may_stay = hgt <= (w << 3) && w <= (hgt << 3);
    // The sequence header keeps both sizes as log2 values.
    const bool quad_ok = w > (1 << h->sqh.min_qt_size) && n.bet_depth == 0;
    const bool bt_size_ok = (w > hgt ? w : hgt) <= (1 << h->sqh.max_bt_size);
    // Halving must not take the ratio past 8: with w equal to 8 * hgt, a horizontal split would
    // give 16 to 1.
    const bool hor_ok = bt_size_ok && hgt > 4 && w < (hgt << 3);
    const bool ver_ok = bt_size_ok && w > 4 && hgt < (w << 3);
    const bool bt_ok = hor_ok || ver_ok;
    if (quad_ok) {
        if (!bt_ok) {
            if (!may_stay) {
                return kQuad;
            }
            return decode_split_flag(sbac, split_inc(h, n)) ? kQuad : kNoSplit;
        }
        if (decode_split_flag(sbac, split_inc(h, n))) {
            return kQuad;
        }
    }
    if (!bt_ok) {
        return kNoSplit;
    }
    if (may_stay && !decode_bt_split_flag(sbac, n.log2_width, n.log2_height, split_inc(h, n))) {
        return kNoSplit;
    }
    if (hor_ok && ver_ok) {
        return decode_split_dir(sbac, w, hgt) ? kVertical : kHorizontal;
    }
    return ver_ok ? kVertical : kHorizontal;
}

// Slots run by mode, then by CU width: an intra CU 16 wide (k = 4) adds to stat[2], a PCM one to
// stat[7], an inter one to stat[11] and a skip one to stat[15]. The caller must have set pred_mode
// and log2_size already.
void count_cu(Svac3StreamCtx *h, const Svac3CuRecord *cu)
{
    if (!h->frame.cur || !h->frame.cur->cu_stat) {
        return;
    }
    uint32_t *stat = h->frame.cur->cu_stat;
    const int k = cu->log2_size;  // 3..6
    if (k < 3 || k > 6) {
        return;
    }
    if (cu->pred_mode == 2) {
        stat[14 + k - 3]++;
    } else if (cu->pred_mode == 1) {
        stat[10 + k - 3]++;
    } else {
        const int base = cu->pcm_flag ? 5 : 0;
        if (k == 3 && cu->part_type == 3) {
            stat[base] += 4;
        } else {
            stat[base + 1 + k - 3]++;
        }
    }
}

// Called after the coefficients, because a delta QP may have changed iQPLuma. The loops are
// clipped so that a block crossing the picture edge writes no unit outside the maps.
void write_maps(Svac3StreamCtx *h, const Svac3CuRecord *cu, const dec_tree_node &n, int sub)
{
    Svac3FrameState &f = h->frame;
    const bool intra = cu->pred_mode == 0;
    // 255 marks a unit that is not intra; readers test for values below 128.
    const uint8_t mode = intra ? (uint8_t)cu->intra_luma_mode[sub] : 255;
    const bool write_skip = h->ph.picture_type != 1;
    const int x4 = n.x0 >> 2, y4 = n.y0 >> 2;
    const int w4 = n.width >> 2, h4 = n.height >> 2;
    for (int j = 0; j < h4 && y4 + j < f.height_in_4x4; j++) {
        for (int i = 0; i < w4 && x4 + i < f.width_in_4x4; i++) {
            const uint32_t idx = (uint32_t)(x4 + i) + (uint32_t)(y4 + j) * (uint32_t)f.width_in_4x4;
            if (write_skip) {
                f.skip_map[idx] = cu->pred_mode == 2 ? 1 : 0;
            }
            f.mode_map[idx] = mode;
            f.log2_width_map[idx] = n.log2_width;
            f.log2_height_map[idx] = n.log2_height;
            f.qp_map[idx] = (int8_t)cu->iQPLuma;
            f.cu_order_map[idx] = n.coding_order;
        }
    }
}

void start_cu(Svac3StreamCtx *h, Svac3CuRecord *cu, const dec_tree_node &n)
{
    memset(cu, 0, sizeof(*cu));
    cu->x0 = n.x0;
    cu->y0 = n.y0;
    if (n.width == 4) {
        cu->log2_size = 3;
        cu->part_type = 3;
        cu->log2_height = n.log2_height;  // the node's, once the chroma unit closes the group
    } else {
        cu->log2_size = n.log2_width;
        cu->log2_height = n.log2_height;
    }
    const int qp = h->sbac->pred_qp;
    cu->iQPLuma = (uint8_t)qp;
    cu->iQpCb = svac3_chroma_qp(qp, h->ph.cb_qp_offset);
    cu->iQpCr = svac3_chroma_qp(qp, h->ph.cr_qp_offset);
}

// Bins come in a fixed order: skip, direct, mode, then reference index and motion difference. Skip
// ends the CU without a residual. Direct also carries a skip_index but sets pred_mode 1, so
// parse_leaf still reads coefficients.
void parse_inter_data(Svac3StreamCtx *h, Svac3CuRecord *cu, const dec_tree_node &n)
{
    SbacEngine *sbac = h->sbac;
    Svac3PuRecord &pu = cu->pu[n.sub_index & 3];
    memset(&pu, 0, sizeof(pu));
    const uint32_t stride = (uint32_t)h->frame.width_in_4x4;
    int skip_inc = 0;
    if (left_usable(h, n) && h->frame.skip_map[n.map_index - 1]) {
        skip_inc++;
    }
    if (up_usable(h, n) && h->frame.skip_map[n.map_index - stride]) {
        skip_inc++;
    }
    cu->skip_flag = 0;
    if (decode_skip_flag(sbac, n.log2_width, n.log2_height, skip_inc)) {
        cu->skip_flag = 1;
        cu->pred_mode = 2;
        pu.direct_skip = 1;
        pu.skip_index = decode_skip_idx(sbac);
        return;
    }
    if (decode_direct_flag(sbac, n.log2_width, n.log2_height)) {
        cu->pred_mode = 1;
        pu.direct_skip = 1;
        pu.skip_index = decode_skip_idx(sbac);
        return;
    }
    int mode = 1;
    // A cons_pred_mode of 2 already fixes inter, so no bin is read. Value 1 does not get here, as
    // parse_leaf treats it as intra.
    if (n.cons_pred_mode != 2) {
        int intra_neighbours = 0;
        if (left_usable(h, n) && h->frame.mode_map[n.map_index - 1] < 128) {
            intra_neighbours++;
        }
        if (up_usable(h, n) && h->frame.mode_map[n.map_index - stride] < 128) {
            intra_neighbours++;
        }
        mode = decode_pred_mode(sbac, n.log2_width, n.log2_height, intra_neighbours);
    }
    cu->pred_mode = mode;
    if (mode == 0) {
        return;
    }
    const int active = h->ph.num_ref_idx_active[0];
    pu.ref_idx = active > 1 ? decode_refidx(sbac, active) : 0;
    int32_t mx = decode_abs_mvd(sbac, true);
    // Zero has no sign bin; reading one would put the decoder out of step with the stream.
    if (mx && decode_sign_mvd(sbac)) {
        mx = -mx;
    }
    int32_t my = decode_abs_mvd(sbac, false);
    if (my && decode_sign_mvd(sbac)) {
        my = -my;
    }
    pu.mvd_x = mx;
    pu.mvd_y = my;
}

void parse_intra_modes(Svac3StreamCtx *h, Svac3CuRecord *cu, const dec_tree_node &n)
{
    SbacEngine *sbac = h->sbac;
    const uint32_t stride = (uint32_t)h->frame.width_in_4x4;
    int32_t a = 0, b = 0;
    if (left_usable(h, n) && h->frame.mode_map[n.map_index - 1] < 128) {
        a = h->frame.mode_map[n.map_index - 1];
    }
    if (up_usable(h, n) && h->frame.mode_map[n.map_index - stride] < 128) {
        b = h->frame.mode_map[n.map_index - stride];
    }
    // The two candidates stay distinct and in ascending order: neighbour modes 7 and 3 give {3,
    // 7}, 5 and 5 give {0, 5}, 0 and 0 give {0, 2}. An unusable or non-intra neighbour counts as
    // 0.
    int32_t mpm[2] = {a < b ? a : b, a < b ? b : a};
    if (a == b) {
        mpm[0] = 0;
        mpm[1] = a == 0 ? 2 : a;
    }
    const int sub = n.sub_index & 3;
    const int32_t luma = decode_intra_dir(sbac, mpm);
    cu->intra_luma_mode[sub] = luma;
    if (n.tree_status != TREE_L) {
        int warn = 0;
        cu->intra_chroma_mode = decode_intra_dir_c(sbac, luma, &warn);
        if (warn == 1) {
            TREE_ASSERT(h, "ipm_l < SVAC3D_INTRA_LUMA_MODE_NUM || ipm_l == SVAC3D_INTRA_PCM");
        } else if (warn == 2) {
            TREE_ASSERT(h, "ipm < SVAC3D_INTRA_CHROMA_BI");
            TREE_ASSERT(h, "0");
        }
    }
    cu->pcm_flag = luma == SVAC3D_INTRA_PCM ? 1 : 0;
    if (cu->pcm_flag && n.tree_status != TREE_LC) {
        TREE_ASSERT(h, "!cu->pcm_flag || dec_tree_node->tree_status == TREE_LC");
    }
}

uint32_t parse_leaf(Svac3StreamCtx *h, Svac3CtuRecord *ctu, const dec_tree_node &n)
{
    Svac3CuRecord *cu = &ctu->cu[ctu->iCUIdx];
    // Later blocks of a group keep filling the same record, so it must not be cleared again.
    if (n.sub_index == 0) {
        start_cu(h, cu, n);
    }
    // Read after start_cu, which zeroes iTUIdx, so the value is relative to the CU's first TU
    // record.
    const int tus_before = cu->iTUIdx;
    if (h->ph.picture_type == 1 || n.cons_pred_mode == 1) {
        cu->pred_mode = 0;
        cu->skip_flag = 0;
    } else {
        parse_inter_data(h, cu, n);
    }
    if (cu->pred_mode == 0) {
        parse_intra_modes(h, cu, n);
    }
    if (cu->pred_mode != 2) {
        uint32_t ret = parse_coeff_info(h, ctu, cu, n);
        if (ret != 0) {
            return ret;
        }
    }
    if (n.tree_status == TREE_L) {
        // Each luma-only block keeps its own mode, QP and TU record.
        const int sub = n.sub_index & 3;
        cu->sub_pred_mode[sub] = (int8_t)cu->pred_mode;
        cu->sub_qp[sub] = cu->iQPLuma;
        // parse_coeff_info raises iTUIdx only when the block leaves a TU record; an unchanged
        // count gives -1.
        cu->sub_tu[sub] = (int8_t)(cu->iTUIdx > tus_before ? tus_before : -1);
        cu->group_last = (uint8_t)sub;
    } else {
        count_cu(h, cu);
    }
    write_maps(h, cu, n, n.sub_index & 3);
    // A luma-only block leaves iCUIdx in place, so the next block and the chroma unit reach the
    // same record.
    if (n.tree_status != TREE_L) {
        ctu->iCUIdx++;
    }
    return 0;
}

// The chroma of a node whose children were luma-only, as one chroma unit. It
// follows the last luma block (the node's bottom-right one): after an intra
// block a chroma mode is read with that block's luma mode as the derived
// mode; after an inter block the chroma is predicted with that block's motion
// and no mode bins are read.
uint32_t parse_chroma_unit(Svac3StreamCtx *h, Svac3CtuRecord *ctu, dec_tree_node n, uint8_t split)
{
    Svac3CuRecord *cu = &ctu->cu[ctu->iCUIdx];
    // Luma blocks that are all PCM or skip leave no TU record.
    if (cu->iTUIdx < 0 || cu->iTUIdx > 4) {
        return SVAC3D_ERR_CU;
    }
    cu->log2_size = n.log2_width;
    cu->log2_height = n.log2_height;
    cu->group_split = split;
    // Makes parse_coeff_info read chroma data only. The node was passed by value, so the caller's
    // copy keeps its status.
    n.tree_status = TREE_C;
    const int last = cu->group_last & 3;
    cu->pred_mode = cu->sub_pred_mode[last];
    if (cu->pred_mode == 0) {
        int warn = 0;
        cu->intra_chroma_mode = decode_intra_dir_c(h->sbac, cu->intra_luma_mode[last], &warn);
        if (warn == 1) {
            TREE_ASSERT(h, "ipm_l < SVAC3D_INTRA_LUMA_MODE_NUM || ipm_l == SVAC3D_INTRA_PCM");
        } else if (warn == 2) {
            TREE_ASSERT(h, "ipm < SVAC3D_INTRA_CHROMA_BI");
            TREE_ASSERT(h, "0");
        }
    } else {
        cu->intra_chroma_mode = 0;
    }
    uint32_t ret = parse_coeff_info(h, ctu, cu, n);
    if (ret != 0) {
        return ret;
    }
    count_cu(h, cu);
    ctu->iCUIdx++;
    return 0;
}

}  // namespace

uint8_t svac3_chroma_qp(int qp_luma, int offset)
{
    // Clamping keeps q inside the 64-entry table: 60 with offset 5 gives 65, clamped to 63, which
    // maps to 51.
    int q = qp_luma + offset;
    q = q < 0 ? 0 : q > 63 ? 63 : q;
    return kChromaQpMap[q];
}

uint32_t parse_coding_tree(Svac3StreamCtx *h, Svac3CtuRecord *ctu, dec_tree_node node)
{
    if (ctu->iCUIdx > 63) {
        return SVAC3D_ERR_CU;
    }
    SbacEngine *sbac = h->sbac;
    // A node at least as large as the QP group restarts the predictor, from the left unit's QP or
    // else the patch QP. Children still that large restart it again; smaller ones go on with what
    // the previous CU left.
    if (!h->patch.patch_qp_flag && node.width * node.height >= h->ph.cu_qp_group_area) {
        sbac->dqp_count = 0;
        sbac->pred_qp = left_usable(h, node) ? h->frame.qp_map[node.map_index - 1] : h->patch.patch_qp;
        if (sbac->pred_qp < 0 || sbac->pred_qp > SVAC3_MAX_QP) {
            TREE_ASSERT(h, "sbac->pred_qp >= 0 && sbac->pred_qp <= MAX_QP");
        }
        if (node.tree_status == TREE_C) {
            TREE_ASSERT(h, "dec_tree_node->tree_status != TREE_C");
        }
    }
    const Split split = decide_split(h, node);
    if (split == kNoSplit) {
        return parse_leaf(h, ctu, node);
    }

    dec_tree_node child = node;
    int count = 4;
    if (split == kQuad) {
        child.width >>= 1;
        child.height >>= 1;
        child.log2_width--;
        child.log2_height--;
        child.qt_depth++;
        if (node.bet_depth > 0) {
            TREE_ASSERT(h, "sub_tree_node->bet_depth == 0");
        }
    } else if (split == kVertical) {
        child.width >>= 1;
        child.log2_width--;
        child.bet_depth++;
        count = 2;
    } else {
        child.height >>= 1;
        child.log2_height--;
        child.bet_depth++;
        count = 2;
    }
    const bool luma_only = child.width == 4 || child.height == 4;
    // Applies to nodes of 64 samples, such as 8x8: one value, read before the first child, holds
    // for all of them. Pictures of type 1 skip it because their leaves are intra anyway.
    if (node.log2_width + node.log2_height == 6 && h->ph.picture_type != 1) {
        child.cons_pred_mode = decode_cons_mode(sbac);
    }
    const int pw = h->frame.width, ph = h->frame.height;
    const uint32_t stride = (uint32_t)h->frame.width_in_4x4;
    // The order counts 4x4 units and the offset counts samples: four 16x16 children of a 32x32
    // node start at orders 0, 16, 32, 48 and offsets 0, 256, 512, 768 from the node's own.
    uint32_t coding_order = node.coding_order;
    int32_t coef_offset = node.coef_offset;
    for (int k = 0; k < count; k++) {
        int dx = 0, dy = 0;
        if (split == kQuad) {
            dx = (k & 1) * child.width;
            dy = (k >> 1) * child.height;
        } else if (split == kVertical) {
            dx = k * child.width;
        } else {
            dy = k * child.height;
        }
        child.x0 = node.x0 + dx;
        child.y0 = node.y0 + dy;
        if (child.x0 >= pw || child.y0 >= ph) {
            break;
        }
        child.map_index = (uint32_t)(child.x0 >> 2) + (uint32_t)(child.y0 >> 2) * stride;
        // A child with a nonzero dx has an earlier sibling on its left; otherwise the node's own
        // flag applies. The same goes for dy and the unit above.
        child.left_avail = dx ? 1 : node.left_avail;
        child.up_avail = dy ? 1 : node.up_avail;
        child.coding_order = coding_order;
        child.coef_offset = coef_offset;
        if (luma_only) {
            child.tree_status = TREE_L;
            // In a binary split the place inside the 8x8 area sets the index: a vertical split of
            // an 8x8 node at x0 = 8 gives x = 8 and 12, so 0 and 1; a horizontal one gives 0 and
            // 2.
            child.sub_index = (uint8_t)(split == kQuad ? k : ((child.x0 & 7) != 0) + 2 * ((child.y0 & 7) != 0));
        }
        uint32_t ret = parse_coding_tree(h, ctu, child);
        if (ret != 0) {
            return ret;
        }
        const int area = child.width * child.height;
        coding_order += (uint32_t)(area >> 4);
        coef_offset += area;
    }
    // Only the node where the tree turned luma-only still has TREE_LC, so splits nested below it
    // do not read the chroma a second time.
    if (node.tree_status == TREE_LC && luma_only) {
        const uint8_t kind = split == kQuad ? SVAC3_GROUP_QUAD : split == kVertical ? SVAC3_GROUP_VER : SVAC3_GROUP_HOR;
        return parse_chroma_unit(h, ctu, node, kind);
    }
    return 0;
}
