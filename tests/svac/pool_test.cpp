// Worker pool on its own: bounded job records (a fifth run blocks until a
// wait), results returned to the right waiter whatever the finishing order,
// and a failed thread start cleaned up completely.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "api/svac3d_handle.h"
#include "threads/pool.h"

namespace {

// Runs gated jobs on the worker pool of a real decoder handle and checks when runs block, which
// result each wait returns, and what remains after a thread fails to start. A test creates the
// handle through the callbacks below, queues jobs that stop at a numbered gate, and opens gates in
// an order of its choosing to control which jobs may finish. The gate is reached through a global
// that the fixture sets before and clears after each test. Allocation bookkeeping is shared too,
// so it has its own mutex.
std::mutex g_alloc_mutex;
// Holds each block handed out by Alloc and not yet given back. The failed-start test empties it
// first and expects it empty again afterwards.
std::map<void *, uint32_t> g_blocks;

void *Alloc(uint32_t, uint32_t size)
{
    void *p = malloc(size);
    std::lock_guard<std::mutex> l(g_alloc_mutex);
    g_blocks[p] = size;
    return p;
}
void Free(uint32_t, void *p)
{
    {
        std::lock_guard<std::mutex> l(g_alloc_mutex);
        // The entry must go before the memory does. Once freed, the same address can be handed to
        // another thread, and a late erase would drop that thread's new entry.
        g_blocks.erase(p);
    }
    free(p);
}
void Log(uint32_t, int32_t, const char *, ...) {}

Rozo3RivInitParam Params(int threads)
{
    Rozo3RivInitParam p{};
    p.iMaxWidth = 256;
    p.iMaxHeight = 256;
    p.iMaxRefNum = 2;
    p.iBitDepth = 8;
    p.iThreadNum = threads;
    p.eThreadType = 1;
    p.MallocFxn = Alloc;
    p.FreeFxn = Free;
    p.LogFxn = Log;
    return p;
}

// Jobs block until the test opens their gate.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    // An id that was never opened reads as false, because operator[] inserts a default entry.
    // Gates stay open until the map is cleared.
    std::map<int, bool> open;
    std::atomic<int> running{0};
    // The flag changes under the mutex, so a job cannot miss it between testing the gate and going
    // to sleep. All jobs share one condition variable, hence notify_all.
    void Open(int id)
    {
        std::lock_guard<std::mutex> l(m);
        open[id] = true;
        cv.notify_all();
    }
    // Returns at once if the gate is already open. The time limit turns a stuck job into a test
    // failure; the assertion leaves only this function, so GatedJob still returns its result.
    void Pass(int id)
    {
        running++;
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return open[id]; })) << "gate " << id;
    }
};
Gate *g_gate = nullptr;

struct JobArg {
    int id;
};

// The result encodes the id, so job 2 returns 1002 and a result delivered to the wrong waiter is
// visible.
int64_t GatedJob(void *arg, int32_t)
{
    const int id = static_cast<JobArg *>(arg)->id;
    g_gate->Pass(id);
    return 1000 + id;
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gate_ = new Gate;
        g_gate = gate_;
    }
    void TearDown() override
    {
        // Done after every test, so the failing start hook does not stay installed for the next
        // one.
        ThreadPoolSetThreadStart(nullptr);
        g_gate = nullptr;
        delete gate_;
    }
    Gate *gate_ = nullptr;
};

TEST_F(PoolTest, FifthRunBlocksUntilAWait)
{
    Rozo3RivInitParam p = Params(4);
    void *hv = nullptr;
    ASSERT_EQ(svac3d_create(&hv, &p), SVAC3D_OK);
    Svac3WorkerPool *pool = static_cast<Rozo3RivHandle *>(hv)->pool;
    ASSERT_NE(pool, nullptr);
    JobArg args[5] = {{0}, {1}, {2}, {3}, {4}};
    for (int i = 0; i < 4; i++) {
        ThreadPoolRun(pool, GatedJob, &args[i]);
    }
    std::mutex m;
    std::condition_variable cv;
    bool fifth_queued = false;
    // The fifth run needs its own thread because it is expected to block. The flag is set only
    // after ThreadPoolRun has returned.
    std::thread runner([&] {
        ThreadPoolRun(pool, GatedJob, &args[4]);
        std::lock_guard<std::mutex> l(m);
        fifth_queued = true;
        cv.notify_all();
    });
    {
        // All four records are taken: the fifth run must still be blocked.
        std::unique_lock<std::mutex> l(m);
        EXPECT_FALSE(cv.wait_for(l, std::chrono::milliseconds(200), [&] { return fifth_queued; }));
    }
    gate_->Open(2);
    EXPECT_EQ(ThreadPoolWait(pool, &args[2]), 1002);
    {
        std::unique_lock<std::mutex> l(m);
        EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return fifth_queued; }));
    }
    // Joining here ensures job 4 is queued before it is waited for below.
    runner.join();
    for (int i : {0, 1, 3, 4}) {
        gate_->Open(i);
    }
    for (int i : {4, 0, 3, 1}) {
        EXPECT_EQ(ThreadPoolWait(pool, &args[i]), 1000 + i);
    }
    EXPECT_EQ(svac3d_destroy(hv), SVAC3D_OK);
}

TEST_F(PoolTest, OutOfOrderFinishesReachTheirWaiters)
{
    Rozo3RivInitParam p = Params(3);
    void *hv = nullptr;
    ASSERT_EQ(svac3d_create(&hv, &p), SVAC3D_OK);
    Svac3WorkerPool *pool = static_cast<Rozo3RivHandle *>(hv)->pool;
    JobArg args[3] = {{0}, {1}, {2}};
    for (int round = 0; round < 20; round++) {
        for (JobArg &a : args) {
            ThreadPoolRun(pool, GatedJob, &a);
        }
        // Finish in the reverse order, wait in the forward order: each waiter
        // gets its own job's result, never the first one finished.
        std::thread waiter([&] {
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(ThreadPoolWait(pool, &args[i]), 1000 + i);
            }
        });
        for (int i = 2; i >= 0; i--) {
            gate_->Open(i);
        }
        waiter.join();
        std::lock_guard<std::mutex> l(gate_->m);
        // The same ids are used in every round. Without this, jobs of later rounds would pass
        // their gates immediately and the finishing order would no longer be controlled.
        gate_->open.clear();
    }
    EXPECT_EQ(svac3d_destroy(hv), SVAC3D_OK);
}

std::atomic<int> g_starts{0};
int FailThirdStart(pthread_t *t, void *(*body)(void *), void *arg)
{
    // Calls 1 and 2 start real threads and call 3 fails. The test later expects a count of exactly
    // 3, so creation must stop trying after the failure.
    if (++g_starts == 3) {
        return 11;  // EAGAIN
    }
    return pthread_create(t, nullptr, body, arg);
}

TEST_F(PoolTest, FailedThreadStartIsCleanedUp)
{
    {
        std::lock_guard<std::mutex> l(g_alloc_mutex);
        g_blocks.clear();
    }
    g_starts = 0;
    ThreadPoolSetThreadStart(FailThirdStart);
    Rozo3RivInitParam p = Params(4);
    // A non-null start value shows that a failed create itself writes null to the handle.
    void *hv = reinterpret_cast<void *>(1);
    EXPECT_EQ(svac3d_create(&hv, &p), SVAC3D_ERR_POOL);
    EXPECT_EQ(hv, nullptr);
    EXPECT_EQ(g_starts.load(), 3);
    std::lock_guard<std::mutex> l(g_alloc_mutex);
    EXPECT_TRUE(g_blocks.empty()) << g_blocks.size() << " blocks not given back";
}

TEST_F(PoolTest, HeapBlocksAreAligned)
{
    for (size_t size : {1u, 31u, 32u, 1000u, 28096u}) {
        uint8_t *b = static_cast<uint8_t *>(svac3_heap_alloc(size));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
        uint32_t stored;
        // The requested size is kept in the four bytes that start 12 bytes before the block.
        // Copying them avoids reading bytes through a uint32_t pointer.
        memcpy(&stored, b - 12, 4);
        EXPECT_EQ(stored, size);
        memset(b, 0xA5, size);
        svac3_heap_free(b);
    }
}

}  // namespace
