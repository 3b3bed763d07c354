// SSE4.1 interpolation kernels for 10-bit pictures: luma quarter-sample (to
// samples, to intermediates, averaged with a first prediction) and chroma
// eighth-sample, each the twin of the portable kernel of the same slot. Every
// filter sum is exact in 32 bits for any 16-bit sample content, so the kernels
// to intermediates and the averaging kernels match their twins on any input.
#include "simd/interp_forms.h"
#include "simd/interp_sse41.h"
#include "simd/simd_kernels.h"

H265_BIND_INTERP(Sse41Interp, uint16_t, Bit10Sse)
