// SSE2 2-D plane copies (slots 255-258). Each call picks one path from the row
// width; every path copies exactly width samples of each row. The moves are
// unaligned: row starts come from caller-supplied picture buffers, whose
// alignment the decoder does not control, and an unaligned move on aligned
// data costs the same.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "bounded.h"
#include "simd/simd_kernels.h"

namespace {

template <typename P> void CopyBounded(const P *src, P *dst, int32_t width, int32_t height, int32_t stride)
{
    const size_t bytes = static_cast<size_t>(width) * sizeof(P);
    for (int32_t y = 0; y < height; ++y) {
        const ptrdiff_t o = static_cast<ptrdiff_t>(y) * stride;
        if (memmove_s(dst + o, bytes, src + o, bytes) != 0) {
            return;
        }
    }
}

// Rows of `bytes` bytes, a multiple of the unit (16 or 8).
template <int Unit> void CopyUnits(const uint8_t *src, uint8_t *dst, size_t bytes, int32_t height, ptrdiff_t pitch)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *s = src + y * pitch;
        uint8_t *d = dst + y * pitch;
        for (size_t i = 0; i < bytes; i += Unit) {
            if constexpr (Unit == 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + i)));
            }
        }
    }
}

template <typename P> void CopyByWidth(const P *src, P *dst, int32_t width, int32_t height, int32_t stride)
{
    if (width <= 0) {
        return;
    }
    const size_t bytes = static_cast<size_t>(width) * sizeof(P);
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(stride) * static_cast<ptrdiff_t>(sizeof(P));
    const auto *s = reinterpret_cast<const uint8_t *>(src);
    auto *d = reinterpret_cast<uint8_t *>(dst);
    if (bytes % 16 == 0) {
        CopyUnits<16>(s, d, bytes, height, pitch);
    } else if (bytes % 8 == 0) {
        CopyUnits<8>(s, d, bytes, height, pitch);
    } else {
        CopyBounded(src, dst, width, height, stride);
    }
}

// Whole 16-byte units, then the remaining samples one at a time.
template <typename P> void CopyUnaligned(const P *src, P *dst, int32_t width, int32_t height, int32_t stride)
{
    constexpr int32_t perUnit = 16 / sizeof(P);
    if (width <= perUnit) {
        if (width > 0) {
            CopyBounded(src, dst, width, height, stride);
        }
        return;
    }
    const int32_t units = width / perUnit;
    for (int32_t y = 0; y < height; ++y) {
        const P *s = src + static_cast<ptrdiff_t>(y) * stride;
        P *d = dst + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t u = 0; u < units; ++u) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + u * perUnit),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + u * perUnit)));
        }
        for (int32_t x = units * perUnit; x < width; ++x) {
            d[x] = s[x];
        }
    }
}

} // namespace

void MemCopy2d2dSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyByWidth(src, dst, width, height, stride);
}

void MemCopy2d2d10Sse2(const uint16_t *src, uint16_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyByWidth(src, dst, width, height, stride);
}

void MemCopy2d2dUnAlignedSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyUnaligned(src, dst, width, height, stride);
}

void MemCopy2d2dUnAligned10Sse2(const uint16_t *src, uint16_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyUnaligned(src, dst, width, height, stride);
}
