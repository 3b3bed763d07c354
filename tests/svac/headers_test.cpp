// Bit reader, NAL layer and headers, each against the test-stream writer: what
// the writer puts in, the parser must give back; what the parser refuses, it
// refuses with its code and message.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "threads/svac3d_handle.h"
#include "stream/svac3_header_parsers.h"
#include "stream/svac3_nal.h"
#include "svac3enc.h"
#include "svac_test_support.h"

using namespace svactest;
using svac3enc::Bytes;

namespace {

// Hands the raw data pointer of b to the reader, so callers keep b in a named variable, or in
// buf_, for as long as they read. A temporary here would leave the reader with a dangling pointer
// if it reads from that buffer.
Svac3BitReader reader_over(const Bytes &b)
{
    Svac3BitReader r;
    ROZO3RivBitStreamInit(&r, b.data(), static_cast<int32_t>(b.size()));
    return r;
}

// ---------------------------------------------------------------- bit reader

TEST(BitReader, WorkedVectors)
{
    {
        // 1000 0000: the single 1 is both the trailing bit and a complete ue code for 0. The query
        // answers 0 and consumes nothing, which is why the ue read after it still finds that bit.
        Bytes b = {0x80};
        auto r = reader_over(b);
        EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 0);
        EXPECT_EQ(ROZO3RivUeV(&r), 0u);
    }
    {
        // 010 is one leading zero, the 1, then one suffix bit of 0, so the value is 2^1 - 1 + 0 =
        // 1 in 3 bits. The final 1 lies in the second byte, so zeros of the first byte still count
        // as data.
        Bytes b = {0x40, 0x80};
        auto r = reader_over(b);
        EXPECT_EQ(ROZO3RivUeV(&r), 1u);
        EXPECT_EQ(r.total, 3u);
        EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 1);
    }
    {
        // 00101 is two leading zeros and the suffix 01, so the code number is 3 + 1 = 4. Even code
        // numbers map to negative values, 4 to -2, and 5 bits are used.
        Bytes b = {0x28};
        auto r = reader_over(b);
        EXPECT_EQ(SVAC3DSeV(&r), -2);
        EXPECT_EQ(r.total, 5u);
    }
    {
        // No 1 bit ends the prefix before the data runs out. The reader then returns the all-ones
        // value, which no valid ue code can produce.
        Bytes b = {0x00};
        auto r = reader_over(b);
        EXPECT_EQ(ROZO3RivUeV(&r), 0xFFFFFFFFu);
    }
    {
        // A request for more than 32 bits does not fit the result. It returns 0 and leaves the
        // position alone, so the following 32-bit read still gets the whole word.
        Bytes b = {0x12, 0x34, 0x56, 0x78};
        auto r = reader_over(b);
        EXPECT_EQ(SVAC3DBsReadNBits(&r, 33), 0u);
        EXPECT_EQ(r.total, 0u);
        EXPECT_EQ(SVAC3DBsReadNBits(&r, 32), 0x12345678u);
    }
    {
        // Reading past the end yields zero bits instead of an error, and bits_cur goes below zero
        // by the number of bits overread, here -8. Callers can detect an overrun from that count,
        // not from the value.
        Bytes b = {0xA5};
        auto r = reader_over(b);
        EXPECT_EQ(SVAC3DBsReadNBits(&r, 8), 0xA5u);
        EXPECT_EQ(SVAC3DBsReadNBits(&r, 8), 0u);
        EXPECT_EQ(r.bits_cur, -8);
    }
}

// The query must tell payload from the trailing 1 and its zero padding at any bit offset, and must
// not move the read position. The later parts of the test cover an exhausted reader and data that
// is not yet loaded.
TEST(BitReader, MoreRbspDataSeesOnlyTheTrailingBits)
{
    // A last byte with its trailing 1 at each position, read up to it.
    for (int used = 0; used < 8; ++used) {
        SCOPED_TRACE(used);
        // For used = 3 the trailing bit is 0x10 and the mask 0xFF00 >> 3 contributes 0xE0, so the
        // byte is 1111 0000: three payload ones, the trailing 1, four zeros.
        const uint8_t last = static_cast<uint8_t>(0x80 >> used);
        // Payload bits (all ones) before the trailing 1, zeros after it.
        Bytes b = {0x5A, static_cast<uint8_t>(last | ((0xFF00 >> used) & 0xFF))};
        auto r = reader_over(b);
        SVAC3DBsReadNBits(&r, 8);
        // With used = 0 the trailing 1 is the first bit of the second byte, so the read point is
        // already right after the first 8 bits.
        if (used)
            SVAC3DBsReadNBits(&r, used);
        EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 0);
        EXPECT_EQ(r.total, static_cast<uint32_t>(8 + used));  // nothing consumed by the test
    }
    // Payload bits left after the read point: more data.
    Bytes b = {0x5A, 0x41};  // 0100 0001: a 1 then the trailing 1
    auto r = reader_over(b);
    SVAC3DBsReadNBits(&r, 8);
    EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 1);
    // This takes 01 and leaves 00 0001. The five zeros before the last 1 are payload, so the
    // answer stays 1 until they are read as well.
    SVAC3DBsReadNBits(&r, 2);
    EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 1);
    SVAC3DBsReadNBits(&r, 5);
    EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 0);
    // Everything consumed, or read past the end: none.
    SVAC3DBsReadNBits(&r, 1);
    EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 0);
    // The position is now beyond the end of the buffer. The answer must remain 0 here, or a loop
    // driven by this query would never stop.
    SVAC3DBsReadNBits(&r, 4);
    EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 0);
    // Two whole bytes not yet loaded: more data without looking.
    Bytes c = {0x00, 0x00, 0x80};
    r = reader_over(c);
    EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 1);
    // Reads across the two-word window at every offset give the bytes back.
    Bytes d;
    // The cast wraps the sums modulo 256. Neighbouring bytes differ by 17, so a read that is off
    // by a byte or a bit shows up in the comparison.
    for (int i = 0; i < 23; ++i)
        d.push_back(static_cast<uint8_t>(0x3C + 17 * i));
    // For a given width n the 184 bits are read in chunks of n and packed again by the writer, so
    // any lost or repeated bit changes the output. With n = 5 there are 36 full reads and a last
    // one of 4 bits. The total is a whole number of bytes, so take() needs no padding.
    for (int n = 1; n <= 32; ++n) {
        r = reader_over(d);
        svac3enc::BitWriter w;
        int left = 23 * 8;
        while (left > 0) {
            const int k = left < n ? left : n;
            w.u(SVAC3DBsReadNBits(&r, k), k);
            left -= k;
        }
        EXPECT_EQ(w.take(), d) << n;
    }
}

// Exp-Golomb codes at the limit of 32 bits. A prefix that is too long must end in a fixed value,
// without a shift by 32 or more, while the longest legal prefix must still decode exactly.
TEST(BitReader, LongPrefixesGiveTheInvalidValuesWithoutOverflow)
{
    // 40 zero bits then a 1 inside the RBSP: more than 31 leading zeros.
    Bytes b(5, 0);
    b.push_back(0x80);
    b.resize(16, 0xFF);
    auto r = reader_over(b);
    EXPECT_EQ(ROZO3RivUeV(&r), 0xFFFFFFFFu);
    // The reader is rebuilt so that the signed read meets the same 40 zeros from bit 0. Its
    // result, 0x7FFFFFFF, is also the largest legal signed value, as the last check of this test
    // shows, so the number alone does not prove an invalid code.
    r = reader_over(b);
    EXPECT_EQ(SVAC3DSeV(&r), 0x7FFFFFFF);
    // 31 leading zeros is still a value: 2^31 - 1 + the 31 bits.
    svac3enc::BitWriter w;
    // 0xFFFFFFFE is the largest codable ue value: adding 1 gives 32 one bits behind 31 zeros. The
    // signed values that follow map to code numbers 0xFFFFFFFE and 0xFFFFFFFD, so they use the
    // same code length.
    w.ue(0xFFFFFFFEu);
    w.se(-0x7FFFFFFF);
    w.se(0x7FFFFFFF);
    Bytes ok = w.take();
    r = reader_over(ok);
    EXPECT_EQ(ROZO3RivUeV(&r), 0xFFFFFFFEu);
    EXPECT_EQ(SVAC3DSeV(&r), -0x7FFFFFFF);
    EXPECT_EQ(SVAC3DSeV(&r), 0x7FFFFFFF);
}

// Mixes fixed-width, unsigned and signed fields in one stream, so a read that consumes the wrong
// number of bits spoils the fields after it. The generator has a fixed seed, which makes a failing
// round repeatable.
TEST(BitReader, RandomFieldSequencesRoundTripWithTheWriter)
{
    std::mt19937 rng(2718);
    for (int round = 0; round < 200; ++round) {
        // kind 0 is a fixed-width field with n bits in u, kind 1 a ue value in u, kind 2 an se
        // value in s. The members a kind does not use stay 0.
        struct Field { int kind; int n; uint32_t u; int32_t s; };
        std::vector<Field> fields;
        svac3enc::BitWriter w;
        const int count = 1 + rng() % 60;
        for (int i = 0; i < count; ++i) {
            Field f{static_cast<int>(rng() % 3), 0, 0, 0};
            if (f.kind == 0) {
                f.n = 1 + rng() % 32;
                // A shift of a 32-bit value by 32 is undefined in C++, so the full width gets its
                // own mask.
                f.u = rng() & (f.n == 32 ? 0xFFFFFFFFu : ((1u << f.n) - 1));
                w.u(f.u, f.n);
            } else if (f.kind == 1) {
                // The random shift spreads the values over all magnitudes. Without it nearly all
                // codes would have the longest prefixes and short ones would hardly be tested.
                f.u = rng() >> (rng() % 32);
                // 0xFFFFFFFF has no ue code, since adding 1 overflows 32 bits, and the reader uses
                // it for invalid input. An ordinary value takes its place.
                if (f.u == 0xFFFFFFFFu)
                    f.u = 7;
                w.ue(f.u);
            } else {
                // A shift of at least 1 keeps the magnitude within 31 bits, so the cast stays
                // positive and the negation cannot overflow.
                f.s = static_cast<int32_t>(rng() >> (1 + rng() % 31)) * (rng() % 2 ? 1 : -1);
                w.se(f.s);
            }
            fields.push_back(f);
        }
        w.trailing_bits();
        Bytes b = w.take();
        auto r = reader_over(b);
        for (size_t i = 0; i < fields.size(); ++i) {
            const Field &f = fields[i];
            if (f.kind == 0) {
                ASSERT_EQ(SVAC3DBsReadNBits(&r, f.n), f.u) << round << ":" << i;
            } else if (f.kind == 1) {
                ASSERT_EQ(ROZO3RivUeV(&r), f.u) << round << ":" << i;
            } else {
                ASSERT_EQ(SVAC3DSeV(&r), f.s) << round << ":" << i;
            }
        }
        // Once the fields are consumed just the trailing bits remain. The query must say so and
        // leave the stop bit in place for the read that follows.
        EXPECT_EQ(ROZO3RivReadMoreRbspData(&r), 0) << round;
        EXPECT_EQ(SVAC3DBsRead1Bits(&r), 1u);
    }
}

// ---------------------------------------------------------------- NAL layer

TEST(NalLayer, EmulationPreventionRoundTripOnZeroHeavyPayloads)
{
    // Emulation prevention puts an extra 0x03 after two zero bytes when the next byte is 3 or
    // less. The test escapes random payloads, checks the escaped form for start codes, and removes
    // the escapes again.
    std::mt19937 rng(99);
    for (int round = 0; round < 500; ++round) {
        Bytes payload(rng() % 300);
        // Three bytes in four are zero and the rest lie in 0 to 4. Runs of zeros before each value
        // that needs an escape are therefore frequent, and 4 covers the first value that needs
        // none.
        for (auto &b : payload)
            b = rng() % 4 ? 0 : static_cast<uint8_t>(rng() % 5);
        Bytes esc = svac3enc::insert_emulation_prevention(payload);
        // No start code can appear inside an escaped payload.
        for (size_t i = 0; i + 3 <= esc.size(); ++i)
            ASSERT_FALSE(esc[i] == 0 && esc[i + 1] == 0 && esc[i + 2] <= 2) << round;
        // The two bytes stand for the NAL header, which the conversion does not count in its
        // result.
        Bytes unit = {0x00, 0x06};
        unit.insert(unit.end(), esc.begin(), esc.end());
        // The output pointer lies inside the input buffer. This in-place use works because
        // removing bytes only shortens the data, so writing cannot overtake reading.
        const uint32_t n = ConvertNalUnitToRBSP(unit.data(), static_cast<uint32_t>(unit.size()), unit.data() + 2);
        ASSERT_EQ(Bytes(unit.begin() + 2, unit.begin() + 2 + n), payload) << round;
    }
}

TEST(NalLayer, RemovalRowsAndStartCodeSearch)
{
    // The rows cover one removal, a 0x03 that is itself payload after an escape, two escapes close
    // together, a 0x03 after a single zero, and an empty payload. In the third row the zero count
    // starts again after the first removal, otherwise the second 0x03 would be judged wrongly.
    struct Row { Bytes in, out; } rows[] = {
        {{0x00, 0x00, 0x03, 0x00}, {0x00, 0x00, 0x00}},
        {{0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}},
        {{0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x00, 0x00, 0x01}},
        {{0x00, 0x03, 0x00}, {0x00, 0x03, 0x00}},
        {{}, {}},
    };
    for (auto &r : rows) {
        Bytes u = {0x1C, 0x07};
        u.insert(u.end(), r.in.begin(), r.in.end());
        const uint32_t n = ConvertNalUnitToRBSP(u.data(), static_cast<uint32_t>(u.size()), u.data() + 2);
        EXPECT_EQ(Bytes(u.begin() + 2, u.begin() + 2 + n), r.out);
    }
    // A unit shorter than its two-byte header has no payload, so the length is 0.
    Bytes u2 = {0x1C};
    EXPECT_EQ(ConvertNalUnitToRBSP(u2.data(), 1, u2.data()), 0u);

    // Both outputs start with values that no check expects, so a search that forgets to write them
    // fails.
    int32_t off = 7;
    uint32_t sc = 9;
    // The three-byte pattern 00 00 01 at position 0 does not count as a start code. The search
    // passes it and stops at the four-byte code at offset 4.
    Bytes s1 = {0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x01, 0x1C};
    EXPECT_EQ(FindNalStart(s1.data(), static_cast<uint32_t>(s1.size()), &off, &sc), s1.data() + 4);
    EXPECT_EQ(off, 4);
    EXPECT_EQ(sc, 4u);
    // Three bytes cannot hold a start code. A failed search also resets the outputs, to -1 and 0,
    // so that results of an earlier search do not survive.
    EXPECT_EQ(FindNalStart(s1.data(), 3, &off, &sc), nullptr);
    EXPECT_EQ(off, -1);
    EXPECT_EQ(sc, 0u);
    // The last possible position is length - 4.
    Bytes s2 = {0x07, 0x00, 0x00, 0x00, 0x01};
    // The code starts at 1, which is 5 - 4, so length 5 just reaches it. With length 4 the last
    // candidate is position 0 and the search fails.
    EXPECT_NE(FindNalStart(s2.data(), 5, &off, &sc), nullptr);
    EXPECT_EQ(FindNalStart(s2.data(), 4, &off, &sc), nullptr);
}

// Gives each test a fresh decoder handle. A test can feed bare header payloads to one parser
// through parse(), or a full byte stream through au(), and then inspect the parsed headers in h.
// Headers persist on the handle, so the order of the calls within a test matters.
class Headers : public ::testing::Test {
protected:
    // Clears the shared allocator and log state before the handle exists, so nothing left by an
    // earlier test is counted.
    void SetUp() override
    {
        Allocator::reset();
        LogCapture::reset();
        // This size is also the limit for sequence headers parsed later: the refusal rows show
        // that 384 wide or 290 tall is rejected.
        Rozo3RivInitParam p = default_params(352, 288);
        ASSERT_EQ(ZM_SVAC3D_Create(&hd_, &p), 0u);
        // hd_ and h refer to the same handle, once as the API's opaque pointer and once as the
        // struct with the parsed headers. A test that creates a new handle has to update both.
        h = static_cast<Rozo3RivHandle *>(hd_);
    }
    // Destroys the handle while the allocator state is still intact, then resets that state: the
    // reverse of the setup.
    void TearDown() override
    {
        ZM_SVAC3D_Destroy(hd_);
        Allocator::reset();
    }
    using Parser = uint32_t (*)(Rozo3RivHandle *, Svac3BitReader *);
    // Takes the payload alone, without start code, NAL header or escapes. The bytes are copied to
    // the member buf_ so that they outlive the call, because the patch test looks at the handle's
    // own reader afterwards.
    uint32_t parse(Parser fn, const Bytes &rbsp)
    {
        buf_ = rbsp;
        Svac3BitReader r = reader_over(buf_);
        return fn(h, &r);
    }
    // This and the next two adapters supply the extra arguments of their decoders, so that the
    // functions fit the Parser type. The patch, SEI and extension decoders already have that shape
    // and are passed directly.
    static uint32_t seq(Rozo3RivHandle *h, Svac3BitReader *r) { return decode_seq_header(h, r, 0, h->LogFxn); }
    static uint32_t pps(Rozo3RivHandle *h, Svac3BitReader *r) { return decode_pps_header(h, r, 0, h->LogFxn); }
    static uint32_t pic(Rozo3RivHandle *h, Svac3BitReader *r) { return decode_pic_header(h, r, 0, h->LogFxn); }
    // Returns the parser's code without checking it, so the refusal tests use it as well.
    uint32_t seq_ok(const svac3enc::SequenceHeader &sh) { return parse(seq, svac3enc::write_sequence_header(sh)); }
    // The whole unit through the NAL layer, as an access unit.
    uint32_t au(const Bytes &stream, Rozo3RivOutArgs *out = nullptr)
    {
        // Takes the output when the caller passes no out, so the decoder gets a valid output
        // structure either way.
        Rozo3RivOutArgs o{};
        Rozo3RivInArgs in{stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
        return ZM_SVAC3D_DecodeAU(hd_, &in, out ? out : &o);
    }
    void *hd_ = nullptr;
    Rozo3RivHandle *h = nullptr;
    Bytes buf_;
};

// Runs units through the access-unit entry point to check the two-byte NAL header: accepted,
// refused and skipped types, then the split of the bits into fields.
TEST_F(Headers, NalHeaderRowsAndTrailingZeroTrim)
{
    // A sequence header unit followed by zero bytes: the zeros are trimmed.
    svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(352, 288);
    Bytes unit = svac3enc::nal_unit(svac3enc::kNalSequenceHeader, svac3enc::write_sequence_header(sh));
    unit.insert(unit.end(), 7, 0x00);
    EXPECT_EQ(au(unit), 0u);
    EXPECT_EQ(h->sqh.valid, 1);
    EXPECT_EQ(h->nal.nal_unit_type, 7);

    // 0x80 in the first byte sets the top bit, with a type that would otherwise be accepted. The
    // other rows have unsupported types, which the log prints as two hexadecimal digits: 13 is
    // type 19.
    struct Row { Bytes unit; const char *log; } rows[] = {
        {{0, 0, 0, 1, 0x80, 0x07, 0x55}, "The value of forbidden_zero_bit is 1, should be 0!\n"},
        {{0, 0, 0, 1, 0x00, 0x09, 0x55}, "unsupport nal_unit_type 09\n"},
        {{0, 0, 0, 1, 0x00, 0x00, 0x55}, "unsupport nal_unit_type 00\n"},
        {{0, 0, 0, 1, 0x00, 0x13, 0x55}, "unsupport nal_unit_type 13\n"},
    };
    for (auto &r : rows) {
        LogCapture::reset();
        // The error flags are cleared before each row, so the flag checked below must have been
        // set by this unit.
        h->error_flag = h->error_flag_set = 0;
        EXPECT_EQ(au(r.unit), SVAC3D_ERR_NAL) << r.log;
        EXPECT_TRUE(LogCapture::contains(r.log, 0)) << r.log;
        EXPECT_EQ(h->error_flag, 1u);
    }
    // Skipped types decode to nothing.
    for (uint8_t t : {11, 15, 16}) {
        Bytes u = {0, 0, 0, 1, 0x00, t, 0x12};
        EXPECT_EQ(au(u), 0u) << int(t);
    }
    // Every header field is parsed from the two bytes.
    Svac3NalHeader nh{};
    // 0111 1111 1110 0111: after the leading 0, seven ones fill the fields of 2, 2, 1 and 2 bits
    // with their largest values. The second byte splits into 111 for field5 and 00111 for type 7.
    const uint8_t hb[2] = {0x7F, 0xE7};
    EXPECT_EQ(ParseNalUnitHeader(h, h->LogFxn, hb, &nh), 0u);
    EXPECT_EQ(nh.forbidden_zero_bit, 0);
    EXPECT_EQ(nh.field1, 3);
    EXPECT_EQ(nh.field2, 3);
    EXPECT_EQ(nh.field3, 1);
    EXPECT_EQ(nh.field4, 3);
    EXPECT_EQ(nh.field5, 7);
    EXPECT_EQ(nh.nal_unit_type, 7);
}

TEST_F(Headers, AccessUnitFraming)
{
    // Start code at 0, units of 10 and 20 bytes: 34 bytes used.
    Bytes s = {0, 0, 0, 1, 0x00, 0x0B};
    s.resize(14, 0x11);
    Bytes tail = {0, 0, 0, 1, 0x00, 0x0B};
    tail.resize(24, 0x22);
    s.insert(s.end(), tail.begin(), tail.end());
    Rozo3RivOutArgs out{};
    EXPECT_EQ(au(s, &out), 0u);
    // 34 is 4 + 10 + 20, one start code and both units, although s itself holds 38 bytes. The two
    // extra leading bytes further down leave this number unchanged.
    EXPECT_EQ(out.uiBytesUsed, 34u);
    EXPECT_EQ(out.eDecodeStatus, 2);
    // Bytes before the first start code are skipped.
    Bytes lead = {0x55, 0x66};
    lead.insert(lead.end(), s.begin(), s.end());
    EXPECT_EQ(au(lead, &out), 0u);
    EXPECT_EQ(out.uiBytesUsed, 34u);
    // No start code; a unit of 0 or 1 bytes.
    EXPECT_EQ(au(Bytes{0x00, 0x00, 0x01, 0x07}), SVAC3D_ERR_ARG);
    // Two start codes in a row enclose a unit of length 0. The call fails even though the unit
    // after it is long enough.
    EXPECT_EQ(au(Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0x00, 0x0B, 0x11}), SVAC3D_ERR_ARG);
    EXPECT_EQ(au(Bytes{0, 0, 0, 1, 0x00}), SVAC3D_ERR_ARG);
}

// Draws random legal values for the variable fields, writes them and compares the parsed structure
// with the source. Derived values, such as sizes in LCUs, are compared with the writer's own
// arithmetic.
TEST_F(Headers, EverySequenceHeaderFieldRoundTrips)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        // Even sizes from 114 to 352 and from 114 to 288, so no picture exceeds the handle's
        // limits and odd sizes, which are refused, do not occur.
        const int w = 114 + 2 * static_cast<int>(rng() % 120), hh = 114 + 2 * static_cast<int>(rng() % 88);
        svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(w, hh);
        sh.level_id = rng() % 256;
        sh.sao_enable_flag = rng() % 2;
        sh.cu_delta_qp_enable_flag = rng() % 2;
        sh.cross_patch_loop_filter_flag = rng() % 2;
        // The parser uses the value modulo 256 and adds 1: a coded 258 gives 2 + 1 = 3 LCU rows,
        // the same as a coded 2.
        sh.patch_height_minus1 = rng() % 4 + (rng() % 2 ? 256 : 0);  // mod 256 is used
        sh.rpl1_index_exist_flag = rng() % 2;
        sh.rpl1_same_as_rpl0_flag = rng() % 2;
        // Stops at 14, because 15 is refused.
        sh.num_ref_default_active_minus1[0] = rng() % 15;
        sh.num_ref_default_active_minus1[1] = rng() % 15;
        sh.min_qt_size_minus2 = rng() % 6;
        // Gives a size of 5 to 7. Lower values fail the check that it must be greater than 4.
        sh.max_bt_size_minus2 = 3 + rng() % 3;
        // Builds a list of zero to four distances between -10 and 29. Since they are not sorted,
        // the deltas between neighbours can be negative as well.
        auto random_set = [&]() {
            std::vector<int> d;
            const int n = rng() % 5;
            for (int i = 0; i < n; ++i)
                d.push_back(static_cast<int>(rng() % 40) - 10);
            return svac3enc::RefPicListSet::from_distances(d);
        };
        sh.rpls_l0.clear();
        sh.rpls_l1.clear();
        const int n0 = rng() % 5, n1 = rng() % 5;
        for (int i = 0; i < n0; ++i)
            sh.rpls_l0.push_back(random_set());
        for (int i = 0; i < n1; ++i)
            sh.rpls_l1.push_back(random_set());
        ASSERT_EQ(seq_ok(sh), 0u) << round << " " << (LogCapture::lines().empty() ? "" : LogCapture::lines().back().text);
        const Svac3SeqHeader &s = h->sqh;
        EXPECT_EQ(s.valid, 1);
        EXPECT_EQ(s.profile_id, 0x30);
        EXPECT_EQ(s.level_id, static_cast<int>(sh.level_id));
        EXPECT_EQ(s.horizontal_size, w);
        EXPECT_EQ(s.vertical_size, hh);
        EXPECT_EQ(s.pic_width_in_luma, static_cast<int>(sh.pic_width_in_luma));
        EXPECT_EQ(s.pic_height_in_luma, static_cast<int>(sh.pic_height_in_luma));
        EXPECT_EQ(s.sao_enable_flag, static_cast<int>(sh.sao_enable_flag));
        EXPECT_EQ(s.cu_delta_qp_enable_flag, static_cast<int>(sh.cu_delta_qp_enable_flag));
        EXPECT_EQ(s.cross_patch_loop_filter_flag, static_cast<int>(sh.cross_patch_loop_filter_flag));
        EXPECT_EQ(s.patch_height_in_lcu, static_cast<int>(sh.patch_height_minus1 % 256) + 1);
        // Rounds up to whole LCUs of 32 samples: for w = 114, 145 / 32 gives 4.
        EXPECT_EQ(s.patch_width_in_lcu, (w + 31) / 32);
        EXPECT_EQ(s.patch_rows, sh.patch_rows());
        EXPECT_EQ(s.rpl1_index_exist_flag, static_cast<int>(sh.rpl1_index_exist_flag));
        EXPECT_EQ(s.num_ref_default_active_minus1[0], static_cast<int>(sh.num_ref_default_active_minus1[0]));
        EXPECT_EQ(s.num_ref_default_active_minus1[1], static_cast<int>(sh.num_ref_default_active_minus1[1]));
        EXPECT_EQ(s.min_qt_size, static_cast<int>(sh.min_qt_size_minus2) + 2);
        EXPECT_EQ(s.max_bt_size, static_cast<int>(sh.max_bt_size_minus2) + 2);
        EXPECT_EQ(s.low_delay, 1);
        EXPECT_EQ(s.pic_width_in_lcu, sh.width_in_lcu());
        EXPECT_EQ(s.pic_height_in_lcu, sh.height_in_lcu());
        EXPECT_EQ(s.pic_width_in_4x4, (static_cast<int>(sh.pic_width_in_luma) + 3) / 4);
        // When the flag is set, list 1 takes over the sets of list 0, so the expected values come
        // from there and the random sets in rpls_l1 must have no effect.
        const auto &l1 = sh.rpl1_same_as_rpl0_flag ? sh.rpls_l0 : sh.rpls_l1;
        ASSERT_EQ(s.rpls_l0_num, static_cast<int>(sh.rpls_l0.size()));
        ASSERT_EQ(s.rpls_l1_num, static_cast<int>(l1.size()));
        for (int l = 0; l < 2; ++l) {
            const auto &sets = l ? l1 : sh.rpls_l0;
            for (size_t i = 0; i < sets.size(); ++i) {
                const Svac3RefPicList &got = l ? s.rpls_l1[i] : s.rpls_l0[i];
                ASSERT_EQ(got.ref_pic_num, static_cast<int>(sets[i].entries.size()));
                // The stream carries differences between neighbouring distances, while the parser
                // stores the distances themselves, so the expected value is a running sum.
                int sum = 0;
                for (size_t k = 0; k < sets[i].entries.size(); ++k) {
                    sum += sets[i].entries[k].value;
                    EXPECT_EQ(got.ref_pics[k], sum);
                    EXPECT_EQ(got.library_flag[k], 0);
                }
            }
        }
    }
}

// A fixed case of the delta rule: 1, 2, -1 add up to the distances 1, 3, 2. The check is made on
// list 1, which also shows that the sets of list 0 were carried over by the same-as flag.
TEST_F(Headers, ListEntriesAccumulateSignedDeltas)
{
    svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(352, 288);
    svac3enc::RefPicListSet set;
    for (int d : {1, 2, -1})
        set.entries.push_back({false, d});
    sh.rpls_l0 = {set, set, set};
    sh.rpl1_same_as_rpl0_flag = 1;
    ASSERT_EQ(seq_ok(sh), 0u);
    ASSERT_EQ(h->sqh.rpls_l1_num, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h->sqh.rpls_l1[i].ref_pic_num, 3);
        EXPECT_EQ(h->sqh.rpls_l1[i].ref_pics[0], 1);
        EXPECT_EQ(h->sqh.rpls_l1[i].ref_pics[1], 3);
        EXPECT_EQ(h->sqh.rpls_l1[i].ref_pics[2], 2);
    }
}

// One way to spoil a valid sequence header, with the expected outcome.
struct SeqRefusal {
    const char *name;
    std::function<void(svac3enc::SequenceHeader &)> edit;
    // Compared with the first logged line. Text that starts with '[' needs to match just the
    // beginning, other text must match in full, and nullptr selects the general marker-bit
    // message.
    const char *log;
    uint32_t code;
};

TEST_F(Headers, EachUnsupportedOrWrongSequenceFieldIsRefused)
{
    using SH = svac3enc::SequenceHeader;
    // A prefix, because the rest of such a message is not compared.
    const char *kAssertFmt = "[decode_seq_header ";
    // Some rows change further fields so that an earlier check does not fire first. Too wide, for
    // instance, also sets the patch width to 12 LCUs to fit 384. The last patch-width row codes 10
    // LCUs, which agrees with the output width of 320 but not with the coded width of 352, or 11
    // LCUs, so it gets past the first width check and fails the second.
    std::vector<SeqRefusal> rows = {
        {"profile", [](SH &s) { s.profile_id = 0x32; }, "profile_id should be 0x30\n", SVAC3D_ERR_SEQ},
        {"h odd", [](SH &s) { s.horizontal_size = 321; s.pic_width_in_luma = 352; }, "horizontal_size should be 2-align\n", SVAC3D_ERR_SEQ},
        {"v odd", [](SH &s) { s.vertical_size = 287; }, "vertical_size should be 2-align\n", SVAC3D_ERR_SEQ},
        {"too wide", [](SH &s) { s.horizontal_size = 384; s.pic_width_in_luma = 384; s.patch_width_minus1 = 11; },
         "width or height out of the maximum value\n", SVAC3D_ERR_SEQ},
        {"too tall", [](SH &s) { s.vertical_size = 290; s.pic_height_in_luma = 304; }, "width or height out of the maximum value\n", SVAC3D_ERR_SEQ},
        {"coded width", [](SH &s) { s.pic_width_in_luma = 360; }, "pic_width_in_luma should be 32-align\n", SVAC3D_ERR_SEQ},
        {"coded height", [](SH &s) { s.pic_height_in_luma = 292; }, "pic_height_in_luma should be 16-align\n", SVAC3D_ERR_SEQ},
        {"output wider than coded", [](SH &s) { s.horizontal_size = 352; s.pic_width_in_luma = 320; s.patch_width_minus1 = 10; },
         "horizontal_size and vertical_size should not exceed the coded size\n", SVAC3D_ERR_SEQ},
        {"output taller than coded", [](SH &s) { s.vertical_size = 288; s.pic_height_in_luma = 272; },
         "horizontal_size and vertical_size should not exceed the coded size\n", SVAC3D_ERR_SEQ},
        {"chroma", [](SH &s) { s.chroma_format = 2; }, "chroma_format should be 1\n", SVAC3D_ERR_SEQ},
        {"precision", [](SH &s) { s.sample_precision = 2; }, "sample_precision = 2 error!\n", SVAC3D_ERR_SEQ},
        {"active", [](SH &s) { s.num_ref_default_active_minus1[1] = 15; },
         "num_ref_default_active_minus1 is 0 and 15, should be less 15\n", SVAC3D_ERR_SEQ},
        {"lcu", [](SH &s) { s.log2_max_cu_width_height_minus2 = 4; }, "log2_max_cu_width_height should be 5\n", SVAC3D_ERR_SEQ},
        {"min cu", [](SH &s) { s.log2_min_cu_size_minus2 = 1; }, "log2_min_cu_size should be 2\n", SVAC3D_ERR_SEQ},
        {"part ratio", [](SH &s) { s.log2_max_part_ratio_minus2 = 2; }, "log2_max_part_ratio should be 3\n", SVAC3D_ERR_SEQ},
        {"split times", [](SH &s) { s.max_split_times_minus6 = 1; }, "max_split_times should be 6\n", SVAC3D_ERR_SEQ},
        {"min qt", [](SH &s) { s.min_qt_size_minus2 = 6; }, "min_qt_size is 8, should be in 3 ~ 7\n", SVAC3D_ERR_SEQ},
        {"max bt range", [](SH &s) { s.max_bt_size_minus2 = 6; }, "max_bt_size is 8, should be in 2 ~ 7\n", SVAC3D_ERR_SEQ},
        {"max bt small", [](SH &s) { s.max_bt_size_minus2 = 2; }, "log2_max_bt_size should be greater than 4\n", SVAC3D_ERR_SEQ},
        {"eqt", [](SH &s) { s.log2_max_eqt_size_minus3 = 1; }, "log2_max_eqt_size should be 3\n", SVAC3D_ERR_SEQ},
        {"wq", [](SH &s) { s.weight_quant_flag = 1; }, "unsupport weight_quant\n", SVAC3D_ERR_SEQ},
        {"st", [](SH &s) { s.st_flag = 1; }, "unsupport st\n", SVAC3D_ERR_SEQ},
        {"alf", [](SH &s) { s.alf_flag = 1; }, "unsupport alf\n", SVAC3D_ERR_SEQ},
        {"affine", [](SH &s) { s.affine_flag = 1; }, "unsupport affine\n", SVAC3D_ERR_SEQ},
        {"smvd", [](SH &s) { s.smvd_flag = 1; }, "unsupport smvd\n", SVAC3D_ERR_SEQ},
        {"amvr", [](SH &s) { s.amvr_flag = 1; }, "unsupport amvr\n", SVAC3D_ERR_SEQ},
        {"hmvp", [](SH &s) { s.hmvp_cand = 3; }, "unsupport hmvp_cand\n", SVAC3D_ERR_SEQ},
        {"umve", [](SH &s) { s.umve_flag = 1; }, "unsupport umve\n", SVAC3D_ERR_SEQ},
        {"ipf", [](SH &s) { s.ipf_flag = 1; }, "unsupport ipf\n", SVAC3D_ERR_SEQ},
        {"tscpm", [](SH &s) { s.tscpm_flag = 1; }, "unsupport tscpm\n", SVAC3D_ERR_SEQ},
        {"dt", [](SH &s) { s.dt_flag = 1; }, "unsupport dt\n", SVAC3D_ERR_SEQ},
        {"pbt", [](SH &s) { s.pbt_flag = 1; }, "unsupport pbt\n", SVAC3D_ERR_SEQ},
        {"pmc", [](SH &s) { s.pmc_flag = 1; }, "unsupport pmc\n", SVAC3D_ERR_SEQ},
        {"iip", [](SH &s) { s.iip_flag = 1; }, "unsupport iip\n", SVAC3D_ERR_SEQ},
        {"sawp", [](SH &s) { s.sawp_flag = 1; }, "unsupport sawp\n", SVAC3D_ERR_SEQ},
        {"mipf", [](SH &s) { s.mipf_enable_flag = 0; }, "mipf_enable_flag should be 1\n", SVAC3D_ERR_SEQ},
        {"awp", [](SH &s) { s.awp_flag = 1; }, "unsupport awp\n", SVAC3D_ERR_SEQ},
        {"tmvp", [](SH &s) { s.tmvp_enable_flag = 0; }, "tmvp_enable_flag should be 1\n", SVAC3D_ERR_SEQ},
        {"sbtmvp", [](SH &s) { s.sbtmvp_flag = 1; }, "unsupport sbtmvp\n", SVAC3D_ERR_SEQ},
        {"etmvp", [](SH &s) { s.etmvp_flag = 1; }, "unsupport etmvp\n", SVAC3D_ERR_SEQ},
        {"dmvr", [](SH &s) { s.dmvr_flag = 1; }, "unsupport dmvr\n", SVAC3D_ERR_SEQ},
        {"bio", [](SH &s) { s.bio_flag = 1; }, "unsupport bio\n", SVAC3D_ERR_SEQ},
        {"bgc", [](SH &s) { s.bgc_flag = 1; }, "unsupport bgc\n", SVAC3D_ERR_SEQ},
        {"inter_pf", [](SH &s) { s.inter_pf_flag = 1; }, "unsupport inter_pf\n", SVAC3D_ERR_SEQ},
        {"inter_pc", [](SH &s) { s.inter_pc_flag = 1; }, "unsupport inter_pc\n", SVAC3D_ERR_SEQ},
        {"obmc", [](SH &s) { s.obmc_flag = 1; }, "unsupport obmc\n", SVAC3D_ERR_SEQ},
        {"sbt", [](SH &s) { s.sbt_flag = 1; }, "unsupport sbt\n", SVAC3D_ERR_SEQ},
        {"ist", [](SH &s) { s.ist_flag = 1; }, "unsupport ist\n", SVAC3D_ERR_SEQ},
        {"srcc", [](SH &s) { s.srcc_enable_flag = 0; }, "srcc_enable_flag should be 1\n", SVAC3D_ERR_SEQ},
        {"mcabac", [](SH &s) { s.mcabac_enable_flag = 0; }, "mcabac_enable_flag should be 1\n", SVAC3D_ERR_SEQ},
        {"dbr", [](SH &s) { s.dbr_flag = 1; }, "unsupport dbr\n", SVAC3D_ERR_SEQ},
        {"esao", [](SH &s) { s.esao_flag = 1; }, "unsupport esao\n", SVAC3D_ERR_SEQ},
        {"ccsao", [](SH &s) { s.ccsao_flag = 1; }, "unsupport ccsao\n", SVAC3D_ERR_SEQ},
        {"ref_colocated", [](SH &s) { s.ref_colocated_flag = 1; }, "unsupport ref_colocated\n", SVAC3D_ERR_SEQ},
        {"stable", [](SH &s) { s.stable_patch_flag = 0; }, "stable_patch_flag should be 1\n", SVAC3D_ERR_SEQ},
        {"uniform", [](SH &s) { s.uniform_patch_flag = 0; }, "uniform_patch_flag should be 1\n", SVAC3D_ERR_SEQ},
        {"patch width", [](SH &s) { s.patch_width_minus1 = 9; }, "patch_width should equal to pic_width\n", SVAC3D_ERR_SEQ},
        {"patch width of the coded size",
         [](SH &s) { s.horizontal_size = 320; s.pic_width_in_luma = 352; s.patch_width_minus1 = 9; },
         "patch width should be the picture width in LCUs\n", SVAC3D_ERR_SEQ},
        {"marker", [](SH &s) { s.marker_bit = 0; }, nullptr, SVAC3D_ERR_SEQ},
        {"rpls_l0_num", [](SH &s) { s.rpls_l0_num = 64; }, kAssertFmt, SVAC3D_ERR_SEQ},
        {"rpls_l1_num", [](SH &s) { s.rpl1_same_as_rpl0_flag = 0; s.rpls_l1_num = 64; }, kAssertFmt, SVAC3D_ERR_SEQ},
        {"ref_pic_num", [](SH &s) { s.rpls_l0[0].ref_pic_num = 17; }, "[dec_eco_rlp ", SVAC3D_ERR_SEQ},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        svac3enc::SequenceHeader sh = svac3enc::make_sequence_header(352, 288);
        // A valid header is accepted first, so sqh.valid is 1 before the bad one arrives. The
        // later check for 0 then proves that a refusal drops the previous header.
        ASSERT_EQ(seq_ok(sh), 0u);
        LogCapture::reset();
        row.edit(sh);
        EXPECT_EQ(seq_ok(sh), row.code);
        EXPECT_EQ(h->sqh.valid, 0);
        ASSERT_FALSE(LogCapture::lines().empty());
        // Just the first line is compared, since callers further up may log the same failure
        // again.
        const LogLine &first = LogCapture::lines().front();
        EXPECT_EQ(first.level, 0);
        if (row.log && row.log[0] == '[')
            EXPECT_EQ(first.text.rfind(row.log, 0), 0u) << first.text;
        else if (row.log)
            EXPECT_EQ(first.text, row.log);
        else
            EXPECT_NE(first.text.find("decode_seq_header error: ret = 0"), std::string::npos) << first.text;
    }
}

TEST_F(Headers, SequenceHeaderEdgeValues)
{
    // 1920 x 1080 coded as 1920 x 1088 in a handle created for 1920 x 1080.
    ZM_SVAC3D_Destroy(hd_);
    Rozo3RivInitParam p = default_params(1920, 1080);
    ASSERT_EQ(ZM_SVAC3D_Create(&hd_, &p), 0u);
    h = static_cast<Rozo3RivHandle *>(hd_);
    auto sh = svac3enc::make_sequence_header(1920, 1080, 1920, 1088);
    ASSERT_EQ(seq_ok(sh), 0u);
    // 1088 / 32 is exactly 34.
    EXPECT_EQ(h->sqh.pic_height_in_lcu, 34);
    // min_qt_size coded 0 (size 2) passes; a patch width ue of 259 is 4 LCUs.
    sh = svac3enc::make_sequence_header(120, 120);
    sh.min_qt_size_minus2 = 0;
    sh.patch_width_minus1 = 259;
    EXPECT_EQ(seq_ok(sh), 0u);
    EXPECT_EQ(h->sqh.patch_width_in_lcu, 4);
}

// A PPS depends on a sequence header, so the first call, made before one exists, must fail. The
// loops then try the 16 flag combinations, and the rows after them check that a refused PPS also
// clears the stored one.
TEST_F(Headers, PpsFieldsRoundTripAndRefusals)
{
    // Without a sequence header.
    EXPECT_EQ(parse(pps, svac3enc::write_pps({}, svac3enc::make_sequence_header(352, 288))), SVAC3D_ERR_PPS);
    EXPECT_TRUE(LogCapture::contains("The sqh that current pps refered is not exist!\n", 0));
    auto sh = svac3enc::make_sequence_header(352, 288);
    // Switched on at sequence level so that the PPS cases below can use cu_delta_qp_flag.
    sh.cu_delta_qp_enable_flag = 1;
    ASSERT_EQ(seq_ok(sh), 0u);
    for (int fixed = 0; fixed < 2; ++fixed)
        for (int dq = 0; dq < 2; ++dq)
            for (int lfd = 0; lfd < 2; ++lfd)
                for (int lfp = 0; lfp < 2; ++lfp) {
                    svac3enc::Pps pp;
                    pp.fixed_pic_qp_flag = fixed;
                    pp.cu_delta_qp_flag = dq;
                    pp.loop_filter_disable_flag = lfd;
                    pp.loop_filter_parameter_flag = lfp;
                    ASSERT_EQ(parse(pps, svac3enc::write_pps(pp, sh)), 0u);
                    EXPECT_EQ(h->pps.valid, 1);
                    EXPECT_EQ(h->pps.fixed_pic_qp_flag, fixed);
                    // A fixed picture QP overrides the delta flag: the parsed value is 0 even when
                    // dq is 1, and the group size stays 0 with it. It becomes 4 just for fixed = 0
                    // and dq = 1.
                    EXPECT_EQ(h->pps.cu_delta_qp_flag, fixed ? 0 : dq);
                    EXPECT_EQ(h->pps.log2_cu_qp_group_size, !fixed && dq ? 4 : 0);
                    EXPECT_EQ(h->pps.loop_filter_disable_flag, lfd);
                    // A disabled loop filter leaves no parameters to signal, so this flag reads as
                    // 0 whatever the test asked for.
                    EXPECT_EQ(h->pps.loop_filter_parameter_flag, lfd ? 0 : lfp);
                }
    // The first row codes a group size of 2 + 3 = 5 where 4 is required. A null log means the
    // marker-bit message, which is searched for by its text.
    struct Row { std::function<void(svac3enc::Pps &)> edit; const char *log; } rows[] = {
        {[](svac3enc::Pps &p) { p.fixed_pic_qp_flag = 0; p.cu_delta_qp_flag = 1; p.log2_cu_qp_group_size_minus3 = 2; },
         "log2_cu_qp_group should be 4\n"},
        {[](svac3enc::Pps &p) { p.loop_filter_disable_flag = 0; p.loop_filter_type = 1; }, "loop_fitler_type should be 0\n"},
        {[](svac3enc::Pps &p) { p.marker_bit = 0; }, nullptr},
    };
    for (auto &r : rows) {
        LogCapture::reset();
        svac3enc::Pps pp;
        r.edit(pp);
        EXPECT_EQ(parse(pps, svac3enc::write_pps(pp, sh)), SVAC3D_ERR_PPS);
        EXPECT_EQ(h->pps.valid, 0);
        ASSERT_FALSE(LogCapture::lines().empty());
        if (r.log)
            EXPECT_EQ(LogCapture::lines()[0].text, r.log);
        else
            EXPECT_NE(LogCapture::lines()[0].text.find("decode_pps_header error: ret = 0"), std::string::npos);
    }
}

// Adds an accepted sequence header and PPS, which picture and patch headers need. The members sh
// and pp must match what the handle has parsed, because the writer uses them to lay out the later
// headers. A test that changes one has to parse it again.
class PictureHeaders : public Headers {
protected:
    void SetUp() override
    {
        Headers::SetUp();
        sh = svac3enc::make_sequence_header(352, 288);
        // Two stored lists of different length, so the index in the picture header can be told
        // from the number of references that comes back.
        sh.rpls_l0 = {svac3enc::RefPicListSet::from_distances({1}), svac3enc::RefPicListSet::from_distances({1, 2})};
        ASSERT_EQ(seq_ok(sh), 0u);
        // With the filter on and its parameters signalled, the picture header's alpha and beta
        // offsets can be tested.
        pp.loop_filter_disable_flag = 0;
        pp.loop_filter_parameter_flag = 1;
        ASSERT_EQ(parse(Headers::pps, svac3enc::write_pps(pp, sh)), 0u);
    }
    // Returns the code unchecked. The bytes are laid out by the current sh and pp, not by what the
    // handle holds.
    uint32_t pic_ok(const svac3enc::PictureHeader &ph) { return parse(pic, svac3enc::write_picture_header(ph, sh, pp)); }
    svac3enc::SequenceHeader sh;
    svac3enc::Pps pp;
};

TEST_F(PictureHeaders, FieldsRoundTrip)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 100; ++round) {
        svac3enc::PictureHeader ph;
        ph.doi = round;  // increasing: no wrap here
        ph.picture_coding_type = rng() % 2 ? svac3enc::kPictureP : svac3enc::kPictureI;
        const bool p = ph.picture_coding_type == svac3enc::kPictureP;
        ph.field32 = rng();
        ph.time_code_flag = rng() % 2;
        ph.time_code = rng() & 0xFFFFFF;
        ph.ref_pic_list_sps_flag[0] = rng() % 2;
        ph.rpl_idx[0] = rng() % 2;
        // Distances 1 and 3 differ from the stored 1 and 2, so the second entry reveals whether
        // the list came from the picture or from the sequence header.
        ph.rpl[0] = svac3enc::RefPicListSet::from_distances({1, 3});
        ph.num_ref_idx_active_override_flag = rng() % 2;
        ph.num_ref_active_minus1 = rng() % 3;
        ph.picture_qp = rng() % 128;
        ph.alpha_offset = static_cast<int>(rng() % 17) - 8;
        ph.beta_offset = static_cast<int>(rng() % 17) - 8;
        ph.chroma_qp_offset_disable_flag = rng() % 2;
        ph.cb_qp_offset = static_cast<int>(rng() % 21) - 10;
        ph.cr_qp_offset = static_cast<int>(rng() % 21) - 10;
        ASSERT_EQ(pic_ok(ph), 0u) << round;
        const Svac3PicHeader &g = h->ph;
        EXPECT_EQ(g.valid, 1);
        EXPECT_EQ(g.doi, round);
        EXPECT_EQ(g.picture_type, ph.picture_coding_type);
        EXPECT_EQ(g.display_index, round);
        EXPECT_EQ(g.picture_qp, static_cast<int>(ph.picture_qp));
        EXPECT_EQ(g.alpha_c_offset, ph.alpha_offset);
        EXPECT_EQ(g.beta_offset, ph.beta_offset);
        EXPECT_EQ(g.cb_qp_offset, ph.chroma_qp_offset_disable_flag ? 0 : ph.cb_qp_offset);
        EXPECT_EQ(g.cr_qp_offset, ph.chroma_qp_offset_disable_flag ? 0 : ph.cr_qp_offset);
        // Index 1 selects the stored list of two entries and index 0 the one with a single entry.
        // A list coded in the picture has two, and its index is reported as -1.
        const int num = ph.ref_pic_list_sps_flag[0] ? (ph.rpl_idx[0] ? 2 : 1) : 2;
        EXPECT_EQ(g.rpl_l0_idx, ph.ref_pic_list_sps_flag[0] ? static_cast<int>(ph.rpl_idx[0]) : -1);
        EXPECT_EQ(g.rpl_l0.ref_pic_num, num);
        EXPECT_EQ(g.rpl_l0.ref_pics[0], 1);
        if (num == 2) {
            EXPECT_EQ(g.rpl_l0.ref_pics[1], ph.ref_pic_list_sps_flag[0] ? 2 : 3);
        }
        // The reference's order count is the picture's own minus the distance of 1, so it is -1 in
        // round 0 and not wrapped.
        EXPECT_EQ(g.rpl_doi_l0[0], round - 1);
        const int active = !p ? 0 : ph.num_ref_idx_active_override_flag ? static_cast<int>(ph.num_ref_active_minus1) + 1 : 1;
        EXPECT_EQ(g.num_ref_idx_active[0], active);
        EXPECT_EQ(g.num_ref_idx_active[1], 0);
        EXPECT_EQ(h->sbac->fast_count, p ? 3 : 0);
        EXPECT_EQ(h->sbac->max_count, p ? 16 : 8);
    }
}

// The coded count has 8 bits. When it falls from 255 to 0 the parser starts a new cycle and adds
// 256: 1 * 256 + 0 = 256. The cycle is kept on the handle between calls, so the pictures must be
// parsed in this order.
TEST_F(PictureHeaders, DoiWrapContinuesTheDisplayIndex)
{
    const int dois[] = {254, 255, 0, 1};
    const int display[] = {254, 255, 256, 257};
    for (int i = 0; i < 4; ++i) {
        svac3enc::PictureHeader ph;
        ph.doi = dois[i];
        ASSERT_EQ(pic_ok(ph), 0u);
        EXPECT_EQ(h->ph.display_index, display[i]);
        EXPECT_EQ(h->ph.doi_mod256, dois[i]);
    }
    EXPECT_EQ(h->ph.cycle_count, 1);
}

TEST_F(PictureHeaders, Refusals)
{
    // Index 2 fails because the sequence has two lists, 0 and 1. An overlong list coded in the
    // picture returns the reference error instead of the picture error. The log text is compared
    // as a prefix, and nullptr means that any line will do.
    struct Row { const char *name; std::function<void(svac3enc::PictureHeader &)> edit; uint32_t code; const char *log; } rows[] = {
        {"B picture", [](svac3enc::PictureHeader &p) { p.picture_coding_type = 3; }, SVAC3D_ERR_PIC, "unsupport B pic\n"},
        {"type 0", [](svac3enc::PictureHeader &p) { p.picture_coding_type = 0; }, SVAC3D_ERR_PIC, "unsupport B pic\n"},
        {"list index", [](svac3enc::PictureHeader &p) { p.rpl_idx[0] = 2; }, SVAC3D_ERR_PIC,
         "[decode_pic_header_proc "},
        {"coded list", [](svac3enc::PictureHeader &p) {
             p.ref_pic_list_sps_flag[0] = 0;
             p.rpl[0].ref_pic_num = 17;
         }, SVAC3D_ERR_REF, "[dec_eco_rlp "},
        {"active count", [](svac3enc::PictureHeader &p) {
             p.picture_coding_type = svac3enc::kPictureP;
             p.num_ref_idx_active_override_flag = 1;
             p.num_ref_active_minus1 = 16;
         }, SVAC3D_ERR_PIC, nullptr},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture::reset();
        svac3enc::PictureHeader ph;
        r.edit(ph);
        EXPECT_EQ(pic_ok(ph), r.code);
        EXPECT_EQ(h->ph.valid, 0);
        ASSERT_FALSE(LogCapture::lines().empty());
        if (r.log) {
            EXPECT_EQ(LogCapture::lines()[0].text.rfind(r.log, 0), 0u) << LogCapture::lines()[0].text;
        }
    }
    // Missing sequence header or PPS.
    h->pps.valid = 0;
    LogCapture::reset();
    EXPECT_EQ(pic_ok({}), SVAC3D_ERR_PIC);
    EXPECT_TRUE(LogCapture::contains("The pps that current pic_header refered is not exist!\n", 0));
    // With both parents marked invalid, the message about the sequence header must appear too.
    h->sqh.valid = 0;
    EXPECT_EQ(pic_ok({}), SVAC3D_ERR_PIC);
    EXPECT_TRUE(LogCapture::contains("The sqh that current pic_header refered is not exist!\n", 0));
}

// Checks which headers a patch needs, then where its QP comes from and how its index turns into an
// LCU position.
TEST_F(PictureHeaders, PatchHeaderRoundTripAndMissingHeaders)
{
    // The PPS is a parameter because it decides which QP fields are written. The 16 bits after the
    // header stand for the patch data that follows in a real unit.
    auto patch = [&](const svac3enc::PatchHeader &ph, const svac3enc::Pps &p) {
        svac3enc::BitWriter bw;
        svac3enc::write_patch_header(bw, ph, sh, p);
        bw.u(0xABCD, 16);
        return parse(decode_patch_header, bw.take());
    };
    // Before any picture header.
    EXPECT_EQ(patch({}, pp), SVAC3D_ERR_REF);
    EXPECT_TRUE(LogCapture::contains("The pic_header that current patch refered is not exist!\n", 0));
    ASSERT_EQ(pic_ok({}), 0u);
    // sh is changed and parsed again so that writer and handle agree. Patches are now 2 + 1 = 3
    // LCU rows high.
    sh.sao_enable_flag = 1;
    sh.patch_height_minus1 = 2;
    ASSERT_EQ(seq_ok(sh), 0u);
    for (int fixed = 0; fixed < 2; ++fixed) {
        svac3enc::Pps p2 = pp;
        p2.fixed_pic_qp_flag = fixed;
        ASSERT_EQ(parse(Headers::pps, svac3enc::write_pps(p2, sh)), 0u);
        svac3enc::PictureHeader picture;
        // 40 lies outside the patch values 20 to 23, so the result shows which source was used.
        picture.picture_qp = 40;
        ASSERT_EQ(pic_ok(picture), 0u);
        for (int idx = 0; idx < 4; ++idx) {
            svac3enc::PatchHeader ph;
            ph.patch_index = idx;
            ph.patch_qp_flag = idx % 2;
            ph.patch_qp = 20 + idx;
            ph.sao_flag[0] = idx & 1;
            ph.sao_flag[1] = (idx >> 1) & 1;
            ph.sao_flag[2] = 1;
            ASSERT_EQ(patch(ph, p2), 0u);
            const Svac3PatchHeader &g = h->patch;
            EXPECT_EQ(g.patch_index, idx);
            // With a fixed picture QP the patch takes the picture's 40 and its flag reads 1,
            // whatever the test put into ph. Otherwise the patch's own QP applies, whether its
            // flag is 0 or 1.
            EXPECT_EQ(g.patch_qp_flag, fixed ? 1 : idx % 2);
            EXPECT_EQ(g.patch_qp, fixed ? 40 : 20 + idx);
            EXPECT_EQ(g.sao_enable[0], idx & 1);
            EXPECT_EQ(g.sao_enable[1], (idx >> 1) & 1);
            EXPECT_EQ(g.sao_enable[2], 1);
            EXPECT_EQ(g.first_lcu_x, 0);
            EXPECT_EQ(g.first_lcu_y, 3 * idx);
            // A row has 352 / 32 = 11 LCUs. Patch 2 therefore starts at row 6 and address 66.
            EXPECT_EQ(g.first_lcu_addr, 3 * idx * 11);
            // The handle's reader must stand on a byte boundary after the header, since the patch
            // data starts there.
            EXPECT_EQ(h->bs.total % 8, 0u);
        }
    }
    h->pps.valid = 0;
    EXPECT_EQ(patch({}, pp), SVAC3D_ERR_REF);
    EXPECT_TRUE(LogCapture::contains("The pps that current patch refered is not exist!\n", 0));
    h->sqh.valid = 0;
    EXPECT_EQ(patch({}, pp), SVAC3D_ERR_REF);
    EXPECT_TRUE(LogCapture::contains("The sqh that current patch refered is not exist!\n", 0));
}

// The extension holds a clock time, an optional date and a time zone. The rows test the borders of
// these ranges and that the first bad field ends the parse with a single message.
TEST_F(Headers, SurveillanceExtensionRanges)
{
    using SE = svac3enc::SurveillanceExtension;
    // Rows with code 0 must log nothing. Type 128 is accepted with hour 31 because no time is read
    // for it, and month and day are ignored unless ref_date_flag is set. The expected length is 7
    // with a date and 5 without.
    struct Row { const char *name; std::function<void(SE &)> edit; uint32_t code; const char *log; } rows[] = {
        {"valid time", [](SE &) {}, 0, nullptr},
        {"valid date", [](SE &e) { e.ref_date_flag = 1; }, 0, nullptr},
        {"nothing follows", [](SE &e) { e.extension_type = 128; e.hour = 31; }, 0, nullptr},
        {"type", [](SE &e) { e.extension_type = 3; }, SVAC3D_ERR_FAIL, "unsupport extension type 3.\n"},
        {"length 0", [](SE &e) { e.extension_length = 7; }, SVAC3D_ERR_FAIL,
         "extension_length 7 error, should be 5 for ref_date_flag = 0.\n"},
        {"length 1", [](SE &e) { e.ref_date_flag = 1; e.extension_length = 5; }, SVAC3D_ERR_FAIL,
         "extension_length 5 error, should be 7 for ref_date_flag = 1.\n"},
        {"hour", [](SE &e) { e.hour = 24; }, SVAC3D_ERR_FAIL, "hour_bits 24 out of range.\n"},
        {"minute", [](SE &e) { e.minute = 60; }, SVAC3D_ERR_FAIL, "minute_bits 60 out of range.\n"},
        {"second", [](SE &e) { e.second = 63; }, SVAC3D_ERR_FAIL, "second_bits 63 out of range.\n"},
        {"month 0", [](SE &e) { e.ref_date_flag = 1; e.month = 0; }, SVAC3D_ERR_FAIL, "month_bits 0 out of range.\n"},
        {"month 13", [](SE &e) { e.ref_date_flag = 1; e.month = 13; }, SVAC3D_ERR_FAIL, "month_bits 13 out of range.\n"},
        {"day 0", [](SE &e) { e.ref_date_flag = 1; e.day = 0; }, SVAC3D_ERR_FAIL, "day_bits 0 out of range.\n"},
        {"date ignored without the flag", [](SE &e) { e.month = 0; e.day = 0; }, 0, nullptr},
        {"zone -13", [](SE &e) { e.time_zone = -13; }, SVAC3D_ERR_FAIL, "time_zone_bits -13 out of range.\n"},
        {"zone 13", [](SE &e) { e.time_zone = 13; }, SVAC3D_ERR_FAIL, "time_zone_bits 13 out of range.\n"},
        {"zone -12", [](SE &e) { e.time_zone = -12; }, 0, nullptr},
        {"hour checked before minute", [](SE &e) { e.hour = 30; e.minute = 61; }, SVAC3D_ERR_FAIL, "hour_bits 30 out of range.\n"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture::reset();
        SE e;
        r.edit(e);
        EXPECT_EQ(parse(decode_surveillance_extension, svac3enc::write_surveillance_extension(e)), r.code);
        if (r.log) {
            ASSERT_EQ(LogCapture::lines().size(), 1u);
            EXPECT_EQ(LogCapture::lines()[0].text, r.log);
        } else {
            EXPECT_TRUE(LogCapture::lines().empty());
        }
        // Just type 4 carries a time, so the stored values are compared for that type alone.
        if (r.code == 0 && e.extension_type == 4) {
            EXPECT_EQ(h->surveillance.hour, static_cast<int>(e.hour));
            EXPECT_EQ(h->surveillance.time_zone, e.time_zone);
        }
    }
}

// An SEI unit is a chain of messages with type, size and payload. The test checks the size limits,
// fixed sizes, and that parsing continues at the right byte after a message.
TEST_F(Headers, SeiSizeRules)
{
    using M = svac3enc::SeiMessage;
    // Packs the given messages into one unit. Their order matters, as later messages can overwrite
    // what earlier ones stored.
    auto sei = [&](std::vector<M> m) { return parse(decode_sei, svac3enc::write_sei(m)); };
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    // Two user-data messages: the second one stays.
    EXPECT_EQ(sei({M{16, Bytes(10, 1)}, M{240, data}}), 0u);
    EXPECT_EQ(h->sei.user_data_len, 1000u);
    EXPECT_EQ(std::memcmp(h->sei.user_data, data.data(), 1000), 0);
    // 65,536 bytes is the limit; 65,537 is refused.
    EXPECT_EQ(sei({M{16, Bytes(65536, 0x5A)}}), 0u);
    EXPECT_EQ(h->sei.user_data_len, 65536u);
    EXPECT_EQ(sei({M{16, Bytes(65537, 0x5A)}}), SVAC3D_ERR_SEI);
    // A size larger than what the unit holds ends the unit at once.
    M lie{16, Bytes(10, 1), 3000000};
    EXPECT_EQ(sei({lie}), SVAC3D_ERR_SEI);
    // Type 5 is normally skipped, but a skip must also stay inside the unit, so the false size is
    // an error here too.
    M lie_skip{5, Bytes(3, 1), 3000000};
    EXPECT_EQ(sei({lie_skip}), SVAC3D_ERR_SEI);
    // Fixed sizes.
    EXPECT_EQ(sei({M{3, Bytes(6, 1)}}), 0u);
    EXPECT_EQ(sei({M{3, Bytes(5, 1)}}), SVAC3D_ERR_SEI);
    // The four bytes form two 16-bit values with the high byte first.
    EXPECT_EQ(sei({M{18, Bytes{0x12, 0x34, 0x56, 0x78}}}), 0u);
    EXPECT_EQ(h->sei.type18_values[0], 0x1234);
    EXPECT_EQ(h->sei.type18_values[1], 0x5678);
    EXPECT_EQ(sei({M{18, Bytes(3, 0)}}), SVAC3D_ERR_SEI);
    // The payload is one byte and 3 is accepted. A bad value returns the general failure code,
    // while a bad size returns the SEI code.
    EXPECT_EQ(sei({M{127, Bytes{3}}}), 0u);
    LogCapture::reset();
    EXPECT_EQ(sei({M{127, Bytes{4}}}), SVAC3D_ERR_FAIL);
    EXPECT_TRUE(LogCapture::contains("svac_version_id 4 invalid.\n", 0));
    EXPECT_EQ(sei({M{127, Bytes{3, 3}}}), SVAC3D_ERR_SEI);
    // Unknown types are skipped with an information message.
    LogCapture::reset();
    // Cleared so that the length of 4 must come from the message behind the skipped one.
    h->sei.user_data_len = 0;
    EXPECT_EQ(sei({M{5, Bytes(3, 9)}, M{16, Bytes(4, 2)}}), 0u);
    EXPECT_TRUE(LogCapture::contains("not support payload_type 0x5.\n", 2));
    EXPECT_EQ(h->sei.user_data_len, 4u);
    // Type and size coded with 255 bytes: 300 = 255 + 45.
    LogCapture::reset();
    // A byte of 255 means that more follows, so 300 is written as 255 and 45, for the type as well
    // as the size. The log shows it as 0x12c.
    EXPECT_EQ(sei({M{300, Bytes(300, 1)}}), 0u);
    EXPECT_TRUE(LogCapture::contains("not support payload_type 0x12c.\n", 2));
    // Type 17: entries, then byte alignment.
    svac3enc::BitWriter w;
    w.u(17, 8);
    // The payload has 3 + 2 * (4 + 18 + 12) = 71 bits, which align() fills to 72, exactly the 9
    // bytes declared here.
    w.u(9, 8);
    w.u(2, 3);  // three entries: two coded
    for (int i = 0; i < 2; ++i) {
        w.u(1, 4);
        w.u(2, 18);
        w.u(3, 12);
    }
    w.align();
    // A user-data message directly after the aligned payload. It is found only if the parser
    // skipped the padding bit and stopped on the right byte.
    w.u(16, 8);
    w.u(1, 8);
    w.u(0xEE, 8);
    w.trailing_bits();
    EXPECT_EQ(parse(decode_sei, w.take()), 0u);
    // The coded 2 plus 1: the count includes one entry that is not in the stream.
    EXPECT_EQ(h->sei.frame_num, 3);
    EXPECT_EQ(h->sei.user_data_len, 1u);
    EXPECT_EQ(h->sei.user_data[0], 0xEE);
}

} // namespace
