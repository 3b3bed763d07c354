/*
 * Feeds a stream to the decoder by units or by pieces, then asks for the pictures it still holds.
 * Each call goes through the same steps: Note records the result, the observer sees the arguments,
 * and only then is a delivered picture passed on. An output status of 0 means a picture came out.
 * RunSvac3 ends with Flush in both modes, and FlushSvac3 runs that last stage alone.
 */
#include "svac3_run.h"

#include <algorithm>

namespace svactest {

namespace {

// Gives zero-length calls a valid non-null address to point at.
const uint8_t kNothing = 0;

bool Failed(uint32_t r)
{
    return r != SVAC3D_OK && r != SVAC3D_NEED_MORE && r != SVAC3D_AU_BOUNDARY;
}

void Note(Svac3Run &run, uint32_t r)
{
    run.results.push_back(r);
    if (Failed(r)) {
        run.failures.push_back(r);
    }
}

// Drains pictures until a call returns OK without one, or flushCalls runs out. Other results
// without a picture use up one try and the loop goes on. pos is only reported to the observer.
void Flush(void *h, const Svac3Feed &feed, size_t pos, const Svac3Picture &onPicture, Svac3Run &run)
{
    for (int i = 0; i < feed.flushCalls; i++) {
        Rozo3RivInArgs in{&kNothing, 0, feed.flushUserValue, SVAC3D_DECODE_END};
        Rozo3RivOutArgs o{};
        const uint32_t r = ZM_SVAC3D_DecodeStream(h, &in, &o);
        Note(run, r);
        if (feed.onCall) {
            feed.onCall({in, o, r, pos, true});
        }
        if (o.eDecodeStatus == 0) {
            run.pictures++;
            onPicture(o);
            continue;
        }
        if (r == SVAC3D_OK) {
            // Ending on OK is not enough: flushed becomes true only when the status is 2.
            run.flushed = o.eDecodeStatus == 2;
            return;
        }
    }
}

}  // namespace

Svac3Run RunSvac3(void *h, const std::vector<uint8_t> &d, const Svac3Feed &feed, const Svac3Picture &onPicture)
{
    Svac3Run run;
    uint64_t user = feed.firstUserValue;
    size_t pos = 0;
    if (feed.units != nullptr) {
        for (const auto &u : *feed.units) {
            Rozo3RivInArgs in{d.data() + u.first, (uint32_t)(u.second - u.first), user++, SVAC3D_DECODE_NORMAL};
            Rozo3RivOutArgs o{};
            const uint32_t r = ZM_SVAC3D_DecodeAU(h, &in, &o);
            Note(run, r);
            if (feed.onCall) {
                // The record holds references to in and o, so an observer must copy whatever it
                // wants to keep after returning.
                feed.onCall({in, o, r, u.first, false});
            }
            if (o.eDecodeStatus == 0) {
                run.pictures++;
                onPicture(o);
            }
            // Leaves pos at the end of the last unit, which is the offset the flush calls report.
            pos = u.second;
        }
    } else {
        size_t end = 0, k = 0;
        for (int calls = 0; calls < feed.callLimit; calls++) {
            // A new piece starts only once the current one is used up. With 10 bytes and pieces 5
            // and 3, a decoder that takes 3 bytes is next offered the 2 left at offset 3; the
            // following pieces end at 8 and 10.
            if (pos >= end) {
                const size_t piece = feed.pieces.empty() ? d.size() : feed.pieces[k++ % feed.pieces.size()];
                end = std::min(d.size(), pos + piece);
            }
            const size_t len = end - pos;
            Rozo3RivInArgs in{len ? d.data() + pos : &kNothing, (uint32_t)len, user++, SVAC3D_DECODE_NORMAL};
            Rozo3RivOutArgs o{};
            const uint32_t r = ZM_SVAC3D_DecodeStream(h, &in, &o);
            Note(run, r);
            if (feed.onCall) {
                feed.onCall({in, o, r, pos, false});
            }
            // The clamp keeps pos inside the current piece, so end - pos cannot wrap around.
            pos += std::min<size_t>(o.uiBytesUsed, len);
            if (o.eDecodeStatus == 0) {
                run.pictures++;
                // A picture or a failure skips the end test below, so the decoder is called again
                // with zero bytes after the input is used up, until it has neither to report.
                onPicture(o);
                continue;
            }
            if (Failed(r)) {
                continue;
            }
            if (pos >= d.size()) {
                break;
            }
        }
    }
    Flush(h, feed, pos, onPicture, run);
    return run;
}

Svac3Run FlushSvac3(void *h, const Svac3Feed &feed, const Svac3Picture &onPicture)
{
    Svac3Run run;
    Flush(h, feed, 0, onPicture, run);
    return run;
}

// Copies row by row, stepping by the stride but keeping only the visible width, so the result
// stays valid after the decoder reuses its planes. Chroma is taken as half size in both
// directions.
Svac3Planes CopyPlanes(const Rozo3RivOutArgs &o)
{
    Svac3Planes p;
    p.width = o.iWidth;
    p.height = o.iHeight;
    p.error = o.uiErrorFlag;
    p.user = o.ullUserValue;
    for (int r = 0; r < o.iHeight; r++) {
        p.y.insert(p.y.end(), o.pY + (size_t)r * o.iYStride, o.pY + (size_t)r * o.iYStride + o.iWidth);
    }
    for (int r = 0; r < o.iHeight / 2; r++) {
        p.u.insert(p.u.end(), o.pU + (size_t)r * o.iUVStride, o.pU + (size_t)r * o.iUVStride + o.iWidth / 2);
        p.v.insert(p.v.end(), o.pV + (size_t)r * o.iUVStride, o.pV + (size_t)r * o.iUVStride + o.iWidth / 2);
    }
    return p;
}

}  // namespace svactest
