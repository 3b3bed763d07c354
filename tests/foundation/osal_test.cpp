#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "MediaTypes.h"
#include "osal_event.h"

namespace {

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
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (ev.Wait(10000))
                ++released;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(released.load(), 0);
    ev.Set();
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 4) << "a manual-reset event releases every waiter";
    EXPECT_TRUE(ev.IsSet());
    EXPECT_TRUE(ev.Wait(0)) << "stays set until reset";
    ev.Reset();
    EXPECT_FALSE(ev.Wait(10));

    osal::Event initially(true);
    EXPECT_TRUE(initially.Wait(0));

    auto start = std::chrono::steady_clock::now();
    osal::SleepMs(15);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

} // namespace
