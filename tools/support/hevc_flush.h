// The end of an H.265 byte stream: flush calls until the decoder says that
// nothing is left (0 with eDecodeStatus 2). A failing call does not end the
// drain: after a damaged last picture the pictures before it still come out.
#ifndef CORVANEX_TOOLS_HEVC_FLUSH_H
#define CORVANEX_TOOLS_HEVC_FLUSH_H

#include <cstdint>
#include <vector>

#include "ih265d.h"

namespace cvx {

// A decoder that neither delivers nor finishes within this many calls is
// stuck; the drain gives up rather than hang its caller.
constexpr int kHevcFlushCallLimit = 1 << 16;

struct HevcFlushOutcome {
    std::vector<uint32_t> failures;  // non-zero results, in order
    bool finished = false;           // the decoder said nothing is left
};

// decode: IH265D_DecodeFrame or a stand-in with its signature; onPicture(const
// V265UvuOutArgs &) for every picture delivered.
template <typename Decode, typename OnPicture>
HevcFlushOutcome FlushHevc(Decode decode, V265UvuHandle *h, OnPicture onPicture, uint64_t userValue = 0)
{
    HevcFlushOutcome r;
    uint8_t none = 0;
    for (int i = 0; i < kHevcFlushCallLimit; i++) {
        V265UvuInArgs in{};
        in.pStream = &none;
        in.uiStreamLen = 0;
        in.ullUserValue = userValue;
        in.DecodeMode = 1;
        V265UvuOutArgs out{};
        out.eDecodeStatus = IH265D_ERR_HANDLE;  // a refused call leaves the record alone
        const uint32_t ret = decode(h, &in, &out);
        if (ret != 0) {
            r.failures.push_back(ret);
            continue;
        }
        if (out.eDecodeStatus != IH265D_GETDISPLAY) {
            r.finished = true;
            break;
        }
        onPicture(out);
    }
    return r;
}

}  // namespace cvx

#endif
