// Twin-test harness: a SIMD kernel must equal its portable twin over random
// valid inputs, inside the block, and must leave everything outside its
// documented reach untouched. Knows nothing of any one library: a test gives
// it its kernel tables (arrays of function pointers), its registry rows and
// its input generators.
//
// Typical use:
//   1. Fill a table with portable kernels, keep a copy, run the installers.
//   2. EXPECT_TRUE(twin::SameSlots(twin::ChangedSlots(portable, simd, n), expected)).
//   3. twin::WalkChangedRows(rows, n, changed, slotOf, visit): visit runs both
//      kernels of a row on identical GuardedPlane buffers and compares them
//      with DiffRect, then checks GuardViolation / ChangedOutside on both.
#ifndef CORVANEX_TESTS_SUPPORT_TWIN_HARNESS_H
#define CORVANEX_TESTS_SUPPORT_TWIN_HARNESS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace twin {

// ---- random inputs ----

// Seeded generator; the seed is part of every failure message a test prints.
class Random {
public:
    explicit Random(uint32_t seed) : gen_(seed) {}
    int32_t Uni(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(gen_); }
    bool Chance(int percent) { return Uni(0, 99) < percent; }
    // One element of a non-empty list.
    template <typename T> T Pick(std::initializer_list<T> list)
    {
        return *(list.begin() + Uni(0, static_cast<int32_t>(list.size()) - 1));
    }
    template <typename T> void Fill(T *p, size_t n, int32_t lo, int32_t hi)
    {
        for (size_t i = 0; i < n; ++i) {
            p[i] = static_cast<T>(Uni(lo, hi));
        }
    }
    // Values biased to both ends of [lo, hi], as saturation paths need.
    int32_t Extreme(int32_t lo, int32_t hi, int percentAtEnds)
    {
        if (Chance(percentAtEnds)) {
            return Chance(50) ? lo : hi;
        }
        return Uni(lo, hi);
    }
    std::mt19937 &Engine() { return gen_; }

private:
    std::mt19937 gen_;
};

// ---- slot sets ----

using SlotSet = std::set<int>;

// Inclusive ranges {first, last}.
inline SlotSet Ranges(std::initializer_list<std::pair<int, int>> ranges)
{
    SlotSet s;
    for (const auto &r : ranges) {
        for (int i = r.first; i <= r.second; ++i) {
            s.insert(i);
        }
    }
    return s;
}

inline SlotSet Union(const SlotSet &a, const SlotSet &b)
{
    SlotSet s = a;
    s.insert(b.begin(), b.end());
    return s;
}

// "12-31, 51" style text of a set.
inline std::string Describe(const SlotSet &s)
{
    std::ostringstream o;
    bool first = true;
    for (auto it = s.begin(); it != s.end();) {
        const int lo = *it;
        int hi = lo;
        ++it;
        while (it != s.end() && *it == hi + 1) {
            hi = *it;
            ++it;
        }
        o << (first ? "" : ", ") << lo;
        if (hi != lo) {
            o << "-" << hi;
        }
        first = false;
    }
    return first ? std::string("none") : o.str();
}

// Slots whose kernel differs between two tables of count function pointers.
template <typename Fn> SlotSet ChangedSlots(const Fn *before, const Fn *after, int count)
{
    SlotSet s;
    for (int i = 0; i < count; ++i) {
        if (before[i] != after[i]) {
            s.insert(i);
        }
    }
    return s;
}

// Equality of slot sets, naming the missing and the unexpected slots.
inline ::testing::AssertionResult SameSlots(const SlotSet &got, const SlotSet &want)
{
    SlotSet missing, extra;
    for (int i : want) {
        if (!got.count(i)) missing.insert(i);
    }
    for (int i : got) {
        if (!want.count(i)) extra.insert(i);
    }
    if (missing.empty() && extra.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "replaced slots " << Describe(got) << "; expected " << Describe(want)
                                         << "; missing " << Describe(missing) << "; unexpected " << Describe(extra);
}

// ---- registry walk ----

// Calls visit(row) for every row whose slot (slotOf(row)) is in `slots`, in
// row order; returns how many rows it visited. Slots without a row count as
// failures: a replaced kernel nobody compares is a hole in the test.
template <typename Row, typename SlotOf, typename Visit>
size_t WalkChangedRows(const Row *rows, size_t rowCount, const SlotSet &slots, SlotOf slotOf, Visit visit)
{
    SlotSet seen;
    size_t visited = 0;
    for (size_t i = 0; i < rowCount; ++i) {
        const int s = slotOf(rows[i]);
        if (slots.count(s) && !seen.count(s)) {
            seen.insert(s);
            SCOPED_TRACE("slot " + std::to_string(s));
            visit(rows[i]);
            ++visited;
        }
    }
    SlotSet orphan;
    for (int s : slots) {
        if (!seen.count(s)) orphan.insert(s);
    }
    EXPECT_TRUE(orphan.empty()) << "replaced slots without a registry row: " << Describe(orphan);
    return visited;
}

// ---- guarded buffers ----

// Half-open rectangle relative to a plane's origin; may reach into the margins.
struct Rect {
    int x0, y0, x1, y1;
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A width x height block of T with `margin` elements of guard on every side.
// The origin is placed `originShift` elements past an alignBytes boundary, so a
// test can demand or refuse alignment. Every element starts as a guard value
// that depends on its position and the seed; a kernel writing outside its
// reach changes one of them.
template <typename T> class GuardedPlane {
public:
    GuardedPlane(int width, int height, int margin, uint32_t seed = 1, size_t alignBytes = 64, int originShift = 0)
        : width_(width), height_(height), margin_(margin), seed_(seed)
    {
        const size_t alignElems = alignBytes / sizeof(T) ? alignBytes / sizeof(T) : 1;
        stride_ = static_cast<int>(((width + 2 * margin + alignElems - 1) / alignElems) * alignElems);
        rows_ = height + 2 * margin;
        storage_.resize(static_cast<size_t>(stride_) * rows_ + 2 * alignElems + static_cast<size_t>(originShift) +
                        static_cast<size_t>(margin));
        // Origin on the boundary plus the shift; margin elements before it.
        const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data() + margin_ + stride_ * margin_);
        const uintptr_t aligned = (base + alignBytes - 1) / alignBytes * alignBytes;
        origin_ = reinterpret_cast<T *>(aligned) + originShift;
        Reset();
    }
    GuardedPlane(const GuardedPlane &) = delete;
    GuardedPlane &operator=(const GuardedPlane &) = delete;

    T *Origin() { return origin_; }
    const T *Origin() const { return origin_; }
    int Stride() const { return stride_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Margin() const { return margin_; }
    T &At(int x, int y) { return origin_[static_cast<ptrdiff_t>(y) * stride_ + x]; }
    const T &At(int x, int y) const { return origin_[static_cast<ptrdiff_t>(y) * stride_ + x]; }
    Rect Block() const { return Rect{0, 0, width_, height_}; }
    Rect Everything() const { return Rect{-margin_, -margin_, width_ + margin_, height_ + margin_}; }

    // Guard value of a position; any T.
    T GuardAt(int x, int y) const
    {
        uint32_t v = seed_ * 2654435761u ^ static_cast<uint32_t>(x + 4096) * 40503u ^
                     static_cast<uint32_t>(y + 4096) * 2246822519u;
        v ^= v >> 15;
        v *= 2654435761u;
        v ^= v >> 13;
        return static_cast<T>(v);
    }

    // Every element back to its guard value.
    void Reset()
    {
        for (int y = -margin_; y < height_ + margin_; ++y) {
            for (int x = -margin_; x < width_ + margin_; ++x) {
                At(x, y) = GuardAt(x, y);
            }
        }
    }

    // gen(x, y) for every element of r (clipped to the plane).
    template <typename Gen> void FillRect(const Rect &r, Gen gen)
    {
        for (int y = Clamp(r.y0, true); y < Clamp(r.y1, true); ++y) {
            for (int x = Clamp(r.x0, false); x < Clamp(r.x1, false); ++x) {
                At(x, y) = static_cast<T>(gen(x, y));
            }
        }
    }
    template <typename Gen> void FillBlock(Gen gen) { FillRect(Block(), gen); }

    // Same contents everywhere (to run a second kernel on identical input).
    void CopyFrom(const GuardedPlane &o)
    {
        for (int y = -margin_; y < height_ + margin_; ++y) {
            for (int x = -margin_; x < width_ + margin_; ++x) {
                At(x, y) = o.At(x, y);
            }
        }
    }

    // First element of r that differs from the other plane, or "".
    std::string DiffRect(const GuardedPlane &o, const Rect &r) const
    {
        for (int y = Clamp(r.y0, true); y < Clamp(r.y1, true); ++y) {
            for (int x = Clamp(r.x0, false); x < Clamp(r.x1, false); ++x) {
                if (At(x, y) != o.At(x, y)) {
                    std::ostringstream s;
                    s << "(" << x << "," << y << "): " << +At(x, y) << " vs " << +o.At(x, y);
                    return s.str();
                }
            }
        }
        return "";
    }
    std::string DiffBlock(const GuardedPlane &o) const { return DiffRect(o, Block()); }

    // First element outside the block and the allowed rectangles that lost its
    // guard value, or "". Use it when everything outside the block still holds
    // guard values; where the margins hold input, use ChangedOutside.
    std::string GuardViolation(const std::vector<Rect> &allowed = {}) const
    {
        return FirstChange(nullptr, allowed, true);
    }

    // First element outside the block and the allowed rectangles that differs
    // from `before` (a copy taken before the call), or "".
    std::string ChangedOutside(const GuardedPlane &before, const std::vector<Rect> &allowed = {}) const
    {
        return FirstChange(&before, allowed, true);
    }

    // The same, with the block itself checked too (for kernels that may write
    // only parts of their buffers, e.g. reference arrays).
    std::string ChangedExcept(const GuardedPlane &before, const std::vector<Rect> &allowed) const
    {
        return FirstChange(&before, allowed, false);
    }

private:
    static bool InAny(const std::vector<Rect> &rs, int x, int y)
    {
        for (const Rect &r : rs) {
            if (r.Contains(x, y)) return true;
        }
        return false;
    }
    std::string FirstChange(const GuardedPlane *before, const std::vector<Rect> &allowed, bool skipBlock) const
    {
        for (int y = -margin_; y < height_ + margin_; ++y) {
            for (int x = -margin_; x < width_ + margin_; ++x) {
                if ((skipBlock && Block().Contains(x, y)) || InAny(allowed, x, y)) {
                    continue;
                }
                const T want = before ? before->At(x, y) : GuardAt(x, y);
                if (At(x, y) != want) {
                    std::ostringstream s;
                    s << "write outside the reach at (" << x << "," << y << "): " << +want << " became " << +At(x, y);
                    return s.str();
                }
            }
        }
        return "";
    }
    int Clamp(int v, bool vertical) const
    {
        const int lo = -margin_, hi = (vertical ? height_ : width_) + margin_;
        return v < lo ? lo : (v > hi ? hi : v);
    }

    int width_, height_, margin_;
    uint32_t seed_;
    int stride_ = 0, rows_ = 0;
    std::vector<T> storage_;
    T *origin_ = nullptr;
};

// A one-dimensional guarded array with indices lo..hi-1 usable (negative lo
// allowed), e.g. reference-sample arrays.
template <typename T> class GuardedArray {
public:
    GuardedArray(int lo, int hi, int margin, uint32_t seed = 1) : plane_(hi - lo, 1, margin, seed, 64, 0), lo_(lo) {}
    T *Zero() { return plane_.Origin() - lo_; }
    const T *Zero() const { return plane_.Origin() - lo_; }
    T &operator[](int i) { return Zero()[i]; }
    const T &operator[](int i) const { return Zero()[i]; }
    void CopyFrom(const GuardedArray &o) { plane_.CopyFrom(o.plane_); }
    // Indices [from, to) relative to element 0.
    Rect Span(int from, int to) const { return Rect{from - lo_, 0, to - lo_, 1}; }
    std::string DiffSpan(const GuardedArray &o, int from, int to) const { return plane_.DiffRect(o.plane_, Span(from, to)); }
    // First element, margins included, that differs from `before` outside the
    // allowed spans, or "".
    std::string ChangedExcept(const GuardedArray &before, const std::vector<Rect> &allowed) const
    {
        return plane_.ChangedExcept(before.plane_, allowed);
    }
    GuardedPlane<T> &Plane() { return plane_; }

private:
    GuardedPlane<T> plane_;
    int lo_;
};

// ---- plane kernels: 2-D copies, border extension, zero fill ----
// Both decoders' tables point at the same plane kernels (codec_common); these
// checks run a portable kernel and its twin on identical planes.

// A copy of width samples on each of rows rows between two planes of one
// stride (planeWidth x planeRows, margin guard elements, origins shift
// elements past an align-byte boundary; the source's shift may differ).
struct CopyCase {
    int width, rows;
    int planeWidth, planeRows, margin;
    size_t align;
    int shiftSrc, shiftDst;
    uint32_t seed;
};

// Equal destinations everywhere, nothing written outside the copied rectangle
// (margins included) and the source untouched.
template <typename T, typename Fn>
::testing::AssertionResult CopyTwinAgrees(Fn portable, Fn simd, const CopyCase &c, Random &rnd)
{
    GuardedPlane<T> src(c.planeWidth, c.planeRows, c.margin, 7, c.align, c.shiftSrc);
    src.FillBlock([&](int, int) { return rnd.Uni(0, static_cast<int32_t>(std::numeric_limits<T>::max())); });
    GuardedPlane<T> a(c.planeWidth, c.planeRows, c.margin, c.seed, c.align, c.shiftDst);
    GuardedPlane<T> b(c.planeWidth, c.planeRows, c.margin, c.seed, c.align, c.shiftDst);
    GuardedPlane<T> fresh(c.planeWidth, c.planeRows, c.margin, c.seed, c.align, c.shiftDst);
    GuardedPlane<T> srcBefore(c.planeWidth, c.planeRows, c.margin, 7, c.align, c.shiftSrc);
    srcBefore.CopyFrom(src);
    if (src.Stride() != a.Stride()) {
        return ::testing::AssertionFailure() << "source and destination strides differ";
    }
    portable(src.Origin(), a.Origin(), c.width, c.rows, a.Stride());
    simd(src.Origin(), b.Origin(), c.width, c.rows, b.Stride());
    std::string d = a.DiffRect(b, a.Everything());
    if (d.empty()) d = b.ChangedExcept(fresh, {Rect{0, 0, c.width, c.rows}});
    if (d.empty()) d = src.ChangedExcept(srcBefore, {});
    if (!d.empty()) {
        return ::testing::AssertionFailure() << "width " << c.width << " rows " << c.rows << " shifts " << c.shiftSrc
                                             << "," << c.shiftDst << ": " << d;
    }
    return ::testing::AssertionSuccess();
}

// Border extension of a w x h picture with side margins mx and my rows above
// and below. Tight: the plane is exactly w + 2 mx wide (stride = w + 2 mx, as
// in the SVAC3 planes) with the picture my rows down; else the picture sits in
// a plane with `margin` guard elements on every side, its own stride.
struct BorderCase {
    int w, h, mx, my, mode;
    bool tight;
    int margin;
    uint32_t seed;
};

// Equal planes everywhere, equal results, and nothing written outside the
// picture's rows with their side margins and the my rows above and below.
// Those rows are written as whole strides from column -mx, which in a plane
// wider than w + 2 mx runs on into the next row's left margin.
template <typename T, typename Fn>
::testing::AssertionResult BorderTwinAgrees(Fn portable, Fn simd, const BorderCase &c, Random &rnd)
{
    const int planeW = c.w, planeH = c.tight ? c.h + 2 * c.my : c.h;
    const int margin = c.tight ? c.mx : c.margin;
    const size_t align = c.tight ? 1 : 16;
    GuardedPlane<T> a(planeW, planeH, margin, c.seed, align), b(planeW, planeH, margin, c.seed, align);
    const int y0 = c.tight ? c.my : 0;
    a.FillRect(Rect{0, y0, c.w, y0 + c.h},
               [&](int, int) { return rnd.Uni(0, static_cast<int32_t>(std::numeric_limits<T>::max())); });
    b.CopyFrom(a);
    GuardedPlane<T> before(planeW, planeH, margin, c.seed, align);
    before.CopyFrom(a);
    if (c.tight && a.Stride() != c.w + 2 * c.mx) {
        return ::testing::AssertionFailure() << "the tight plane's stride is not w + 2 mx";
    }
    const auto ra = portable(c.mode, &a.At(0, y0), c.w, c.h, a.Stride(), c.mx, c.my);
    const auto rb = simd(c.mode, &b.At(0, y0), c.w, c.h, b.Stride(), c.mx, c.my);
    std::string d = a.DiffRect(b, a.Everything());
    const int m = margin, top = y0 - c.my, bottom = y0 + c.h + c.my;
    if (d.empty()) {
        d = b.ChangedExcept(before, {Rect{-c.mx, y0, c.w + c.mx, y0 + c.h}, Rect{-m, top, c.w + m, y0},
                                     Rect{-m, y0, -c.mx, c.my > 0 ? y0 + 1 : y0},
                                     Rect{-m, y0 + c.h, c.w + m, bottom},
                                     Rect{-m, bottom, -c.mx, c.my > 0 ? bottom + 1 : bottom}});
    }
    if (d.empty() && ra != rb) d = "results " + std::to_string(ra) + " and " + std::to_string(rb);
    if (!d.empty()) {
        return ::testing::AssertionFailure() << c.w << "x" << c.h << " pads " << c.mx << "/" << c.my << " mode "
                                             << c.mode << ": " << d;
    }
    return ::testing::AssertionSuccess();
}

// Zero fill of n bytes into a block of size n + extra at an origin shift bytes
// past a 64-byte boundary: equal everywhere, nothing written beyond the n bytes.
template <typename Fn>
::testing::AssertionResult ZeroTwinAgrees(Fn portable, Fn simd, int n, int extra, int shift, uint32_t seed)
{
    GuardedPlane<uint8_t> a(n + extra, 1, 32, seed, 64, shift), b(n + extra, 1, 32, seed, 64, shift);
    GuardedPlane<uint8_t> fresh(n + extra, 1, 32, seed, 64, shift);
    portable(a.Origin(), static_cast<size_t>(n + extra), static_cast<size_t>(n));
    simd(b.Origin(), static_cast<size_t>(n + extra), static_cast<size_t>(n));
    std::string d = a.DiffRect(b, a.Everything());
    if (d.empty()) d = b.ChangedExcept(fresh, {Rect{0, 0, n, 1}});
    if (!d.empty()) {
        return ::testing::AssertionFailure() << "n " << n << " shift " << shift << ": " << d;
    }
    return ::testing::AssertionSuccess();
}

} // namespace twin

#endif
