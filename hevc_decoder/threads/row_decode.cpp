// Row wavefront on the worker pool: the ring of parsed rows, the dispatch of
// row jobs and their two-CTB lag behind the row above.
#include "threads/row_decode.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bounded.h"
#include "entropy/cabac.h"
#include "entropy/ctu.h"
#include "codec_common/worker_pool.h"
#include "recon/ctu_recon.h"
#include "stream/frame.h"
#include "threads/h265d_handle.h"

namespace {

// Rows parsed ahead of the pool: up to four being reconstructed plus the one
// being parsed.
constexpr int kRingRows = HEVC_POOL_THREADS + 1;
// Row jobs in flight: every ring slot of both pictures may be queued, so the
// calling thread blocks only on a slot it must reuse.
constexpr int kJobRecords = 2 * kRingRows;
// Slice states of the segments whose rows may still be in flight.
constexpr int kSliceStates = 32;

constexpr int kMaxEntryPoints = 1024;
constexpr uint32_t kMaxEpb = 1u << 16;

struct PicSet;

struct RowJob {
    PicSet *ps;
    CtbRecord *ctbs;        // one record per CTB column
    int32_t row, c0, c1;    // the CTBs [c0, c1) of CTB row `row`
    int32_t rightCol;       // end column of the row inside its tile
    bool inFlight;
    // Rows parsed here as well: the row's place in its slice segment and the
    // first byte of its substream (null for the segment's first row).
    bool parse;
    int32_t segRow;
    const uint8_t *start;
    const SliceState *slice;
};

// Parse outcome of a row parsed on the pool.
enum { ROW_PARSING = 0, ROW_PARSED, ROW_ENDED, ROW_FAILED, ROW_ABORTED };
// What the rows below may build on.
enum { ROW_PENDING = 0, ROW_GO_ON, ROW_FINAL, ROW_DROPPED };

struct RowOutcome {
    int32_t good;        // CTBs parsed without failure
    uint32_t error;
    const uint8_t *next; // first byte after the row's arithmetic code
    CabacEngine engine;  // the engine after the row
    uint8_t store[HEVC_WPP_STORE_BYTES];
    int32_t storeCtbAddrRs, storeSliceAddr;
};

// What one CTB row tells the rows below, written only by the row's own job
// (or by the calling thread while no job of the row is in flight) and read
// without a lock. A change is published by bumping `seq`, the word a waiter
// sleeps on; the kernel is entered only when some row is asleep on it.
struct alignas(64) RowSync {
    std::atomic<int32_t> cols;     // CTBs reconstructed and filtered, from the picture's left edge
    std::atomic<int32_t> parsed;   // CTBs parsed (rows parsed on the pool)
    std::atomic<int32_t> state;    // ROW_PARSING ..
    std::atomic<int32_t> commit;   // ROW_PENDING ..
    std::atomic<int32_t> seq;
    std::atomic<int32_t> sleepers;
};
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "the futex word is a plain 32-bit integer");

// What a picture on the pool owns while its rows run: the context its row
// jobs reconstruct with (a copy of the handle's, with the picture's own maps,
// so the next picture may be set up and parsed meanwhile), its ring of parsed
// rows, the rows' progress and outcomes and the copies of its slice states.
struct PicSet {
    H265ThreadState *ts;
    H265ReconCtx *ctx;
    RowJob slots[kRingRows];
    RowSync *sync;
    RowOutcome *rows;
    SliceState *sliceStates;
    int32_t sliceNext;
    // Set when the picture starts: its DPB slot, geometry and the slots its
    // slices reference.
    int32_t dpbSlot;
    int32_t widthInCtbs, heightInCtbs, ctbLog2, height;
    uint32_t refMask;
    bool reuseWait;  // its rows write an entry the picture before reads: they start once it is final
    // The tail of a picture whose CTBs are all parsed: the caller's
    // declaration and the reconstruction of the last CTB each take one; the
    // second runs the bottom border and marks the picture final (`done.cols`).
    std::atomic<int32_t> gate;
    RowSync done;
    std::atomic<int32_t> readers;  // row jobs of the next picture reading this record
    // The picture that was finishing when this one started (the only one its
    // rows may wait for), its DPB slot, and whether it is known to be final.
    PicSet *waitSet;
    int32_t waitSlot;
    std::atomic<int32_t> waitDone;
};

}  // namespace

struct TaskLogBuffer {
    std::vector<std::pair<int32_t, std::string>> lines;
};

struct H265ThreadState {
    V265UvuHandle *h;
    ThreadPool pool;
    H265TaskCtx workers[HEVC_POOL_THREADS];
    int32_t ringCols;
    int32_t rowCapacity;
    // Two pictures at most: the one being parsed (cur) and the one before,
    // whose rows may still finish (tail). The handle's maps belong to cur;
    // `spare` holds the other set.
    PicSet sets[2];
    PicSet *cur;
    std::atomic<PicSet *> tail;
    // The next picture takes a DPB entry the tail reads: its rows wait for the tail.
    bool reuseWait;
    FrameParam spare;
    void *spareBlocks[24];
    int32_t spareCount;
    // The picture on the pool, null when it is decoded on the calling thread.
    const DpbEntry *picture;
    int32_t sliceCount;
    int32_t pooledPictures, sequentialPictures;
    int32_t rowsParsedOnPool;
    int32_t overlapped;
    bool noOverlap;  // test seam: every picture finished before the call goes on
    // The span being parsed: CTBs [pendC0, pendC1) of row pendRow (-1: none).
    int32_t pendRow, pendC0, pendC1, pendRight;
    // Rows parsed on the pool: per ring slot the parsing task with its engine,
    // wavefront store, PCM buffer, held messages and CU counters; per row the outcome.
    H265TaskCtx parseTasks[kRingRows];
    TaskLogBuffer *logs[kRingRows];
    uint32_t cuStat[kRingRows][18];
    uint32_t entryPoints[kMaxEntryPoints];
    int32_t entryCount;
    uint32_t *epb;
    uint32_t epbCount;
    // Jobs in flight, oldest first.
    RowJob *fifo[kJobRecords];
    int32_t fifoCount;
};

namespace {

// Spins before sleeping: the row above is usually one CTB away from what a
// row waits for, shorter than a trip through the scheduler.
constexpr int kSpins = 512;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int32_t *FutexWord(std::atomic<int32_t> *a)
{
    return reinterpret_cast<int32_t *>(a);
}

// Makes the row's last stores visible to its waiters and wakes the sleeping ones.
void Publish(RowSync *r)
{
    r->seq.fetch_add(1, std::memory_order_seq_cst);
    if (r->sleepers.load(std::memory_order_seq_cst) != 0) {
        syscall(SYS_futex, FutexWord(&r->seq), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
}

// Waits until done(row) holds. A publication between the check and the sleep
// changes `seq`, so the sleep returns at once (the kernel compares it).
template <typename Done>
void WaitRow(RowSync *r, Done done)
{
    for (int32_t spin = 0;; spin++) {
        const int32_t seen = r->seq.load(std::memory_order_acquire);
        if (done(r)) {
            return;
        }
        if (spin < kSpins) {
            CpuRelax();
            continue;
        }
        r->sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (r->seq.load(std::memory_order_seq_cst) == seen && !done(r)) {
            syscall(SYS_futex, FutexWord(&r->seq), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        }
        r->sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
}

void WaitProgress(PicSet *ps, int32_t row, int32_t need)
{
    WaitRow(&ps->sync[row], [need](const RowSync *r) { return r->cols.load(std::memory_order_acquire) >= need; });
}

void PublishProgress(PicSet *ps, int32_t row, int32_t done)
{
    ps->sync[row].cols.store(done, std::memory_order_release);
    Publish(&ps->sync[row]);
}

// The parse of the row has reached `need` CTBs or has stopped.
void WaitAboveParsed(PicSet *ps, int32_t row, int32_t need)
{
    WaitRow(&ps->sync[row], [need](const RowSync *r) {
        return r->parsed.load(std::memory_order_acquire) >= need ||
               r->state.load(std::memory_order_acquire) != ROW_PARSING;
    });
}

void WaitAboveCommitted(PicSet *ps, int32_t row)
{
    WaitRow(&ps->sync[row], [](const RowSync *r) { return r->commit.load(std::memory_order_acquire) != ROW_PENDING; });
}

// The picture's tail: the bottom border (the rows padded their sides and the
// top as they finished) and the motion records its rows took, cleared for
// the picture that uses these maps next. Then the picture is final.
void FinishPicture(PicSet *ps)
{
    H265ReconCtx *c = ps->ctx;
    ExtendFrameEdge(c, false);
    const FrameParam *f = &c->frame;
    const uint32_t region = (uint32_t)(1u << ps->ctbLog2) / 4 * f->widthIn4;
    for (int32_t row = 0; row < ps->heightInCtbs; row++) {
        const uint32_t used = f->bandProgress[row] < region ? f->bandProgress[row] : region;
        if (used != 0) {
            memset(f->motionMap + (size_t)row * region * sizeof(MotionRecord), 0, used * sizeof(MotionRecord));
        }
    }
    ps->done.cols.store(1, std::memory_order_release);
    Publish(&ps->done);
}

void PassGate(PicSet *ps)
{
    if (ps->gate.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FinishPicture(ps);
    }
}

// Reconstruction and filtering of CTBs [c0, c1) of a row, each once the row
// above has finished the CTB above and to the right (or its part of the tile).
void WaitTailFinal(PicSet *ps);

void ReconstructSpan(PicSet *ps, H265TaskCtx *t, const RowJob *j, int32_t c0, int32_t c1)
{
    t->h = ps->ctx;
    if (ps->reuseWait && c0 < c1) {
        WaitTailFinal(ps);
    }
    for (int32_t c = c0; c < c1; c++) {
        if (j->row > 0) {
            WaitProgress(ps, j->row - 1, c + 2 < j->rightCol ? c + 2 : j->rightCol);
        }
        CtbRecord *ctb = &j->ctbs[c];
        DecodeCTU(ps->ctx, ctb);
        SaveCTU(t, ctb);
        FilterCTU(ps->ctx, ctb, t->padRows);
        PublishProgress(ps, j->row, c + 1);
        // Every other CTB precedes the last one (rows two CTBs behind the row
        // above, tiles one after the other).
        if (j->row == ps->heightInCtbs - 1 && c == ps->widthInCtbs - 1) {
            PassGate(ps);
        }
    }
}

// Parses one wavefront row with the slot's own engine, two CTBs behind the
// parse of the row above. Returns the CTBs to reconstruct.
int32_t ParseRow(PicSet *ps, const RowJob *j)
{
    H265ThreadState *ts = ps->ts;
    V265UvuHandle *h = ts->h;
    const int32_t k = j->row % kRingRows;
    H265TaskCtx *t = &ts->parseTasks[k];
    RowOutcome *out = &ps->rows[j->row];
    RowSync *sync = &ps->sync[j->row];
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    const int32_t W = (int32_t)sps->PicWidthInCtbsY;
    if (j->segRow > 0) {
        // The row this slot held before (kRingRows rows up) may still be read
        // by the row below it, which takes its contexts from that row's store
        // when it starts. Once the row above has begun (or stopped), every row
        // between has begun, that one included.
        WaitAboveParsed(ps, j->row - 1, 1);
    }
    t->sliceData = h->task.sliceData;
    t->sliceDataSize = h->task.sliceDataSize;
    t->sliceQpY = h->task.sliceQpY;
    t->rowStart = j->start;
    t->above = j->segRow == 0 ? &h->task : &ts->parseTasks[(j->row - 1) % kRingRows];
    t->parseFaultFxn = h->task.parseFaultFxn;
    t->parseFaultCtx = h->task.parseFaultCtx;
    t->wppStoreCtbAddrRs = -1;
    ts->logs[k]->lines.clear();
    memset(ts->cuStat[k], 0, sizeof(ts->cuStat[k]));
    if (j->segRow == 0) {
        // The segment's first row goes on from the calling thread's engine (a
        // dependent segment keeps its contexts and QP prediction).
        *t->engine = *h->task.engine;
    }
    int32_t state = ROW_PARSED, done = 0;
    uint32_t error = 0;
    for (int32_t c = 0; c < W; c++) {
        if (j->segRow > 0) {
            WaitAboveParsed(ps, j->row - 1, c + 2 < W ? c + 2 : W);
            const int32_t above = ps->sync[j->row - 1].state.load(std::memory_order_acquire);
            if (above != ROW_PARSING && above != ROW_PARSED) {
                state = ROW_ABORTED;  // this row is not part of the segment as parsed
                break;
            }
        }
        CtbRecord *ctb = &j->ctbs[c];
        InitCtbRecord(ctb, sps, c, j->row, j->slice);
        const int32_t rs = j->row * W + c;
        const int32_t ctbTs = (int32_t)pps->CtbAddrRsToTs[rs];
        if (V265UvuCabacInit(t, ctbTs) != 0) {
            state = ROW_FAILED;
            error = 0xFFFFFFFFu;
            break;
        }
        UpdateCTU(t, ctb);
        uint32_t r = t->parseFaultFxn != nullptr ? t->parseFaultFxn(t->parseFaultCtx, h, rs) : 0;
        if (r == 0) {
            r = ParseCTU(t, ctb);
        }
        if (r == 0 && SaveStates(t, ctbTs) != 0) {
            r = 0xFFFFFFFFu;
        }
        if (r != 0) {
            state = ROW_FAILED;
            error = r;
            break;
        }
        done = c + 1;
        sync->parsed.store(done, std::memory_order_release);
        Publish(sync);
        if (ctb->end_of_slice_segment_flag) {
            state = ROW_ENDED;
            break;
        }
    }
    out->engine = *t->engine;
    memcpy(out->store, t->wppStore, HEVC_WPP_STORE_BYTES);
    out->storeCtbAddrRs = t->wppStoreCtbAddrRs;
    out->storeSliceAddr = t->wppStoreSliceAddr;
    out->next = nullptr;
    if (state == ROW_PARSED) {
        // Where one thread would look for the next row's substream.
        CabacEngine copy = *t->engine;
        CabacEndSubstream(&copy, &out->next, 0);
    }
    out->error = error;
    out->good = done;
    sync->parsed.store(W, std::memory_order_release);
    sync->state.store(state, std::memory_order_release);
    Publish(sync);
    // Commit in row order: only a row whose rows above went on as one thread
    // would have gone reports its messages and counts its CUs.
    int32_t commit = ROW_DROPPED;
    if (state != ROW_ABORTED) {
        bool sound = true;
        if (j->segRow > 0) {
            WaitAboveCommitted(ps, j->row - 1);
            const int32_t aboveCommit = ps->sync[j->row - 1].commit.load(std::memory_order_acquire);
            sound = aboveCommit == ROW_GO_ON && ps->rows[j->row - 1].next == j->start;
        }
        if (sound) {
            commit = state == ROW_PARSED ? ROW_GO_ON : ROW_FINAL;
        }
    }
    if (commit != ROW_DROPPED) {
        for (const auto &l : ts->logs[k]->lines) {
            h->LogFxn(h->userId, l.first, "%s", l.second.c_str());
        }
        uint32_t *stat = h->frame.curPic != nullptr ? h->frame.curPic->cuStat : nullptr;
        for (int i = 0; stat != nullptr && i < 18; i++) {
            stat[i] += ts->cuStat[k][i];
        }
    }
    sync->commit.store(commit, std::memory_order_release);
    Publish(sync);
    return commit == ROW_DROPPED ? 0 : done;
}

int64_t RowJobMain(void *arg, int32_t worker)
{
    RowJob *j = static_cast<RowJob *>(arg);
    PicSet *ps = j->ps;
    H265TaskCtx *t = &ps->ts->workers[worker];
    if (!j->parse) {
        ReconstructSpan(ps, t, j, j->c0, j->c1);
        return 0;
    }
    const int32_t n = ParseRow(ps, j);
    ReconstructSpan(ps, t, j, 0, n);
    // Rows below lean on this row's progress: a row cut short by a failure
    // counts as done. A row whose slice segment ends inside it is not done:
    // the next segment brings the rest of it, and the rows below wait for that.
    const RowSync *sync = &ps->sync[j->row];
    const bool segmentEnded = sync->state.load(std::memory_order_relaxed) == ROW_ENDED &&
                              sync->commit.load(std::memory_order_relaxed) == ROW_FINAL &&
                              ps->rows[j->row].error == 0;
    if (n < j->rightCol && !segmentEnded) {
        PublishProgress(ps, j->row, j->rightCol);
    }
    return 0;
}

// The picture before ps (if it still finishes) is final. Its record is held
// while it is read: the set is made over for another picture only once every
// reader has left (it stops being the tail first).
// rows: wait until the luma row y1 of the picture before is final; -1: until
// all of it is. Returns at once when it is known to be final.
void WaitBefore(PicSet *ps, int32_t y1);

void WaitTailFinal(PicSet *ps)
{
    WaitBefore(ps, -1);
}

// Waits for the job at fifo position i and takes it out.
void WaitAt(H265ThreadState *ts, int32_t i)
{
    RowJob *j = ts->fifo[i];
    (void)ThreadPoolWait(&ts->pool, j);
    j->inFlight = false;
    for (int32_t k = i + 1; k < ts->fifoCount; k++) {
        ts->fifo[k - 1] = ts->fifo[k];
    }
    ts->fifoCount--;
}

void WaitOldest(H265ThreadState *ts)
{
    WaitAt(ts, 0);
}

void WaitJob(H265ThreadState *ts, const RowJob *j)
{
    for (int32_t i = 0; i < ts->fifoCount; i++) {
        if (ts->fifo[i] == j) {
            WaitAt(ts, i);
            return;
        }
    }
}

void WaitSlot(H265ThreadState *ts, int32_t k)
{
    if (ts->cur->slots[k].inFlight) {
        WaitJob(ts, &ts->cur->slots[k]);
    }
}

void DrainAll(H265ThreadState *ts)
{
    while (ts->fifoCount > 0) {
        WaitOldest(ts);
    }
}

// Every job of one picture.
void DrainSet(H265ThreadState *ts, const PicSet *ps)
{
    for (int32_t i = 0; ps != nullptr && i < ts->fifoCount;) {
        if (ts->fifo[i]->ps == ps) {
            WaitAt(ts, i);
        } else {
            i++;
        }
    }
}

void StartJob(H265ThreadState *ts, RowJob *j)
{
    if (ts->fifoCount >= kJobRecords) {
        WaitOldest(ts);
    }
    j->inFlight = true;
    ts->fifo[ts->fifoCount++] = j;
    ThreadPoolRun(&ts->pool, RowJobMain, j);
}

void Dispatch(H265ThreadState *ts)
{
    if (ts->pendRow < 0) {
        return;
    }
    const int32_t k = ts->pendRow % kRingRows;
    RowJob *j = &ts->cur->slots[k];
    j->row = ts->pendRow;
    j->c0 = ts->pendC0;
    j->c1 = ts->pendC1;
    j->rightCol = ts->pendRight;
    j->parse = false;
    ts->pendRow = -1;
    if (j->c1 <= j->c0) {
        return;
    }
    StartJob(ts, j);
}

// The picture before the current one is final (its jobs may still be
// returning), and nothing waits on it any more.
void Settle(H265ThreadState *ts)
{
    PicSet *t = ts->tail.load(std::memory_order_relaxed);
    if (t == nullptr) {
        return;
    }
    DrainSet(ts, t);
    // Its last CTB ends the picture; should a damaged stream have left it
    // unreconstructed, the tail still runs so that nothing waits on it.
    if (t->done.cols.load(std::memory_order_acquire) == 0) {
        for (int32_t r = 0; r < t->heightInCtbs; r++) {
            PublishProgress(t, r, t->widthInCtbs);
        }
        FinishPicture(t);
    }
    ts->tail.store(nullptr, std::memory_order_seq_cst);
}

}  // namespace

// The stream stage's calls up to the rows: its context is the handle's base.
static void QuiesceHook(H265StreamCtx *s) { RowDecodeQuiesce(static_cast<V265UvuHandle *>(s)); }
static void EndPictureHook(H265StreamCtx *s) { RowDecodeEndPicture(static_cast<V265UvuHandle *>(s)); }
static void EntryPointHook(H265StreamCtx *s, int32_t index, uint32_t offsetMinus1)
{
    RowDecodeNoteEntryPoint(static_cast<V265UvuHandle *>(s), index, offsetMinus1);
}

static void SettleHook(H265StreamCtx *s, const DpbEntry *e, int32_t reuse)
{
    H265ThreadState *ts = static_cast<V265UvuHandle *>(s)->threads;
    const PicSet *t = ts->tail.load(std::memory_order_relaxed);
    const int32_t slot = (int32_t)(e - s->dpb);
    if (t == nullptr) {
        return;
    }
    if (slot == t->dpbSlot) {
        Settle(ts);
    } else if (reuse && slot >= 0 && slot < 32 && (t->refMask >> slot & 1u) != 0) {
        // Only the rows write the picture's samples and motion: the set-up and
        // the parse go on.
        ts->reuseWait = true;
    }
}

// Called by the row jobs of the current picture (through their own context).
static void WaitRows(PicSet *t, int32_t y1);
namespace {
void WaitBefore(PicSet *ps, int32_t y1);
}

static void WaitRefHook(const H265StreamCtx *s, int32_t slot, int32_t y0, int32_t y1)
{
    (void)y0;
    PicSet *own = static_cast<PicSet *>(s->hooks.waitCtx);
    if (slot == own->waitSlot) {
        WaitBefore(own, y1 < 0 ? 0 : y1);
    }
}

namespace {

void WaitBefore(PicSet *ps, int32_t y1)
{
    if (ps->waitDone.load(std::memory_order_acquire) != 0) {
        return;
    }
    H265ThreadState *ts = ps->ts;
    PicSet *t = ps->waitSet;
    // Held while its record is read: the set is made over for another picture
    // only once every reader has left, and it stops being the tail first (when
    // it is final).
    t->readers.fetch_add(1, std::memory_order_seq_cst);
    if (ts->tail.load(std::memory_order_seq_cst) != t || t->done.cols.load(std::memory_order_acquire) != 0) {
        ps->waitDone.store(1, std::memory_order_release);
    } else if (y1 < 0) {
        WaitRow(&t->done, [](const RowSync *r) { return r->cols.load(std::memory_order_acquire) != 0; });
        ps->waitDone.store(1, std::memory_order_release);
    } else {
        WaitRows(t, y1);
    }
    t->readers.fetch_sub(1, std::memory_order_release);
}

}  // namespace

static void WaitRows(PicSet *t, int32_t y1)
{
    // A CTB row is final (deblocked, SAO applied, sides and top padded) once
    // the row two below it is done; the bottom margin only with the picture.
    if (y1 >= t->height) {
        WaitRow(&t->done, [](const RowSync *r) { return r->cols.load(std::memory_order_acquire) != 0; });
        return;
    }
    int32_t row = (y1 < 0 ? 0 : y1 >> t->ctbLog2) + 2;
    if (row > t->heightInCtbs - 1) {
        row = t->heightInCtbs - 1;
    }
    WaitProgress(t, row, t->widthInCtbs);
}

static void *SpareAlloc(void *ctx, uint32_t size, uint32_t alignment, bool zeroed)
{
    H265ThreadState *ts = static_cast<H265ThreadState *>(ctx);
    void *p = nullptr;
    const size_t align = alignment < sizeof(void *) ? sizeof(void *) : alignment;
    if (ts->spareCount >= (int32_t)(sizeof(ts->spareBlocks) / sizeof(ts->spareBlocks[0])) ||
        posix_memalign(&p, align, size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    if (zeroed) {
        memset(p, 0, size);
    }
    ts->spareBlocks[ts->spareCount++] = p;
    return p;
}

uint32_t H265D_CreateThreads(V265UvuHandle *h)
{
    constexpr uint32_t kErr = 0xE0404008u;
    H265ThreadState *ts = static_cast<H265ThreadState *>(calloc(1, sizeof(H265ThreadState)));
    if (ts == nullptr) {
        return kErr;
    }
    h->threads = ts;
    h->hooks.quiesce = QuiesceHook;
    h->hooks.endPicture = EndPictureHook;
    h->hooks.noteEntryPoint = EntryPointHook;
    h->hooks.settle = SettleHook;
    ts->h = h;
    ts->pendRow = -1;
    ts->ringCols = (int32_t)(h->maxWidth / 16);
    ts->rowCapacity = (int32_t)(h->maxHeight / 16 + 1);
    for (auto &ps : ts->sets) {
        ps.ts = ts;
        ps.dpbSlot = -1;
        ps.ctx = static_cast<H265ReconCtx *>(calloc(1, sizeof(H265ReconCtx)));
        ps.sync = new (std::nothrow) RowSync[(size_t)ts->rowCapacity]();
        ps.sliceStates = static_cast<SliceState *>(calloc(kSliceStates, sizeof(SliceState)));
        ps.rows = static_cast<RowOutcome *>(calloc((size_t)ts->rowCapacity, sizeof(RowOutcome)));
        if (ps.ctx == nullptr || ps.sync == nullptr || ps.sliceStates == nullptr || ps.rows == nullptr) {
            return kErr;
        }
        for (auto &s : ps.slots) {
            s.ps = &ps;
            const size_t bytes = (sizeof(CtbRecord) * (size_t)ts->ringCols + 63) & ~(size_t)63;
            s.ctbs = static_cast<CtbRecord *>(aligned_alloc(64, bytes));
            if (s.ctbs == nullptr) {
                return kErr;
            }
        }
    }
    ts->cur = &ts->sets[0];
    AllocFrameMaps(h, &ts->spare, SpareAlloc, ts);
    if (ts->spare.motionMap == nullptr || ts->spare.workFrameBuf == nullptr || ts->spare.ctbFlags == nullptr ||
        ts->spareCount != 18) {
        return kErr;
    }
    ts->epb = static_cast<uint32_t *>(calloc(kMaxEpb, sizeof(uint32_t)));
    if (ts->epb == nullptr) {
        return kErr;
    }
    for (int32_t k = 0; k < kRingRows; k++) {
        H265TaskCtx &p = ts->parseTasks[k];
        p.h = h;
        p.engine = static_cast<CabacEngine *>(aligned_alloc(64, 256));
        p.wppStore = static_cast<uint8_t *>(aligned_alloc(64, 256));
        p.pcmWork = static_cast<uint8_t *>(aligned_alloc(64, (HEVC_PCM_WORK_BYTES + 63) & ~63u));
        ts->logs[k] = new (std::nothrow) TaskLogBuffer;
        p.deferredLog = ts->logs[k];
        p.cuStat = ts->cuStat[k];
        if (p.engine == nullptr || p.wppStore == nullptr || p.pcmWork == nullptr || ts->logs[k] == nullptr) {
            return kErr;
        }
    }
    for (auto &w : ts->workers) {
        w.h = h;
        w.padRows = 1;
    }
    if (ThreadPoolStartJobs(&ts->pool, HEVC_POOL_THREADS, kJobRecords) != THREAD_POOL_OK) {
        return kErr;
    }
    return 0;
}

void H265D_DeleteThreads(V265UvuHandle *h)
{
    H265ThreadState *ts = h->threads;
    if (ts == nullptr) {
        return;
    }
    DrainAll(ts);
    Settle(ts);
    ThreadPoolStop(&ts->pool);
    for (auto &ps : ts->sets) {
        for (auto &s : ps.slots) {
            free(s.ctbs);
        }
        delete[] ps.sync;
        free(ps.sliceStates);
        free(ps.rows);
        free(ps.ctx);
    }
    // The handle may hold either map set: the one it does not hold is freed here.
    if (ts->spareCount > 0 && h->frame.motionMap == ts->spareBlocks[0]) {
        ExchangeFrameMaps(&h->frame, &ts->spare);
    }
    for (int32_t i = 0; i < ts->spareCount; i++) {
        free(ts->spareBlocks[i]);
    }
    free(ts->epb);
    for (int32_t k = 0; k < kRingRows; k++) {
        free(ts->parseTasks[k].engine);
        free(ts->parseTasks[k].wppStore);
        free(ts->parseTasks[k].pcmWork);
        delete ts->logs[k];
    }
    h->hooks.settle = nullptr;
    free(ts);
    h->threads = nullptr;
}

void RowDecodeCounts(const V265UvuHandle *h, int32_t *pooled, int32_t *sequential)
{
    *pooled = h->threads != nullptr ? h->threads->pooledPictures : 0;
    *sequential = h->threads != nullptr ? h->threads->sequentialPictures : 0;
}

int32_t RowDecodeRowsParsedOnPool(const V265UvuHandle *h)
{
    return h->threads != nullptr ? h->threads->rowsParsedOnPool : 0;
}

int32_t RowDecodeOverlappedPictures(const V265UvuHandle *h)
{
    return h->threads != nullptr ? h->threads->overlapped : 0;
}

void RowDecodeSetOverlap(V265UvuHandle *h, bool on)
{
    if (h->threads != nullptr) {
        h->threads->noOverlap = !on;
    }
}

void RowDecodeSetSliceCount(V265UvuHandle *h, int32_t slices)
{
    if (h->threads != nullptr) {
        h->threads->sliceCount = slices;
    }
}

void RowDecodeStartPicture(V265UvuHandle *h)
{
    H265ThreadState *ts = h->threads;
    h->task.padRows = 0;
    if (ts == nullptr) {
        return;
    }
    Dispatch(ts);
    DrainSet(ts, ts->cur);
    ts->picture = nullptr;
    ts->pendRow = -1;
    const PpsRecord *pps = h->activePps;
    const FrameParam *f = &h->frame;
    // Tiles in more than one tile row with several slices: this picture runs
    // on the calling thread (the handle stays in thread mode).
    const bool sequential = h->task.parseOnly || pps == nullptr || f->curPic == nullptr ||
                            (pps->tiles_enabled_flag && pps->num_tile_rows > 1 && ts->sliceCount > 1) ||
                            (int32_t)f->PicWidthInCtbsY > ts->ringCols ||
                            (int32_t)f->PicHeightInCtbsY > ts->rowCapacity;
    if (sequential) {
        // The calling thread reads references without waiting on rows.
        DrainAll(ts);
        Settle(ts);
        ts->reuseWait = false;
        ts->sequentialPictures++;
        return;
    }
    ts->pooledPictures++;
    // The set (and maps) the finishing picture does not use.
    PicSet *t = ts->tail.load(std::memory_order_relaxed);
    PicSet *ps = t == &ts->sets[0] ? &ts->sets[1] : &ts->sets[0];
    DrainSet(ts, ps);
    while (ps->readers.load(std::memory_order_seq_cst) != 0) {
        CpuRelax();
    }
    if (t != nullptr && t->ctx->frame.motionMap == h->frame.motionMap) {
        ExchangeFrameMaps(&h->frame, &ts->spare);
    }
    ts->cur = ps;
    for (uint32_t r = 0; r < f->PicHeightInCtbsY; r++) {
        ps->sync[r].cols.store(0, std::memory_order_relaxed);
    }
    ps->done.cols.store(0, std::memory_order_relaxed);
    ps->gate.store(2, std::memory_order_relaxed);
    ps->refMask = 0;
    ps->waitSet = t;
    ps->waitSlot = t != nullptr ? t->dpbSlot : -1;
    ps->waitDone.store(t == nullptr ? 1 : 0, std::memory_order_relaxed);
    ps->reuseWait = ts->reuseWait;
    ts->reuseWait = false;
    ps->dpbSlot = (int32_t)(f->curPic - h->dpb);
    ps->widthInCtbs = (int32_t)f->PicWidthInCtbsY;
    ps->heightInCtbs = (int32_t)f->PicHeightInCtbsY;
    ps->ctbLog2 = (int32_t)h->activeSps->CtbLog2SizeY;
    ps->height = (int32_t)f->PicHeightInSamplesY;
    ps->sliceNext = 0;
    ts->picture = f->curPic;
    h->task.padRows = 1;
}

bool RowDecodeActive(const V265UvuHandle *h)
{
    return h->threads != nullptr && h->threads->picture != nullptr && h->threads->picture == h->frame.curPic;
}

void RowDecodeEndPicture(V265UvuHandle *h)
{
    H265ThreadState *ts = h->threads;
    if (ts != nullptr) {
        Dispatch(ts);
        DrainSet(ts, ts->cur);
        ts->picture = nullptr;
    }
}

bool RowDecodeFinishPicture(V265UvuHandle *h)
{
    H265ThreadState *ts = h->threads;
    if (!RowDecodeActive(h) || h->task.parseOnly || ts->noOverlap) {
        return false;
    }
    Dispatch(ts);
    // Two pictures at most: the one before is final before this one becomes the tail.
    Settle(ts);
    PicSet *ps = ts->cur;
    ts->cur = nullptr;
    ts->picture = nullptr;
    ts->overlapped++;
    ts->tail.store(ps, std::memory_order_release);
    PassGate(ps);
    return true;
}

CtbRecord *RowDecodeCtbFor(V265UvuHandle *h, int32_t col, int32_t row)
{
    H265ThreadState *ts = h->threads;
    if (col < 0 || col >= ts->ringCols || row < 0 || row >= ts->rowCapacity) {
        return nullptr;
    }
    if (ts->pendRow >= 0 && (row != ts->pendRow || col != ts->pendC1)) {
        Dispatch(ts);
    }
    const int32_t k = row % kRingRows;
    if (ts->pendRow < 0) {
        WaitSlot(ts, k);
        ts->pendRow = row;
        ts->pendC0 = ts->pendC1 = col;
        ts->pendRight = (int32_t)h->frame.PicWidthInCtbsY;
    }
    return &ts->cur->slots[k].ctbs[col];
}

void RowDecodeCtbParsed(V265UvuHandle *h, CtbRecord *ctb, bool segmentEnd)
{
    H265ThreadState *ts = h->threads;
    const PpsRecord *pps = h->activePps;
    ts->pendC1 = ctb->ctbCol + 1;
    ts->pendRight = (ctb->tileRight + ctb->CtbSizeY - 1) >> ctb->CtbLog2SizeY;
    const uint32_t W = h->frame.PicWidthInCtbsY;
    const uint32_t ts0 = pps->CtbAddrRsToTs[(uint32_t)ctb->ctbRow * W + (uint32_t)ctb->ctbCol];
    const bool tileEnd = pps->tiles_enabled_flag && ts0 + 1 < h->frame.PicSizeInCtbsY &&
                         pps->TileId[ts0 + 1] != pps->TileId[ts0];
    if (segmentEnd || tileEnd || ts->pendC1 >= ts->pendRight) {
        Dispatch(ts);
    }
    // Tiles follow one another: a tile's first row leans on the whole tile
    // to its left and above.
    if (tileEnd) {
        DrainSet(ts, ts->cur);
    }
}

const SliceState *RowDecodeSliceState(V265UvuHandle *h)
{
    H265ThreadState *ts = h->threads;
    PicSet *ps = ts->cur;
    if (ps->sliceNext == kSliceStates) {
        // Every copy may still be read: the rows in flight finish first.
        Dispatch(ts);
        DrainSet(ts, ps);
        ps->sliceNext = 0;
    }
    // The rows reconstruct with the handle's state as this segment starts:
    // anything they read that changed since the last segment has drained them.
    H265ReconCtx *c = ps->ctx;
    const size_t from = offsetof(FrameParam, PicWidthInSamplesY), to = offsetof(FrameParam, widthInMinTbs) + 4;
    if (ps->sliceNext == 0 || c->activeSps != h->activeSps || c->activePps != h->activePps ||
        c->activeVps != h->activeVps || c->frame.curPic != h->frame.curPic ||
        c->frame.motionMap != h->frame.motionMap ||
        memcmp(reinterpret_cast<const uint8_t *>(&c->frame) + from, reinterpret_cast<const uint8_t *>(&h->frame) + from,
               to - from) != 0) {
        DrainSet(ts, ps);
        *c = *static_cast<H265ReconCtx *>(h);
        c->hooks.quiesce = nullptr;
        c->hooks.endPicture = nullptr;
        c->hooks.noteEntryPoint = nullptr;
        c->hooks.settle = nullptr;
        c->hooks.waitRef = WaitRefHook;
        c->hooks.waitCtx = ps;
    }
    SliceState *copy = &ps->sliceStates[ps->sliceNext++];
    *copy = h->slice;
    const RpsList *lists[2] = {&copy->RefPicList0, &copy->RefPicList1};
    for (const RpsList *l : lists) {
        for (int32_t i = 0; i < l->count && i < 16; i++) {
            if (l->slot[i] < 32) {
                ps->refMask |= 1u << l->slot[i];
            }
        }
    }
    return copy;
}

void RowDecodeSegmentEnd(V265UvuHandle *h)
{
    if (h->threads != nullptr) {
        Dispatch(h->threads);
    }
}

void RowDecodeQuiesce(V265UvuHandle *h)
{
    H265ThreadState *ts = h->threads;
    if (ts == nullptr) {
        return;
    }
    Dispatch(ts);
    DrainAll(ts);
    Settle(ts);
}

void RowDecodeQuiesceCurrent(V265UvuHandle *h)
{
    H265ThreadState *ts = h->threads;
    if (ts == nullptr) {
        return;
    }
    Dispatch(ts);
    DrainSet(ts, ts->cur);
}

void TaskLogDeferred(H265TaskCtx *t, int32_t level, const char *fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    t->deferredLog->lines.emplace_back(level, text);
}

void RowDecodeNoteEntryPoint(V265UvuHandle *h, int32_t index, uint32_t offsetMinus1)
{
    H265ThreadState *ts = h->threads;
    if (ts == nullptr) {
        return;
    }
    if (index < kMaxEntryPoints) {
        ts->entryPoints[index] = offsetMinus1;
    }
    ts->entryCount = index + 1;
}

uint32_t *RowDecodeEpbStore(V265UvuHandle *h, uint32_t *capacity)
{
    H265ThreadState *ts = h->threads;
    h->threads->entryCount = 0;  // a new unit: its header notes its own entry points
    *capacity = ts->epb != nullptr ? kMaxEpb : 0;
    return ts->epb;
}

void RowDecodeSetEpbCount(V265UvuHandle *h, uint32_t count)
{
    h->threads->epbCount = count;
}

int32_t RowDecodeParseSegment(V265UvuHandle *h, const SliceState *slice, uint32_t *result, uint32_t *ctbAddrTs)
{
    H265ThreadState *ts = h->threads;
    PicSet *ps = ts->cur;
    const SpsRecord *sps = h->activeSps;
    const PpsRecord *pps = h->activePps;
    const SliceHeader *sh = &h->slice.sh;
    const H265TaskCtx *s = &h->task;
    const int32_t W = (int32_t)sps->PicWidthInCtbsY, H = (int32_t)sps->PicHeightInCtbsY;
    const int32_t n = sh->num_entry_point_offsets;
    const int32_t row0 = sh->slice_segment_address / W;
    // Wavefront rows only, a segment that starts a row, every entry point and
    // emulation-prevention byte noted, and no test seam that counts substreams.
    if (!pps->entropy_coding_sync_enabled_flag || pps->tiles_enabled_flag || n <= 0 || W < 2 ||
        sh->slice_segment_address % W != 0 || ts->entryCount != n || n > kMaxEntryPoints || ts->epbCount > kMaxEpb ||
        row0 + n >= H || s->substreamFxn != nullptr || s->parseOnly || slice == nullptr) {
        return 0;
    }
    // Unit index of the first slice-data byte, then of each substream.
    const uint8_t *data = s->sliceData;
    uint64_t raw = (uint64_t)sh->sliceDataByteOffset + 2;
    uint32_t e = 0;
    while (e < ts->epbCount && ts->epb[e] <= raw) {
        raw++;
        e++;
    }
    const uint8_t *starts[kMaxEntryPoints + 1];
    starts[0] = nullptr;
    for (int32_t i = 0; i < n; i++) {
        raw += (uint64_t)ts->entryPoints[i] + 1;
        while (e < ts->epbCount && ts->epb[e] < raw) {
            e++;
        }
        // Unit index to the byte of the unescaped data.
        const uint64_t rbsp = raw - 2 - e;
        const int64_t off = (int64_t)rbsp - sh->sliceDataByteOffset;
        // One thread refuses a substream of fewer than two bytes: so does this path, by not being taken.
        if (off <= 0 || s->sliceDataSize - off < 2 || (i > 0 && data + off <= starts[i])) {
            return 0;
        }
        starts[i + 1] = data + off;
    }
    Dispatch(ts);
    for (int32_t i = 0; i <= n; i++) {
        const int32_t row = row0 + i;
        const int32_t k = row % kRingRows;
        WaitSlot(ts, k);
        // No job of this row is in flight (its slot is free): the pool's
        // queue orders these stores before the job that reads them.
        RowSync *sync = &ps->sync[row];
        sync->parsed.store(0, std::memory_order_relaxed);
        sync->state.store(ROW_PARSING, std::memory_order_relaxed);
        sync->commit.store(ROW_PENDING, std::memory_order_relaxed);
        RowJob *j = &ps->slots[k];
        j->row = row;
        j->c0 = 0;
        j->c1 = W;
        j->rightCol = W;
        j->parse = true;
        j->segRow = i;
        j->start = starts[i];
        j->slice = slice;
        StartJob(ts, j);
    }
    // The call goes on once every row is parsed (and its messages are out);
    // the rows that went on reconstruct meanwhile.
    for (int32_t i = 0; i <= n; i++) {
        WaitAboveCommitted(ps, row0 + i);
    }
    ts->rowsParsedOnPool += n + 1;
    // Dropped rows count as done when their jobs end: those end before the
    // rows are reset for the parse that brings them again.
    auto reset = [ts, ps, H, row0, n](int32_t from) {
        for (int32_t r = from; r <= row0 + n; r++) {
            const RowJob *j = &ps->slots[r % kRingRows];
            if (j->inFlight && j->row == r) {
                WaitJob(ts, j);
            }
        }
        for (int32_t r = from; r < H; r++) {
            ps->sync[r].cols.store(0, std::memory_order_relaxed);
        }
    };
    // The rows as one thread would have left them.
    H265TaskCtx *main = &h->task;
    const uint32_t firstTs = pps->CtbAddrRsToTs[row0 * W];
    int32_t last = -1;  // last row that went on
    for (int32_t i = 0; i <= n; i++) {
        const RowOutcome &o = ps->rows[row0 + i];
        const int32_t commit = ps->sync[row0 + i].commit.load(std::memory_order_acquire);
        if (commit == ROW_DROPPED) {
            break;
        }
        last = i;
        *main->engine = o.engine;
        if (o.storeCtbAddrRs >= 0) {
            memcpy(main->wppStore, o.store, HEVC_WPP_STORE_BYTES);
            main->wppStoreCtbAddrRs = o.storeCtbAddrRs;
            main->wppStoreSliceAddr = o.storeSliceAddr;
        }
        if (commit == ROW_FINAL) {
            // Rows below it were dropped and counted as done: later segments
            // bring them, and the rows under those wait for them again.
            reset(row0 + i + 1);
            // Up to the segment's last CTB, or to the failing one.
            main->decodedCtuCount = firstTs + (uint32_t)(i * W + o.good);
            *result = o.error;
            return 1;
        }
    }
    // The rest of the segment on the calling thread: after the last row that
    // went on, from where its arithmetic code ends.
    const int32_t resume = row0 + last + 1;
    reset(resume);
    main->decodedCtuCount = firstTs + (uint32_t)((last + 1) * W);
    *ctbAddrTs = main->decodedCtuCount;
    *result = 0;
    return 2;
}
