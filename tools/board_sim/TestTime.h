// Time-outs of the tests' waits. Sanitizer builds run several times slower, so
// every wait is stretched by the build's factor (CVX_TEST_TIME_SCALE, set by
// the build; the environment variable of the same name overrides it).
#ifndef CORVANEX_TEST_TEST_TIME_H
#define CORVANEX_TEST_TEST_TIME_H

#include <cstdlib>

#ifndef CVX_TEST_TIME_SCALE
#define CVX_TEST_TIME_SCALE 1
#endif

namespace Corvanex {
namespace test {

inline int TimeScale()
{
    static const int scale = [] {
        const char *env = std::getenv("CVX_TEST_TIME_SCALE");
        const int v = env ? std::atoi(env) : 0;
        return v > 0 ? v : CVX_TEST_TIME_SCALE;
    }();
    return scale;
}

// A time-out in milliseconds, stretched for the build; negative stays "for ever".
inline int ScaledMs(int ms)
{
    return ms < 0 ? ms : ms * TimeScale();
}

} // namespace test
} // namespace Corvanex

#endif
