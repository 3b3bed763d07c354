// The live benches' session start: the session's start on a thread of its
// own (it waits for the receive task's set-up) while this thread keeps its
// events going, the unit signal wired to `sink`, then reading allowed.
#ifndef CORVANEX_LIVE_BENCH_SESSION_H
#define CORVANEX_LIVE_BENCH_SESSION_H

#include <QCoreApplication>
#include <chrono>
#include <future>

#include "ClientSes.h"
#include "RtpTrans.h"

namespace Corvanex {

template <typename Sink>
OSAL_S32 StartBenchSession(ClientSes &ses, Sink *sink, void (Sink::*onUnit)(uchar *, uint, ulong))
{
    auto fut = std::async(std::launch::async, [&] {
        OSAL_S32 rc = ses.Start();
        if (rc == 0) {
            QObject::connect(ses.GetReceiver(), &RtpTrans::RtpVideoRecv, sink, onUnit);
            ses.GetReceiver()->SetState(2);
        }
        return rc;
    });
    while (fut.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return fut.get();
}

} // namespace Corvanex

#endif
