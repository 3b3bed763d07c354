// PollUntil with this thread's event loop running between polls: queued
// signals, timers and dialogs are served while the test waits.
#ifndef CORVANEX_TESTS_SUPPORT_PUMP_UNTIL_H
#define CORVANEX_TESTS_SUPPORT_PUMP_UNTIL_H

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

#include "PollUntil.h"

namespace Corvanex {
namespace test {

inline bool PumpUntil(const std::function<bool()> &pred, int timeoutMs = 10000)
{
    return PollUntil(pred, timeoutMs, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
}

// The event loop served for ms (scaled) with nothing awaited.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

} // namespace test
} // namespace Corvanex

#endif
