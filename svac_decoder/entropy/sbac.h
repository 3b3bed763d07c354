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

inline void sbac_read_byte(SbacEngine *sbac)
{
    if (sbac->bstream < sbac->bs_end) {
        sbac->value += (uint32_t)*sbac->bstream++ << sbac->bits;
        sbac->bits -= 8;
    }
}

// Bytes due after a shift of several bits (bits >= 0 means one is due).
inline void sbac_read_bytes(SbacEngine *sbac)
{
    while (sbac->bits >= 0 && sbac->bstream < sbac->bs_end) {
        sbac->value += (uint32_t)*sbac->bstream++ << sbac->bits;
        sbac->bits -= 8;
    }
}

inline int sbac_highest_bit(uint32_t v) { return 31 - __builtin_clz(v); }

inline uint32_t sbac_decode_bin(SbacEngine *sbac, uint32_t *ctx)
{
    uint32_t w = *ctx;
    uint32_t mps = w & 1u;
    uint32_t p2 = (w >> 1) & 1023u;
    uint32_t p1 = (w >> 11) & 1023u;
    uint32_t cnt = (w >> 21) & 31u;
    uint32_t p = (p1 + p2 + 1) >> 1;
    if (p < 6) {
        p = 6;
    }
    uint32_t lps = p >> 2;
    uint32_t rmps = sbac->range - lps;
    uint32_t s = rmps < 256 ? 1u : 0u;
    uint32_t base = rmps | 256u;
    uint32_t t = base << (8 - s);
    bool fast = cnt < sbac->fast_count;
    uint32_t bin;
    if (sbac->value < t) {
        bin = mps;
        sbac->range = base;
        if (s) {
            sbac->value <<= 1;
            sbac->bits += 1;
            if (sbac->bits >= 0) {
                sbac_read_byte(sbac);
            }
        }
        p1 = p1 - (p1 >> (fast ? 3 : 4)) - (p1 >> (fast ? 5 : 6));
        if (cnt == sbac->max_count) {
            p2 = p2 - (p2 >> 6) - (p2 >> 8);
        } else {
            p2 = p1;
        }
        if (cnt == 0) {
            cnt = 1;
        }
    } else {
        bin = 1u - mps;
        uint32_t rlps = (sbac->range << s) - base;
        int n = 8 - sbac_highest_bit(rlps);
        sbac->range = rlps << n;
        sbac->value = (sbac->value - t) << (n + s);
        sbac->bits += n + (int)s;
        sbac_read_bytes(sbac);
        p1 += (uint32_t)cwr2LGS[fast ? 3 : 4];
        if (cnt == sbac->max_count) {
            p2 += 23;
        } else {
            p2 = p1;
            cnt = (cnt + 1) & 31u;
        }
        bool flip = false;
        if (p1 > 1023) {
            p1 = 2047 - p1;
            flip = true;
        }
        if (p2 > 1023) {
            p2 = 2047 - p2;
            flip = true;
        }
        if (flip) {
            mps ^= 1u;
        }
    }
    *ctx = (w & 0xFC000000u) | (cnt & 31u) << 21 | (p1 & 1023u) << 11 | (p2 & 1023u) << 1 | mps;
    return bin;
}

inline uint32_t sbac_decode_bypass(SbacEngine *sbac)
{
    uint32_t t = sbac->range << 7;
    uint32_t bin = 0;
    if (sbac->value >= t) {
        bin = 1;
        sbac->value -= t;
    }
    sbac->value <<= 1;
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
