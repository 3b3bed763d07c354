// A manual-reset event: once set it stays set, releasing every waiter, until reset.
#ifndef CORVANEX_OSAL_EVENT_H
#define CORVANEX_OSAL_EVENT_H

#include <condition_variable>
#include <mutex>

namespace osal {

class Event {
public:
    explicit Event(bool initiallySet = false) : m_set(initiallySet) {}
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is set; a negative time-out waits for ever.
    // Returns true when the event was set, false on time-out.
    bool Wait(int timeoutMs = -1);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_set;
};

void SleepMs(unsigned ms);
void SleepUs(unsigned us);

} // namespace osal

#endif
