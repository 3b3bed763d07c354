// The decoder's own worker pool: four POSIX threads fed from a fixed set of
// job records that circulate between a free stack, a pending queue (first
// in, first out) and a finished list searched by argument.
#ifndef CORVANEX_HEVC_THREAD_POOL_H
#define CORVANEX_HEVC_THREAD_POOL_H

#include <pthread.h>

#include <cstdint>

constexpr int HEVC_POOL_THREADS = 4;

// A job runs with its argument and the index of the worker that took it.
typedef int32_t (*ThreadJobFxn)(void *arg, int32_t worker);

struct ThreadJob {
    ThreadJobFxn fn;
    void *arg;
    int32_t result;
};

// A bounded list of job pointers under its own mutex.
struct SynchList {
    ThreadJob **items;
    int32_t capacity, count;
    pthread_mutex_t mutex;
    pthread_cond_t notEmpty;
    pthread_cond_t notFull;
    uint8_t mutexInit, notEmptyInit, notFullInit;
};

struct ThreadPool {
    int32_t quit;
    int32_t threadCount;
    pthread_t *threads;
    int32_t started;
    SynchList freeJobs;      // stack
    SynchList pendingJobs;   // first in, first out
    SynchList finishedJobs;  // searched by argument
    ThreadJob *jobs;
};

// 0 or -1 (nothing is left allocated or started on failure).
int32_t ThreadPoolCreate(ThreadPool **out, int32_t threads);
// Queues fn(arg); blocks while every job record is in use (queued, running or
// finished but not yet waited for).
void ThreadPoolRun(ThreadPool *pool, ThreadJobFxn fn, void *arg);
// Waits for the job of this argument (one in flight per argument) and frees
// its record; returns the job's result.
int32_t ThreadPoolWait(ThreadPool *pool, void *arg);
// Stops the workers (a job in hand is finished first), joins and frees.
void ThreadPoolDestroy(ThreadPool *pool);

#endif
