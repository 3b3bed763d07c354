// Syntax-element binarisations.
#include "entropy/syntax.h"

#include "entropy/srcc.h"

// With two candidates the bins read 1 for left, 01 for up and 00 for none, each bin with its own
// context. A single candidate takes one bin from a separate context, and no candidate takes none.
int decode_sao_merge_mode(SbacEngine *sbac, bool left_ok, bool up_ok)
{
    if (left_ok && up_ok) {
        if (sbac_decode_bin(sbac, &sbac->ctx[CTX_SAO_MERGE_TWO])) {
            return 2;
        }
        return sbac_decode_bin(sbac, &sbac->ctx[CTX_SAO_MERGE_TWO + 1]) ? 1 : 0;
    }
    if (left_ok || up_ok) {
        if (sbac_decode_bin(sbac, &sbac->ctx[CTX_SAO_MERGE_ONE])) {
            return left_ok ? 2 : 1;
        }
    }
    return 0;
}

int decode_sao_mode(SbacEngine *sbac)
{
    if (sbac_decode_bin(sbac, &sbac->ctx[CTX_SAO_MODE])) {
        return 0;
    }
    return sbac_decode_bypass(sbac) ? 1 : 2;
}

namespace {

// Count of bypass 0-bins before a 1-bin, at most max (then no 1-bin follows).
int bypass_unary(SbacEngine *sbac, int max)
{
    int n = 0;
    while (n < max && sbac_decode_bypass(sbac) == 0) {
        n++;
    }
    return n;
}

// Indexed by the unary count 0..7, so the shortest code gives 1 and the next one 0. The outer edge
// offsets thus span -1..6, and the last one, negated, -6..1.
const int8_t kEdgeOuter[8] = {1, 0, 2, -1, 3, 4, 5, 6};

}  // namespace

void decode_sao_offsets(SbacEngine *sbac, int mode, int8_t offsets[4])
{
    if (mode == 1) {
        // A context bin of 1 means zero; otherwise the magnitude is 1..7, followed by a sign bin.
        for (int i = 0; i < 4; i++) {
            if (sbac_decode_bin(sbac, &sbac->ctx[CTX_SAO_OFFSET])) {
                offsets[i] = 0;
                continue;
            }
            int mag = 1 + bypass_unary(sbac, 6);
            offsets[i] = (int8_t)(sbac_decode_bypass(sbac) ? -mag : mag);
        }
        return;
    }
    offsets[0] = kEdgeOuter[bypass_unary(sbac, 7)];
    offsets[1] = (int8_t)bypass_unary(sbac, 1);
    offsets[2] = (int8_t)-bypass_unary(sbac, 1);
    offsets[3] = (int8_t)-kEdgeOuter[bypass_unary(sbac, 7)];
}

int decode_sao_bo_position(SbacEngine *sbac, int *second)
{
    int pos = (int)sbac_decode_bypass_lsb(sbac, 5);
    // The prefix picks a group: k = 1 gives 0..1, k = 2 gives 2..5, k = 3 gives 6..13, and k = 4
    // gives 14 without a suffix. Bins 0, 1 and then 1, 0 give k = 2 and 2 + 2 = 4.
    int k = bypass_unary(sbac, 3) + 1;
    int v = (1 << k) - 2;
    if (k < 4) {
        v += (int)sbac_decode_bypass_msb(sbac, k);
    }
    *second = v;
    return pos;
}

int decode_sao_eo_class(SbacEngine *sbac) { return (int)sbac_decode_bypass_lsb(sbac, 2); }

uint32_t decode_bt_split_flag(SbacEngine *sbac, int log2w, int log2h, int inc)
{
    int sum = log2w + log2h;
    // Three size classes of three contexts each, so inc must stay within 0..2 or it runs into the
    // next class.
    int base = sum > 10 ? 0 : sum >= 9 ? 3 : 6;
    return sbac_decode_bin(sbac, &sbac->ctx[CTX_BT_SPLIT_FLAG + base + inc]);
}

uint32_t decode_split_dir(SbacEngine *sbac, int width, int height)
{
    int idx = width == height ? 0 : width > height ? 1 : 2;
    // The 64x128 and 128x64 shapes get contexts of their own, replacing the general wide and tall
    // ones.
    if ((width == 64 && height == 128) || (width == 128 && height == 64)) {
        idx = width > height ? 3 : 4;
    }
    return sbac_decode_bin(sbac, &sbac->ctx[CTX_SPLIT_DIR + idx]);
}

uint32_t decode_skip_flag(SbacEngine *sbac, int log2w, int log2h, int usable_skip_neighbours)
{
    int idx = log2w + log2h < 6 ? 3 : usable_skip_neighbours;
    return sbac_decode_bin(sbac, &sbac->ctx[CTX_SKIP_FLAG + idx]);
}

uint32_t decode_direct_flag(SbacEngine *sbac, int log2w, int log2h)
{
    // Despite its name this also holds for blocks with a side above 64, which share the second
    // context.
    bool small = log2w + log2h < 6 || log2w > 6 || log2h > 6;
    return sbac_decode_bin(sbac, &sbac->ctx[CTX_DIRECT_FLAG + (small ? 1 : 0)]);
}

int decode_pred_mode(SbacEngine *sbac, int log2w, int log2h, int usable_intra_neighbours)
{
    int idx;
    // Intra neighbours decide the context when there are some; block size matters only when there
    // are none.
    if (usable_intra_neighbours > 0) {
        idx = CTX_PRED_MODE + usable_intra_neighbours;
    } else {
        int sum = log2w + log2h;
        idx = sum >= 9 ? CTX_PRED_MODE : sum >= 7 ? CTX_PRED_MODE + 3 : CTX_PRED_MODE + 4;
    }
    return sbac_decode_bin(sbac, &sbac->ctx[idx]) ? 0 : 1;
}

int decode_cons_mode(SbacEngine *sbac)
{
    return sbac_decode_bin(sbac, &sbac->ctx[CTX_CONS_PRED_MODE]) ? 1 : 2;
}

int decode_skip_idx(SbacEngine *sbac) { return sbac_decode_bin(sbac, &sbac->ctx[CTX_SKIP_IDX]) ? 0 : 3; }

int decode_refidx(SbacEngine *sbac, int active_refs)
{
    int k = 0;
    // Truncated unary: the last index has no closing 1, and with one active reference no bin is
    // read and the result is 0. Contexts repeat from the third bin on.
    while (k < active_refs - 1 && !sbac_decode_bin(sbac, &sbac->ctx[CTX_REFIDX + (k < 2 ? k : 2)])) {
        k++;
    }
    return k;
}

int32_t decode_abs_mvd(SbacEngine *sbac, bool horizontal)
{
    uint32_t *ctx = &sbac->ctx[horizontal ? CTX_MVD_X : CTX_MVD_Y];
    for (int32_t v = 0; v < 3; v++) {
        if (!sbac_decode_bin(sbac, ctx + v)) {
            return v;
        }
    }
    uint32_t b = sbac_decode_bypass(sbac);
    uint32_t e = sbac_decode_eg0(sbac);
    // Tested before doubling, because e can be as large as 0xFFFFFFFF. At the limit, e = 16382
    // gives 32767 + b, so the final clamp is still needed for b = 1.
    if (e > (uint32_t)(SVAC3_MAX_ABS_MVD - 3) / 2) {
        return SVAC3_MAX_ABS_MVD;
    }
    // The bypass bin read first is the low bit: b = 1 and e = 2 give 3 + 4 + 1 = 8.
    int32_t v = 3 + 2 * (int32_t)e + (int32_t)b;
    return v > SVAC3_MAX_ABS_MVD ? SVAC3_MAX_ABS_MVD : v;
}

int32_t decode_intra_dir(SbacEngine *sbac, const int32_t mpm[2])
{
    if (sbac_decode_bin(sbac, &sbac->ctx[CTX_INTRA_MPM_FLAG])) {
        return mpm[sbac_decode_bin(sbac, &sbac->ctx[CTX_INTRA_MPM_IDX]) ? 1 : 0];
    }
    int32_t r = 0;
    for (int i = 0; i < 5; i++) {
        r = (r << 1) | (int32_t)sbac_decode_bin(sbac, &sbac->ctx[CTX_INTRA_BITS + i]);
    }
    r += 32 * (int32_t)sbac_decode_bin(sbac, &sbac->ctx[CTX_INTRA_BIT6]);
    // r counts the modes left after removing both probable ones, so it steps over each. With mpm
    // {0, 24}, r = 22 becomes 23 while r = 23 becomes 25. This relies on mpm[0] being the smaller.
    return r + (r >= mpm[0] ? 1 : 0) + (r + 1 >= mpm[1] ? 1 : 0);
}

int32_t decode_intra_dir_c(SbacEngine *sbac, int32_t luma_mode, int *warn)
{
    *warn = 0;
    if (sbac_decode_bin(sbac, &sbac->ctx[CTX_CHROMA_DM])) {
        return luma_mode;
    }
    int n = 0;
    while (n < 3 && !sbac_decode_bin(sbac, &sbac->ctx[CTX_CHROMA_UNARY])) {
        n++;
    }
    int m = n + 1;
    // k is the slot in kModes that equals the luma mode, or 0 if there is none. That mode is
    // already covered by the flag above, so the candidates from slot k on move up by one: luma 24
    // with n = 1 gives m = 2, then 3, which is mode 12.
    int k = 0;
    if (luma_mode >= SVAC3D_INTRA_LUMA_MODE_NUM + 1) {
        *warn = 1;
    } else if (luma_mode == 0) {
        k = 1;
    } else if (luma_mode == 24) {
        k = 2;
    } else if (luma_mode == 12) {
        k = 3;
    } else if (luma_mode == 2) {
        k = 4;
    }
    if (k != 0 && m >= k) {
        m++;
    }
    static const int32_t kModes[5] = {0, 24, 12, 2};
    // Reached when n = 3 and a slot was skipped; kModes has only four real candidates.
    if (m == 5) {
        *warn = 2;
        return 5;
    }
    return kModes[m - 1];
}

// The first bin's context depends on dqp_count, which is only read here. A 1 means zero; otherwise
// a unary count, a sign bin and an implied 1 follow, so rest bins 0, 0, 1 and sign 1 give -3. The
// cap of 65 bounds the magnitude at 66.
int32_t decode_cu_delta_qp(SbacEngine *sbac)
{
    int first = sbac->dqp_count < 2 ? sbac->dqp_count : 2;
    if (sbac_decode_bin(sbac, &sbac->ctx[CTX_DQP_FIRST + first])) {
        return 0;
    }
    int32_t n = 0;
    while (n < 65 && !sbac_decode_bin(sbac, &sbac->ctx[CTX_DQP_REST])) {
        n++;
    }
    return sbac_decode_bypass(sbac) ? -(n + 1) : n + 1;
}
