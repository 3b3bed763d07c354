// Bodies of the SIMD plane kernels, written once over a vector type V that
// each instruction set's translation unit supplies:
//   V::kBytes                    vector width in bytes (16 or 32)
//   V::Copy(dst, src)            one vector, unaligned
//   V::Fill(dst, sample)         one vector of a replicated 8- or 16-bit sample
//   V::Zero(dst)                 one vector of zeroes
//   V::kZeroByAddress            zero fill picks its unit from address | n, not n
// Only that unit includes this header, so everything here is compiled for
// its instruction set alone. Moves are unaligned: row starts come from
// caller-supplied picture buffers whose alignment the decoders do not control.
#ifndef CORVANEX_CODEC_COMMON_SIMD_PLANE_SIMD_H
#define CORVANEX_CODEC_COMMON_SIMD_PLANE_SIMD_H

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "bounded.h"
#include "codec_common/plane_kernels.h"

// Internal to each instruction set's unit: no body here may be shared with
// another unit's (or a portable) copy at link time.
namespace {

// What a border twin does with a side pad that is not a whole number of vectors.
enum class SidePad { LeaveOdd, FillOdd };

template <class V, int Unit> inline void CopyUnit(uint8_t *d, const uint8_t *s)
{
    if constexpr (Unit == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)));
    } else if constexpr (Unit == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
    } else {
        V::Copy(d, s);
    }
}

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

// Rows of `bytes` bytes, a multiple of the unit.
template <class V, int Unit>
void CopyUnits(const uint8_t *src, uint8_t *dst, size_t bytes, int32_t height, ptrdiff_t pitch)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *s = src + y * pitch;
        uint8_t *d = dst + y * pitch;
        for (size_t i = 0; i < bytes; i += Unit) {
            CopyUnit<V, Unit>(d + i, s + i);
        }
    }
}

// One path per call, picked from the row width: whole vectors, else 16- or
// 8-byte units, else a bounded move per row.
template <class V, typename P> void CopyByWidth(const P *src, P *dst, int32_t width, int32_t height, int32_t stride)
{
    if (width <= 0) {
        return;
    }
    const size_t bytes = static_cast<size_t>(width) * sizeof(P);
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(stride) * static_cast<ptrdiff_t>(sizeof(P));
    const auto *s = reinterpret_cast<const uint8_t *>(src);
    auto *d = reinterpret_cast<uint8_t *>(dst);
    if (bytes % V::kBytes == 0) {
        CopyUnits<V, V::kBytes>(s, d, bytes, height, pitch);
    } else if (V::kBytes > 16 && bytes % 16 == 0) {
        CopyUnits<V, 16>(s, d, bytes, height, pitch);
    } else if (bytes % 8 == 0) {
        CopyUnits<V, 8>(s, d, bytes, height, pitch);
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
            CopyUnit<void, 16>(reinterpret_cast<uint8_t *>(d + u * perUnit),
                               reinterpret_cast<const uint8_t *>(s + u * perUnit));
        }
        for (int32_t x = units * perUnit; x < width; ++x) {
            d[x] = s[x];
        }
    }
}

// n bytes of zeroes: whole vectors, else 16- or 8-byte units, else the
// bounded fill (which stops at size). The unit is chosen from n, or with
// V::kZeroByAddress from the address and n together; size is not consulted.
template <class V> void ZeroFill(void *p, size_t size, size_t n)
{
    auto *d = static_cast<uint8_t *>(p);
    const uintptr_t t = V::kZeroByAddress ? (reinterpret_cast<uintptr_t>(p) | n) : n;
    if (t % V::kBytes == 0) {
        for (size_t i = 0; i < n; i += V::kBytes) V::Zero(d + i);
    } else if (t % 16 == 0) {
        for (size_t i = 0; i < n; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_setzero_si128());
    } else if (t % 8 == 0) {
        for (size_t i = 0; i < n; i += 8) _mm_storel_epi64(reinterpret_cast<__m128i *>(d + i), _mm_setzero_si128());
    } else {
        memset_s(p, size, 0, n);
    }
}

template <class V, SidePad S, typename P> void FillSide(P *to, P v, int32_t n)
{
    constexpr int32_t perUnit = V::kBytes / sizeof(P);
    if (n % perUnit == 0) {
        for (int32_t i = 0; i < n; i += perUnit) {
            V::Fill(to + i, v);
        }
    } else if constexpr (S == SidePad::FillOdd) {
        for (int32_t i = 0; i < n; ++i) {
            to[i] = v;
        }
    }
}

// One padded row into another: whole vectors and a sample tail, or a bounded
// copy (rows above) / move (rows below) when the row is at most one vector.
template <class V, typename P> int32_t CopyRow(P *dst, const P *src, int32_t n, bool above)
{
    constexpr int32_t perUnit = V::kBytes / sizeof(P);
    if (n > perUnit) {
        int32_t x = 0;
        for (; x + perUnit <= n; x += perUnit) {
            V::Copy(reinterpret_cast<uint8_t *>(dst + x), reinterpret_cast<const uint8_t *>(src + x));
        }
        for (; x < n; ++x) {
            dst[x] = src[x];
        }
        return 0;
    }
    const size_t bytes = static_cast<size_t>(n) * sizeof(P);
    return above ? memcpy_s(dst, bytes, src, bytes) : memmove_s(dst, bytes, src, bytes);
}

// The portable border extension with wide stores. Returns 0: a failing
// bounded copy of a short row ends it, as in the portable kernel.
template <class V, SidePad S, typename P>
int32_t ExtendBorder(int32_t mode, P *origin, int32_t width, int32_t height, int32_t stride, int32_t mx, int32_t my)
{
    if (mode != 1 && mx > 0 && width > 0) {
        for (int32_t y = 0; y < height; ++y) {
            P *row = origin + static_cast<ptrdiff_t>(y) * stride;
            FillSide<V, S>(row - mx, row[0], mx);
            FillSide<V, S>(row + width, row[width - 1], mx);
        }
    }
    if (my <= 0 || height <= 0) {
        return 0;
    }
    P *first = origin - mx;
    P *last = first + static_cast<ptrdiff_t>(height - 1) * stride;
    for (int32_t i = 1; i <= my; ++i) {
        if (CopyRow<V>(first - static_cast<ptrdiff_t>(i) * stride, first, stride, true) != 0) {
            return 0;
        }
    }
    for (int32_t i = 1; i <= my; ++i) {
        if (CopyRow<V>(last + static_cast<ptrdiff_t>(i) * stride, last, stride, false) != 0) {
            return 0;
        }
    }
    return 0;
}

} // namespace

// The three border kernels of one instruction set over its vector type.
#define CVX_PLANE_SIMD_BORDER(name, P, V, pad)                                                                     \
    int32_t name(int32_t mode, P *origin, int32_t width, int32_t height, int32_t stride, int32_t mx, int32_t my)   \
    {                                                                                                              \
        return ExtendBorder<V, SidePad::pad>(mode, origin, width, height, stride, mx, my);                        \
    }
#define CVX_PLANE_SIMD_BORDERS(isa, V)                                                                             \
    CVX_PLANE_SIMD_BORDER(CvxExtendBorder##isa, uint8_t, V, FillOdd)                                               \
    CVX_PLANE_SIMD_BORDER(CvxExtendBorder10##isa, uint16_t, V, FillOdd)                                            \
    CVX_PLANE_SIMD_BORDER(CvxExtendBorderWhole##isa, uint8_t, V, LeaveOdd)

#endif
