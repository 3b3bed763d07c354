// Header bit reader: MSB-first reads through two cache words, Exp-Golomb codes,
// alignment and more_rbsp_data(). Reading past the end yields zero bits.
#ifndef CORVANEX_HEVC_BITREADER_H
#define CORVANEX_HEVC_BITREADER_H

#include <cstdint>

struct H265BitReader {
    const uint8_t *data;
    int32_t size;
    int32_t position;
    uint32_t first;
    uint32_t second;
    int32_t firstCount;
    int32_t secondCount;
    int32_t consumed;
};

void V265UvuBitStreamInit(H265BitReader *r, const uint8_t *data, int32_t size);
void V265UvuBitStreamFillCache(H265BitReader *r);
uint32_t H265DBsReadNBits(H265BitReader *r, int32_t n);
uint32_t H265DBsRead1Bits(H265BitReader *r);
void V265UvuBitSteamSkipNBits(H265BitReader *r, int32_t n);
void V265UvuBitStreamSearchNextByte(H265BitReader *r);
int32_t V265UvuReadMoreRbspData(H265BitReader *r);
uint32_t V265UvuUeV(H265BitReader *r);
int32_t H265DSeV(H265BitReader *r);

// Skips any number of bits (in pieces of at most 32).
void H265DBsSkipBits(H265BitReader *r, int64_t n);
// Bits left in the RBSP (may be negative after reading past the end).
int64_t H265DBsBitsLeft(const H265BitReader *r);

#endif
