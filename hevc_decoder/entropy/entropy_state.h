// Task context of the CTU pipeline: the state one thread needs to parse,
// reconstruct or filter CTBs, passed explicitly to every step, over the stream
// context it parses against. The handle owns the calling thread's context;
// each pool worker owns one of its own.
#ifndef CORVANEX_HEVC_ENTROPY_STATE_H
#define CORVANEX_HEVC_ENTROPY_STATE_H

#include <cstdint>

#include "entropy/ctu_records.h"
#include "stream/stream_ctx.h"

struct V265UvuHandle;

constexpr int HEVC_NUM_CONTEXTS = 183;
constexpr int HEVC_WPP_STORE_BYTES = 192;
// Worst case of the PCM unpacking buffer (one sample bit per byte): a 32x32
// luma block and two 16x16 chroma blocks at 10 bits.
constexpr uint32_t HEVC_PCM_WORK_BYTES = 32 * 32 * 10 + 2 * 16 * 16 * 10;

constexpr uint32_t HEVC_ERR_SYNTAX = 0xF0404006u;
constexpr uint32_t HEVC_ERR_CLEAR = 0xF0404005u;

// The arithmetic decoder and context state (one 256-byte block per handle).
struct CabacEngine {
    uint32_t value;          // ivlOffset << 17 plus up to 16 bits read ahead
    uint32_t range;          // ivlCurrRange, 256..510 between bins
    const uint8_t *start;    // first byte of the current substream
    const uint8_t *cur;      // next byte to read
    const uint8_t *end;      // one past the substream's last byte
    int32_t firstGroup;      // 1 until the first coded cu_qp_delta of a slice / tile / row
    int32_t lastQpY;         // qPY_PREV of the next quantisation group
    int32_t CuQpDeltaVal;
    int32_t IsCuQpDeltaCoded;
    int32_t qpYPred;         // qPY_PRED of the quantisation group being parsed
    int32_t qpReserved;
    uint8_t ctx[HEVC_WPP_STORE_BYTES + 8];  // 183 contexts: 2 * pStateIdx + valMps
};
static_assert(sizeof(CabacEngine) <= 256, "engine fits its block");

// Test seam: called at every substream start with the CTB address (tile scan)
// and the byte offset of the substream in the slice segment data.
typedef void (*H265SubstreamFxn)(void *ctx, int32_t ctbAddrTs, int32_t dataOffset);
// Test seam: called before each CTB is parsed; a non-zero result fails the
// CTB's parse with that code.
typedef uint32_t (*H265ParseFaultFxn)(void *ctx, const V265UvuHandle *h, int32_t ctbAddrRs);

struct H265TaskCtx {
    H265StreamCtx *h;
    // Parsing: the engine with its wavefront store, the CTB record being
    // filled and the PCM unpacking buffer.
    CabacEngine *engine;
    uint8_t *wppStore;       // 192 bytes: contexts after the second CTB of a row
    int32_t wppStoreSliceAddr;  // SliceAddrRs of the CTB whose contexts are stored
    int32_t wppStoreCtbAddrRs;  // raster address of that CTB, -1 when nothing stored
    CtbRecord *ctb;
    uint8_t *pcmWork;        // one bit per byte, the worst case of a 32x32 block at 10 bits
    uint32_t decodedCtuCount;   // CTBs parsed in the current picture (tile scan)
    int32_t prevTileId;
    const uint8_t *sliceData;   // slice_segment_data() of the current segment
    int32_t sliceDataSize;
    int32_t sliceQpY;
    // Filtering: 1 when the picture's left and right margins are filled row by
    // row as the rows finish (the pool's pictures), 0 when the whole-picture
    // border extension does it.
    int32_t padRows;
    // Test seams (null / 0 in normal use): substream starts, and parsing
    // without reconstruction (the parse-throughput benchmark).
    H265SubstreamFxn substreamFxn;
    void *substreamCtx;
    int32_t parseOnly;
    H265ParseFaultFxn parseFaultFxn;
    void *parseFaultCtx;
    // Rows parsed on the pool: the substream of the row's first CTB (from the
    // entry points), the task whose wavefront store the row starts from, and
    // the messages held back until the rows above are known to be sound.
    const uint8_t *rowStart;
    const H265TaskCtx *above;
    struct TaskLogBuffer *deferredLog;
    uint32_t *cuStat;        // the row's CU counters (null: the picture's)
};

// Messages of the parse steps: straight to the caller's log, or held back.
void TaskLogDeferred(H265TaskCtx *t, int32_t level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
#define TASK_LOG(t, level, ...)                                                                                      \
    ((t)->deferredLog != nullptr ? TaskLogDeferred((t), (level), __VA_ARGS__)                                       \
                                 : (t)->h->LogFxn((t)->h->userId, (level), __VA_ARGS__))

// Slice state a parsed CTB is reconstructed with.
inline const SliceState &SliceOf(const H265StreamCtx *h, const CtbRecord *ctb)
{
    return ctb->slice != nullptr ? *ctb->slice : h->slice;
}

#endif
