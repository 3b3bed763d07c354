// AVX 2-D plane copies (slots 255 and 256): 32-byte units where the row width
// allows, else 16 or 8 bytes, else a bounded move per row. Moves are unaligned
// so picture buffers that are 16- but not 32-byte aligned are safe.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "bounded.h"
#include "simd/simd_kernels.h"

namespace {

// bytes must be a multiple of Unit, or the last move of a row would run past its end. pitch is in
// bytes and shared by both planes.
template <int Unit> void CopyUnits(const uint8_t *src, uint8_t *dst, size_t bytes, int32_t height, ptrdiff_t pitch)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *s = src + y * pitch;
        uint8_t *d = dst + y * pitch;
        for (size_t i = 0; i < bytes; i += Unit) {
            if constexpr (Unit == 32) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + i)));
            } else if constexpr (Unit == 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
            } else {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + i)));
            }
        }
    }
}

template <typename P> void CopyByWidth(const P *src, P *dst, int32_t width, int32_t height, int32_t stride)
{
    // A negative width would turn into a huge size_t below, so it is rejected first.
    if (width <= 0) {
        return;
    }
    const size_t bytes = static_cast<size_t>(width) * sizeof(P);
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(stride) * static_cast<ptrdiff_t>(sizeof(P));
    const auto *s = reinterpret_cast<const uint8_t *>(src);
    auto *d = reinterpret_cast<uint8_t *>(dst);
    // The widest unit that divides the row is chosen: 48 bytes is no multiple of 32, so it takes
    // three 16-byte moves per row.
    if (bytes % 32 == 0) {
        CopyUnits<32>(s, d, bytes, height, pitch);
    } else if (bytes % 16 == 0) {
        CopyUnits<16>(s, d, bytes, height, pitch);
    } else if (bytes % 8 == 0) {
        CopyUnits<8>(s, d, bytes, height, pitch);
    } else {
        // Other widths, such as 13 bytes, get one exact move per row. If a move reports an error,
        // the copy stops and later rows keep their old content.
        for (int32_t y = 0; y < height; ++y) {
            // This offset counts samples, not bytes, because it is added to the typed pointers.
            const ptrdiff_t o = static_cast<ptrdiff_t>(y) * stride;
            if (memmove_s(dst + o, bytes, src + o, bytes) != 0) {
                return;
            }
        }
    }
}

} // namespace

void MemCopy2d2dAvx(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyByWidth(src, dst, width, height, stride);
}

// Width and stride are in samples here too; CopyByWidth doubles them into bytes.
void MemCopy2d2d_10Avx(const uint16_t *src, uint16_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyByWidth(src, dst, width, height, stride);
}
