// Runs the board's CGI exchanges off the GUI thread: one at a time, in the
// order asked, each result handed back on the thread of a context object.
// A window that owns one never waits on the network; when it goes away it
// waits at most for the exchange in hand, which is cut short at its next
// reply wait.
#ifndef CORVANEX_CGI_WORKER_H
#define CORVANEX_CGI_WORKER_H

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Corvanex {

class CgiWorker {
public:
    CgiWorker();
    // Drops the exchanges not begun, ends the one in hand early, joins.
    ~CgiWorker();
    CgiWorker(const CgiWorker &) = delete;
    CgiWorker &operator=(const CgiWorker &) = delete;

    // work() runs on the worker; apply(result) then runs on the context's
    // thread, unless the context is gone or the worker is shutting down.
    template <typename R>
    void Run(QObject *context, std::function<R()> work, std::function<void(R)> apply)
    {
        QPointer<QObject> ctx(context);
        std::atomic<bool> *stopping = &m_stop;
        Post([ctx, work = std::move(work), apply = std::move(apply), stopping] {
            auto result = std::make_shared<R>(work());
            if (stopping->load() || ctx.isNull())
                return;
            QMetaObject::invokeMethod(
                ctx.data(), [apply, result] { apply(*result); }, Qt::QueuedConnection);
        });
    }

    // Exchanges queued or in hand.
    int Pending() const;

private:
    void Post(std::function<void()> task);
    void Loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::function<void()>> m_tasks;
    int m_busy = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

} // namespace Corvanex

#endif
