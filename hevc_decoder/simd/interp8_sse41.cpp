// SSE4.1 interpolation kernels for 8-bit pictures: luma quarter-sample (to
// samples, to intermediates, averaged with a first prediction) and chroma
// eighth-sample, each the twin of the portable kernel of the same slot.
#include "simd/interp_forms.h"
#include "simd/interp_sse41.h"
#include "simd/simd_kernels.h"

H265_BIND_INTERP(Sse41Interp, uint8_t, Sse)
