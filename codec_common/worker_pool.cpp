// Worker pool: the three job lists and the worker loop.
#include "codec_common/worker_pool.h"

#include <atomic>
#include <cstdlib>

namespace {

// Runs jobs on a fixed set of POSIX threads by moving preallocated records round three bounded
// lists. ThreadPoolRun takes a free record, fills it in and queues it as pending; a worker takes
// the oldest pending one, runs it outside the locks and pushes it to the finished list;
// ThreadPoolWait finds it there by argument and returns it to the free list. A job that is not
// waited for keeps its record out of circulation. ThreadPoolStop lets the workers drain the queue
// before it frees anything.
std::atomic<ThreadStartFxn> g_thread_start{nullptr};

int DefaultStart(pthread_t *t, void *(*body)(void *), void *arg)
{
    return pthread_create(t, nullptr, body, arg);
}

// Raises each flag only once its primitive exists, so ListDestroy can undo a list that failed half
// way. The flags are not cleared here: the list must come in zeroed.
int32_t ListInit(SynchList *l, int32_t capacity)
{
    l->items = static_cast<ThreadJob **>(calloc((size_t)capacity + 1, sizeof(ThreadJob *)));
    if (l->items == nullptr) {
        return -1;
    }
    l->capacity = capacity;
    l->count = 0;
    if (pthread_mutex_init(&l->mutex, nullptr) != 0) {
        return -1;
    }
    l->mutex_ok = 1;
    if (pthread_cond_init(&l->not_empty, nullptr) != 0) {
        return -1;
    }
    l->not_empty_ok = 1;
    if (pthread_cond_init(&l->not_full, nullptr) != 0) {
        return -1;
    }
    l->not_full_ok = 1;
    return 0;
}

void ListDestroy(SynchList *l)
{
    if (l->mutex_ok) {
        pthread_mutex_destroy(&l->mutex);
    }
    if (l->not_empty_ok) {
        pthread_cond_destroy(&l->not_empty);
    }
    if (l->not_full_ok) {
        pthread_cond_destroy(&l->not_full);
    }
    free(l->items);
}

// Appends under the list's mutex, waiting while the list is full. One item
// serves one waiter, so one is woken: a broadcast would wake every idle worker
// for a single job and send all but one back to sleep. Every waiter on the
// free and pending lists waits for the same thing (any item, any room); the
// waiters on the finished list each wait for their own argument, so all of
// them are woken there.
void ListPush(SynchList *l, ThreadJob *job, bool wakeAll)
{
    pthread_mutex_lock(&l->mutex);
    // Each list has room for all job records and the one being pushed is in none of them, so
    // within this pool a free slot is there already.
    while (l->count >= l->capacity) {
        pthread_cond_wait(&l->not_full, &l->mutex);
    }
    l->items[l->count++] = job;
    pthread_mutex_unlock(&l->mutex);
    if (wakeAll) {
        pthread_cond_broadcast(&l->not_empty);
    } else {
        pthread_cond_signal(&l->not_empty);
    }
}

// Removes the last item (stack order), waiting while the list is empty.
ThreadJob *ListPopLast(SynchList *l)
{
    pthread_mutex_lock(&l->mutex);
    while (l->count == 0) {
        pthread_cond_wait(&l->not_empty, &l->mutex);
    }
    ThreadJob *job = l->items[--l->count];
    l->items[l->count] = nullptr;
    pthread_mutex_unlock(&l->mutex);
    pthread_cond_signal(&l->not_full);
    return job;
}

struct WorkerStart {
    ThreadPool *pool;
    int32_t index;
};

void *WorkerMain(void *p)
{
    // Copied to the stack so that the heap block can go at once; after a successful start the
    // block belongs to this thread.
    WorkerStart start = *static_cast<WorkerStart *>(p);
    free(p);
    ThreadPool *pool = start.pool;
    SynchList *pending = &pool->pending_jobs;
    for (;;) {
        pthread_mutex_lock(&pending->mutex);
        // Tested in a loop because a condition wait may return without a signal, or another worker
        // may have taken the job first.
        while (pending->count == 0 && !pool->quit) {
            pthread_cond_wait(&pending->not_empty, &pending->mutex);
        }
        // An empty list here means quit is set. With jobs still queued the worker carries on,
        // which is how a stop drains the queue.
        if (pending->count == 0) {
            pthread_mutex_unlock(&pending->mutex);
            break;
        }
        ThreadJob *job = pending->items[0];
        // Closes the gap to keep first-in order: of A, B, C, A is taken and B and C move to slots
        // 0 and 1.
        for (int32_t i = 1; i < pending->count; i++) {
            pending->items[i - 1] = pending->items[i];
        }
        pending->items[--pending->count] = nullptr;
        pthread_mutex_unlock(&pending->mutex);
        pthread_cond_signal(&pending->not_full);
        // The result is stored before the push, whose mutex makes it visible to the waiting
        // thread.
        job->result = job->fn(job->arg, start.index);
        ListPush(&pool->finished_jobs, job, true);
    }
    return nullptr;
}

}  // namespace

void ThreadPoolSetThreadStart(ThreadStartFxn fn)
{
    g_thread_start.store(fn);
}

int32_t ThreadPoolStart(ThreadPool *pool, int32_t threads)
{
    return ThreadPoolStartJobs(pool, threads, threads);
}

int32_t ThreadPoolStartJobs(ThreadPool *pool, int32_t threads, int32_t jobs)
{
    if (threads <= 0 || jobs < threads) {
        return THREAD_POOL_BAD_COUNT;
    }
    pool->thread_count = threads;
    pool->threads = static_cast<pthread_t *>(calloc((size_t)threads, sizeof(pthread_t)));
    pool->jobs = static_cast<ThreadJob *>(calloc((size_t)jobs, sizeof(ThreadJob)));
    // Evaluation stops at the first failure, so later lists keep their zero flags and ListDestroy
    // skips their primitives.
    if (pool->threads == nullptr || pool->jobs == nullptr || ListInit(&pool->free_jobs, jobs) != 0 ||
        ListInit(&pool->pending_jobs, jobs) != 0 || ListInit(&pool->finished_jobs, jobs) != 0) {
        return THREAD_POOL_NO_MEMORY;
    }
    for (int32_t i = 0; i < jobs; i++) {
        ListPush(&pool->free_jobs, &pool->jobs[i], false);
    }
    // Read once, so all threads of this pool start through the same function.
    const ThreadStartFxn seam = g_thread_start.load();
    const ThreadStartFxn startThread = seam != nullptr ? seam : DefaultStart;
    for (int32_t i = 0; i < threads; i++) {
        // malloc, not new: the decoder libraries need nothing beyond libc.
        WorkerStart *s = static_cast<WorkerStart *>(malloc(sizeof(WorkerStart)));
        if (s == nullptr) {
            return THREAD_POOL_NO_MEMORY;
        }
        *s = WorkerStart{pool, i};
        if (startThread(&pool->threads[i], WorkerMain, s) != 0) {
            free(s);
            return THREAD_POOL_NO_THREAD;
        }
        // Counts successes only: if the third of four starts fails, this stays 2 and
        // ThreadPoolStop joins threads 0 and 1.
        pool->started++;
    }
    return THREAD_POOL_OK;
}

void ThreadPoolRun(ThreadPool *pool, ThreadJobFxn fn, void *arg)
{
    ThreadJob *job = ListPopLast(&pool->free_jobs);
    job->fn = fn;
    job->arg = arg;
    job->result = 0;
    ListPush(&pool->pending_jobs, job, false);
}

int64_t ThreadPoolWait(ThreadPool *pool, void *arg)
{
    SynchList *done = &pool->finished_jobs;
    ThreadJob *job = nullptr;
    pthread_mutex_lock(&done->mutex);
    for (;;) {
        // Searched from slot 0 after each wake, as the list may have changed while the mutex was
        // released.
        for (int32_t i = 0; i < done->count; i++) {
            if (done->items[i]->arg == arg) {
                job = done->items[i];
                for (int32_t k = i + 1; k < done->count; k++) {
                    done->items[k - 1] = done->items[k];
                }
                done->items[--done->count] = nullptr;
                break;
            }
        }
        if (job != nullptr) {
            break;
        }
        pthread_cond_wait(&done->not_empty, &done->mutex);
    }
    pthread_mutex_unlock(&done->mutex);
    pthread_cond_signal(&done->not_full);
    // Read before the push: once the record is free, another ThreadPoolRun may overwrite it.
    const int64_t result = job->result;
    ListPush(&pool->free_jobs, job, false);
    return result;
}

void ThreadPoolStop(ThreadPool *pool)
{
    // Without a started thread the pending mutex may not exist, so it is left alone.
    if (pool->started > 0) {
        pthread_mutex_lock(&pool->pending_jobs.mutex);
        // Set under the mutex so that no worker can test quit, miss the broadcast and then sleep
        // for good.
        pool->quit = 1;
        pthread_mutex_unlock(&pool->pending_jobs.mutex);
        pthread_cond_broadcast(&pool->pending_jobs.not_empty);
        for (int32_t i = 0; i < pool->started; i++) {
            pthread_join(pool->threads[i], nullptr);
        }
    }
    ListDestroy(&pool->free_jobs);
    ListDestroy(&pool->pending_jobs);
    ListDestroy(&pool->finished_jobs);
    free(pool->jobs);
    free(pool->threads);
    *pool = ThreadPool{};
}
