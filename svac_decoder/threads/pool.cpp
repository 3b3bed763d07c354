// Worker pool of thread mode: creation and tear-down with the per-worker
// resources of the row jobs.
#include "threads/pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "threads/svac3d_handle.h"

namespace {

// Builds and tears down what the row jobs run on: a zeroed pool block, a private handle copy per
// worker, and the ring, per-patch and per-row arrays they share. ThreadpoolInit must come first,
// since it hangs the pool on the handle and sets its row count; ThreadpoolCreate then starts the
// threads and fills the pool in. A step that fails part-way frees nothing itself, and
// ThreadpoolDestroy copes with a half-built pool because blocks start zeroed and null pointers or
// unset flags are skipped.
void *alloc_zero(size_t size)
{
    void *p = svac3_heap_alloc(size);
    if (p) {
        memset(p, 0, size);
    }
    return p;
}

// The copy is bitwise, so its pointers, the pool's among them, still refer to the main handle's
// objects. Tear-down therefore frees just the copy's own block.
int create_worker(Rozo3RivHandle *h, Svac3WorkerPool *pool, int i)
{
    Svac3Worker &w = pool->workers[i];
    w.copy = static_cast<Rozo3RivHandle *>(alloc_zero(sizeof(Rozo3RivHandle)));
    if (!w.copy) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "SVAC3DMallocZero", 113);
        return -1;
    }
    memcpy(static_cast<void *>(w.copy), h, sizeof(Rozo3RivHandle));
    return 0;
}

// The ring of parsed rows, an engine and a patch record per possible patch
// (patches are whole rows) and the per-row arrays, for the maximum size.
int create_pipeline(Rozo3RivHandle *h, Svac3WorkerPool *pool)
{
    // Rounds up to whole 32-sample CTUs: a width of 1920 gives 60, 1930 gives 61. Pictures with
    // more columns are refused by drive().
    pool->columns = (int32_t)((h->max_width + 31) / 32);
    if (pool->columns <= 0) {
        return -1;
    }
    const int rows = pool->row_done_count;
    // Four threads ask for 3 * 4 + 1 = 13 ring rows; a picture limit of fewer rows caps it, as a
    // row needs at most one slot.
    const int ring = SVAC3_RING_ROWS_PER_WORKER * pool->thread_count + 1;
    pool->ring_rows = ring < rows ? ring : rows;
    pool->ring = static_cast<Svac3CtuRecord *>(
        alloc_zero(sizeof(Svac3CtuRecord) * (size_t)pool->columns * (size_t)pool->ring_rows));
    pool->engines = static_cast<Svac3PatchEngine *>(alloc_zero(sizeof(Svac3PatchEngine) * (size_t)rows));
    pool->patches = static_cast<Svac3PatchRows *>(alloc_zero(sizeof(Svac3PatchRows) * (size_t)rows));
    pool->gates = static_cast<Svac3RowGate *>(alloc_zero(sizeof(Svac3RowGate) * (size_t)rows));
    pool->row_patch = static_cast<int32_t *>(alloc_zero(sizeof(int32_t) * (size_t)rows));
    pool->row_state = static_cast<uint8_t *>(alloc_zero((size_t)rows));
    pool->free_rows = static_cast<int32_t *>(alloc_zero(sizeof(int32_t) * (size_t)pool->ring_rows));
    pool->row_slot = static_cast<int32_t *>(alloc_zero(sizeof(int32_t) * (size_t)rows));
    if (!pool->ring || !pool->engines || !pool->patches || !pool->gates || !pool->row_patch || !pool->row_state ||
        !pool->free_rows || !pool->row_slot) {
        SVAC3_LOG(h, 0, SVAC3_SEC_FAIL_MSG, "SVAC3DMallocZero", 113);
        return -1;
    }
    for (int r = 0; r < rows; r++) {
        // The gate holds atomics, so it is constructed in place rather than used as raw zeroed
        // memory.
        Svac3RowGate *g = new (&pool->gates[r]) Svac3RowGate();
        if (pthread_mutex_init(&g->mutex, nullptr) != 0) {
            return -1;
        }
        // Set only after the init succeeded: destroy_pipeline destroys exactly the mutexes and
        // conditions whose flag is set.
        g->mutex_ok = 1;
        if (pthread_cond_init(&g->cond, nullptr) != 0) {
            return -1;
        }
        g->cond_ok = 1;
    }
    if (pthread_mutex_init(&pool->sched_mutex, nullptr) != 0) {
        return -1;
    }
    pool->sched_mutex_ok = 1;
    if (pthread_cond_init(&pool->sched_cond, nullptr) != 0) {
        return -1;
    }
    pool->sched_cond_ok = 1;
    return 0;
}

void destroy_pipeline(Svac3WorkerPool *pool)
{
    if (pool->gates) {
        for (int r = 0; r < pool->row_done_count; r++) {
            Svac3RowGate &g = pool->gates[r];
            if (g.mutex_ok) {
                pthread_mutex_destroy(&g.mutex);
            }
            if (g.cond_ok) {
                pthread_cond_destroy(&g.cond);
            }
        }
    }
    if (pool->sched_mutex_ok) {
        pthread_mutex_destroy(&pool->sched_mutex);
    }
    if (pool->sched_cond_ok) {
        pthread_cond_destroy(&pool->sched_cond);
    }
    svac3_heap_free(pool->ring);
    svac3_heap_free(pool->engines);
    svac3_heap_free(pool->patches);
    svac3_heap_free(pool->gates);
    svac3_heap_free(pool->row_patch);
    svac3_heap_free(pool->row_state);
    svac3_heap_free(pool->free_rows);
    svac3_heap_free(pool->row_slot);
}

}  // namespace

void *svac3_heap_alloc(size_t size)
{
    // Keeps size + 43 from wrapping round to a tiny allocation.
    if (size > SIZE_MAX - 43) {
        return nullptr;
    }
    uint8_t *raw = static_cast<uint8_t *>(malloc(size + 43));
    if (!raw) {
        return nullptr;
    }
    // 12 bytes make room for the size and raw pointer, 31 allow rounding down to a multiple of 32.
    // A raw address ending in 0x10 becomes 0x3B, then 0x20: 16 bytes on, enough for the header.
    uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + 12 + 31) & ~(uintptr_t)31;
    uint8_t *p = reinterpret_cast<uint8_t *>(a);
    memcpy(p - 8, &raw, sizeof(raw));
    const uint32_t sz = (uint32_t)size;
    memcpy(p - 12, &sz, sizeof(sz));
    return p;
}

// Takes only pointers from svac3_heap_alloc, as it reads the malloc address from the 8 bytes
// before p.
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
    // A height of 1080 gives 34 CTU rows, plus one spare: 35.
    pool->row_done_count = (int32_t)((h->max_height + 31) / 32 + 1);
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
    // Started before the resources exist, which is fine for the row jobs: they are queued only
    // when a picture is driven.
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
    return create_pipeline(h, pool);
}

void ThreadpoolDestroy(Rozo3RivHandle *h)
{
    Svac3WorkerPool *pool = h->pool;
    if (!pool) {
        return;
    }
    // Threads stop first, because their jobs use the copies, gates and mutexes released below.
    ThreadPoolStop(pool);
    for (Svac3Worker &w : pool->workers) {
        svac3_heap_free(w.copy);
        w.copy = nullptr;
    }
    destroy_pipeline(pool);
    // The pool was built with placement new, so its destructor is called by hand before the block
    // is freed.
    pool->~Svac3WorkerPool();
    svac3_heap_free(pool);
    h->pool = nullptr;
}

// Matches by address, which lets a job that was handed just its copy find its counters and parse
// picture.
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
