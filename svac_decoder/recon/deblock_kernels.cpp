// Portable deblocking of one edge segment: flatness counts on both sides
// choose among fixed weighted averages (four strengths for luma, fewer for
// chroma).
#include <cstdlib>

#include "recon/recon_kernels.h"

namespace {

// Smooths one short edge segment in place, four lines for luma and two for chroma. For each line
// the samples on both sides are copied first, Count rates how flat each side is, and that rating,
// for the flattest lines together with Smooth, selects the averaging filter. A beta of 0 leaves
// every line unchanged, because no difference is below it. The same templates serve both
// directions by swapping the step across the edge with the step along it.
struct Flat {
    int flp, flq, fl;
};

// The nearest neighbour weighs 2 and the next one 1, so each side scores 0 to 3 and the sum 0 to
// 6. A side scoring 2 is flat next to the edge but not further out.
inline Flat Count(int p0, int p1, int p2, int q0, int q1, int q2, int beta)
{
    Flat f;
    f.flp = (std::abs(p1 - p0) < beta ? 2 : 0) + (std::abs(p2 - p0) < beta ? 1 : 0);
    f.flq = (std::abs(q1 - q0) < beta ? 2 : 0) + (std::abs(q2 - q0) < beta ? 1 : 0);
    f.fl = f.flp + f.flq;
    return f;
}

// The strongest filter needs more than flatness: inner differences of at most a quarter of beta,
// and a step across the edge below alpha. With beta 16, an inner difference of 4 passes and 5 does
// not.
inline bool Smooth(int p0, int p1, int q0, int q1, int beta, int alpha)
{
    return std::abs(p0 - p1) <= (beta >> 2) && std::abs(q0 - q1) <= (beta >> 2) && std::abs(p0 - q0) < alpha;
}

// Four lines of a luma edge; Vertical: the edge runs down a column, so the
// filter steps along a row.
template <bool Vertical> void LumaEdge(uint8_t *q0ptr, int32_t stride, int32_t beta, int32_t alpha)
{
    const int32_t across = Vertical ? 1 : stride, along = Vertical ? stride : 1;
    for (int line = 0; line < 4; ++line) {
        uint8_t *s = q0ptr + static_cast<intptr_t>(line) * along;
        const auto P = [&](int k) -> uint8_t & { return s[-(k + 1) * static_cast<intptr_t>(across)]; };
        const auto Q = [&](int k) -> uint8_t & { return s[k * static_cast<intptr_t>(across)]; };
        // All eight samples are read before any is written, so every formula below works on
        // unfiltered values and the order of the assignments does not matter.
        const int p0 = P(0), p1 = P(1), p2 = P(2), p3 = P(3);
        const int q0 = Q(0), q1 = Q(1), q2 = Q(2), q3 = Q(3);
        const Flat f = Count(p0, p1, p2, q0, q1, q2, beta);
        int fs = 0;
        // A sum of 4 can be 2 + 2 or 3 + 1; only the even split, with both sides flat next to the
        // edge, earns strength 2. Sums below 3 leave the line as it is, which keeps real detail.
        if (f.fl == 6)
            fs = Smooth(p0, p1, q0, q1, beta, alpha) ? 4 : 3;
        else if (f.fl == 5)
            fs = (p0 == p1 && q0 == q1) ? 3 : 2;
        else if (f.fl == 4)
            fs = f.flp == 2 ? 2 : 1;
        else if (f.fl == 3)
            fs = std::abs(p1 - q1) < beta ? 1 : 0;
        // The weights of each formula add up to its divisor, so results stay within 0 to 255 and
        // the casts lose nothing. In case 1, p0 = 100 and q0 = 108 become 102 and 106.
        switch (fs) {
        case 1:
            P(0) = uint8_t((3 * p0 + q0 + 2) >> 2);
            Q(0) = uint8_t((3 * q0 + p0 + 2) >> 2);
            break;
        case 2:
            P(0) = uint8_t((3 * p1 + 10 * p0 + 3 * q0 + 8) >> 4);
            Q(0) = uint8_t((3 * q1 + 10 * q0 + 3 * p0 + 8) >> 4);
            break;
        case 3:
            P(0) = uint8_t((p2 + 4 * p1 + 6 * p0 + 4 * q0 + q1 + 8) >> 4);
            P(1) = uint8_t((3 * p2 + 8 * p1 + 4 * p0 + q0 + 8) >> 4);
            Q(0) = uint8_t((q2 + 4 * q1 + 6 * q0 + 4 * p0 + p1 + 8) >> 4);
            Q(1) = uint8_t((3 * q2 + 8 * q1 + 4 * q0 + p0 + 8) >> 4);
            break;
        case 4:
            P(0) = uint8_t((3 * p2 + 8 * p1 + 10 * p0 + 8 * q0 + 3 * q1 + 16) >> 5);
            P(1) = uint8_t((4 * p2 + 5 * p1 + 4 * p0 + 3 * q0 + 8) >> 4);
            P(2) = uint8_t((2 * p3 + 2 * p2 + 2 * p1 + p0 + q0 + 4) >> 3);
            Q(0) = uint8_t((3 * q2 + 8 * q1 + 10 * q0 + 8 * p0 + 3 * p1 + 16) >> 5);
            Q(1) = uint8_t((4 * q2 + 5 * q1 + 4 * q0 + 3 * p0 + 8) >> 4);
            Q(2) = uint8_t((2 * q3 + 2 * q2 + 2 * q1 + q0 + p0 + 4) >> 3);
            break;
        default:
            break;
        }
    }
}

// Works like the luma filter with fewer choices: it reads three samples per side and changes one,
// or two when the line is fully flat and also passes Smooth.
template <bool Vertical> void ChromaEdge(uint8_t *q0ptr, int32_t stride, int32_t beta, int32_t alpha)
{
    const intptr_t across = Vertical ? 1 : stride, along = Vertical ? stride : 1;
    for (int line = 0; line < 2; ++line) {
        uint8_t *s = q0ptr + line * along;
        const int p0 = s[-across], p1 = s[-2 * across], p2 = s[-3 * across];
        const int q0 = s[0], q1 = s[across], q2 = s[2 * across];
        const Flat f = Count(p0, p1, p2, q0, q1, q2, beta);
        // Lets through only the sums for which both sides are flat next to the edge; a sum of 4
        // made of 3 + 1 is left alone.
        if (!(f.fl == 6 || f.fl == 5 || (f.fl == 4 && f.flp == 2))) continue;
        s[-across] = uint8_t((3 * p1 + 10 * p0 + 3 * q0 + 8) >> 4);
        s[0] = uint8_t((3 * q1 + 10 * q0 + 3 * p0 + 8) >> 4);
        if (f.fl == 6 && Smooth(p0, p1, q0, q1, beta, alpha)) {
            s[-2 * across] = uint8_t((3 * p2 + 8 * p1 + 3 * p0 + 2 * q0 + 8) >> 4);
            s[across] = uint8_t((3 * q2 + 8 * q1 + 3 * q0 + 2 * p0 + 8) >> 4);
        }
    }
}

} // namespace

// A const object at namespace scope has internal linkage by default, so extern is needed on these
// definitions for other units to link to them.
extern const Svac3DeblockFxn deblock_filter_luma_ver = LumaEdge<true>;
extern const Svac3DeblockFxn deblock_filter_luma_hor = LumaEdge<false>;
extern const Svac3DeblockFxn deblock_filter_chroma_ver = ChromaEdge<true>;
extern const Svac3DeblockFxn deblock_filter_chroma_hor = ChromaEdge<false>;
