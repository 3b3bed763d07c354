// Decode-and-hash runs of the SVAC3 decoder through its entry points: a byte
// stream whole or cut into pieces (ZM_SVAC3D_DecodeStream), or byte ranges
// one per ZM_SVAC3D_DecodeAU call, then the flush calls. Every picture goes
// to the caller as it is delivered, every call's arguments and result to an
// observer that may check them.
#ifndef CORVANEX_TESTS_SUPPORT_SVAC3_RUN_H
#define CORVANEX_TESTS_SUPPORT_SVAC3_RUN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "svac3d.h"

namespace svactest {

struct Svac3Call {
    const Rozo3RivInArgs &in;
    const Rozo3RivOutArgs &out;
    uint32_t ret;
    size_t pos;  // stream offset of the call's first byte
    bool flush;  // a SVAC3D_DECODE_END call
};

using Svac3Picture = std::function<void(const Rozo3RivOutArgs &)>;
using Svac3Observer = std::function<void(const Svac3Call &)>;
using Svac3Units = std::vector<std::pair<size_t, size_t>>;

struct Svac3Feed {
    // Byte stream: the stream cut into pieces of these sizes (cycled), each
    // presented again from where the decoder stopped until it is all taken;
    // empty: the whole stream is one piece.
    std::vector<size_t> pieces;
    const Svac3Units *units = nullptr;  // instead: one access unit per call, these byte ranges
    uint64_t firstUserValue = 0;        // ullUserValue of the first call, one more per call
    int flushCalls = 64;                // at most this many flush calls after the input; 0 none
    uint64_t flushUserValue = 0;        // ullUserValue of every flush call
    int callLimit = 10000000;           // a decoder that neither takes nor delivers is stuck
    Svac3Observer onCall;               // every call, flush calls included
};

struct Svac3Run {
    std::vector<uint32_t> results;   // every call's result in order, flush calls included
    std::vector<uint32_t> failures;  // the results other than OK, NEED_MORE and AU_BOUNDARY
    int pictures = 0;
    bool flushed = false;  // a flush call said nothing is left
};

// A failing call does not end the input: the bytes after the failing unit
// stay buffered, and the next call goes on from where the decoder stopped.
Svac3Run RunSvac3(void *h, const std::vector<uint8_t> &d, const Svac3Feed &feed, const Svac3Picture &onPicture);
// The flush calls of a run alone (feed.flushCalls, flushUserValue, onCall).
Svac3Run FlushSvac3(void *h, const Svac3Feed &feed, const Svac3Picture &onPicture);

// The planes of a delivered 8-bit picture without their padding.
struct Svac3Planes {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;
    uint32_t error = 0;
    uint64_t user = 0;
};
Svac3Planes CopyPlanes(const Rozo3RivOutArgs &o);

}  // namespace svactest

#endif
