// CABAC arithmetic decoder. The value register holds ivlOffset << 17 plus up
// to 16 bits read ahead; a marker bit below the read-ahead bits shows when the
// next byte pair is due (the low 16 bits become zero). Bytes past the end of a
// substream read as zero.
#ifndef CORVANEX_HEVC_CABAC_H
#define CORVANEX_HEVC_CABAC_H

#include <cstdint>

#include "entropy/cabac_tables.h"
#include "entropy/entropy_state.h"

struct SliceHeader;

void CabacStartSubstream(CabacEngine *e, const uint8_t *bytes, int32_t length);
// Finds the first byte after the terminated arithmetic code; with at least n
// bytes from there, *out points at it and decoding restarts n bytes later;
// otherwise *out is null and nothing changes.
void CabacEndSubstream(CabacEngine *e, const uint8_t **out, int32_t n);
void CabacInitContexts(const SliceHeader *sh, CabacEngine *e);
// Context state byte of initValue at the given slice QP.
uint8_t CabacInitState(uint8_t initValue, int32_t sliceQpY);

// The bin decoding below works on any record with the four registers value,
// range, cur and end: the engine itself, or a copy that a hot loop keeps in
// local variables (context writes go through byte pointers, which may alias
// the engine, so the compiler would otherwise reload the registers after
// every bin).
struct CabacRegs {
    uint32_t value;
    uint32_t range;
    const uint8_t *cur;
    const uint8_t *end;
};

inline CabacRegs CabacLoadRegs(const CabacEngine *e) { return {e->value, e->range, e->cur, e->end}; }

inline void CabacStoreRegs(CabacEngine *e, const CabacRegs &r)
{
    e->value = r.value;
    e->range = r.range;
    e->cur = r.cur;
}

template <class E>
inline void CabacRefill(E *e)
{
    // The marker sits at bit 16; the new bytes go below it, the marker to bit 0.
    const uint8_t *p = e->cur;
    if (p + 1 < e->end) {
        e->value += ((uint32_t)p[0] << 9) + ((uint32_t)p[1] << 1) - 0xFFFFu;
        e->cur = p + 2;
    } else {
        // Past the end the bytes read as zero; the position runs on (at most two
        // bytes beyond the end) so that the end of the code is still found.
        e->value += (p < e->end ? ((uint32_t)p[0] << 9) : 0u) - 0xFFFFu;
        e->cur = p < e->end + 2 ? p + 2 : p;
    }
}

// Refill after a shift of several bits: the marker may be anywhere in bits 16..22.
template <class E>
inline void CabacRefillAt(E *e)
{
    int shift = __builtin_ctz(e->value) - 16;
    const uint8_t *p = e->cur;
    uint32_t add;
    if (p + 1 < e->end) {
        add = ((uint32_t)p[0] << 9) + ((uint32_t)p[1] << 1);
        e->cur = p + 2;
    } else {
        add = p < e->end ? (uint32_t)p[0] << 9 : 0u;
        e->cur = p < e->end + 2 ? p + 2 : p;
    }
    e->value += (add - 0xFFFFu) << shift;
}

template <class E>
inline uint32_t CabacDecodeDecision(E *e, uint8_t *ctx)
{
    uint32_t s = *ctx;
    // The state's four LPS ranges load with the context, off the range's
    // chain; the range only picks the byte of its quarter.
    const uint32_t quad = g_acH265DLpsQuad[s];
    const uint32_t lps = (quad >> ((e->range >> 3) & 0x18u)) & 0xFFu;
    uint32_t range = e->range - lps;
    const uint32_t scaled = range << 17;
    // All ones on the least probable symbol; chosen without a branch, as the
    // symbol is close to random.
    const uint32_t lpsMask = 0u - (uint32_t)(e->value >= scaled);
    e->value -= scaled & lpsMask;
    range ^= (range ^ lps) & lpsMask;
    s ^= lpsMask & 0xFFu;
    *ctx = g_acH265DNextState[s];
    // range is at least 2 (the smallest LPS range is 6): the shift brings it
    // back to 256..510.
    const uint32_t shift = (uint32_t)__builtin_clz(range) - 23u;
    e->range = range << shift;
    e->value <<= shift;
    if ((e->value & 0xFFFFu) == 0) {
        CabacRefillAt(e);
    }
    return s & 1u;
}

template <class E>
inline uint32_t CabacDecodeBypass(E *e)
{
    e->value <<= 1;
    if ((e->value & 0xFFFFu) == 0) {
        CabacRefill(e);
    }
    // Bypass bins are close to random: the bin from a mask, not a branch.
    const uint32_t scaled = e->range << 17;
    const uint32_t oneMask = 0u - (uint32_t)(e->value >= scaled);
    e->value -= scaled & oneMask;
    return oneMask & 1u;
}

// n bypass bins, most significant first (n <= 16). The range stays fixed, so
// the scaled range is formed once; each bin is a shift, a compare and a
// masked subtract.
template <class E>
inline uint32_t CabacDecodeBypassBits(E *e, int n)
{
    const uint32_t scaled = e->range << 17;
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        e->value <<= 1;
        if (__builtin_expect((e->value & 0xFFFFu) == 0, 0)) {
            CabacRefill(e);
        }
        const uint32_t oneMask = 0u - (uint32_t)(e->value >= scaled);
        e->value -= scaled & oneMask;
        v = (v << 1) - oneMask;
    }
    return v;
}

inline int32_t CabacDecodeBypassSigned(CabacEngine *e, int32_t value)
{
    return CabacDecodeBypass(e) ? value : -value;
}

// Terminate bin (pcm_flag, end_of_slice_segment_flag, end_of_subset_one_bit).
inline uint32_t CabacDecodeTerminate(CabacEngine *e)
{
    e->range -= 2;
    uint32_t scaled = e->range << 17;
    if (e->value >= scaled) {
        return 1;
    }
    if (e->range < 256) {
        e->range <<= 1;
        e->value <<= 1;
        if ((e->value & 0xFFFFu) == 0) {
            CabacRefill(e);
        }
    }
    return 0;
}

inline uint32_t DecodePcmFlag(CabacEngine *e) { return CabacDecodeTerminate(e); }
inline uint32_t DecodeEndOfSliceFlag(CabacEngine *e) { return CabacDecodeTerminate(e); }

#endif
