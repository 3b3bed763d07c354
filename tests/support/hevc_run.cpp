/*
 * Drives the decoder over a whole stream and turns pictures into MD5 strings that can be compared
 * with oracle files. RunHevc either hands each access unit to RunAccessUnits, which does no flush,
 * or loops over the bytes by the count the decoder reports as used and then flushes. Both paths
 * log a call's result before handling its picture, so the last index of results names the
 * delivering call. The callback runs before the next decoder call, while the planes can still be
 * read.
 */
#include "hevc_run.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "hevc_access_units.h"
#include "hevc_flush.h"
#include "md5.h"

namespace hevctest {

std::string PictureMd5(const V265UvuOutArgs &o)
{
    Md5 m;
    // Luma depth sets the sample size of the chroma planes too. Strides count samples, so they are
    // scaled by b as well: a 1920-wide 10-bit luma row hashes 3840 bytes.
    const int b = o.iBitDepthY > 8 ? 2 : 1;
    const uint8_t *planes[3] = {o.pY, o.pU, o.pV};
    for (int c = 0; c < 3; c++) {
        const int w = c ? o.iWidth / 2 : o.iWidth, hgt = c ? o.iHeight / 2 : o.iHeight;
        const int stride = (c ? o.iUVStride : o.iYStride) * b;
        for (int y = 0; y < hgt; y++) {
            m.Update(planes[c] + (size_t)y * stride, (size_t)w * b);
        }
    }
    return m.HexDigest();
}

std::vector<std::string> FrameMd5s(const std::string &path)
{
    std::vector<std::string> v;
    std::ifstream f(path);
    std::string l;
    while (std::getline(f, l)) {
        if (!l.empty() && l[0] != '#') {
            // The hash is the last comma-separated field, and the 2 skips the comma and the space
            // after it: "0, 0, 0, 1, 96, ab12" gives "ab12".
            v.push_back(l.substr(l.rfind(',') + 2));
        }
    }
    return v;
}

std::vector<std::string> YuvMd5s(const std::vector<uint8_t> &yuv, size_t frame)
{
    std::vector<std::string> v;
    // A zero frame size yields no hashes instead of looping forever. With 250 bytes and frame 100,
    // offsets 0 and 100 are hashed and the last 50 bytes are not.
    for (size_t off = 0; frame && off + frame <= yuv.size(); off += frame) {
        Md5 m;
        m.Update(yuv.data() + off, frame);
        v.push_back(m.HexDigest());
    }
    return v;
}

std::vector<std::string> YuvMd5s(const std::string &path, size_t frame)
{
    std::ifstream f(path, std::ios::binary);
    return YuvMd5s(std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), frame);
}

namespace {

HevcRun RunAccessUnits(V265UvuHandle *h, const std::vector<uint8_t> &d, const HevcFeed &feed,
                       const HevcPicture &onPicture)
{
    HevcRun run;
    uint64_t user = feed.firstUserValue;
    for (const auto &au : feed.units != nullptr ? *feed.units : cvx::SplitHevcAccessUnits(d)) {
        V265UvuInArgs in{};
        in.pStream = const_cast<uint8_t *>(d.data()) + au.first;
        in.uiStreamLen = (uint32_t)(au.second - au.first);
        in.ullUserValue = user++;
        V265UvuOutArgs o{};
        const uint32_t r = IH265D_DecodeAU(h, &in, &o);
        run.results.push_back(r);
        // Unlike the byte-stream path, a result of 1 counts as a failure here, because each call
        // is given a complete unit.
        if (r != 0) {
            run.failures.push_back(r);
        }
        if (o.eDecodeStatus == IH265D_GETDISPLAY) {
            run.pictures++;
            run.pictureCall.push_back((int)run.results.size() - 1);
            onPicture(o);
        }
    }
    return run;
}

}  // namespace

HevcRun RunHevc(V265UvuHandle *h, const std::vector<uint8_t> &d, const HevcFeed &feed, const HevcPicture &onPicture)
{
    if (feed.accessUnits) {
        return RunAccessUnits(h, d, feed, onPicture);
    }
    HevcRun run;
    size_t pos = 0, k = 0;
    uint64_t user = feed.firstUserValue;
    // Starts true so that an empty stream still gets one call.
    bool more = true;
    // A call that delivered a picture may hold undecoded bytes: call again
    // (with no new input once the stream is used up) until it asks for more.
    for (int calls = 0; (pos < d.size() || more) && calls < feed.callLimit; calls++) {
        size_t len = d.size() - pos;
        if (!feed.chunks.empty()) {
            // k advances on each call, even when the decoder left part of the previous chunk
            // unused; the next size is then measured from the new pos.
            len = std::min(len, feed.chunks[k++ % feed.chunks.size()]);
        } else if (feed.chunk) {
            len = std::min(len, feed.chunk);
        }
        V265UvuInArgs in{};
        in.pStream = const_cast<uint8_t *>(d.data()) + pos;
        in.uiStreamLen = (uint32_t)len;
        in.ullUserValue = user++;
        V265UvuOutArgs o{};
        const uint32_t r = IH265D_DecodeFrame(h, &in, &o);
        run.results.push_back(r);
        const bool failed = r != 0 && r != 1;
        if (failed) {
            run.failures.push_back(r);
        }
        // A failure also asks for another call, so units still buffered after the last byte was
        // taken get decoded.
        more = o.eDecodeStatus == IH265D_GETDISPLAY || failed;
        if (o.eDecodeStatus == IH265D_GETDISPLAY) {
            run.pictures++;
            run.pictureCall.push_back((int)run.results.size() - 1);
            onPicture(o);
        }
        pos += o.uiBytesUsed;
        // With no input left and the decoder asking for more, nothing further can come before the
        // flush.
        if (len == 0 && r == 1) {
            more = false;
        }
    }
    if (feed.flush) {
        const cvx::HevcFlushOutcome f = cvx::FlushHevc(
            IH265D_DecodeFrame, h,
            [&](const V265UvuOutArgs &o) {
                run.pictures++;
                // Flush calls have no entry in results, so -1 stands in for the index.
                run.pictureCall.push_back(-1);
                onPicture(o);
            },
            user);
        run.failures.insert(run.failures.end(), f.failures.begin(), f.failures.end());
        run.flushed = f.finished;
    }
    return run;
}

}  // namespace hevctest
