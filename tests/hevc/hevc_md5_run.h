// Whole-stream decoding to per-picture MD5s (FFmpeg framemd5 layout of the
// planes) for tests that compare against an oracle's hashes.
#ifndef CORVANEX_TESTS_HEVC_MD5_RUN_H
#define CORVANEX_TESTS_HEVC_MD5_RUN_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc_flush.h"
#include "hevc_stream_util.h"
#include "md5.h"

namespace hevctest {

// Feeds Y, then U, then V to one digest, row by row over the picture width, so padding between
// rows is left out. Chroma is taken at half width and half height.
inline std::string PictureMd5(const V265UvuOutArgs &o)
{
    Md5 m;
    // The luma depth sets the sample size of all three planes: 8 gives 1 byte, 10 gives 2.
    const int b = o.iBitDepthY > 8 ? 2 : 1;
    const uint8_t *planes[3] = {o.pY, o.pU, o.pV};
    for (int c = 0; c < 3; c++) {
        const int w = c ? o.iWidth / 2 : o.iWidth, hgt = c ? o.iHeight / 2 : o.iHeight;
        // Strides count samples; the pointers are to bytes, hence the factor b.
        const int stride = (c ? o.iUVStride : o.iYStride) * b;
        for (int y = 0; y < hgt; y++) {
            m.Update(planes[c] + (size_t)y * stride, (size_t)w * b);
        }
    }
    return m.HexDigest();
}

inline std::vector<std::string> FrameMd5s(const std::string &path)
{
    std::vector<std::string> v;
    for (const auto &l : ReadLines(path)) {
        if (!l.empty() && l[0] != '#') {
            // The hash is the last field; + 2 steps over the comma and the space before it.
            v.push_back(l.substr(l.rfind(',') + 2));
        }
    }
    return v;
}

// MD5 of each whole picture of `frame` bytes in raw YUV (libde265's
// reconstructions); a short tail is left out.
inline std::vector<std::string> YuvMd5s(const std::vector<uint8_t> &yuv, size_t frame)
{
    std::vector<std::string> v;
    // A frame size of 0 would never advance, so it ends the loop at once. With 250 bytes and frame
    // 100, offsets 0 and 100 are hashed.
    for (size_t off = 0; frame && off + frame <= yuv.size(); off += frame) {
        Md5 m;
        m.Update(yuv.data() + off, frame);
        v.push_back(m.HexDigest());
    }
    return v;
}
inline std::vector<std::string> YuvMd5s(const std::string &path, size_t frame)
{
    return YuvMd5s(ReadFile(path), frame);
}

struct Decoded {
    std::vector<std::string> md5;
    // Return codes other than 0 and 1, followed by the failures from the flush.
    std::vector<uint32_t> errors;
};

// The whole stream in one call after another, then flush; hashes in output order.
inline Decoded Decode(const std::vector<uint8_t> &d, uint32_t id, int threadType)
{
    Decoded out;
    V265UvuInitParam p = DefaultParam(id);
    p.eThreadType = threadType ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
    ResetRec(id);
    V265UvuHandle *h = nullptr;
    EXPECT_EQ(IH265D_Create(&h, &p), 0u);
    if (h == nullptr) {
        return out;
    }
    size_t pos = 0;
    bool more = true;
    int guard = 0;
    // A picture or an error asks for another call even after the last byte; the guard ends a run
    // that makes no progress.
    while ((pos < d.size() || more) && guard++ < 100000) {
        V265UvuInArgs in{};
        in.pStream = const_cast<uint8_t *>(d.data()) + pos;
        in.uiStreamLen = (uint32_t)(d.size() - pos);
        V265UvuOutArgs o{};
        const uint32_t r = IH265D_DecodeFrame(h, &in, &o);
        if (r != 0 && r != 1) {
            out.errors.push_back(r);
        }
        more = o.eDecodeStatus == IH265D_GETDISPLAY || (r != 0 && r != 1);
        if (o.eDecodeStatus == IH265D_GETDISPLAY) {
            out.md5.push_back(PictureMd5(o));
        }
        pos += o.uiBytesUsed;
        // Return 1 with all input used ends the loop, even if this call also gave a picture.
        if (pos >= d.size() && r == 1) {
            more = false;
        }
    }
    // Flushed pictures go to the same list, after those already output.
    const cvx::HevcFlushOutcome flush =
        cvx::FlushHevc(IH265D_DecodeFrame, h, [&](const V265UvuOutArgs &o) { out.md5.push_back(PictureMd5(o)); });
    out.errors.insert(out.errors.end(), flush.failures.begin(), flush.failures.end());
    EXPECT_TRUE(flush.finished);
    IH265D_Delete(h);
    return out;
}

}  // namespace hevctest

#endif
