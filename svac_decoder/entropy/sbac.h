// SBAC arithmetic decoder: a 9-bit range, a 17-bit value window and a bit
// counter telling when the next byte is due. Every context carries two
// probability estimates and an adaptation counter in one 32-bit word.
// Bytes at or after bs_end are never read: the missing bits count as zeros.
#ifndef CORVANEX_SVAC3_SBAC_H
#define CORVANEX_SVAC3_SBAC_H

#include <cstdint>

#include "common/svac3d_sbac.h"

struct Svac3StreamCtx;

// Entropy engine: allocated once at creation through the memory manager
// (result not looked at: the manager's sticky flag catches a failure).
uint32_t svac3_cabac_init(Svac3StreamCtx *h);
void svac3_sbac_ctx_init(SbacEngine *sbac);  // all contexts to their initial word
void dec_sbac_init(SbacEngine *sbac);        // arithmetic start at bstream
uint32_t decode_patch_end_flag(SbacEngine *sbac);

// Probability increments of an LPS; only entries 3 (fast) and 4 are used.
extern const int16_t cwr2LGS[16];

// Picture-type dependent adaptation speed: type 1 (I) or any other.
void svac3_sbac_set_pic_type(SbacEngine *sbac, int32_t pic_type);
// Points the engine at patch data [begin, end) without starting it.
void svac3_sbac_set_data(SbacEngine *sbac, const uint8_t *begin, const uint8_t *end);

// dec_sbac_init starts decoding at bstream; bytes at or
// past bs_end read as zero and bstream stops at bs_end.

#define SBAC_INLINE inline __attribute__((always_inline))

SBAC_INLINE void sbac_read_byte(SbacEngine *sbac)
{
    if (sbac->bstream < sbac->bs_end) {
        sbac->value += (uint32_t)*sbac->bstream++ << sbac->bits;
        sbac->bits -= 8;
    }
}

// Bytes due after a shift of several bits (bits >= 0 means one is due).
SBAC_INLINE void sbac_read_bytes(SbacEngine *sbac)
{
    while (sbac->bits >= 0 && sbac->bstream < sbac->bs_end) {
        sbac->value += (uint32_t)*sbac->bstream++ << sbac->bits;
        sbac->bits -= 8;
    }
}

inline int sbac_highest_bit(uint32_t v) { return 31 - __builtin_clz(v); }

// a where mask is all ones, b where it is zero.
SBAC_INLINE uint32_t sbac_select(uint32_t mask, uint32_t a, uint32_t b) { return b ^ ((a ^ b) & mask); }

// The MPS and LPS outcomes are both computed and one is picked by a mask: the
// bin's value is close to random, so a branch on it mispredicts often. The MPS
// range (base) always has bit 8 set, so one count of leading zeros gives the
// renormalisation of either path; an MPS never mirrors an estimate (both only
// shrink), so the mirror step applies to both paths unchanged.
SBAC_INLINE uint32_t sbac_decode_bin(SbacEngine *sbac, uint32_t *ctx)
{
    const uint32_t w = *ctx;
    const uint32_t mps = w & 1u;
    const uint32_t p2 = (w >> 1) & 1023u;
    const uint32_t p1 = (w >> 11) & 1023u;
    const uint32_t cnt = (w >> 21) & 31u;
    uint32_t p = (p1 + p2 + 1) >> 1;
    p = p < 6 ? 6 : p;
    const uint32_t range = sbac->range;
    const uint32_t rmps = range - (p >> 2);
    const uint32_t s = rmps < 256 ? 1u : 0u;
    const uint32_t base = rmps | 256u;
    const uint32_t t = base << (8 - s);
    const uint32_t value = sbac->value;
    const uint32_t lps = value >= t ? 1u : 0u;
    const uint32_t mask = 0u - lps;

    const uint32_t rsel = sbac_select(mask, (range << s) - base, base);
    const int n = __builtin_clz(rsel) - 23;
    const int shift = n + (int)s;
    sbac->range = rsel << n;
    sbac->value = (value - (t & mask)) << shift;
    sbac->bits += shift;
    if (sbac->bits >= 0) {
        sbac_read_bytes(sbac);
    }

    const uint32_t fast = cnt < sbac->fast_count ? 1u : 0u;
    const uint32_t max_mask = 0u - (cnt == sbac->max_count ? 1u : 0u);
    const uint32_t sh = 4 - fast;
    const uint32_t p1_mps = p1 - (p1 >> sh) - (p1 >> (sh + 2));
    const uint32_t p1_lps = p1 + (uint32_t)cwr2LGS[4 - fast];
    const uint32_t p2_mps = p2 - (p2 >> 6) - (p2 >> 8);
    const uint32_t p2_lps = p2 + 23;
    uint32_t np1 = sbac_select(mask, p1_lps, p1_mps);
    uint32_t np2 = sbac_select(max_mask, sbac_select(mask, p2_lps, p2_mps), np1);
    const uint32_t cnt_step = sbac_select(mask, (cnt + 1) & 31u, cnt | (cnt == 0 ? 1u : 0u));
    const uint32_t ncnt = sbac_select(max_mask, cnt, cnt_step);
    const uint32_t m1 = 0u - (np1 > 1023 ? 1u : 0u);
    const uint32_t m2 = 0u - (np2 > 1023 ? 1u : 0u);
    np1 = sbac_select(m1, 2047 - np1, np1);
    np2 = sbac_select(m2, 2047 - np2, np2);
    *ctx = (w & 0xFC000000u) | ncnt << 21 | np1 << 11 | np2 << 1 | (mps ^ ((m1 | m2) & 1u));
    return mps ^ lps;
}

SBAC_INLINE uint32_t sbac_decode_bypass(SbacEngine *sbac)
{
    const uint32_t t = sbac->range << 7;
    const uint32_t value = sbac->value;
    const uint32_t bin = value >= t ? 1u : 0u;
    sbac->value = (value - (t & (0u - bin))) << 1;
    sbac->bits += 1;
    if (sbac->bits >= 0) {
        sbac_read_byte(sbac);
    }
    return bin;
}

// n bypass bins, the first the most significant.
inline uint32_t sbac_decode_bypass_msb(SbacEngine *sbac, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        v = (v << 1) | sbac_decode_bypass(sbac);
    }
    return v;
}

// n bypass bins, the first the least significant.
inline uint32_t sbac_decode_bypass_lsb(SbacEngine *sbac, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        v |= sbac_decode_bypass(sbac) << i;
    }
    return v;
}

// decode_patch_end_flag is the terminating bin. After a
// 1 the engine stands on the first byte after the arithmetic code (where PCM
// samples begin): with bits = 0 no further byte is taken.

#endif
