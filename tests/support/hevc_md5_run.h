// Whole-stream decoding to per-picture MD5s (FFmpeg framemd5 layout of the
// planes) for tests that compare against an oracle's hashes.
#ifndef CORVANEX_TESTS_HEVC_MD5_RUN_H
#define CORVANEX_TESTS_HEVC_MD5_RUN_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc_run.h"
#include "hevc_stream_util.h"

namespace hevctest {

struct Decoded {
    std::vector<std::string> md5;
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
    const HevcRun run = RunHevc(h, d, HevcFeed{}, [&](const V265UvuOutArgs &o) { out.md5.push_back(PictureMd5(o)); });
    out.errors = run.failures;
    EXPECT_TRUE(run.flushed);
    IH265D_Delete(h);
    return out;
}

}  // namespace hevctest

#endif
