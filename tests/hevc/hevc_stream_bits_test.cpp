// Bit reader (fixed-width reads, Exp-Golomb, alignment, more_rbsp_data,
// reads past the end) and the NAL layer's byte-level steps: start codes,
// emulation prevention, NAL unit header checks.
#include <gtest/gtest.h>

#include "hevc_bitwriter.h"
#include "hevc_stream_util.h"
#include "stream/nal.h"
#include "threads/nal_dispatch.h"

using namespace hevctest;

namespace {

// Packs a string of 0s and 1s into bytes, first character in the top bit, with zeros filling the
// last byte: "010" becomes 0x40.
std::vector<uint8_t> FromBits(const std::string &bits)
{
    std::vector<uint8_t> v((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++) {
        if (bits[i] == '1') {
            v[i / 8] |= (uint8_t)(0x80 >> (i % 8));
        }
    }
    return v;
}

TEST(BitReader, FixedWidthAndAlignment)
{
    const uint8_t d[] = {0xA5, 0x3C};
    H265BitReader r;
    V265UvuBitStreamInit(&r, d, 2);
    // 0xA5 is 10100101, and its first three bits, 101, are 5.
    EXPECT_EQ(H265DBsReadNBits(&r, 3), 5u);
    V265UvuBitStreamSearchNextByte(&r);
    // Alignment moves from bit 3 to bit 8, dropping the other five bits of the first byte.
    EXPECT_EQ(r.consumed, 8);
    EXPECT_EQ(H265DBsReadNBits(&r, 8), 0x3Cu);
    // Past the end: zero bits and a negative count, no failure.
    EXPECT_EQ(H265DBsReadNBits(&r, 8), 0u);
    EXPECT_LT(r.firstCount, 0);
    // n outside 1..32 reads nothing.
    V265UvuBitStreamInit(&r, d, 2);
    EXPECT_EQ(H265DBsReadNBits(&r, 33), 0u);
    EXPECT_EQ(r.consumed, 0);
    EXPECT_EQ(H265DBsReadNBits(&r, 0), 0u);
}

// Compares mixed-width reads with values rebuilt bit by bit from the array, starting from each of
// the eight bit positions within a byte.
TEST(BitReader, ThirtyTwoBitReadsAcrossTheCaches)
{
    std::vector<uint8_t> d;
    // 23 bytes are 184 bits. The widths below add up to 160, so even phase 7 ends at bit 167,
    // inside the data.
    for (int i = 0; i < 23; i++) {
        d.push_back((uint8_t)(i * 37 + 11));
    }
    // Read the bytes back in every phase with mixed widths.
    for (int phase = 0; phase < 8; phase++) {
        H265BitReader r;
        V265UvuBitStreamInit(&r, d.data(), (int32_t)d.size());
        uint64_t acc = 0;
        int accBits = 0;
        size_t byte = 0;
        // Phase 0 skips the read, since a width of 0 is outside the reader's range.
        if (phase) {
            H265DBsReadNBits(&r, phase);
        }
        auto expectBits = [&](int n) {
            // Reference from the byte array.
            uint64_t v = 0;
            // Takes one bit at a time, most significant first, without using the reader, so both
            // sides cannot share a mistake.
            for (int k = 0; k < n; k++) {
                const size_t bit = (size_t)phase + (size_t)accBits + k;
                v = v << 1 | ((d[bit / 8] >> (7 - bit % 8)) & 1);
            }
            accBits += n;
            return v;
        };
        const int widths[] = {32, 1, 17, 32, 5, 32, 9, 32};
        for (int w : widths) {
            // Keeps the reference from indexing past the array if the list of widths is made
            // longer.
            if ((size_t)(phase + accBits + w) > d.size() * 8) {
                break;
            }
            const uint64_t want = expectBits(w);
            EXPECT_EQ(H265DBsReadNBits(&r, w), (uint32_t)want) << "phase " << phase << " width " << w;
        }
        (void)acc;
        (void)byte;
    }
}

TEST(BitReader, ExpGolombTable)
{
    // A code is k zeros, a 1 and k more bits, with the value 2^k - 1 plus those bits: 00111 has k
    // = 2 and gives 3 + 3 = 6.
    struct {
        const char *bits;
        uint32_t ue;
    } ue[] = {{"1", 0}, {"010", 1}, {"011", 2}, {"00100", 3}, {"00111", 6}, {"0001000", 7},
              {"000000000000000011111111111111111", 131070}};
    for (const auto &c : ue) {
        // The extra 1 bit follows the code, so the check on consumed shows that the reader stops
        // exactly at the end of the code.
        const auto d = FromBits(std::string(c.bits) + "1");
        H265BitReader r;
        V265UvuBitStreamInit(&r, d.data(), (int32_t)d.size());
        EXPECT_EQ(V265UvuUeV(&r), c.ue) << c.bits;
        EXPECT_EQ(r.consumed, (int32_t)strlen(c.bits));
    }
    // Signed values take the unsigned code in turns, odd as positive and even as negative: 00110
    // is 5 unsigned and gives 3, while 00101 is 4 and gives -2.
    struct {
        const char *bits;
        int32_t se;
    } se[] = {{"1", 0}, {"010", 1}, {"011", -1}, {"00100", 2}, {"00101", -2}, {"00110", 3}};
    for (const auto &c : se) {
        const auto d = FromBits(c.bits);
        H265BitReader r;
        V265UvuBitStreamInit(&r, d.data(), (int32_t)d.size());
        EXPECT_EQ(H265DSeV(&r), c.se) << c.bits;
    }
    // The writer and the reader agree over the whole 32-bit range.
    BitWriter w;
    // 0xFFFFFFFE is the largest value with 31 leading zeros; 0xFFFFFFFF is kept for invalid codes.
    const uint32_t vals[] = {0, 1, 254, 255, 65535, 0x7FFFFFFEu, 0xFFFFFFFEu};
    for (uint32_t v : vals) {
        w.Ue(v);
    }
    const int32_t svals[] = {0, -1, 1, 1000, -1000, 0x3FFFFFFF, -0x3FFFFFFF};
    for (int32_t v : svals) {
        w.Se(v);
    }
    w.Trailing();
    H265BitReader r;
    V265UvuBitStreamInit(&r, w.Bytes().data(), (int32_t)w.Bytes().size());
    for (uint32_t v : vals) {
        EXPECT_EQ(V265UvuUeV(&r), v);
    }
    for (int32_t v : svals) {
        EXPECT_EQ(H265DSeV(&r), v);
    }
    // After the last value just the trailing bits remain, so a reader that lost or gained a bit on
    // the way would be likely to show here too.
    EXPECT_EQ(V265UvuReadMoreRbspData(&r), 0);
}

TEST(BitReader, InvalidCodesAndReadsPastTheEnd)
{
    // A ue(v) running past the end of a 2-byte RBSP.
    const uint8_t zero2[] = {0x00, 0x00};
    H265BitReader r;
    V265UvuBitStreamInit(&r, zero2, 2);
    // No 1 bit is ever found, as reads past the end give zeros too, so the search for it has to
    // stop by itself.
    EXPECT_EQ(V265UvuUeV(&r), 0xFFFFFFFFu);
    V265UvuBitStreamInit(&r, zero2, 2);
    const int32_t s = H265DSeV(&r);
    // Either value is accepted, so callers should not rely on one particular result for a
    // truncated signed code.
    EXPECT_TRUE(s == 0x7FFFFFFF || s == -1);
    // 32 or more leading zeros: the invalid values, no shift out of range.
    const auto z32 = FromBits(std::string(32, '0') + "1" + std::string(40, '1'));
    V265UvuBitStreamInit(&r, z32.data(), (int32_t)z32.size());
    EXPECT_EQ(V265UvuUeV(&r), 0xFFFFFFFFu);
    V265UvuBitStreamInit(&r, z32.data(), (int32_t)z32.size());
    EXPECT_EQ(H265DSeV(&r), 0x7FFFFFFF);
    const auto z40 = FromBits(std::string(40, '0') + "1" + std::string(48, '1'));
    V265UvuBitStreamInit(&r, z40.data(), (int32_t)z40.size());
    EXPECT_EQ(V265UvuUeV(&r), 0xFFFFFFFFu);
    // 31 leading zeros is still a valid code.
    const auto z31 = FromBits(std::string(31, '0') + "1" + std::string(31, '0'));
    // With 31 zeros and a zero suffix the value is 2^31 - 1, or 0x7FFFFFFF, the smallest of this
    // length.
    V265UvuBitStreamInit(&r, z31.data(), (int32_t)z31.size());
    EXPECT_EQ(V265UvuUeV(&r), 0x7FFFFFFFu);
    // Empty data.
    V265UvuBitStreamInit(&r, zero2, 0);
    // The pointer is valid but the length is 0, so the reader must go by the length and touch no
    // data.
    EXPECT_EQ(V265UvuUeV(&r), 0xFFFFFFFFu);
    EXPECT_EQ(H265DBsReadNBits(&r, 32), 0u);
}

TEST(BitReader, MoreRbspData)
{
    // The answer is 0 when what is left of the last byte is a single 1 followed by zeros. For 0x12
    // 0x80, skipping 8 bits leaves just 0x80 and gives 0, while skipping 4 leaves part of 0x12 and
    // gives 1.
    struct {
        std::vector<uint8_t> d;
        int skipBits;
        int more;
    } cases[] = {
        {{0x80}, 0, 0},         // only the stop bit
        {{0xC0}, 0, 1},         // a data bit before it
        {{0x12, 0x80}, 0, 1},   // two bytes left: more
        {{0x12, 0x80}, 8, 0},
        {{0x12, 0x80}, 4, 1},
        {{0x01}, 7, 0},         // the stop bit is the last bit
        {{0x03}, 6, 1},
        {{0x00}, 0, 1},         // no stop bit at all: not the trailing pattern
    };
    for (const auto &c : cases) {
        H265BitReader r;
        V265UvuBitStreamInit(&r, c.d.data(), (int32_t)c.d.size());
        if (c.skipBits) {
            H265DBsReadNBits(&r, c.skipBits);
        }
        EXPECT_EQ(V265UvuReadMoreRbspData(&r), c.more) << (int)c.d[0] << " skip " << c.skipBits;
    }
}

TEST(NalBytes, EmulationPreventionRemoval)
{
    // Exactly two zeros before a 03 make it an escape byte to be dropped. After three zeros, or
    // after one, the 03 is data and stays. An escape at the very end is dropped too. The expected
    // output leaves out the two header bytes.
    struct {
        std::vector<uint8_t> in, out;
    } cases[] = {
        {{0x40, 0x01, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
        {{0x40, 0x01, 0x00, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}},
        {{0x40, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x00, 0x02}},
        {{0x40, 0x01, 0x00, 0x03, 0x00}, {0x00, 0x03, 0x00}},
        {{0x40, 0x01, 0x05, 0x00, 0x00, 0x03}, {0x05, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> buf = c.in;
        // The output starts at the payload's own place behind the header. This works in place
        // because the result is not longer than the input, so writing does not overtake reading.
        const uint32_t n = ConvertNalUnitToRBSP(buf.data(), (uint32_t)buf.size(), buf.data() + 2);  // in place
        EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 2, buf.begin() + 2 + n), c.out);
    }
    // The writer's escaping and the decoder's removal are inverse over random payloads.
    uint32_t seed = 7;
    for (int k = 0; k < 200; k++) {
        std::vector<uint8_t> payload;
        for (int i = 0; i < 64; i++) {
            // A fixed seed makes each run identical. Values 0 to 3 produce many 00 00 0x runs,
            // which are the ones that need escaping.
            seed = seed * 1103515245u + 12345u;
            payload.push_back((uint8_t)((seed >> 16) % 4));
        }
        // Ends the payload in a non-zero byte, like the stop bit of a real RBSP.
        payload.push_back(0x80);
        std::vector<uint8_t> nal = Nal(1, 0, 1, payload);
        // Drops the four-byte start code, leaving the two header bytes and the escaped payload.
        nal.erase(nal.begin(), nal.begin() + 4);
        const uint32_t n = ConvertNalUnitToRBSP(nal.data(), (uint32_t)nal.size(), nal.data() + 2);
        EXPECT_EQ(std::vector<uint8_t>(nal.begin() + 2, nal.begin() + 2 + n), payload);
    }
}

TEST(NalBytes, StartCodes)
{
    int32_t off, len;
    const uint8_t a[] = {0x11, 0x00, 0x00, 0x01, 0x40, 0x01};
    // The result points to the first zero of the start code, off is its index in the buffer, and
    // len is 3 or 4.
    EXPECT_EQ(FindNalStart(a, sizeof(a), &off, &len), a + 1);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(len, 3);
    const uint8_t b[] = {0x00, 0x00, 0x00, 0x01, 0x40, 0x01};
    // A zero directly before 00 00 01 counts as part of the start code, so the match begins one
    // byte earlier.
    EXPECT_EQ(FindNalStart(b, sizeof(b), &off, &len), b);
    EXPECT_EQ(len, 4);
    const uint8_t c[] = {0x00, 0x00};
    EXPECT_EQ(FindNalStart(c, sizeof(c), &off, &len), nullptr);
    // Without a match the outputs are still written, as -1 and 0.
    EXPECT_EQ(off, -1);
    EXPECT_EQ(len, 0);
    // Past the scan limit only a 3-byte start code at its end is recognised.
    const uint8_t d[] = {0x11, 0x22, 0x00, 0x00, 0x01};
    EXPECT_EQ(FindNalStart(d, sizeof(d), &off, &len), d + 2);
    EXPECT_EQ(len, 3);
    const uint8_t e[] = {0x11, 0x22, 0x33, 0x00, 0x00};
    EXPECT_EQ(FindNalStart(e, sizeof(e), &off, &len), nullptr);
}

TEST(NalHeader, ChecksAndWarnings)
{
    // The type is bits 1 to 6 of b0, the layer id is the last bit of b0 with the top five of b1,
    // and the temporal id is the low three bits of b1 minus 1. So 0x40 0x11 is type 32, layer 2,
    // temporal id 0. Of these cases the layer id alone is refused; the others are accepted with a
    // warning.
    struct {
        uint8_t b0, b1;
        uint32_t code;
        std::vector<std::string> logs;
    } cases[] = {
        {0x40, 0x01, 0, {}},                                  // VPS, layer 0, tid 0
        {0xC0, 0x01, 0, {"IH265D_Decode : The value of forbidden_zero_bit is 1, should be 0!\n"}},
        {0x40, 0x11, 0xF0404006, {"IH265D_Decode : The value of nuh_layer_id is 2, should be equal to 0 or 1!\n"}},
        {0x02, 0x00, 0, {"IH265D_Decode : The value of nuh_temporal_id is -1, should be in the range of 0~6!\n"}},
        {0x26, 0x02, 0, {"IH265D_Decode : The value of nuh_temporal_id is 1,",
                         "it should be equal to 0 when nal_unit_type is in the range of BLA_W_LP~RSV_IRAP_VCL23!\n"}},
        {0x06, 0x01, 0, {"IH265D_Decode : The value of nuh_temporal_id is 0,",
                         "it should not be equal to 0 when nal_unit_type is in the range of TSA_R~STSA_N!\n"}},
        {0x42, 0x02, 0, {"IH265D_Decode : The value of nuh_temporal_id is 1,",
                         "it can not be equal to 0 when nal_type is equal to VPS_NUT or SPS_NUT or EOS_NUT or EOB_NUT!\n"}},
    };
    for (const auto &c : cases) {
        ResetRec(501);
        const uint8_t u[2] = {c.b0, c.b1};
        NalHeader hdr{};
        EXPECT_EQ(DecodeNalUnitHeader(u, &hdr, 501, RecLog), c.code) << (int)c.b0;
        std::vector<std::string> got;
        // Some warnings arrive as two log calls, so the whole list is compared in order.
        for (const auto &l : Rec(501).logs) {
            got.push_back(l.second);
        }
        EXPECT_EQ(got, c.logs) << (int)c.b0 << " " << (int)c.b1;
    }
}

TEST(NalUnit, TrailingZerosAndTinyUnits)
{
    Decoder dec(DefaultParam(502));
    // A unit of three bytes whose last is zero becomes a bare header: an unknown type, no error.
    uint8_t aud[] = {0x46, 0x01, 0x00};
    // The trailing zero is cut off before the unit is parsed, which leaves the two header bytes.
    EXPECT_EQ(DecodeNalUnit(dec.h(), aud, 3, 4), 0u);
    // Every unit type outside the handled ones is reported and skipped.
    ResetRec(502);
    // 0x4C shifted right by one is type 38, the number that appears in the message.
    uint8_t filler[] = {0x4C, 0x01, 0xFF, 0xFF, 0x80};
    EXPECT_EQ(DecodeNalUnit(dec.h(), filler, 5, 3), 0u);
    ASSERT_EQ(Rec(502).logs.size(), 1u);
    EXPECT_EQ(Rec(502).logs[0].second, "IH265D_Decode : The NAL type 38 is not support !\n");
    // End of sequence sets the flag.
    dec.h()->eosFlag = 0;
    uint8_t eos[] = {0x48, 0x01};
    EXPECT_EQ(DecodeNalUnit(dec.h(), eos, 2, 3), 0u);
    EXPECT_EQ(dec.h()->eosFlag, 1);
}

TEST(NalUnit, SeiPayloadsAreSkippedOrKept)
{
    // A prefix SEI: a 3000-byte user-data-unregistered payload (skipped), a 240 payload of 2100 bytes
    // (first 2048 kept, warning), then content light level.
    BitWriter w;
    // Writes an SEI type and size: a 255 byte for each full 255, then the remainder. 3000 becomes
    // eleven bytes of 255 and one of 195.
    auto payload = [&](int type, int size) {
        int t = type;
        while (t >= 255) {
            w.U(255, 8);
            t -= 255;
        }
        w.U((uint64_t)t, 8);
        int s = size;
        while (s >= 255) {
            w.U(255, 8);
            s -= 255;
        }
        w.U((uint64_t)s, 8);
    };
    payload(5, 3000);
    for (int i = 0; i < 3000; i++) {
        // Setting bit 4 keeps each byte at 0x10 or more, so this payload holds no zeros and needs
        // no escape bytes.
        w.U((uint64_t)(i & 0x7F) | 0x10, 8);
    }
    payload(240, 2100);
    for (int i = 0; i < 2100; i++) {
        // Values run from 1 to 251 and repeat, so the expected byte at any index can be computed:
        // index 2047 gives 39 + 1 = 40.
        w.U((uint64_t)(i % 251) + 1, 8);
    }
    payload(144, 4);
    w.U(1000, 16);
    w.U(400, 16);
    w.Trailing();
    std::vector<uint8_t> unit = Nal(39, 0, 1, w.Bytes());
    unit.erase(unit.begin(), unit.begin() + 4);
    Decoder dec(DefaultParam(503));
    ResetRec(503);
    EXPECT_EQ(DecodeNalUnit(dec.h(), unit.data(), (uint32_t)unit.size(), 4), 0u);
    const SeiRecord *s = dec.h()->sei;
    EXPECT_EQ(s->userDataLen, 2048u);
    EXPECT_EQ(s->userData[0], 1);
    EXPECT_EQ(s->userData[2047], (uint8_t)(2047 % 251 + 1));
    // These values come after the cut payload, so they are right only if the 52 bytes that were
    // not kept were skipped as well.
    EXPECT_EQ(s->max_content_light_level, 1000u);
    EXPECT_EQ(s->max_pic_average_light_level, 400u);
    ASSERT_EQ(Rec(503).logs.size(), 1u);
    EXPECT_EQ(Rec(503).logs[0].first, 1);
    EXPECT_EQ(Rec(503).logs[0].second, "IH265D_Decode : Lens of user data is bigger than MAX user data lens!\n");
    // Mastering display and light level alone leave the user-data length untouched (0).
    BitWriter w2;
    // Type 144 and size 4 are both below 255, so one byte each is enough.
    w2.U(144, 8);
    w2.U(4, 8);
    w2.U(10, 16);
    w2.U(20, 16);
    w2.Trailing();
    std::vector<uint8_t> unit2 = Nal(39, 0, 1, w2.Bytes());
    unit2.erase(unit2.begin(), unit2.begin() + 4);
    Decoder dec2(DefaultParam(504));
    EXPECT_EQ(DecodeNalUnit(dec2.h(), unit2.data(), (uint32_t)unit2.size(), 4), 0u);
    EXPECT_EQ(dec2.h()->sei->userDataLen, 0u);
    EXPECT_EQ(dec2.h()->sei->max_content_light_level, 10u);
}

// Finds the start of the second picture in a real stream, decodes up to it, and then hands its
// first slice to the NAL layer twice.
TEST(NalUnit, BoundaryIsReportedOncePerPicture)
{
    const auto d = ReadFile(DataDir() + "/x265_main10.hevc");
    // The second picture's first slice: 2 once, then consumed.
    std::vector<size_t> firsts;
    for (size_t i = 0; i + 5 < d.size(); i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            const int t = (d[i + 3] >> 1) & 0x3F;
            // Types up to 31 are slice data, and the top bit of the first byte after the two-byte
            // header marks the first slice of a picture. firsts therefore holds one header
            // position per picture.
            if (t <= 31 && (d[i + 5] & 0x80)) {
                firsts.push_back(i + 3);
            }
        }
    }
    ASSERT_GE(firsts.size(), 2u);
    Decoder dec(DefaultParam(505));
    // Feed up to the second picture's first slice start code.
    std::vector<uint8_t> head(d.begin(), d.begin() + (long)firsts[1]);
    V265UvuInArgs in{};
    in.pStream = head.data();
    in.uiStreamLen = (uint32_t)head.size();
    V265UvuOutArgs out{};
    // The first picture is not output yet: with no following unit seen, the decoder asks for more
    // input.
    EXPECT_EQ(IH265D_DecodeFrame(dec.h(), &in, &out), 1u);
    EXPECT_EQ(out.eDecodeStatus, IH265D_NEED_MORE_BITS);
    EXPECT_EQ(out.uiBytesUsed, head.size());
    // Begins at the NAL header, since head already ended with this unit's start code.
    std::vector<uint8_t> unit(d.begin() + (long)firsts[1], d.begin() + (long)firsts[1] + 40);
    EXPECT_EQ(DecodeNalUnit(dec.h(), unit.data(), (uint32_t)unit.size(), 3), 2u);
    // The unit is cut at 40 bytes, so its result is left open; the test requires just that the
    // boundary is not reported again.
    EXPECT_NE(DecodeNalUnit(dec.h(), unit.data(), (uint32_t)unit.size(), 3), 2u);
}

}  // namespace
