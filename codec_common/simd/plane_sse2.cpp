// SSE2 plane kernels: the bodies of simd/plane_simd.h over 16-byte vectors.
#include <emmintrin.h>

#include "codec_common/simd/plane_simd.h"

namespace {

// Supplies the 16-byte copy, fill and zero steps from which the templates of plane_simd.h build
// the border, copy and zeroing kernels. The exported functions are thin wrappers that pass their
// arguments through unchanged and name this type as the vector to use. Loads and stores take the
// unaligned forms, so these steps put no alignment demand on their pointers.
struct V16 {
    static constexpr int kBytes = 16;
    static constexpr bool kZeroByAddress = false;
    static void Copy(uint8_t *d, const uint8_t *s)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
    }
    static void Fill(uint8_t *d, uint8_t v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_set1_epi8(static_cast<char>(v))); }
    // One call covers 8 samples here, against 16 in the byte overload, since both write 16 bytes.
    static void Fill(uint16_t *d, uint16_t v)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_set1_epi16(static_cast<short>(v)));
    }
    static void Zero(uint8_t *d) { _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_setzero_si128()); }
};

} // namespace

CVX_PLANE_SIMD_BORDERS(Sse2, V16)

void MemCopy2d2dSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyByWidth<V16>(src, dst, width, height, stride);
}

void MemCopy2d2d10Sse2(const uint16_t *src, uint16_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyByWidth<V16>(src, dst, width, height, stride);
}

// V16 is not passed on here, unlike in the two copies above.
void MemCopy2d2dUnAlignedSse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyUnaligned(src, dst, width, height, stride);
}

void MemCopy2d2dUnAligned10Sse2(const uint16_t *src, uint16_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyUnaligned(src, dst, width, height, stride);
}

void memset_zero_align_sse2(void *p, size_t size, size_t n) { ZeroFill<V16>(p, size, n); }
