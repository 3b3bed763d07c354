// Helpers shared by the live tests: the Qt application, a unit consumer on the
// main thread, and a stand-in for the live start task.
#ifndef CORVANEX_TEST_LIVE_SUPPORT_H
#define CORVANEX_TEST_LIVE_SUPPORT_H

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "ClientSes.h"
#include "LocalBoard.h"
#include "PumpUntil.h"
#include "RtpTrans.h"
#include "osal_socket.h"

namespace Corvanex {
namespace test {

inline QCoreApplication *EnsureApp()
{
    static int argc = 1;
    static char name[] = "live_tests";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

// Takes the units on the main thread, keeps copies, and releases each at once
// unless holding.
class UnitSink : public QObject {
    Q_OBJECT
public:
    explicit UnitSink(ClientSes *ses) : m_ses(ses) {}
    std::vector<std::string> units;
    std::vector<unsigned long> stamps;
    bool hold = false;
    int stale = 0;
    std::vector<uchar *> held;

public slots:
    void OnUnit(uchar *p, uint len, ulong ts)
    {
        // As the live control does: only the unit in flight is read.
        if (!m_ses->IsCurrentUnit(sender(), p)) {
            ++stale;
            return;
        }
        units.emplace_back(reinterpret_cast<const char *>(p), len);
        stamps.push_back(ts);
        if (hold)
            held.push_back(p);
        else
            m_ses->ReleaseUnit(p);
    }

public:
    void ReleaseHeld()
    {
        for (uchar *p : held)
            m_ses->ReleaseUnit(p);
        held.clear();
    }

private:
    ClientSes *m_ses;
};

// What the live start task does around a session start: Start on a thread of
// its own, then wire the units to the sink and let the receiver read (state 2).
inline OSAL_S32 StartLikeLiveTask(ClientSes &ses, UnitSink *sink, int timeoutMs = 8000)
{
    auto fut = std::async(std::launch::async, [&] {
        OSAL_S32 rc = ses.Start();
        RtpTrans *r = ses.GetReceiver();
        if (rc == 0 && r != nullptr) {
            if (sink)
                QObject::connect(r, &RtpTrans::RtpVideoRecv, sink, &UnitSink::OnUnit);
            r->SetState(2);
        }
        return rc;
    });
    PumpUntil([&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeoutMs);
    return fut.get();
}

inline int CountOpenFds()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (readdir(d) != nullptr)
        ++n;
    closedir(d);
    return n;
}

inline std::vector<BoardUnit> LoadUnits(const std::string &file, bool hevc)
{
    std::vector<BoardUnit> units =
        SplitAtAccessUnitDelimiters(ReadFileBytes(std::string(CVX_LIVE_STREAM_DIR) + "/" + file), hevc);
    EXPECT_GE(units.size(), 25u) << "stream fixture " << file << " missing";
    return units;
}

} // namespace test
} // namespace Corvanex

#endif
