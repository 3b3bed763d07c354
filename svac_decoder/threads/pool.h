// Worker pool of thread mode: the decoders' worker pool with the per-worker
// resources of the row jobs. Everything here comes from the runtime heap, not
// the caller's allocator.
#ifndef CORVANEX_SVAC3_POOL_H
#define CORVANEX_SVAC3_POOL_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "api/svac3d_threads_api.h"
#include "codec_common/worker_pool.h"

struct Rozo3RivHandle;
struct Svac3CtuRecord;

constexpr int SVAC3_MAX_WORKERS = 5;
constexpr int SVAC3_ROW_SYNC_BLOCK = 28096;
constexpr int SVAC3_PATCH_HDR_BYTES = 32;
constexpr int SVAC3_PATCH_PARAM_BYTES = 336;

// Row synchronisation of one worker (the wavefront of the row jobs).
struct RowSyncInfo {
    int32_t col, row;
    RowSyncInfo *above;
    int32_t progress;          // -1, CTUs done, 10000 + row length when finished
    Svac3CtuRecord *above_ctus;
    uint8_t *above_headers;
    uint8_t *above_params;
    int32_t parsed;            // the row's parse is done: the engine is free
    uint8_t parse_mutex_ok, parse_cond_ok;
    pthread_mutex_t parse_mutex;
    pthread_cond_t parse_cond;
    std::atomic<int32_t> abort;
    uint8_t progress_mutex_ok, progress_cond_ok;
    pthread_mutex_t progress_mutex;
    pthread_cond_t progress_cond;
};

// What a worker owns besides its pool thread.
struct Svac3Worker {
    Rozo3RivHandle *copy;          // private decoder state
    Svac3CtuRecord *row_ctus;      // one record per CTU column of the maximum width
    uint8_t *patch_headers;        // 32 bytes per CTU column
    uint8_t *patch_params;         // 336 bytes per CTU column
    uint8_t *sync_block;           // SVAC3_ROW_SYNC_BLOCK bytes; RowSyncInfo inside
    RowSyncInfo *sync;
    int32_t row_start, row_end;
    std::atomic<uint8_t> in_flight;  // written by the driver
    std::atomic<uint8_t> abort;      // written by the worker's row job
};

// The pool's threads and job records, then what the row drivers share.
struct Svac3WorkerPool : ThreadPool {
    Svac3Worker workers[SVAC3_MAX_WORKERS];
    int32_t round_robin;           // worker of the last queued row
    int32_t top_row, end_row;      // CTU rows of the current drive: [top_row, end_row)
    std::atomic<int32_t> main_abort;
    std::atomic<uint32_t> damaged;  // a CTU failed in some worker this picture
    Svac3CtuRecord *last_ctu;       // last record of the picture's last row
    pthread_mutex_t row_done_mutex; // guards row_done entries
    uint8_t row_done_mutex_ok;
    int32_t *row_done;              // per CTU row (+1): 0 running, 10000 + length done
    int32_t row_done_count;
};

// Heap blocks aligned to 32 with the raw pointer and size stored before them.
void *svac3_heap_alloc(size_t size);
void svac3_heap_free(void *p);

// Rows [first_row, first_row + row_count) of the current patch on the pool,
// the row above first_row finished. 0, or -1 without a pool; a row that gave
// up shows in main_abort.
uint32_t svac3_drive_rows(Rozo3RivHandle *h, int first_row, int row_count);
// Every row of a multi-patch picture with the multi-patch row job; the first
// patch's header is decoded and its queue entry is the queue's replay
// position. 0, or -1 without a pool; a row that gave up shows in main_abort.
uint32_t svac3_drive_patch_rows(Rozo3RivHandle *h);
int64_t LcuRowJob(void *arg, int32_t worker);
int64_t MultPatchRowJob(void *arg, int32_t worker);

// Test seam: the parse of the given CTU row fails halfway (-1: none).
void svac3_inject_row_parse_error(int row);

// The worker owning a handle copy (null for the main handle).
Svac3Worker *svac3_worker_of(Rozo3RivHandle *copy);

#endif
