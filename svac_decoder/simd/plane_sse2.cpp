// SSE2 twins of the plane kernels. Built with -msse2 only.
#include <emmintrin.h>

#include "bounded.h"
#include "recon/plane_kernels.h"

namespace {

// One padded row into another, 16 bytes at a time with a byte tail.
void copy_row16(uint8_t *dst, const uint8_t *src, uint32_t n)
{
    uint32_t i = 0;
    // Stops once fewer than 16 bytes remain: with n = 40, two vectors cover 32 bytes and the tail
    // loop copies 8.
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
    for (; i < n; ++i)
        dst[i] = src[i];
}

} // namespace

// Pads in two stages whose order matters: side padding first, then whole rows of stride bytes
// starting at origin - hpad, so the corners repeat the corner pixels. The buffer must already
// contain vpad rows before and after the picture.
void PixExtendBorderSse2(int32_t mode, uint8_t *origin, uint32_t width, uint32_t height,
                         uint32_t stride, uint32_t hpad, uint32_t vpad)
{
    // Side padding is written only for a multiple of 16, where the vectors end exactly at the
    // padding's edge. An hpad of 48 takes three stores on each side.
    if (mode != 1 && hpad > 0 && hpad % 16 == 0 && width > 0) {
        for (uint32_t r = 0; r < height; ++r) {
            uint8_t *row = origin + static_cast<size_t>(r) * stride;
            const __m128i l = _mm_set1_epi8(static_cast<char>(row[0]));
            const __m128i rr = _mm_set1_epi8(static_cast<char>(row[width - 1]));
            for (uint32_t i = 0; i < hpad; i += 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row - hpad + i), l);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + width + i), rr);
            }
        }
    }
    // Also keeps height - 1 below from wrapping when there are no rows.
    if (vpad == 0 || height == 0)
        return;
    uint8_t *first = origin - hpad;
    uint8_t *last = first + static_cast<size_t>(height - 1) * stride;
    if (stride <= 16) {
        for (uint32_t i = 1; i <= vpad; ++i)
            if (memcpy_s(first - static_cast<size_t>(i) * stride, stride, first, stride) != EOK)
                return;
        for (uint32_t i = 1; i <= vpad; ++i)
            if (memmove_s(last + static_cast<size_t>(i) * stride, stride, last, stride) != EOK)
                return;
        return;
    }
    // Row i above the picture lands i strides before the first row, so source and target never
    // overlap.
    for (uint32_t i = 1; i <= vpad; ++i)
        copy_row16(first - static_cast<size_t>(i) * stride, first, stride);
    for (uint32_t i = 1; i <= vpad; ++i)
        copy_row16(last + static_cast<size_t>(i) * stride, last, stride);
}

// Uses one move size for all rows, chosen from width: 48 gives three 16-byte moves, 24 gives three
// 8-byte moves, and 20 goes to memmove_s. Source and destination advance by the same stride.
void MemCopy2d2dSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride)
{
    if (width % 16 == 0) {
        for (int32_t r = 0; r < rows; ++r, src += stride, dst += stride)
            for (int32_t i = 0; i < width; i += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
    } else if (width % 8 == 0) {
        for (int32_t r = 0; r < rows; ++r, src += stride, dst += stride)
            for (int32_t i = 0; i < width; i += 8)
                _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + i),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + i)));
    } else {
        // width must not be negative here, as the conversion to size_t would make it enormous. A
        // failed row ends the copy.
        for (int32_t r = 0; r < rows; ++r, src += stride, dst += stride)
            if (memmove_s(dst, static_cast<size_t>(width), src, static_cast<size_t>(width)) != EOK)
                return;
    }
}

// Accepts widths that are not multiples of 8 and still uses vectors for them. A width of 35 takes
// two 16-byte moves and three single bytes, with nothing written past the width.
void MemCopy2d2dUnAlignedSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows,
                              int32_t stride)
{
    for (int32_t r = 0; r < rows; ++r, src += stride, dst += stride) {
        if (width <= 16) {
            if (memmove_s(dst, static_cast<size_t>(width), src, static_cast<size_t>(width)) != EOK)
                return;
            continue;
        }
        int32_t i = 0;
        for (; i + 16 <= width; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
        for (; i < width; ++i)
            dst[i] = src[i];
    }
}

// Chooses by length alone, because these stores accept any address. size matters only to the
// memset_s fallback, so n must stay within it on the vector paths too.
void memset_zero_align_sse2(void *p, size_t size, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(p);
    if (n % 16 == 0) {
        for (size_t i = 0; i < n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_setzero_si128());
    } else if (n % 8 == 0) {
        for (size_t i = 0; i < n; i += 8)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm_setzero_si128());
    } else {
        memset_s(p, size, 0, n);
    }
}
