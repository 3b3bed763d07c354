// Context of the stream stage: what the NAL layer, the parameter-set, SEI and
// slice header parsers, the DPB and the picture set-up own and touch, with
// the memory manager and the log. The stages above see it as the base of
// their own contexts; the decoder handle (threads/h265d_handle.h) owns it.
#ifndef CORVANEX_HEVC_STREAM_CTX_H
#define CORVANEX_HEVC_STREAM_CTX_H

#include <cstdint>

#include "api/ih265d.h"
#include "stream/bitreader.h"
#include "stream/dpb_entry.h"
#include "stream/frame_param.h"
#include "stream/nal.h"
#include "stream/param_sets.h"
#include "stream/slice_state.h"

// A step inside the decoder failed (a copy refused, no record, a table not
// filled): callers test it against 0 and report their own code upward.
constexpr uint32_t HEVC_ERR_FAILED = 0xFFFFFFFFu;
// DisplayPic: no picture is due for output.
constexpr uint32_t HEVC_NO_PICTURE = 0xFFFFFFFFu;
constexpr int HEVC_MM_MAX_BLOCKS = 512;

struct V265UvuMemManager {
    uint32_t userId;
    int32_t ok;
    int32_t count;
    void *blocks[HEVC_MM_MAX_BLOCKS];
    IH265D_MALLOC_FXN MallocFxn;
    IH265D_FREE_FXN FreeFxn;
};

// Test seam: a dump of every coded value read.
typedef void (*H265TraceFxn)(void *ctx, const char *name, int64_t value);

struct H265StreamCtx;

// Calls from the stream stage up to the row pipeline of thread type 1, which
// installs them with its worker pool (null: no rows can be running).
struct H265StreamHooks {
    // Waits until every row job is done: the rows read what is about to change.
    void (*quiesce)(H265StreamCtx *s);
    // The picture is complete, or a new one begins.
    void (*endPicture)(H265StreamCtx *s);
    // An entry point of the slice segment being parsed.
    void (*noteEntryPoint)(H265StreamCtx *s, int32_t index, uint32_t offsetMinus1);
    // The DPB entry is about to be read as a whole (output) or reused for the
    // next picture (reuse 1): a picture still finishing on the pool that it
    // is ends first; one that reads it ends before the next picture's rows
    // write it.
    void (*settle)(H265StreamCtx *s, const DpbEntry *e, int32_t reuse);
    // Row jobs of a picture decoded while the one before it finishes: luma
    // rows [y0, y1] (and the motion store beside them) of the reference in
    // DPB slot `slot` are read; waits until they are final. waitCtx is the
    // picture's own record.
    void (*waitRef)(const H265StreamCtx *s, int32_t slot, int32_t y0, int32_t y1);
    void *waitCtx;
};

struct H265StreamCtx {
    uint32_t userId;
    uint32_t cpuFlags;
    uint32_t alignment;
    uint64_t userValueTag, userValueNewest, userValuePrev, userValueOlder;
    int32_t threadType, threadType2;
    int32_t outputOrder;
    uint32_t maxWidth, maxHeight;
    int32_t maxRefNum;
    int32_t maxVpsNum, maxSpsNum, maxPpsNum;
    int32_t bitDepth;
    uint32_t mvcEnable, mvcEnable2;
    uint32_t outputLayer;
    // Stream state (NAL layer, POC, DPB).
    int32_t eosFlag;
    int32_t pocStateFlag;
    int32_t boundaryReported;
    int32_t highestTid;
    int32_t cvsCounter;
    int32_t NoRaslOutputFlag;
    int32_t lastNalUnitType;
    int32_t prevTid0Poc;
    int32_t lastPicValid, lastPicPoc, lastPicTid;  // the picture started last (for prevTid0Pic)
    int32_t rpsMissingCurr;    // a current reference is missing and nothing can stand in
    int32_t raslSkipped;       // the picture is a RASL picture that is not decoded
    int32_t auMode, auLastUnit, auPictureSeen;
    int32_t firstPicSeen;
    uint32_t magic;
    H265BitReader bs;
    uint8_t *streamBuf;
    uint32_t streamFill;
    uint32_t streamSize;
    uint32_t streamScanned;     // held bytes already searched for the next start code
    // User values by input position: mark i covers bytes from markStart[i] on
    // (positions count every byte taken since creation).
    uint64_t streamAbsEnd;
    int32_t markCount;
    uint64_t markStart[64];
    uint64_t markValue[64];
    int32_t streamFrontIsUnit;  // the held bytes start with the current unit's start code
    uint32_t picBytes;
    int32_t picErrorFlag, picErrorRecorded;
    NalHeader nal;
    NalHeader prevNal;
    VpsRecord *activeVps;
    SpsRecord *activeSps;
    PpsRecord *activePps;
    FrameParam frame;
    SliceState slice;
    DpbEntry dpb[HEVC_DPB_SLOTS];
    VpsRecord *vps[HEVC_MAX_VPS];
    SpsRecord *sps[HEVC_MAX_SPS];
    PpsRecord *pps[HEVC_MAX_PPS];
    SeiRecord *sei;
    void *spsScratch;          // an SPS is parsed here, then copied into its slot
    uint32_t *tileColWidth;    // shared arrays of the PPS being parsed
    uint32_t *tileRowHeight;
    IH265D_MALLOC_FXN MallocFxn;
    IH265D_FREE_FXN FreeFxn;
    IH265D_LOG_FXN LogFxn;
    V265UvuMemManager mm;
    H265StreamHooks hooks;
    // Test seam (null in normal use).
    H265TraceFxn traceFxn;
    void *traceCtx;
};

inline void H265D_Quiesce(H265StreamCtx *s)
{
    if (s->hooks.quiesce != nullptr) {
        s->hooks.quiesce(s);
    }
}
inline void H265D_EndPicture(H265StreamCtx *s)
{
    if (s->hooks.endPicture != nullptr) {
        s->hooks.endPicture(s);
    }
}
inline void H265D_Settle(H265StreamCtx *s, const DpbEntry *e, int32_t reuse)
{
    if (s->hooks.settle != nullptr) {
        s->hooks.settle(s, e, reuse);
    }
}
inline void H265D_WaitRef(const H265StreamCtx *s, int32_t slot, int32_t y0, int32_t y1)
{
    if (s->hooks.waitRef != nullptr) {
        s->hooks.waitRef(s, slot, y0, y1);
    }
}
inline void H265D_NoteEntryPoint(H265StreamCtx *s, int32_t index, uint32_t offsetMinus1)
{
    if (s->hooks.noteEntryPoint != nullptr) {
        s->hooks.noteEntryPoint(s, index, offsetMinus1);
    }
}

// Memory manager and handle allocation (the handle is raw memory of the
// given size, aligned, with the distance to its block just before it).
void *H265D_MallocHandle(const V265UvuInitParam *p, int32_t size, uint32_t alignment);
void H265D_FreeHandle(IH265D_FREE_FXN freeFxn, uint32_t userId, void *h);
void H265D_InitMM(H265StreamCtx *h);
void *H265D_MmMalloc(V265UvuMemManager *mm, uint32_t size, uint32_t alignment);
// The same without the zero fill, for blocks whose users write before they
// read: pages the stream never touches then cost nothing.
void *H265D_MmMallocUnfilled(V265UvuMemManager *mm, uint32_t size, uint32_t alignment);
void H265D_DestroyMM(H265StreamCtx *h);
// Sample size in bytes of the handle's picture buffers.
inline uint32_t H265D_SampleBytes(const H265StreamCtx *h) { return h->bitDepth == 10 ? 2u : 1u; }

// Logging and the value dump.
#define H265D_LOG(h, level, ...) ((h)->LogFxn((h)->userId, (level), __VA_ARGS__))
inline void H265D_Trace(H265StreamCtx *h, const char *name, int64_t value)
{
    if (h->traceFxn) {
        h->traceFxn(h->traceCtx, name, value);
    }
}

#endif
