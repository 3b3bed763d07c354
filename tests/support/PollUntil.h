// The tests' one wait for a state: poll until it holds or a deadline passed.
// The deadline stretches by the factor of CVX_TEST_TIME_SCALE (TestTime.h),
// as sanitizer builds run several times slower; the state is looked at once
// more at the deadline, so a wait that ends just then still counts.
#ifndef CORVANEX_TESTS_SUPPORT_POLL_UNTIL_H
#define CORVANEX_TESTS_SUPPORT_POLL_UNTIL_H

#include <chrono>
#include <thread>

#include "TestTime.h"

namespace Corvanex {
namespace test {

// pred() polled until true (true) or timeoutMs (scaled) passed (false);
// between polls idle() runs: a short sleep, or an event loop's turn.
template <typename Pred, typename Idle> bool PollUntil(Pred pred, int timeoutMs, Idle idle)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(timeoutMs));
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        idle();
    }
    return true;
}

template <typename Pred> bool PollUntil(Pred pred, int timeoutMs)
{
    return PollUntil(pred, timeoutMs, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

} // namespace test
} // namespace Corvanex

#endif
