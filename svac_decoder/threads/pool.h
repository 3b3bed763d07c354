// Worker pool of thread mode: the decoders' worker pool with the per-worker
// resources of the row jobs. Everything here comes from the runtime heap, not
// the caller's allocator.
#ifndef CORVANEX_SVAC3_POOL_H
#define CORVANEX_SVAC3_POOL_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "codec_common/worker_pool.h"
#include "common/svac3d_sbac.h"
#include "stream/svac3_bitreader.h"
#include "stream/svac3_dpb_entry.h"
#include "stream/svac3_headers.h"
#include "svac3d.h"
#include "threads/svac3d_threads_api.h"

struct Rozo3RivHandle;
struct Svac3CtuRecord;

constexpr int SVAC3_MAX_WORKERS = 5;
// Rows of CTU records the pipeline keeps per worker: parsed rows wait in
// them until they are reconstructed. As many rows as there are workers are
// kept for the patch parsed furthest up; the others take rows only beyond
// them, so the rows the reconstruction needs next can always be parsed.
constexpr int SVAC3_RING_ROWS_PER_WORKER = 3;

// Published progress of one CTU row: CTUs reconstructed and filtered, with a
// condition that is signalled only when somebody waits.
struct Svac3RowGate {
    std::atomic<int32_t> progress;  // 0..width, SVAC3_ROW_DONE + width when done, -(k + 2) given up after k
    std::atomic<int32_t> waiting;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint8_t mutex_ok, cond_ok;
    uint8_t gap[64];  // no cache line holds two rows' progress
};

// A patch's engine, apart from the next one's cache lines: the patches'
// parsers write theirs at every bin.
struct Svac3PatchEngine {
    SbacEngine e;
    uint8_t gap[64];
};
constexpr int32_t SVAC3_ROW_DONE = 10000;

// One patch of the picture being decoded: full-width CTU rows
// [first_row, end_row), parsed in order through its own engine.
struct Svac3PatchRows {
    Svac3PatchHeader header;
    Svac3BitReader bs;             // at the byte after the patch header
    int32_t first_row, end_row;
    int32_t next_row;              // next row to parse
    uint8_t busy;                  // a worker parses one of its rows
};

// What a worker owns besides its pool thread.
struct Svac3Worker {
    Rozo3RivHandle *copy;          // private decoder state
    // While it parses, its copy's current picture is this one, the same but
    // for the CU counters: they gather here and reach the picture once per row.
    Svac3DpbEntry parse_picture;
    uint32_t cu_stat[SVAC3D_CU_STAT_NUM];
};

// The pool's threads and job records, then the picture pipeline the workers
// share: rows are parsed into a ring of CTU records (each patch by one worker
// at a time) and reconstructed and filtered in a wavefront behind.
struct Svac3WorkerPool : ThreadPool {
    Svac3Worker workers[SVAC3_MAX_WORKERS];
    std::atomic<int32_t> main_abort;
    std::atomic<uint32_t> damaged;  // a CTU failed in some worker this picture
    int32_t row_done_count;         // rows the per-row arrays hold
    int32_t columns;                // CTU records per ring row
    int32_t ring_rows;
    Svac3CtuRecord *ring;           // ring_rows x columns
    int32_t *free_rows;             // ring rows not in use (free_count of them)
    int32_t *row_slot;              // per CTU row: its ring row
    Svac3PatchEngine *engines;      // one per patch
    Svac3PatchRows *patches;
    Svac3RowGate *gates;            // per CTU row
    int32_t *row_patch;             // per CTU row: its patch, -1 none
    uint8_t *row_state;             // per CTU row: 0 waiting, 1 parsed, 2 parse failed
    // Under sched_mutex:
    pthread_mutex_t sched_mutex;
    pthread_cond_t sched_cond;
    uint8_t sched_mutex_ok, sched_cond_ok;
    int32_t rows, width, patch_count;
    int32_t next_recon;             // lowest row no worker has taken for reconstruction
    int32_t abort_row;              // rows from here on are not reconstructed
    int32_t free_count;
    uint8_t stop_on_error;          // a refused CTU gives its row up (several patches)
};

// Heap blocks aligned to 32 with the raw pointer and size stored before them.
void *svac3_heap_alloc(size_t size);
void svac3_heap_free(void *p);

// The picture's CTU rows on the pool: one patch whose header the handle
// holds, or every patch of the queue from its replay position. 0, or -1
// without a pool; a row that gave up shows in main_abort.
uint32_t svac3_drive_rows(Rozo3RivHandle *h);
uint32_t svac3_drive_patch_rows(Rozo3RivHandle *h);

// Test seam: the parse of the given CTU row fails halfway (-1: none).
void svac3_inject_row_parse_error(int row);

// The worker owning a handle copy (null for the main handle).
Svac3Worker *svac3_worker_of(Rozo3RivHandle *copy);

#endif
