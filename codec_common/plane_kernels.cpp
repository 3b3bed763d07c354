// Portable plane kernels. Every copy and fill of a whole run goes through the
// bounded functions and stops at the first failure.
#include "codec_common/plane_kernels.h"

#include "bounded.h"

namespace {

// Needs width of at least 1, since row[width - 1] is the source of the right margin.
template <typename P> int32_t FillSides(P *row, int32_t width, int32_t mx)
{
    // A byte fill can replicate an 8-bit sample, but not a 16-bit one whose two bytes differ, so
    // wider samples are stored one by one.
    if constexpr (sizeof(P) == 1) {
        const size_t n = static_cast<size_t>(mx);
        const int32_t r = memset_s(row - mx, n, row[0], n);
        return r != 0 ? r : memset_s(row + width, n, row[width - 1], n);
    } else {
        const P l = row[0], r = row[width - 1];
        // With width 4 and mx 2 this writes columns -1 and -2 from column 0, and columns 4 and 5
        // from column 3.
        for (int32_t i = 1; i <= mx; ++i) {
            row[-i] = l;
            row[width - 1 + i] = r;
        }
        return 0;
    }
}

template <typename P>
int32_t ExtendBorder(int32_t mode, P *origin, int32_t width, int32_t height, int32_t stride, int32_t mx, int32_t my)
{
    // Sides come before the rows above and below, because those rows are copied with their margins
    // and so fill the corners. In mode 1 the side margins must already be filled when this is
    // called.
    if (mode != 1 && mx > 0 && width > 0) {
        for (int32_t y = 0; y < height; ++y) {
            const int32_t r = FillSides(origin + static_cast<ptrdiff_t>(y) * stride, width, mx);
            if (r != 0) {
                return r;
            }
        }
    }
    if (my <= 0 || height <= 0) {
        return 0;
    }
    // Each vertical copy takes a full stride starting at column -mx. With width 16, mx 8 and
    // stride 32 that is columns -8 to 23, the row plus both margins.
    const size_t bytes = static_cast<size_t>(stride) * sizeof(P);
    P *first = origin - mx;
    P *last = first + static_cast<ptrdiff_t>(height - 1) * stride;
    for (int32_t i = 1; i <= my; ++i) {
        // Row -i is a copy of the first padded row, so source and destination lie i whole strides
        // apart and do not overlap.
        const int32_t r = memcpy_s(first - static_cast<ptrdiff_t>(i) * stride, bytes, first, bytes);
        if (r != 0) {
            return r;
        }
    }
    for (int32_t i = 1; i <= my; ++i) {
        const int32_t r = memmove_s(last + static_cast<ptrdiff_t>(i) * stride, bytes, last, bytes);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

template <typename P> void CopyRows(const P *src, P *dst, int32_t width, int32_t height, int32_t stride)
{
    if (width <= 0) {
        return; // nothing to copy on any row
    }
    // The width check above matters here: a negative width would wrap to a huge size_t. Ten 16-bit
    // samples give 20 bytes.
    const size_t bytes = static_cast<size_t>(width) * sizeof(P);
    for (int32_t i = 0; i < height; ++i) {
        const ptrdiff_t o = static_cast<ptrdiff_t>(i) * stride;
        // A failure leaves the remaining rows untouched, and the void signature gives the caller
        // no sign of it.
        if (memcpy_s(dst + o, bytes, src + o, bytes) != 0) {
            return;
        }
    }
}

template <typename P>
void ExtendRows(P *origin, int32_t width, int32_t stride, int32_t margin, int32_t y0, int32_t rows)
{
    // Only rows y0 to y0 + rows - 1 are touched, counted from origin, so a plane can be padded in
    // bands. Rows above and below the picture are left to ExtendBorder.
    for (int32_t y = y0; y < y0 + rows; y++) {
        P *row = origin + static_cast<ptrdiff_t>(y) * stride;
        const P l = row[0], r = row[width - 1];
        for (int32_t i = 1; i <= margin; i++) {
            row[-i] = l;
            row[width - 1 + i] = r;
        }
    }
}

} // namespace

int32_t PixExtendBorder(int32_t mode, uint8_t *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                        int32_t my)
{
    return ExtendBorder(mode, origin, width, height, stride, mx, my);
}

int32_t PixExtendBorder10(int32_t mode, uint16_t *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                          int32_t my)
{
    return ExtendBorder(mode, origin, width, height, stride, mx, my);
}

void MemCopy2d2d(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyRows(src, dst, width, height, stride);
}

void MemCopy2d2d10(const uint16_t *src, uint16_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyRows(src, dst, width, height, stride);
}

void memset_zero(void *p, size_t size, size_t n) { memset_s(p, size, 0, n); }

void ExtendRowsLeftRight(uint8_t *origin, int32_t sampleBytes, int32_t width, int32_t stride, int32_t margin,
                         int32_t y0, int32_t rows)
{
    // Any sampleBytes other than 1 is handled as 16-bit. The cast comes before the row arithmetic,
    // so width, stride and margin count samples, not bytes.
    if (sampleBytes == 1) {
        ExtendRows<uint8_t>(origin, width, stride, margin, y0, rows);
    } else {
        ExtendRows<uint16_t>(reinterpret_cast<uint16_t *>(origin), width, stride, margin, y0, rows);
    }
}
