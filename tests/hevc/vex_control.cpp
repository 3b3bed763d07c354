// Control object of the VEX check: built with -mavx, it must show VEX code.
#include <immintrin.h>

extern "C" void CvxVexControl(float *d, const float *a, const float *b)
{
    _mm256_storeu_ps(d, _mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)));
}
