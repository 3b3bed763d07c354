// AVX twins of the plane kernels. Built with -mavx only.
#include <immintrin.h>

#include <cstdint>

#include "bounded.h"
#include "recon/plane_kernels.h"

namespace {

// Copies, pads and clears pixel memory with 32-byte vectors, falling back to 16-byte, 8-byte or
// bounds-checked library calls as sizes require. Border extension first widens each row sideways,
// then uses copy_row16 to repeat the outer rows above and below. The plane copy and the clear each
// pick a single vector width for the whole call from the size they are given. The functions keep
// no state between calls.
void copy_row16(uint8_t *dst, const uint8_t *src, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
    for (; i < n; ++i)
        dst[i] = src[i];
}

} // namespace

// origin points at the first picture pixel, with hpad bytes before it and vpad rows above it
// inside the same buffer. The sides are filled first because the vertical step copies whole rows,
// which is how the corners get their values.
void PixExtendBorderAvx(int32_t mode, uint8_t *origin, uint32_t width, uint32_t height,
                        uint32_t stride, uint32_t hpad, uint32_t vpad)
{
    // The vectors cover the side padding exactly only for multiples of 32. In mode 1, or with
    // another hpad, the vertical step copies whatever the side bytes already hold.
    if (mode != 1 && hpad > 0 && hpad % 32 == 0 && width > 0) {
        for (uint32_t r = 0; r < height; ++r) {
            uint8_t *row = origin + static_cast<size_t>(r) * stride;
            const __m256i l = _mm256_set1_epi8(static_cast<char>(row[0]));
            const __m256i rr = _mm256_set1_epi8(static_cast<char>(row[width - 1]));
            for (uint32_t i = 0; i < hpad; i += 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(row - hpad + i), l);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + width + i), rr);
            }
        }
    }
    // An empty picture must leave here, since height - 1 would wrap around.
    if (vpad == 0 || height == 0)
        return;
    uint8_t *first = origin - hpad;
    uint8_t *last = first + static_cast<size_t>(height - 1) * stride;
    // Narrow strides use the bounded copies, and a failed copy ends the extension.
    if (stride <= 16) {
        for (uint32_t i = 1; i <= vpad; ++i)
            if (memcpy_s(first - static_cast<size_t>(i) * stride, stride, first, stride) != EOK)
                return;
        for (uint32_t i = 1; i <= vpad; ++i)
            if (memmove_s(last + static_cast<size_t>(i) * stride, stride, last, stride) != EOK)
                return;
        return;
    }
    for (uint32_t i = 1; i <= vpad; ++i)
        copy_row16(first - static_cast<size_t>(i) * stride, first, stride);
    for (uint32_t i = 1; i <= vpad; ++i)
        copy_row16(last + static_cast<size_t>(i) * stride, last, stride);
}

void MemCopy2d2dAvx(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t stride)
{
    // A negative width would turn into a huge size_t in the last branch.
    if (width <= 0)
        return;
    // Tests go from the widest vector down: 64 uses 32-byte moves, 48 uses 16-byte moves, 40 uses
    // five 8-byte moves and 20 goes row by row through memmove_s.
    if (width % 32 == 0) {
        for (int32_t r = 0; r < rows; ++r, src += stride, dst += stride)
            for (int32_t i = 0; i < width; i += 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)));
    } else if (width % 16 == 0) {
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
        for (int32_t r = 0; r < rows; ++r, src += stride, dst += stride)
            if (memmove_s(dst, static_cast<size_t>(width), src, static_cast<size_t>(width)) != EOK)
                return;
    }
}

void memset_zero_align_avx(void *p, size_t size, size_t n)
{
    uint8_t *d = static_cast<uint8_t *>(p);
    // Joining address and length with OR tests both at once, as a low bit set in either survives.
    // An address ending in 0x10 with n = 64 takes the 16-byte loop.
    const uintptr_t t = reinterpret_cast<uintptr_t>(p) | n;
    if (t % 32 == 0) {
        for (size_t i = 0; i < n; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), _mm256_setzero_si256());
    } else if (t % 16 == 0) {
        for (size_t i = 0; i < n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_setzero_si128());
    } else if (t % 8 == 0) {
        for (size_t i = 0; i < n; i += 8)
            _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm_setzero_si128());
    } else {
        // Only this branch looks at size; the vector loops write n bytes, so n must not exceed it.
        memset_s(p, size, 0, n);
    }
}
