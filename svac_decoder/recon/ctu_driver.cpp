// The five steps of a CTU: patch-neighbour flags, parse, check, reconstruct,
// filter; and the single-thread loop over a patch's CTUs.
#include "recon/ctu_driver.h"

#include <algorithm>
#include <cstring>

#include "bounded.h"
#include "entropy/coding_tree.h"
#include "entropy/sbac.h"
#include "recon/dsp_table.h"
#include "recon/frame_border.h"
#include "recon/recon_context.h"
#include "recon/recon_drivers.h"
#include "recon/recon_maps.h"
#include "stream/svac3_dpb.h"
#include "stream/svac3_header_parsers.h"

namespace {

// Logs the failed condition and yields the error code, so each test in check_ctu can return in one
// statement. The line argument is a fixed number from the caller, not the position in this source.
uint32_t refuse(Svac3ReconCtx *h, int line, const char *cond)
{
    SVAC3_LOG(h, 0, SVAC3_ASSERT_MSG, "check_ctu", line, cond);
    return SVAC3D_ERR_CU;
}

}  // namespace

namespace {

// Samples are stored one place to the right of their column, because entry 0 of each line is kept
// for the corner sample that decode_ctu writes.
void copy_line(Svac3ReconCtx *h, int c, int ry, int x, const uint8_t *src, int n)
{
    uint8_t *row = h->frame.intra_line[c] + (size_t)ry * (size_t)h->frame.intra_line_stride[c];
    memcpy(row + x + 1, src, (size_t)n);
}

}  // namespace

namespace {

// A refused CTU is not reconstructed, but later CTUs read its records (motion
// prediction, deblocking strengths): they must be this picture's, whatever
// an earlier picture or the timing of the row jobs left. Its area gets one
// zero motion record of its row and no coded residual.
void mark_refused_ctu(Svac3ReconCtx *ctx, const Svac3CtuRecord *ctu)
{
    Svac3FrameState &f = ctx->frame;
    if (!f.mv_info || !f.mv_index_map || ctu->ry < 0 || ctu->ry >= f.height_in_lcu) {
        return;
    }
    const int32_t seg = svac3_mv_segment(ctx);
    int32_t idx = f.mv_row_count[ctu->ry];
    // When the row's count is outside its segment, the last record is reused and the count stays
    // put, so the index written to the map below always lies inside the row.
    if (idx < 0 || idx >= seg) {
        idx = seg - 1;
    } else {
        f.mv_row_count[ctu->ry] = idx + 1;
    }
    f.mv_info[(size_t)ctu->ry * (size_t)seg + (size_t)idx] = Svac3MvInfo{};
    // The area is clipped to the picture, since a CTU at the right or bottom edge may reach past
    // it.
    const int x1 = std::min(ctu->xCtb + ctu->CtbSizeY, f.width), y1 = std::min(ctu->yCtb + ctu->CtbSizeY, f.height);
    for (int y = ctu->yCtb; y < y1; y += 4) {
        for (int x = ctu->xCtb; x < x1; x += 4) {
            f.mv_index_map[svac3_map4(ctx, x, y)] = idx;
            f.luma_coded_map[svac3_map4(ctx, x, y)] = 0;
            // The chroma map has one entry per 8x8 luma area, so only every second 4x4 step in
            // each direction writes it.
            if ((x & 7) == 0 && (y & 7) == 0) {
                f.chroma_coded_map[svac3_map8(ctx, x, y)] = 0;
            }
        }
    }
}

}  // namespace

// Fills the geometry that update_ctu and the later steps read, so it must run first for each CTU.
// The chroma sides are half the luma side.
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

// Works out the neighbour flags from the patch map, which holds one patch index per CTU. Indices
// are compared as 8-bit values, matching what the map stores. It needs rx, ry and the position
// set, and must run before parse_ctu, which reads the other-patch flags.
void update_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu)
{
    const Svac3SeqHeader &sqh = ctx->sqh;
    const int wl = ctx->frame.width_in_lcu;
    uint8_t *map = ctx->frame.patch_map;
    const int idx = ctu->ry * wl + ctu->rx;
    const uint8_t patch = (uint8_t)ctx->patch.patch_index;
    // Thread mode fills the map before patches are parsed at once, so that
    // a row reads the patch of the row above without racing its parser.
    if (map[idx] != patch) {
        map[idx] = patch;
    }
    ctu->up_avail = ctu->left_avail = ctu->up_left_avail = ctu->up_right_avail = 0;
    ctu->left_other_patch = ctu->up_other_patch = 0;
    if (ctu->rx > 0) {
        // With a single patch column the left neighbour is not marked as another patch, whatever
        // the map holds; left_avail still depends on the map alone.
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
        // The last CTU of a row has no up-right neighbour; without this test the index would wrap
        // to the first CTU of the current row.
        if (ctu->rx + 1 < wl) {
            ctu->up_right_avail = map[idx - wl + 1] == patch;
        }
    }
    // A column count of 0 is treated as 1 to keep the remainder below from dividing by zero.
    const int columns = sqh.patch_columns > 0 ? sqh.patch_columns : 1;
    // This is the exclusive right edge of the patch in luma samples. With 2 columns, patch 3 and a
    // width of 5 CTUs, it is (1 + 1) * 5 = 10 CTUs, then clipped to the picture width.
    const int right = ((ctx->patch.patch_index % columns) + 1) * sqh.patch_width_in_lcu * SVAC3_LCU_SIZE;
    ctu->patch_right = right < ctx->frame.width ? right : ctx->frame.width;
    const int bottom = ctu->yCtb + ctu->CtbSizeY;
    ctu->ctb_bottom = bottom < ctx->frame.height ? bottom : ctx->frame.height;
}

// Reads one CTU in stream order: SAO parameters, coding tree, then the end flag. The counters and
// coefficients are reset first, so nothing of the previous CTU stays in the reused record.
uint32_t parse_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu)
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
    // Each CTU owns 64 consecutive order numbers, so the CTU with raster index 3 starts at 192.
    root.coding_order = (uint32_t)(ctu->ry * ctx->frame.width_in_lcu + ctu->rx) * 64u;
    // Index of the CTU's first 4x4 block: an origin of (64, 64) in a map 480 blocks wide gives 16
    // + 16 * 480 = 7696.
    root.map_index = (uint32_t)(ctu->xCtb >> 2) + (uint32_t)(ctu->yCtb >> 2) * (uint32_t)ctx->frame.width_in_4x4;
    root.left_avail = ctu->xCtb > 0 && !ctu->left_other_patch;
    root.up_avail = ctu->yCtb > 0 && !ctu->up_other_patch;
    uint32_t ret = parse_coding_tree(ctx, ctu, root);
    // The end flag follows the tree in the stream, so it is read only after the whole tree was
    // parsed; on failure end_of_patch stays 0.
    if (ret == 0) {
        ctu->end_of_patch = (uint8_t)decode_patch_end_flag(ctx->sbac);
    }
    return ret;
}

// Tests the parsed record before anything indexes with it; the first failing condition decides the
// result. Both decode_ctu and filter_ctu call it on the same record, so the record must not change
// between them if their verdicts are to agree.
uint32_t check_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu)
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
    // Three sums are kept: the area covered by TU records, the area those records should cover,
    // and the area of all CUs.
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
        if (!(pcu->iTUIdx >= 0 && pcu->iTUIdx <= SVAC3_MAX_TU_NUM_IN_LCU)) {
            return refuse(ctx, 918, "pcu->iTUIdx <= MAX_TU_NUM_IN_LCU");
        }
        // TU areas: one block of the CU's size, or in a group one block per
        // luma-only block (PCM and skip blocks have none), or the one record
        // of a chroma unit whose luma blocks left none.
        const int64_t area = (int64_t)cu_size * cu_height;
        ctu_area += area;
        int64_t expected = area;
        // In a group, TU records are counted per block, not per node: three records of 8x8 blocks
        // in a 16x16 node should cover 192 samples, not 256.
        if (shape.blocks > 0) {
            bool chroma_only = pcu->iTUIdx == 1;
            for (int b = 0; b < 4; b++) {
                chroma_only = chroma_only && pcu->sub_tu[b] < 0;
            }
            if (pcu->group_split == SVAC3_GROUP_NONE) {
                chroma_only = false;  // a record in the square-group form
            }
            expected = chroma_only ? area : (int64_t)pcu->iTUIdx * shape.block_width * shape.block_height;
        }
        // The limit on iTUIdx holds for each CU separately, while tus adds up over the CTU, so the
        // loop also stops at the end of the record array.
        for (int t = 0; t < pcu->iTUIdx && tus + t < SVAC3_MAX_TU_NUM_IN_LCU; t++) {
            const Svac3TuRecord &tu = ctu->tu[tus + t];
            // A log2 of 31 or more counts as no area, since such a shift would overflow an int.
            // Values 3 and 4 give 8 * 16 = 128.
            const int64_t tw = tu.log2_size < 31 ? 1 << tu.log2_size : 0;
            const int64_t th = tu.log2_height < 31 ? 1 << tu.log2_height : 0;
            tu_area += tw * th;
        }
        // A CU without TU records adds nothing to either side of the comparison, so it cannot
        // cause a mismatch.
        if (pcu->iTUIdx > 0) {
            cu_area_with_tus += expected;
        }
        tus += pcu->iTUIdx;
    }
    if (!(tu_area == cu_area_with_tus)) {
        return refuse(ctx, 932, "(toatal_tu_area_in_ctu == tmp_cu_area)");
    }
    // Overlapping CUs could each pass the position tests, so their total area is capped as well.
    if (!(ctu_area <= SVAC3_MAX_CTB_SIZE * SVAC3_MAX_CTB_SIZE)) {
        return refuse(ctx, 933, "ctu_area <= MAX_CTB_SIZE * MAX_CTB_SIZE");
    }
    return SVAC3D_OK;
}

// Reconstructs the CUs in parse order, stores the motion for later pictures, then saves the bottom
// sample lines. It has to run before filter_ctu so that those lines are taken before this CTU's
// own deblocking and SAO.
uint32_t decode_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu)
{
    uint32_t ret = check_ctu(ctx, ctu);
    if (ret != SVAC3D_OK) {
        // The zero motion record goes in before the motion is stored for later pictures, the same
        // order as for a good CTU, whose prediction comes first.
        mark_refused_ctu(ctx, ctu);
        svac3_store_col_motion(ctx, ctu);  // later pictures' temporal candidates read it
        return ret;
    }
    // t is the index of the CU's first TU record and o the offset of its first coefficient; both
    // are running sums over the CUs before it.
    int t = 0, o = 0;
    for (int i = 0; i < ctu->iCUIdx; i++) {
        // Stops before a CU whose start would lie past the last TU record index, 255, or
        // coefficient offset, 1023. Four 16x16 CUs start at 0, 256, 512 and 768 and all pass.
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
    if (!cur) {
        return SVAC3D_OK;
    }
    const int x = ctu->xCtb, y = ctu->yCtb, ry = ctu->ry;
    const int c = ctu->CtbSizeY, cc = ctu->CtbSizeC[0];
    if (ry > 0) {
        for (int k = 0; k < 3; k++) {
            uint8_t *row = ctx->frame.intra_line[k] + (size_t)ry * (size_t)ctx->frame.intra_line_stride[k];
            const uint8_t *above = row - ctx->frame.intra_line_stride[k];
            // Because copy_line shifts by one, index x + c holds the sample of column x + c - 1 in
            // the line above, which is the above-left corner of the next CTU. With x = 64 and c =
            // 32, entry 96 is column 95. Each CTU of the row overwrites entry 0.
            row[0] = above[k == 0 ? x + c : x / 2 + cc];
        }
    }
    const int ls = ctx->frame.luma_stride, cs = ctx->frame.chroma_stride;
    // A full CTU width and the CTU's last row are used even at the picture edge, so the planes and
    // line buffers must have room for whole CTUs.
    copy_line(ctx, 0, ry, x, cur->origin[0] + (size_t)(y + c - 1) * ls + x, c);
    copy_line(ctx, 1, ry, x / 2, cur->origin[1] + (size_t)(y / 2 + cc - 1) * cs + x / 2, cc);
    copy_line(ctx, 2, ry, x / 2, cur->origin[2] + (size_t)(y / 2 + cc - 1) * cs + x / 2, cc);
    return SVAC3D_OK;
}

// Deblocks the current CTU at once but runs SAO one CTU behind, up and to the left, because SAO at
// a block's edge needs the neighbours to the right and below deblocked first. CTUs must therefore
// arrive in raster order within the rows.
uint32_t filter_ctu(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu)
{
    // A refused CTU is still deblocked (as one block with the records its
    // refusal left) and still applies the SAO it owes the CTUs behind it.
    const uint32_t ret = check_ctu(ctx, ctu);
    const bool refused = ret != SVAC3D_OK;
    const int x = ctu->xCtb, y = ctu->yCtb, c = ctu->CtbSizeY;
    const int W = ctx->frame.width, H = ctx->frame.height;
    uint8_t bs_ver[256], bs_hor[256];
    // A zero strength stands for an edge without filtering. The arrays stay all zero when the loop
    // filter is disabled, yet deblock_filter is called all the same.
    memset(bs_ver, 0, sizeof(bs_ver));
    memset(bs_hor, 0, sizeof(bs_hor));
    if (!ctx->pps.loop_filter_disable_flag && refused) {
        get_boundary_strength_skip(ctx, ctu, x, y, c, bs_ver, bs_hor);
    } else if (!ctx->pps.loop_filter_disable_flag) {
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
    // The last column has no later CTU to finish its SAO, so it does its own column too. In a
    // 96x64 picture with 32-sample CTUs, the CTU at (64, 32) filters (32, 0) and (64, 0) here,
    // then (32, 32) and (64, 32) below.
    if (y > 0 && x >= W - c) {
        sao_filter(ctx, ctu, x, y - c);
        // Padding trails SAO by one more row: the row just finished is left alone and the one
        // above it is extended. Testing ry > 1 keeps the first row from going negative.
        if (threaded && ctu->ry > 1) {
            extern_frame_left_right(ctx, c, y - 2 * c);
        }
    }
    if (y >= H - c && x > 0) {
        sao_filter(ctx, ctu, x - c, y);
        if (x >= W - c) {
            sao_filter(ctx, ctu, x, y);
            if (threaded) {
                extern_frame_left_right(ctx, c, y - c);
            }
        }
    }
    // The error is reported only after the filtering, so the neighbours get their SAO even when
    // this CTU was refused.
    return refused ? ret : SVAC3D_OK;
}

// Repeats the first and last sample of each row into the side margins, for luma and then both
// chroma planes. Rows are luma rows, clipped to the picture height; a negative start or no current
// picture does nothing.
void extern_frame_left_right(Svac3ReconCtx *ctx, int rows, int first_row)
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
        // Chroma has half the rows, so luma rows 32 to 63 become chroma rows 16 to 31.
        for (int r = first_row / 2; r < end / 2; r++) {
            uint8_t *row = cur->origin[k] + (size_t)r * cs;
            memset(row - SVAC3_CHROMA_HPAD, row[0], SVAC3_CHROMA_HPAD);
            memset(row + wc, row[wc - 1], SVAC3_CHROMA_HPAD);
        }
    }
}

// Decodes one patch from its header to its last CTU, and closes the picture after the last patch.
// An error at any step ends the patch at once, without the closing work.
uint32_t decode_patch(Svac3ReconCtx *h, Svac3BitReader *r, Svac3CtuRecord *ctu)
{
    uint32_t res = decode_patch_header(h, r);
    if (res != SVAC3D_OK)
        return res;
    res = svac3_check_ref(h);
    if (res != SVAC3D_OK)
        return res;
    // Only a patch that finds no current picture opens one and sets up the reference lists; the
    // following patches add to the same picture.
    if (!h->frame.cur) {
        res = decodec_new_pic(h);
        if (res != SVAC3D_OK)
            return res;
        svac3_dpb_refp_list_init(h);
    }
    if (h->nal.nal_unit_type == 12 || h->nal.nal_unit_type == 18)
        h->lib.cur_is_library = 1;

    // Entropy start at the byte after the patch header.
    SbacEngine *sbac = h->sbac;
    svac3_sbac_ctx_init(sbac);
    Svac3BsByteAlign(r);
    const int32_t pos = Svac3BsBytePos(r);
    // Fewer than 10 bits cannot start the entropy decoder: one byte left is refused, two are
    // accepted. The sizes are widened to 64 bits so that the multiplication by 8 cannot overflow.
    if (static_cast<int64_t>(r->size) * 8 - static_cast<int64_t>(pos) * 8 < 10) {
        SVAC3_LOG(h, 0, "input stream is null\n");
        return SVAC3D_ERR_FAIL;
    }
    sbac->bs_start = sbac->bstream = r->data + pos;
    sbac->bs_end = r->data + r->size;
    sbac->pred_qp = h->patch.patch_qp;
    sbac->dqp_count = 0;
    dec_sbac_init(sbac);

    const Svac3SeqHeader &s = h->sqh;
    const int x0 = h->patch.first_lcu_x, y0 = h->patch.first_lcu_y;
    int x1 = x0 + s.patch_width_in_lcu, y1 = y0 + s.patch_height_in_lcu;
    // A patch may be declared wider than what is left of the picture: starting at CTU 8 with width
    // 4 in a picture of 10, it ends at 10, not 12.
    if (x1 > s.pic_width_in_lcu)
        x1 = s.pic_width_in_lcu;
    if (y1 > s.pic_height_in_lcu)
        y1 = s.pic_height_in_lcu;
    for (int ry = y0; ry < y1; ++ry) {
        for (int rx = x0; rx < x1; ++rx) {
            svac3_ctu_set_position(ctu, rx, ry);
            update_ctu(h, ctu);
            parse_ctu(h, ctu);  // a bad CTU is stopped by the checks inside decode_ctu
            res = decode_ctu(h, ctu);
            // A refused CTU returns here, so in this loop filter_ctu only sees CTUs that
            // decode_ctu accepted.
            if (res != SVAC3D_OK)
                return res;
            res = filter_ctu(h, ctu);
            if (res != SVAC3D_OK)
                return res;
        }
    }

    if (h->patch.patch_index + 1 == s.patch_num) {
        extend_frame(h);
        Svac3FrameState &f = h->frame;
        // Number of motion records reserved per CTU row. It must agree with the segment size
        // svac3_mv_segment gives mark_refused_ctu, or the wrong records are cleared.
        const int seg = 8 * f.width_in_4x4;
        for (int row = 0; row < f.height_in_lcu; ++row) {
            // Only the records a row has used are cleared; rows with a count of zero or less are
            // skipped.
            const int32_t n = f.mv_row_count[row];
            if (n <= 0)
                continue;
            const size_t bytes = static_cast<size_t>(n) * sizeof(Svac3MvInfo);
            const errno_t e = memset_s(f.mv_info + static_cast<size_t>(row) * seg, bytes, 0, bytes);
            if (e != EOK) {
                SVAC3_LOG(h, 0, "%s check  err, ret = 0x%x\n", "decode_patch_segment_data", static_cast<unsigned>(e));
                return SVAC3D_ERR_REF;
            }
        }
        if (f.cur)
            f.cur->decoded = 1;
        return decodec_post_pic(h);
    }
    return SVAC3D_OK;
}
