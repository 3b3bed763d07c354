// Records the boxes core code asks for, so tests assert exact texts without a window.
#ifndef CORVANEX_TEST_MESSAGE_RECORDER_H
#define CORVANEX_TEST_MESSAGE_RECORDER_H

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "MessageService.h"
#include "TestTime.h"

namespace Corvanex {
namespace test {

// Filled by position in the recorder; title and text share a type, so swapping them here would
// still compile.
struct RecordedMessage {
    MsgKind kind;
    QString title;
    QString text;
};

// Messages may arrive on one thread while a test reads on another, so every access to m_messages
// holds m_mutex.
class MessageRecorder {
public:
    MessageRecorder()
    {
        MessageService::SetRecorder([this](MsgKind k, const QString &t, const QString &x) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_messages.push_back({k, t, x});
            }
            // Notified after the lock's scope ends, so a woken waiter can take the mutex at once.
            m_cond.notify_all();
        });
    }
    // The installed function holds this object's pointer, so it is replaced before the members go;
    // copying is barred for the same pointer.
    ~MessageRecorder() { MessageService::SetRecorder({}); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    std::vector<RecordedMessage> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy, which the caller can walk while more messages arrive.
        return m_messages;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.size();
    }
    // Waits until at least n messages arrived; false on time-out.
    bool WaitFor(size_t n, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before sleeping and counts everything stored since the last
        // Clear(): with 2 stored, n = 2 returns at once and n = 3 waits for one more.
        return m_cond.wait_for(lock, std::chrono::milliseconds(ScaledMs(timeoutMs)), [&] { return m_messages.size() >= n; });
    }
    bool Contains(MsgKind kind, const QString &title, const QString &text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &m : m_messages)
            if (m.kind == kind && m.title == title && m.text == text)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<RecordedMessage> m_messages;
};

} // namespace test
} // namespace Corvanex

#endif
