// The decoder instance: the contexts of every stage (stream, reconstruction,
// the calling thread's task) with the worker pool and the NAL queue that
// drive them.
#ifndef CORVANEX_HEVC_HANDLE_H
#define CORVANEX_HEVC_HANDLE_H

#include <cstdint>

#include "api/ih265d.h"
#include "entropy/entropy_state.h"
#include "recon/recon_ctx.h"
#include "threads/nal_queue.h"

struct H265ThreadState;

constexpr uint32_t HEVC_MAGIC = 0x11335577u;

// Test seam: a replacement for slice data.
typedef uint32_t (*H265SliceDataFxn)(void *ctx, V265UvuHandle *h);

// The stream and reconstruction contexts are its bases, so each stage's
// functions take the handle as the context of what they may touch.
struct V265UvuHandle : H265ReconCtx {
    // The calling thread's task context: it parses every CTU (and, on one
    // thread, reconstructs and filters it too).
    H265TaskCtx task;
    // Thread type 1: the worker pool with its row state, and the NAL queue.
    H265ThreadState *threads;
    NalQueue queue;
    // Test seams (null in normal use).
    H265SliceDataFxn sliceDataFxn;
    void *sliceDataCtx;
    void (*nalObserver)(void *ctx, int32_t nalType, uint32_t length);
    void *nalObserverCtx;
};

#endif
