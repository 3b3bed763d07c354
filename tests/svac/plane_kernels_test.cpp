// Plane kernels: the worked border-extension example, the edge cases, and
// every SIMD twin equal to its portable kernel over random inputs inside the
// twin's preconditions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "recon/plane_kernels.h"

namespace {

// A padded plane: width x height samples with hpad/vpad margins, filled with
// random bytes everywhere (margins included) so untouched bytes show.
struct Plane {
    uint32_t w, h, hpad, vpad, stride;
    std::vector<uint8_t> buf;
    Plane(uint32_t w_, uint32_t h_, uint32_t hp, uint32_t vp, std::mt19937 &rng)
        : w(w_), h(h_), hpad(hp), vpad(vp), stride(w_ + 2 * hp),
          buf(static_cast<size_t>(stride) * (h_ + 2 * vp) + 64)
    {
        for (auto &b : buf)
            b = static_cast<uint8_t>(rng());
    }
    uint8_t *origin() { return buf.data() + static_cast<size_t>(vpad) * stride + hpad; }
};

using ExtendFn = void (*)(int32_t, uint8_t *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// Runs kernel and twin on copies of the same random input; the buffers must be
// byte-equal afterwards.
template <typename MakeInput, typename Run>
void expect_twins_equal(const char *name, int rounds, MakeInput make, Run run)
{
    std::mt19937 rng(0x5a17);
    for (int i = 0; i < rounds; ++i) {
        auto a = make(rng);
        auto b = a;
        run(a, b);
        ASSERT_EQ(a.buf, b.buf) << name << " round " << i;
    }
}

TEST(PixExtendBorder, WorkedExample)
{
    // A 4 x 2 picture with margins 2 and 1.
    const uint32_t stride = 8;
    std::vector<uint8_t> buf(stride * 4, 0xEE);
    uint8_t *o = buf.data() + stride + 2;
    const uint8_t rows[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
    std::memcpy(o, rows[0], 4);
    std::memcpy(o + stride, rows[1], 4);
    PixExtendBorder(0, o, 4, 2, stride, 2, 1);
    const std::vector<uint8_t> r0 = {10, 10, 10, 20, 30, 40, 40, 40};
    const std::vector<uint8_t> r1 = {50, 50, 50, 60, 70, 80, 80, 80};
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 8, buf.begin() + 16), r0);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 16, buf.begin() + 24), r1);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 8), r0);        // row above
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 24, buf.begin() + 32), r1);  // row below
}

TEST(PixExtendBorder, ModeOneLeavesSideMarginsAlone)
{
    for (ExtendFn fn : {ExtendFn(PixExtendBorder), ExtendFn(PixExtendBorderSse2), ExtendFn(PixExtendBorderAvx)}) {
        std::mt19937 rng(1);
        Plane p(64, 6, 32, 3, rng);
        const auto before = p.buf;
        fn(1, p.origin(), p.w, p.h, p.stride, p.hpad, p.vpad);
        for (uint32_t r = 0; r < p.h; ++r) {
            const size_t row = static_cast<size_t>(p.vpad + r) * p.stride;
            EXPECT_TRUE(std::equal(before.begin() + row, before.begin() + row + p.stride, p.buf.begin() + row));
        }
        // Above and below: copies of the padded first and last rows.
        const uint8_t *first = p.origin() - p.hpad;
        const uint8_t *last = first + static_cast<size_t>(p.h - 1) * p.stride;
        for (uint32_t i = 1; i <= p.vpad; ++i) {
            EXPECT_EQ(std::memcmp(first - i * p.stride, first, p.stride), 0);
            EXPECT_EQ(std::memcmp(last + i * p.stride, last, p.stride), 0);
        }
    }
}

TEST(PixExtendBorder, TwinsEqualPortable)
{
    struct Twin { const char *name; ExtendFn fn; uint32_t unit; } twins[] = {
        {"PixExtendBorderSse2", PixExtendBorderSse2, 16},
        {"PixExtendBorderAvx", PixExtendBorderAvx, 32},
    };
    for (const auto &t : twins) {
        int mode = 0;
        expect_twins_equal(
            t.name, 300,
            [&](std::mt19937 &rng) {
                const uint32_t w = 1 + rng() % 200, h = 1 + rng() % 40;
                const uint32_t hpad = t.unit * (1 + rng() % 4), vpad = rng() % 50;
                mode = rng() % 4 == 0 ? 1 : 0;
                return Plane(w, h, hpad, vpad, rng);
            },
            [&](Plane &a, Plane &b) {
                PixExtendBorder(mode, a.origin(), a.w, a.h, a.stride, a.hpad, a.vpad);
                t.fn(mode, b.origin(), b.w, b.h, b.stride, b.hpad, b.vpad);
            });
    }
    // Narrow planes (stride up to 16) take the bounded row copies.
    expect_twins_equal(
        "narrow", 100,
        [](std::mt19937 &rng) { return Plane(1 + rng() % 16, 1 + rng() % 8, 0, 1 + rng() % 8, rng); },
        [](Plane &a, Plane &b) {
            PixExtendBorder(0, a.origin(), a.w, a.h, a.stride, 0, a.vpad);
            PixExtendBorderSse2(0, b.origin(), b.w, b.h, b.stride, 0, b.vpad);
        });
}

// Source and destination rectangles in one buffer (same stride).
struct CopyCase {
    int32_t width, rows, stride;
    size_t src_off, dst_off;
    std::vector<uint8_t> buf;
};

CopyCase make_copy(std::mt19937 &rng, int max_width)
{
    CopyCase c;
    c.width = static_cast<int32_t>(rng() % (max_width + 1));
    c.rows = static_cast<int32_t>(rng() % 12);
    c.stride = c.width + static_cast<int32_t>(rng() % 40);
    const size_t plane = static_cast<size_t>(c.stride) * (c.rows + 1) + 8;
    c.src_off = 1 + rng() % 7;
    c.dst_off = plane + 1 + rng() % 7;
    c.buf.resize(2 * plane + 16);
    for (auto &b : c.buf)
        b = static_cast<uint8_t>(rng());
    return c;
}

using CopyFn = void (*)(const uint8_t *, uint8_t *, int32_t, int32_t, int32_t);

TEST(MemCopy2d2d, TwinsEqualPortable)
{
    struct Twin { const char *name; CopyFn fn; } twins[] = {
        {"MemCopy2d2dSse2", MemCopy2d2dSse2},
        {"MemCopy2d2dAvx", MemCopy2d2dAvx},
        {"MemCopy2d2dUnAlignedSse2", MemCopy2d2dUnAlignedSse2},
    };
    for (const auto &t : twins) {
        expect_twins_equal(
            t.name, 400, [](std::mt19937 &rng) {
                auto c = make_copy(rng, 130);
                struct W { CopyCase c; std::vector<uint8_t> buf; } w{c, c.buf};
                return w;
            },
            [&](auto &a, auto &b) {
                const CopyCase &c = a.c;
                MemCopy2d2d(a.buf.data() + c.src_off, a.buf.data() + c.dst_off, c.width, c.rows, c.stride);
                t.fn(b.buf.data() + c.src_off, b.buf.data() + c.dst_off, c.width, c.rows, c.stride);
            });
    }
}

TEST(MemCopy2d2d, ZeroRowsAndAFailingFirstRowCopyNothing)
{
    std::vector<uint8_t> src(64, 1), dst(64, 9);
    for (CopyFn fn : {CopyFn(MemCopy2d2d), CopyFn(MemCopy2d2dSse2), CopyFn(MemCopy2d2dAvx),
                      CopyFn(MemCopy2d2dUnAlignedSse2)}) {
        fn(src.data(), dst.data(), 16, 0, 16);
        EXPECT_EQ(dst, std::vector<uint8_t>(64, 9));
    }
    // A null source fails the bounded copy of the first row; later rows stay.
    MemCopy2d2d(nullptr, dst.data(), 16, 4, 16);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin() + 16, dst.end()), std::vector<uint8_t>(48, 9));
}

using ZeroFn = void (*)(void *, size_t, size_t);

TEST(MemsetZero, TwinsEqualPortableAndTheBoundedFallback)
{
    for (ZeroFn fn : {ZeroFn(memset_zero_align_sse2), ZeroFn(memset_zero_align_avx)}) {
        expect_twins_equal(
            "memset_zero twin", 300,
            [](std::mt19937 &rng) {
                struct Z { size_t off, n, size; std::vector<uint8_t> buf; } z;
                z.off = rng() % 40;
                z.n = rng() % 3100;
                z.size = z.n + rng() % 64;
                z.buf.resize(z.off + z.size + 32);
                for (auto &b : z.buf)
                    b = static_cast<uint8_t>(rng() | 1);
                return z;
            },
            [&](auto &a, auto &b) {
                memset_zero(a.buf.data() + a.off, a.size, a.n);
                fn(b.buf.data() + b.off, b.size, b.n);
            });
    }
    // n 24 is a multiple of 8: plain zeroing, even past a smaller size; n 20
    // goes through the bounded fill, which stops at the size.
    std::vector<uint8_t> b(32, 7);
    memset_zero_align_sse2(b.data(), 10, 24);
    EXPECT_EQ(std::count(b.begin(), b.begin() + 24, 0), 24);
    EXPECT_EQ(b[24], 7);
    std::fill(b.begin(), b.end(), 7);
    memset_zero_align_sse2(b.data(), 10, 20);
    EXPECT_EQ(std::count(b.begin(), b.begin() + 10, 0), 10);
    EXPECT_EQ(b[10], 7);
}

} // namespace
