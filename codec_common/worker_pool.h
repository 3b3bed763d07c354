// The decoders' worker pool: POSIX threads fed from a fixed set of job
// records that circulate between a free stack, a pending queue (first in,
// first out) and a finished list searched by argument. Each decoder embeds
// the record in its own thread state and adds what its row jobs need.
#ifndef CORVANEX_CODEC_COMMON_WORKER_POOL_H
#define CORVANEX_CODEC_COMMON_WORKER_POOL_H

#include <pthread.h>

#include <cstdint>

// A job runs with its argument and the index of the worker that took it.
typedef int64_t (*ThreadJobFxn)(void *arg, int32_t worker);

struct ThreadJob {
    ThreadJobFxn fn;
    void *arg;
    int64_t result;
};

// A bounded list of job pointers under its own mutex. The init flags tell
// the teardown which primitives exist.
struct SynchList {
    ThreadJob **items;  // capacity + 1 slots
    int32_t capacity, count;
    pthread_mutex_t mutex;
    pthread_cond_t not_empty;
    pthread_cond_t not_full;
    uint8_t mutex_ok, not_empty_ok, not_full_ok;
};

// Plain data: a zeroed record is a pool not yet started.
struct ThreadPool {
    int32_t quit;  // written and read under pending_jobs.mutex
    int32_t thread_count;
    pthread_t *threads;
    int32_t started;  // threads running, joined by the teardown
    SynchList free_jobs;      // stack
    SynchList pending_jobs;   // first in, first out
    SynchList finished_jobs;  // searched by argument
    ThreadJob *jobs;
};

enum : int32_t {
    THREAD_POOL_OK = 0,
    THREAD_POOL_BAD_COUNT = -1,  // no thread asked for
    THREAD_POOL_NO_MEMORY = -2,  // an allocation or a primitive failed
    THREAD_POOL_NO_THREAD = -3,  // a thread did not start
};

// Thread start seam: tests make a chosen start fail. Null restores
// pthread_create.
using ThreadStartFxn = int (*)(pthread_t *t, void *(*body)(void *), void *arg);
void ThreadPoolSetThreadStart(ThreadStartFxn fn);

// Starts `threads` workers on a zeroed record; one of the codes above. On
// failure whatever was built stays recorded, and ThreadPoolStop takes it down
// (threads already started included).
int32_t ThreadPoolStart(ThreadPool *pool, int32_t threads);
// The same with `jobs` job records (at least `threads`): jobs queued beyond
// the workers let the caller go on instead of waiting for a worker.
int32_t ThreadPoolStartJobs(ThreadPool *pool, int32_t threads, int32_t jobs);
// Queues fn(arg); blocks while every job record is in use (queued, running or
// finished but not yet waited for).
void ThreadPoolRun(ThreadPool *pool, ThreadJobFxn fn, void *arg);
// Waits for the job of this argument (one in flight per argument) and frees
// its record; returns the job's result.
int64_t ThreadPoolWait(ThreadPool *pool, void *arg);
// Stops the workers once every queued job has run (a job in hand is finished
// first), joins them and frees what the start built; the record is zeroed.
// Safe on a zeroed or partly started record.
void ThreadPoolStop(ThreadPool *pool);

#endif
