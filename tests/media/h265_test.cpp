// The H.265 wrapper: the unit cutter over a table of hand-made NAL strings,
// the feed loop over a scripted library, and pictures of the real
// hevc_decoder at the hand-over against FFmpeg's framemd5 (display order).
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DecoderH265.h"
#include "DecoderTestUtil.h"
#include "MediaStreamUtil.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

// A stream written as NAL tokens: V S P (parameter sets), E (SEI), A (access
// unit delimiter), I / i (IDR slice, first_slice_segment_in_pic_flag 1 / 0),
// T / t (trailing slice, 1 / 0), X (slice with the forbidden bit set), h (a
// trailing slice's two header bytes and nothing after them), 4 (the next
// unit has a 4-byte start code), g (bytes without a start code), and |
// (a unit is expected to end at the next unit's 00 00 01).
struct Built {
    Bytes bytes;
    // While a cut waits for the next unit it holds SIZE_MAX. CutAll's result is compared with this
    // list as a whole, so the closing length has to be there too.
    std::vector<size_t> cuts; // expected unit ends, the last one the length
};

// Turns tokens into bytes and expected cuts in one pass. A '|' can't know its offset yet, so it
// stores a marker that the next unit of the default branch fills in. 'g', 'h' and 'X' leave the
// marker alone.
Built Build(const std::string &tokens)
{
    Built b;
    bool longStart = false;
    for (char c : tokens) {
        // Returns the offset of 00 00 01, not of the extra zero before it. That is why a cut in
        // front of a 4-byte start code lands one byte late: in "4V|4S" the first unit takes 12
        // bytes, but the cut is at 13.
        auto unit = [&](int type, int firstByte) {
            if (longStart)
                b.bytes.push_back(0);
            longStart = false;
            const size_t sc = b.bytes.size();
            // The type sits in bits 1 to 6 of the first header byte, so type 32 is written as
            // 0x40. The second byte means layer 0, temporal id 0.
            b.bytes.insert(b.bytes.end(), {0, 0, 1, static_cast<uint8_t>(type << 1), 1});
            // Parameter sets, SEI and delimiters pass -1 and get no slice byte, which makes them
            // 11 bytes long with their body, against 12 for a slice.
            if (firstByte >= 0)
                b.bytes.push_back(static_cast<uint8_t>(firstByte));
            return sc;
        };
        // The filler has no zero bytes, so a body can't form a start code by accident.
        auto body = [&] { b.bytes.insert(b.bytes.end(), 6, 0x55); };
        switch (c) {
        case '|': b.cuts.push_back(SIZE_MAX); break;
        case '4': longStart = true; break;
        // Contains 00 00 02, which shares two bytes with a start code, so a search that checks
        // just the zeros would stop here.
        case 'g': b.bytes.insert(b.bytes.end(), {0x12, 0x00, 0x34, 0x00, 0x00, 0x02, 0x56}); break;
        case 'h': unit(1, -1); break;
        case 'X': {
            const size_t sc = unit(1, 0x80);
            // sc + 3 is the first header byte, just behind the start code; 0x02 becomes 0x82, with
            // the type bits still those of a slice.
            b.bytes[sc + 3] |= 0x80;
            body();
            break;
        }
        default: {
            int type = 0, first = -1;
            switch (c) {
            case 'V': type = 32; break;
            case 'S': type = 33; break;
            case 'P': type = 34; break;
            case 'E': type = 39; break;
            case 'A': type = 35; break;
            case 'I': type = 19, first = 0x80; break;
            case 'i': type = 19, first = 0x00; break;
            case 'T': type = 1, first = 0x80; break;
            case 't': type = 1, first = 0x00; break;
            default: ADD_FAILURE() << "token " << c;
            }
            const size_t sc = unit(type, first);
            // Fills in the cut left open by the last '|', now that the start of this unit is
            // known.
            if (!b.cuts.empty() && b.cuts.back() == SIZE_MAX)
                b.cuts.back() = sc;
            body();
        }
        }
    }
    b.cuts.push_back(b.bytes.size());
    return b;
}

// Cuts as the feed loop does: while more than 4 bytes remain.
std::vector<size_t> CutAll(const Bytes &bytes)
{
    // An allocation of exactly the data, so a read past it is seen (ASan).
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    // The copy matters: a vector may own more memory than its size, which would hide a read just
    // past the end.
    std::copy(bytes.begin(), bytes.end(), exact.get());
    std::vector<size_t> cuts;
    size_t off = 0;
    const size_t n = bytes.size();
    while (n - off > 4) {
        // A preset that can't be a length, so a finder that leaves the output unwritten fails the
        // check below.
        OSAL_S32 unit = -7;
        DecoderH265::FindH265Unit(exact.get() + off, static_cast<OSAL_S32>(n - off), &unit);
        EXPECT_GT(unit, 0);
        // Without progress the loop would not end.
        if (unit <= 0)
            break;
        // Five bytes are a 3-byte start code and a 2-byte header. With that much left n - off
        // stays above 4, so the loop also visits the unit that caused the cut.
        EXPECT_TRUE(static_cast<size_t>(unit) == n - off || static_cast<size_t>(unit) + 5 <= n - off)
            << "an ended unit leaves at least 5 bytes";
        off += static_cast<size_t>(unit);
        cuts.push_back(off);
    }
    // A tail of 1 to 4 bytes is too short for the finder and counts as the last piece, so the list
    // closes with the length as Build's does.
    if (off < n)
        cuts.push_back(n);
    return cuts;
}

} // namespace

TEST(FindH265Unit, CaseTable)
{
    // In the first row V and S are 11 bytes, P with E 22, the three slices 36 and the last slice
    // 12, so the expected cuts are 11, 22, 44, 80 and 92.
    struct Case {
        const char *what;
        const char *tokens;
    } cases[] = {
        {"key frame: each parameter set alone, the last with its SEI", "V|S|PE|Iit|T"},
        {"two slice segments of one picture are one unit", "Tt|T"},
        {"parameter sets after a picture go with it", "Tt|TVSPE|Ii"},
        {"delimiters and SEI end nothing", "AEV|S|PEAE|TtAE|T"},
        {"a non-first slice after a parameter set ends nothing", "Vt|T"},
        {"the forbidden bit makes no header", "TXt|T"},
        {"a slice header in the last 2 bytes ends nothing", "Tth"},
        {"the same after a parameter set", "Vh"},
        {"the same after a whole slice", "TVSPh"},
        {"4-byte start codes: the leading zero stays behind", "4V|4S|4P|4T|4T"},
        {"no start code at all", "gg"},
        {"leading bytes before the first unit stay with it", "gV|S|P|T"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Built b = Build(c.tokens);
        EXPECT_EQ(CutAll(b.bytes), b.cuts) << c.tokens;
    }
    OSAL_S32 unit = 0;
    // With null data the finder returns 0 but still reports the whole given length as the unit.
    EXPECT_EQ(DecoderH265::FindH265Unit(nullptr, 9, &unit), 0);
    EXPECT_EQ(unit, 9);
}

namespace {

// A scripted stand-in for the library's entry points.
struct Call {
    // Found by subtracting FakeLib::base from the pointer the library gets. It comes out right
    // only if the decoder hands on pointers into the caller's bytes, not into a copy.
    size_t offset; // from the sample the test passed last
    uint32_t len;
    int32_t mode;
    uint64_t userValue;
};
// status and used count only when ret is 0; for another ret the fake writes no outputs. In these
// tests status 0 delivers a picture and status 2 says none is ready.
struct Reply {
    uint32_t ret;
    int32_t status;
    int64_t used; // -1: the whole unit
};
// Static because the library table takes plain function pointers with no object behind them. State
// is therefore shared by all decoders in the process, and Reset starts a new test.
struct FakeLib {
    static const uint8_t *base;
    static std::vector<Call> calls;
    static std::deque<Reply> script;
    static V265UvuInitParam init;
    static uint32_t createRet;
    static int creates, deletes;
    static uint8_t planes[3][64];

    // init is left as it was; the next Create overwrites it.
    static void Reset(const uint8_t *b = nullptr)
    {
        base = b;
        calls.clear();
        script.clear();
        createRet = 0;
        creates = deletes = 0;
    }
    static uint32_t Create(V265UvuHandle **h, V265UvuInitParam *p)
    {
        ++creates;
        // Copied before the failure check, so the record can be examined after Create has
        // returned, even when creation was refused.
        init = *p;
        if (createRet != 0)
            return createRet;
        *h = reinterpret_cast<V265UvuHandle *>(&planes);
        return 0;
    }
    static uint32_t Decode(V265UvuHandle *, V265UvuInArgs *in, V265UvuOutArgs *out)
    {
        // Recorded before the reply is chosen, so refused units show up in the list too.
        calls.push_back({static_cast<size_t>(in->pStream - base), in->uiStreamLen, in->DecodeMode, in->ullUserValue});
        // The decoder has to preset status 3 and zero bytes used before a call. Otherwise a
        // library that writes nothing would leave the values of the call before.
        EXPECT_EQ(out->eDecodeStatus, 3);
        EXPECT_EQ(out->uiBytesUsed, 0u);
        // The reply once the script has run out: ret 1, the unit is taken and no picture comes. A
        // test thus scripts just the calls that matter up to the last special one.
        Reply r = {1, 1, -1};
        if (!script.empty()) {
            r = script.front();
            script.pop_front();
        }
        if (r.ret == 0) {
            out->uiBytesUsed = r.used < 0 ? in->uiStreamLen : static_cast<uint32_t>(r.used);
            out->eDecodeStatus = r.status;
            // Cut to 16 bits this is 0x40, or 64, and the luma stride below becomes 0x50, or 80.
            out->iWidth = 0x10040; // 16-bit fields keep the low bits
            out->iHeight = 30;
            out->iYStride = 0x10050;
            out->iUVStride = 40;
            out->iBitDepthY = 10;
            out->pY = planes[0];
            out->pU = planes[1];
            out->pV = planes[2];
            // Shifted by 1000 so the test can tell the library's time stamp from the one just fed:
            // a sample stamped 8 must yield a picture stamped 1008.
            out->ullUserValue = in->ullUserValue + 1000;
        }
        return r.ret;
    }
    static uint32_t Delete(V265UvuHandle *)
    {
        ++deletes;
        return 0;
    }
};
const uint8_t *FakeLib::base = nullptr;
std::vector<Call> FakeLib::calls;
std::deque<Reply> FakeLib::script;
V265UvuInitParam FakeLib::init;
uint32_t FakeLib::createRet = 0;
int FakeLib::creates = 0;
int FakeLib::deletes = 0;
uint8_t FakeLib::planes[3][64];

// Filled by position, so the order create, decode, delete has to match the fields of the table.
const H265D_API_S kFake = {FakeLib::Create, FakeLib::Decode, FakeLib::Delete};

PLAYER_MEDIA_INFO_S Info(int w = 416, int h = 240)
{
    PLAYER_MEDIA_INFO_S info{};
    info.eCodec = CODEC_H265;
    info.u16Width = static_cast<OSAL_U16>(w);
    info.u16Height = static_cast<OSAL_U16>(h);
    info.u16BitRate = 1000;
    info.u16FrameRate = 25;
    return info;
}

// The sink is declared before the decoder and so is destroyed after it, which keeps the pointer
// given to SetSink valid for the decoder's whole life.
struct FakeDecoder {
    RecordingSink sink;
    DecoderH265 dec;
    CommSampleAdvance out;
    explicit FakeDecoder(int playMode = 2, int layer = 0) : dec(playMode, layer)
    {
        // The order counts: Reset would wipe a creation already recorded, and the table must be in
        // place before Create calls through it.
        FakeLib::Reset();
        dec.SetLibraryApi(kFake);
        dec.SetSink(&sink);
        PLAYER_MEDIA_INFO_S info = Info();
        EXPECT_EQ(dec.Create(&info), 0);
    }
    // The bytes must outlive later Drain calls, because what is left pending still points into
    // them. base is set first since the recorded offsets are relative to it.
    OSAL_S32 Feed(const Bytes &b, uint64_t ts)
    {
        FakeLib::base = b.data();
        CommSample in;
        in.pu8Data = const_cast<OSAL_U8 *>(b.data());
        in.u32DataLen = static_cast<OSAL_U32>(b.size());
        in.u64TimeStamp = ts;
        return dec.Decode(&in, &out);
    }
    // A sample with nothing set asks the decoder to go on with what is pending. base keeps its
    // value, so offsets still count from the sample fed last.
    OSAL_S32 Drain()
    {
        CommSample in;
        return dec.Decode(&in, &out);
    }
};

std::vector<std::pair<size_t, uint32_t>> Units(size_t from = 0)
{
    std::vector<std::pair<size_t, uint32_t>> out;
    for (size_t i = from; i < FakeLib::calls.size(); ++i)
        out.emplace_back(FakeLib::calls[i].offset, FakeLib::calls[i].len);
    return out;
}

using UnitList = std::vector<std::pair<size_t, uint32_t>>;

} // namespace

TEST(DecoderH265Feed, KeyFrameChunkThenAPictureAndTheDrain)
{
    FakeDecoder f;
    const Built key = Build("V|S|PE|Ii");
    // Four units in one call; the library takes each and holds the last.
    EXPECT_EQ(f.Feed(key.bytes, 7), MEDIA_RET_FAILURE);
    // In numbers: offsets 0, 11, 22 and 44 with lengths 11, 11, 22 and 24. The SEI travels with
    // the PPS and both slices of the picture go in together.
    EXPECT_EQ(Units(), (UnitList{{0, key.cuts[0]},
                                 {key.cuts[0], key.cuts[1] - key.cuts[0]},
                                 {key.cuts[1], key.cuts[2] - key.cuts[1]},
                                 {key.cuts[2], key.bytes.size() - key.cuts[2]}}));
    EXPECT_EQ(f.dec.GetPendingLength(), 0);
    for (const Call &c : FakeLib::calls) {
        EXPECT_EQ(c.mode, 0);
        EXPECT_EQ(c.userValue, 7u);
    }
    EXPECT_EQ(f.sink.Count(), 0u);

    // The next picture's first unit brings the IDR picture out; the rest of
    // the chunk waits for the drain call.
    const Built next = Build("Tt|T|T");
    FakeLib::calls.clear();
    // One picture reply, then the default again. The decoder must stop at the picture, so the
    // default is first used by the drain.
    FakeLib::script = {{0, 0, -1}};
    ASSERT_EQ(f.Feed(next.bytes, 8), 0);
    EXPECT_EQ(Units(), (UnitList{{0, next.cuts[0]}}));
    ASSERT_EQ(f.sink.Count(), 1u);
    // The sink receives the address of the caller's own output picture, so both see the same
    // record.
    EXPECT_EQ(f.sink.pictures[0], &f.out.stPicture);
    EXPECT_EQ(f.sink.flags[0], 0);
    const VideoPicture &p = f.out.stPicture;
    EXPECT_EQ(p.u16Width, 0x40);
    EXPECT_EQ(p.u16Height, 30);
    EXPECT_EQ(p.u16YPitch, 0x50);
    EXPECT_EQ(p.u16UvPitch, 40);
    EXPECT_EQ(p.pu8Y, FakeLib::planes[0]);
    EXPECT_EQ(p.pu8U, FakeLib::planes[1]);
    EXPECT_EQ(p.pu8V, FakeLib::planes[2]);
    EXPECT_EQ(p.u64TimeStamp, 1008u);
    EXPECT_EQ(p.s32BitDepth, 10);
    // 48 bytes were fed and the first unit took 24, which leaves 24 for the drain.
    EXPECT_EQ(f.dec.GetPendingLength(), static_cast<OSAL_S32>(next.bytes.size() - next.cuts[0]));

    FakeLib::calls.clear();
    EXPECT_EQ(f.Drain(), MEDIA_RET_FAILURE);
    EXPECT_EQ(Units(), (UnitList{{next.cuts[0], next.cuts[1] - next.cuts[0]},
                                 {next.cuts[1], next.bytes.size() - next.cuts[1]}}));
    EXPECT_EQ(f.dec.GetPendingLength(), 0);
    // Nothing left: the drain passes no bytes.
    FakeLib::calls.clear();
    EXPECT_EQ(f.Drain(), MEDIA_RET_FAILURE);
    // The library is still called with length 0, at the end of the data, which gives it a chance
    // to hand out a picture it holds.
    EXPECT_EQ(Units(), (UnitList{{next.bytes.size(), 0}}));
    EXPECT_EQ(f.sink.Count(), 1u);
}

TEST(DecoderH265Feed, RefusalsPartialTakesShortTailsAndReplacedData)
{
    struct Case {
        const char *what;
        const char *tokens;
        std::deque<Reply> script;
        OSAL_S32 result;
        std::vector<int> fedUnits;  // unit indexes fed, in order
        int pendingFromUnit;        // first unit still pending (-1: none)
        size_t pendingSkip;         // bytes of that unit already taken
    };
    // The last row in numbers: two units of 12 bytes, a picture after 5 of them, so 24 - 5 = 19
    // bytes stay pending and the second unit is not fed in that call.
    const Case cases[] = {
        {"a refused unit is skipped and the next one tried", "V|S|P|T", {{1, 1, -1}, {0xF0404003u, 3, -1}, {1, 1, -1}, {1, 1, -1}}, -1,
         {0, 1, 2, 3}, -1, 0},
        {"every unit refused", "V|S|P", {{0xF0404002u, 3, -1}, {0xF0404003u, 3, -1}, {0xF0404004u, 3, -1}}, -1, {0, 1, 2}, -1, 0},
        {"no picture yet: the call ends, the bytes taken are gone", "T|T|T", {{0, 2, -1}}, -1, {0}, 1, 0},
        {"a picture from part of a unit: the rest stays", "T|T", {{0, 0, 5}}, 0, {0}, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDecoder f;
        const Built b = Build(c.tokens);
        FakeLib::script = c.script;
        EXPECT_EQ(f.Feed(b.bytes, 1), c.result);
        // With a 0 put in front of the cuts, unit u runs from starts[u] to starts[u + 1].
        std::vector<size_t> starts = {0};
        starts.insert(starts.end(), b.cuts.begin(), b.cuts.end());
        UnitList want;
        for (int u : c.fedUnits)
            want.emplace_back(starts[u], static_cast<uint32_t>(starts[u + 1] - starts[u]));
        EXPECT_EQ(Units(), want);
        const OSAL_S32 pending =
            c.pendingFromUnit < 0 ? 0 : static_cast<OSAL_S32>(b.bytes.size() - starts[c.pendingFromUnit] - c.pendingSkip);
        EXPECT_EQ(f.dec.GetPendingLength(), pending);
    }

    // With 4 bytes or fewer the length passed is 0; new data replaces what
    // is pending.
    FakeDecoder f;
    const Built b = Build("T|T|T");
    FakeLib::script = {{0, 0, -1}};
    ASSERT_EQ(f.Feed(b.bytes, 1), 0);
    // 24 bytes are pending at this point. They are dropped, and the 4 new ones stay pending
    // because a zero length went to the library.
    const Bytes tiny = {0, 0, 1, 2};
    EXPECT_EQ(f.Feed(tiny, 2), MEDIA_RET_FAILURE);
    ASSERT_EQ(FakeLib::calls.size(), 2u);
    EXPECT_EQ(FakeLib::calls[1].offset, 0u);
    EXPECT_EQ(FakeLib::calls[1].len, 0u);
    EXPECT_EQ(FakeLib::calls[1].userValue, 2u);
    EXPECT_EQ(f.dec.GetPendingLength(), 4);
}

TEST(DecoderH265Create, RecordValuesFailuresAndFlush)
{
    // Play mode 2 is the one that asks for display order here; modes 0 and 1 get pictures in
    // decode order.
    struct Case {
        int playMode, layer;
        IH265D_OUTPUT_ORDER order;
    } cases[] = {{2, 0, IH265D_DISPLAY_ORDER}, {0, 1, IH265D_DECODE_ORDER}, {1, 0, IH265D_DECODE_ORDER}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.playMode);
        FakeDecoder f(c.playMode, c.layer);
        // Refers to the shared record, which the constructor just above filled through Create.
        const V265UvuInitParam &p = FakeLib::init;
        EXPECT_EQ(p.uiUserID, 0u);
        EXPECT_EQ(p.iMaxWidth, 416);
        EXPECT_EQ(p.iMaxHeight, 240);
        EXPECT_EQ(p.iMaxRefNum, 15);
        EXPECT_EQ(p.iMaxVPSNum, 16);
        EXPECT_EQ(p.iMaxSPSNum, 16);
        EXPECT_EQ(p.iMaxPPSNum, 64);
        EXPECT_EQ(p.iBitDepth, 10);
        EXPECT_EQ(p.uiMvcEnable, 1u);
        EXPECT_EQ(p.uiOutputLayer, static_cast<uint32_t>(c.layer));
        EXPECT_EQ(p.eThreadType, IH265D_MULTI_THREAD);
        EXPECT_EQ(p.eOutputOrder, c.order);
        // A request for zero bytes yields null, and the free callback has to accept null in turn.
        EXPECT_EQ(p.MallocFxn(0, 0), nullptr);
        void *m = p.MallocFxn(0, 24);
        ASSERT_NE(m, nullptr);
        p.FreeFxn(0, m);
        p.FreeFxn(0, nullptr);
        p.LogFxn(0, 0, "IH265D_Decode : %s\n", "dropped");
    }

    FakeDecoder f;
    CommSample in;
    EXPECT_EQ(f.dec.Decode(nullptr, &f.out), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(f.dec.Decode(&in, nullptr), MEDIA_ERR_NULL_PTR);
    // Before data has arrived an empty sample is an error, which differs from the
    // MEDIA_RET_FAILURE of a drain whose data has been used up.
    EXPECT_EQ(f.Drain(), MEDIA_ERR_DECODE) << "nothing ever pending";
    EXPECT_EQ(f.dec.Create(nullptr), MEDIA_ERR_DECODE);
    EXPECT_EQ(f.dec.DecodeAu(&in, &f.out), MEDIA_RET_FAILURE);
    EXPECT_EQ(f.dec.WriteYuv(nullptr), 0);

    // Flush drains in mode 1 until the library says nothing is left, going on
    // past a failing call (a damaged last picture), then forgets the stream.
    const Built b = Build("T|T|T");
    FakeLib::script = {{0, 0, -1}};
    ASSERT_EQ(f.Feed(b.bytes, 1), 0);
    FakeLib::calls.clear();
    // Four calls: a picture, an error, a picture, then status 2, which ends the loop. The error is
    // counted as one flush failure instead of stopping the drain, so the third reply is still
    // fetched.
    FakeLib::script = {{0, 0, 0}, {0xF0404006u, 3, 0}, {0, 0, 0}, {0, 2, 0}};
    const size_t delivered = f.sink.Count();
    EXPECT_EQ(f.dec.Flush(), 0);
    ASSERT_EQ(FakeLib::calls.size(), 4u);
    EXPECT_EQ(f.dec.GetFlushFailures(), 1u);
    for (const Call &c : FakeLib::calls) {
        EXPECT_EQ(c.mode, 1);
        EXPECT_EQ(c.len, 0u);
    }
    EXPECT_EQ(f.sink.Count(), delivered) << "drained pictures are discarded";
    EXPECT_EQ(f.dec.GetPendingLength(), 0);
    // After a flush the decoder answers as it did before the first data.
    EXPECT_EQ(f.Drain(), MEDIA_ERR_DECODE);
    FakeLib::calls.clear();
    EXPECT_EQ(f.Feed(b.bytes, 2), MEDIA_RET_FAILURE);
    ASSERT_FALSE(FakeLib::calls.empty());
    // Mode 1 belongs to the flush alone; the next feed must go back to mode 0.
    EXPECT_EQ(FakeLib::calls[0].mode, 0);

    EXPECT_EQ(f.dec.Destroy(), 0);
    // Destroying twice succeeds, but the library handle is deleted once.
    EXPECT_EQ(f.dec.Destroy(), 0);
    EXPECT_EQ(FakeLib::deletes, 1);
    EXPECT_EQ(f.Feed(b.bytes, 3), MEDIA_ERR_NULL_PTR);

    // A failed creation keeps no handle; every decode is refused.
    DecoderH265 failed(2, 0);
    // Clears the deletion count left by the decoder above, so the zero checked at the end speaks
    // for the failed decoder.
    FakeLib::Reset();
    FakeLib::createRet = 0xF0402001u;
    failed.SetLibraryApi(kFake);
    PLAYER_MEDIA_INFO_S info = Info();
    // The library's code is passed on unchanged, reinterpreted as a signed number.
    EXPECT_EQ(failed.Create(&info), static_cast<OSAL_S32>(0xF0402001u));
    CommSample data;
    data.pu8Data = const_cast<OSAL_U8 *>(b.bytes.data());
    data.u32DataLen = static_cast<OSAL_U32>(b.bytes.size());
    EXPECT_EQ(failed.Decode(&data, &f.out), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(failed.Destroy(), 0);
    EXPECT_EQ(FakeLib::deletes, 0);
}

namespace {

// Digests of the pictures at the hand-over, taken while their planes are valid.
class HashingSink : public MediaPlayer {
public:
    // Hashes Y, U and V row by row and leaves out the padding between width and pitch, which gives
    // the digest of a tightly packed 4:2:0 frame as FFmpeg's framemd5 hashes it.
    OSAL_S32 OnPictureDecoded(VideoPicture *p, OSAL_S32) override
    {
        // Samples deeper than 8 bits take two bytes and the pitch counts samples, so both get
        // multiplied: a 416-wide row at 10 bits hashes 832 bytes.
        const int bytes = p->s32BitDepth > 8 ? 2 : 1;
        QCryptographicHash h(QCryptographicHash::Md5);
        const int cw = p->u16Width / 2, ch = p->u16Height / 2;
        for (int r = 0; r < p->u16Height; ++r)
            h.addData(reinterpret_cast<const char *>(p->pu8Y + static_cast<size_t>(r) * p->u16YPitch * bytes),
                      p->u16Width * bytes);
        for (const OSAL_U8 *plane : {p->pu8U, p->pu8V})
            for (int r = 0; r < ch; ++r)
                h.addData(reinterpret_cast<const char *>(plane + static_cast<size_t>(r) * p->u16UvPitch * bytes),
                          cw * bytes);
        md5s.push_back(h.result().toHex().toStdString());
        depths.push_back(p->s32BitDepth);
        return 0;
    }
    std::vector<std::string> md5s;
    std::vector<int> depths;
};

std::vector<std::string> ReadFrameMd5(const std::string &path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Header lines of a framemd5 file start with '#'.
        if (line.empty() || line[0] == '#')
            continue;
        // The digest is the last field; the 2 steps over the comma and the space before it.
        out.push_back(line.substr(line.rfind(',') + 2));
    }
    return out;
}

} // namespace

TEST(DecoderH265Library, PicturesAtTheHandOverEqualFfmpegInDisplayOrder)
{
    struct Case {
        const char *file;
        int width, height, depth;
    } cases[] = {
        {"x265_main_ra", 416, 240, 8},
        {"x265_slices_wp", 416, 240, 8},
        {"x265_main10", 416, 240, 10},
        {"x265_main10_tools", 416, 240, 10},
    };
    for (const Case &c : cases) {
        const std::string path = std::string(CVX_TEST_DATA_DIR) + "/hevc/" + c.file + ".hevc";
        const Bytes stream = ReadBytes(path);
        const std::vector<std::string> ref = ReadFrameMd5(std::string(CVX_TEST_DATA_DIR) + "/hevc/" + c.file + ".framemd5");
        ASSERT_FALSE(stream.empty()) << path;
        ASSERT_GE(ref.size(), 10u);
        const std::vector<Packet> packets = ProbePackets(path);
        ASSERT_FALSE(packets.empty());
        // The same stream is fed in three ways, and the pictures must not depend on where the
        // chunks end. A 4000-byte chunk may stop in the middle of a unit.
        struct Chunking {
            const char *name;
            std::vector<std::pair<size_t, size_t>> chunks;
        } chunkings[3] = {{"access units", {}}, {"4000-byte chunks", {}}, {"the whole file", {{0, stream.size()}}}};
        for (const Packet &p : packets)
            chunkings[0].chunks.emplace_back(p.pos, p.size);
        // The last chunk is shortened to what the stream still has.
        for (size_t off = 0; off < stream.size(); off += 4000)
            chunkings[1].chunks.emplace_back(off, std::min<size_t>(4000, stream.size() - off));
        for (const Chunking &ck : chunkings) {
            SCOPED_TRACE(std::string(c.file) + ", " + ck.name);
            HashingSink sink;
            DecoderH265 dec(2, 0);
            dec.SetSink(&sink);
            PLAYER_MEDIA_INFO_S info = Info(c.width, c.height);
            ASSERT_EQ(dec.Create(&info), 0);
            CommSampleAdvance out;
            int returned = 0;
            uint64_t ts = 1;
            for (const auto &chunk : ck.chunks) {
                CommSample in;
                in.pu8Data = const_cast<OSAL_U8 *>(stream.data() + chunk.first);
                in.u32DataLen = static_cast<OSAL_U32>(chunk.second);
                in.u64TimeStamp = ts++;
                CommSample drain;
                // The chunk is passed once, then empty samples follow until no picture comes.
                // Stopping earlier would lose data, because the next chunk replaces what is
                // pending.
                for (OSAL_S32 r = dec.Decode(&in, &out); r == 0; r = dec.Decode(&drain, &out))
                    ++returned;
            }
            // A return of 0 and a call to the sink must go together, one picture for both.
            EXPECT_EQ(static_cast<size_t>(returned), sink.md5s.size());
            // The pictures still in the library's buffer at the end stay there.
            EXPECT_GE(sink.md5s.size() + 6, ref.size());
            // Guards the indexing of ref below; the pictures that did come out are then compared
            // in order from the first.
            ASSERT_LE(sink.md5s.size(), ref.size());
            for (size_t i = 0; i < sink.md5s.size(); ++i) {
                EXPECT_EQ(sink.md5s[i], ref[i]) << "picture " << i;
                EXPECT_EQ(sink.depths[i], c.depth);
            }
            EXPECT_EQ(out.stPicture.u16Width, c.width);
            EXPECT_EQ(out.stPicture.u16Height, c.height);
            EXPECT_EQ(dec.Flush(), 0);
            EXPECT_EQ(dec.Destroy(), 0);
        }
    }
}
