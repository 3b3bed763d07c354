// Access-unit loaders. Real streams from x264 / x265 are cut into the access
// units that FFmpeg's parser reports (ffprobe -show_packets), with the right
// key flags and parameter sets in front of key frames, and the concatenated
// output decodes to the source's frame MD5s. Hand-made byte strings cover
// the edge rules, and the SVAC3 finder and loader (no encoder exists) are
// driven by tables.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <memory>

#include "H264LoadAu.h"
#include "H265LoadAu.h"
#include "MediaStreamUtil.h"
#include "MessageRecorder.h"
#include "DecoderSVAC3.h"
#include "SVAC3LoadAu.h"

using namespace Corvanex;
using Corvanex::test::Bytes;

namespace {

// One step of the loader: where it began, how far it moved and what came out. An empty out with
// ret 0 is a unit that was consumed but not delivered, such as a parameter set.
struct Cut {
    size_t off;
    size_t consumed;
    Bytes out;
    bool key;
    OSAL_S32 ret;
};

// Feeds the whole stream as the stream controller does: continue at
// data + consumed; a dropped unit is skipped.
std::vector<Cut> RunLoader(LoadAu &loader, const Bytes &s)
{
    std::vector<Cut> cuts;
    size_t off = 0;
    while (off < s.size()) {
        OSAL_S32 consumed = 0;
        const OSAL_U8 *au = nullptr;
        // Zeroed on each round, so a call that writes nothing can't pass on the length or key flag
        // of the unit before.
        AU_INFO_S info{0, 0};
        OSAL_S32 ret =
            loader.STREAM_LoadAu(s.data() + off, static_cast<OSAL_S32>(s.size() - off), &consumed, &au, &info);
        // Two error codes with a positive consumed mean "this unit was dropped, go on behind it".
        // Any other failure ends the run, and the caller notices because the last cut stops short
        // of the stream's end.
        if (ret != 0 && !(consumed > 0 && (ret == MEDIA_ERR_BUF_TOO_SMALL || ret == MEDIA_ERR_RING_POS)))
            break;
        Cut c{off, static_cast<size_t>(consumed), {}, info.u32KeyFrame != 0, ret};
        // Copied at once, since the checks run after many more calls on the same loader.
        if (ret == 0 && info.u32AuLen > 0 && au != nullptr)
            c.out.assign(au, au + info.u32AuLen);
        cuts.push_back(c);
        // A step of zero bytes would repeat the same call for ever.
        if (consumed <= 0)
            break;
        off += static_cast<size_t>(consumed);
    }
    return cuts;
}

// The match has to lie wholly within the first limit bytes, so a unit that appears just later in
// the stream doesn't count.
bool Contains(const Bytes &hay, size_t limit, const Bytes &needle)
{
    auto end = hay.begin() + static_cast<long>(std::min(limit, hay.size()));
    return std::search(hay.begin(), end, needle.begin(), needle.end()) != end;
}

// NAL units of a byte string: [start code start, next start code start).
std::vector<Bytes> SplitNals(const Bytes &b)
{
    std::vector<size_t> sc = test::StartCodes(b);
    std::vector<Bytes> out;
    for (size_t i = 0; i < sc.size(); ++i) {
        size_t from = sc[i];
        // The first piece starts at 0 so that bytes in front of the first start code, such as the
        // extra zero of a four-byte one, are kept.
        if (i == 0)
            from = 0;
        size_t to = i + 1 < sc.size() ? sc[i + 1] : b.size();
        out.emplace_back(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
    }
    return out;
}

int NalType(const Bytes &nal, bool hevc)
{
    // A 1 in the third byte means a three-byte start code; otherwise four bytes are assumed, so
    // the unit must begin with one of the two. An H.265 byte of 0x40 gives type 32, an H.264 byte
    // of 0x67 gives type 7.
    size_t p = nal[2] == 1 ? 3 : 4;
    return hevc ? (nal[p] >> 1) & 0x3F : nal[p] & 0x1F;
}

struct StreamCase {
    const char *file;
    bool hevc;
    const char *refusal; // box text expected for a long SEI, or null
};

// GoogleTest finds this by argument-dependent lookup and prints the file name instead of the raw
// bytes of the struct.
void PrintTo(const StreamCase &c, std::ostream *os)
{
    *os << c.file;
}

class LoaderOnRealStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LoaderOnRealStream, CutsMatchFfmpegAndDecodeEqual)
{
    const StreamCase &sc = GetParam();
    const std::string path = test::StreamPath(sc.file);
    const Bytes stream = test::ReadBytes(path);
    ASSERT_FALSE(stream.empty()) << path;
    test::MessageRecorder msgs;
    // The flags are static and outlive a loader, so one left set by an earlier test would turn the
    // first picture into a key frame.
    H264LoadAu::s_bParamSetFlag = false;
    H265LoadAu::s_bParamSetFlag = false;
    std::unique_ptr<LoadAu> loader;
    if (sc.hevc)
        loader.reset(new H265LoadAu());
    else
        loader.reset(new H264LoadAu());
    ASSERT_EQ(loader->Init(176, 144), 0);
    std::vector<Cut> cuts = RunLoader(*loader, stream);
    ASSERT_FALSE(cuts.empty());
    // Every byte must be accounted for: the last cut has to end exactly where the stream does.
    EXPECT_EQ(cuts.back().off + cuts.back().consumed, stream.size()) << "the loader stopped early";

    const std::vector<test::Packet> packets = test::ProbePackets(path);
    ASSERT_FALSE(packets.empty());
    std::vector<const Cut *> units;
    for (const Cut &c : cuts) {
        EXPECT_EQ(c.ret, 0) << "unit at " << c.off << " dropped";
        // Parameter sets are consumed without output and FFmpeg puts them into the packet of the
        // picture they precede, so the number of units with output is what has to equal the packet
        // count.
        if (!c.out.empty())
            units.push_back(&c);
    }
    ASSERT_EQ(units.size(), packets.size());
    Bytes concatenated;
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "unit " << i << " at " << units[i]->off);
        const Cut &u = *units[i];
        const size_t end = u.off + u.consumed;
        const size_t pend = packets[i].pos + packets[i].size;
        // The H.265 loader keeps the zero byte of a following four-byte
        // start code at the end of the unit.
        EXPECT_LE(end > pend ? end - pend : pend - end, sc.hevc ? 1u : 0u) << "unit ends at " << end
                                                                          << ", packet at " << pend;
        // A lower bound only: a unit may start well after its packet, because the parameter sets
        // at the packet's front were consumed in cuts of their own. The 1 allows for the zero byte
        // left with the unit before.
        EXPECT_GE(u.off + 1, packets[i].pos);
        EXPECT_EQ(u.key, packets[i].key);
        const Bytes unitBytes(stream.begin() + static_cast<long>(u.off), stream.begin() + static_cast<long>(end));
        if (!u.key) {
            EXPECT_EQ(u.out, unitBytes);
        } else {
            // A key unit is the cached sets followed by the unit's own bytes. What remains after
            // matching the tail is the prefix examined next.
            ASSERT_GE(u.out.size(), unitBytes.size());
            EXPECT_TRUE(std::equal(unitBytes.begin(), unitBytes.end(), u.out.end() - static_cast<long>(unitBytes.size())));
            Bytes prefix(u.out.begin(), u.out.end() - static_cast<long>(unitBytes.size()));
            // In front: the cached parameter sets, in slot order, each a
            // short unit seen earlier in the stream.
            std::vector<int> types;
            for (const Bytes &nal : SplitNals(prefix)) {
                // 100 bytes is the size of a cache slot; longer units are refused and can't turn
                // up in a prefix.
                EXPECT_LE(nal.size(), 100u);
                EXPECT_TRUE(Contains(stream, u.off, nal)) << "a cached unit that is not in the stream";
                types.push_back(NalType(nal, sc.hevc));
            }
            // VPS, SPS, PPS for H.265 and SPS, PPS for H.264.
            std::vector<int> want = sc.hevc ? std::vector<int>{32, 33, 34} : std::vector<int>{7, 8};
            ASSERT_GE(types.size(), want.size());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), types.begin()));
            // What follows must be SEI, type 39 or 6. The one exception is the third H.264 slot, k
            // == 2, which may hold a second PPS; if that slot is empty an SEI takes its place.
            for (size_t k = want.size(); k < types.size(); ++k)
                EXPECT_EQ(types[k], sc.hevc ? 39 : (k == 2 && types[k] == 8 ? 8 : 6));
        }
        concatenated.insert(concatenated.end(), u.out.begin(), u.out.end());
    }
    // A stream with an over-long SEI must raise its message box, and the others must raise none.
    if (sc.refusal != nullptr)
        EXPECT_TRUE(msgs.Contains(MsgKind::Critical, "Error", sc.refusal));
    else
        EXPECT_EQ(msgs.Count(), 0u);

    // The rebuilt stream repeats parameter sets, so it differs from the source in bytes. Decoding
    // both shows that the pictures are the same.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string outPath = QDir(dir.path()).filePath(sc.hevc ? "out.h265" : "out.h264").toStdString();
    ASSERT_TRUE(test::WriteBytes(outPath, concatenated));
    const auto want = test::FrameMd5s(path);
    // The fixed count keeps two empty lists from comparing equal when the decoding itself fails.
    ASSERT_EQ(want.size(), 30u);
    EXPECT_EQ(test::FrameMd5s(outPath), want);
    loader->Release();
}

INSTANTIATE_TEST_SUITE_P(Streams, LoaderOnRealStream,
                         ::testing::Values(StreamCase{"h264_single.h264", false, "memory error!"},
                                           StreamCase{"h264_multi.h264", false, nullptr},
                                           StreamCase{"h265_single.h265", true, nullptr},
                                           StreamCase{"h265_multi.h265", true, "dwBufferLength too long error!"},
                                           StreamCase{"h265_x265.h265", true, "dwBufferLength too long error!"}),
                         [](const testing::TestParamInfo<StreamCase> &i) {
                             std::string n = i.param.file;
                             // GoogleTest allows letters, digits and underscores in a parameter
                             // name, so the dot has to go.
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

// ---- hand-made streams -------------------------------------------------------

class BitWriter {
public:
    // Bits fill a byte from the top. A new zero byte is added when the count reaches a multiple of
    // 8, so unused low bits of the last byte stay zero.
    void Bit(int b)
    {
        if (m_bits % 8 == 0)
            m_out.push_back(0);
        if (b)
            m_out.back() |= static_cast<OSAL_U8>(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    // Exp-Golomb: v + 1 in binary with as many zeros in front as it has bits after the leading
    // one. 2 becomes 3, or 11, and is written 011; 7 becomes 8 and is written 0001000.
    void Ue(OSAL_U32 v)
    {
        // 64 bits wide, so adding 1 to the largest 32-bit value doesn't wrap to zero.
        OSAL_U64 x = static_cast<OSAL_U64>(v) + 1;
        int n = 0;
        while ((x >> n) > 1)
            ++n;
        for (int i = 0; i < n; ++i)
            Bit(0);
        for (int i = n; i >= 0; --i)
            Bit(static_cast<int>((x >> i) & 1));
    }
    Bytes Done()
    {
        Bit(1); // stop bit, then byte alignment
        return m_out;
    }

private:
    Bytes m_out;
    int m_bits = 0;
};

Bytes Sc(bool four)
{
    return four ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An H.264 unit of type t (nal_ref_idc 3) with n bytes of body after the header.
Bytes H264Unit(int t, size_t n, bool four = true, OSAL_U8 fill = 0x55)
{
    Bytes b = Sc(four);
    // 0x60 sets nal_ref_idc to 3: type 7 gives 0x67 and type 8 gives 0x68.
    b.push_back(static_cast<OSAL_U8>(0x60 | t));
    b.insert(b.end(), n, fill);
    return b;
}

// An H.264 slice of type t with first_mb_in_slice and slice_type, then pad bytes.
Bytes H264Slice(int t, OSAL_U32 firstMb, OSAL_U32 sliceType, bool four = true, size_t pad = 6)
{
    // For first_mb 0 and slice type 7 the bits are 1, 0001000 and the stop bit, 9 in all, so two
    // bytes. With start code and header that makes 7 bytes before the padding.
    BitWriter w;
    w.Ue(firstMb);
    w.Ue(sliceType);
    Bytes body = w.Done();
    // Non-zero padding, so it can't contain a start code.
    body.insert(body.end(), pad, 0x3C);
    Bytes b = Sc(four);
    b.push_back(static_cast<OSAL_U8>(0x60 | t));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

struct Out {
    OSAL_S32 ret;
    OSAL_S32 consumed;
    Bytes au;
    OSAL_U32 key;
};

Out Load(LoadAu &l, const Bytes &b)
{
    // Consumed -1 and key 9 are presets a loader would not write. Where they survive into a check,
    // as in the SVAC3 steps, the call failed without touching its outputs.
    Out o{0, -1, {}, 9};
    const OSAL_U8 *au = nullptr;
    AU_INFO_S info{0xFFFF, 9};
    o.ret = l.STREAM_LoadAu(b.data(), static_cast<OSAL_S32>(b.size()), &o.consumed, &au, &info);
    // Outputs are read on success and also for a dropped unit, which reports an error together
    // with the bytes to skip. After other failures they mean nothing.
    if (o.ret == 0 || o.consumed > 0) {
        if (au != nullptr)
            o.au.assign(au, au + info.u32AuLen);
        o.key = info.u32KeyFrame;
        // A null unit must come with length 0, or a caller trusting the length would read through
        // null.
        if (au == nullptr) {
            EXPECT_EQ(info.u32AuLen, 0u);
        }
    }
    return o;
}

class H264Edges : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag is shared by all H.264 loaders, so the tests would depend on their order
        // without this.
        H264LoadAu::s_bParamSetFlag = false;
        ASSERT_EQ(l.Init(32, 32), 0); // 1536-byte unit buffer
    }
    void TearDown() override { l.Release(); }
    H264LoadAu l;
};

TEST_F(H264Edges, IdrBeforeParameterSetsIsDropped)
{
    Bytes idr = H264Slice(5, 0, 7);
    Out o = Load(l, idr);
    // Without cached sets an IDR can't be decoded, so the loader drops it, yet it reports the full
    // length for the caller to skip.
    EXPECT_EQ(o.ret, MEDIA_ERR_BUF_TOO_SMALL);
    EXPECT_EQ(o.consumed, static_cast<OSAL_S32>(idr.size()));
    EXPECT_TRUE(o.au.empty());
    EXPECT_EQ(o.key, 0u);
}

TEST_F(H264Edges, FirstPictureAfterParameterSetsIsAKeyFrame)
{
    Bytes sps = H264Unit(7, 20), pps1 = H264Unit(8, 4, true, 0x11), pps2 = H264Unit(8, 5, true, 0x22),
          sei = H264Unit(6, 9, true, 0x66);
    Bytes p1 = H264Slice(1, 0, 0), p2 = H264Slice(1, 0, 5), iSlice = H264Slice(1, 0, 2);
    // The slice behind each set is there to mark where the set ends. It isn't consumed, and seeing
    // it four times must not use up the fresh-set flag, which the next call relies on.
    for (const Bytes &ps : {sps, pps1, pps2, sei}) {
        Out o = Load(l, Cat({ps, p1}));
        EXPECT_EQ(o.ret, 0);
        EXPECT_EQ(o.consumed, static_cast<OSAL_S32>(ps.size())); // cut at the next four-byte start code
        EXPECT_TRUE(o.au.empty());
    }
    // A P slice right after fresh parameter sets starts decoding.
    Out o = Load(l, p1);
    EXPECT_EQ(o.key, 1u);
    EXPECT_EQ(o.au, Cat({sps, pps1, pps2, sei, p1}));
    // The flag is spent: the next P slice passes unchanged.
    o = Load(l, p2);
    EXPECT_EQ(o.key, 0u);
    EXPECT_EQ(o.au, p2);
    // An I slice of type 1 starting at macroblock 0 (bits 1 011) is a key frame.
    o = Load(l, iSlice);
    EXPECT_EQ(o.key, 1u);
    EXPECT_EQ(o.au, Cat({sps, pps1, pps2, sei, iSlice}));
}

TEST_F(H264Edges, SlicesOfOnePictureStayTogether)
{
    struct Case {
        const char *name;
        Bytes data;
        size_t firstUnit;
    };
    // a is 12 bytes and b3 is 11. In the first row the three-byte start code and first_mb going
    // from 0 to 5 keep them together, so the unit ends at 23; with b4 in its place the cut is at
    // 12.
    Bytes a = H264Slice(1, 0, 0), b3 = H264Slice(1, 5, 0, false), b4 = H264Slice(1, 5, 0, true),
          c3 = H264Slice(1, 2, 0, false), n4 = H264Slice(1, 0, 0, true);
    const Case cases[] = {
        {"three-byte start code, first_mb rising", Cat({a, b3, n4}), a.size() + b3.size()},
        {"four-byte start code always cuts", Cat({a, b4, n4}), a.size()},
        {"first_mb not rising cuts", Cat({a, b3, c3}), a.size() + b3.size()},
        {"parameter set after a slice cuts", Cat({a, b3, H264Unit(7, 8, false)}), a.size() + b3.size()},
        {"one picture to the end of the data", Cat({a, b3}), a.size() + b3.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.FindH264Au(c.data.data(), static_cast<OSAL_S32>(c.data.size())), 0);
        // FindH264Au itself just reports success; the length it found is read through GetEnd.
        EXPECT_EQ(l.GetEnd(), c.firstUnit);
    }
}

TEST_F(H264Edges, PpsSlotsAndSpsReset)
{
    Bytes sps = H264Unit(7, 20), ppsA = H264Unit(8, 4, true, 0xA1), ppsB = H264Unit(8, 4, true, 0xB2),
          ppsC = H264Unit(8, 4, true, 0xC3), sps2 = H264Unit(7, 21), ppsD = H264Unit(8, 4, true, 0xD4);
    Bytes idr = H264Slice(5, 0, 7);
    // With nothing behind it, a set runs to the end of the data and is cached whole.
    for (const Bytes &ps : {sps, ppsA, ppsB, ppsC})
        ASSERT_EQ(Load(l, ps).ret, 0);
    EXPECT_EQ(Load(l, idr).au, Cat({sps, ppsA, ppsC, idr})); // a third PPS replaces PPS 2
    for (const Bytes &ps : {sps2, ppsD})
        ASSERT_EQ(Load(l, ps).ret, 0);
    // If the second slot survived, the new SPS would be sent out with a PPS written for the old
    // one.
    EXPECT_EQ(Load(l, idr).au, Cat({sps2, ppsD, idr})); // a new SPS: PPS 1 again, PPS 2 emptied
}

TEST_F(H264Edges, LongParameterSetIsNotCached)
{
    test::MessageRecorder msgs;
    // Start code and header take 5 bytes, so bodies of 95 and 96 make units of 100 and 101, one on
    // each side of the slot size.
    Bytes sps100 = H264Unit(7, 95), sps101 = H264Unit(7, 96, true, 0x77), pps = H264Unit(8, 4);
    ASSERT_EQ(sps100.size(), 100u);
    Bytes idr = H264Slice(5, 0, 7);
    ASSERT_EQ(Load(l, sps100).ret, 0);
    ASSERT_EQ(Load(l, pps).ret, 0);
    EXPECT_EQ(msgs.Count(), 0u);
    // A refused set isn't an error for the caller: the call returns 0, a message is shown and the
    // set cached earlier stays in use, as the IDR below proves.
    ASSERT_EQ(Load(l, sps101).ret, 0);
    EXPECT_TRUE(msgs.Contains(MsgKind::Critical, "Error", "memory error!"));
    EXPECT_EQ(Load(l, idr).au, Cat({sps100, pps, idr}));
}

TEST_F(H264Edges, ArgumentsAndShortData)
{
    test::MessageRecorder msgs;
    Bytes four{0, 0, 0, 1};
    // The finder names the cause, while the loader on the same bytes returns the general failure
    // code.
    EXPECT_EQ(l.FindH264Au(four.data(), 4), MEDIA_ERR_NO_START_CODE);
    EXPECT_EQ(Load(l, four).ret, MEDIA_RET_FAILURE);
    OSAL_S32 consumed = 0;
    const OSAL_U8 *au = nullptr;
    AU_INFO_S info{};
    EXPECT_EQ(l.STREAM_LoadAu(nullptr, 10, &consumed, &au, &info), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(l.STREAM_LoadAu(four.data(), 4, &consumed, nullptr, &info), MEDIA_ERR_NULL_PTR);
    EXPECT_TRUE(msgs.Contains(MsgKind::Critical, "Error", "null pointer error!"));
    // A negative length gets its own code, separate from the one for null pointers.
    EXPECT_EQ(l.STREAM_LoadAu(four.data(), -1, &consumed, &au, &info), MEDIA_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(l.FindH264Au(nullptr, 10), MEDIA_ERR_NULL_PTR);
    EXPECT_TRUE(msgs.Contains(MsgKind::Critical, "Error", "pStream is NULL!"));
    // No slice or parameter set at all: nothing to cut.
    Bytes junk(64, 0x42);
    EXPECT_EQ(Load(l, junk).ret, MEDIA_RET_FAILURE);
}

// first_mb_in_slice read over zeros past the end: the read ends; an invalid
// value skips only the first-slice comparison, the start-code rules stay.
TEST_F(H264Edges, ExpGolombOverZerosIsCapped)
{
    Bytes endsAfterHeader{0, 0, 0, 1, 0x41, 0x00};
    Out o = Load(l, endsAfterHeader);
    EXPECT_EQ(o.ret, 0);
    // Header and one zero byte, with first_mb cut off by the end of the data: the slice still
    // counts as a unit and its 6 bytes are consumed.
    EXPECT_EQ(o.consumed, 6);
    Bytes zeros(8, 0x00);
    Bytes a = H264Slice(1, 4, 0);
    Bytes b3 = Cat({Sc(false), {0x41}, zeros}); // 64 zero bits: no valid first_mb
    Bytes b4 = Cat({Sc(true), {0x41}, zeros});
    // The joined bytes are a temporary that lives until this statement ends. That is enough, since
    // GetEnd returns an offset and doesn't read the data.
    EXPECT_EQ(l.FindH264Au(Cat({a, b3}).data(), static_cast<OSAL_S32>(a.size() + b3.size())), 0);
    EXPECT_EQ(l.GetEnd(), a.size() + b3.size());
    EXPECT_EQ(l.FindH264Au(Cat({a, b4}).data(), static_cast<OSAL_S32>(a.size() + b4.size())), 0);
    EXPECT_EQ(l.GetEnd(), a.size());
    // 31 leading zeros still make a value (2^31 - 1 + suffix).
    BitWriter w;
    // Written as 31 zeros, a one and 31 more zeros, the longest prefix that is still accepted.
    w.Ue(0x7FFFFFFFu);
    Bytes big = Cat({Sc(false), {0x41}, w.Done()});
    EXPECT_EQ(l.FindH264Au(Cat({a, big}).data(), static_cast<OSAL_S32>(a.size() + big.size())), 0);
    EXPECT_EQ(l.GetEnd(), a.size() + big.size()); // larger than 4: same picture
}

TEST_F(H264Edges, OversizedKeyFrameIsDropped)
{
    H264LoadAu small;
    ASSERT_EQ(small.Init(20, 20), 0); // 600 bytes: units up to 200 bytes fit with the sets
    Bytes sps = H264Unit(7, 20), pps = H264Unit(8, 4);
    ASSERT_EQ(Load(small, sps).ret, 0);
    ASSERT_EQ(Load(small, pps).ret, 0);
    // 7 bytes of start code, header and slice fields, then 193 of padding, give exactly 200.
    Bytes fits = H264Slice(5, 0, 7, true, 200 - 7);
    ASSERT_EQ(fits.size(), 200u);
    Out o = Load(small, fits);
    EXPECT_EQ(o.key, 1u);
    EXPECT_EQ(o.au, Cat({sps, pps, fits}));
    Bytes tooBig = H264Slice(5, 0, 7, true, 201 - 7);
    o = Load(small, tooBig);
    // The sets here take 34 bytes, so 201 would fit into 600 by real length. The limit instead
    // keeps 400 free, as much as four full 100-byte slots, and a key unit over it is dropped.
    EXPECT_EQ(o.ret, MEDIA_ERR_BUF_TOO_SMALL);
    EXPECT_EQ(o.consumed, 201);
    EXPECT_TRUE(o.au.empty());
    small.Release();
}

// An H.265 unit with a two-byte header (type t, layer 0, tid 1) and a body.
Bytes H265Unit(int t, size_t n, bool four = true, OSAL_U8 first = 0x80, OSAL_U8 fill = 0x5A)
{
    Bytes b = Sc(four);
    b.push_back(static_cast<OSAL_U8>(t << 1));
    b.push_back(0x01);
    // The body's first byte is counted in n. In a slice its top bit is
    // first_slice_segment_in_pic_flag, so 0x80 starts a picture and 0x40 continues one. With n = 0
    // the unit ends after its header.
    if (n > 0) {
        b.push_back(first);
        b.insert(b.end(), n - 1, fill);
    }
    return b;
}

class H265Edges : public ::testing::Test {
protected:
    void SetUp() override
    {
        H265LoadAu::s_bParamSetFlag = false;
        ASSERT_EQ(l.Init(32, 32), 0);
    }
    void TearDown() override { l.Release(); }
    H265LoadAu l;
    // Cuts with the trailing zero of a four-byte start code that follows.
    Bytes Unit(const Bytes &u) { return Cat({u, {0}}); }
    Bytes vps = H265Unit(32, 10, true, 0x0C), sps = H265Unit(33, 20, true, 0x01), pps = H265Unit(34, 5, true, 0xC1),
          sei = H265Unit(39, 6, true, 0x90);
    // Each set is followed by a slice with a four-byte start code. The cut falls before 00 00 01,
    // so the slice's leading zero is cached with the set; the slice itself is not consumed.
    void LoadSets()
    {
        for (const Bytes &ps : {vps, sps, pps, sei})
            ASSERT_EQ(Load(l, Cat({ps, H265Unit(1, 8)})).ret, 0);
    }
    // The prefix expected after LoadSets, with the extra zero behind each set.
    Bytes Sets() { return Cat({vps, {0}, sps, {0}, pps, {0}, sei, {0}}); }
};

TEST_F(H265Edges, ParameterSetsKeepTheNextStartCodesZero)
{
    Bytes data = Cat({vps, sps});
    Out o = Load(l, data);
    EXPECT_EQ(o.ret, 0);
    // The VPS has 16 bytes and 17 are consumed, so the next call would begin at the three-byte
    // form of the start code.
    EXPECT_EQ(o.consumed, static_cast<OSAL_S32>(vps.size() + 1));
    EXPECT_TRUE(o.au.empty());
}

TEST_F(H265Edges, KeyFrameRules)
{
    // An IDR without sets is passed on unchanged as a non-key unit with ret 0, unlike in the H.264
    // loader, which drops it.
    struct Case {
        const char *name;
        int type;
        bool sets;
        OSAL_U32 key;
    };
    const Case cases[] = {
        {"IDR_W_RADL with sets", 19, true, 1}, {"IDR_N_LP with sets", 20, true, 1},
        {"CRA is not a key frame", 21, true, 0}, {"IDR_W_RADL without sets", 19, false, 0},
        {"TRAIL_R after fresh sets", 1, true, 1}, {"TRAIL_N after fresh sets", 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new loader isn't enough for a clean start, because the flag belongs to the class.
        H265LoadAu::s_bParamSetFlag = false;
        H265LoadAu fresh;
        ASSERT_EQ(fresh.Init(32, 32), 0);
        if (c.sets) {
            for (const Bytes &ps : {vps, sps, pps, sei})
                ASSERT_EQ(Load(fresh, Cat({ps, H265Unit(1, 8)})).ret, 0);
        }
        Bytes pic = H265Unit(c.type, 30);
        Out o = Load(fresh, pic);
        EXPECT_EQ(o.ret, 0);
        EXPECT_EQ(o.key, c.key);
        EXPECT_EQ(o.au, c.key ? Cat({Sets(), pic}) : pic);
        fresh.Release();
    }
}

TEST_F(H265Edges, CraLeavesTheFlagForTheNextTrailR)
{
    LoadSets();
    Bytes cra = H265Unit(21, 12), trail = H265Unit(1, 12);
    // A CRA picture gets no sets in front and must not use up the flag, or the following TRAIL_R
    // would also go out without them.
    EXPECT_EQ(Load(l, cra).key, 0u);
    Out o = Load(l, trail);
    EXPECT_EQ(o.key, 1u);
    EXPECT_EQ(Load(l, trail).key, 0u);
}

TEST_F(H265Edges, SlicesOfOnePicture)
{
    LoadSets();
    Bytes s1 = H265Unit(20, 12, true, 0x80), s2 = H265Unit(20, 12, false, 0x40), next = H265Unit(1, 12, true, 0x80);
    Bytes data = Cat({s1, s2, next});
    Out o = Load(l, data);
    // 18 bytes, 17 bytes and the next unit's zero: 36. The second slice stays in because the top
    // bit of its first body byte is clear.
    EXPECT_EQ(o.consumed, static_cast<OSAL_S32>(s1.size() + s2.size() + 1));
    EXPECT_EQ(o.key, 1u);
    EXPECT_EQ(o.au, Cat({Sets(), s1, s2, {0}}));
    // A second slice of the picture alone (not the first) is not a key frame.
    EXPECT_EQ(Load(l, Cat({H265Unit(20, 12, true, 0x40)})).key, 0u);
    // A slice whose first byte lies beyond the data does not end the unit.
    Bytes cutShort = Cat({s1, Sc(false), {0x02, 0x01}});
    // The last unit has a type 1 header and nothing after it. Its first-slice flag would lie one
    // byte past the data, so the finder must not read it and takes everything as one unit.
    EXPECT_EQ(l.FindH265Au(cutShort.data(), static_cast<OSAL_S32>(cutShort.size())), 1);
    EXPECT_EQ(l.GetEnd(), cutShort.size());
    Bytes four{0, 0, 0, 1};
    EXPECT_EQ(Load(l, four).ret, MEDIA_RET_FAILURE);
}

// The room for the cached sets is their real length: five full slots are
// 500 bytes, more than a fixed 400.
TEST_F(H265Edges, RoomCheckCountsTheRealParameterSets)
{
    H265LoadAu small;
    ASSERT_EQ(small.Init(30, 20), 0); // 600 bytes
    // Cut with the zero of the next four-byte start code, each set fills its 100-byte slot.
    Bytes v = H265Unit(32, 93), s = H265Unit(33, 93), p = H265Unit(34, 93), e1 = H265Unit(39, 93, true, 0x80, 1),
          e2 = H265Unit(39, 93, true, 0x80, 2);
    for (Bytes *u : {&v, &s, &p, &e1, &e2}) {
        // 99 bytes and the borrowed zero make 100, the most a slot takes.
        Out o = Load(small, Cat({*u, H265Unit(1, 8)}));
        ASSERT_EQ(o.ret, 0);
        ASSERT_EQ(o.consumed, 100);
    }
    Bytes fits = H265Unit(19, 94);      // 100 bytes + 500 = 600
    Bytes overflow = H265Unit(19, 144); // 150: fits 600 - 400, not 600 - 500
    Out o = Load(small, fits);
    EXPECT_EQ(o.key, 1u);
    EXPECT_EQ(o.au.size(), 600u);
    H265LoadAu::s_bParamSetFlag = false;
    o = Load(small, overflow);
    // With 650 bytes needed and 600 there, the picture goes out alone and without the key flag. It
    // isn't dropped, which sets this loader apart from the H.264 one.
    EXPECT_EQ(o.ret, 0);
    EXPECT_EQ(o.key, 0u);
    EXPECT_EQ(o.au, overflow);
    small.Release();
}

TEST_F(H265Edges, SeiSlotsAndLongUnits)
{
    test::MessageRecorder msgs;
    Bytes a = H265Unit(39, 6, true, 0x81), b = H265Unit(39, 6, true, 0x82), c = H265Unit(39, 6, true, 0x83),
          d = H265Unit(39, 6, true, 0x84), longSei = H265Unit(39, 120, true, 0x85);
    Bytes tail = H265Unit(1, 8);
    for (const Bytes &u : {vps, sps, pps, a, b, c})
        ASSERT_EQ(Load(l, Cat({u, tail})).ret, 0);
    Bytes idr = H265Unit(19, 20);
    // The first SEI keeps slot one, and the third overwrites the second in slot two, so b is gone.
    EXPECT_EQ(Load(l, idr).au, Cat({vps, {0}, sps, {0}, pps, {0}, a, {0}, c, {0}, idr}));
    // The new PPS empties both SEI slots, so d lands in the first. The long SEI, 126 bytes before
    // the zero, is refused with a message while the call still returns 0.
    for (const Bytes &u : {pps, d, longSei})
        ASSERT_EQ(Load(l, Cat({u, tail})).ret, 0);
    EXPECT_TRUE(msgs.Contains(MsgKind::Critical, "Error", "dwBufferLength too long error!"));
    EXPECT_EQ(Load(l, idr).au, Cat({vps, {0}, sps, {0}, pps, {0}, d, {0}, idr}));
}

// ---- SVAC3 ---------------------------------------------------------------------

// 00 00 00 01, one byte, the type byte, then the body.
Bytes SvUnit(int type, Bytes body = {0x00, 0x11, 0x22})
{
    // The type byte comes at offset 5, behind a byte the table keeps at 0x40. With the default
    // body a unit is 9 bytes long.
    Bytes b{0, 0, 0, 1, 0x40, static_cast<OSAL_U8>(type)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST(Svac3Finder, Table)
{
    // found says whether a complete picture unit was cut, while end and type may be written even
    // when it is 0. All units with the default body are 9 bytes, which is why 2 * pic.size() also
    // fits pairs of other types.
    struct Case {
        const char *name;
        Bytes data;
        OSAL_S32 found;
        OSAL_S32 end;  // -7: left as it was
        OSAL_S32 type; // -7: left as it was
    };
    const Bytes pic = SvUnit(4), seq = SvUnit(7), pps = SvUnit(8), p1 = SvUnit(1);
    // When a type 15 unit follows a picture, the scan stops behind its header, at 9 + 6 = 15, and
    // type keeps the picture's 4. In front of a picture the same unit is passed over and the
    // result ends at 18.
    const Case cases[] = {
        {"4 bytes: nothing, outputs untouched", {0, 0, 0, 1}, 0, -7, -7},
        {"1 byte", {0x01}, 0, -7, -7},
        {"3-byte tail", {0, 0, 1}, 0, -7, -7},
        {"one picture to the end", pic, 1, static_cast<OSAL_S32>(pic.size()), 4},
        {"type from the low 5 bits", SvUnit(0x24), 1, static_cast<OSAL_S32>(pic.size()), 4},
        {"picture whose next byte is not 0", SvUnit(1, {0x05, 0x11}), 0, 8, 1},
        {"header only: the type byte is the last byte", {0, 0, 0, 1, 0x40, 0x04}, 0, 6, 4},
        {"picture then a header type at the end", Cat({pic, {0, 0, 0, 1, 0x40, 0x01}}), 1,
         static_cast<OSAL_S32>(pic.size() + 6), 1},
        {"sequence header alone", seq, 0, static_cast<OSAL_S32>(seq.size()), 7},
        {"picture, then a sequence header", Cat({pic, seq}), 1, static_cast<OSAL_S32>(pic.size()), 7},
        {"picture, then a PPS", Cat({p1, pps, pic}), 1, static_cast<OSAL_S32>(p1.size()), 8},
        {"picture, then type 3", Cat({pic, SvUnit(3)}), 1, static_cast<OSAL_S32>(pic.size()), 3},
        {"headers then a picture", Cat({seq, pps, pic}), 1, static_cast<OSAL_S32>(seq.size() + pps.size() + pic.size()), 4},
        {"two pictures stay together", Cat({p1, pic}), 1, static_cast<OSAL_S32>(2 * pic.size()), 4},
        {"type 15 after a picture ends the scan", Cat({pic, SvUnit(15), pic}), 0,
         static_cast<OSAL_S32>(pic.size() + 6), 4},
        {"type 15 before any picture is skipped", Cat({SvUnit(15), pic}), 1, static_cast<OSAL_S32>(2 * pic.size()), 4},
        {"three-byte start code is no header", {0, 0, 1, 0x40, 0x04, 0x00, 0x11}, 0, 7, -7},
        {"types 14 and 17", Cat({SvUnit(14), SvUnit(17)}), 1, static_cast<OSAL_S32>(2 * pic.size()), 17},
        {"type 2", SvUnit(2), 1, static_cast<OSAL_S32>(pic.size()), 2},
        {"other types scan on", Cat({SvUnit(5), SvUnit(9)}), 0, static_cast<OSAL_S32>(2 * pic.size()), -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row, so an output left untouched by the finder is told apart from one
        // written with the same value as before.
        OSAL_S32 end = -7, type = -7;
        EXPECT_EQ(FindSvac3Unit(c.data.data(), static_cast<OSAL_S32>(c.data.size()), &end, &type), c.found);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(type, c.type);
    }
    OSAL_S32 end = -7, type = -7;
    EXPECT_EQ(FindSvac3Unit(nullptr, 100, &end, &type), 0);
    EXPECT_EQ(end, -7);
    EXPECT_EQ(type, -7);
}

TEST(Svac3Loader, HoldsHeadersAndSetsKeyFlags)
{
    // One loader runs through all the steps, so their order matters: what the second step holds
    // back comes out in the third.
    SVAC3LoadAu l;
    ASSERT_EQ(l.Init(16, 16), 0);
    const Bytes pic = SvUnit(4), seq = SvUnit(7), p1 = SvUnit(1), p2 = SvUnit(2);
    struct Step {
        Bytes data;
        OSAL_S32 ret;
        OSAL_S32 consumed;
        Bytes au;
        OSAL_U32 key;
        // The bytes GetHeldBytes must report after the step; anything above 0 is put in front of
        // the next delivered unit.
        OSAL_U32 held;
    };
    // The last step offers a sequence header alone: with no picture found, nothing is consumed or
    // held, and the caller has to come back with more data.
    const Step steps[] = {
        // A sequence header with its picture: one key unit.
        {Cat({seq, pic}), 0, static_cast<OSAL_S32>(seq.size() + pic.size()), Cat({seq, pic}), 1, 0},
        // A picture cut at a following sequence header is held...
        {Cat({p1, seq, pic}), 0, static_cast<OSAL_S32>(p1.size()), {}, 0, static_cast<OSAL_U32>(p1.size())},
        // ... and released together with the next unit.
        {Cat({seq, pic}), 0, static_cast<OSAL_S32>(seq.size() + pic.size()), Cat({p1, seq, pic}), 1, 0},
        {p1, 0, static_cast<OSAL_S32>(p1.size()), p1, 0, 0},
        {p2, 0, static_cast<OSAL_S32>(p2.size()), p2, 0, 0},
        {SvUnit(14), 0, static_cast<OSAL_S32>(pic.size()), SvUnit(14), 1, 0},
        {SvUnit(17), 0, static_cast<OSAL_S32>(pic.size()), SvUnit(17), 1, 0},
        {Bytes{0, 0, 0, 1}, MEDIA_RET_FAILURE, -1, {}, 9, 0},
        {seq, MEDIA_RET_FAILURE, -1, {}, 9, 0},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        const Step &s = steps[i];
        Out o = Load(l, s.data);
        EXPECT_EQ(o.ret, s.ret);
        // In the two failing steps this is the -1 preset by Load, so the loader must leave
        // consumed unwritten.
        EXPECT_EQ(o.consumed, s.consumed);
        EXPECT_EQ(o.au, s.au);
        EXPECT_EQ(o.key, s.key);
        EXPECT_EQ(l.GetHeldBytes(), s.held);
    }
    OSAL_S32 consumed = 0;
    const OSAL_U8 *au = nullptr;
    AU_INFO_S info{};
    EXPECT_EQ(l.STREAM_LoadAu(nullptr, 10, &consumed, &au, &info), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(l.STREAM_LoadAu(pic.data(), -3, &consumed, &au, &info), MEDIA_ERR_ILLEGAL_PARAM);
    // A picture larger than the buffer (16 x 16 = 256 bytes), as an all-PCM
    // one always is: the buffer grows, and the held headers go with it.
    EXPECT_EQ(l.GetBufferSize(), 256u);
    // With 6 bytes in front the big unit has 307 bytes. Adding 9 for the held picture and 9 for
    // the sequence header makes 325, and the buffer goes from 256 to 512 to take them.
    Bytes body(301, 0x11);
    body[0] = 0x00; // the first patch
    const Bytes big = SvUnit(4, body);
    Out o = Load(l, Cat({p1, seq, pic}));
    // These 9 bytes are in the buffer when it has to grow, so the next result shows whether they
    // were carried over.
    EXPECT_EQ(l.GetHeldBytes(), p1.size());
    o = Load(l, Cat({seq, big}));
    EXPECT_EQ(o.ret, 0);
    EXPECT_EQ(o.au, Cat({p1, seq, big}));
    EXPECT_EQ(o.key, 1u);
    EXPECT_EQ(l.GetBufferSize(), 512u);
    EXPECT_EQ(l.GetHeldBytes(), 0u);
    // One longer than the decoder holds (3 x 4096 x 4096 bytes): refused, nothing held.
    body.resize(SVAC3_MAX_UNIT_BYTES, 0x11);
    // The body alone has the maximum size, so start code and header push the unit 6 bytes over it.
    const Bytes huge = SvUnit(4, body);
    o = Load(l, huge);
    EXPECT_EQ(o.ret, MEDIA_ERR_RING_POS);
    // The refusal still reports the unit's full length, which lets a caller such as RunLoader skip
    // it and continue.
    EXPECT_EQ(o.consumed, static_cast<OSAL_S32>(huge.size()));
    EXPECT_EQ(l.GetHeldBytes(), 0u);
    l.Release();
}

} // namespace
