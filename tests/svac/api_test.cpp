// Library shell: exported names, creation checks and build, the memory
// manager under allocation failures, destroy, version.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "recon/dsp_table.h"
#include "threads/svac3d_handle.h"
#include "svac_test_support.h"

using namespace svactest;

namespace {

// Three families of the same five calls. The set is compared whole with the library's symbol
// table, so an additional export fails the test just as a missing one does.
const std::set<std::string> kNames = {
    "ZM_SVAC3D_Create", "ZM_SVAC3D_DecodeStream", "ZM_SVAC3D_DecodeAU", "ZM_SVAC3D_Destroy",
    "ZM_SVAC3D_GetVersion", "KV_SVAC3D_Create", "KV_SVAC3D_DecodeStream", "KV_SVAC3D_DecodeAU",
    "KV_SVAC3D_Destroy", "KV_SVAC3D_GetVersion", "svac3d_create", "svac3d_decode_stream",
    "svac3d_decode_au", "svac3d_destroy", "svac3d_get_version"};

// Gives each test zeroed counters and an empty log. The reset afterwards also releases blocks that
// a failed assertion left live and clears a pending fail_at, which would otherwise hit whatever
// uses the allocator next.
class Api : public ::testing::Test {
protected:
    void SetUp() override
    {
        Allocator::reset();
        LogCapture::reset();
    }
    void TearDown() override { Allocator::reset(); }
};

// Callers load the library into any process: it brings in nothing beyond
// libc. Sanitizer builds link the C++ runtime dynamically, as the sanitizers'
// own runtimes need it.
TEST(SharedLibrary, NeedsNothingBeyondLibc)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const std::set<std::string> runtimes = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1"};
#else
    const std::set<std::string> runtimes;
#endif
    // Reads the dynamic section of the built library, so the check covers what the linker recorded
    // and not what this test program itself links.
    FILE *f = popen(("readelf -d '" + std::string(SVAC_SHARED_LIB) + "'").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::set<std::string> needed;
    char line[512];
    while (fgets(line, sizeof(line), f)) {
        const std::string l = line;
        const auto open = l.find("Shared library: [");
        if (open == std::string::npos)
            continue;
        // The marker is 17 characters long, so "Shared library: [libc.so.6]" yields the text from
        // open + 17 up to the bracket, libc.so.6.
        const std::string name = l.substr(open + 17, l.find(']', open) - open - 17);
        // Sanitizer runtimes are matched by prefix because their version suffix differs between
        // toolchains; the others must match in full.
        if (name.rfind("libasan", 0) != 0 && name.rfind("libubsan", 0) != 0 && name.rfind("libtsan", 0) != 0 &&
            runtimes.count(name) == 0)
            needed.insert(name);
    }
    pclose(f);
    // Also fails when readelf is absent or prints nothing, since the set is then empty and lacks
    // libc.
    EXPECT_EQ(needed, std::set<std::string>{"libc.so.6"});
}

TEST(SharedLibrary, ExportsExactlyTheFifteenEntryNames)
{
    const std::string lib = SVAC_SHARED_LIB;
    FILE *f = popen(("nm -D --defined-only '" + lib + "'").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof(line), f)) {
        std::istringstream is(line);
        std::string addr, type, name;
        // A defined symbol prints as address, type and name; a line with fewer than three fields
        // is passed over.
        if (is >> addr >> type >> name)
            names.insert(name);
    }
    pclose(f);
    EXPECT_EQ(names, kNames);

    // RTLD_NOW resolves every function symbol at load, so an unresolved one fails here and not at
    // its first call. Lookups through this handle do not search the test program, which has
    // internal functions such as SVAC3D_MmMalloc linked in.
    void *dl = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dl, nullptr) << dlerror();
    for (const auto &n : kNames)
        EXPECT_NE(dlsym(dl, n.c_str()), nullptr) << n;
    // Internal helpers must stay hidden, or they could clash with symbols of the same name in the
    // host process.
    EXPECT_EQ(dlsym(dl, "SVAC3D_MmMalloc"), nullptr);
    EXPECT_EQ(dlsym(dl, "memcpy_s"), nullptr);

    // Every family behaves alike: the same version record, the same refusals.
    using VersionFn = uint32_t (*)(Rozo3RivVersion *);
    using CreateFn = uint32_t (*)(void **, Rozo3RivInitParam *);
    using DestroyFn = uint32_t (*)(void *);
    // The empty prefix stands for the lower-case family, whose names do not follow the
    // prefix-plus-suffix pattern and are spelled out in full below.
    for (const char *prefix : {"ZM_SVAC3D_", "KV_SVAC3D_", ""}) {
        const std::string p = prefix;
        auto ver = reinterpret_cast<VersionFn>(dlsym(dl, (p.empty() ? "svac3d_get_version" : p + "GetVersion").c_str()));
        auto create = reinterpret_cast<CreateFn>(dlsym(dl, (p.empty() ? "svac3d_create" : p + "Create").c_str()));
        auto destroy = reinterpret_cast<DestroyFn>(dlsym(dl, (p.empty() ? "svac3d_destroy" : p + "Destroy").c_str()));
        ASSERT_TRUE(ver && create && destroy);
        Rozo3RivVersion v{};
        EXPECT_EQ(ver(&v), 0u);
        EXPECT_STREQ(v.acVersion, "rozo3riv 1.0.0.19");
        EXPECT_EQ(ver(nullptr), SVAC3D_ERR_ARG);
        EXPECT_EQ(create(nullptr, nullptr), SVAC3D_ERR_ARG);
        EXPECT_EQ(destroy(nullptr), SVAC3D_ERR_ARG);
        // This test does not use the Api fixture, so it clears the allocator itself; otherwise the
        // live count below would include earlier blocks.
        Allocator::reset();
        Rozo3RivInitParam ip = default_params();
        void *h = nullptr;
        ASSERT_EQ(create(&h, &ip), 0u) << prefix;
        EXPECT_EQ(destroy(h), 0u);
        EXPECT_EQ(Allocator::live(), 0);
    }
    dlclose(dl);
}

TEST(Version, IsTheEightyByteRecord)
{
    Rozo3RivVersion v;
    // Filled with a nonzero pattern so that a byte the library leaves unwritten shows up in the
    // comparison.
    std::memset(&v, 0xAB, sizeof(v));
    ASSERT_EQ(sizeof(v), 80u);
    ASSERT_EQ(ZM_SVAC3D_GetVersion(&v), 0u);
    // Bytes not set below must be zero, including the tails of both texts: the first takes bytes 0
    // to 16, the second 48 to 55, and byte 76 holds the 9.
    uint8_t want[80] = {};
    std::memcpy(want, "rozo3riv 1.0.0.19", 17);
    std::memcpy(want + 48, "2024-9-6", 8);
    want[76] = 9;  // little-endian word 1
    EXPECT_EQ(std::memcmp(&v, want, 80), 0);
}

// One creation attempt: edit changes a record from default_params, and code is the expected return
// value. The level counts only when log is set, because the captured line must match in both text
// and level.
struct CreateCase {
    const char *name;
    void (*edit)(Rozo3RivInitParam &);
    uint32_t code;
    const char *log;  // expected text, or null when nothing is logged
    int level;
};

// The defaults are valid, so a row with one edit isolates one check, and limits are probed from
// both sides: 113 and 114, 4096 and 4097. Rows with two edits fix the order of checks: the log
// callback before malloc, width before height. The last row shows that the output order is
// corrected, with its level 1 message, even when the width then makes the creation fail.
const CreateCase kCreateCases[] = {
    {"null malloc", [](Rozo3RivInitParam &p) { p.MallocFxn = nullptr; }, SVAC3D_ERR_MALLOCFXN,
     "SVAC3D_Create : pstInitParam->MallocFxn is NULL !\n", 0},
    {"null free", [](Rozo3RivInitParam &p) { p.FreeFxn = nullptr; }, SVAC3D_ERR_FREEFXN,
     "SVAC3D_Create : pstInitParam->FreeFxn is NULL !\n", 0},
    {"null log", [](Rozo3RivInitParam &p) { p.LogFxn = nullptr; }, SVAC3D_ERR_LOGFXN, nullptr, 0},
    {"log checked before malloc", [](Rozo3RivInitParam &p) { p.LogFxn = nullptr; p.MallocFxn = nullptr; },
     SVAC3D_ERR_LOGFXN, nullptr, 0},
    {"width 113", [](Rozo3RivInitParam &p) { p.iMaxWidth = 113; }, SVAC3D_ERR_WIDTH,
     "SVAC3D_Create : pstInitParam->iMaxWidth should be in the range of 114 ~ 4096 !\n", 0},
    {"width 4097", [](Rozo3RivInitParam &p) { p.iMaxWidth = 4097; }, SVAC3D_ERR_WIDTH,
     "SVAC3D_Create : pstInitParam->iMaxWidth should be in the range of 114 ~ 4096 !\n", 0},
    {"height 113", [](Rozo3RivInitParam &p) { p.iMaxHeight = 113; }, SVAC3D_ERR_HEIGHT,
     "SVAC3D_Create : pstInitParam->iMaxHeight should be in the range of 114 ~ 4096 !\n", 0},
    {"ref -1", [](Rozo3RivInitParam &p) { p.iMaxRefNum = -1; }, SVAC3D_ERR_REFNUM,
     "SVAC3D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ 15 !\n", 0},
    {"ref 16", [](Rozo3RivInitParam &p) { p.iMaxRefNum = 16; }, SVAC3D_ERR_REFNUM,
     "SVAC3D_Create : pstInitParam->iMaxRefNum should be in the range of 0 ~ 15 !\n", 0},
    {"bit depth 10", [](Rozo3RivInitParam &p) { p.iBitDepth = 10; }, SVAC3D_ERR_BITDEPTH,
     "SVAC3D_Create : pstInitParam->iBitDepth should be 8 !\n", 0},
    {"thread type 2", [](Rozo3RivInitParam &p) { p.eThreadType = 2; }, SVAC3D_ERR_THREAD,
     "SVAC3D_Create : pstInitParam->eThreadType should be 0 or 1 !\n", 0},
    {"threads 1", [](Rozo3RivInitParam &p) { p.eThreadType = 1; p.iThreadNum = 1; }, SVAC3D_ERR_THREAD,
     "SVAC3D_Create : pstInitParam->iThreadNum should be in the range of 2 ~ 4 ! 1 is invalid\n", 0},
    {"threads 5", [](Rozo3RivInitParam &p) { p.eThreadType = 1; p.iThreadNum = 5; }, SVAC3D_ERR_THREAD,
     "SVAC3D_Create : pstInitParam->iThreadNum should be in the range of 2 ~ 4 ! 5 is invalid\n", 0},
    {"width checked before height", [](Rozo3RivInitParam &p) { p.iMaxWidth = 0; p.iMaxHeight = 0; },
     SVAC3D_ERR_WIDTH, "SVAC3D_Create : pstInitParam->iMaxWidth should be in the range of 114 ~ 4096 !\n", 0},
    {"smallest", [](Rozo3RivInitParam &p) { p.iMaxWidth = 114; p.iMaxHeight = 114; }, SVAC3D_OK, nullptr, 0},
    {"largest width", [](Rozo3RivInitParam &p) { p.iMaxWidth = 4096; p.iMaxHeight = 128; }, SVAC3D_OK, nullptr, 0},
    {"thread type 0 ignores thread count", [](Rozo3RivInitParam &p) { p.iThreadNum = 0; }, SVAC3D_OK, nullptr, 0},
    {"ref 0 and 15", [](Rozo3RivInitParam &p) { p.iMaxRefNum = 15; }, SVAC3D_OK, nullptr, 0},
    {"thread mode", [](Rozo3RivInitParam &p) { p.eThreadType = 1; p.iThreadNum = 4; }, SVAC3D_OK, nullptr, 0},
    {"output order 7", [](Rozo3RivInitParam &p) { p.eOutputOrder = 7; }, SVAC3D_OK,
     "SVAC3D_Create : pstInitParam->eOutputOrder is invalid, default to be SVAC3D_DISPLAY_ORDER!\n", 1},
    {"output order 7 with bad width", [](Rozo3RivInitParam &p) { p.eOutputOrder = 7; p.iMaxWidth = 1; },
     SVAC3D_ERR_WIDTH, "SVAC3D_Create : pstInitParam->eOutputOrder is invalid, default to be SVAC3D_DISPLAY_ORDER!\n", 1},
};

TEST_F(Api, CreationRecordsGiveTheirCodesAndMessages)
{
    for (const auto &c : kCreateCases) {
        SCOPED_TRACE(c.name);
        // Reset per row, since the fixture only does so once per test and a message from an
        // earlier row could satisfy a later one.
        Allocator::reset();
        LogCapture::reset();
        Rozo3RivInitParam p = default_params();
        c.edit(p);
        void *h = reinterpret_cast<void *>(1);
        uint32_t r = ZM_SVAC3D_Create(&h, &p);
        EXPECT_EQ(r, c.code);
        if (c.log) {
            EXPECT_TRUE(LogCapture::contains(c.log, c.level)) << (LogCapture::lines().empty() ? "" : LogCapture::lines()[0].text);
        } else if (c.code == SVAC3D_OK) {
            // Only accepted rows are held to an empty log here. The refused rows without a text
            // have a null LogFxn, so nothing could reach the capture anyway.
            EXPECT_TRUE(LogCapture::lines().empty());
        }
        if (r == SVAC3D_OK) {
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(ZM_SVAC3D_Destroy(h), 0u);
        } else {
            EXPECT_EQ(Allocator::calls(), 0);  // argument errors allocate nothing
        }
        // Holds on both paths: after a refusal nothing was allocated, after a success Destroy gave
        // it all back.
        EXPECT_EQ(Allocator::live(), 0);
    }
}

TEST_F(Api, InvalidOutputOrderIsCorrectedInTheCallersRecord)
{
    Rozo3RivInitParam p = default_params();
    p.eOutputOrder = 7;
    void *h = nullptr;
    ASSERT_EQ(ZM_SVAC3D_Create(&h, &p), 0u);
    // Create writes through the caller's pointer: the 7 is replaced in the record itself, and the
    // handle carries the same corrected value.
    EXPECT_EQ(p.eOutputOrder, SVAC3D_DISPLAY_ORDER);
    EXPECT_EQ(static_cast<Rozo3RivHandle *>(h)->output_order, SVAC3D_DISPLAY_ORDER);
    ZM_SVAC3D_Destroy(h);
}

TEST_F(Api, NullHandleAddressOrRecordIsRefusedSilently)
{
    Rozo3RivInitParam p = default_params();
    // The record has a working LogFxn, yet no message may appear: a null handle address is refused
    // without using the callbacks.
    EXPECT_EQ(ZM_SVAC3D_Create(nullptr, &p), SVAC3D_ERR_ARG);
    void *h = nullptr;
    EXPECT_EQ(ZM_SVAC3D_Create(&h, nullptr), SVAC3D_ERR_ARG);
    EXPECT_TRUE(LogCapture::lines().empty());
    EXPECT_EQ(Allocator::calls(), 0);
}

// Fail the k-th allocation for every k of a full build: the build reports the
// failure once, and every block handed out comes back once, the handle last.
void check_every_failure(Rozo3RivInitParam base, uint32_t late_code)
{
    // A first build without failures counts the allocations. The loop relies on later builds with
    // the same parameters making the same sequence of calls, so that each k hits one particular
    // block.
    Allocator::reset();
    void *h = nullptr;
    ASSERT_EQ(ZM_SVAC3D_Create(&h, &base), 0u);
    const int total = Allocator::calls();
    ZM_SVAC3D_Destroy(h);
    // Guards the loop: if the count came out near zero, the test would pass while covering almost
    // nothing.
    ASSERT_GT(total, 20);
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE("failing allocation " + std::to_string(k) + " of " + std::to_string(total));
        Allocator::reset(k);
        LogCapture::reset();
        // Copied for each round because Create may write to the record, as it does for an invalid
        // output order.
        Rozo3RivInitParam p = base;
        // Starts as a non-null dummy, so the null check after the call proves that Create cleared
        // it.
        h = reinterpret_cast<void *>(1);
        const uint32_t r = ZM_SVAC3D_Create(&h, &p);
        EXPECT_EQ(h, nullptr);
        // The first allocation is the handle itself. It fails before a memory manager exists,
        // hence the separate pair of messages.
        if (k == 1) {
            EXPECT_EQ(r, SVAC3D_ERR_MALLOC);
            EXPECT_TRUE(LogCapture::contains("malloc for decoder handle failed\n", 0));
            EXPECT_TRUE(LogCapture::contains("SVAC3D_Create : p_dec_obj malloc failed!\n", 0));
        } else if (k == total && late_code != SVAC3D_ERR_MALLOC) {
            // In thread mode the last allocation is refused with its own code. When late_code is
            // the plain malloc code, the last k falls through to the general branch and gets the
            // stricter checks there.
            EXPECT_EQ(r, late_code);  // the thread-mode second buffer
        } else {
            EXPECT_EQ(r, SVAC3D_ERR_MALLOC);
            EXPECT_TRUE(LogCapture::contains("ISVAC3D_Create : malloc failed!\n", 0));
            // Nothing is asked for after the first failure.
            EXPECT_EQ(Allocator::calls(), k);
        }
        EXPECT_EQ(Allocator::live(), 0);
        EXPECT_EQ(Allocator::double_frees(), 0);
        EXPECT_EQ(Allocator::foreign_frees(), 0);
        // With k = 1 no block was ever handed out, so there is no order to check. Otherwise the
        // first block is the handle, and it has to go last because it contains the memory
        // manager's list of the other blocks.
        if (k > 1) {
            EXPECT_EQ(Allocator::last_freed(), Allocator::first_block());
        }
    }
}

TEST_F(Api, EveryAllocationFailureIsReportedAndFreesEverything)
{
    // Passing the plain malloc code means the last allocation gets no special treatment.
    check_every_failure(default_params(), SVAC3D_ERR_MALLOC);
}

TEST_F(Api, ThreadModeSecondStreamBufferFailureIsAPoolError)
{
    Rozo3RivInitParam p = default_params(128, 128);
    p.eThreadType = 1;
    p.iThreadNum = 2;
    check_every_failure(p, SVAC3D_ERR_POOL);
}

TEST_F(Api, DestroyReturnsEveryBlockHandleLast)
{
    Rozo3RivInitParam p = default_params();
    void *h = nullptr;
    ASSERT_EQ(ZM_SVAC3D_Create(&h, &p), 0u);
    EXPECT_GT(Allocator::live(), 20);
    auto *hd = static_cast<Rozo3RivHandle *>(h);
    // The allocator returns addresses 8 past a multiple of 64, so this alignment comes from the
    // decoder: it has to move 24 bytes further to reach a multiple of 32.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hd) % 32, 0u);
    EXPECT_EQ(hd->magic, SVAC3D_MAGIC);
    EXPECT_EQ(ZM_SVAC3D_Destroy(h), 0u);
    EXPECT_EQ(Allocator::live(), 0);
    EXPECT_EQ(Allocator::double_frees(), 0);
    EXPECT_EQ(Allocator::last_freed(), Allocator::first_block());
}

// The kernel table is the decoder's first block after the handle: built under
// the probed flags, refused like any other block, returned at destroy.
TEST_F(Api, KernelTableIsTheFirstBlockOfTheMemoryManager)
{
    Rozo3RivInitParam p = default_params();
    void *h = nullptr;
    ASSERT_EQ(ZM_SVAC3D_Create(&h, &p), 0u);
    auto *hd = static_cast<Rozo3RivHandle *>(h);
    ASSERT_NE(hd->dsp, nullptr);
    // The manager's list keeps pointers as the allocator returned them, while dsp points to the
    // aligned place inside that block; the gap must be smaller than one alignment unit.
    const uint8_t *raw = static_cast<const uint8_t *>(hd->mm.blocks[0]);
    const uint8_t *table = reinterpret_cast<const uint8_t *>(hd->dsp);
    EXPECT_TRUE(table >= raw && table < raw + SVAC3_BLOCK_ALIGN);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % SVAC3_BLOCK_ALIGN, 0u);
    // Rebuilt from the flags stored in the handle, so the comparison holds on any CPU. It has to
    // happen before Destroy, which releases the table.
    Svac3DspFxnTable built;
    svac3_build_dsp_table(&built, hd->cpu_flags);
    EXPECT_EQ(std::memcmp(built.slot, hd->dsp->slot, sizeof(built.slot)), 0);
    EXPECT_EQ(ZM_SVAC3D_Destroy(h), 0u);
    EXPECT_EQ(Allocator::live(), 0);

    // Call 1 is the handle and call 2 the table, so this refuses exactly the table.
    Allocator::reset(2);
    LogCapture::reset();
    h = reinterpret_cast<void *>(1);
    EXPECT_EQ(ZM_SVAC3D_Create(&h, &p), SVAC3D_ERR_MALLOC);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(Allocator::calls(), 2);  // nothing is asked for after the refused table
    EXPECT_EQ(Allocator::live(), 0);
    EXPECT_TRUE(LogCapture::contains("ISVAC3D_Create : malloc failed!\n", 0));
}

TEST_F(Api, WrongMagicIsRefusedByEveryCall)
{
    Rozo3RivInitParam p = default_params();
    void *h = nullptr;
    ASSERT_EQ(ZM_SVAC3D_Create(&h, &p), 0u);
    auto *hd = static_cast<Rozo3RivHandle *>(h);
    hd->magic = 0;
    uint8_t b = 0;
    Rozo3RivInArgs in{&b, 0, 0, 0};
    Rozo3RivOutArgs out{};
    EXPECT_EQ(ZM_SVAC3D_DecodeStream(h, &in, &out), SVAC3D_ERR_MAGIC);
    EXPECT_EQ(ZM_SVAC3D_DecodeAU(h, &in, &out), SVAC3D_ERR_MAGIC);
    EXPECT_EQ(ZM_SVAC3D_Destroy(h), SVAC3D_ERR_MAGIC);
    // The refused Destroy has released nothing, so with the magic restored the handle is whole
    // again and can be freed normally.
    hd->magic = SVAC3D_MAGIC;
    EXPECT_EQ(ZM_SVAC3D_Destroy(h), 0u);
}

TEST_F(Api, StreamBufferAndMaximumSizes)
{
    // Requested size, rounded size, buffer bytes. 1080 goes up to 1088 and 114 to 128, while 1120
    // stays. 1920 * 1088 * 3 / 2 gives 3133440, and the 128x128 row gets that same amount, far
    // above its own 24576, so it acts as a minimum. The larger 1920x1120 gets 3 bytes per pixel:
    // 1920 * 1120 * 3 = 6451200.
    struct Row { int w, h; uint32_t mw, mh, buf; } rows[] = {
        {1920, 1080, 1920, 1088, 3133440u},
        {1920, 1120, 1920, 1120, 6451200u},
        {114, 114, 128, 128, 3133440u},
    };
    for (const auto &r : rows) {
        Allocator::reset();
        Rozo3RivInitParam p = default_params(r.w, r.h);
        p.iMaxRefNum = 0;
        void *h = nullptr;
        ASSERT_EQ(ZM_SVAC3D_Create(&h, &p), 0u);
        auto *hd = static_cast<Rozo3RivHandle *>(h);
        EXPECT_EQ(hd->max_width, r.mw);
        EXPECT_EQ(hd->max_height, r.mh);
        EXPECT_EQ(hd->stream_size, r.buf);
        // Two picture slots exist even though the caller asked for no reference pictures.
        EXPECT_EQ(hd->max_dpb, 2);
        EXPECT_EQ(hd->pic_header_flag, 1u);
        EXPECT_EQ(hd->lib.dpb_index, -1);
        for (uint64_t v : hd->user_value)
            EXPECT_EQ(v, ~0ull);
        ZM_SVAC3D_Destroy(h);
    }
}

TEST_F(Api, HandleBlockKeepsItsDistanceByte)
{
    Rozo3RivInitParam p = default_params();
    // The raw addresses lie 0, 1, 8, 31 and 32 past a multiple of 64, so the distances to the
    // handle are 32, 31, 24, 1 and 32.
    for (uintptr_t off : {uintptr_t(0), uintptr_t(1), uintptr_t(8), uintptr_t(31), uintptr_t(32)}) {
        SCOPED_TRACE(off);
        Allocator::reset();
        Allocator::align_offset = off;
        Rozo3RivHandle *h = SVAC3D_MallocHandle(&p, 100, 32);
        ASSERT_NE(h, nullptr);
        auto *raw = static_cast<uint8_t *>(Allocator::first_block());
        auto *hb = reinterpret_cast<uint8_t *>(h);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(hb) % 32, 0u);
        // The byte just before the handle stores how far it lies from the raw block;
        // SVAC3D_FreeHandle gets only the handle and needs this to find the pointer to give back.
        // So the distance cannot be 0, and an already aligned block moves on by a full 32.
        EXPECT_EQ(hb[-1], hb - raw);
        EXPECT_GE(hb - raw, 1);
        EXPECT_LE(hb - raw, 32);
        if (reinterpret_cast<uintptr_t>(raw) % 32 == 0) {
            EXPECT_EQ(hb - raw, 32);
        }
        SVAC3D_FreeHandle(Allocator::free_fxn, 0, h);
        // A wrongly recovered pointer would be counted as foreign and leave the block live, which
        // this catches.
        EXPECT_EQ(Allocator::live(), 0);
    }
    // Put back by hand, because Allocator::reset does not touch the offset and later tests expect
    // 8.
    Allocator::align_offset = 8;
    Allocator::reset();
    EXPECT_EQ(SVAC3D_MallocHandle(&p, 0, 32), nullptr);
    EXPECT_EQ(SVAC3D_MallocHandle(&p, 100, 0), nullptr);
    // This size leaves no room for 32 more bytes within a signed 32-bit int. Like the zero size
    // and zero alignment, it must be refused before the allocator is asked, as the call count of 0
    // confirms.
    EXPECT_EQ(SVAC3D_MallocHandle(&p, 0x7FFFFFFF, 32), nullptr);
    SVAC3D_FreeHandle(Allocator::free_fxn, 0, nullptr);
    EXPECT_EQ(Allocator::calls(), 0);
}

TEST_F(Api, MemoryManagerIsStickyAndCapped)
{
    // A bare handle on the stack with just the channel and callbacks set: enough for the memory
    // manager, and no decoder blocks disturb the counts.
    Rozo3RivHandle h{};
    h.uiChannelId = 3;
    h.MallocFxn = Allocator::malloc_fxn;
    h.FreeFxn = Allocator::free_fxn;
    h.LogFxn = LogCapture::fxn;
    SVAC3D_InitMM(&h);
    for (int i = 0; i < SVAC3_MM_MAX_BLOCKS; ++i) {
        auto *p = static_cast<uint8_t *>(SVAC3D_MmMalloc(&h.mm, 16, 64));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    }
    EXPECT_EQ(h.mm.ok, 1);
    EXPECT_EQ(SVAC3D_MmMalloc(&h.mm, 16, 64), nullptr);  // the 513th
    EXPECT_EQ(h.mm.ok, 0);
    // The refused request never reached the allocator, so the limit is tested before MallocFxn is
    // called.
    EXPECT_EQ(Allocator::calls(), 512);
    SVAC3D_DestroyMM(&h);
    EXPECT_EQ(Allocator::live(), 0);

    // Once anything failed, nothing more is asked of the allocator.
    Allocator::reset(2);
    // Initialising again must clear the failure flag left by the 513th request, or the first
    // allocation below would already return null.
    SVAC3D_InitMM(&h);
    EXPECT_NE(SVAC3D_MmMalloc(&h.mm, 8, 64), nullptr);
    EXPECT_EQ(SVAC3D_MmMalloc(&h.mm, 8, 64), nullptr);
    EXPECT_EQ(SVAC3D_MmMalloc(&h.mm, 8, 64), nullptr);
    // Three requests but two calls: the allocator refused the second, and the third was turned
    // down by the manager alone.
    EXPECT_EQ(Allocator::calls(), 2);
    EXPECT_EQ(SVAC3D_MmMalloc(&h.mm, 8, 0), nullptr);
    SVAC3D_DestroyMM(&h);
    EXPECT_EQ(Allocator::live(), 0);

    // An impossible count frees nothing and says so.
    Allocator::reset();
    SVAC3D_InitMM(&h);
    // Beyond the 512 entries of the block list. Destroying must report the count and not walk the
    // list with it; nothing was allocated since the reset, so no block is lost.
    h.mm.count = 600;
    SVAC3D_DestroyMM(&h);
    EXPECT_TRUE(LogCapture::contains("SVAC3D_DestroyMM: iMemBlockIdx[600] is invalid!\n", 0));
}

TEST_F(Api, DecodeArgumentChecks)
{
    Rozo3RivInitParam p = default_params();
    void *h = nullptr;
    ASSERT_EQ(ZM_SVAC3D_Create(&h, &p), 0u);
    uint8_t b[5] = {};
    Rozo3RivOutArgs out{};
    // The record's second value is the stream length and its fourth the mode, where 1 ends the
    // stream. A null stream is refused in both modes, even with length 0; mode 2 does not exist,
    // and ending the stream with 5 bytes still given is an error.
    struct Row { Rozo3RivInArgs in; bool null_in, null_out; const char *log; } rows[] = {
        {{b, 0, 0, 0}, true, false, "ISVAC3D_Decode : pstInArgs is NULL !\n"},
        {{nullptr, 0, 0, 0}, false, false, "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n"},
        {{nullptr, 0, 0, 1}, false, false, "ISVAC3D_Decode : pstInArgs->pStream is NULL !\n"},
        {{b, 0, 0, 0}, false, true, "ISVAC3D_Decode : pstOutArgs is NULL !\n"},
        {{b, 0, 0, 2}, false, false, "ISVAC3D_Decode : DecodeMode input is error !\n"},
        {{b, 5, 0, 1}, false, false, "ISVAC3D_Decode : SVAC3D_DECODE_END with StreamLen !=0 is error !\n"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.log);
        LogCapture::reset();
        // A recognisable value put in before each call, so that a write to the output record
        // during a refused call is noticed.
        out.eDecodeStatus = 77;
        EXPECT_EQ(ZM_SVAC3D_DecodeStream(h, r.null_in ? nullptr : &r.in, r.null_out ? nullptr : &out),
                  SVAC3D_ERR_ARG);
        EXPECT_TRUE(LogCapture::contains(r.log, 0));
        EXPECT_EQ(out.eDecodeStatus, 77);  // argument errors change nothing
    }
    EXPECT_EQ(ZM_SVAC3D_DecodeStream(nullptr, &rows[0].in, &out), SVAC3D_ERR_ARG);
    // The access-unit call: null handle or record without a log, mode forced to 0.
    LogCapture::reset();
    EXPECT_EQ(ZM_SVAC3D_DecodeAU(nullptr, &rows[0].in, &out), SVAC3D_ERR_ARG);
    // Differs from the stream call, which logs a message for the same null record.
    EXPECT_EQ(ZM_SVAC3D_DecodeAU(h, nullptr, &out), SVAC3D_ERR_ARG);
    EXPECT_TRUE(LogCapture::lines().empty());
    // Mode 5 would be an error in the stream call. Here it is overwritten with 0 in the caller's
    // record first, so the complaint is about the null stream and not about the mode.
    Rozo3RivInArgs au{nullptr, 0, 0, 5};
    EXPECT_EQ(ZM_SVAC3D_DecodeAU(h, &au, &out), SVAC3D_ERR_ARG);
    EXPECT_EQ(au.DecodeMode, 0u);
    EXPECT_TRUE(LogCapture::contains("ISVAC3D_Decode : pstInArgs->pStream is NULL !\n", 0));
    Rozo3RivInArgs au2{b, 1, 0, 0};
    // The missing output record is not caught silently like the null input: the call goes on to
    // the shared checks, which log it under the ISVAC3D_Decode name.
    EXPECT_EQ(ZM_SVAC3D_DecodeAU(h, &au2, nullptr), SVAC3D_ERR_ARG);
    EXPECT_TRUE(LogCapture::contains("ISVAC3D_Decode : pstOutArgs is NULL !\n", 0));
    ZM_SVAC3D_Destroy(h);
}

} // namespace
