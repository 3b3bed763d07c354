// The decoder instance: everything one handle owns, its block record and the
// per-picture geometry with the picture-wide maps.
#ifndef CORVANEX_HEVC_HANDLE_H
#define CORVANEX_HEVC_HANDLE_H

#include <cstdint>

#include "entropy/entropy_state.h"
#include "ih265d.h"
#include "codec_common/plane_kernels.h"
#include "recon/dsp_table.h"
#include "stream/bitreader.h"
#include "stream/dpb.h"
#include "stream/frame.h"
#include "stream/nal_queue.h"
#include "stream/param_sets.h"
#include "stream/slice.h"

struct H265ThreadState;

constexpr uint32_t HEVC_MAGIC = 0x11335577u;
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

// Test seams: a dump of every coded value read, and a replacement for slice data.
typedef void (*H265TraceFxn)(void *ctx, const char *name, int64_t value);
typedef uint32_t (*H265SliceDataFxn)(void *ctx, V265UvuHandle *h);

struct V265UvuHandle {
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
    DspFxnTable dsp;
    // The calling thread's task context: it parses every CTU (and, on one
    // thread, reconstructs and filters it too).
    H265TaskCtx task;
    // Thread type 1: the worker pool with its row state, and the NAL queue.
    H265ThreadState *threads;
    NalQueue queue;
    // Test seams (null in normal use).
    H265TraceFxn traceFxn;
    void *traceCtx;
    H265SliceDataFxn sliceDataFxn;
    void *sliceDataCtx;
    void (*nalObserver)(void *ctx, int32_t nalType, uint32_t length);
    void *nalObserverCtx;
};

// Memory manager and handle allocation.
V265UvuHandle *H265D_MallocHandle(const V265UvuInitParam *p, int32_t size, uint32_t alignment);
void H265D_FreeHandle(IH265D_FREE_FXN freeFxn, uint32_t userId, V265UvuHandle *h);
void H265D_InitMM(V265UvuHandle *h);
void *H265D_MmMalloc(V265UvuMemManager *mm, uint32_t size, uint32_t alignment);
void H265D_DestroyMM(V265UvuHandle *h);
// Sample size in bytes of the handle's picture buffers.
inline uint32_t H265D_SampleBytes(const V265UvuHandle *h) { return h->bitDepth == 10 ? 2u : 1u; }

// Slice state a parsed CTB is reconstructed with.
inline const SliceState &SliceOf(const V265UvuHandle *h, const CtbRecord *ctb)
{
    return ctb->slice != nullptr ? *ctb->slice : h->slice;
}

// Logging and the value dump.
#define H265D_LOG(h, level, ...) ((h)->LogFxn((h)->userId, (level), __VA_ARGS__))
inline void H265D_Trace(V265UvuHandle *h, const char *name, int64_t value)
{
    if (h->traceFxn) {
        h->traceFxn(h->traceCtx, name, value);
    }
}

#endif
