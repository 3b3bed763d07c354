// Scan-region coefficient parsing.
#include "entropy/srcc.h"

namespace {

// Region size value of prefix p >= 4, before its suffix.
const uint8_t kRegionBase[14] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96};
const uint8_t kLumaRegionOffset[8] = {0, 0, 0, 3, 6, 10, 15, 21};

int region_value(SbacEngine *sbac, uint32_t *ctx_base, int log2n, bool luma)
{
    int max_prefix = 2 * log2n - 1;  // 3, 5, 7, 9 for N = 4 .. 32
    int shift = luma ? (log2n + 1) >> 2 : log2n < 2 ? 0 : log2n > 4 ? 2 : log2n - 2;
    uint32_t *ctx = ctx_base + (luma ? kLumaRegionOffset[log2n] : 0);
    int p = 0;
    while (p < max_prefix && sbac_decode_bin(sbac, ctx + (p >> shift))) {
        p++;
    }
    if (p <= 3) {
        return p;
    }
    return kRegionBase[p] + (int)sbac_decode_bypass_msb(sbac, (p - 2) >> 1);
}

struct Position {
    int x, y;
    int term;  // position term of the significance and greater-than contexts
};

// Position term shared by the significance and greater-than contexts, from
// comparisons combined as integers: the position is close to random within
// the region, so branches on it mispredict often.
SBAC_INLINE int position_term(int x, int y, int srx, int sry, bool luma, bool intra)
{
    const int dc = (x | y) == 0;
    int r;
    if (!luma) {
        r = 5;
    } else if (!intra) {
        r = 5 + 4 * ((x > (srx >> 1)) | (y > (sry >> 1)));
    } else {
        const int qx = srx >> 2, hx = srx >> 1, tx = (3 * srx) >> 2;
        const int qy = sry >> 2, hy = sry >> 1, ty = (3 * sry) >> 2;
        const int a = x > hx, b = y > hy, na = 1 - a, nb = 1 - b;
        const int c13 = (a & nb & (x <= tx) & (y <= qy)) | (na & b & (y <= ty) & (x <= qx))
                        | (na & nb & (x > qx) & (y > qy));
        const int c9 = a | b;
        r = 5 + 4 * c9 + c13 * (8 - 4 * c9);
    }
    return r - dc * (r - 1);
}

// Set bits among the low five, at most 3: a table, since without -mpopcnt the
// builtin is a library call and this runs per coefficient.
constexpr uint8_t kMin3Count[32] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 3,
                                    1, 2, 2, 3, 2, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3, 3};
inline int min3_count(uint32_t hist) { return kMin3Count[hist & 31u]; }

// Zig-zag order of the region: odd diagonals run down-left, even ones up-right.
int build_scan(Position *scan, int srx, int sry, bool luma, bool intra)
{
    int k = 0;
    for (int d = 0; d <= srx + sry; d++) {
        if (d & 1) {
            int x = d < srx ? d : srx;
            for (; x >= 0 && d - x <= sry; x--) {
                scan[k++] = {x, d - x, position_term(x, d - x, srx, sry, luma, intra)};
            }
        } else {
            int y = d < sry ? d : sry;
            for (; y >= 0 && d - y <= srx; y--) {
                scan[k++] = {d - y, y, position_term(d - y, y, srx, sry, luma, intra)};
            }
        }
    }
    return k;
}

}  // namespace

uint32_t sbac_decode_eg0(SbacEngine *sbac)
{
    int k = 0;
    while (k < 65 && sbac_decode_bypass(sbac) == 0) {
        k++;
    }
    uint64_t v = 0;
    bool saturated = k >= 32;
    for (int i = 0; i < k; i++) {
        uint32_t b = sbac_decode_bypass(sbac);
        if (!saturated) {
            v = (v << 1) | b;
        }
    }
    if (saturated) {
        return 0xFFFFFFFFu;
    }
    v += (1ull << k) - 1;
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)v;
}

SrccRegion srcc_parse_block(SbacEngine *sbac, int log2n, bool luma, bool intra, int16_t *coef)
{
    return srcc_parse_rect(sbac, log2n, log2n, luma, intra, coef);
}

SrccRegion srcc_parse_rect(SbacEngine *sbac, int log2w, int log2h, bool luma, bool intra, int16_t *coef)
{
    const int n = 1 << log2w;
    int srx = region_value(sbac, sbac->ctx + (luma ? CTX_SRX_LUMA : CTX_SRX_CHROMA), log2w, luma);
    int sry = region_value(sbac, sbac->ctx + (luma ? CTX_SRY_LUMA : CTX_SRY_CHROMA), log2h, luma);
    SrccRegion region = {sry * n + srx + 1, (srx + 4) & ~3};

    Position scan[1024];
    int count = build_scan(scan, srx, sry, luma, intra);
    int area = (srx + 1) * (sry + 1);
    uint32_t *sig_ctx = sbac->ctx + (luma ? CTX_SIG_LUMA + (area <= 4 ? 0 : area <= 16 ? 17 : 34)
                                          : CTX_SIG_CHROMA);
    uint32_t *gt_ctx = sbac->ctx + (luma ? CTX_GT_LUMA : CTX_GT_CHROMA);

    uint32_t sig_hist = 0;   // significance of the last five positions, newest in bit 0
    uint32_t gt1_hist = 0;   // last five significant levels: above 1
    uint32_t gt2_hist = 0;   //                               above 2
    uint32_t row_found = 0, col_found = 0;
    bool first_sig = true;

    int last = count - 1;
    for (int group_end = last; group_end >= 0; group_end = (group_end & ~15) - 1) {
        int group_start = group_end & ~15;
        int sig_pos[16];
        int64_t level[16];
        int nsig = 0;
        // Pass 1: significance. The bin's value only feeds counters and
        // flags, so it is folded in by masks instead of a branch.
        for (int i = group_end; i >= group_start; i--) {
            const int x = scan[i].x, y = scan[i].y;
            const uint32_t on_row = y == sry, on_col = x == srx;
            uint32_t sig;
            if (((x == 0) & on_row & !row_found) | ((y == 0) & on_col & !col_found)) {
                sig = 1;
            } else {
                int inc = i == last ? 0 : min3_count(sig_hist) + scan[i].term;
                sig = sbac_decode_bin(sbac, sig_ctx + inc);
            }
            row_found |= on_row & sig;
            col_found |= on_col & sig;
            sig_pos[nsig] = i;  // kept only when significant
            nsig += (int)sig;
            sig_hist = (sig_hist << 1) | sig;
        }
        // Pass 2: greater than one, greater than two. Levels of 3 are listed
        // for the remainders by a mask rather than tested again.
        int rem_pos[16];
        int nrem = 0;
        for (int j = 0; j < nsig; j++) {
            int term = luma ? scan[sig_pos[j]].term : 1;
            int inc1 = first_sig ? 0 : min3_count(gt1_hist) + term;
            const uint32_t gt1 = sbac_decode_bin(sbac, gt_ctx + inc1);
            uint32_t gt2 = 0;
            if (gt1) {
                int inc2 = first_sig ? 0 : min3_count(gt2_hist) + term;
                gt2 = sbac_decode_bin(sbac, gt_ctx + inc2);
            }
            first_sig = false;
            level[j] = 1 + gt1 + gt2;
            rem_pos[nrem] = j;
            nrem += (int)gt2;
            gt1_hist = (gt1_hist << 1) | gt1;
            gt2_hist = (gt2_hist << 1) | gt2;
        }
        // Pass 3: remainders.
        for (int k = 0; k < nrem; k++) {
            level[rem_pos[k]] = 3 + (int64_t)sbac_decode_eg0(sbac);
        }
        // Pass 4: signs.
        for (int j = 0; j < nsig; j++) {
            int64_t v = sbac_decode_bypass(sbac) ? -level[j] : level[j];
            v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
            coef[scan[sig_pos[j]].y * n + scan[sig_pos[j]].x] = (int16_t)v;
        }
    }
    return region;
}
