/*
 * Serves header syntax from a byte buffer through two 32-bit words: first holds the next bits at
 * its top end, and second holds bits loaded behind them. Reads take from the top of first in
 * H265DBsReadNBits, which calls V265UvuBitStreamFillCache when first is short. The two counts say
 * how many bits of each word are valid, while consumed tracks the bits handed out and drives
 * alignment and H265DBsBitsLeft. V265UvuBitStreamInit must run before anything else.
 */
#include "stream/bitreader.h"

void V265UvuBitStreamInit(H265BitReader *r, const uint8_t *data, int32_t size)
{
    r->data = data;
    r->size = size < 0 ? 0 : size;
    r->position = 0;
    r->first = 0;
    r->second = 0;
    r->firstCount = 0;
    r->secondCount = 0;
    r->consumed = 0;
}

void V265UvuBitStreamFillCache(H265BitReader *r)
{
    int32_t a = r->firstCount;
    uint32_t first = (a <= 0) ? 0u : r->first;
    int32_t sh = a < 0 ? 0 : a;  // a negative count means nothing valid is left in the first word
    if (sh >= 32) {
        return;
    }
    // Bits in second move up behind the sh valid ones in first. A zero sh is handled apart because
    // shifting a 32-bit value by 32 is undefined in C++.
    first |= (sh == 0) ? r->second : (r->second >> sh);
    uint32_t second = (sh == 0) ? 0u : (r->second << (32 - sh));
    int32_t t = sh + r->secondCount;
    if (t > 31) {
        r->first = first;
        r->second = second;
        r->firstCount = 32;
        r->secondCount = t - 32;
        return;
    }
    // With four bytes left, a big-endian word is split at t. If first has 5 bits and second 10, t
    // is 15: 17 bits of the word complete first and 15 stay in second.
    if (r->position < r->size - 3) {
        const uint8_t *p = r->data + r->position;
        uint32_t w = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        r->position += 4;
        first |= (t == 0) ? w : (w >> t);
        second = (t == 0) ? 0u : (w << (32 - t));
        r->first = first;
        r->second = second;
        r->firstCount = 32;
        r->secondCount = t;
        return;
    }
    if (r->position >= r->size) {
        r->first = first;
        r->second = 0;
        r->firstCount = t;
        r->secondCount = 0;
        return;
    }
    int32_t bytes = r->size - r->position;
    uint32_t w = 0;
    for (int32_t i = 0; i < bytes; i++) {
        w |= (uint32_t)r->data[r->position + i] << (24 - 8 * i);
    }
    r->position = r->size;
    first |= (t == 0) ? w : (w >> t);
    second = (t == 0) ? 0u : (w << (32 - t));
    int32_t total = t + 8 * bytes;
    r->first = first;
    r->second = second;
    if (total >= 32) {
        r->firstCount = 32;
        r->secondCount = total - 32;
    } else {
        r->firstCount = total;
        r->secondCount = 0;
    }
}

uint32_t H265DBsReadNBits(H265BitReader *r, int32_t n)
{
    if (n <= 0 || n > 32) {
        return 0;
    }
    if (r->firstCount < n) {
        V265UvuBitStreamFillCache(r);
    }
    uint32_t v = (n == 32) ? r->first : (r->first >> (32 - n));
    if (r->firstCount < n) {
        // Past the end: bits beyond the valid ones read as zero.
        int32_t valid = r->firstCount < 0 ? 0 : r->firstCount;
        uint32_t mask = valid == 0 ? 0u : (0xFFFFFFFFu << (32 - valid));
        v = (n == 32) ? (r->first & mask) : ((r->first & mask) >> (32 - n));
    }
    r->first = (n == 32) ? 0u : (r->first << n);
    // An overrun leaves this negative, which the Exp-Golomb readers test; the next refill counts
    // it as zero.
    r->firstCount -= n;
    r->consumed += n;
    return v;
}

uint32_t H265DBsRead1Bits(H265BitReader *r)
{
    return H265DBsReadNBits(r, 1);
}

void V265UvuBitSteamSkipNBits(H265BitReader *r, int32_t n)
{
    (void)H265DBsReadNBits(r, n);
}

void H265DBsSkipBits(H265BitReader *r, int64_t n)
{
    while (n > 0) {
        int32_t k = n > 32 ? 32 : (int32_t)n;
        // Whole bytes past the caches are skipped directly.
        if (n >= 64 && r->firstCount >= 0 && r->secondCount == 0 && r->firstCount == 0) {
            // At least one byte is left for the ordinary reader: n = 100 jumps 11 bytes and leaves
            // 12 bits.
            int64_t bytes = n / 8 - 1;
            int64_t room = r->size - r->position;
            if (bytes > room) {
                bytes = room;
            }
            if (bytes > 0) {
                r->position += (int32_t)bytes;
                r->consumed += (int32_t)(bytes * 8);
                n -= bytes * 8;
                continue;
            }
        }
        (void)H265DBsReadNBits(r, k);
        n -= k;
    }
}

int64_t H265DBsBitsLeft(const H265BitReader *r)
{
    return (int64_t)r->size * 8 - r->consumed;
}

void V265UvuBitStreamSearchNextByte(H265BitReader *r)
{
    // Distance to the next byte boundary: 13 consumed bits give 3, and 16 give 0.
    int32_t c = (int32_t)((uint32_t)(-r->consumed) & 7u);
    if (c) {
        (void)H265DBsReadNBits(r, c);
    }
}

int32_t V265UvuReadMoreRbspData(H265BitReader *r)
{
    if (r->size - r->position >= 2) {
        return 1;
    }
    int32_t fc = r->firstCount < 0 ? r->firstCount : r->firstCount;
    int32_t n = fc + r->secondCount + 8 * (r->size - r->position);
    if (n > 8) {
        return 1;
    }
    if (n < 0) {
        return 0;
    }
    if (r->firstCount < n) {
        V265UvuBitStreamFillCache(r);
    }
    if (n == 0) {
        return 0;
    }
    // The last bits are peeked, not consumed. A single 1 followed by zeros is just the stop bit:
    // with n = 5, 10000 means no more data.
    uint32_t last = r->first >> (32 - n);
    return last == (1u << (n - 1)) ? 0 : 1;
}

uint32_t V265UvuUeV(H265BitReader *r)
{
    if (H265DBsRead1Bits(r)) {
        return 0;
    }
    int32_t i = 0;
    while ((int64_t)r->consumed <= (int64_t)r->size * 8) {
        uint32_t b = H265DBsRead1Bits(r);
        if (r->firstCount < 0) {
            r->firstCount = 0;
            return 0xFFFFFFFFu;
        }
        i++;
        if (b) {
            if (i >= 32) {
                return 0xFFFFFFFFu;  // prefix beyond 32-bit arithmetic
            }
            // Here i is the number of leading zeros. For 00101, i is 2 and the suffix is 01, so
            // the result is 3 + 1 = 4.
            return ((1u << i) - 1u) + H265DBsReadNBits(r, i);
        }
    }
    return 0xFFFFFFFFu;
}

int32_t H265DSeV(H265BitReader *r)
{
    if (H265DBsRead1Bits(r)) {
        return 0;
    }
    int32_t i = 0;
    while ((int64_t)r->consumed <= (int64_t)r->size * 8) {
        uint32_t b = H265DBsRead1Bits(r);
        if (r->firstCount < 0) {
            r->firstCount = 0;
            return 0x7FFFFFFF;
        }
        i++;
        if (b) {
            if (i >= 32) {
                return 0x7FFFFFFF;
            }
            uint32_t k = (1u << i) + H265DBsReadNBits(r, i);  // codeNum + 1
            int32_t half = (int32_t)(k >> 1);
            // Odd k is negative, even k positive: 00101 gives k = 5 and returns -2, while 00100
            // gives k = 4 and returns 2.
            return (k & 1u) ? -half : half;
        }
    }
    return -1;
}
