#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "MediaTypes.h"
#include "PollUntil.h"
#include "TestTime.h"
#include "osal_event.h"

namespace {

// The kernel's state letter of one of this process's threads ('S': asleep), 0 if unknown.
char ThreadState(pid_t tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return 0;
    char line[512] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const char *close = std::strrchr(line, ')');
    return close != nullptr && close + 2 < line + n ? close[2] : 0;
}

template <typename Pred>
bool WaitUntil(Pred done, int timeoutMs = 10000)
{
    return Corvanex::test::PollUntil(done, timeoutMs);
}

long long RunStatFree(const std::string &dir)
{
    std::string cmd = "stat -f -c '%f*%S' '" + dir + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return -2;
    long long blocks = 0, size = 0;
    int n = fscanf(p, "%lld*%lld", &blocks, &size);
    pclose(p);
    return n == 2 ? blocks * size : -2;
}

TEST(FreeDisk, MatchesTotalFreeOfTheDirectorysOwnVolume)
{
    for (const char *dir : {"/", "/dev/shm", "/tmp"}) {
        SCOPED_TRACE(dir);
        long long expected = RunStatFree(dir);
        if (expected < 0)
            GTEST_SKIP() << "stat not available";
        long long got = Corvanex::CommUtils::GetFreeDiskBytes(dir);
        // Other processes write meanwhile: allow a few MiB of drift.
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(expected), 64.0 * 1024 * 1024);
    }
    // "/" and "/dev/shm" are different volumes; a query cut at the first "/"
    // would report the same figure for both.
    long long root = RunStatFree("/"), shm = RunStatFree("/dev/shm");
    if (std::llabs(root - shm) > 256LL * 1024 * 1024) {
        EXPECT_GT(std::llabs(Corvanex::CommUtils::GetFreeDiskBytes("/dev/shm") -
                             Corvanex::CommUtils::GetFreeDiskBytes("/")),
                  128LL * 1024 * 1024);
    }
    EXPECT_EQ(Corvanex::CommUtils::GetFreeDiskBytes("/no/such/dir/at/all"), -1);
    EXPECT_EQ(Corvanex::CommUtils::GetFreeDiskBytes(""), -1);
    EXPECT_EQ(Corvanex::CommUtils::GetFreeDiskBytes(nullptr), -1);
}

TEST(Event, ManualResetAcrossThreads)
{
    osal::Event ev;
    EXPECT_FALSE(ev.IsSet());
    EXPECT_FALSE(ev.Wait(20));  // times out while not set

    std::atomic<int> released{0};
    std::atomic<int> entered{0};
    pid_t tids[4] = {};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&, i] {
            tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
            ++entered;
            // Far longer than the wait for the wake-up below: a waiter left
            // asleep by Set is not released by its own time-out in time.
            if (ev.Wait(Corvanex::test::ScaledMs(30000)))
                ++released;
        });
    // Set only once every waiter sleeps inside Wait, so Set has to wake them.
    EXPECT_TRUE(WaitUntil([&] {
        if (entered.load() < 4)
            return false;
        for (pid_t tid : tids)
            if (ThreadState(tid) != 'S')
                return false;
        return true;
    })) << "the waiters never blocked";
    EXPECT_EQ(released.load(), 0);
    ev.Set();
    EXPECT_TRUE(WaitUntil([&] { return released.load() == 4; }, 5000)) << "a manual-reset event wakes every waiter";
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(ev.IsSet());
    EXPECT_TRUE(ev.Wait(0)) << "stays set until reset";
    ev.Reset();
    EXPECT_FALSE(ev.Wait(10));

    osal::Event initially(true);
    EXPECT_TRUE(initially.Wait(0));

    // The sleep itself is under test: it lasts at least what it was asked for.
    auto start = std::chrono::steady_clock::now();
    osal::SleepMs(15);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

} // namespace
