// Refusals with their codes and texts: real streams the decoder does not
// support, and headers edited through the test bit writer; values the decoder
// replaces; the QP ranges that follow the bit depth; DPB limits and missing
// references.
#include <gtest/gtest.h>

#include "hevc_bitwriter.h"
#include "hevc_stream_util.h"
#include "stream/dpb.h"

using namespace hevctest;

namespace {

// Matches the level and the whole text exactly, including the runs of spaces and the trailing
// newline, so a reworded message fails its test. The position and number of matching entries are
// not checked. Callers here pass level 0 and the same id they gave to DefaultParam.
bool HasLog(uint32_t id, int level, const std::string &text)
{
    for (const auto &l : Rec(id).logs) {
        if (l.first == level && l.second == text) {
            return true;
        }
    }
    return false;
}

// Finds the code anywhere among the collected errors, so other codes may stand beside it. A test
// that needs exactly one error has to check the size of the list itself.
bool HasError(const Decoder &d, uint32_t code)
{
    for (uint32_t e : d.errors) {
        if (e == code) {
            return true;
        }
    }
    return false;
}

// The path is a function rather than a string, so the directory lookup runs only when its case is
// reached. The lambdas in the table capture nothing, which is what lets them convert to this plain
// function pointer.
struct StreamRefusal {
    const char *name;
    std::string (*path)();
    int bitDepth;
    uint32_t code;
    const char *text;
};

TEST(RealStreamRefusals, UnsupportedStreamsAreRefusedWithTheirMessages)
{
    // Three of the four cases read files from the generated directory, so the test stops here if
    // they cannot be produced.
    ASSERT_TRUE(EnsureGenerated());
    const StreamRefusal cases[] = {
        {"12-bit", [] { return GenDir() + "/r_12bit.hevc"; }, 10, 0xF0404003,
         "IH265D_Decode : The value of bit_depth_luma is 12, should be equal to 8 or 10!\n"},
        {"4:2:2", [] { return GenDir() + "/r_422.hevc"; }, 10, 0xF0404003,
         "IH265D_Decode : The value of chroma_format_idc is 2, should be equal to 1!\n"},
        {"10-bit into 8-bit", [] { return GenDir() + "/r_10bit.hevc"; }, 8, 0xF0404003,
         "IH265D_Decode : The value of bit_depth is 10, but the use input bitdepth is 8!\n"},
        {"tiles and WPP", [] { return DataDir() + "/kvz_tiles_wpp.hevc"; }, 10, 0xF0404004,
         "IH265D_Decode : tile and wpp can not be both open!\n"},
    };
    for (const auto &c : cases) {
        // A fresh decoder for each case keeps errors and pictures of one stream out of the checks
        // of the next. Only the output bit depth varies: the third case asks for 8 so that a
        // 10-bit stream, otherwise supported, is refused.
        V265UvuInitParam p = DefaultParam(401);
        p.iBitDepth = c.bitDepth;
        Decoder dec(p);
        dec.Feed(ReadFile(c.path()), 0);
        EXPECT_TRUE(HasError(dec, c.code)) << c.name;
        EXPECT_TRUE(HasLog(401, 0, c.text)) << c.name;
        EXPECT_TRUE(dec.pics.empty()) << c.name;
    }
}

TEST(RealStreamRefusals, LayerIdTwoFailsItsUnitOnly)
{
    auto d = ReadFile(DataDir() + "/x265_main10.hevc");
    // The second picture's first slice gets nuh_layer_id 2.
    int slices = 0;
    // Looks for 00 00 01 start codes. The bound keeps d[i + 5] readable, the first payload byte
    // after the two-byte NAL header.
    for (size_t i = 0; i + 5 < d.size(); i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            // The unit type is the six bits below the top bit of the first header byte.
            const int t = (d[i + 3] >> 1) & 0x3F;
            // Types 0 to 31 are slice data, and the top bit of the first payload byte is
            // first_slice_segment_in_pic_flag, so the counter counts pictures and not slices. The
            // increment has to stay last: the short circuit keeps other units from being counted.
            if (t <= 31 && (d[i + 5] & 0x80) && ++slices == 2) {
                // The low five bits of nuh_layer_id fill the top of this byte and the temporal id
                // fills the low three, which are kept. For example 0x01 becomes 0x11, layer 2 with
                // the same temporal id. The sixth, highest layer bit is in the byte before and is
                // not touched.
                d[i + 4] = (uint8_t)((2 << 3) | (d[i + 4] & 7));
                break;
            }
        }
    }
    Decoder dec(DefaultParam(402));
    dec.Feed(d, 0);
    // An exact count, because the point is that the damage stays within one unit: a further error
    // from a later picture that lost its reference would fail here.
    ASSERT_EQ(dec.errors.size(), 1u);
    EXPECT_EQ(dec.errors[0], 0xF0404006u);
    EXPECT_TRUE(HasLog(402, 0, "IH265D_Decode : The value of nuh_layer_id is 2, should be equal to 0 or 1!\n"));
    EXPECT_EQ(dec.pics.size(), 19u);  // one picture of 20 lost, the rest decoded
}

// A one-picture stream built from the writer's records.
struct Built {
    VpsSpec vps;
    SpsSpec sps;
    PpsSpec pps;
    // Starts with one default slice, which is the whole picture data of most cases. A case that
    // needs a P picture appends to this list.
    std::vector<SliceSpec> slices = {SliceSpec{}};
    // Writes the units in the order of their dependencies: the SPS names a VPS, the PPS names an
    // SPS and the slices name a PPS. A set that arrives before the one it names is refused as
    // referring to something that does not exist.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> d;
        Append(d, vps.Write());
        Append(d, sps.Write());
        Append(d, pps.Write());
        for (const auto &s : slices) {
            Append(d, s.Write());
        }
        return d;
    }
};

// An edit receives both the stream and the decoder's init parameters, since some limits come from
// the caller and not from the syntax. The text is null for accepted cases and is not read for
// them.
struct WriterCase {
    const char *name;
    void (*edit)(Built &, V265UvuInitParam &);
    uint32_t code;  // 0: accepted
    const char *text;
};

// Builds a P slice (slice_type 1) in a trailing picture, NAL type 1. Its only reference is the
// picture one POC earlier, so PSlice(3) refers to POC 2.
SliceSpec PSlice(int poc)
{
    SliceSpec s;
    s.nalType = 1;
    s.sliceType = 1;
    s.pocLsb = poc;
    s.deltaPocs = {-1};
    return s;
}

const WriterCase kWriterCases[] = {
    {"plain stream", [](Built &, V265UvuInitParam &) {}, 0, nullptr},
    {"VPS id above the slots",
     [](Built &b, V265UvuInitParam &p) {
         // Both ids move together so that the SPS still names this VPS. With two slots the usable
         // ids are 0 and 1, so 3 is legal syntax but has no slot.
         b.vps.id = 3;
         b.sps.vpsId = 3;
         p.iMaxVPSNum = 2;
     },
     0xF0404002,
     "IH265D_Decode : The value of vps_video_parameter_set_id is 3,             which is more than the value of "
     "iMaxVPSNumMinus1, Please enlarge the parameter of iMaxVPSNum !\n"},
    {"VPS DPB 18", [](Built &b, V265UvuInitParam &) { b.vps.maxDecPicBufferingMinus1 = 17; }, 0xF0404002,
     "IH265D_Decode : The value of vps_max_dec_pic_buffering[0] is 18,                 should be in the range of 1 ~ "
     "17!\n"},
    {"VPS DPB 17 accepted",
     [](Built &b, V265UvuInitParam &) {
         // The field is coded minus 1, so 16 means 17 pictures, the top of the accepted range. The
         // case before it is one above.
         b.vps.maxDecPicBufferingMinus1 = 16;
     },
     0, nullptr},
    {"CTB 8",
     [](Built &b, V265UvuInitParam &) {
         // The CTB size in log2 is 3 + 0 + 0 = 3, that is 8 samples, one step below the smallest
         // accepted size of 16.
         b.sps.log2MinCbMinus3 = 0;
         b.sps.log2DiffMaxMinCb = 0;
         b.sps.log2DiffMaxMinTb = 1;
     },
     0xF0404003, "IH265D_Decode : The value of log2_ctb_size is 3, it should be in the range of 4~6!\n"},
    {"CTB 128",
     [](Built &b, V265UvuInitParam &) {
         // Here the log2 sum is 1 + 3 + 3 = 7, a CTB of 128. The picture is set to 128x128, a
         // multiple of the 16-sample minimum coding block, so the size itself gives no other
         // reason to refuse.
         b.sps.log2MinCbMinus3 = 1;
         b.sps.log2DiffMaxMinCb = 3;
         b.sps.width = b.sps.height = 128;
     },
     0xF0404003, "IH265D_Decode : The value of log2_ctb_size is 7, it should be less than 7!\n"},
    {"4:2:2 header", [](Built &b, V265UvuInitParam &) { b.sps.chromaFormat = 2; }, 0xF0404003,
     "IH265D_Decode : The value of chroma_format_idc is 2, should be equal to 1!\n"},
    {"luma 10 chroma 8", [](Built &b, V265UvuInitParam &) { b.sps.bitDepthLumaMinus8 = 2; }, 0xF0404003,
     "IH265D_Decode : The value of bit_depth_luma(10) and bit_depth_chroma(8) is not equal!\n"},
    {"SPS id 16",
     [](Built &b, V265UvuInitParam &) {
         b.sps.id = 16;
     },
     0xF0404003, "IH265D_Decode : The value of sps_seq_parameter_set_id is 16, should be less than 16!\n"},
    {"SPS refers to a missing VPS", [](Built &b, V265UvuInitParam &) { b.sps.vpsId = 5; }, 0xF0404003,
     "IH265D_Decode : The ID of VPS that current SPS refered is 5, which is not exist!\n"},
    {"tiles and WPP",
     [](Built &b, V265UvuInitParam &) {
         b.pps.tiles = 1;
         b.pps.wpp = 1;
     },
     0xF0404004, "IH265D_Decode : tile and wpp can not be both open!\n"},
    {"beta offset 7", [](Built &b, V265UvuInitParam &) {
         // The offsets are present in the PPS only with the deblocking control flag on. The coded
         // value is half the offset: 7 gives the 14 in the message.
         b.pps.deblockControl = 1;
         b.pps.betaDiv2 = 7;
     },
     0xF0404004, "IH265D_Decode : the value of pps_beta_offset is 14,it should be in the range of -12~12!\n"},
    {"PPS id 64", [](Built &b, V265UvuInitParam &) { b.pps.id = 64; }, 0xF0404004,
     "IH265D_Decode : the value of pps_pic_parameter_set_id is 64, it should be less than 64 !\n"},
    {"PPS id above the slots",
     [](Built &b, V265UvuInitParam &p) {
         // Id 4 passes the limit of 64 from the standard, but four slots hold ids 0 to 3. This
         // separates the caller's limit from the syntax limit tested just above.
         b.pps.id = 4;
         p.iMaxPPSNum = 4;
     },
     0xF0404004,
     "IH265D_Decode : The value of pps_pic_parameter_set_id is 4, which is more than the value of             "
     "iMaxPPSNumMinus1, Please enlarge the parameter of iMaxPPSNum !\n"},
    {"init_qp -27 at 8 bit", [](Built &b, V265UvuInitParam &) { b.pps.initQpMinus26 = -27; }, 0xF0404004,
     "IH265D_Decode : the value of init_qp_minus26 is -27, it should be in the range of -26 to 25!\n"},
    {"init_qp -38 at 10 bit",
     [](Built &b, V265UvuInitParam &) {
         // The lower bound falls by 6 for each bit above 8: -(26 + 6 * 2) = -38 at 10 bit, so this
         // is the lowest accepted value. The slice delta then gives 26 - 38 + 26 = 14, well inside
         // the slice QP range.
         b.sps.bitDepthLumaMinus8 = b.sps.bitDepthChromaMinus8 = 2;
         b.pps.initQpMinus26 = -38;
         b.slices[0].qpDelta = 26;
     },
     0, nullptr},
    {"init_qp -39 at 10 bit",
     [](Built &b, V265UvuInitParam &) {
         b.sps.bitDepthLumaMinus8 = b.sps.bitDepthChromaMinus8 = 2;
         b.pps.initQpMinus26 = -39;
     },
     0xF0404004, "IH265D_Decode : the value of init_qp_minus26 is -39, it should be in the range of -38 to 25!\n"},
    {"SliceQpY -5 at 8 bit",
     [](Built &b, V265UvuInitParam &) {
         // The slice QP is 26 + init_qp_minus26 + delta, here 26 - 26 - 5 = -5. The PPS value
         // alone is still legal at 8 bit, so the refusal has to come from the slice header.
         b.pps.initQpMinus26 = -26;
         b.slices[0].qpDelta = -5;
     },
     0xF0404005, "IH265D_Decode : the value of slice_qp is -5, it should be in the range of 0~51!\n"},
    {"SliceQpY -12 at 10 bit",
     [](Built &b, V265UvuInitParam &) {
         // At 10 bit the slice QP may go down to -12, and 26 - 26 - 12 lands exactly on it. The
         // next case goes one lower.
         b.sps.bitDepthLumaMinus8 = b.sps.bitDepthChromaMinus8 = 2;
         b.pps.initQpMinus26 = -26;
         b.slices[0].qpDelta = -12;
     },
     0, nullptr},
    {"SliceQpY -13 at 10 bit",
     [](Built &b, V265UvuInitParam &) {
         b.sps.bitDepthLumaMinus8 = b.sps.bitDepthChromaMinus8 = 2;
         b.pps.initQpMinus26 = -26;
         b.slices[0].qpDelta = -13;
     },
     0xF0404005, "IH265D_Decode : the value of slice_qp is -13, it should be in the range of -12~51!\n"},
    {"SliceQpY 52", [](Built &b, V265UvuInitParam &) { b.slices[0].qpDelta = 26; }, 0xF0404005,
     "IH265D_Decode : the value of slice_qp is 52, it should be in the range of 0~51!\n"},
    {"five merge candidates minus 5",
     [](Built &b, V265UvuInitParam &) {
         // The field holds 5 minus the candidate count, so 5 leaves 0 candidates. It exists only
         // in P and B slices, hence the extra P picture after the default one.
         SliceSpec s = PSlice(1);
         s.maxMergeMinus = 5;
         b.slices.push_back(s);
     },
     0xF0404005, "IH265D_Decode : the value of max_num_merge_cand is 0, it should be in the range of 1~5!\n"},
    {"DPB need above iMaxRefNum + 1",
     [](Built &, V265UvuInitParam &p) {
         p.iMaxRefNum = 3;  // the SPS needs 5
     },
     0xF0402003,
     "IH265D_Decode : The value of sps_max_dec_pic_buffering is 5, should be less than or equal to iMaxRefNum + 1 "
     "(4)!\n"},
    {"DPB need equal to iMaxRefNum + 1", [](Built &, V265UvuInitParam &p) { p.iMaxRefNum = 4; }, 0, nullptr},
    {"picture wider than the maximum",
     [](Built &b, V265UvuInitParam &p) {
         // Only the width breaks the limit on purpose, since the message names the dimension that
         // failed.
         p.iMaxWidth = 64;
         p.iMaxHeight = 64;
         b.sps.width = 80;
     },
     0xF0402001, "IH265D_Decode : PicWidthInSamplesY is 80, should be less than or equal to 64!\n"},
};

TEST(WriterRefusals, EditedHeadersGiveTheirCodesAndTexts)
{
    for (const WriterCase &c : kWriterCases) {
        Built b;
        V265UvuInitParam p = DefaultParam(403);
        c.edit(b, p);
        Decoder dec(p);
        // Creation must succeed even for cases that lower the init limits, so that the refusal is
        // known to come from parsing the stream.
        ASSERT_EQ(dec.createRet(), 0u) << c.name;
        dec.Feed(b.Bytes(), 0);
        if (c.code == 0) {
            EXPECT_TRUE(dec.errors.empty()) << c.name << " 0x" << std::hex << (dec.errors.empty() ? 0 : dec.errors[0]);
            // Accepted cases have one slice per picture, so the number of slice records is also
            // the number of pictures expected.
            EXPECT_EQ(dec.pics.size(), b.slices.size()) << c.name;
        } else {
            EXPECT_TRUE(HasError(dec, c.code)) << c.name << " got 0x" << std::hex
                                               << (dec.errors.empty() ? 0 : dec.errors[0]);
            EXPECT_TRUE(HasLog(403, 0, c.text)) << c.name << "\n  want: " << c.text
                                                << (Rec(403).logs.empty() ? "" : "  last: " + Rec(403).logs.back().second);
        }
    }
}

TEST(WriterRefusals, RefusedSpsLeavesItsSlotInvalidUntilAGoodOne)
{
    Built good;
    // The copy keeps the same SPS id, so the bad and the good SPS compete for one slot.
    Built bad = good;
    bad.sps.chromaFormat = 2;
    std::vector<uint8_t> d;
    Append(d, good.vps.Write());
    Append(d, bad.sps.Write());
    Append(d, good.pps.Write());  // refers to the invalid slot
    // This slice depends on a PPS that was refused, so it gives no picture. The same slice is sent
    // again after the good sets, and that second copy is the one picture counted at the end.
    Append(d, good.slices[0].Write());
    Append(d, good.sps.Write());
    Append(d, good.pps.Write());
    SliceSpec s = good.slices[0];
    Append(d, s.Write());
    Decoder dec(DefaultParam(404));
    dec.Feed(d, 0);
    EXPECT_TRUE(HasError(dec, 0xF0404003));
    EXPECT_TRUE(HasError(dec, 0xF0404004));
    EXPECT_TRUE(HasLog(404, 0, "IH265D_Decode : The ID of SPS that current PPS refered is 0, which is not exist!\n"));
    EXPECT_EQ(dec.pics.size(), 1u);
}

TEST(VuiValues, ReplacedValues)
{
    // Each row lists the three coded values and then the three expected ones. Video formats 6 and
    // 7 become 5, while primaries 12 and 0 and transfer 20 and 0 become 2; 5 and 2 are the
    // "unspecified" codes of the standard. Values such as primaries 9 and transfer 15 stay as
    // coded.
    struct {
        int format, prim, transfer;
        int wantFormat, wantPrim, wantTransfer;
    } cases[] = {{6, 1, 1, 5, 1, 1}, {7, 9, 15, 5, 9, 15}, {2, 12, 20, 2, 2, 2}, {5, 0, 0, 5, 2, 2}};
    for (const auto &c : cases) {
        Built b;
        b.sps.vui = 1;
        b.sps.videoFormat = c.format;
        b.sps.colourPrimaries = c.prim;
        b.sps.transfer = c.transfer;
        Decoder dec(DefaultParam(405));
        dec.Feed(b.Bytes(), 0);
        ASSERT_TRUE(dec.errors.empty());
        const SpsRecord *sps = dec.h()->sps[0];
        EXPECT_EQ(sps->vui.video_format, c.wantFormat) << c.format;
        EXPECT_EQ(sps->vui.colour_primaries, c.wantPrim) << c.prim;
        EXPECT_EQ(sps->vui.transfer_characteristics, c.wantTransfer) << c.transfer;
    }
}

// IDR, then P pictures each referring to the picture before.
std::vector<uint8_t> Chain(const std::vector<std::vector<int>> &refs, bool startWithIdr = true)
{
    Built b;
    // Only the parameter sets of the default stream are used; the slices are written below.
    b.slices.clear();
    std::vector<uint8_t> d;
    Append(d, b.vps.Write());
    Append(d, b.sps.Write());
    Append(d, b.pps.Write());
    if (startWithIdr) {
        Append(d, SliceSpec{}.Write());
    }
    for (size_t i = 0; i < refs.size(); i++) {
        // POC 0 belongs to the IDR, so refs[i] describes POC i + 1. The deltas are relative to
        // that picture: {-1, -5} at index 3 means POC 4 referring to POC 3 and POC -1.
        SliceSpec s = PSlice((int)i + 1);
        s.deltaPocs = refs[i];
        // Overrides the default reference count of the PPS, so that list 0 has one entry for each
        // delta given.
        s.overrideRefs = 1;
        s.numRefL0 = (int)refs[i].size();
        Append(d, s.Write());
    }
    return d;
}

TEST(MissingReferences, CurrEntryIsStoodInAndFlagged)
{
    // POC 1 refs 0; POC 2 refs 1; POC 3 refs 1 and (missing) 0 is still there; POC 4 refs -3 = POC 1 and -1 = POC 3.
    // Make POC 3 miss: it names POC 2.5 impossible, so drop POC 2 by naming it without keeping it.
    const auto d = Chain({{-1}, {-1}, {-2}, {-1, -5}});
    Decoder dec(DefaultParam(406));
    std::vector<std::pair<int, std::vector<int>>> lists;
    // Takes the place of the slice data decoding and records the POCs of list 0 as built from the
    // slice header. The lambda cannot capture, because it is stored as a plain function pointer,
    // so the result list travels through sliceDataCtx.
    dec.h()->sliceDataFxn = [](void *ctx, V265UvuHandle *h) -> uint32_t {
        auto *v = static_cast<std::vector<std::pair<int, std::vector<int>>> *>(ctx);
        std::vector<int> l0;
        for (int i = 0; i < h->slice.RefPicList0.count; i++) {
            l0.push_back(h->slice.RefPicList0.poc[i]);
        }
        v->push_back({h->frame.curPic->poc, l0});
        h->frame.curPic->state = 1;
        return 0;
    };
    dec.h()->sliceDataCtx = &lists;
    dec.Feed(d, 0);
    EXPECT_TRUE(dec.errors.empty());
    ASSERT_EQ(dec.pics.size(), 5u);
    // POC 3 names POC 1 (kept by POC 2's set), POC 4 names POC 3 and POC -1 (never existed).
    std::map<int, uint32_t> err;
    // Pictures are looked up by POC rather than by position. This works because the stream has a
    // single sequence, so no POC repeats.
    for (const auto &p : dec.pics) {
        err[p.poc] = p.err;
    }
    EXPECT_EQ(err[0], 0u);
    EXPECT_EQ(err[1], 0u);
    EXPECT_EQ(err[2], 0u);
    EXPECT_EQ(err[3], 0u);
    EXPECT_EQ(err[4], 1u);
    ASSERT_EQ(lists.size(), 5u);
    // The stand-in for POC -1 is the completed picture nearest in POC that is still held: POC 1 or 3 are
    // nearer than nothing, never the current picture.
    EXPECT_EQ(lists[4].first, 4);
    ASSERT_EQ(lists[4].second.size(), 2u);
    EXPECT_EQ(lists[4].second[0], 3);
    EXPECT_NE(lists[4].second[1], 4);
}

TEST(MissingReferences, NothingToStandInRefusesTheSlice)
{
    // A stream that starts with a P picture: its reference was never decoded and the DPB is empty.
    const auto d = Chain({{-1}}, false);
    Decoder dec(DefaultParam(407));
    dec.Feed(d, 0);
    EXPECT_TRUE(HasError(dec, 0xF0404005));
    EXPECT_TRUE(dec.pics.empty());
}

TEST(MissingReferences, AccessUnitReportsTheErrorFlag)
{
    const auto d = Chain({{-1}, {-1, -3}});  // POC 2 names POC -1, which never existed
    Decoder dec(DefaultParam(408));
    std::vector<uint32_t> rets;
    for (const auto &au : SplitAccessUnits(d)) {
        V265UvuInArgs in{};
        // The argument structure takes a non-const pointer, hence the cast. It points into d,
        // which outlives the loop.
        in.pStream = const_cast<uint8_t *>(d.data()) + au.first;
        in.uiStreamLen = (uint32_t)(au.second - au.first);
        V265UvuOutArgs out{};
        rets.push_back(IH265D_DecodeAU(dec.h(), &in, &out));
        if (out.eDecodeStatus == IH265D_GETDISPLAY) {
            dec.Take(out);
        }
    }
    // One return value per picture: the parameter sets share the first access unit with the IDR.
    // No flush follows the loop, so all three pictures must be handed out during these three
    // calls.
    ASSERT_EQ(rets.size(), 3u);
    EXPECT_EQ(rets[0], 0u);
    EXPECT_EQ(rets[1], 0u);
    EXPECT_EQ(rets[2], 0xE0404007u);
    ASSERT_EQ(dec.pics.size(), 3u);
    EXPECT_EQ(dec.pics[2].err, 1u);
}

// Each picture keeps the geometry it started with, also when an IDR of a new
// size and bit depth arrives while earlier pictures still wait for output.
TEST(OutputGeometry, JoinedSequencesKeepTheirOwnGeometry)
{
    ASSERT_TRUE(EnsureGenerated());
    Decoder dec(DefaultParam(409));
    dec.Feed(ReadFile(GenDir() + "/g_joined.hevc"), 0);
    EXPECT_TRUE(dec.errors.empty());
    ASSERT_EQ(dec.pics.size(), 20u);
    for (size_t i = 0; i < dec.pics.size(); i++) {
        const OutPic &p = dec.pics[i];
        if (i < 10) {
            EXPECT_EQ(p.width, 416) << i;
            EXPECT_EQ(p.height, 240) << i;
            EXPECT_EQ(p.depthY, 8) << i;
            EXPECT_EQ(p.yStride, 704) << i;  // RoundUp(416 + 256, 64)
        } else {
            EXPECT_EQ(p.width, 352) << i;
            EXPECT_EQ(p.height, 288) << i;
            EXPECT_EQ(p.depthY, 10) << i;
            // The same rule as above: 352 + 256 = 608, rounded up to 640. The stride formula does
            // not change with the bit depth.
            EXPECT_EQ(p.yStride, 640) << i;
        }
        EXPECT_EQ(p.uvStride * 2, p.yStride);
    }
}

}  // namespace

namespace {

// A full DPB: the picture boundary bumps the earliest waiting picture, and a
// picture that still finds no free entry is refused; no entry is overwritten.
TEST(FullDpb, BumpsAtTheBoundaryAndNeverOverwrites)
{
    Built b;
    V265UvuInitParam p = DefaultParam(410);
    p.iMaxRefNum = 4;  // 6 entries
    Decoder dec(p);
    dec.Feed(b.Bytes(), 0);  // activates the parameter sets, one picture out
    ASSERT_TRUE(dec.errors.empty());
    V265UvuHandle *h = dec.h();
    const int n = h->maxRefNum + 2;
    for (int i = 0; i < n; i++) {
        h->dpb[i].state = 1;
        h->dpb[i].flags = DPB_FLAG_OUTPUT | DPB_FLAG_REF;
        // POCs fall as the index rises, from 10 in entry 0 to 5 in entry 5. A search that merely
        // took the first waiting entry would return 10 and fail the check below.
        h->dpb[i].poc = 10 - i;
        h->dpb[i].cvsCounter = h->cvsCounter;
        h->dpb[i].layerId = 0;
    }
    h->activeSps->sps_max_num_reorder_pics[0] = 16;  // reordering alone would wait
    V265UvuOutArgs out{};
    ASSERT_EQ(DisplayPic(h, 0, &out), 0u);
    EXPECT_EQ(out.iPoc, 10 - (n - 1));  // the smallest POC
    int waiting = 0;
    for (int i = 0; i < n; i++) {
        waiting += (h->dpb[i].flags & DPB_FLAG_OUTPUT) ? 1 : 0;
    }
    // Exactly one entry lost its output flag, so a single call hands out a single picture.
    EXPECT_EQ(waiting, n - 1);
    // Every entry still a reference of the new picture: refused, nothing reused.
    for (int i = 0; i < n; i++) {
        h->dpb[i].flags = DPB_FLAG_REF;
    }
    // Names every entry as a current reference of the new picture, so the reference update has no
    // ground to release one of them.
    RpsList lists[RPS_LIST_NUM] = {};
    for (int i = 0; i < n; i++) {
        lists[ST_CURR_BEF].poc[i] = h->dpb[i].poc;
        lists[ST_CURR_BEF].slot[i] = (uint8_t)i;
    }
    lists[ST_CURR_BEF].count = n;
    const int32_t poc0 = h->dpb[0].poc;
    // A trailing picture with no end of sequence before it. An IDR would start a new sequence and
    // drop the old references, which would free entries and defeat the test.
    h->nal.nal_unit_type = 1;
    h->eosFlag = 0;
    ResetRec(410);
    EXPECT_EQ(RefreshDPB(h, 42, lists), 0xF0404005u);
    // A refused picture must leave no current picture behind, and the checks on entry 0 show that
    // its POC and reference mark were not replaced by those of POC 42.
    EXPECT_EQ(h->frame.curPic, nullptr);
    EXPECT_EQ(h->dpb[0].poc, poc0);
    EXPECT_EQ(h->dpb[0].flags, DPB_FLAG_REF);
    EXPECT_TRUE(HasLog(410, 0, "IH265D_Decode : failed to allocate DPB!\n"));
}

}  // namespace
