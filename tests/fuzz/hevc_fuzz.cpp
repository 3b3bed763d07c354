// libFuzzer target for the H.265 decoder's two input paths.
//
// Input layout: byte 0 picks the path and the threading, byte 1 the chunk size
// of the byte-stream path, byte 2 whether and where an allocation fails; the
// rest is the stream. A decode must never crash, hang or leak, whatever the
// bytes and whichever allocation is refused.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_alloc.h"
#include "ih265d.h"

namespace {

using namespace fuzzsupport;

// Calls are bounded so a decoder that stops consuming shows up as a failure,
// not as a fuzzer time-out with no clue.
constexpr int kMaxCalls = 1 << 16;

void ByteStream(V265UvuHandle *h, const uint8_t *d, size_t n, size_t chunk)
{
    size_t pos = 0;
    int calls = 0;
    bool more = true;
    while ((pos < n || more) && calls++ < kMaxCalls) {
        const size_t len = chunk ? std::min(chunk, n - pos) : n - pos;
        V265UvuInArgs in{};
        in.pStream = const_cast<uint8_t *>(d + pos);
        in.uiStreamLen = static_cast<uint32_t>(len);
        in.ullUserValue = static_cast<uint64_t>(calls);
        V265UvuOutArgs out{};
        out.eDecodeStatus = IH265D_NO_PICTURE;
        const uint32_t r = IH265D_DecodeFrame(h, &in, &out);
        if (out.uiBytesUsed > len) {
            abort();  // the decoder claims bytes it was never given
        }
        more = out.eDecodeStatus == IH265D_GETDISPLAY || (r != 0 && r != 1 && out.uiBytesUsed > 0);
        pos += out.uiBytesUsed;
        if (len == 0) {
            more = false;
        }
    }
}

void AccessUnits(V265UvuHandle *h, const uint8_t *d, size_t n)
{
    // Cut at every start code, so units are whatever the bytes make of them.
    size_t start = 0;
    int calls = 0;
    for (size_t i = 1; i <= n && calls < kMaxCalls; i++) {
        const bool cut = i == n || (i + 3 <= n && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1);
        if (!cut) {
            continue;
        }
        std::vector<uint8_t> unit(d + start, d + i);  // exact size: ASan sees any over-read
        V265UvuInArgs in{};
        in.pStream = unit.empty() ? nullptr : unit.data();
        in.uiStreamLen = static_cast<uint32_t>(unit.size());
        V265UvuOutArgs out{};
        out.eDecodeStatus = IH265D_NO_PICTURE;
        (void)IH265D_DecodeAU(h, &in, &out);
        calls++;
        start = i;
    }
}

// Flush calls until the decoder says nothing is left: a failing call does not
// end the drain, and a drain that never ends is a fault of its own.
void Flush(V265UvuHandle *h)
{
    uint8_t dummy = 0;
    for (int i = 0; i < kMaxCalls; i++) {
        V265UvuInArgs in{};
        in.pStream = &dummy;
        in.DecodeMode = 1;
        V265UvuOutArgs out{};
        out.eDecodeStatus = IH265D_NO_PICTURE;
        const uint32_t r = IH265D_DecodeFrame(h, &in, &out);
        if (r == 0 && out.eDecodeStatus != IH265D_GETDISPLAY) {
            return;
        }
    }
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const uint8_t mode = data[0];
    const uint8_t chunkSel = data[1];
    const uint8_t failSel = data[2];
    data += 3;
    size -= 3;

    ResetAllocs(failSel);

    V265UvuInitParam p{};
    p.uiUserID = 7;
    p.iMaxWidth = 416;
    p.iMaxHeight = 256;
    p.iMaxRefNum = 6;
    p.iMaxVPSNum = 4;
    p.iMaxSPSNum = 4;
    p.iMaxPPSNum = 8;
    p.iBitDepth = 10;
    p.uiMvcEnable = (mode >> 3) & 1;
    p.uiOutputLayer = (mode >> 4) & 1;
    p.eThreadType = (mode & 1) ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
    p.eOutputOrder = (mode & 4) ? IH265D_DISPLAY_ORDER : IH265D_DECODE_ORDER;
    p.MallocFxn = FuzzAlloc;
    p.FreeFxn = FuzzFree;
    p.LogFxn = FuzzLog;

    V265UvuHandle *h = nullptr;
    if (IH265D_Create(&h, &p) != IH265D_OK || h == nullptr) {
        if (g_allocs.live != 0) {
            abort();  // a refused creation must give every block back
        }
        return 0;
    }
    const bool au = (mode & 2) != 0;
    if (au) {
        AccessUnits(h, data, size);
    } else {
        static const size_t kChunks[8] = {0, 1, 7, 64, 333, 4096, 65536, 0};
        ByteStream(h, data, size, kChunks[chunkSel & 7]);
    }
    Flush(h);
    IH265D_Delete(h);
    if (g_allocs.live != 0) {
        abort();  // every block taken through the callback is freed at delete
    }
    return 0;
}
