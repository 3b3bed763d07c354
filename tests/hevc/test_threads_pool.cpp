// The worker pool on its own, with the H.265 decoder's four workers: at most
// four jobs between Run and Wait, results by argument, and a teardown that
// finishes the jobs in hand before it joins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "codec_common/worker_pool.h"
#include "threads/row_decode.h"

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

// Polls pred every millisecond; false when it is still unmet after 20 s.
template <typename Pred>
bool WaitUntil(Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether the thread of this id is blocked (state S in /proc).
bool ThreadAsleep(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // "tid (name) S ...": the name may hold spaces and brackets.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

struct Job {
    Gate *gate;
    int32_t value;
    std::atomic<bool> ran{false};
};

int64_t GatedJob(void *arg, int32_t worker)
{
    Job *j = static_cast<Job *>(arg);
    j->gate->Pass(worker);
    j->ran = true;
    return j->value;
}

TEST(ThreadPool, FourWorkersRunFourJobsAtOnceAndResultsGoByArgument)
{
    ThreadPool pool{};
    ASSERT_EQ(ThreadPoolStart(&pool, HEVC_POOL_THREADS), THREAD_POOL_OK);
    Gate gate;
    Job jobs[4];
    for (int i = 0; i < 4; i++) {
        jobs[i].gate = &gate;
        jobs[i].value = 100 + i;
        ThreadPoolRun(&pool, GatedJob, &jobs[i]);
    }
    // All four are running at the same time, each on its own worker.
    ASSERT_TRUE(gate.WaitForWaiting(4));
    EXPECT_EQ(gate.workers, (std::set<int32_t>{0, 1, 2, 3}));
    gate.Open();
    for (int i : {2, 0, 3, 1}) {
        EXPECT_EQ(ThreadPoolWait(&pool, &jobs[i]), 100 + i);
    }
    ThreadPoolStop(&pool);
}

TEST(ThreadPool, AFifthRunBlocksUntilAWait)
{
    ThreadPool pool{};
    ASSERT_EQ(ThreadPoolStart(&pool, HEVC_POOL_THREADS), THREAD_POOL_OK);
    Gate gate;
    gate.Open();
    Job jobs[5];
    for (int i = 0; i < 5; i++) {
        jobs[i].gate = &gate;
        jobs[i].value = i;
    }
    for (int i = 0; i < 4; i++) {
        ThreadPoolRun(&pool, GatedJob, &jobs[i]);
    }
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(WaitUntil([&] { return jobs[i].ran.load(); })) << "job " << i;
    }
    // Every job record is taken until one is waited for: the fifth Run is held
    // even though the first four have finished.
    std::atomic<bool> fifthQueued{false};
    std::atomic<pid_t> runner{0};
    std::thread t([&] {
        runner = static_cast<pid_t>(syscall(SYS_gettid));
        ThreadPoolRun(&pool, GatedJob, &jobs[4]);
        fifthQueued = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return runner.load() != 0; }));
    const bool asleep = WaitUntil([&] { return fifthQueued.load() || ThreadAsleep(runner.load()); });
    EXPECT_TRUE(asleep && !fifthQueued.load()) << "the fifth Run went through";
    EXPECT_EQ(ThreadPoolWait(&pool, &jobs[1]), 1);
    t.join();
    EXPECT_TRUE(fifthQueued);
    for (int i : {0, 2, 3, 4}) {
        EXPECT_EQ(ThreadPoolWait(&pool, &jobs[i]), i);
    }
    ThreadPoolStop(&pool);
}

// With more job records than workers, Runs beyond the workers queue without
// blocking the caller and run once a worker is free; fewer records than
// workers is refused.
TEST(ThreadPool, JobRecordsBeyondTheWorkersQueueWithoutBlocking)
{
    ThreadPool pool{};
    ASSERT_EQ(ThreadPoolStartJobs(&pool, HEVC_POOL_THREADS, HEVC_POOL_THREADS + 2), THREAD_POOL_OK);
    Gate gate;
    Job jobs[HEVC_POOL_THREADS + 2];
    for (int i = 0; i < HEVC_POOL_THREADS + 2; i++) {
        jobs[i].gate = &gate;
        jobs[i].value = 10 + i;
        ThreadPoolRun(&pool, GatedJob, &jobs[i]);  // the gate is shut: none returns yet
    }
    ASSERT_TRUE(gate.WaitForWaiting(HEVC_POOL_THREADS));
    EXPECT_FALSE(jobs[HEVC_POOL_THREADS].ran.load());
    gate.Open();
    for (int i = HEVC_POOL_THREADS + 1; i >= 0; i--) {
        EXPECT_EQ(ThreadPoolWait(&pool, &jobs[i]), 10 + i);
    }
    ThreadPoolStop(&pool);

    ThreadPool few{};
    EXPECT_EQ(ThreadPoolStartJobs(&few, HEVC_POOL_THREADS, HEVC_POOL_THREADS - 1), THREAD_POOL_BAD_COUNT);
    ThreadPoolStop(&few);
}

TEST(ThreadPool, TeardownFinishesTheJobsInHand)
{
    ThreadPool pool{};
    ASSERT_EQ(ThreadPoolStart(&pool, HEVC_POOL_THREADS), THREAD_POOL_OK);
    Gate gate;
    Job jobs[4];
    for (int i = 0; i < 4; i++) {
        jobs[i].gate = &gate;
        ThreadPoolRun(&pool, GatedJob, &jobs[i]);
    }
    ASSERT_TRUE(gate.WaitForWaiting(4));
    // The jobs go on only once the teardown has told the workers to quit.
    std::atomic<bool> quitSeen{false};
    std::thread opener([&] {
        quitSeen = WaitUntil([&] {
            pthread_mutex_lock(&pool.pending_jobs.mutex);
            const bool quit = pool.quit != 0;
            pthread_mutex_unlock(&pool.pending_jobs.mutex);
            return quit;
        });
        gate.Open();
    });
    ThreadPoolStop(&pool);  // joins only after the four jobs ended
    for (const auto &j : jobs) {
        EXPECT_TRUE(j.ran);
    }
    opener.join();
    EXPECT_TRUE(quitSeen.load());
}

std::atomic<int> g_starts{0};
int FailThirdStart(pthread_t *t, void *(*body)(void *), void *arg)
{
    if (++g_starts == 3) {
        return 11;  // EAGAIN
    }
    return pthread_create(t, nullptr, body, arg);
}

// The start stops at the failed thread; the two running ones are stopped and
// joined by the teardown, and the record can start again.
TEST(ThreadPool, AFailedThreadStartLeavesTheStartedOnesToTheTeardown)
{
    ThreadPool pool{};
    g_starts = 0;
    ThreadPoolSetThreadStart(FailThirdStart);
    EXPECT_EQ(ThreadPoolStart(&pool, HEVC_POOL_THREADS), THREAD_POOL_NO_THREAD);
    ThreadPoolSetThreadStart(nullptr);
    EXPECT_EQ(g_starts.load(), 3);
    EXPECT_EQ(pool.started, 2);
    ThreadPoolStop(&pool);
    EXPECT_EQ(pool.started, 0);
    ASSERT_EQ(ThreadPoolStart(&pool, HEVC_POOL_THREADS), THREAD_POOL_OK);
    Gate gate;
    gate.Open();
    Job job;
    job.gate = &gate;
    job.value = 7;
    ThreadPoolRun(&pool, GatedJob, &job);
    EXPECT_EQ(ThreadPoolWait(&pool, &job), 7);
    ThreadPoolStop(&pool);
}

TEST(ThreadPool, NoWorkersIsRefused)
{
    ThreadPool pool{};
    EXPECT_EQ(ThreadPoolStart(&pool, 0), THREAD_POOL_BAD_COUNT);
    EXPECT_EQ(pool.started, 0);
    ThreadPoolStop(&pool);  // nothing to stop
}

}  // namespace
