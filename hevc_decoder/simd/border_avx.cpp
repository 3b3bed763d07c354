// AVX border extension (slots 259 and 260). Side borders are filled with
// 32-byte broadcast stores when the pad width is a whole number of stores,
// else sample by sample (so every pad width gives the portable result); rows
// above and below are copied in 32-byte units. Always returns 0: nothing here
// can fail once the row copies are in wide units.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "bounded.h"
#include "simd/simd_kernels.h"

namespace {

template <typename P> __m256i Splat(P v)
{
    if constexpr (sizeof(P) == 1) {
        return _mm256_set1_epi8(static_cast<char>(v));
    } else {
        return _mm256_set1_epi16(static_cast<short>(v));
    }
}

template <typename P> void FillSide(P *to, P v, int32_t n)
{
    constexpr int32_t perUnit = 32 / sizeof(P);
    if (n % perUnit == 0) {
        const __m256i s = Splat(v);
        for (int32_t i = 0; i < n; i += perUnit) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), s);
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            to[i] = v;
        }
    }
}

template <typename P> int32_t CopyRow(P *dst, const P *src, int32_t n, bool top)
{
    constexpr int32_t perUnit = 32 / sizeof(P);
    if (n > perUnit) {
        int32_t x = 0;
        for (; x + perUnit <= n; x += perUnit) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + x)));
        }
        for (; x < n; ++x) {
            dst[x] = src[x];
        }
        return 0;
    }
    const size_t bytes = static_cast<size_t>(n) * sizeof(P);
    return top ? memcpy_s(dst, bytes, src, bytes) : memmove_s(dst, bytes, src, bytes);
}

template <typename P>
int32_t Extend(int32_t mode, P *origin, int32_t width, int32_t height, int32_t stride, int32_t mx, int32_t my)
{
    if (mode != 1) {
        for (int32_t y = 0; y < height; ++y) {
            P *row = origin + static_cast<ptrdiff_t>(y) * stride;
            FillSide(row - mx, row[0], mx);
            FillSide(row + width, row[width - 1], mx);
        }
    }
    const P *first = origin - mx;
    const P *last = origin + static_cast<ptrdiff_t>(height - 1) * stride - mx;
    for (int32_t i = my; i >= 1; --i) {
        if (CopyRow(const_cast<P *>(first) - static_cast<ptrdiff_t>(i) * stride, first, stride, true) != 0) {
            return 0;
        }
    }
    for (int32_t j = 1; j <= my; ++j) {
        if (CopyRow(const_cast<P *>(last) + static_cast<ptrdiff_t>(j) * stride, last, stride, false) != 0) {
            return 0;
        }
    }
    return 0;
}

} // namespace

int32_t PixExtendBorderAvx(int32_t mode, uint8_t *origin, int32_t width, int32_t height, int32_t stride, int32_t mx,
                            int32_t my)
{
    return Extend(mode, origin, width, height, stride, mx, my);
}

int32_t PixExtendBorder_10Avx(int32_t mode, uint16_t *origin, int32_t width, int32_t height, int32_t stride,
                              int32_t mx, int32_t my)
{
    return Extend(mode, origin, width, height, stride, mx, my);
}
