// The five steps of a CTU: patch-neighbour flags, parse, check, reconstruct,
// filter.
#include "stream/ctu_driver.h"

#include <cstring>

#include "api/svac3d_handle.h"
#include "entropy/coding_tree.h"
#include "recon/recon_drivers.h"
#include "threads/pool.h"

namespace {

// Takes one CTU from bitstream to filtered pixels, with the CTU record carrying the results
// between steps. svac3_ctu_set_position must come first, as update_ctu derives neighbour flags
// from that position and parse_ctu passes them to the coding tree. parse_ctu fills the CU, TU and
// coefficient arrays that decode_ctu and filter_ctu consume, and both of those run check_ctu
// before using them. decode_ctu saves unfiltered bottom lines before filter_ctu changes the
// picture. A failed check goes through refuse, which logs the condition and returns the CU error
// code.
uint32_t refuse(Rozo3RivHandle *h, int line, const char *cond)
{
    SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "check_ctu", line, cond);
    return SVAC3D_ERR_CU;
}

}  // namespace

// A worker only raises the pool's shared flag and leaves the picture's own error flag alone.
// Outside the workers the current picture is marked directly, and without one nothing happens.
void svac3_mark_picture_damaged(Rozo3RivHandle *h)
{
    if (svac3_worker_of(h)) {
        h->pool->damaged.store(1);
    } else if (h->frame.cur) {
        h->frame.cur->error_flag[0] = 1;
    }
}

namespace {

void copy_line(Rozo3RivHandle *h, int c, int ry, int x, const uint8_t *src, int n)
{
    uint8_t *row = h->frame.intra_line[c] + (size_t)ry * (size_t)h->frame.intra_line_stride[c];
    // Sample x is stored at index x + 1, because index 0 of each line is reserved for the corner
    // that decode_ctu writes.
    memcpy(row + x + 1, src, (size_t)n);
}

}  // namespace

void svac3_ctu_set_position(Svac3CtuRecord *ctu, int rx, int ry)
{
    ctu->rx = rx;
    ctu->ry = ry;
    ctu->xCtb = rx << SVAC3_LOG2_LCU_SIZE;
    ctu->yCtb = ry << SVAC3_LOG2_LCU_SIZE;
    ctu->unit_shift_a = 3;
    ctu->unit_shift_b = 2;
    ctu->log2_ctb_size = SVAC3_LOG2_LCU_SIZE;
    ctu->CtbSizeY = SVAC3_LCU_SIZE;
    ctu->CtbSizeC[0] = ctu->CtbSizeC[1] = SVAC3_LCU_SIZE / 2;
}

// Marks this CTU in the patch map, then derives availability by comparing neighbouring map entries
// with its own patch index. Needs rx, ry, yCtb and CtbSizeY to be set already.
void update_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu)
{
    const Svac3SeqHeader &sqh = ctx->sqh;
    const int wl = ctx->frame.width_in_lcu;
    uint8_t *map = ctx->frame.patch_map;
    const int idx = ctu->ry * wl + ctu->rx;
    const uint8_t patch = (uint8_t)ctx->patch.patch_index;
    // Recorded so that CTUs to the right and below find it when they test their neighbours.
    map[idx] = patch;
    ctu->up_avail = ctu->left_avail = ctu->up_left_avail = ctu->up_right_avail = 0;
    ctu->left_other_patch = ctu->up_other_patch = 0;
    if (ctu->rx > 0) {
        // The other-patch flags are raised only if the picture is split in that direction; the
        // availability flags compare the map in either case.
        if (sqh.patch_columns > 1) {
            ctu->left_other_patch = map[idx - 1] != patch;
        }
        ctu->left_avail = map[idx - 1] == patch;
    }
    if (ctu->ry > 0) {
        if (sqh.patch_rows > 1) {
            ctu->up_other_patch = map[idx - wl] != patch;
        }
        ctu->up_avail = map[idx - wl] == patch;
        if (ctu->rx > 0) {
            ctu->up_left_avail = map[idx - wl - 1] == patch;
        }
        if (ctu->rx + 1 < wl) {
            ctu->up_right_avail = map[idx - wl + 1] == patch;
        }
    }
    // Keeps the modulo below from dividing by zero.
    const int columns = sqh.patch_columns > 0 ? sqh.patch_columns : 1;
    // Right edge of the patch in luma samples. Patch 3 with two columns of 5 CTUs is in column 1,
    // so the edge lies (1 + 1) * 5 = 10 CTUs in, then is cut to the picture width.
    const int right = ((ctx->patch.patch_index % columns) + 1) * sqh.patch_width_in_lcu * SVAC3_LCU_SIZE;
    ctu->patch_right = right < ctx->frame.width ? right : ctx->frame.width;
    const int bottom = ctu->yCtb + ctu->CtbSizeY;
    ctu->ctb_bottom = bottom < ctx->frame.height ? bottom : ctx->frame.height;
}

// Reads in bitstream order: SAO parameters, the coding tree, then the patch end flag. The counters
// and coefficients are cleared before the tree is parsed, so nothing from an earlier CTU remains
// in them.
uint32_t parse_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu)
{
    parse_sao_param(ctx, ctu);
    ctu->iCUIdx = 0;
    ctu->tu_count = 0;
    ctu->log2_ctb_size = SVAC3_LOG2_LCU_SIZE;
    ctu->end_of_patch = 0;
    svac3_dsp<SVAC3_DSP_MEMSET_ZERO>(ctx->dsp)(ctu->coef, sizeof(ctu->coef), sizeof(ctu->coef));

    dec_tree_node root{};
    root.x0 = ctu->xCtb;
    root.y0 = ctu->yCtb;
    root.width = root.height = SVAC3_LCU_SIZE;
    root.log2_width = root.log2_height = SVAC3_LOG2_LCU_SIZE;
    root.tree_status = TREE_LC;
    // Gives each CTU its own range of 64 order numbers: column 2 of row 1 in a picture 10 CTUs
    // wide starts at 12 * 64 = 768.
    root.coding_order = (uint32_t)(ctu->ry * ctx->frame.width_in_lcu + ctu->rx) * 64u;
    // Position in units of 4x4 luma samples, hence the shifts by 2.
    root.map_index = (uint32_t)(ctu->xCtb >> 2) + (uint32_t)(ctu->yCtb >> 2) * (uint32_t)ctx->frame.width_in_4x4;
    root.left_avail = ctu->xCtb > 0 && !ctu->left_other_patch;
    root.up_avail = ctu->yCtb > 0 && !ctu->up_other_patch;
    uint32_t ret = parse_coding_tree(ctx, ctu, root);
    // The end flag is read only after a complete tree; on an error end_of_patch stays 0.
    if (ret == 0) {
        ctu->end_of_patch = (uint8_t)decode_patch_end_flag(ctx->sbac);
    }
    return ret;
}

// Validates a parsed CTU before its contents are used as sizes and indices. The CU count is tested
// first because the loop indexes by it. Each CU must then lie inside the CTU, with acceptable
// mode, QP and TU count, and finally the areas must add up.
uint32_t check_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu)
{
    if (!(ctu->iCUIdx > 0)) {
        return refuse(ctx, 896, "ctu->iCUIdx > 0");
    }
    if (!(ctu->iCUIdx <= SVAC3_MAX_CU_NUM_IN_LCU)) {
        return refuse(ctx, 897, "ctu->iCUIdx <= MAX_CU_NUM_IN_LCU");
    }
    if (!(ctu->rx < ctx->sqh.pic_width_in_lcu)) {
        return refuse(ctx, 898, "ctu->rx < ctx->sqh.pic_width_in_lcu");
    }
    if (!(ctu->ry < ctx->sqh.pic_height_in_lcu)) {
        return refuse(ctx, 899, "ctu->ry < ctx->sqh.pic_height_in_lcu");
    }
    int64_t tu_area = 0, cu_area_with_tus = 0, ctu_area = 0;
    int tus = 0;
    for (int i = 0; i < ctu->iCUIdx; i++) {
        const Svac3CuRecord *pcu = &ctu->cu[i];
        // A CU counts as it was parsed, width x height (a group of luma-only
        // blocks as its node); both sides are 8..32, so no side exceeds
        // eight times the other.
        const Svac3CuShape shape = svac3_cu_shape(*pcu);
        const int cu_size = shape.width, cu_height = shape.height;
        if (!(cu_size >= 0x8 && cu_size <= SVAC3_MAX_CTB_SIZE && cu_height >= 0x8 &&
              cu_height <= SVAC3_MAX_CTB_SIZE)) {
            return refuse(ctx, 907, "cu_size >= 0x8 && cu_size <= MAX_CTB_SIZE");
        }
        if (!(pcu->x0 >= ctu->xCtb && pcu->y0 >= ctu->yCtb)) {
            return refuse(ctx, 908, "pcu->x0 >= ctu->xCtb && pcu->y0 >= ctu->yCtb");
        }
        if (!(pcu->x0 + cu_size <= ctu->xCtb + ctu->CtbSizeY)) {
            return refuse(ctx, 909, "pcu->x0 + cu_size <= ctu->xCtb + ctu->CtbSizeY");
        }
        if (!(pcu->y0 + cu_height <= ctu->yCtb + ctu->CtbSizeY)) {
            return refuse(ctx, 910, "pcu->y0 + cu_size <= ctu->yCtb + ctu->CtbSizeY");
        }
        if (!(pcu->x0 / SVAC3_MAX_CTB_SIZE < ctx->sqh.pic_width_in_lcu)) {
            return refuse(ctx, 911, "pcu->x0 / MAX_CTB_SIZE < ctx->sqh.pic_width_in_lcu");
        }
        if (!(pcu->y0 / SVAC3_MAX_CTB_SIZE < ctx->sqh.pic_height_in_lcu)) {
            return refuse(ctx, 912, "pcu->y0 / MAX_CTB_SIZE < ctx->sqh.pic_height_in_lcu");
        }
        if (!(intra_pred_check_mode(pcu) == SVAC3D_OK)) {
            return refuse(ctx, 913, "intra_pred_check_mode(pcu) == SVAC3D_OK");
        }
        if (!(pcu->iQPLuma <= SVAC3_MAX_QP)) {
            return refuse(ctx, 915, "pcu->iQPLuma >= 0 && pcu->iQPLuma <= MAX_QP");
        }
        if (!(pcu->iQpCb <= SVAC3_MAX_QP)) {
            return refuse(ctx, 916, "pcu->iQpCb >= 0 && pcu->iQpCb <= MAX_QP");
        }
        if (!(pcu->iQpCr <= SVAC3_MAX_QP)) {
            return refuse(ctx, 917, "pcu->iQpCr >= 0 && pcu->iQpCr <= MAX_QP");
        }
        if (!(pcu->iTUIdx <= SVAC3_MAX_TU_NUM_IN_LCU)) {
            return refuse(ctx, 918, "pcu->iTUIdx <= MAX_TU_NUM_IN_LCU");
        }
        // TU areas: one block of the CU's size, or in a group one block per
        // luma-only block (PCM and skip blocks have none), or the one record
        // of a chroma unit whose luma blocks left none.
        const int64_t area = (int64_t)cu_size * cu_height;
        ctu_area += area;
        int64_t expected = area;
        if (shape.blocks > 0) {
            // Holds when a group has exactly one TU and none of its four blocks refers to one, so
            // that TU spans the whole group.
            bool chroma_only = pcu->iTUIdx == 1;
            for (int b = 0; b < 4; b++) {
                chroma_only = chroma_only && pcu->sub_tu[b] < 0;
            }
            if (pcu->group_split == SVAC3_GROUP_NONE) {
                chroma_only = false;  // a record in the square-group form
            }
            // In a 16x16 group of 8x8 blocks, three TUs are expected to cover 3 * 64 = 192
            // samples, while a chroma-only record is expected to cover all 256.
            expected = chroma_only ? area : (int64_t)pcu->iTUIdx * shape.block_width * shape.block_height;
        }
        // The second condition keeps the read inside ctu->tu, even when the individual TU counts
        // pass but their running sum is too large.
        for (int t = 0; t < pcu->iTUIdx && tus + t < SVAC3_MAX_TU_NUM_IN_LCU; t++) {
            const Svac3TuRecord &tu = ctu->tu[tus + t];
            // A log2 of 31 or more would overflow the int shift, so it counts as zero area.
            const int64_t tw = tu.log2_size < 31 ? 1 << tu.log2_size : 0;
            const int64_t th = tu.log2_height < 31 ? 1 << tu.log2_height : 0;
            tu_area += tw * th;
        }
        // CUs without TUs add to neither side of the comparison below.
        if (pcu->iTUIdx > 0) {
            cu_area_with_tus += expected;
        }
        tus += pcu->iTUIdx;
    }
    if (!(tu_area == cu_area_with_tus)) {
        return refuse(ctx, 932, "(toatal_tu_area_in_ctu == tmp_cu_area)");
    }
    // A smaller total is accepted; only more area than a full CTU is refused.
    if (!(ctu_area <= SVAC3_MAX_CTB_SIZE * SVAC3_MAX_CTB_SIZE)) {
        return refuse(ctx, 933, "ctu_area <= MAX_CTB_SIZE * MAX_CTB_SIZE");
    }
    return SVAC3D_OK;
}

uint32_t decode_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu)
{
    uint32_t ret = check_ctu(ctx, ctu);
    if (ret != SVAC3D_OK) {
        return ret;
    }
    // t and o are the running starts of each CU's TUs and coefficients. Four 16x16 CUs start at
    // coefficient 0, 256, 512 and 768, so CU order must match parse order.
    int t = 0, o = 0;
    for (int i = 0; i < ctu->iCUIdx; i++) {
        // From the second CU on, a start beyond 255 TUs or 1023 coefficients ends the decode.
        if (i > 0 && (t > 255 || o > 1023)) {
            return 0xFFFFFFFFu;
        }
        const Svac3CuRecord &cu = ctu->cu[i];
        if (cu.pred_mode == 0) {
            intra_pred(ctx, ctu, i, o, t);
        } else {
            inter_pred(ctx, ctu, i, o, t);
        }
        t += cu.iTUIdx;
        // Coefficients of consecutive CUs follow the running sum of their areas.
        const Svac3CuShape shape = svac3_cu_shape(cu);
        o += shape.width * shape.height;
    }
    svac3_store_col_motion(ctx, ctu);
    Svac3DpbEntry *cur = ctx->frame.cur;
    // Without a current picture there are no lines to save, and the call still succeeds.
    if (!cur) {
        return SVAC3D_OK;
    }
    const int x = ctu->xCtb, y = ctu->yCtb, ry = ctu->ry;
    const int c = ctu->CtbSizeY, cc = ctu->CtbSizeC[0];
    if (ry > 0) {
        for (int k = 0; k < 3; k++) {
            uint8_t *row = ctx->frame.intra_line[k] + (size_t)ry * (size_t)ctx->frame.intra_line_stride[k];
            const uint8_t *above = row - ctx->frame.intra_line_stride[k];
            // The line above is shifted by one, so index x + c is its sample x + c - 1, the last
            // one over this CTU. It lies diagonally above and left of the next CTU.
            row[0] = above[k == 0 ? x + c : x / 2 + cc];
        }
    }
    const int ls = ctx->frame.luma_stride, cs = ctx->frame.chroma_stride;
    // Saves the bottom row of each plane before filtering changes it. Row y + c - 1 is read even
    // where the picture ends sooner, so the planes must hold whole CTUs.
    copy_line(ctx, 0, ry, x, cur->origin[0] + (size_t)(y + c - 1) * ls + x, c);
    copy_line(ctx, 1, ry, x / 2, cur->origin[1] + (size_t)(y / 2 + cc - 1) * cs + x / 2, cc);
    copy_line(ctx, 2, ry, x / 2, cur->origin[2] + (size_t)(y / 2 + cc - 1) * cs + x / 2, cc);
    return SVAC3D_OK;
}

// Deblocks this CTU, but runs SAO one CTU behind, up and to the left. Deblocking here can still
// change samples along the borders of earlier neighbours, so their SAO has to wait.
uint32_t filter_ctu(Rozo3RivHandle *ctx, Svac3CtuRecord *ctu)
{
    uint32_t ret = check_ctu(ctx, ctu);
    if (ret != SVAC3D_OK) {
        return ret;
    }
    const int x = ctu->xCtb, y = ctu->yCtb, c = ctu->CtbSizeY;
    const int W = ctx->frame.width, H = ctx->frame.height;
    uint8_t bs_ver[256], bs_hor[256];
    // With the loop filter disabled the strengths stay zero, and deblock_filter is still called
    // with them.
    memset(bs_ver, 0, sizeof(bs_ver));
    memset(bs_hor, 0, sizeof(bs_hor));
    if (!ctx->pps.loop_filter_disable_flag) {
        for (int i = 0; i < ctu->iCUIdx; i++) {
            const Svac3CuRecord &cu = ctu->cu[i];
            if (cu.log2_size > 7) {
                break;
            }
            svac3_cu_edge_strengths(ctx, ctu, cu, bs_ver, bs_hor);
        }
    }
    deblock_filter(ctx, ctu, x, y, bs_ver, bs_hor);
    const bool threaded = ctx->thread_type == 1;
    if (y > 0 && x > 0) {
        sao_filter(ctx, ctu, x - c, y - c);
    }
    // Nothing follows to the right in the last column, so the CTU directly above is also finished
    // here.
    if (y > 0 && x >= W - c) {
        sao_filter(ctx, ctu, x, y - c);
        // Side padding lags further behind: with c = 32 and y = 64, this call extends rows 0 to
        // 31.
        if (threaded && ctu->ry > 1) {
            extern_frame_left_right(ctx, c, y - 2 * c);
        }
    }
    // No later row will come back for the bottom row, so its SAO runs here for the left neighbour
    // and, at the corner, for this CTU itself.
    if (y >= H - c && x > 0) {
        sao_filter(ctx, ctu, x - c, y);
        if (x >= W - c) {
            sao_filter(ctx, ctu, x, y);
            if (threaded) {
                extern_frame_left_right(ctx, c, y - c);
            }
        }
    }
    return SVAC3D_OK;
}

// Repeats the first and last pixel of each row into the side padding, which must exist on both
// sides of the plane. The range is cut at the picture height, and a negative first row or missing
// picture makes it do nothing.
void extern_frame_left_right(Rozo3RivHandle *ctx, int rows, int first_row)
{
    Svac3DpbEntry *cur = ctx->frame.cur;
    if (!cur || first_row < 0) {
        return;
    }
    const int W = ctx->frame.width, H = ctx->frame.height;
    const int end = first_row + rows < H ? first_row + rows : H;
    const int ls = ctx->frame.luma_stride, cs = ctx->frame.chroma_stride;
    for (int r = first_row; r < end; r++) {
        uint8_t *row = cur->origin[0] + (size_t)r * ls;
        memset(row - SVAC3_LUMA_HPAD, row[0], SVAC3_LUMA_HPAD);
        memset(row + W, row[W - 1], SVAC3_LUMA_HPAD);
    }
    const int wc = W / 2;
    for (int k = 1; k < 3; k++) {
        // Chroma has half the rows: luma rows 32 to 63 correspond to chroma rows 16 to 31.
        for (int r = first_row / 2; r < end / 2; r++) {
            uint8_t *row = cur->origin[k] + (size_t)r * cs;
            memset(row - SVAC3_CHROMA_HPAD, row[0], SVAC3_CHROMA_HPAD);
            memset(row + wc, row[wc - 1], SVAC3_CHROMA_HPAD);
        }
    }
}
