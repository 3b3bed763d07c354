// Border extension kernels: the portable twins of kernel-table slots 259 and
// 260, and the row-wise fill used while a picture is still being decoded.
#include "recon/border.h"

#include <cstddef>

#include "bounded.h"

namespace {

// Fills the margins around a picture plane by replicating its edge samples, for 8-bit and 16-bit
// sample types. The whole-plane path first widens each row, unless mode is 1, and then copies the
// complete first and last rows outwards, so the corners come from side margins that are already
// filled. The row path fills the sides alone and leaves top and bottom to another step. Strides,
// widths and margins count samples, not bytes.
template <typename T>
int32_t ExtendBorder(int32_t mode, T *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                            int32_t my)
{
    const size_t es = sizeof(T);
    if (mode != 1) {
        for (int32_t y = 0; y < height; y++) {
            T *row = origin + (ptrdiff_t)y * stride;
            for (int32_t i = 1; i <= mx; i++) {
                row[-i] = row[0];
                row[width - 1 + i] = row[width - 1];
            }
        }
    }
    // The copy starts in the left margin and spans one full stride, so the stride must be at least
    // width + 2 * mx for the right margin to be carried along.
    const T *first = origin - mx;
    const T *last = origin + (ptrdiff_t)(height - 1) * stride - mx;
    for (int32_t i = 1; i <= my; i++) {
        T *dst = (T *)first - (ptrdiff_t)i * stride;
        int32_t r = memcpy_s(dst, (size_t)stride * es, first, (size_t)stride * es);
        if (r != 0) {
            return r;
        }
    }
    for (int32_t j = 1; j <= my; j++) {
        T *dst = (T *)last + (ptrdiff_t)j * stride;
        int32_t r = memcpy_s(dst, (size_t)stride * es, last, (size_t)stride * es);
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// Does no clipping: the caller keeps y0 to y0 + rows - 1 inside the plane. Zero rows do nothing.
template <typename P>
void ExtendRows(P *origin, int32_t width, int32_t stride, int32_t margin, int32_t y0, int32_t rows)
{
    for (int32_t y = y0; y < y0 + rows; y++) {
        P *row = origin + (ptrdiff_t)y * stride;
        const P l = row[0], r = row[width - 1];
        for (int32_t i = 1; i <= margin; i++) {
            row[-i] = l;
            row[width - 1 + i] = r;
        }
    }
}

}  // namespace

int32_t PixExtendBorder(int32_t mode, uint8_t *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                        int32_t my)
{
    return ExtendBorder<uint8_t>(mode, origin, width, height, stride, mx, my);
}

int32_t PixExtendBorder10(int32_t mode, uint16_t *origin, int32_t width, int32_t height, int32_t stride,
                          int32_t mx, int32_t my)
{
    return ExtendBorder<uint16_t>(mode, origin, width, height, stride, mx, my);
}

void ExtendRowsLeftRight(uint8_t *origin, int32_t sampleBytes, int32_t width, int32_t stride, int32_t margin,
                         int32_t y0, int32_t rows)
{
    if (sampleBytes == 1) {
        ExtendRows<uint8_t>(origin, width, stride, margin, y0, rows);
    } else {
        ExtendRows<uint16_t>(reinterpret_cast<uint16_t *>(origin), width, stride, margin, y0, rows);
    }
}
