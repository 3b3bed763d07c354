// SSE2 and AVX twins of the plane kernels (slots 104-107) against their
// portable kernels, through the shared twin harness: each installer replaces
// exactly its slots, and every replaced kernel equals the portable one over
// random planes, widths, strides and pads inside the twin's preconditions,
// writing nothing outside its reach.
#include <gtest/gtest.h>

#include <vector>

#include "TwinHarness.h"
#include "codec_common/cpu_probe.h"
#include "recon/dsp_table.h"
#include "recon/plane_kernels.h"

namespace {

constexpr int kRounds = 150;

Svac3Fxn portable_of(int slot)
{
    Svac3DspFxnTable t;
    svac3_fill_portable_table(&t);
    return t.slot[slot];
}

// Border extension of a w x h picture with margins hpad / vpad, the stride
// being w + 2 * hpad as in the decoder's planes. The plane holds the picture
// at row `vpad` so the rows above and below fit.
void compare_extend(Svac3ExtendBorderFxn simd, uint32_t align_unit, twin::Random &rnd)
{
    const auto portable = reinterpret_cast<Svac3ExtendBorderFxn>(portable_of(SVAC3_DSP_EXTEND_BORDER));
    for (int i = 0; i < kRounds; ++i) {
        const int w = rnd.Uni(1, 200), h = rnd.Uni(1, 40);
        const int hpad = static_cast<int>(align_unit) * rnd.Uni(1, 4);
        const int vpad = rnd.Chance(20) ? 0 : rnd.Uni(1, 90);
        const int mode = rnd.Chance(25) ? 1 : 0;
        SCOPED_TRACE(testing::Message() << w << "x" << h << " pads " << hpad << "/" << vpad << " mode " << mode);
        twin::GuardedPlane<uint8_t> a(w, h + 2 * vpad, hpad, static_cast<uint32_t>(i), 1), b(w, h + 2 * vpad, hpad, static_cast<uint32_t>(i), 1);
        a.FillRect(twin::Rect{0, vpad, w, vpad + h}, [&](int, int) { return rnd.Uni(0, 255); });
        b.CopyFrom(a);
        twin::GuardedPlane<uint8_t> before(w, h + 2 * vpad, hpad, static_cast<uint32_t>(i), 1);
        before.CopyFrom(a);
        ASSERT_EQ(a.Stride(), w + 2 * hpad);
        portable(mode, &a.At(0, vpad), w, h, a.Stride(), hpad, vpad);
        simd(mode, &b.At(0, vpad), w, h, b.Stride(), hpad, vpad);
        ASSERT_EQ(a.DiffRect(b, a.Everything()), "");
        const std::vector<twin::Rect> reach = {twin::Rect{-hpad, 0, w + hpad, h + 2 * vpad}};
        ASSERT_EQ(b.ChangedExcept(before, reach), "");
    }
}

// 2-D copies: one stride for source and destination, any width up to it,
// origins off alignment as the unaligned slot sees them.
void compare_copy(int slot, Svac3MemCopyFxn simd, twin::Random &rnd)
{
    const auto portable = reinterpret_cast<Svac3MemCopyFxn>(portable_of(slot));
    for (int i = 0; i < kRounds; ++i) {
        const int width = rnd.Chance(10) ? 0 : rnd.Pick({rnd.Uni(1, 140), 8 * rnd.Uni(1, 16), 16 * rnd.Uni(1, 8), 32 * rnd.Uni(1, 4)});
        const int rows = rnd.Uni(0, 12), shift = rnd.Uni(0, 31);
        SCOPED_TRACE(testing::Message() << "width " << width << " rows " << rows << " shift " << shift);
        twin::GuardedPlane<uint8_t> src(160, 12, 16, 7, 64, shift);
        src.FillBlock([&](int, int) { return rnd.Uni(0, 255); });
        twin::GuardedPlane<uint8_t> a(160, 12, 16, static_cast<uint32_t>(i), 64, shift), b(160, 12, 16, static_cast<uint32_t>(i), 64, shift);
        ASSERT_EQ(src.Stride(), a.Stride());
        portable(src.Origin(), a.Origin(), width, rows, a.Stride());
        simd(src.Origin(), b.Origin(), width, rows, b.Stride());
        ASSERT_EQ(a.DiffRect(b, a.Everything()), "");
        ASSERT_EQ(b.GuardViolation(), "");
        twin::GuardedPlane<uint8_t> fresh(160, 12, 16, static_cast<uint32_t>(i), 64, shift);
        ASSERT_EQ(b.ChangedExcept(fresh, {twin::Rect{0, 0, width, rows}}), "");
    }
}

// Zero fill of n bytes into a block of size >= n.
void compare_zero(Svac3MemsetZeroFxn simd, twin::Random &rnd)
{
    const auto portable = reinterpret_cast<Svac3MemsetZeroFxn>(portable_of(SVAC3_DSP_MEMSET_ZERO));
    for (int i = 0; i < kRounds; ++i) {
        const int n = rnd.Pick({rnd.Uni(0, 3100), 8 * rnd.Uni(0, 400), 3072}), extra = rnd.Uni(0, 64);
        const int shift = rnd.Uni(0, 31);
        SCOPED_TRACE(testing::Message() << "n " << n << " shift " << shift);
        twin::GuardedPlane<uint8_t> a(n + extra, 1, 32, static_cast<uint32_t>(i), 64, shift), b(n + extra, 1, 32, static_cast<uint32_t>(i), 64, shift);
        portable(a.Origin(), static_cast<size_t>(n + extra), static_cast<size_t>(n));
        simd(b.Origin(), static_cast<size_t>(n + extra), static_cast<size_t>(n));
        ASSERT_EQ(a.DiffRect(b, a.Everything()), "");
        twin::GuardedPlane<uint8_t> fresh(n + extra, 1, 32, static_cast<uint32_t>(i), 64, shift);
        ASSERT_EQ(b.ChangedExcept(fresh, {twin::Rect{0, 0, n, 1}}), "");
    }
}

struct IsaCase {
    const char *name;
    uint32_t flag;
    twin::SlotSet slots;
};

TEST(PlaneTwins, InstallersReplaceTheirSlotsAndEveryTwinEqualsItsKernel)
{
    const IsaCase cases[] = {
        {"SSE2", CVX_CPU_SSE2, twin::Ranges({{104, 107}})},
        {"AVX", CVX_CPU_AVX, twin::SlotSet{104, 105, 107}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Svac3DspFxnTable portable, simd;
        svac3_fill_portable_table(&portable);
        svac3_build_dsp_table(&simd, c.flag);
        const twin::SlotSet changed = twin::ChangedSlots(portable.slot, simd.slot, SVAC3_DSP_SLOT_COUNT);
        EXPECT_TRUE(twin::SameSlots(changed, c.slots));

        // The rows of this instruction set in the two plane installers.
        std::vector<Svac3KernelEntry> rows;
        for (int k : {5, 6}) {
            Svac3KernelList l = svac3_installer_kernels(k);
            for (int i = 0; i < l.count; ++i)
                if (l.entries[i].flag == c.flag)
                    rows.push_back(l.entries[i]);
        }
        twin::Random rnd(0xC0FFEE + c.flag);
        const size_t visited = twin::WalkChangedRows(
            rows.data(), rows.size(), changed, [](const Svac3KernelEntry &e) { return e.slot; },
            [&](const Svac3KernelEntry &e) {
                SCOPED_TRACE(e.name);
                EXPECT_EQ(simd.slot[e.slot], e.fn);
                switch (e.slot) {
                case SVAC3_DSP_EXTEND_BORDER:
                    compare_extend(reinterpret_cast<Svac3ExtendBorderFxn>(e.fn), c.flag == CVX_CPU_AVX ? 32 : 16, rnd);
                    break;
                case SVAC3_DSP_MEMCOPY:
                case SVAC3_DSP_MEMCOPY_UNALIGNED:
                    compare_copy(e.slot, reinterpret_cast<Svac3MemCopyFxn>(e.fn), rnd);
                    break;
                default:
                    compare_zero(reinterpret_cast<Svac3MemsetZeroFxn>(e.fn), rnd);
                    break;
                }
            });
        EXPECT_EQ(visited, c.slots.size());
    }
}

// The border twins leave the side margins alone when the pad is not a whole
// number of their vectors (their precondition): rows above and below are still
// written, from the unpadded rows.
TEST(PlaneTwins, BorderTwinsOutsideTheirPadPrecondition)
{
    for (auto fn : {PixExtendBorderSse2, PixExtendBorderAvx}) {
        twin::GuardedPlane<uint8_t> p(40, 6, 24, 3, 1);
        p.FillRect(twin::Rect{0, 2, 40, 4}, [](int x, int y) { return x + 10 * y; });
        twin::GuardedPlane<uint8_t> before(40, 6, 24, 3, 1);
        before.CopyFrom(p);
        fn(0, &p.At(0, 2), 40, 2, p.Stride(), 8, 2);
        for (int y = 2; y < 4; ++y)
            for (int x = -8; x < 0; ++x)
                EXPECT_EQ(p.At(x, y), before.At(x, y));
        EXPECT_EQ(p.At(5, 0), p.At(5, 2));
        EXPECT_EQ(p.At(-8, 5), p.At(-8, 3));
    }
}

} // namespace
