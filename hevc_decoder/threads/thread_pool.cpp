// Worker pool: the three job lists and the worker loop.
#include "threads/thread_pool.h"

#include <cstdlib>
#include <new>

namespace {

// The list must arrive zeroed, as calloc leaves it in the pool. Each flag is set only once its
// object exists, so after a failure part way ListDestroy undoes just what was made.
int32_t ListInit(SynchList *l, int32_t capacity)
{
    if (capacity <= 0) {
        return -1;
    }
    l->items = static_cast<ThreadJob **>(calloc((size_t)capacity + 1, sizeof(ThreadJob *)));
    if (l->items == nullptr) {
        return -1;
    }
    l->capacity = capacity;
    l->count = 0;
    if (pthread_mutex_init(&l->mutex, nullptr) != 0) {
        return -1;
    }
    l->mutexInit = 1;
    if (pthread_cond_init(&l->notEmpty, nullptr) != 0) {
        return -1;
    }
    l->notEmptyInit = 1;
    if (pthread_cond_init(&l->notFull, nullptr) != 0) {
        return -1;
    }
    l->notFullInit = 1;
    return 0;
}

// Also takes a list that ListInit never reached: its flags are zero and its items null, so nothing
// is destroyed and free does nothing.
void ListDestroy(SynchList *l)
{
    if (l->mutexInit) {
        pthread_mutex_destroy(&l->mutex);
    }
    if (l->notEmptyInit) {
        pthread_cond_destroy(&l->notEmpty);
    }
    if (l->notFullInit) {
        pthread_cond_destroy(&l->notFull);
    }
    free(l->items);
    l->items = nullptr;
}

// Appends under the list's mutex, waiting while the list is full. One item
// serves one waiter, so one is woken: a broadcast would wake every idle worker
// for a single job and send all but one back to sleep. Every waiter on a
// list's conditions waits for the same thing (any item, any room), except the
// one caller of ThreadPoolWait, the only thread that waits on the finished
// list.
void ListPush(SynchList *l, ThreadJob *job)
{
    pthread_mutex_lock(&l->mutex);
    while (l->count >= l->capacity) {
        pthread_cond_wait(&l->notFull, &l->mutex);
    }
    l->items[l->count++] = job;
    pthread_mutex_unlock(&l->mutex);
    pthread_cond_signal(&l->notEmpty);
}

// Removes the last item (stack order), waiting while the list is empty.
ThreadJob *ListPopLast(SynchList *l)
{
    pthread_mutex_lock(&l->mutex);
    while (l->count == 0) {
        pthread_cond_wait(&l->notEmpty, &l->mutex);
    }
    ThreadJob *job = l->items[--l->count];
    pthread_mutex_unlock(&l->mutex);
    pthread_cond_signal(&l->notFull);
    return job;
}

// Start arguments of one worker, on the heap because the creating loop moves on before the thread
// may have read them. The new thread owns and deletes them.
struct WorkerStart {
    ThreadPool *pool;
    int32_t index;
};

// Takes the oldest pending job, runs it with no lock held and passes its record to the finished
// list. The exit test comes after the wait and needs an empty queue, so jobs still queued at
// shutdown are run first.
void *WorkerMain(void *p)
{
    WorkerStart start = *static_cast<WorkerStart *>(p);
    delete static_cast<WorkerStart *>(p);
    ThreadPool *pool = start.pool;
    SynchList *pending = &pool->pendingJobs;
    for (;;) {
        pthread_mutex_lock(&pending->mutex);
        while (pending->count == 0 && !pool->quit) {
            pthread_cond_wait(&pending->notEmpty, &pending->mutex);
        }
        // The wait ended with nothing queued, which happens only when quit is set.
        if (pending->count == 0) {
            pthread_mutex_unlock(&pending->mutex);
            break;
        }
        ThreadJob *job = pending->items[0];
        // Closes the gap at the front to keep first in, first out; with 4 records at most 3
        // pointers move.
        for (int32_t i = 1; i < pending->count; i++) {
            pending->items[i - 1] = pending->items[i];
        }
        pending->count--;
        pthread_mutex_unlock(&pending->mutex);
        pthread_cond_signal(&pending->notFull);
        job->result = job->fn(job->arg, start.index);
        // This push can't block: there are as many records as each list has room for, and a record
        // sits in one list at a time.
        ListPush(&pool->finishedJobs, job);
    }
    return nullptr;
}

}  // namespace

int32_t ThreadPoolCreate(ThreadPool **out, int32_t threads)
{
    *out = nullptr;
    if (threads <= 0) {
        return -1;
    }
    ThreadPool *pool = static_cast<ThreadPool *>(calloc(1, sizeof(ThreadPool)));
    if (pool == nullptr) {
        return -1;
    }
    pool->threadCount = threads;
    pool->threads = static_cast<pthread_t *>(calloc((size_t)threads, sizeof(pthread_t)));
    pool->jobs = static_cast<ThreadJob *>(calloc((size_t)threads, sizeof(ThreadJob)));
    // Stops at the first failure; the lists after it stay zeroed, which the teardown relies on.
    bool ok = pool->threads != nullptr && pool->jobs != nullptr && ListInit(&pool->freeJobs, threads) == 0 &&
              ListInit(&pool->pendingJobs, threads) == 0 && ListInit(&pool->finishedJobs, threads) == 0;
    for (int32_t i = 0; ok && i < threads; i++) {
        ListPush(&pool->freeJobs, &pool->jobs[i]);
    }
    for (int32_t i = 0; ok && i < threads; i++) {
        WorkerStart *s = new (std::nothrow) WorkerStart{pool, i};
        if (s == nullptr || pthread_create(&pool->threads[i], nullptr, WorkerMain, s) != 0) {
            // No thread took the arguments over, so they are freed here.
            delete s;
            ok = false;
            break;
        }
        // Counts only threads that really exist, so a failed creation joins exactly those.
        pool->started++;
    }
    if (!ok) {
        ThreadPoolDestroy(pool);
        return -1;
    }
    *out = pool;
    return 0;
}

// A record comes back only through ThreadPoolWait. With 4 records, a fifth call blocks until one
// of the first four jobs has been waited for, so a lone caller must wait before queuing more.
void ThreadPoolRun(ThreadPool *pool, ThreadJobFxn fn, void *arg)
{
    ThreadJob *job = ListPopLast(&pool->freeJobs);
    job->fn = fn;
    job->arg = arg;
    job->result = 0;
    ListPush(&pool->pendingJobs, job);
}

// Jobs may finish in any order, so the whole list is searched again after each wake-up. An
// argument that was never queued, or was already waited for, blocks forever.
int32_t ThreadPoolWait(ThreadPool *pool, void *arg)
{
    SynchList *done = &pool->finishedJobs;
    ThreadJob *job = nullptr;
    pthread_mutex_lock(&done->mutex);
    for (;;) {
        for (int32_t i = 0; i < done->count; i++) {
            if (done->items[i]->arg == arg) {
                job = done->items[i];
                // The last entry fills the hole, as order doesn't matter here: taking index 0 of 3
                // moves entry 2 to 0 and leaves 2.
                done->items[i] = done->items[--done->count];
                break;
            }
        }
        if (job != nullptr) {
            break;
        }
        pthread_cond_wait(&done->notEmpty, &done->mutex);
    }
    pthread_mutex_unlock(&done->mutex);
    pthread_cond_signal(&done->notFull);
    // Read before the record goes back, since another ThreadPoolRun may then reuse it and reset
    // the result.
    const int32_t result = job->result;
    ListPush(&pool->freeJobs, job);
    return result;
}

void ThreadPoolDestroy(ThreadPool *pool)
{
    if (pool == nullptr) {
        return;
    }
    // With no worker started, the pending mutex may never have been initialised, so it is left
    // alone.
    if (pool->started > 0) {
        pthread_mutex_lock(&pool->pendingJobs.mutex);
        // Set under the mutex the workers hold while testing it; otherwise a worker between its
        // test and its wait could miss the broadcast and never be joined.
        pool->quit = 1;
        pthread_mutex_unlock(&pool->pendingJobs.mutex);
        pthread_cond_broadcast(&pool->pendingJobs.notEmpty);
        for (int32_t i = 0; i < pool->started; i++) {
            pthread_join(pool->threads[i], nullptr);
        }
    }
    ListDestroy(&pool->freeJobs);
    ListDestroy(&pool->pendingJobs);
    ListDestroy(&pool->finishedJobs);
    free(pool->jobs);
    free(pool->threads);
    free(pool);
}
