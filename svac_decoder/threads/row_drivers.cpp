// Row-parallel decoding of one-patch pictures: rows round robin over the
// workers, parsing handed from row to row through the one engine, and
// reconstruction and filtering two CTUs behind the row above.
#include <atomic>
#include <cstring>

#include "api/svac3d_handle.h"
#include "entropy/sbac.h"
#include "stream/ctu_driver.h"
#include "stream/svac3_header_parsers.h"
#include "threads/nal_queue.h"
#include "threads/pool.h"

namespace {

constexpr int32_t kRowDone = 10000;

std::atomic<int> g_fault_row{-1};

void publish(Svac3WorkerPool *pool, RowSyncInfo *s, int32_t value, bool final_value)
{
    pthread_mutex_lock(&s->progress_mutex);
    s->progress = value;
    pthread_cond_broadcast(&s->progress_cond);
    pthread_mutex_unlock(&s->progress_mutex);
    if (final_value) {
        pthread_mutex_lock(&pool->row_done_mutex);
        pool->row_done[s->row] = value;
        pthread_mutex_unlock(&pool->row_done_mutex);
        // A row waiting on this one may watch row_done: wake it as well.
        pthread_mutex_lock(&s->progress_mutex);
        pthread_cond_broadcast(&s->progress_cond);
        pthread_mutex_unlock(&s->progress_mutex);
    }
}

// A row job starts with its worker's abort clear and its row not yet done.
void begin_row(Svac3WorkerPool *pool, Svac3Worker *w, RowSyncInfo *s)
{
    w->abort.store(0);
    pthread_mutex_lock(&pool->row_done_mutex);
    pool->row_done[s->row] = 0;
    pthread_mutex_unlock(&pool->row_done_mutex);
}

int32_t row_done_of(Svac3WorkerPool *pool, int row)
{
    pthread_mutex_lock(&pool->row_done_mutex);
    const int32_t v = pool->row_done[row];
    pthread_mutex_unlock(&pool->row_done_mutex);
    return v;
}

void set_parsed(RowSyncInfo *s)
{
    pthread_mutex_lock(&s->parse_mutex);
    s->parsed = 1;
    pthread_cond_broadcast(&s->parse_cond);
    pthread_mutex_unlock(&s->parse_mutex);
}

// Waits until the row above has reconstructed CTU col + 2 or finished, or gave up.
void wait_above(Svac3WorkerPool *pool, RowSyncInfo *s, int col)
{
    RowSyncInfo *a = s->above;
    pthread_mutex_lock(&a->progress_mutex);
    while (a->progress < col + 2 && row_done_of(pool, s->row - 1) <= col + 2 && !a->abort.load()) {
        pthread_cond_wait(&a->progress_cond, &a->progress_mutex);
    }
    pthread_mutex_unlock(&a->progress_mutex);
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

uint32_t drive(Rozo3RivHandle *h, int first_row, int row_count, ThreadJobFxn job, bool multi_patch);

// Per CTU column of a worker, in the multi-patch job: the patch header in
// force when the CTU was parsed, and the reader the patch's data starts at.
struct PatchHeaderEntry {
    int32_t valid;
    Svac3PatchHeader header;
};
struct PatchParamEntry {
    int32_t valid;
    Svac3BitReader bs;
};
static_assert(sizeof(PatchHeaderEntry) <= SVAC3_PATCH_HDR_BYTES, "patch-header entry fits its slot");
static_assert(sizeof(PatchParamEntry) <= SVAC3_PATCH_PARAM_BYTES, "patch-parameter entry fits its slot");

PatchHeaderEntry *header_at(uint8_t *buf, int col)
{
    return reinterpret_cast<PatchHeaderEntry *>(buf + (size_t)col * SVAC3_PATCH_HDR_BYTES);
}
PatchParamEntry *param_at(uint8_t *buf, int col)
{
    return reinterpret_cast<PatchParamEntry *>(buf + (size_t)col * SVAC3_PATCH_PARAM_BYTES);
}

void save_patch(Rozo3RivHandle *c, Svac3Worker *w, int col)
{
    *header_at(w->patch_headers, col) = PatchHeaderEntry{1, c->patch};
    *param_at(w->patch_params, col) = PatchParamEntry{1, c->bs};
}

// Column `from` of (headers, params) into column `to` of the worker and into
// the copy's current records; false when the entries are not valid.
bool take_patch(Rozo3RivHandle *c, Svac3Worker *w, const uint8_t *headers, const uint8_t *params, int from, int to)
{
    const PatchHeaderEntry hd = *header_at(const_cast<uint8_t *>(headers), from);
    const PatchParamEntry pr = *param_at(const_cast<uint8_t *>(params), from);
    if (!hd.valid || !pr.valid) {
        return false;
    }
    *header_at(w->patch_headers, to) = hd;
    *param_at(w->patch_params, to) = pr;
    c->patch = hd.header;
    c->bs = pr.bs;
    return true;
}

bool is_patch_unit(int t) { return t == 1 || t == 2 || t == 4 || t == 12 || t == 14 || t == 17 || t == 18; }

// The next patch unit after queue entry `after`: its header decoded into the
// copy. The units between patches were decoded on the caller's thread before
// the rows started. -1 when no patch unit is left, -2 when its header failed.
int next_patch(Rozo3RivHandle *c, int after)
{
    for (int k = after + 1; k < c->queue.count; k++) {
        if (!is_patch_unit(c->queue.nal_type[k])) {
            continue;
        }
        svac3_queue_open_entry(c, k);
        return decode_patch_header(c, &c->bs) == SVAC3D_OK ? k : -2;
    }
    return -1;
}

// Parses the row's CTUs, each under the patch it belongs to (false: give up).
bool parse_patch_row(Rozo3RivHandle *c, Svac3Worker *w, RowSyncInfo *s)
{
    const int width = c->frame.width_in_lcu;
    for (int j = 0; j < width; j++) {
        Svac3CtuRecord *ctu = &w->row_ctus[j];
        const int here = w->row_start + j;
        const Svac3CtuRecord *prev = j > 0 ? &w->row_ctus[j - 1] : (s->row > 0 ? &s->above_ctus[width - 1] : nullptr);
        bool new_patch = false;
        if (!prev) {
            // The picture's first CTU: the patch the caller's thread opened.
            if (c->patch.first_lcu_addr != 0) {
                return false;
            }
            ctu->nal_index = c->queue.replay_pos;
            save_patch(c, w, 0);
            new_patch = true;
        } else if (!prev->end_of_patch) {
            const bool ok = j > 0 ? take_patch(c, w, w->patch_headers, w->patch_params, j - 1, j)
                                  : take_patch(c, w, s->above_headers, s->above_params, width - 1, 0);
            if (!ok) {
                return false;
            }
            ctu->nal_index = prev->nal_index;
        } else {
            if (j > 0) {
                return false;  // a patch cannot start inside a row
            }
            const int k = next_patch(c, prev->nal_index);
            if (k == -2) {
                return false;
            }
            if (k == -1) {
                // No patch left: the CTU stays in the patch of the row above.
                if (!take_patch(c, w, s->above_headers, s->above_params, width - 1, 0)) {
                    return false;
                }
                ctu->nal_index = prev->nal_index;
            } else {
                if (c->patch.first_lcu_addr != here) {
                    return false;
                }
                ctu->nal_index = k;
                save_patch(c, w, 0);
                new_patch = true;
            }
        }
        svac3_ctu_set_position(ctu, j, s->row);
        if (new_patch) {
            restart_engine(c);
        }
        update_ctu(c, ctu);
        if (parse_ctu(c, ctu) != SVAC3D_OK) {
            return false;
        }
    }
    return true;
}

}  // namespace

void svac3_inject_row_parse_error(int row) { g_fault_row.store(row); }

int64_t MultPatchRowJob(void *arg, int32_t)
{
    Rozo3RivHandle *copy = static_cast<Rozo3RivHandle *>(arg);
    Svac3Worker *w = svac3_worker_of(copy);
    Svac3WorkerPool *pool = copy->pool;
    RowSyncInfo *s = w->sync;
    const int width = copy->frame.width_in_lcu;
    const int32_t final_progress = kRowDone + width;
    begin_row(pool, w, s);
    const auto give_up = [&]() {
        w->abort.store(1);
        s->abort.store(1);
        publish(pool, s, final_progress, true);
        return int64_t(0);
    };
    if (w->row_start % width != 0 || w->row_end != w->row_start + width || s->row < 0 ||
        s->row >= copy->frame.height_in_lcu) {
        return give_up();
    }
    for (int v = 0; v < width; v++) {
        s->col = v;
        if (s->row > 0) {
            // At column 0 this is also the parse hand-off: the row above has
            // parsed its whole row before it publishes any progress.
            if (!s->abort.load() && !s->above->abort.load()) {
                wait_above(pool, s, v);
            }
            if (s->abort.load() || s->above->abort.load()) {
                return give_up();
            }
        }
        if (v == 0 && !parse_patch_row(copy, w, s)) {
            return give_up();
        }
        Svac3CtuRecord *ctu = &w->row_ctus[v];
        if (ctu->rx < 0 || ctu->rx >= width || ctu->ry < 0 || ctu->ry >= copy->frame.height_in_lcu) {
            return give_up();
        }
        const PatchHeaderEntry *hd = header_at(w->patch_headers, v);
        if (!hd->valid) {
            return give_up();
        }
        copy->patch = hd->header;
        uint32_t ret = decode_ctu(copy, ctu);
        if (ret == SVAC3D_OK) {
            ret = filter_ctu(copy, ctu);
        }
        if (ret != SVAC3D_OK) {
            return give_up();
        }
        publish(pool, s, v + 1 < width ? v + 1 : final_progress, v + 1 >= width);
    }
    return 0;
}

uint32_t ThreadParseLcuRow(Rozo3RivHandle *copy, int /*row_start*/, Svac3CtuRecord *ctus, int row)
{
    Svac3Worker *w = svac3_worker_of(copy);
    RowSyncInfo *s = w->sync;
    const int width = copy->frame.width_in_lcu;
    if (row == copy->patch.first_lcu_y) {
        restart_engine(copy);
    }
    for (int i = 0; i < width; i++) {
        Svac3CtuRecord *ctu = &ctus[i];
        svac3_ctu_set_position(ctu, i, row);
        update_ctu(copy, ctu);
        uint32_t ret = parse_ctu(copy, ctu);
        if (row == g_fault_row.load() && i == width / 2) {
            ret = SVAC3D_ERR_CU;
        }
        if (ret != 0 || (ctu->end_of_patch && i + 1 < width)) {
            // The abort is visible before the hand-off: the row below must
            // give up, not parse on from where this row failed.
            w->abort.store(1);
            s->abort.store(1);
            set_parsed(s);
            return ret;
        }
    }
    if (row + 1 < copy->pool->end_row) {
        set_parsed(s);
    }
    return 0;
}

int64_t LcuRowJob(void *arg, int32_t)
{
    Rozo3RivHandle *copy = static_cast<Rozo3RivHandle *>(arg);
    Svac3Worker *w = svac3_worker_of(copy);
    Svac3WorkerPool *pool = copy->pool;
    RowSyncInfo *s = w->sync;
    const int width = copy->frame.width_in_lcu;
    const int32_t final_progress = kRowDone + width;
    begin_row(pool, w, s);
    const bool first_row = s->row == pool->top_row;
    for (int i = 0; i < width; i++) {
        s->col = i;
        if (i == 0) {
            if (!first_row) {
                RowSyncInfo *a = s->above;
                pthread_mutex_lock(&a->parse_mutex);
                while (!a->parsed && !(2 < row_done_of(pool, s->row - 1)) && !a->abort.load()) {
                    pthread_cond_wait(&a->parse_cond, &a->parse_mutex);
                }
                a->parsed = 0;
                pthread_mutex_unlock(&a->parse_mutex);
                if (a->abort.load()) {
                    s->abort.store(1);
                    w->abort.store(1);
                    set_parsed(s);
                    publish(pool, s, final_progress, true);
                    return -1;
                }
            }
            if (ThreadParseLcuRow(copy, w->row_start, w->row_ctus, s->row) != 0) {
                publish(pool, s, final_progress, true);
                return -1;
            }
        } else {
            publish(pool, s, i, false);
        }
        if (!first_row) {
            wait_above(pool, s, i);
        }
        if (!s->abort.load()) {
            Svac3CtuRecord *ctu = &w->row_ctus[i];
            // A refused CTU is still filtered: its deblocking and the SAO it
            // owes the CTUs behind it do not depend on its own records.
            uint32_t ret = decode_ctu(copy, ctu);
            const uint32_t filtered = filter_ctu(copy, ctu);
            if (ret == 0) {
                ret = filtered;
            }
            if (ret != 0) {
                pool->damaged.store(1);  // the CTU is left as it stands; the row goes on
            }
        }
    }
    publish(pool, s, final_progress, true);
    return s->abort.load() ? -1 : 0;
}

uint32_t ParallelProcessLcus(Rozo3RivHandle *h, int lcu_count)
{
    const int width = h->frame.width_in_lcu;
    return svac3_drive_rows(h, 0, width > 0 ? lcu_count / width : 0);
}

uint32_t svac3_drive_rows(Rozo3RivHandle *h, int first_row, int row_count)
{
    return drive(h, first_row, row_count, LcuRowJob, false);
}

uint32_t svac3_drive_patch_rows(Rozo3RivHandle *h) { return drive(h, 0, h->frame.height_in_lcu, MultPatchRowJob, true); }

namespace {

uint32_t drive(Rozo3RivHandle *h, int first_row, int row_count, ThreadJobFxn job, bool multi_patch)
{
    Svac3WorkerPool *pool = h->pool;
    if (!pool || pool->thread_count <= 0) {
        return 0xFFFFFFFFu;
    }
    const int T = pool->thread_count;
    const int width = h->frame.width_in_lcu;
    pool->top_row = first_row;
    pool->end_row = first_row + row_count;
    const int first_ctu = first_row * width;
    const int lcu_count = (first_row + row_count) * width;
    pool->main_abort.store(0);
    pool->damaged.store(0);
    for (int i = 0; i < T; i++) {
        pool->workers[i].in_flight.store(0);
        pool->workers[i].abort.store(0);
        pool->workers[i].sync->abort.store(0);
    }
    pthread_mutex_lock(&pool->row_done_mutex);
    memset(pool->row_done, 0, sizeof(int32_t) * (size_t)pool->row_done_count);
    pthread_mutex_unlock(&pool->row_done_mutex);
    bool failed = false;
    int w = pool->round_robin;
    for (int row_start = first_ctu; row_start < lcu_count; row_start += width) {
        const int p = w;
        w = (w + 1) % T;
        Svac3Worker &wk = pool->workers[w];
        RowSyncInfo *s = wk.sync;
        if (row_start < first_ctu + T * width) {
            // First row of this picture on this worker: refresh its state
            // (everything but the single-thread CTU record).
            const size_t head = offsetof(Rozo3RivHandle, ctu);
            const size_t tail = head + sizeof(Svac3CtuRecord);
            memcpy(reinterpret_cast<uint8_t *>(wk.copy), h, head);
            memcpy(reinterpret_cast<uint8_t *>(wk.copy) + tail, reinterpret_cast<const uint8_t *>(h) + tail,
                   sizeof(Rozo3RivHandle) - tail);
        }
        s->above = pool->workers[p].sync;
        if (multi_patch) {
            s->above_ctus = pool->workers[p].row_ctus;
            s->above_headers = pool->workers[p].patch_headers;
            s->above_params = pool->workers[p].patch_params;
        }
        wk.row_start = row_start;
        wk.row_end = row_start + width;
        pthread_mutex_lock(&s->progress_mutex);
        s->progress = -1;
        pthread_mutex_unlock(&s->progress_mutex);
        pthread_mutex_lock(&s->parse_mutex);
        s->parsed = 0;
        pthread_mutex_unlock(&s->parse_mutex);
        if (wk.abort.load()) {
            pool->main_abort.store(1);
            break;
        }
        s->row = row_start / width;
        s->col = 0;
        s->abort.store(0);
        ThreadPoolRun(pool, job, wk.copy);
        wk.in_flight.store(1);
        Svac3Worker &next = pool->workers[(w + 1) % T];
        if (next.in_flight.load()) {
            next.in_flight.store(0);
            if (ThreadPoolWait(pool, next.copy) != 0) {
                // A row that gave up aborts the picture however the driver learns of it.
                pool->main_abort.store(1);
                failed = true;
            }
        }
        if (failed || wk.abort.load()) {
            pool->main_abort.store(1);
            break;
        }
    }
    for (int k = 0; k < T; k++) {
        w = (w + 1) % T;
        Svac3Worker &next = pool->workers[(w + 1) % T];
        if (next.in_flight.load()) {
            next.in_flight.store(0);
            if (ThreadPoolWait(pool, next.copy) != 0) {
                pool->main_abort.store(1);
            }
        }
    }
    // A row that gave up after the checks above (the multi-patch job
    // returns 0 then) still aborts the picture, whenever it did.
    for (int k = 0; k < T; k++) {
        if (pool->workers[k].abort.load()) {
            pool->main_abort.store(1);
        }
    }
    pool->round_robin = w;
    pool->last_ctu = &pool->workers[w].row_ctus[width - 1];
    if ((pool->main_abort.load() || pool->damaged.load()) && h->frame.cur) {
        h->frame.cur->error_flag[0] = 1;
    }
    return 0;
}

}  // namespace
