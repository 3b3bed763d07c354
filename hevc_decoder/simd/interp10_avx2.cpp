// AVX2 interpolation kernels for 10-bit pictures: luma quarter-sample and
// chroma eighth-sample, each the twin of the portable kernel of the same slot
// and of its SSE4.1 form, sixteen outputs per step. Every filter sum is exact
// in 32 bits for any 16-bit sample content, as in the SSE4.1 forms.
#include "simd/interp_avx2.h"
#include "simd/interp_forms.h"
#include "simd/simd_kernels.h"

H265_BIND_INTERP(Avx2Interp, uint16_t, Bit10Avx2)
