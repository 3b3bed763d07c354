/*
 * Runs posted tasks one after another on a single thread, in the order they came. m_mutex guards
 * the queue and m_busy, while m_stop is also handed to MsgMng so that an exchange in progress can
 * give up. Destruction drops queued tasks and joins.
 */
#include "CgiWorker.h"

#include "MsgMng.h"

namespace Corvanex {

CgiWorker::CgiWorker() : m_thread([this] { Loop(); }) {}

CgiWorker::~CgiWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop.store(true);
        m_tasks.clear();
    }
    m_cond.notify_all();
    m_thread.join();
}

void CgiWorker::Post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop.load())
            return;
        m_tasks.push_back(std::move(task));
    }
    m_cond.notify_all();
}

int CgiWorker::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_tasks.size()) + m_busy;
}

void CgiWorker::Loop()
{
    // The exchanges of this thread give up at their next wait once stopping.
    MsgMng::SetThreadAbortFlag(&m_stop);
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait(lock, [this] { return m_stop.load() || !m_tasks.empty(); });
            if (m_stop.load())
                break;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Set under the lock that removes the task, so Pending doesn't dip between the two:
            // one queued becomes one busy.
            m_busy = 1;
        }
        task();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_busy = 0;
    }
    MsgMng::SetThreadAbortFlag(nullptr);
}

} // namespace Corvanex
