// Worker pool of thread mode: creation and tear-down with the per-worker
// resources of the row jobs.
#include "threads/pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "api/svac3d_handle.h"

namespace {

void *alloc_zero(size_t size)
{
    void *p = svac3_heap_alloc(size);
    if (p) {
        memset(p, 0, size);
    }
    return p;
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
    if (pthread_mutex_init(&pool->row_done_mutex, nullptr) != 0) {
        return -1;
    }
    pool->row_done_mutex_ok = 1;
    switch (ThreadPoolStart(pool, h->thread_num)) {
    case THREAD_POOL_OK:
        break;
    case THREAD_POOL_NO_THREAD:
        SVAC3_LOG(h, 0, "Create thread failed\n");
        return -1;
    default:
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "ThreadPoolInit", 303);
        return -1;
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
    ThreadPoolStop(pool);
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
