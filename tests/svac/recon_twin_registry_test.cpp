// Every SSE4.1 slot of subsystems 7 and 8, walked from the kernel registry
// with the twin harness: the installers replace exactly slots 0-23, 40-101
// and 108-112, and each twin equals the portable kernel of its slot inside the
// block and writes nothing beyond the reach its kind allows.
#include <gtest/gtest.h>

#include <algorithm>

#include "../support/TwinHarness.h"
#include "api/svac3d_ctu_records.h"
#include "codec_common/cpu_probe.h"
#include "recon/dsp_table.h"

namespace {

using F = Svac3KernelFamily;
using twin::GuardedArray;
using twin::GuardedPlane;
using twin::Rect;

// The two tables every check compares. The second is built from the SSE4.1 flag alone, so a slot
// without such a twin keeps its portable pointer and does not count as changed.
struct Tables {
    Svac3DspFxnTable portable, simd;
    Tables()
    {
        svac3_fill_portable_table(&portable);
        svac3_build_dsp_table(&simd, CVX_CPU_SSE41);
    }
};

// Slots of one kind are ordered by block size, so 4 << index is the side: index 0 is 4x4 and index
// 3 is 32x32.
int SizeIndex(int slot, int base) { return slot - base; }

// Finds the smallest k with 2^k >= n, so 4 gives 2 and 32 gives 5. The callers pass powers of two,
// for which this is exact.
int Log2(int n)
{
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

// A block of a binary split: sides 4..32, neither more than 8 times the other
// (squares included, which the w x h kernels serve as well).
void RectShape(twin::Random &rnd, int *w, int *h)
{
    // The most unequal shape drawn, 4x32, is exactly 8 times and passes the strict comparison.
    do {
        *w = 4 << rnd.Uni(0, 3);
        *h = 4 << rnd.Uni(0, 3);
    } while (*w > 8 * *h || *h > 8 * *w);
}

// Fractions of an interpolation slot: luma 4x + y, chroma 00, X0, 0y, Xy.
void Fractions(int slot, twin::Random &rnd, int *fx, int *fy, bool *chroma)
{
    // The zero entries are padding, which the loop below skips.
    const int bases[5] = {SVAC3_DSP_QPEL_UNWP, SVAC3_DSP_QPEL_WP, SVAC3_DSP_QPEL_WPAVG, 0, 0};
    *chroma = true;
    // Bit 0 stands for a horizontal fraction and bit 1 for a vertical one, so kind 3 has both. A
    // chroma slot serves all fractions, which is why 1 to 7 are drawn at random, while a luma slot
    // fixes its own.
    int kind = 0;
    if (slot >= SVAC3_DSP_EPEL_UNWP && slot < SVAC3_DSP_EPEL_UNWP + 4)
        kind = slot - SVAC3_DSP_EPEL_UNWP;
    else if (slot >= SVAC3_DSP_EPEL_WP && slot < SVAC3_DSP_EPEL_WP + 4)
        kind = slot - SVAC3_DSP_EPEL_WP;
    else if (slot >= SVAC3_DSP_EPEL_WPAVG && slot < SVAC3_DSP_EPEL_WPAVG + 4)
        kind = slot - SVAC3_DSP_EPEL_WPAVG;
    else {
        *chroma = false;
        // Sixteen slots follow each base. Offset 6 gives fx = 1 and fy = 2. If no base matches,
        // the zeros set by the caller remain.
        for (int b : bases)
            if (b && slot >= b && slot < b + 16) {
                *fx = (slot - b) / 4;
                *fy = (slot - b) % 4;
            }
        return;
    }
    *fx = (kind == 1 || kind == 3) ? rnd.Uni(1, 7) : 0;
    *fy = (kind == 2 || kind == 3) ? rnd.Uni(1, 7) : 0;
}

// Checks one registry row with inputs drawn from the seed, so a failure can be repeated. Each
// family builds two equal destinations, runs the portable kernel on the first and the twin on the
// second, then compares the blocks and looks for stray writes.
void CheckSlot(const Tables &t, const Svac3KernelEntry &row, uint32_t seed)
{
    twin::Random rnd(seed);
    const int slot = row.slot;
    const Svac3Fxn port = t.portable.slot[slot];
    ASSERT_NE(port, nullptr);
    // The row must be the function the table really holds; otherwise the check would cover a
    // kernel that is not in use.
    ASSERT_EQ(t.simd.slot[slot], row.fn);
    // Calls the lambda with 0 for the portable kernel and then 1 for the twin. The lambdas use
    // that number to pick the plane.
    const auto run2 = [&](auto call) {
        call(port, 0);
        call(row.fn, 1);
    };
    switch (svac3_slot_family(slot)) {
    case F::InvQuant: {
        const int count = rnd.Pick({16, 32, 64, 128, 256, 512, 1024});
        GuardedPlane<int16_t> a(count, 1, 16, seed), b(count, 1, 16, seed);
        a.FillBlock([&](int, int) { return rnd.Extreme(-32768, 32767, 20); });
        b.CopyFrom(a);
        // Each of these scales is above 32767 and would turn negative if taken as a signed 16-bit
        // value. The largest product in magnitude, 65535 * -32768 = -2147450880, still fits 32
        // bits.
        const int qpShift = rnd.Uni(3, 13), scale = rnd.Pick({32768, 65535, 60099, 42495});
        run2([&](Svac3Fxn f, int i) {
            reinterpret_cast<Svac3InvQuantFxn>(f)(count, scale, qpShift, (i ? b : a).Origin());
        });
        EXPECT_EQ(a.DiffBlock(b), "");
        EXPECT_EQ(a.GuardViolation(), "");
        EXPECT_EQ(b.GuardViolation(), "");
        break;
    }
    case F::ITrans: {
        const int n = 4 << SizeIndex(slot, SVAC3_DSP_ITRANS);
        GuardedPlane<int16_t> coefs(n, n, 0, seed), ca(n, n, 0, seed), cb(n, n, 0, seed);
        // Mostly zero coefficients, with the rest spread over the full 16-bit range, exercise both
        // sparse blocks and overflow handling.
        coefs.FillBlock([&](int, int) { return rnd.Chance(70) ? 0 : rnd.Extreme(-32768, 32767, 30); });
        GuardedPlane<uint8_t> da(n, n, 16, seed + 1), db(n, n, 16, seed + 1);
        da.FillBlock([&](int, int) { return rnd.Extreme(0, 255, 20); });
        db.CopyFrom(da);
        run2([&](Svac3Fxn f, int i) {
            GuardedPlane<int16_t> &c = i ? cb : ca;
            // Each run starts from a fresh copy, so a kernel that uses the coefficient block as
            // scratch space cannot change the input of the other.
            c.CopyFrom(coefs);
            reinterpret_cast<Svac3ITransFxn>(f)((i ? db : da).Stride(), c.Origin(), (i ? db : da).Origin());
        });
        EXPECT_EQ(da.DiffBlock(db), "");
        EXPECT_EQ(db.GuardViolation(), "");
        break;
    }
    case F::Pcm: {
        const int n = 4 << SizeIndex(slot, SVAC3_DSP_PCM);
        std::vector<int16_t> pcm(n * n);
        // Samples far outside 0 to 255 are included, so both kernels must agree on how such values
        // become bytes.
        for (auto &v : pcm) v = static_cast<int16_t>(rnd.Extreme(-32768, 32767, 10));
        GuardedPlane<uint8_t> da(n, n, 16, seed), db(n, n, 16, seed);
        run2([&](Svac3Fxn f, int i) {
            reinterpret_cast<Svac3PcmFxn>(f)((i ? db : da).Stride(), pcm.data(), (i ? db : da).Origin());
        });
        EXPECT_EQ(da.DiffBlock(db), "");
        EXPECT_EQ(db.GuardViolation(), "");
        break;
    }
    case F::IntraOneRef:
    case F::IntraTwoRef: {
        // Relies on the slot order vertical, horizontal, bilinear: the first boundary above the
        // slot decides its group.
        const int base = slot < SVAC3_DSP_INTRA_HOR   ? SVAC3_DSP_INTRA_VER
                         : slot < SVAC3_DSP_INTRA_BIL ? SVAC3_DSP_INTRA_HOR
                                                      : SVAC3_DSP_INTRA_BIL;
        const int n = 4 << SizeIndex(slot, base);
        // The references run from index -3, before the corner, to 2n - 1; for n = 8 that is -3 to
        // 15. Zero() gives the kernel the address of index 0, so negative indices are valid.
        GuardedArray<uint8_t> top(-3, 2 * n, 8, seed), left(-3, 2 * n, 8, seed + 2);
        for (int i = -3; i < 2 * n; ++i)
            top[i] = uint8_t(rnd.Extreme(0, 255, 20)), left[i] = uint8_t(rnd.Extreme(0, 255, 20));
        GuardedPlane<uint8_t> da(n, n, 16, seed), db(n, n, 16, seed);
        run2([&](Svac3Fxn f, int i) {
            GuardedPlane<uint8_t> &d = i ? db : da;
            if (svac3_slot_family(slot) == F::IntraTwoRef)
                reinterpret_cast<Svac3IntraTwoRefFxn>(f)(top.Zero(), left.Zero(), d.Stride(), d.Origin());
            else
                reinterpret_cast<Svac3IntraOneRefFxn>(f)(base == SVAC3_DSP_INTRA_VER ? top.Zero() : left.Zero(),
                                                         d.Stride(), d.Origin());
        });
        EXPECT_EQ(da.DiffBlock(db), "");
        EXPECT_EQ(db.GuardViolation(), ""); // the 4x4 vertical twin leaves the next bytes alone
        break;
    }
    case F::ITransRect: {
        int w, h;
        RectShape(rnd, &w, &h);
        GuardedPlane<int16_t> coefs(w, h, 0, seed), ca(w, h, 0, seed), cb(w, h, 0, seed);
        coefs.FillBlock([&](int, int) { return rnd.Chance(70) ? 0 : rnd.Extreme(-32768, 32767, 30); });
        GuardedPlane<uint8_t> da(w, h, 16, seed + 1), db(w, h, 16, seed + 1);
        da.FillBlock([&](int, int) { return rnd.Extreme(0, 255, 20); });
        db.CopyFrom(da);
        run2([&](Svac3Fxn f, int i) {
            GuardedPlane<int16_t> &c = i ? cb : ca;
            c.CopyFrom(coefs);
            // This kernel takes the sides as logarithms, so a 16x4 block is passed as 4 and 2. The
            // PCM and intra rectangle kernels take plain widths and heights.
            reinterpret_cast<Svac3ITransRectFxn>(f)((i ? db : da).Stride(), c.Origin(), (i ? db : da).Origin(),
                                                    Log2(w), Log2(h));
        });
        EXPECT_EQ(da.DiffBlock(db), "") << w << "x" << h;
        EXPECT_EQ(db.GuardViolation(), "") << w << "x" << h;
        break;
    }
    case F::PcmRect: {
        int w, h;
        RectShape(rnd, &w, &h);
        std::vector<int16_t> pcm(w * h);
        for (auto &v : pcm) v = static_cast<int16_t>(rnd.Extreme(-32768, 32767, 10));
        GuardedPlane<uint8_t> da(w, h, 16, seed), db(w, h, 16, seed);
        run2([&](Svac3Fxn f, int i) {
            reinterpret_cast<Svac3PcmRectFxn>(f)((i ? db : da).Stride(), pcm.data(), (i ? db : da).Origin(), w, h);
        });
        EXPECT_EQ(da.DiffBlock(db), "") << w << "x" << h;
        EXPECT_EQ(db.GuardViolation(), "") << w << "x" << h;
        break;
    }
    case F::IntraRectOneRef:
    case F::IntraRectTwoRef: {
        int w, h;
        RectShape(rnd, &w, &h);
        // Each reference is twice as long as its own side, not the larger one. A 32x4 block gets
        // top samples up to index 63 and left samples up to index 7.
        GuardedArray<uint8_t> top(-3, 2 * w, 8, seed), left(-3, 2 * h, 8, seed + 2);
        for (int i = -3; i < 2 * w; ++i) top[i] = uint8_t(rnd.Extreme(0, 255, 20));
        for (int i = -3; i < 2 * h; ++i) left[i] = uint8_t(rnd.Extreme(0, 255, 20));
        GuardedPlane<uint8_t> da(w, h, 16, seed), db(w, h, 16, seed);
        run2([&](Svac3Fxn f, int i) {
            GuardedPlane<uint8_t> &d = i ? db : da;
            if (slot == SVAC3_DSP_INTRA_RECT_BIL)
                reinterpret_cast<Svac3IntraRectTwoRefFxn>(f)(top.Zero(), left.Zero(), d.Stride(), d.Origin(), w, h);
            else
                reinterpret_cast<Svac3IntraRectOneRefFxn>(f)(slot == SVAC3_DSP_INTRA_RECT_VER ? top.Zero()
                                                                                               : left.Zero(),
                                                             d.Stride(), d.Origin(), w, h);
        });
        EXPECT_EQ(da.DiffBlock(db), "") << w << "x" << h;
        EXPECT_EQ(db.GuardViolation(), "") << w << "x" << h;
        break;
    }
    case F::UnWp:
    case F::UnWp1:
    case F::UnWp2:
    case F::Wp:
    case F::Wp1:
    case F::Wp2:
    case F::LumaWpAvg:
    case F::WpAvg:
    case F::WpAvg1:
    case F::WpAvg2: {
        int fx = 0, fy = 0;
        bool chroma = false;
        Fractions(slot, rnd, &fx, &fy, &chroma);
        // Widths need not be multiples of a vector. For w = 17, w8 is 24 and w16 is 32, which are
        // the rounded row lengths a twin may write.
        const int w = rnd.Uni(1, 64), h = rnd.Uni(1, 64), w8 = (w + 7) & ~7, w16 = (w + 15) & ~15;
        GuardedPlane<uint8_t> src(w16 + 8, h, 8, seed);
        // The margins are filled as well, because interpolation reads samples around the block and
        // both kernels must see the same ones.
        src.FillRect(src.Everything(), [&](int, int) { return rnd.Extreme(0, 255, 10); });
        // The first prediction for the averaging kernels, sized for the largest block of 64x64.
        std::vector<int16_t> p0(64 * 64);
        for (auto &v : p0) v = static_cast<int16_t>(rnd.Uni(-9000, 17000));
        const int flag = rnd.Uni(0, 1);
        const F fam = svac3_slot_family(slot);
        // These families write 16-bit intermediate values, not pixels, so they need a destination
        // of another type.
        const bool toShorts = fam == F::Wp || fam == F::Wp1 || fam == F::Wp2;
        const bool isCopy = fx == 0 && fy == 0;
        // Twins write W8 per row (W16 for the uni-prediction copies).
        const int reach = (isCopy && (fam == F::UnWp)) ? w16 : w8;
        if (toShorts) {
            GuardedPlane<int16_t> da(w, h, 16, seed), db(w, h, 16, seed);
            run2([&](Svac3Fxn f, int i) {
                GuardedPlane<int16_t> &d = i ? db : da;
                // The families ending in 1 filter in one direction only. One of the two fractions
                // is then zero, and fx ? fx : fy passes the other.
                if (fam == F::Wp)
                    reinterpret_cast<Svac3WpFxn>(f)(d.Origin(), d.Stride(), src.Origin(), src.Stride(), w, h);
                else if (fam == F::Wp1)
                    reinterpret_cast<Svac3Wp1Fxn>(f)(d.Origin(), d.Stride(), src.Origin(), src.Stride(), w, h,
                                                     fx ? fx : fy);
                else
                    reinterpret_cast<Svac3Wp2Fxn>(f)(d.Origin(), d.Stride(), src.Origin(), src.Stride(), w, h, fx, fy);
            });
            EXPECT_EQ(da.DiffBlock(db), "") << w << "x" << h;
            EXPECT_EQ(da.GuardViolation(), "");
            // The twin may spill to the right, up to the rounded width. That is at most 15 columns
            // past the block, so the 16-column margin contains it. The portable kernel gets no
            // such allowance.
            EXPECT_EQ(db.GuardViolation({Rect{0, 0, reach, h}}), "") << w;
        } else {
            GuardedPlane<uint8_t> da(w, h, 16, seed), db(w, h, 16, seed);
            run2([&](Svac3Fxn f, int i) {
                GuardedPlane<uint8_t> &d = i ? db : da;
                uint8_t *o = d.Origin();
                const int s = d.Stride();
                switch (fam) {
                case F::UnWp:
                    reinterpret_cast<Svac3UnWpFxn>(f)(o, s, src.Origin(), src.Stride(), w, h);
                    break;
                case F::UnWp1:
                    reinterpret_cast<Svac3UnWp1Fxn>(f)(o, s, src.Origin(), src.Stride(), w, h, fx ? fx : fy);
                    break;
                case F::UnWp2:
                    reinterpret_cast<Svac3UnWp2Fxn>(f)(o, s, src.Origin(), src.Stride(), w, h, fx, fy);
                    break;
                case F::LumaWpAvg:
                    reinterpret_cast<Svac3LumaWpAvgFxn>(f)(o, s, src.Origin(), src.Stride(), p0.data(), w, h, flag);
                    break;
                case F::WpAvg:
                    reinterpret_cast<Svac3WpAvgFxn>(f)(o, s, src.Origin(), src.Stride(), p0.data(), w, h);
                    break;
                case F::WpAvg1:
                    reinterpret_cast<Svac3WpAvg1Fxn>(f)(o, s, src.Origin(), src.Stride(), p0.data(), w, h,
                                                        fx ? fx : fy);
                    break;
                default:
                    reinterpret_cast<Svac3WpAvg2Fxn>(f)(o, s, src.Origin(), src.Stride(), p0.data(), w, h, fx, fy);
                    break;
                }
            });
            EXPECT_EQ(da.DiffBlock(db), "") << w << "x" << h << " " << fx << fy;
            EXPECT_EQ(da.GuardViolation(), "");
            EXPECT_EQ(db.GuardViolation({Rect{0, 0, reach, h}}), "") << w;
        }
        break;
    }
    case F::Deblock: {
        const bool ver = slot == SVAC3_DSP_DB_LUMA_VER;
        GuardedPlane<uint8_t> a(16, 16, 8, seed), b(16, 16, 8, seed);
        // A small step across the edge with varying noise gives both smooth and rough
        // neighbourhoods, so the filter decisions differ from seed to seed.
        const int base = rnd.Uni(20, 230), step = rnd.Uni(-12, 12), noise = rnd.Pick({0, 1, 3, 30});
        a.FillRect(a.Everything(), [&](int x, int y) {
            const bool q = ver ? x >= 8 : y >= 8;
            // Clamping is needed: 230 + 12 + 30 is 272 and 20 - 12 - 30 is -22.
            return std::clamp(base + (q ? step : 0) + rnd.Uni(-noise, noise), 0, 255);
        });
        b.CopyFrom(a);
        GuardedPlane<uint8_t> before(16, 16, 8, seed);
        before.CopyFrom(a);
        // The upper ends are the last entries of beta_table and alpha_table, 27 and 59.
        const int beta = rnd.Uni(0, 27), alpha = rnd.Uni(0, 59);
        run2([&](Svac3Fxn f, int i) {
            GuardedPlane<uint8_t> &d = i ? b : a;
            reinterpret_cast<Svac3DeblockFxn>(f)(&d.At(ver ? 8 : 4, ver ? 4 : 8), d.Stride(), beta, alpha);
        });
        // The whole plane is compared, margins included, because the filter works in place on both
        // sides of the edge.
        EXPECT_EQ(a.DiffRect(b, a.Everything()), "");
        // Only columns (rows) -3 .. +2 around the edge of the four lines change.
        const Rect reach = ver ? Rect{4, 4, 12, 8} : Rect{4, 4, 8, 12};
        // For a vertical edge the rectangle covers columns 4 to 11 and rows 4 to 7, so the lines
        // above and below the four filtered ones must stay as they were.
        EXPECT_EQ(b.ChangedExcept(before, {reach}), "");
        break;
    }
    case F::SaoBand:
    case F::SaoEdge: {
        const int w = 4 * rnd.Uni(1, 16), h = rnd.Uni(1, 40), comp = rnd.Uni(0, 2);
        Svac3SaoParam p{};
        p.eo_class[comp] = uint8_t(rnd.Uni(0, 3));
        p.band_pos[comp] = uint8_t(rnd.Uni(0, 31));
        // Offsets use indices 1 to 4; index 0 keeps the zero from the initialisation.
        for (int i = 1; i <= 4; ++i) p.offset[comp][i] = int8_t(rnd.Uni(-15, 15));
        const uint8_t edge[4] = {uint8_t(rnd.Uni(0, 1)), uint8_t(rnd.Uni(0, 1)), uint8_t(rnd.Uni(0, 1)),
                                 uint8_t(rnd.Uni(0, 1))};
        // The twins may read 16 bytes past the right end: margin 24.
        GuardedPlane<uint8_t> src(w, h, 24, seed), a(w, h, 24, seed), b(w, h, 24, seed);
        // Half the samples lie between 100 and 102, so neighbours are often equal or differ by
        // one. Purely random samples would rarely produce ties for the edge classes.
        src.FillRect(src.Everything(),
                     [&](int, int) { return rnd.Chance(50) ? 100 + rnd.Uni(0, 2) : rnd.Uni(0, 255); });
        if (svac3_slot_family(slot) == F::SaoBand) {
            // The band kernel has no source argument and works in place, so both planes start as
            // copies of the source.
            a.CopyFrom(src);
            b.CopyFrom(src);
            run2([&](Svac3Fxn f, int i) {
                GuardedPlane<uint8_t> &d = i ? b : a;
                reinterpret_cast<Svac3SaoBandFxn>(f)(d.Origin(), d.Stride(), &p, w, h, comp);
            });
            EXPECT_EQ(b.ChangedOutside(src), "");
        } else {
            // The edge kernel receives one stride for both source and destination, so the planes
            // must agree on it.
            ASSERT_EQ(src.Stride(), a.Stride());
            run2([&](Svac3Fxn f, int i) {
                GuardedPlane<uint8_t> &d = i ? b : a;
                reinterpret_cast<Svac3SaoEdgeFxn>(f)(d.Origin(), src.Origin(), d.Stride(), &p, edge, w, h, comp);
            });
            EXPECT_EQ(b.GuardViolation(), "");
        }
        EXPECT_EQ(a.DiffBlock(b), "");
        break;
    }
    default:
        // A replaced slot whose family has no case above fails here, so a new twin cannot go
        // untested unnoticed.
        FAIL() << "slot " << slot << " has no twin check";
    }
}

TEST(SvacReconTwinRegistry, InstallersReplaceExactlyTheTwinnedSlots)
{
    const Tables t;
    const twin::SlotSet changed = twin::ChangedSlots(t.portable.slot, t.simd.slot, SVAC3_DSP_SLOT_COUNT);
    // Both ends of a range count, which makes 24 + 62 + 5 = 91 slots.
    EXPECT_TRUE(twin::SameSlots(changed, twin::Ranges({{0, 23}, {40, 101}, {108, 112}})));
    Svac3DspFxnTable none;
    svac3_build_dsp_table(&none, 0);
    // With no processor feature given, the built table must equal the portable one in every slot.
    EXPECT_TRUE(twin::SameSlots(twin::ChangedSlots(t.portable.slot, none.slot, SVAC3_DSP_SLOT_COUNT), {}));
}

TEST(SvacReconTwinRegistry, EveryTwinEqualsItsPortableKernel)
{
    // Comparing pointers works on any processor, but this test executes the twins, which would hit
    // an illegal instruction without SSE4.1.
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
    const Tables t;
    const twin::SlotSet changed = twin::ChangedSlots(t.portable.slot, t.simd.slot, SVAC3_DSP_SLOT_COUNT);
    std::vector<Svac3KernelEntry> rows;
    for (int inst = 0; inst < 5; ++inst) {
        const Svac3KernelList l = svac3_installer_kernels(inst);
        rows.insert(rows.end(), l.entries, l.entries + l.count);
    }
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const size_t visited = twin::WalkChangedRows(
            rows.data(), rows.size(), changed, [](const Svac3KernelEntry &e) { return e.slot; },
            [&](const Svac3KernelEntry &e) { CheckSlot(t, e, seed * 131 + e.slot); });
        // Every replaced slot must have been reached through a registry row; a twin installed
        // without one would make the count too small.
        ASSERT_EQ(visited, changed.size());
        // An assertion inside CheckSlot leaves only that function, so the remaining rows of this
        // seed still run. The loop then stops, which keeps the output to the first failing seed.
        if (HasFailure()) break;
    }
}

} // namespace
