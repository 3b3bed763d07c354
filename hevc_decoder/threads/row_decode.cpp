// Row wavefront on the worker pool: the ring of parsed rows, the dispatch of
// row jobs and their two-CTB lag behind the row above.
#include "threads/row_decode.h"

#include <pthread.h>

#include <cstdlib>
#include <new>

#include "entropy/ctu.h"
#include "stream/h265d_handle.h"
#include "threads/thread_pool.h"

namespace {

// Rows parsed ahead of the pool: up to four being reconstructed plus the one
// being parsed.
constexpr int kRingRows = HEVC_POOL_THREADS + 1;
// Slice states of the segments whose rows may still be in flight.
constexpr int kSliceStates = 32;

struct RowJob {
    H265ThreadState *ts;
    CtbRecord *ctbs;        // one record per CTB column
    int32_t row, c0, c1;    // the CTBs [c0, c1) of CTB row `row`
    int32_t rightCol;       // end column of the row inside its tile
    bool inFlight;
};

}  // namespace

struct H265ThreadState {
    V265UvuHandle *h;
    ThreadPool *pool;
    H265TaskCtx workers[HEVC_POOL_THREADS];
    RowJob slots[kRingRows];
    int32_t ringCols;
    // CTBs reconstructed and filtered in each CTB row of the picture (columns
    // from the left picture edge; rows fill tile by tile, left to right).
    int32_t *colsDone;
    int32_t rowCapacity;
    pthread_mutex_t progressMutex;
    pthread_cond_t progressCond[kRingRows];
    int32_t syncInit;
    // The picture on the pool, null when it is decoded on the calling thread.
    const DpbEntry *picture;
    int32_t sliceCount;
    int32_t pooledPictures, sequentialPictures;
    // The span being parsed: CTBs [pendC0, pendC1) of row pendRow (-1: none).
    int32_t pendRow, pendC0, pendC1, pendRight;
    // Copies of the slice state, one per slice segment, for the rows in flight.
    SliceState *sliceStates;
    int32_t sliceNext;
    // Jobs in flight, oldest first.
    int32_t fifo[kRingRows];
    int32_t fifoCount;
};

namespace {

void WaitProgress(H265ThreadState *ts, int32_t row, int32_t need)
{
    pthread_mutex_lock(&ts->progressMutex);
    while (ts->colsDone[row] < need) {
        pthread_cond_wait(&ts->progressCond[row % kRingRows], &ts->progressMutex);
    }
    pthread_mutex_unlock(&ts->progressMutex);
}

void PublishProgress(H265ThreadState *ts, int32_t row, int32_t done)
{
    pthread_mutex_lock(&ts->progressMutex);
    ts->colsDone[row] = done;
    pthread_mutex_unlock(&ts->progressMutex);
    pthread_cond_broadcast(&ts->progressCond[row % kRingRows]);
}

// Reconstruction and filtering of one span, each CTB once the row above has
// finished the CTB above and to the right (or its part of the tile).
int32_t RowJobMain(void *arg, int32_t worker)
{
    RowJob *j = static_cast<RowJob *>(arg);
    H265ThreadState *ts = j->ts;
    H265TaskCtx *t = &ts->workers[worker];
    for (int32_t c = j->c0; c < j->c1; c++) {
        if (j->row > 0) {
            WaitProgress(ts, j->row - 1, c + 2 < j->rightCol ? c + 2 : j->rightCol);
        }
        CtbRecord *ctb = &j->ctbs[c];
        DecodeCTU(t, ctb);
        SaveCTU(t, ctb);
        FilterCTU(t, ctb);
        PublishProgress(ts, j->row, c + 1);
    }
    return 0;
}

void WaitOldest(H265ThreadState *ts)
{
    const int32_t k = ts->fifo[0];
    (void)ThreadPoolWait(ts->pool, &ts->slots[k]);
    ts->slots[k].inFlight = false;
    for (int32_t i = 1; i < ts->fifoCount; i++) {
        ts->fifo[i - 1] = ts->fifo[i];
    }
    ts->fifoCount--;
}

void WaitSlot(H265ThreadState *ts, int32_t k)
{
    while (ts->slots[k].inFlight) {
        WaitOldest(ts);
    }
}

void DrainAll(H265ThreadState *ts)
{
    while (ts->fifoCount > 0) {
        WaitOldest(ts);
    }
}

void Dispatch(H265ThreadState *ts)
{
    if (ts->pendRow < 0) {
        return;
    }
    const int32_t k = ts->pendRow % kRingRows;
    RowJob *j = &ts->slots[k];
    j->row = ts->pendRow;
    j->c0 = ts->pendC0;
    j->c1 = ts->pendC1;
    j->rightCol = ts->pendRight;
    ts->pendRow = -1;
    if (j->c1 <= j->c0) {
        return;
    }
    if (ts->fifoCount >= HEVC_POOL_THREADS) {
        WaitOldest(ts);
    }
    j->inFlight = true;
    ts->fifo[ts->fifoCount++] = k;
    ThreadPoolRun(ts->pool, RowJobMain, j);
}

}  // namespace

uint32_t H265D_CreateThreads(V265UvuHandle *h)
{
    constexpr uint32_t kErr = 0xE0404008u;
    H265ThreadState *ts = static_cast<H265ThreadState *>(calloc(1, sizeof(H265ThreadState)));
    if (ts == nullptr) {
        return kErr;
    }
    h->threads = ts;
    ts->h = h;
    ts->pendRow = -1;
    ts->ringCols = (int32_t)(h->maxWidth / 16);
    ts->rowCapacity = (int32_t)(h->maxHeight / 16 + 1);
    ts->colsDone = static_cast<int32_t *>(calloc((size_t)ts->rowCapacity, sizeof(int32_t)));
    if (ts->colsDone == nullptr) {
        return kErr;
    }
    for (auto &s : ts->slots) {
        s.ts = ts;
        const size_t bytes = (sizeof(CtbRecord) * (size_t)ts->ringCols + 63) & ~(size_t)63;
        s.ctbs = static_cast<CtbRecord *>(aligned_alloc(64, bytes));
        if (s.ctbs == nullptr) {
            return kErr;
        }
    }
    ts->sliceStates = static_cast<SliceState *>(calloc(kSliceStates, sizeof(SliceState)));
    if (ts->sliceStates == nullptr) {
        return kErr;
    }
    for (auto &w : ts->workers) {
        w.h = h;
        w.padRows = 1;
    }
    if (pthread_mutex_init(&ts->progressMutex, nullptr) != 0) {
        return kErr;
    }
    int32_t made = 0;
    for (auto &c : ts->progressCond) {
        if (pthread_cond_init(&c, nullptr) != 0) {
            break;
        }
        made++;
    }
    ts->syncInit = made + 1;
    if (made != kRingRows || ThreadPoolCreate(&ts->pool, HEVC_POOL_THREADS) != 0) {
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
    if (ts->pool != nullptr) {
        DrainAll(ts);
        ThreadPoolDestroy(ts->pool);
    }
    if (ts->syncInit > 0) {
        pthread_mutex_destroy(&ts->progressMutex);
        for (int32_t i = 0; i + 1 < ts->syncInit; i++) {
            pthread_cond_destroy(&ts->progressCond[i]);
        }
    }
    for (auto &s : ts->slots) {
        free(s.ctbs);
    }
    free(ts->colsDone);
    free(ts->sliceStates);
    free(ts);
    h->threads = nullptr;
}

void RowDecodeCounts(const V265UvuHandle *h, int32_t *pooled, int32_t *sequential)
{
    *pooled = h->threads != nullptr ? h->threads->pooledPictures : 0;
    *sequential = h->threads != nullptr ? h->threads->sequentialPictures : 0;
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
    DrainAll(ts);
    ts->picture = nullptr;
    ts->pendRow = -1;
    const PpsRecord *pps = h->activePps;
    const FrameParam *f = &h->frame;
    // Tiles in more than one tile row with several slices: this picture runs
    // on the calling thread (the handle stays in thread mode).
    const bool sequential = h->task.parseOnly || pps == nullptr ||
                            (pps->tiles_enabled_flag && pps->num_tile_rows > 1 && ts->sliceCount > 1) ||
                            (int32_t)f->PicWidthInCtbsY > ts->ringCols ||
                            (int32_t)f->PicHeightInCtbsY > ts->rowCapacity;
    if (sequential) {
        ts->sequentialPictures++;
        return;
    }
    ts->pooledPictures++;
    for (uint32_t r = 0; r < f->PicHeightInCtbsY; r++) {
        ts->colsDone[r] = 0;
    }
    ts->picture = f->curPic;
    ts->sliceNext = 0;
    h->task.padRows = 1;
}

bool RowDecodeActive(const V265UvuHandle *h)
{
    return h->threads != nullptr && h->threads->picture != nullptr && h->threads->picture == h->frame.curPic;
}

void RowDecodeEndPicture(V265UvuHandle *h)
{
    if (h->threads != nullptr) {
        DrainAll(h->threads);
        h->threads->picture = nullptr;
    }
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
    return &ts->slots[k].ctbs[col];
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
        DrainAll(ts);
    }
}

const SliceState *RowDecodeSliceState(V265UvuHandle *h)
{
    H265ThreadState *ts = h->threads;
    if (ts->sliceNext == kSliceStates) {
        // Every copy may still be read: the rows in flight finish first.
        Dispatch(ts);
        DrainAll(ts);
        ts->sliceNext = 0;
    }
    SliceState *copy = &ts->sliceStates[ts->sliceNext++];
    *copy = h->slice;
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
}
