// AVX plane kernels: the bodies of simd/plane_simd.h over 32-byte vectors.
#include <immintrin.h>

#include "codec_common/simd/plane_simd.h"

namespace {

// Passed as V to the shared templates, which call these static members directly; no object is
// created.
struct V32 {
    static constexpr int kBytes = 32;
    // Makes ZeroFill include the address in its choice: address 0x1010 with n = 64 gives 0x1050,
    // so 16-byte stores are used.
    static constexpr bool kZeroByAddress = true;
    static void Copy(uint8_t *d, const uint8_t *s)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s)));
    }
    static void Fill(uint8_t *d, uint8_t v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_set1_epi8(static_cast<char>(v)));
    }
    // Overload resolution on the sample type picks this form, which replicates 16 samples instead
    // of 32.
    static void Fill(uint16_t *d, uint16_t v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_set1_epi16(static_cast<short>(v)));
    }
    static void Zero(uint8_t *d) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(d), _mm256_setzero_si256()); }
};

} // namespace

CVX_PLANE_SIMD_BORDERS(Avx, V32)

void MemCopy2d2dAvx(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride)
{
    CopyByWidth<V32>(src, dst, width, height, stride);
}

void MemCopy2d2d_10Avx(const uint16_t *src, uint16_t *dst, int32_t width, int32_t height, int32_t stride)
{
    // The path depends on bytes, not samples: 24 samples are 48 bytes and go in 16-byte units.
    CopyByWidth<V32>(src, dst, width, height, stride);
}

void memset_zero_align_avx(void *p, size_t size, size_t n) { ZeroFill<V32>(p, size, n); }
