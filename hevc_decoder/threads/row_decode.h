// Thread type 1: the picture's CTB rows on the worker pool. The calling thread
// parses every CTB in bitstream order (one CABAC engine, so logs, error codes
// and the order of every parse step are those of one thread) into a ring of
// row records; each parsed row (or the part of it inside one tile or one
// slice segment) becomes a job that reconstructs and filters its CTBs two
// CTBs behind the row above.
#ifndef CORVANEX_HEVC_ROW_DECODE_H
#define CORVANEX_HEVC_ROW_DECODE_H

#include <cstdint>

struct V265UvuHandle;
struct CtbRecord;
struct SliceState;

// Workers of thread type 1.
constexpr int HEVC_POOL_THREADS = 4;

// Creation and teardown of the pool with its per-worker state (runtime heap).
// 0 or 0xE0404008.
uint32_t H265D_CreateThreads(V265UvuHandle *h);
void H265D_DeleteThreads(V265UvuHandle *h);

// Entry points and emulation-prevention bytes of the slice segment being
// decoded (noted by the slice header and the NAL layer).
void RowDecodeNoteEntryPoint(V265UvuHandle *h, int32_t index, uint32_t offsetMinus1);
uint32_t *RowDecodeEpbStore(V265UvuHandle *h, uint32_t *capacity);
void RowDecodeSetEpbCount(V265UvuHandle *h, uint32_t count);
// Wavefront rows of a slice segment parsed on the pool, each row from its
// entry point, with everything the caller sees (messages, the first error,
// CU counters) as if the rows had been parsed one after the other.
// 0: not done here (the caller parses from the start); 1: the segment is done,
// *result is its status; 2: the caller parses on from CTB *ctbAddrTs.
int32_t RowDecodeParseSegment(V265UvuHandle *h, const SliceState *slice, uint32_t *result, uint32_t *ctbAddrTs);

// Pictures decoded on the pool and on the calling thread since creation.
void RowDecodeCounts(const V265UvuHandle *h, int32_t *pooled, int32_t *sequential);
// CTB rows parsed on the pool since creation.
int32_t RowDecodeRowsParsedOnPool(const V265UvuHandle *h);
// Pictures whose last rows went on finishing while the call went on.
int32_t RowDecodeOverlappedPictures(const V265UvuHandle *h);
// Test seam: off, every picture is finished before the call that decodes it
// goes on (as before the overlap); on by default.
void RowDecodeSetOverlap(V265UvuHandle *h, bool on);

// Number of slice segments of the picture about to start (set by the NAL
// queue before its first segment is decoded); the scheme choice reads it.
void RowDecodeSetSliceCount(V265UvuHandle *h, int32_t slices);
// Chooses, for the picture whose first segment is being decoded, between the
// pool and one thread; sets the calling task's row padding accordingly.
void RowDecodeStartPicture(V265UvuHandle *h);
bool RowDecodeActive(const V265UvuHandle *h);
// The picture is complete, or a new one begins: nothing more goes to the pool
// until the next picture's choice.
void RowDecodeEndPicture(V265UvuHandle *h);
// Where the CTB at (col, row) is parsed; null when the ring cannot hold it.
CtbRecord *RowDecodeCtbFor(V265UvuHandle *h, int32_t col, int32_t row);
// The CTB is parsed; segmentEnd: it is the last of its slice segment.
void RowDecodeCtbParsed(V265UvuHandle *h, CtbRecord *ctb, bool segmentEnd);
// A copy of the handle's slice state for the CTBs of the segment starting
// now: its rows may still be reconstructed while later segments are parsed.
const SliceState *RowDecodeSliceState(V265UvuHandle *h);
// The slice segment is parsed: its last span goes to the pool.
void RowDecodeSegmentEnd(V265UvuHandle *h);
// Every CTB of the picture on the pool is parsed: its rows go on finishing
// (reconstruction, filters, borders) while the caller sets up and parses the
// next picture, whose rows wait for the reference rows they read; the picture
// is waited for wherever it is read as a whole (output, reuse of its DPB entry
// or of one it references) or anything its rows read changes. False: not
// pooled (the caller finishes the picture itself).
bool RowDecodeFinishPicture(V265UvuHandle *h);
// Hands on what is parsed and waits until every row job is done, those of a
// finishing picture included: called before anything the rows read may
// change (parameter sets, the picture's geometry, a failure).
void RowDecodeQuiesce(V265UvuHandle *h);
// The same for the current picture only (a new picture, the end of a queued
// picture): a finishing picture goes on.
void RowDecodeQuiesceCurrent(V265UvuHandle *h);

#endif
