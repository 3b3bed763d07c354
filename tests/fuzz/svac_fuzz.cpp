// libFuzzer target for the SVAC3 decoder's two input paths.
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
#include <vector>

#include "fuzz_alloc.h"
#include "svac3d.h"

namespace {

using namespace fuzzsupport;

constexpr int kMaxCalls = 1 << 16;

void ByteStream(void *h, const uint8_t *d, size_t n, size_t chunk)
{
    size_t pos = 0;
    int calls = 0;
    int stalls = 0;
    static const uint8_t kNothing = 0;
    while (calls++ < kMaxCalls) {
        const size_t len = chunk ? std::min(chunk, n - pos) : n - pos;
        Rozo3RivInArgs in{};
        in.pStream = len ? d + pos : &kNothing;
        in.StreamLen = static_cast<uint32_t>(len);
        in.ullUserValue = static_cast<uint64_t>(calls);
        in.DecodeMode = SVAC3D_DECODE_NORMAL;
        Rozo3RivOutArgs out{};
        out.eDecodeStatus = 3;
        (void)ZM_SVAC3D_DecodeStream(h, &in, &out);
        if (out.uiBytesUsed > len) {
            abort();  // the decoder claims bytes it was never given
        }
        pos += out.uiBytesUsed;
        if (out.eDecodeStatus == 0) {
            stalls = 0;
            continue;
        }
        if (pos >= n) {
            break;
        }
        stalls = out.uiBytesUsed == 0 ? stalls + 1 : 0;
        if (stalls > 64) {
            break;
        }
    }
}

void AccessUnits(void *h, const uint8_t *d, size_t n)
{
    // Cut at every 4-byte start code, so units are whatever the bytes make of them.
    size_t start = 0;
    int calls = 0;
    for (size_t i = 1; i <= n && calls < kMaxCalls; i++) {
        const bool cut = i == n || (i + 4 <= n && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1);
        if (!cut) {
            continue;
        }
        std::vector<uint8_t> unit(d + start, d + i);  // exact size: ASan sees any over-read
        Rozo3RivInArgs in{};
        in.pStream = unit.data();
        in.StreamLen = static_cast<uint32_t>(unit.size());
        Rozo3RivOutArgs out{};
        out.eDecodeStatus = 3;
        (void)ZM_SVAC3D_DecodeAU(h, &in, &out);
        calls++;
        start = i;
    }
}

void Flush(void *h)
{
    uint8_t dummy = 0;
    for (int i = 0; i < 64; i++) {
        Rozo3RivInArgs in{};
        in.pStream = &dummy;
        in.DecodeMode = SVAC3D_DECODE_END;
        Rozo3RivOutArgs out{};
        out.eDecodeStatus = 3;
        const uint32_t r = ZM_SVAC3D_DecodeStream(h, &in, &out);
        if (r != SVAC3D_OK || out.eDecodeStatus != 0) {
            break;
        }
    }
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
    Rozo3RivInitParam p{};
    p.uiChannelId = 9;
    p.iMaxWidth = 256;
    p.iMaxHeight = 256;
    p.iMaxRefNum = 4;
    p.iBitDepth = 8;
    p.iThreadNum = 2 + ((mode >> 3) & 1);
    p.eThreadType = mode & 1;
    p.eOutputOrder = (mode & 4) ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    p.MallocFxn = FuzzAlloc;
    p.FreeFxn = FuzzFree;
    p.LogFxn = FuzzLog;
    void *h = nullptr;
    if (ZM_SVAC3D_Create(&h, &p) != SVAC3D_OK || h == nullptr) {
        if (g_allocs.live != 0) {
            abort();  // a refused creation must give every block back
        }
        return 0;
    }
    if (mode & 2) {
        AccessUnits(h, data, size);
    } else {
        static const size_t kChunks[8] = {0, 1, 7, 64, 333, 4096, 65536, 0};
        ByteStream(h, data, size, kChunks[chunkSel & 7]);
    }
    Flush(h);
    ZM_SVAC3D_Destroy(h);
    if (g_allocs.live != 0) {
        abort();  // every block taken through the callback is freed at destroy
    }
    return 0;
}
