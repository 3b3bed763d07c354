// Row-parallel decoding of a picture on the pool. Parsing does not read
// reconstructed samples, so it runs ahead: each patch has its own engine and
// its rows are parsed in order into a ring of CTU records, patches at once;
// the rows are reconstructed and filtered in order behind, each CTU two CTUs
// behind the row above. Every worker takes whatever task is ready, a parse
// before a reconstruction.
#include <atomic>
#include <cstring>

#include "entropy/sbac.h"
#include "recon/ctu_driver.h"
#include "stream/svac3_header_parsers.h"
#include "threads/nal_queue.h"
#include "threads/pool.h"
#include "threads/svac3d_handle.h"

namespace {

std::atomic<int> g_fault_row{-1};

// Spins on a gate this long before it sleeps: the row above is usually a
// fraction of a CTU away.
constexpr int kSpins = 2000;

void publish(Svac3RowGate &g, int32_t value)
{
    g.progress.store(value, std::memory_order_seq_cst);
    if (g.waiting.load(std::memory_order_seq_cst) != 0) {
        pthread_mutex_lock(&g.mutex);
        pthread_cond_broadcast(&g.cond);
        pthread_mutex_unlock(&g.mutex);
    }
}

// What a row may do at CTU col given the progress p of the row above:
// 1 go on, 0 wait, -1 give up (the row above gave up before col + 2). A row
// that gave up after k CTUs still lets the row below go up to k - 2, so
// where each row stops does not depend on timing.
int above_allows(int32_t p, int col)
{
    if (p >= col + 2) {
        return 1;
    }
    if (p < 0) {
        return -p - 2 >= col + 2 ? 1 : -1;
    }
    return 0;
}

// Waits until the row above allows CTU col; false when it gave up too soon.
bool wait_above(Svac3RowGate &g, int col)
{
    int32_t p = g.progress.load(std::memory_order_acquire);
    for (int i = 0; i < kSpins && above_allows(p, col) == 0; i++) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        p = g.progress.load(std::memory_order_acquire);
    }
    if (above_allows(p, col) == 0) {
        pthread_mutex_lock(&g.mutex);
        g.waiting.fetch_add(1, std::memory_order_seq_cst);
        while (above_allows(p = g.progress.load(std::memory_order_seq_cst), col) == 0) {
            pthread_cond_wait(&g.cond, &g.mutex);
        }
        g.waiting.fetch_sub(1, std::memory_order_seq_cst);
        pthread_mutex_unlock(&g.mutex);
    }
    return above_allows(p, col) > 0;
}

// The engine restarts on the patch data as the patch decoder starts it: after
// the byte-aligned patch header, up to the end of the unit.
void restart_engine(Rozo3RivHandle *c)
{
    SbacEngine *e = c->sbac;
    svac3_sbac_ctx_init(e);
    const int32_t pos = Svac3BsBytePos(&c->bs);
    const int32_t size = c->bs.size > pos ? c->bs.size : pos;
    svac3_sbac_set_data(e, c->bs.data + pos, c->bs.data + size);
    e->pred_qp = c->patch.patch_qp;
    e->dqp_count = 0;
    dec_sbac_init(e);
}

Svac3CtuRecord *ring_row(Svac3WorkerPool *pool, int row)
{
    return pool->ring + (size_t)pool->row_slot[row] * (size_t)pool->columns;
}

// Parses one row of patch p into its ring row (false: the row failed: a CTU
// did not parse, or the patch ended inside the row).
bool parse_row(Svac3WorkerPool *pool, Svac3Worker *w, int p, int row)
{
    Rozo3RivHandle *c = w->copy;
    Svac3PatchRows &pr = pool->patches[p];
    c->patch = pr.header;
    c->sbac = &pool->engines[p].e;
    if (row == pr.first_row) {
        c->bs = pr.bs;
        restart_engine(c);
    }
    Svac3CtuRecord *ctus = ring_row(pool, row);
    const int width = pool->width;
    bool ok = true;
    Svac3DpbEntry *cur = c->frame.cur;
    if (cur) {
        w->parse_picture = *cur;
        memset(w->cu_stat, 0, sizeof(w->cu_stat));
        w->parse_picture.cu_stat = cur->cu_stat ? w->cu_stat : nullptr;
        c->frame.cur = &w->parse_picture;
    }
    for (int i = 0; i < width && ok; i++) {
        Svac3CtuRecord *ctu = &ctus[i];
        svac3_ctu_set_position(ctu, i, row);
        update_ctu(c, ctu);
        uint32_t ret = parse_ctu(c, ctu);
        if (row == g_fault_row.load() && i == width / 2) {
            ret = SVAC3D_ERR_CU;
        }
        ok = ret == 0 && !(ctu->end_of_patch && i + 1 < width);
    }
    c->frame.cur = cur;
    if (cur && cur->cu_stat) {
        // Several patches' rows may be parsed at once: sums, in any order.
        for (int i = 0; i < SVAC3D_CU_STAT_NUM; i++) {
            if (w->cu_stat[i]) {
                __atomic_fetch_add(&cur->cu_stat[i], w->cu_stat[i], __ATOMIC_RELAXED);
            }
        }
    }
    return ok;
}

// Reconstructs and filters one parsed row behind the row above. With several
// patches a refused CTU gives the row up there (and the rows below give up
// where they would need it); with one, the CTU is left as it stands.
void recon_row(Svac3WorkerPool *pool, Rozo3RivHandle *c, int row)
{
    c->patch = pool->patches[pool->row_patch[row]].header;
    Svac3CtuRecord *ctus = ring_row(pool, row);
    Svac3RowGate &own = pool->gates[row];
    const int width = pool->width;
    for (int i = 0; i < width; i++) {
        if (row > 0 && !wait_above(pool->gates[row - 1], i)) {
            pool->main_abort.store(1);
            publish(own, -(i + 2));
            return;
        }
        Svac3CtuRecord *ctu = &ctus[i];
        uint32_t ret = decode_ctu(c, ctu);
        if (pool->stop_on_error) {
            if (ret == SVAC3D_OK) {
                ret = filter_ctu(c, ctu);
            }
            if (ret != SVAC3D_OK) {
                pool->main_abort.store(1);
                publish(own, -(i + 2));
                return;
            }
        } else {
            // A refused CTU is still filtered: its deblocking and the SAO it
            // owes the CTUs behind it do not depend on its own records.
            const uint32_t filtered = filter_ctu(c, ctu);
            if (ret == SVAC3D_OK) {
                ret = filtered;
            }
            if (ret != SVAC3D_OK) {
                pool->damaged.store(1);
            }
        }
        publish(own, i + 1 < width ? i + 1 : SVAC3_ROW_DONE + width);
    }
}

struct Task {
    enum Kind { kNone, kParse, kRecon } kind = kNone;
    int patch = -1, row = -1;
};

// Under the scheduler mutex: the next row of a patch where a ring row is
// free for it, else the next row to reconstruct once it is parsed. The
// first patch with rows left to parse holds the rows the reconstruction
// needs next: it may take the last free ring row, the patches below it only
// while more than one per worker are free.
Task pick(Svac3WorkerPool *pool)
{
    Task t;
    bool front = true;
    for (int p = 0; p < pool->patch_count && pool->free_count > 0; p++) {
        Svac3PatchRows &pr = pool->patches[p];
        if (pr.next_row >= pr.end_row || pr.next_row >= pool->abort_row) {
            continue;
        }
        const bool fits = front || pool->free_count > pool->thread_count;
        front = false;
        if (pr.busy || !fits) {
            continue;
        }
        pr.busy = 1;
        pool->row_slot[pr.next_row] = pool->free_rows[--pool->free_count];
        t.kind = Task::kParse;
        t.patch = p;
        t.row = pr.next_row;
        return t;
    }
    const int end = pool->abort_row < pool->rows ? pool->abort_row : pool->rows;
    if (pool->next_recon < end && pool->row_state[pool->next_recon] == 1) {
        t.kind = Task::kRecon;
        t.row = pool->next_recon++;
    }
    return t;
}

bool all_taken(const Svac3WorkerPool *pool)
{
    const int end = pool->abort_row < pool->rows ? pool->abort_row : pool->rows;
    return pool->next_recon >= end;
}

void complete(Svac3WorkerPool *pool, const Task &t, bool ok)
{
    if (t.kind == Task::kParse) {
        Svac3PatchRows &pr = pool->patches[t.patch];
        pr.busy = 0;
        pr.next_row++;
        pool->row_state[t.row] = ok ? 1 : 2;
        if (!ok) {
            pool->main_abort.store(1);
            if (t.row < pool->abort_row) {
                pool->abort_row = t.row;
            }
            pr.next_row = pr.end_row;
        }
    }
    if (t.kind == Task::kRecon || !ok) {
        pool->free_rows[pool->free_count++] = pool->row_slot[t.row];
    }
}

// One job per worker: tasks until every row to reconstruct has been taken.
int64_t PipelineJob(void *arg, int32_t)
{
    Rozo3RivHandle *copy = static_cast<Rozo3RivHandle *>(arg);
    Svac3WorkerPool *pool = copy->pool;
    pthread_mutex_lock(&pool->sched_mutex);
    for (;;) {
        const Task t = pick(pool);
        if (t.kind == Task::kNone) {
            if (all_taken(pool)) {
                break;
            }
            pthread_cond_wait(&pool->sched_cond, &pool->sched_mutex);
            continue;
        }
        pthread_mutex_unlock(&pool->sched_mutex);
        bool ok = true;
        if (t.kind == Task::kParse) {
            ok = parse_row(pool, svac3_worker_of(copy), t.patch, t.row);
        } else {
            recon_row(pool, copy, t.row);
        }
        pthread_mutex_lock(&pool->sched_mutex);
        complete(pool, t, ok);
        pthread_cond_broadcast(&pool->sched_cond);
    }
    pthread_mutex_unlock(&pool->sched_mutex);
    return 0;
}

bool is_patch_unit(int t) { return t == 1 || t == 2 || t == 4 || t == 12 || t == 14 || t == 17 || t == 18; }

// Adds the patch (header, reader after it) if it starts where the rows so far
// end; false when it does not.
bool add_patch(Svac3WorkerPool *pool, const Svac3PatchHeader &hd, const Svac3BitReader &bs, int patch_rows)
{
    const int first = pool->patch_count ? pool->patches[pool->patch_count - 1].end_row : 0;
    if (hd.first_lcu_x != 0 || hd.first_lcu_y != first || patch_rows <= 0 || first >= pool->rows) {
        return false;
    }
    Svac3PatchRows &pr = pool->patches[pool->patch_count];
    pr.header = hd;
    pr.bs = bs;
    pr.first_row = first;
    pr.end_row = first + patch_rows < pool->rows ? first + patch_rows : pool->rows;
    pr.next_row = first;
    pr.busy = 0;
    for (int r = pr.first_row; r < pr.end_row; r++) {
        pool->row_patch[r] = pool->patch_count;
    }
    pool->patch_count++;
    return true;
}

// The patches of the queue after the first (whose header the handle holds):
// each unit opened and its header read here, in queue order, each patch
// starting where the one before ends. The handle's patch, reader and unit
// header are left as the first patch set them.
void collect_queue_patches(Rozo3RivHandle *h, Svac3WorkerPool *pool, int patch_rows)
{
    const Svac3PatchHeader first_header = h->patch;
    const Svac3BitReader first_bs = h->bs;
    const Svac3NalHeader first_nal = h->nal;
    Svac3NalQueue &q = h->queue;
    for (int k = q.replay_pos + 1; k < q.count; k++) {
        if (!is_patch_unit(q.nal_type[k])) {
            continue;
        }
        svac3_queue_open_entry(h, k);
        if (decode_patch_header(h, &h->bs) != SVAC3D_OK || !add_patch(pool, h->patch, h->bs, patch_rows)) {
            break;
        }
        if (pool->patches[pool->patch_count - 1].end_row >= pool->rows) {
            break;
        }
    }
    h->patch = first_header;
    h->bs = first_bs;
    h->nal = first_nal;
}

// Each worker's copy takes the handle's state once per picture (everything
// but the single-thread CTU record).
void refresh_copies(Rozo3RivHandle *h, Svac3WorkerPool *pool)
{
    const size_t head =
        static_cast<size_t>(reinterpret_cast<const uint8_t *>(&h->ctu) - reinterpret_cast<const uint8_t *>(h));
    const size_t tail = head + sizeof(Svac3CtuRecord);
    for (int i = 0; i < pool->thread_count; i++) {
        uint8_t *copy = reinterpret_cast<uint8_t *>(pool->workers[i].copy);
        memcpy(copy, h, head);
        memcpy(copy + tail, reinterpret_cast<const uint8_t *>(h) + tail, sizeof(Rozo3RivHandle) - tail);
    }
}

uint32_t drive(Rozo3RivHandle *h, bool multi_patch)
{
    Svac3WorkerPool *pool = h->pool;
    if (!pool || pool->thread_count <= 0) {
        return 0xFFFFFFFFu;
    }
    const int rows = h->frame.height_in_lcu, width = h->frame.width_in_lcu;
    if (rows <= 0 || width <= 0 || rows > pool->row_done_count || width > pool->columns) {
        return 0xFFFFFFFFu;
    }
    pool->main_abort.store(0);
    pool->damaged.store(0);
    pool->rows = rows;
    pool->width = width;
    pool->patch_count = 0;
    pool->next_recon = 0;
    pool->free_count = pool->ring_rows;
    for (int i = 0; i < pool->ring_rows; i++) {
        pool->free_rows[i] = i;
    }
    pool->abort_row = rows;
    pool->stop_on_error = multi_patch ? 1 : 0;
    for (int r = 0; r < rows; r++) {
        pool->row_patch[r] = -1;
        pool->row_state[r] = 0;
        pool->gates[r].progress.store(0);
        pool->gates[r].waiting.store(0);
    }
    const int patch_rows = multi_patch ? h->sqh.patch_height_in_lcu : rows;
    if (add_patch(pool, h->patch, h->bs, patch_rows) && multi_patch) {
        collect_queue_patches(h, pool, patch_rows);
    }
    // Rows no patch covers (a patch missing, not where it belongs, or with a
    // header that failed) give up, and every row below them.
    for (int r = 0; r < rows; r++) {
        if (pool->row_patch[r] < 0) {
            pool->abort_row = r;
            pool->main_abort.store(1);
            break;
        }
        const uint8_t index = (uint8_t)pool->patches[pool->row_patch[r]].header.patch_index;
        memset(h->frame.patch_map + (size_t)r * (size_t)width, index, (size_t)width);
    }
    for (int p = 0; p < pool->patch_count; p++) {
        pool->engines[p].e = *h->sbac;  // the picture's adaptation counts
    }
    refresh_copies(h, pool);
    for (int i = 0; i < pool->thread_count; i++) {
        ThreadPoolRun(pool, PipelineJob, pool->workers[i].copy);
    }
    for (int i = 0; i < pool->thread_count; i++) {
        ThreadPoolWait(pool, pool->workers[i].copy);
    }
    if ((pool->main_abort.load() || pool->damaged.load()) && h->frame.cur) {
        h->frame.cur->error_flag[0] = 1;
    }
    return 0;
}

}  // namespace

void svac3_inject_row_parse_error(int row) { g_fault_row.store(row); }

uint32_t ParallelProcessLcus(Rozo3RivHandle *h, int)
{
    return svac3_drive_rows(h);
}

uint32_t svac3_drive_rows(Rozo3RivHandle *h) { return drive(h, false); }

uint32_t svac3_drive_patch_rows(Rozo3RivHandle *h) { return drive(h, true); }
