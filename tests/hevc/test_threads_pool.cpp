// The decoder's worker pool on its own: four workers, at most four jobs
// between Run and Wait, results by argument, and a teardown that finishes the
// jobs in hand before it joins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "threads/thread_pool.h"

namespace {

// A gate that jobs wait at until the test opens it.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    std::set<int32_t> workers;

    void Pass(int32_t worker)
    {
        std::unique_lock<std::mutex> lk(mu);
        waiting++;
        workers.insert(worker);
        cv.notify_all();
        cv.wait(lk, [&] { return open; });
    }
    bool WaitForWaiting(int n)
    {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return waiting >= n; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lk(mu);
        open = true;
        cv.notify_all();
    }
};

struct Job {
    Gate *gate;
    int32_t value;
    std::atomic<bool> ran{false};
};

int32_t GatedJob(void *arg, int32_t worker)
{
    Job *j = static_cast<Job *>(arg);
    j->gate->Pass(worker);
    j->ran = true;
    return j->value;
}

TEST(ThreadPool, FourWorkersRunFourJobsAtOnceAndResultsGoByArgument)
{
    ThreadPool *pool = nullptr;
    ASSERT_EQ(ThreadPoolCreate(&pool, HEVC_POOL_THREADS), 0);
    Gate gate;
    Job jobs[4];
    for (int i = 0; i < 4; i++) {
        jobs[i].gate = &gate;
        jobs[i].value = 100 + i;
        ThreadPoolRun(pool, GatedJob, &jobs[i]);
    }
    // All four are running at the same time, each on its own worker.
    ASSERT_TRUE(gate.WaitForWaiting(4));
    EXPECT_EQ(gate.workers, (std::set<int32_t>{0, 1, 2, 3}));
    gate.Open();
    for (int i : {2, 0, 3, 1}) {
        EXPECT_EQ(ThreadPoolWait(pool, &jobs[i]), 100 + i);
    }
    ThreadPoolDestroy(pool);
}

TEST(ThreadPool, AFifthRunBlocksUntilAWait)
{
    ThreadPool *pool = nullptr;
    ASSERT_EQ(ThreadPoolCreate(&pool, HEVC_POOL_THREADS), 0);
    Gate gate;
    gate.Open();
    Job jobs[5];
    for (int i = 0; i < 5; i++) {
        jobs[i].gate = &gate;
        jobs[i].value = i;
    }
    for (int i = 0; i < 4; i++) {
        ThreadPoolRun(pool, GatedJob, &jobs[i]);
    }
    std::atomic<bool> fifthQueued{false};
    std::thread t([&] {
        ThreadPoolRun(pool, GatedJob, &jobs[4]);
        fifthQueued = true;
    });
    // Every job record is taken until one is waited for: the fifth Run is held
    // even though the first four have long finished.
    for (int i = 0; i < 4; i++) {
        while (!jobs[i].ran) {
            std::this_thread::yield();
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fifthQueued);
    EXPECT_EQ(ThreadPoolWait(pool, &jobs[1]), 1);
    t.join();
    EXPECT_TRUE(fifthQueued);
    for (int i : {0, 2, 3, 4}) {
        EXPECT_EQ(ThreadPoolWait(pool, &jobs[i]), i);
    }
    ThreadPoolDestroy(pool);
}

TEST(ThreadPool, TeardownFinishesTheJobsInHand)
{
    ThreadPool *pool = nullptr;
    ASSERT_EQ(ThreadPoolCreate(&pool, HEVC_POOL_THREADS), 0);
    Gate gate;
    Job jobs[4];
    for (int i = 0; i < 4; i++) {
        jobs[i].gate = &gate;
        ThreadPoolRun(pool, GatedJob, &jobs[i]);
    }
    ASSERT_TRUE(gate.WaitForWaiting(4));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.Open();
    });
    ThreadPoolDestroy(pool);  // joins only after the four jobs ended
    for (const auto &j : jobs) {
        EXPECT_TRUE(j.ran);
    }
    opener.join();
}

TEST(ThreadPool, NoWorkersIsRefused)
{
    ThreadPool *pool = reinterpret_cast<ThreadPool *>(1);
    EXPECT_EQ(ThreadPoolCreate(&pool, 0), -1);
    EXPECT_EQ(pool, nullptr);
}

}  // namespace
