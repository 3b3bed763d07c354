// MSB-first bit reader with a two-word window; bytes are loaded four at a time.
#include "stream/svac3_bitreader.h"

namespace {

// Serves bits from cur, a 32-bit window topped up by refill, while next holds what a four-byte
// load could not fit. The readers refill when cur runs short, then take_bits shifts the result out
// at the top and advances total. Once the data is used up refill adds nothing and bits_cur goes
// negative, which count_prefix detects for the two Exp-Golomb readers.
void refill(Svac3BitReader *r)
{
    // A negative count from an earlier overrun must return to zero, as the shifts below use
    // bits_cur.
    if (r->bits_cur <= 0) {
        r->cur = 0;
        r->bits_cur = 0;
    }
    // Move what the look-ahead word holds behind the valid bits of cur.
    int take = 32 - r->bits_cur;
    if (take > r->bits_next)
        take = r->bits_next;
    if (take > 0) {
        r->cur |= r->next >> r->bits_cur;
        // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case.
        r->next = take >= 32 ? 0 : r->next << take;
        r->bits_next -= take;
        r->bits_cur += take;
    }
    // Falling short here means next is drained, so the load below may overwrite it.
    if (r->bits_cur >= 32)
        return;
    uint32_t w = 0;
    int n = 0;
    const int left = r->size - r->pos;
    if (left >= 4) {
        const uint8_t *p = r->data + r->pos;
        w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        n = 32;
        r->pos += 4;
    } else if (left > 0) {
        for (int i = 0; i < left; ++i)
            w |= uint32_t(r->data[r->pos + i]) << (24 - 8 * i);
        n = 8 * left;
        r->pos = r->size;
    } else {
        return;
    }
    const int need = 32 - r->bits_cur;
    r->cur |= w >> r->bits_cur;
    if (n > need) {
        r->next = w << need;
        r->bits_next = n - need;
        r->bits_cur = 32;
    } else {
        r->bits_cur += n;
    }
}

uint32_t take_bits(Svac3BitReader *r, int n)
{
    const uint32_t v = n == 32 ? r->cur : r->cur >> (32 - n);
    r->cur = n == 32 ? 0 : r->cur << n;
    r->bits_cur -= n;
    r->total += static_cast<uint32_t>(n);
    return v;
}

// Leading-zero count of an Exp-Golomb code whose first bit (0) was read;
// -1 for an overrun inside the RBSP (total past its end), -2 when the data
// ran out while reading.
int count_prefix(Svac3BitReader *r)
{
    // Counts from the zero the caller has read: 00101 returns 2, and ROZO3RivUeV then adds the
    // last two bits, 3 + 1 = 4.
    int count = 0;
    for (;;) {
        if (r->total > static_cast<uint32_t>(r->size) * 8u)
            return -1;
        ++count;
        uint32_t b = SVAC3DBsRead1Bits(r);
        if (r->bits_cur < 0)
            return -2;
        if (b)
            return count;
    }
}

} // namespace

void ROZO3RivBitStreamInit(Svac3BitReader *r, const uint8_t *data, int32_t size)
{
    r->data = data;
    r->size = size;
    r->pos = 0;
    r->cur = r->next = 0;
    r->bits_cur = r->bits_next = 0;
    r->total = 0;
}

uint32_t SVAC3DBsReadNBits(Svac3BitReader *r, int n)
{
    if (n < 1 || n > 32)
        return 0;
    if (r->bits_cur < n)
        refill(r);
    return take_bits(r, n);
}

uint32_t SVAC3DBsRead1Bits(Svac3BitReader *r)
{
    if (r->bits_cur <= 0)
        refill(r);
    return take_bits(r, 1);
}

uint32_t ROZO3RivUeV(Svac3BitReader *r)
{
    if (SVAC3DBsRead1Bits(r))
        return 0;
    const int count = count_prefix(r);
    if (count == -2) {
        r->bits_cur = 0;
        return SVAC3_UE_INVALID;
    }
    // More than 31 leading zeros cannot be a 32-bit value.
    if (count < 0 || count > 31)
        return SVAC3_UE_INVALID;
    // With 31 zeros the largest result is 0xFFFFFFFE, so a decoded value never equals
    // SVAC3_UE_INVALID.
    return ((1u << count) - 1u) + SVAC3DBsReadNBits(r, count);
}

int32_t SVAC3DSeV(Svac3BitReader *r)
{
    uint32_t k = 0;
    if (!SVAC3DBsRead1Bits(r)) {
        const int count = count_prefix(r);
        if (count == -2 || count > 31)
            return SVAC3_SE_INVALID;
        if (count == -1)
            return -1;
        k = ((1u << count) - 1u) + SVAC3DBsReadNBits(r, count);
    }
    // Odd k is positive, even k zero or negative: 1, 2, 3, 4 become 1, -1, 2, -2.
    if (k & 1u)
        return static_cast<int32_t>((k >> 1) + 1u);
    return -static_cast<int32_t>(k >> 1);
}

int ROZO3RivReadMoreRbspData(Svac3BitReader *r)
{
    if (r->size - r->pos > 1)
        return 1;
    const int bits = r->bits_cur + r->bits_next + 8 * (r->size - r->pos);
    if (bits > 8)
        return 1;
    if (bits < 0)
        return 0;
    if (bits == 0)
        return 0;
    // A copy is read so the real position stays put. Of these last bits, only a one followed by
    // zeros counts as the end: with 3 left, 100 gives 0 and 101 gives 1.
    Svac3BitReader peek = *r;
    const uint32_t v = SVAC3DBsReadNBits(&peek, bits);
    return v == (1u << (bits - 1)) ? 0 : 1;
}

void Svac3BsByteAlign(Svac3BitReader *r)
{
    // total grows even past the end, so at most seven reads are made.
    while (r->total % 8u)
        SVAC3DBsRead1Bits(r);
}

int32_t Svac3BsBytePos(const Svac3BitReader *r) { return static_cast<int32_t>((r->total + 7u) / 8u); }
