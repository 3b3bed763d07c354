// Portable plane kernels (slots 104-107) and extend_frame. Every copy or fill
// goes through the bounded functions and stops at the first failure.
#include "recon/plane_kernels.h"

#include "bounded.h"

// Pads a picture plane on all four sides, and copies or clears sample memory. Side margins are
// filled first, unless mode is 1, because the top and bottom rows are then copied whole, starting
// at the left margin, which also fills the corners. Each such copy is stride bytes long, so the
// stride must span the width and both margins.
void PixExtendBorder(int32_t mode, uint8_t *origin, uint32_t width, uint32_t height,
                     uint32_t stride, uint32_t hpad, uint32_t vpad)
{
    if (mode != 1 && hpad > 0 && width > 0) {
        for (uint32_t r = 0; r < height; ++r) {
            uint8_t *row = origin + static_cast<size_t>(r) * stride;
            if (memset_s(row - hpad, hpad, row[0], hpad) != EOK)
                return;
            if (memset_s(row + width, hpad, row[width - 1], hpad) != EOK)
                return;
        }
    }
    if (vpad == 0 || height == 0)
        return;
    uint8_t *first = origin - hpad;
    for (uint32_t i = 1; i <= vpad; ++i)
        if (memcpy_s(first - static_cast<size_t>(i) * stride, stride, first, stride) != EOK)
            return;
    uint8_t *last = first + static_cast<size_t>(height - 1) * stride;
    for (uint32_t i = 1; i <= vpad; ++i)
        if (memmove_s(last + static_cast<size_t>(i) * stride, stride, last, stride) != EOK)
            return;
}

// One stride advances both pointers, so source and destination must share the same row pitch.
void MemCopy2d2d(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride)
{
    for (int32_t r = 0; r < rows; ++r) {
        if (memcpy_s(dst, static_cast<size_t>(width), src, static_cast<size_t>(width)) != EOK)
            return;
        src += stride;
        dst += stride;
    }
}

void memset_zero(void *p, size_t size, size_t n) { memset_s(p, size, 0, n); }
