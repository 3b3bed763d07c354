// Test-only CABAC encoder written from the arithmetic encoding process of
// H.265 (InitEncoder, EncodeDecision, EncodeBypass, EncodeTerminate,
// EncodeFlush, RenormE, PutBit), with its own copies of the standard's tables.
#ifndef CORVANEX_TESTS_HEVC_CABAC_TEST_ENCODER_H
#define CORVANEX_TESTS_HEVC_CABAC_TEST_ENCODER_H

#include <cstdint>
#include <vector>

namespace cabactest {

// Table 9-52 / 9-53 of the standard, the encoder's own copies.
inline const uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};
// Next state after a less probable bin: the state falls back, 62 to 38 for instance. State 0 stays
// 0, where EncodeDecision flips valMps instead.
inline const uint8_t kTransIdxLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                  13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                  24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                  33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};
// Climbs one state per more probable bin and stops at 62. State 63 maps to itself in both
// directions, so adaptation neither enters nor leaves it.
inline int TransIdxMps(int p) { return p < 62 ? p + 1 : p; }

// The caller owns and initialises it, with pStateIdx in 0..63 and valMps 0 or 1; EncodeDecision
// updates both in place.
struct Ctx {
    int pStateIdx;
    int valMps;
};

// low_ and range_ hold the current interval, PutBit receives the settled bits and WriteBit packs
// them. Call InitEncoder first and finish with EncodeTerminate(1), the one public call that
// flushes low_.
class TestEncoder {
public:
    // Holds complete bytes only; up to seven more bits wait in cur_ until AlignZero or further
    // writes fill the byte.
    std::vector<uint8_t> bytes;

    // Leaves bytes, cur_ and bitCount_ alone, so arithmetic coding can restart in the same output
    // after a flush.
    void InitEncoder()
    {
        low_ = 0;
        range_ = 510;
        firstBitFlag_ = true;
        bitsOutstanding_ = 0;
    }
    void EncodeDecision(Ctx &c, int bin)
    {
        // Between calls range_ stays in 256..510, so this picks a column from 0 to 3. With 510 in
        // state 0 it is column 3: lps is 240 and 270 remains.
        int q = (range_ >> 6) & 3;
        uint32_t lps = kRangeTabLps[c.pStateIdx][q];
        range_ -= lps;
        if (bin != c.valMps) {
            low_ += range_;
            range_ = lps;
            // State 0 is the least certain, so a miss here swaps the probable value.
            if (c.pStateIdx == 0) {
                c.valMps = 1 - c.valMps;
            }
            c.pStateIdx = kTransIdxLps[c.pStateIdx];
        } else {
            c.pStateIdx = TransIdxMps(c.pStateIdx);
        }
        RenormE();
    }
    void EncodeBypass(int bin)
    {
        // Doubling low_ replaces halving range_, which stays as it is. The limits are therefore
        // twice those in RenormE.
        low_ <<= 1;
        if (bin) {
            low_ += range_;
        }
        if (low_ >= 1024) {
            PutBit(1);
            low_ -= 1024;
        } else if (low_ < 512) {
            PutBit(0);
        } else {
            low_ -= 512;
            bitsOutstanding_++;
        }
    }
    void EncodeTerminate(int bin)
    {
        // The terminating bin owns a fixed 2 of the range. After a 1, InitEncoder must run before
        // the next bin.
        range_ -= 2;
        if (bin) {
            low_ += range_;
            EncodeFlush();
        } else {
            RenormE();
        }
    }
    // Zero bits up to the next byte boundary (the flush wrote the final 1).
    void AlignZero()
    {
        while (bitCount_ != 0) {
            WriteBit(0);
        }
    }
    void WriteBits(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            WriteBit((v >> i) & 1);
        }
    }
    void WriteRawByte(uint8_t b)
    {
        for (int i = 7; i >= 0; i--) {
            WriteBit((b >> i) & 1);
        }
    }

private:
    void EncodeFlush()
    {
        // A range of 2 makes RenormE shift seven times, up to 256, before the last three bits of
        // low_ go out.
        range_ = 2;
        RenormE();
        PutBit((low_ >> 9) & 1);
        WriteBit(((low_ >> 8) & 1));
        WriteBit(1);  // ((low >> 7) & 3) | 1, two bits
    }
    void RenormE()
    {
        // Between 256 and 511 a later carry still decides the bit, so it is only counted. For
        // example low_ 270 and range_ 240 become 28 and 480 with one bit outstanding.
        while (range_ < 256) {
            if (low_ < 256) {
                PutBit(0);
            } else if (low_ >= 512) {
                low_ -= 512;
                PutBit(1);
            } else {
                low_ -= 256;
                bitsOutstanding_++;
            }
            range_ <<= 1;
            low_ <<= 1;
        }
    }
    void PutBit(int b)
    {
        // The first bit after InitEncoder is the spare top position of low_ and has no place in
        // the stream.
        if (firstBitFlag_) {
            firstBitFlag_ = false;
        } else {
            WriteBit(b);
        }
        // Outstanding bits are the inverse of the bit that settles them: b = 1 with two waiting
        // writes 1, 0, 0.
        while (bitsOutstanding_ > 0) {
            WriteBit(1 - b);
            bitsOutstanding_--;
        }
    }
    void WriteBit(int b)
    {
        cur_ = (uint8_t)((cur_ << 1) | (b & 1));
        if (++bitCount_ == 8) {
            bytes.push_back(cur_);
            cur_ = 0;
            bitCount_ = 0;
        }
    }

    uint32_t low_ = 0, range_ = 510;
    bool firstBitFlag_ = true;
    int bitsOutstanding_ = 0;
    uint8_t cur_ = 0;
    int bitCount_ = 0;
};

}  // namespace cabactest

#endif
