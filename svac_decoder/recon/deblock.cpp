// Deblocking of one CTU: strengths per CU edge segment on the 8x8 grid, then
// vertical edges before horizontal ones. Horizontal edges of the CTU's last 4
// luma (8 chroma-carrying) columns wait for the next CTU of the row, which
// has filtered the vertical edge between the two first; their strengths
// travel in the row's carry-over.
#include "recon/deblock.h"

#include <algorithm>
#include <cstdlib>

#include "recon/dsp_table.h"
#include "recon/recon_context.h"
#include "recon/recon_drivers.h"
#include "recon/recon_maps.h"
#include "recon/recon_tables.h"

namespace {

// Decides which 4-sample edge segments of a CTU need smoothing and then runs the edge kernels on
// them. The strength functions run first, CU by CU, and fill two 8x8 arrays from the frame's mode,
// coded and motion maps; deblock_filter then reads these arrays and takes its thresholds from the
// QP map. The maps must be complete for the CTU and for its left and upper neighbours before
// strengths are computed. The CTUs of a row must be filtered from left to right, because bs_carry
// passes strengths from one to the next.
constexpr int kCtb = SVAC3_MAX_CTB_SIZE;

// A difference of exactly 3 in a component still counts as equal: 5 against 8 does not filter, 5
// against 9 does. The int16_t values are promoted to int, so the subtraction cannot overflow.
bool Different(int16_t ax, int16_t ay, int16_t bx, int16_t by)
{
    return std::abs(ax - bx) > 3 || std::abs(ay - by) > 3;
}

// Takes three positions: c for the current side's mode and coded tests, s for its motion, and n
// for the neighbour across the edge. The cheap map tests come first, and motion is compared only
// when none of them has already given 1.
uint8_t EdgeStrength(const Svac3ReconCtx *ctx, int32_t cx, int32_t cy, int32_t sx, int32_t sy, int32_t nx, int32_t ny)
{
    const Svac3FrameState &f = ctx->frame;
    const int32_t c4 = svac3_map4(ctx, cx, cy), n4 = svac3_map4(ctx, nx, ny);
    // Only when both sides hold 255 can an edge stay unfiltered; any other mode value on either
    // side forces strength 1.
    if (f.mode_map[c4] != 255 || f.mode_map[n4] != 255) return 1;
    if (f.luma_coded_map[c4] || f.luma_coded_map[n4]) return 1;
    if (f.chroma_coded_map[svac3_map8(ctx, cx, cy)] || f.chroma_coded_map[svac3_map8(ctx, nx, ny)]) return 1;
    return uint8_t(cal_boundary_strength(svac3_mv_at(ctx, sx, sy), svac3_mv_at(ctx, nx, ny)));
}

// The picture header's offsets carry no range: the sums are formed wide so
// that any offset only pins the index to an end of the tables.
int Clip63(int64_t v) { return int(std::clamp<int64_t>(v, 0, 63)); }

// In the kernels beta bounds the differences between samples on one side of the edge, and alpha
// bounds the step across it.
struct Thresholds {
    int beta, alpha;
};

// The mean QP of both sides is rounded up, so 30 and 33 give 32; each offset is then added
// separately, so the two tables can be read at different indices.
Thresholds Luma(const Svac3ReconCtx *ctx, int qpP, int qpQ)
{
    const int avg = (qpP + qpQ + 1) >> 1;
    return {beta_table[Clip63(int64_t(avg) + ctx->ph.beta_offset)], alpha_table[Clip63(int64_t(avg) + ctx->ph.alpha_c_offset)]};
}

// The component's offset and the chroma mapping are applied to each side before averaging. The
// mapping is a table lookup, so averaging first could select a different entry.
Thresholds Chroma(const Svac3ReconCtx *ctx, int qpP, int qpQ, int offset)
{
    const int cp = chroma_qp_map[Clip63(int64_t(qpP) + offset)], cq = chroma_qp_map[Clip63(int64_t(qpQ) + offset)];
    const int avg = (cp + cq + 1) >> 1;
    return {beta_table[Clip63(int64_t(avg) + ctx->ph.beta_offset)], alpha_table[Clip63(int64_t(avg) + ctx->ph.alpha_c_offset)]};
}

int Qp(const Svac3ReconCtx *ctx, int32_t x, int32_t y) { return ctx->frame.qp_map[svac3_map4(ctx, x, y)]; }

} // namespace

int32_t cal_boundary_strength(const Svac3MvInfo *cur, const Svac3MvInfo *nb)
{
    // Blocks with different numbers of references always get a filtered edge; past this test both
    // sides use equally many.
    const int nc = cur->uses_l0 + cur->uses_l1, nn = nb->uses_l0 + nb->uses_l1;
    if (nc != nn) return 1;
    if (nc < 2) {
        const bool c0 = cur->uses_l0, n0 = nb->uses_l0;
        // Slots are compared whichever list names them, so a block using slot 2 through list 0
        // matches one using slot 2 through list 1, and the vectors then decide.
        const int sc = c0 ? cur->ref_slot_l0 : cur->ref_slot_l1, sn = n0 ? nb->ref_slot_l0 : nb->ref_slot_l1;
        if (sc != sn) return 1;
        return Different(c0 ? cur->mv_l0_x : cur->mv_l1_x, c0 ? cur->mv_l0_y : cur->mv_l1_y,
                         n0 ? nb->mv_l0_x : nb->mv_l1_x, n0 ? nb->mv_l0_y : nb->mv_l1_y);
    }
    if (nb->ref_slot_l0 == cur->ref_slot_l0 && nb->ref_slot_l1 == cur->ref_slot_l1) {
        return Different(cur->mv_l0_x, cur->mv_l0_y, nb->mv_l0_x, nb->mv_l0_y) ||
               Different(cur->mv_l1_x, cur->mv_l1_y, nb->mv_l1_x, nb->mv_l1_y);
    }
    // The same two references in swapped lists: slots 1 and 2 against 2 and 1. The vectors are
    // compared crosswise, so that each pair points into the same picture.
    if (nb->ref_slot_l1 == cur->ref_slot_l0 && nb->ref_slot_l0 == cur->ref_slot_l1) {
        return Different(cur->mv_l0_x, cur->mv_l0_y, nb->mv_l1_x, nb->mv_l1_y) ||
               Different(cur->mv_l1_x, cur->mv_l1_y, nb->mv_l0_x, nb->mv_l0_y);
    }
    return 1;
}

void get_boundary_strength_skip(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int x0, int y0, int size, uint8_t *bs_ver,
                                uint8_t *bs_hor)
{
    get_boundary_strength_rect(ctx, ctu, x0, y0, size, size, bs_ver, bs_hor);
}

void svac3_cu_edge_strengths(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, const Svac3CuRecord &cu, uint8_t *bs_ver,
                             uint8_t *bs_hor)
{
    const Svac3CuShape shape = svac3_cu_shape(cu);
    if (cu.group_split == SVAC3_GROUP_NONE) {
        // A CU (an 8x8 group in the square form counts as one).
        get_boundary_strength_rect(ctx, ctu, cu.x0, cu.y0, shape.width, shape.height, bs_ver, bs_hor);
        return;
    }
    // Each luma-only block sets its own edges where they lie on the 8 grid,
    // its own side judged by the block itself.
    for (int k = 0; k < shape.blocks; ++k) {
        int32_t x, y;
        int sub;
        svac3_group_block(cu, shape, k, &x, &y, &sub);
        if (x >= ctx->frame.width || y >= ctx->frame.height) break;
        get_boundary_strength_rect(ctx, ctu, x, y, shape.block_width, shape.block_height, bs_ver, bs_hor);
    }
}

// Sets only the top and left edges of the block; its right and bottom edges are set by the blocks
// that start there. Entries it does not reach keep their value, so both arrays must be zero before
// the CTU's first block.
void get_boundary_strength_rect(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int x0, int y0, int w, int h,
                                uint8_t *bs_ver, uint8_t *bs_hor)
{
    const bool cross = ctx->sqh.cross_patch_loop_filter_flag != 0;
    const int32_t W = ctx->frame.width, H = ctx->frame.height;
    const int col = (x0 - ctu->xCtb) / 4, row = (y0 - ctu->yCtb) / 4;
    // The top edge counts only off the picture border and on the 8 grid. At the CTU's upper border
    // it is also skipped when the CTU above belongs to another patch and filtering across patches
    // is off.
    if (y0 != 0 && y0 % 8 == 0 && !(y0 == ctu->yCtb && ctu->up_other_patch && !cross)) {
        for (int k = 0; k < w / 4 && x0 + 4 * k < W && col + k < 8; ++k) {
            // The current side's mode and coded tests use the CU's top-left block.
            bs_hor[row * 8 + col + k] = EdgeStrength(ctx, x0, y0, x0 + 4 * k, y0, x0 + 4 * k, y0 - 4);
        }
    }
    if (x0 != 0 && x0 % 8 == 0 && !(x0 == ctu->xCtb && ctu->left_other_patch && !cross)) {
        for (int k = 0; k < h / 4 && y0 + 4 * k < H && row + k < 8; ++k) {
            // bs_ver is stored column by column and bs_hor row by row. For a block at (40, 16) in
            // a CTU at (32, 0), col is 2 and row is 4, so bs_ver starts at 20 and bs_hor at 34.
            bs_ver[col * 8 + row + k] = EdgeStrength(ctx, x0, y0, x0, y0 + 4 * k, x0 - 4, y0 + 4 * k);
        }
    }
}

void deblock_filter(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int xCtb, int yCtb, const uint8_t *bs_ver,
                    const uint8_t *bs_hor)
{
    const Svac3FrameState &f = ctx->frame;
    const int32_t W = f.width, H = f.height;
    const int32_t xEnd = std::min(xCtb + kCtb, W), yEnd = std::min(yCtb + kCtb, H);
    const bool lastCol = xCtb + kCtb >= W;
    const int32_t S = f.luma_stride, Sc = f.chroma_stride;
    // Each CTU row has its own slot of kCtb bytes, of which the first 16 are used: two strengths
    // for each of the eight 4-sample rows.
    uint8_t *carry = f.bs_carry + static_cast<intptr_t>(yCtb / kCtb) * kCtb;
    const Svac3DspFxnTable &d = *ctx->dsp;
    const auto lumaV = svac3_dsp<SVAC3_DSP_DB_LUMA_VER>(d), lumaH = svac3_dsp<SVAC3_DSP_DB_LUMA_HOR>(d);
    const auto chromaV = svac3_dsp<SVAC3_DSP_DB_CHROMA_VER>(d), chromaH = svac3_dsp<SVAC3_DSP_DB_CHROMA_HOR>(d);
    const int offs[2] = {ctx->ph.cb_qp_offset, ctx->ph.cr_qp_offset};
    (void)ctu;

    for (int32_t x = xCtb; x < xEnd; x += 8) {
        if (x == 0) continue;
        for (int32_t y = yCtb; y < yEnd; y += 4) {
            if (!bs_ver[((x - xCtb) / 4) * 8 + (y - yCtb) / 4]) continue;
            const Thresholds t = Luma(ctx, Qp(ctx, x - 1, y), Qp(ctx, x, y));
            lumaV(svac3_plane(ctx, 0, x, y), S, t.beta, t.alpha);
        }
    }
    // Chroma edges lie 16 luma samples apart, which is 8 chroma samples. Each step of 4 luma rows
    // covers 2 chroma lines, as many as one chroma kernel call filters.
    for (int32_t x = xCtb; x < xEnd; x += 16) {
        if (x == 0) continue;
        for (int32_t y = yCtb; y < yEnd; y += 4) {
            if (!bs_ver[((x - xCtb) / 4) * 8 + (y - yCtb) / 4]) continue;
            for (int c = 0; c < 2; ++c) {
                const Thresholds t = Chroma(ctx, Qp(ctx, x - 1, y), Qp(ctx, x, y), offs[c]);
                chromaV(svac3_plane(ctx, c + 1, x / 2, y / 2), Sc, t.beta, t.alpha);
            }
        }
    }
    // Columns left of this CTU are looked up in the carry, where entry 2j is the previous CTU's
    // column 6 and 2j + 1 its column 7.
    const auto hStrength = [&](int32_t x, int32_t j) -> uint8_t {
        if (x == xCtb - 8) return carry[2 * j];
        if (x == xCtb - 4) return carry[2 * j + 1];
        return bs_hor[j * 8 + (x - xCtb) / 4];
    };
    for (int32_t y = yCtb; y < yEnd; y += 8) {
        if (y == 0) continue;
        const int32_t j = (y - yCtb) / 4;
        // The vertical edge at xEnd belongs to the next CTU and changes up to three luma samples
        // to its left, so the last segment has to wait. For a CTU at x = 32 with another to its
        // right, the loop runs over 28 to 56 and leaves 60.
        const int32_t xLast = lastCol ? xEnd : xEnd - 4;
        for (int32_t x = xCtb == 0 ? 0 : xCtb - 4; x < xLast; x += 4) {
            if (!hStrength(x, j)) continue;
            const Thresholds t = Luma(ctx, Qp(ctx, x, y - 1), Qp(ctx, x, y));
            lumaH(svac3_plane(ctx, 0, x, y), S, t.beta, t.alpha);
        }
    }
    for (int32_t y = yCtb; y < yEnd; y += 16) {
        if (y == 0) continue;
        const int32_t j = (y - yCtb) / 4;
        // Chroma holds back 8 luma columns, which are 4 chroma samples, and so uses both carried
        // columns where luma uses only the nearer one.
        const int32_t xLast = lastCol ? W : xEnd - 8;
        for (int32_t x = xCtb == 0 ? 0 : xCtb - 8; x < xLast; x += 4) {
            if (!hStrength(x, j)) continue;
            for (int c = 0; c < 2; ++c) {
                const Thresholds t = Chroma(ctx, Qp(ctx, x, y - 1), Qp(ctx, x, y), offs[c]);
                chromaH(svac3_plane(ctx, c + 1, x / 2, y / 2), Sc, t.beta, t.alpha);
            }
        }
    }
    // Saved only after both horizontal passes, which still read the previous CTU's strengths from
    // the same slot. The first CTU of a row starts at x = 0 and never reads it, so values left
    // from an earlier picture do no harm.
    for (int j = 0; j < 8; ++j) {
        carry[2 * j] = bs_hor[j * 8 + 6];
        carry[2 * j + 1] = bs_hor[j * 8 + 7];
    }
}
