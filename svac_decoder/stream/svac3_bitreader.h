// MSB-first bit reader over one NAL unit's RBSP. It never fails: past the end
// it yields zero bits and lets bits_cur go negative, which the Exp-Golomb
// readers turn into their overrun values.
#ifndef CORVANEX_SVAC3_BITREADER_H
#define CORVANEX_SVAC3_BITREADER_H

#include <cstdint>

struct Svac3BitReader {
    const uint8_t *data;
    int32_t size;      // RBSP bytes
    int32_t pos;       // next byte not yet loaded
    uint32_t cur;      // bit window, valid bits left-aligned
    uint32_t next;     // look-ahead word, valid bits left-aligned
    int32_t bits_cur;  // valid bits in cur; negative after an overrun
    int32_t bits_next; // valid bits in next
    uint32_t total;    // bits consumed since init
};

// Overrun results of the Exp-Golomb readers.
constexpr uint32_t SVAC3_UE_INVALID = 0xFFFFFFFFu;
constexpr int32_t SVAC3_SE_INVALID = 0x7FFFFFFF;

void ROZO3RivBitStreamInit(Svac3BitReader *r, const uint8_t *data, int32_t size);
uint32_t SVAC3DBsReadNBits(Svac3BitReader *r, int n);
uint32_t SVAC3DBsRead1Bits(Svac3BitReader *r);
uint32_t ROZO3RivUeV(Svac3BitReader *r);
int32_t SVAC3DSeV(Svac3BitReader *r);
int ROZO3RivReadMoreRbspData(Svac3BitReader *r);
// Reads single bits until total is a multiple of 8.
void Svac3BsByteAlign(Svac3BitReader *r);
// Byte index of the next unread bit (total / 8 rounded up), for handing the
// rest of a patch to the entropy decoder.
int32_t Svac3BsBytePos(const Svac3BitReader *r);

#endif
