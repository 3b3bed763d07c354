// Entry points, handle and memory manager: creation refusals with their texts,
// allocation accounting and injected failures, the block limit, geometry size
// checks, border extension, version record and the exported symbol set.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "hevc_stream_util.h"
#include "codec_common/plane_kernels.h"
#include "recon/dsp_table.h"
#include "stream/frame.h"

using namespace hevctest;

namespace {

// Enumeration fields hold whatever the caller stores; write raw values without an enum conversion.
void SetRaw(void *field, uint32_t v) { memcpy(field, &v, sizeof(v)); }

// One refusal: edit spoils a valid parameter set, code is the expected return value, and level and
// text describe the single log entry expected. With a null text the level is not looked at.
struct CreateCase {
    const char *what;
    void (*edit)(V265UvuInitParam &);
    uint32_t code;
    int level;
    const char *text;  // nullptr: no message
};

// Numeric rows sit just outside the allowed range where they can, such as 7 and 16385 for a width
// of 8 to 16384. Codes are not unique: a bad reference count and a bad bit depth both return
// 0xF0402003, so the text is what tells them apart. The row without a log callback has no way to
// receive a message.
const CreateCase kCreateCases[] = {
    {"no log", [](V265UvuInitParam &p) { p.LogFxn = nullptr; }, 0xF040200A, -1, nullptr},
    {"no malloc", [](V265UvuInitParam &p) { p.MallocFxn = nullptr; }, 0xF0402008, 0,
     "IH265D_Create : pstInitParam->MallocFxn is NULL !\n"},
    {"no free", [](V265UvuInitParam &p) { p.FreeFxn = nullptr; }, 0xF0402009, 0,
     "IH265D_Create : pstInitParam->FreeFxn is NULL !\n"},
    {"width 7", [](V265UvuInitParam &p) { p.iMaxWidth = 7; }, 0xF0402001, 0,
     "IH265D_Create : pstInitParam->iMaxWidth should be in the range of 8 ~ 16384 !\n"},
    {"width 16385", [](V265UvuInitParam &p) { p.iMaxWidth = 16385; }, 0xF0402001, 0,
     "IH265D_Create : pstInitParam->iMaxWidth should be in the range of 8 ~ 16384 !\n"},
    {"height 0", [](V265UvuInitParam &p) { p.iMaxHeight = 0; }, 0xF0402002, 0,
     "IH265D_Create : pstInitParam->iMaxHeight should be in the range of 8 ~ 16384 !\n"},
    {"refs 16", [](V265UvuInitParam &p) { p.iMaxRefNum = 16; }, 0xF0402003, 0,
     "IH265D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ 15 !\n"},
    {"refs -1", [](V265UvuInitParam &p) { p.iMaxRefNum = -1; }, 0xF0402003, 0,
     "IH265D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ 15 !\n"},
    {"vps 0", [](V265UvuInitParam &p) { p.iMaxVPSNum = 0; }, 0xF0402004, 0,
     "IH265D_Create : pstInitParam->iMaxVPSNum should be in the range of 1 ~ 16 !\n"},
    {"sps 17", [](V265UvuInitParam &p) { p.iMaxSPSNum = 17; }, 0xF0402005, 0,
     "IH265D_Create : pstInitParam->iMaxSPSNum should be in the range of 1 ~ 16 !\n"},
    {"pps 65", [](V265UvuInitParam &p) { p.iMaxPPSNum = 65; }, 0xF0402006, 0,
     "IH265D_Create : pstInitParam->iMaxPPSNum should be in the range of 1 ~ 64 !\n"},
    {"bit depth 12", [](V265UvuInitParam &p) { p.iBitDepth = 12; }, 0xF0402003, 0,
     "IH265D_Create : pstInitParam->iBitDepth should be 8 or 10 !\n"},
    {"thread type 2", [](V265UvuInitParam &p) { SetRaw(&p.eThreadType, 2); }, 0xF0402007, 0,
     "IH265D_Create : pstInitParam->eThreadType should be 0 or 1 !\n"},
    {"output layer 2", [](V265UvuInitParam &p) { p.uiOutputLayer = 2; }, 0xF0401000, 0,
     "IH265D_Create : pstInitParam->uiOutputLayer should be range [0, 1] !\n"},
    {"layer 1 without mvc",
     [](V265UvuInitParam &p) {
         // Layer 1 is inside the range, so the refusal has to come from the pair of fields; both
         // are set to keep the row independent of the defaults.
         p.uiOutputLayer = 1;
         p.uiMvcEnable = 0;
     },
     0xF0401000, 0, "IH265D_Create : uiMvcEnable is disable, uiOutputLayer should be 0 !\n"},
};

// Runs each row on a fresh parameter set and record, so one row's edit or message cannot reach the
// next. Null arguments are tried after the table, as they leave no parameter field to edit.
TEST(Create, RefusalTable)
{
    for (const CreateCase &c : kCreateCases) {
        V265UvuInitParam p = DefaultParam(301);
        // 64 lies inside the allowed size range, so a refusal comes from the row's edit and not
        // from the default size.
        p.iMaxWidth = p.iMaxHeight = 64;
        c.edit(p);
        ResetRec(301);
        V265UvuHandle *h = reinterpret_cast<V265UvuHandle *>(0x1);
        EXPECT_EQ(IH265D_Create(&h, &p), c.code) << c.what;
        const auto &logs = Rec(301).logs;
        if (c.text == nullptr) {
            EXPECT_TRUE(logs.empty()) << c.what;
        } else {
            // ASSERT stops the test here if the count is wrong, since logs[0] below would not
            // exist in an empty list.
            ASSERT_EQ(logs.size(), 1u) << c.what;
            EXPECT_EQ(logs[0].first, c.level) << c.what;
            EXPECT_EQ(logs[0].second, c.text) << c.what;
        }
        // A refused creation must leave no block allocated, whichever check stopped it.
        EXPECT_EQ(Rec(301).live, 0) << c.what;
    }
    V265UvuInitParam p = DefaultParam(301);
    V265UvuHandle *h = nullptr;
    EXPECT_EQ(IH265D_Create(nullptr, &p), 0xF0401000u);
    EXPECT_EQ(IH265D_Create(&h, nullptr), 0xF0401000u);
}

// Unlike the refusals, this bad field is repaired: creation succeeds, and the test follows the
// repaired value into both the caller's structure and the handle.
TEST(Create, BadOutputOrderBecomesDisplayOrderWithAWarning)
{
    V265UvuInitParam p = DefaultParam(302);
    p.iMaxWidth = p.iMaxHeight = 64;
    SetRaw(&p.eOutputOrder, 5);
    ResetRec(302);
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    // Create writes the correction back into the caller's own structure, so p changes across the
    // call.
    EXPECT_EQ(p.eOutputOrder, IH265D_DISPLAY_ORDER);
    ASSERT_EQ(Rec(302).logs.size(), 1u);
    // Level 1 marks a warning; the refusals in the table use level 0.
    EXPECT_EQ(Rec(302).logs[0].first, 1);
    EXPECT_EQ(Rec(302).logs[0].second,
              "IH265D_Create : pstInitParam->eOutputOrder is invalid, default to be IH265D_DISPLAY_ORDER!\n");
    EXPECT_EQ(h->outputOrder, 1);
    EXPECT_EQ(IH265D_Delete(h), 0u);
}

TEST(Handle, EveryBlockIsFreedAndPlaneBasesAreAligned)
{
    V265UvuInitParam p = DefaultParam(303);
    // Neither side is a multiple of 64, so the checks below can see the rounding: 1000 becomes
    // 1024 (16 x 64) and 600 becomes 640 (10 x 64).
    p.iMaxWidth = 1000;
    p.iMaxHeight = 600;
    ResetRec(303);
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    // Shows that creation really went through the recording allocator; without it the final count
    // of 0 could be reached with nothing allocated.
    EXPECT_GT(Rec(303).live, 10);
    // The handle is not the raw block: the byte before it holds the distance (1..16).
    const uint8_t back = reinterpret_cast<uint8_t *>(h)[-1];
    // Zero is excluded because the byte holding the distance must itself lie between the start of
    // the raw block and the handle.
    EXPECT_GE(back, 1);
    EXPECT_LE(back, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 16, 0u);
    EXPECT_EQ(h->maxWidth, 1024u);
    EXPECT_EQ(h->maxHeight, 640u);
    // The allocator returns blocks 8 bytes off alignment; every plane base is 64-aligned anyway.
    for (int i = 0; i < h->maxRefNum + 2; i++) {
        // Each of the maxRefNum + 2 picture buffers has three planes; ASSERT on the pointer comes
        // first, because a null address would pass the alignment check.
        for (int c = 0; c < 3; c++) {
            ASSERT_NE(h->dpb[i].planeBuf[c], nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(h->dpb[i].planeBuf[c]) % 64, 0u) << i << " " << c;
        }
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h->streamBuf) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h->frame.workFrame[0]) % 64, 0u);
    EXPECT_EQ(h->streamSize, 3133440u);
    EXPECT_EQ(IH265D_Delete(h), 0u);
    // The live count returning to 0 proves that Delete released every block counted above.
    EXPECT_EQ(Rec(303).live, 0);
}

// One good creation counts the allocator calls; creation is then repeated once per call with that
// call failing, so every partly built state has to be unwound.
TEST(Handle, AllocationFailureAtEveryCallLeavesNothingBehind)
{
    V265UvuInitParam p = DefaultParam(304);
    p.iMaxWidth = p.iMaxHeight = 64;
    ResetRec(304);
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    // Taking the bound from a real run means allocations added to Create later are covered without
    // editing this test.
    const int total = Rec(304).calls;
    IH265D_Delete(h);
    ASSERT_EQ(Rec(304).live, 0);
    for (int k = 0; k < total; k++) {
        // The reset restarts the call count, so failAt = k hits the k-th call of this creation,
        // counted from 0.
        ResetRec(304);
        Rec(304).failAt = k;
        // A non-null dummy value, so the null check below shows that Create itself clears the
        // handle on failure.
        h = reinterpret_cast<V265UvuHandle *>(0x1);
        ASSERT_EQ(IH265D_Create(&h, &p), 0xF0402000u) << "failure at call " << k;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(Rec(304).live, 0) << "failure at call " << k;
        const auto &logs = Rec(304).logs;
        ASSERT_FALSE(logs.empty());
        // Call 0 is the handle's own block, which has its own pair of messages. Later calls are
        // the memory manager's and end in the general one.
        if (k == 0) {
            EXPECT_EQ(logs.back().second, "IH265D_Create : p_dec_obj malloc failed!\n");
            EXPECT_EQ(logs.front().second, "malloc for decoder handle failed\n");
        } else {
            EXPECT_EQ(logs.back().second, "IH265D_Create : malloc failed!\n");
        }
    }
}

// Fills the manager's block table to its limit of 512, then checks that the next request fails
// without changing the count.
TEST(Handle, The513thBlockIsRefusedAndTheFailureSticks)
{
    V265UvuInitParam p = DefaultParam(305);
    p.iMaxWidth = p.iMaxHeight = 64;
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    V265UvuMemManager *mm = &h->mm;
    // Starts from however many blocks Create has used, so the test does not depend on that number.
    while (mm->count < 512) {
        ASSERT_NE(H265D_MmMalloc(mm, 16, 64), nullptr);
    }
    EXPECT_EQ(H265D_MmMalloc(mm, 16, 64), nullptr);
    EXPECT_EQ(mm->ok, 0);
    EXPECT_EQ(mm->count, 512);
    // The cleared ok flag must not stop the release: all 512 recorded blocks still have to be
    // freed.
    IH265D_Delete(h);
    EXPECT_EQ(Rec(305).live, 0);
    // Alignment 0 and size overflow also clear the flag.
    V265UvuMemManager m{};
    // A manager on its own, without a decoder. ok starts at 1 so that a 0 afterwards can only come
    // from the refused request.
    m.ok = 1;
    m.MallocFxn = RecAlloc;
    m.FreeFxn = RecFree;
    m.userId = 305;
    EXPECT_EQ(H265D_MmMalloc(&m, 16, 0), nullptr);
    EXPECT_EQ(m.ok, 0);
    // Set again by hand, because the previous refusal left it at 0 and would hide the result of
    // the next one.
    m.ok = 1;
    // In 32 bits 0xFFFFFFF0 + 64 wraps to 48, so an unchecked sum would ask for a tiny block in
    // place of almost 4 GiB.
    EXPECT_EQ(H265D_MmMalloc(&m, 0xFFFFFFF0u, 64), nullptr);
    EXPECT_EQ(m.ok, 0);
}

// Damages the block count and then the magic word of a working handle. Each time the teardown must
// refuse and free nothing, and after the repair a normal delete must still release everything.
TEST(Handle, CorruptedBlockCountFreesNothing)
{
    V265UvuInitParam p = DefaultParam(306);
    p.iMaxWidth = p.iMaxHeight = 64;
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    const int live = Rec(306).live;
    const int saved = h->mm.count;
    // One more than the table's 512 entries; freeing by this count would read past its end.
    h->mm.count = 513;
    // Clears the earlier logs so that exactly one message is expected. The comparison below relies
    // on the live count surviving this reset.
    ResetRec(306);
    H265D_DestroyMM(h);
    EXPECT_EQ(Rec(306).live, live);
    ASSERT_EQ(Rec(306).logs.size(), 1u);
    EXPECT_EQ(Rec(306).logs[0].second, "H265D_DestroyMM: iMemBlockIdx[513] is invalid!\n");
    // The true count has to be back before the real delete, which otherwise would be refused again
    // and leak the blocks.
    h->mm.count = saved;
    // A damaged magic word: refused, nothing freed.
    h->magic = 0x12345678;
    EXPECT_EQ(IH265D_Delete(h), 0xF0401001u);
    EXPECT_EQ(Rec(306).live, live);
    // Delete accepts the handle again only with the right magic word, and this call does the
    // actual release.
    h->magic = HEVC_MAGIC;
    EXPECT_EQ(IH265D_Delete(h), 0u);
    EXPECT_EQ(Rec(306).live, 0);
    EXPECT_EQ(IH265D_Delete(nullptr), 0xF0401000u);
}

// The kernel table is the decoder's first block after the handle: built under
// the probed flags, refused like any other block, returned at delete.
TEST(Handle, KernelTableIsTheFirstBlockOfTheMemoryManager)
{
    V265UvuInitParam p = DefaultParam(309);
    p.iMaxWidth = p.iMaxHeight = 64;
    ResetRec(309);
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    ASSERT_NE(h->dsp, nullptr);
    const uint8_t *raw = static_cast<const uint8_t *>(h->mm.blocks[0]);
    const uint8_t *table = reinterpret_cast<const uint8_t *>(h->dsp);
    // blocks[0] keeps the raw address, while the table starts at the next 64-byte boundary, at
    // most 63 bytes further on.
    EXPECT_TRUE(table >= raw && table < raw + 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % 64, 0u);
    DspFxnTable built;
    // Builds a second table from the flags stored in the handle; equal slots show that the
    // decoder's table was made from those same flags.
    H265D_BuildDspTable(&built, h->cpuFlags);
    EXPECT_EQ(memcmp(built.slot, h->dsp->slot, sizeof(built.slot)), 0);
    EXPECT_EQ(IH265D_Delete(h), 0u);
    EXPECT_EQ(Rec(309).live, 0);

    ResetRec(309);
    // Call 0 is the handle's block, so failing call 1 refuses exactly the kernel table.
    Rec(309).failAt = 1;
    h = reinterpret_cast<V265UvuHandle *>(0x1);
    EXPECT_EQ(IH265D_Create(&h, &p), 0xF0402000u);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(Rec(309).calls, 2);  // nothing is asked for after the refused table
    EXPECT_EQ(Rec(309).live, 0);
    ASSERT_FALSE(Rec(309).logs.empty());
    EXPECT_EQ(Rec(309).logs.back().second, "IH265D_Create : malloc failed!\n");
}

// SetFrameParam through a hand-filled SPS.
TEST(FrameParamChecks, SizeLimitsUseTheRoundedMaximum)
{
    V265UvuInitParam p = DefaultParam(307);
    // The limits become 1024 x 512 after rounding up to multiples of 64, so 1024 x 512 passes
    // although it exceeds the size asked for here.
    p.iMaxWidth = 1000;
    p.iMaxHeight = 500;
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    SpsRecord sps{};
    // Blocks of 64, 8 and 4 samples as log2 values. The oversized cases, 1032 and 520, are each
    // one 8-sample coding block above the limit.
    sps.CtbLog2SizeY = 6;
    sps.MinCbLog2SizeY = 3;
    sps.MinTbLog2SizeY = 2;
    struct {
        uint32_t w, hgt, code;
        const char *text;
    } cases[] = {
        {1024, 512, 0, nullptr},
        {1032, 512, 0xF0402001, "IH265D_Decode : PicWidthInSamplesY is 1032, should be less than or equal to 1024!\n"},
        {1024, 520, 0xF0402002, "IH265D_Decode : PicHeightInSamplesY is 520, should be less than or equal to 512!\n"},
    };
    for (const auto &c : cases) {
        sps.pic_width_in_luma_samples = c.w;
        sps.pic_height_in_luma_samples = c.hgt;
        // Rounds up to whole 64-sample blocks: 1024 gives 16 and 1032 gives 17.
        sps.PicWidthInCtbsY = (c.w + 63) / 64;
        sps.PicHeightInCtbsY = (c.hgt + 63) / 64;
        // The handle now points at a local record, which is why the pointer is cleared again
        // before the delete.
        h->activeSps = &sps;
        ResetRec(307);
        EXPECT_EQ(SetFrameParam(h, &h->frame), c.code) << c.w << "x" << c.hgt;
        if (c.text) {
            ASSERT_EQ(Rec(307).logs.size(), 1u);
            EXPECT_EQ(Rec(307).logs[0].second, c.text);
            EXPECT_EQ(Rec(307).logs[0].first, 0);
        } else {
            EXPECT_EQ(h->frame.PicWidthInSamplesY, 1024u);
            // The luma stride is the 1024 width plus 256 samples, and the chroma stride is half of
            // it. The counts below follow from the block sizes: 1024 / 4 = 256 and 1024 / 8 = 128.
            EXPECT_EQ(h->frame.lumaStride, 1280u);
            EXPECT_EQ(h->frame.chromaStride, 640u);
            EXPECT_EQ(h->frame.PicSizeInCtbsY, 16u * 8u);
            EXPECT_EQ(h->frame.widthIn4, 256u);
            EXPECT_EQ(h->frame.PicWidthInMinCbsY, 128u);
        }
    }
    // Detaches the local SPS so that the handle does not carry a pointer to it into the delete.
    h->activeSps = nullptr;
    IH265D_Delete(h);
}

// A 3x2 plane with margins of 2 samples and 1 row, stride 7.
template <typename T>
std::vector<int> Extend(int mode, int my)
{
    // 7 columns are 3 samples plus 2 on each side; 4 rows are 2 plus 1 above and 1 below. Zero
    // fill makes untouched margins visible.
    std::vector<T> buf(7 * 4, 0);
    // Skips one margin row and two margin columns, so the first picture sample is buf[9].
    T *origin = buf.data() + 7 + 2;
    const int rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            // Samples of 16 bits are scaled to 300..1800, beyond what a byte holds, so a kernel
            // that handled single bytes would spoil them. The division further down lets both
            // widths share one set of expected tables.
            origin[y * 7 + x] = (T)(rows[y][x] * (sizeof(T) == 2 ? 300 : 1));
        }
    }
    int r;
    // Both branches are compiled for either T, so the casts are needed even though just one branch
    // runs.
    if (sizeof(T) == 1) {
        r = PixExtendBorder(mode, (uint8_t *)origin, 3, 2, 7, 2, my);
    } else {
        r = PixExtendBorder10(mode, (uint16_t *)origin, 3, 2, 7, 2, my);
    }
    EXPECT_EQ(r, 0);
    std::vector<int> v;
    for (T s : buf) {
        v.push_back((int)s / (sizeof(T) == 2 ? 300 : 1));
    }
    return v;
}

// Compares the full buffer, margins included, so a write in the wrong place shows as well as a
// missing one. The corners repeat the nearest picture corner, for example 1 at the top left.
TEST(PixExtendBorder, SmallPlaneMatchesHandComputedMargins)
{
    const std::vector<int> whole = {1, 1, 1, 2, 3, 3, 3,  //
                                    1, 1, 1, 2, 3, 3, 3,  //
                                    4, 4, 4, 5, 6, 6, 6,  //
                                    4, 4, 4, 5, 6, 6, 6};
    const std::vector<int> rowMode = {0, 0, 1, 2, 3, 0, 0,  //
                                      0, 0, 1, 2, 3, 0, 0,  //
                                      0, 0, 4, 5, 6, 0, 0,  //
                                      0, 0, 4, 5, 6, 0, 0};
    const std::vector<int> noVertical = {0, 0, 0, 0, 0, 0, 0,  //
                                         1, 1, 1, 2, 3, 3, 3,  //
                                         4, 4, 4, 5, 6, 6, 6,  //
                                         0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Extend<uint8_t>(0, 1), whole);
    EXPECT_EQ(Extend<uint8_t>(1, 1), rowMode);  // thread mode: top and bottom only
    // With a vertical margin of 0 the left and right margins are still filled, but the rows above
    // and below stay zero.
    EXPECT_EQ(Extend<uint8_t>(0, 0), noVertical);
    EXPECT_EQ(Extend<uint16_t>(0, 1), whole);
    EXPECT_EQ(Extend<uint16_t>(1, 1), rowMode);
    EXPECT_EQ(Extend<uint16_t>(0, 0), noVertical);
}

TEST(Version, EightyByteRecord)
{
    V265UvuVersion v;
    // Fills the record with a non-zero pattern, so any byte that GetVersion leaves unwritten is
    // caught by the checks for zero below.
    memset(&v, 0xAB, sizeof(v));
    ASSERT_EQ(sizeof(v), 80u);
    EXPECT_EQ(IH265D_GetVersion(&v), 0u);
    EXPECT_STREQ(v.acVersion, "V265Uvu 2.0.1.1");
    EXPECT_STREQ(v.acBuildDate, "2023-7-29");
    // From the terminator on, the rest of the array must be zero, not just the first byte after
    // the text.
    for (size_t i = strlen(v.acVersion); i < sizeof(v.acVersion); i++) {
        EXPECT_EQ(v.acVersion[i], 0);
    }
    for (size_t i = strlen(v.acBuildDate); i < sizeof(v.acBuildDate); i++) {
        EXPECT_EQ(v.acBuildDate[i], 0);
    }
    EXPECT_EQ(v.iReserved0, 0);
    EXPECT_EQ(v.iReserved1, 7);
    EXPECT_EQ(IH265D_GetVersion(nullptr), 0xF0401000u);
}

// Each bad argument is tried on the same live handle, with the other arguments valid, so every
// message can be tied to one check.
TEST(DecodeArgs, ChecksInOrderWithTheirMessages)
{
    V265UvuInitParam p = DefaultParam(308);
    p.iMaxWidth = p.iMaxHeight = 64;
    V265UvuHandle *h = nullptr;
    ASSERT_EQ(IH265D_Create(&h, &p), 0u);
    uint8_t byte = 0;
    V265UvuInArgs in{};
    in.pStream = &byte;
    V265UvuOutArgs out{};
    // There is no handle here through which a message could be logged, so just the code is
    // checked.
    EXPECT_EQ(IH265D_DecodeFrame(nullptr, &in, &out), 0xF0401000u);
    struct Case {
        const char *text;
        uint32_t code;
    };
    // Clears the record first and expects exactly one message, so a call that ran on into a second
    // failing check would be noticed.
    auto check = [&](V265UvuInArgs *pin, V265UvuOutArgs *pout, const char *text) {
        ResetRec(308);
        EXPECT_EQ(IH265D_DecodeFrame(h, pin, pout), 0xF0401000u) << text;
        ASSERT_EQ(Rec(308).logs.size(), 1u) << text;
        EXPECT_EQ(Rec(308).logs[0].second, text);
        EXPECT_EQ(Rec(308).logs[0].first, 0);
    };
    check(nullptr, &out, "IH265D_Decode : pstInArgs is NULL !\n");
    V265UvuInArgs noStream{};
    check(&noStream, &out, "IH265D_Decode : pstInArgs->pStream is NULL !\n");
    // Flushing does not lift the need for a stream pointer; the successful flush further down
    // passes one as well.
    noStream.DecodeMode = 1;  // also when flushing
    check(&noStream, &out, "IH265D_Decode : pstInArgs->pStream is NULL !\n");
    check(&in, nullptr, "IH265D_Decode : pstOutArgs is NULL !\n");
    V265UvuInArgs badMode = in;
    // 0 and 1 are the accepted modes; 2 and -1 lie just outside on either side.
    badMode.DecodeMode = 2;
    check(&badMode, &out, "IH265D_Decode : DecodeMode input is error !\n");
    badMode.DecodeMode = -1;
    check(&badMode, &out, "IH265D_Decode : DecodeMode input is error !\n");
    // The access-unit entry point writes DecodeMode 0 before the check.
    badMode.DecodeMode = 7;
    // The code is the same as for a bad argument, so it proves little alone; the field reading
    // back as 0 shows the overwrite.
    EXPECT_EQ(IH265D_DecodeAU(h, &badMode, &out), 0xF0401000u);  // one byte: no start code
    EXPECT_EQ(badMode.DecodeMode, 0);
    // A flush on an empty decoder: nothing left.
    V265UvuInArgs flush = in;
    // Copied from in, so the stream pointer is set and the call gets past the argument checks.
    flush.DecodeMode = 1;
    EXPECT_EQ(IH265D_DecodeFrame(h, &flush, &out), 0u);
    EXPECT_EQ(out.eDecodeStatus, IH265D_NO_PICTURE);
    // Kept for the restore below: Delete refuses a handle whose magic word is wrong, and its
    // memory would stay allocated.
    const uint32_t magic = h->magic;
    h->magic = 1;
    EXPECT_EQ(IH265D_DecodeFrame(h, &in, &out), 0xF0401001u);
    EXPECT_EQ(IH265D_DecodeAU(h, &in, &out), 0xF0401001u);
    h->magic = magic;
    IH265D_Delete(h);
}

// Checks the built library from outside: nm lists its dynamic symbols, and dlopen then proves that
// they can be found and called.
TEST(SharedLibrary, ExportsExactlyTheFiveEntryPoints)
{
    const std::string lib = HEVC_SHARED_LIB;
    // -D with --defined-only leaves out imported symbols; the quotes keep a path with spaces in
    // one piece.
    FILE *f = popen(("nm -D --defined-only '" + lib + "'").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof(line), f)) {
        std::istringstream is(line);
        std::string addr, type, name;
        // A defined symbol is printed as address, type and name; lines with fewer fields are
        // skipped.
        if (is >> addr >> type >> name) {
            names.insert(name);
        }
    }
    pclose(f);
    const std::set<std::string> want = {"IH265D_Create", "IH265D_DecodeAU", "IH265D_DecodeFrame", "IH265D_Delete",
                                        "IH265D_GetVersion"};
    // Equality of the sets catches an extra export as well as a missing one.
    EXPECT_EQ(names, want);
    // RTLD_NOW resolves function references at load time, so an unresolved one fails here and not
    // at a later call.
    void *dl = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dl, nullptr) << dlerror();
    for (const auto &n : want) {
        EXPECT_NE(dlsym(dl, n.c_str()), nullptr) << n;
    }
    auto getVersion = reinterpret_cast<uint32_t (*)(V265UvuVersion *)>(dlsym(dl, "IH265D_GetVersion"));
    ASSERT_NE(getVersion, nullptr);
    V265UvuVersion v{};
    EXPECT_EQ(getVersion(&v), 0u);
    EXPECT_STREQ(v.acVersion, "V265Uvu 2.0.1.1");
    // Internal functions must not be reachable by name, or they could clash with symbols of the
    // program that loads the library.
    EXPECT_EQ(dlsym(dl, "DecodeSPS"), nullptr);
    EXPECT_EQ(dlsym(dl, "memcpy_s"), nullptr);
    dlclose(dl);
}

}  // namespace
