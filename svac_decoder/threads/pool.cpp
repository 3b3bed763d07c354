// Worker pool: lists, workers, run / wait, creation and tear-down.
#include "threads/pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "threads/svac3d_handle.h"

namespace {

Svac3ThreadStartFxn g_thread_start = nullptr;

int default_start(pthread_t *t, void *(*body)(void *), void *arg) { return pthread_create(t, nullptr, body, arg); }

void empty_start(void *) {}

void *alloc_zero(size_t size)
{
    void *p = svac3_heap_alloc(size);
    if (p) {
        memset(p, 0, size);
    }
    return p;
}

void list_push(SynchList *l, ThreadJob *job)
{
    pthread_mutex_lock(&l->mutex);
    while (l->count == l->capacity) {
        pthread_cond_wait(&l->not_full, &l->mutex);
    }
    l->items[l->count++] = job;
    pthread_cond_broadcast(&l->not_empty);
    pthread_mutex_unlock(&l->mutex);
}

void *worker_body(void *arg)
{
    Svac3WorkerPool *pool = static_cast<Svac3WorkerPool *>(arg);
    pool->start_fn(pool->owner);
    SynchList *pending = &pool->pending_jobs;
    for (;;) {
        if (pool->quit.load()) {
            return nullptr;
        }
        pthread_mutex_lock(&pending->mutex);
        while (pending->count == 0 && !pool->quit.load()) {
            pthread_cond_wait(&pending->not_empty, &pending->mutex);
        }
        if (pending->count == 0) {
            pthread_mutex_unlock(&pending->mutex);
            return nullptr;
        }
        ThreadJob *job = pending->items[0];
        memmove(pending->items, pending->items + 1, (size_t)(pending->count - 1) * sizeof(ThreadJob *));
        pending->items[--pending->count] = nullptr;
        pthread_cond_broadcast(&pending->not_full);
        pthread_mutex_unlock(&pending->mutex);
        job->result = job->fn(job->arg);
        list_push(&pool->finished_jobs, job);
        if (pool->quit.load()) {
            return nullptr;
        }
    }
}

void destroy_sync(RowSyncInfo *s)
{
    if (s->parse_mutex_ok) {
        pthread_mutex_destroy(&s->parse_mutex);
    }
    if (s->parse_cond_ok) {
        pthread_cond_destroy(&s->parse_cond);
    }
    if (s->progress_mutex_ok) {
        pthread_mutex_destroy(&s->progress_mutex);
    }
    if (s->progress_cond_ok) {
        pthread_cond_destroy(&s->progress_cond);
    }
    s->~RowSyncInfo();
}

int create_worker(Rozo3RivHandle *h, Svac3WorkerPool *pool, int i)
{
    Svac3Worker &w = pool->workers[i];
    const int columns = (int)(h->max_width / 32);
    if (columns <= 0) {
        return -1;
    }
    w.copy = static_cast<Rozo3RivHandle *>(alloc_zero(sizeof(Rozo3RivHandle)));
    w.row_ctus = static_cast<Svac3CtuRecord *>(alloc_zero(sizeof(Svac3CtuRecord) * (size_t)columns));
    w.patch_headers = static_cast<uint8_t *>(alloc_zero((size_t)columns * SVAC3_PATCH_HDR_BYTES));
    w.patch_params = static_cast<uint8_t *>(alloc_zero((size_t)columns * SVAC3_PATCH_PARAM_BYTES));
    if (!w.copy || !w.row_ctus || !w.patch_headers || !w.patch_params) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "SVAC3DMallocZero", 113);
        return -1;
    }
    memcpy(static_cast<void *>(w.copy), h, sizeof(Rozo3RivHandle));
    static_assert(sizeof(RowSyncInfo) <= SVAC3_ROW_SYNC_BLOCK, "row sync fits its block");
    w.sync_block = static_cast<uint8_t *>(alloc_zero(SVAC3_ROW_SYNC_BLOCK));
    if (!w.sync_block) {
        SVAC3_LOG(h, 0, "init memory buffer err, ret = 0x%x\n", 0xFFFFFFFFu);
        return -1;
    }
    // The RowSyncInfo part sits at the end of the block.
    RowSyncInfo *s = new (w.sync_block + SVAC3_ROW_SYNC_BLOCK - sizeof(RowSyncInfo)) RowSyncInfo();
    w.sync = s;
    s->progress = -1;
    s->parsed = 0;
    s->abort.store(0);
    if (pthread_mutex_init(&s->parse_mutex, nullptr) != 0) {
        return -1;
    }
    s->parse_mutex_ok = 1;
    if (pthread_cond_init(&s->parse_cond, nullptr) != 0) {
        return -1;
    }
    s->parse_cond_ok = 1;
    if (pthread_mutex_init(&s->progress_mutex, nullptr) != 0) {
        return -1;
    }
    s->progress_mutex_ok = 1;
    if (pthread_cond_init(&s->progress_cond, nullptr) != 0) {
        return -1;
    }
    s->progress_cond_ok = 1;
    return 0;
}

}  // namespace

void *svac3_heap_alloc(size_t size)
{
    if (size > SIZE_MAX - 43) {
        return nullptr;
    }
    uint8_t *raw = static_cast<uint8_t *>(malloc(size + 43));
    if (!raw) {
        return nullptr;
    }
    uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + 12 + 31) & ~(uintptr_t)31;
    uint8_t *p = reinterpret_cast<uint8_t *>(a);
    memcpy(p - 8, &raw, sizeof(raw));
    const uint32_t sz = (uint32_t)size;
    memcpy(p - 12, &sz, sizeof(sz));
    return p;
}

void svac3_heap_free(void *p)
{
    if (!p) {
        return;
    }
    uint8_t *raw;
    memcpy(&raw, static_cast<uint8_t *>(p) - 8, sizeof(raw));
    free(raw);
}

void svac3_set_thread_start(Svac3ThreadStartFxn fn) { g_thread_start = fn; }

int SynchListInit(SynchList *l, int capacity, Rozo3RivHandle *h)
{
    if (capacity <= 0) {
        SVAC3_LOG(h, 0, "iMaxSize %d is invalid\n", capacity);
        return -1;
    }
    l->capacity = capacity;
    l->count = 0;
    l->items = static_cast<ThreadJob **>(alloc_zero(sizeof(ThreadJob *) * (size_t)(capacity + 1)));
    if (!l->items) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "SynchListInit", 249);
        return -1;
    }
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

void SynchListDestroy(SynchList *l)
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
    l->mutex_ok = l->not_empty_ok = l->not_full_ok = 0;
    if (l->items) {
        for (int i = 0; i < l->count; i++) {
            svac3_heap_free(l->items[i]);
        }
        svac3_heap_free(l->items);
        l->items = nullptr;
    }
    l->count = 0;
}

int ThreadpoolInit(Rozo3RivHandle *h, int thread_count)
{
    h->thread_num = thread_count;
    h->pool = nullptr;
    if (thread_count <= 0) {
        return 0;
    }
    Svac3WorkerPool *pool = static_cast<Svac3WorkerPool *>(alloc_zero(sizeof(Svac3WorkerPool)));
    if (!pool) {
        return -1;
    }
    new (pool) Svac3WorkerPool();
    h->pool = pool;
    pool->row_done_count = (int32_t)((h->max_height + 31) / 32 + 1);
    pool->row_done = static_cast<int32_t *>(alloc_zero(sizeof(int32_t) * (size_t)pool->row_done_count));
    if (!pool->row_done) {
        return -1;
    }
    return 0;
}

int ThreadpoolCreate(Rozo3RivHandle *h)
{
    Svac3WorkerPool *pool = h->pool;
    if (h->thread_num == 0) {
        return 0;
    }
    if (!pool) {
        return -1;
    }
    pool->thread_count = h->thread_num;
    pool->start_fn = empty_start;
    pool->owner = h;
    if (pthread_mutex_init(&pool->row_done_mutex, nullptr) != 0) {
        return -1;
    }
    pool->row_done_mutex_ok = 1;
    pool->threads = static_cast<pthread_t *>(alloc_zero(sizeof(pthread_t) * (size_t)pool->thread_count));
    if (!pool->threads) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "ThreadPoolInit", 303);
        return -1;
    }
    if (SynchListInit(&pool->free_jobs, pool->thread_count, h) != 0 ||
        SynchListInit(&pool->pending_jobs, pool->thread_count, h) != 0 ||
        SynchListInit(&pool->finished_jobs, pool->thread_count, h) != 0) {
        return -1;
    }
    for (int i = 0; i < pool->thread_count; i++) {
        ThreadJob *job = static_cast<ThreadJob *>(alloc_zero(sizeof(ThreadJob)));
        if (!job) {
            SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "ThreadPoolInit", 319);
            return -1;
        }
        list_push(&pool->free_jobs, job);
    }
    Svac3ThreadStartFxn start = g_thread_start ? g_thread_start : default_start;
    for (int i = 0; i < pool->thread_count; i++) {
        if (start(&pool->threads[i], worker_body, pool) != 0) {
            SVAC3_LOG(h, 0, "Create thread failed\n");
            return -1;
        }
        pool->started++;
    }
    for (int i = 0; i < pool->thread_count; i++) {
        if (create_worker(h, pool, i) != 0) {
            return -1;
        }
    }
    return 0;
}

void ThreadpoolDestroy(Rozo3RivHandle *h)
{
    Svac3WorkerPool *pool = h->pool;
    if (!pool) {
        return;
    }
    if (pool->started > 0) {
        pthread_mutex_lock(&pool->pending_jobs.mutex);
        pool->quit.store(1);
        pthread_cond_broadcast(&pool->pending_jobs.not_empty);
        pthread_mutex_unlock(&pool->pending_jobs.mutex);
        for (int i = 0; i < pool->started; i++) {
            pthread_join(pool->threads[i], nullptr);
        }
    }
    SynchListDestroy(&pool->free_jobs);
    SynchListDestroy(&pool->pending_jobs);
    SynchListDestroy(&pool->finished_jobs);
    svac3_heap_free(pool->threads);
    for (Svac3Worker &w : pool->workers) {
        svac3_heap_free(w.row_ctus);
        svac3_heap_free(w.patch_headers);
        svac3_heap_free(w.patch_params);
        if (w.sync) {
            destroy_sync(w.sync);
        }
        svac3_heap_free(w.sync_block);
        svac3_heap_free(w.copy);
        w.copy = nullptr;
        w.row_ctus = nullptr;
        w.patch_headers = w.patch_params = w.sync_block = nullptr;
        w.sync = nullptr;
    }
    if (pool->row_done_mutex_ok) {
        pthread_mutex_destroy(&pool->row_done_mutex);
    }
    svac3_heap_free(pool->row_done);
    pool->~Svac3WorkerPool();
    svac3_heap_free(pool);
    h->pool = nullptr;
}

void ThreadPoolRun(Svac3WorkerPool *pool, Svac3JobFxn fn, void *arg)
{
    SynchList *l = &pool->free_jobs;
    pthread_mutex_lock(&l->mutex);
    while (l->count == 0) {
        pthread_cond_wait(&l->not_empty, &l->mutex);
    }
    ThreadJob *job = l->items[--l->count];
    l->items[l->count] = nullptr;
    pthread_cond_broadcast(&l->not_full);
    pthread_mutex_unlock(&l->mutex);
    job->fn = fn;
    job->arg = arg;
    job->result = 0;
    list_push(&pool->pending_jobs, job);
}

int64_t ThreadPoolWait(Svac3WorkerPool *pool, void *arg)
{
    SynchList *l = &pool->finished_jobs;
    pthread_mutex_lock(&l->mutex);
    ThreadJob *job = nullptr;
    for (;;) {
        for (int i = 0; i < l->count; i++) {
            if (l->items[i]->arg == arg) {
                job = l->items[i];
                memmove(l->items + i, l->items + i + 1, (size_t)(l->count - i - 1) * sizeof(ThreadJob *));
                l->items[--l->count] = nullptr;
                break;
            }
        }
        if (job) {
            break;
        }
        pthread_cond_wait(&l->not_empty, &l->mutex);
    }
    pthread_cond_broadcast(&l->not_full);
    pthread_mutex_unlock(&l->mutex);
    const int64_t result = job->result;
    list_push(&pool->free_jobs, job);
    return result;
}

Svac3Worker *svac3_worker_of(Rozo3RivHandle *copy)
{
    Svac3WorkerPool *pool = copy->pool;
    if (!pool) {
        return nullptr;
    }
    for (Svac3Worker &w : pool->workers) {
        if (w.copy == copy) {
            return &w;
        }
    }
    return nullptr;
}
