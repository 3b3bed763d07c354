// Plane kernels: the worked border-extension example and the edge cases of
// the portable kernels (the twins are compared in plane_twins_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "recon/plane_twins.h"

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

using ExtendFn = CvxBorderSig<uint8_t> *;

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

using CopyFn = void (*)(const uint8_t *, uint8_t *, int32_t, int32_t, int32_t);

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

TEST(MemsetZero, TheBoundedFallback)
{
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
