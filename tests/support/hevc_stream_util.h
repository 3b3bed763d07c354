// Helpers for the stream-layer tests: a recording allocator and log, a decoder
// wrapper that feeds a byte stream in chunks or access units, and readers for
// the oracle files that the fixture script derives from FFmpeg.
#ifndef CORVANEX_TESTS_HEVC_STREAM_UTIL_H
#define CORVANEX_TESTS_HEVC_STREAM_UTIL_H

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hevc_access_units.h"
#include "hevc_flush.h"
#include "hevc_run.h"
#include "threads/h265d_handle.h"
#include "ih265d.h"

namespace hevctest {

inline std::string DataDir() { return std::string(CVX_TEST_DATA_DIR) + "/hevc"; }
inline std::string GenDir() { return std::string(CVX_BINARY_DIR) + "/tests/hevc/gen"; }

inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> ReadLines(const std::string &path)
{
    std::ifstream f(path);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(f, l)) {
        lines.push_back(l);
    }
    return lines;
}

// Whether a fixture's oracles are complete in `dir`: its script leaves ".done"
// there once every step succeeded, and a log per file under dir/log. A
// program run without the fixture says once which one it needs.
inline bool OraclesMade(const std::string &dir, const char *fixture)
{
    if (std::ifstream(dir + "/.done").good()) {
        return true;
    }
    static std::set<std::string> told;
    static std::mutex mu;
    std::lock_guard<std::mutex> lk(mu);
    if (told.insert(dir).second) {
        fprintf(stderr, "oracles missing or incomplete in %s: they come from the CTest fixture %s "
                "(ctest -R %s; its log is in %s/log)\n", dir.c_str(), fixture, fixture, dir.c_str());
    }
    return false;
}
// x265 streams and FFmpeg oracles of make_stream_oracles.sh.
inline bool EnsureGenerated() { return OraclesMade(GenDir(), "hevc_make_stream_oracles"); }

// Allocation record shared by the callbacks (the user id selects the record).
struct AllocRecord {
    std::mutex mu;
    int calls = 0;
    int failAt = -1;  // the call number that fails (0-based), -1 never
    int live = 0;
    std::set<void *> blocks;
    std::vector<std::pair<int, std::string>> logs;
};
inline AllocRecord &Rec(uint32_t id)
{
    static std::map<uint32_t, AllocRecord> recs;
    static std::mutex mu;
    std::lock_guard<std::mutex> lk(mu);
    return recs[id];
}
inline void *RecAlloc(uint32_t id, uint32_t size)
{
    AllocRecord &r = Rec(id);
    std::lock_guard<std::mutex> lk(r.mu);
    const int k = r.calls++;
    if (k == r.failAt) {
        return nullptr;
    }
    // Deliberately misaligned by 8 to show that the library aligns blocks itself.
    uint8_t *p = (uint8_t *)malloc((size_t)size + 8);
    if (!p) {
        return nullptr;
    }
    p += 8;
    r.blocks.insert(p);
    r.live++;
    return p;
}
inline void RecFree(uint32_t id, void *p)
{
    AllocRecord &r = Rec(id);
    std::lock_guard<std::mutex> lk(r.mu);
    if (p && r.blocks.erase(p)) {
        r.live--;
        free((uint8_t *)p - 8);
    }
}
inline void RecLog(uint32_t id, int32_t level, const char *fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    AllocRecord &r = Rec(id);
    std::lock_guard<std::mutex> lk(r.mu);
    r.logs.push_back({level, buf});
}
inline void ResetRec(uint32_t id)
{
    AllocRecord &r = Rec(id);
    std::lock_guard<std::mutex> lk(r.mu);
    r.calls = 0;
    r.failAt = -1;
    r.logs.clear();
}

inline V265UvuInitParam DefaultParam(uint32_t id)
{
    V265UvuInitParam p{};
    p.uiUserID = id;
    p.iMaxWidth = 1920;
    p.iMaxHeight = 1088;
    p.iMaxRefNum = 15;
    p.iMaxVPSNum = 16;
    p.iMaxSPSNum = 16;
    p.iMaxPPSNum = 64;
    p.iBitDepth = 10;
    p.uiMvcEnable = 1;
    p.uiOutputLayer = 0;
    p.eThreadType = IH265D_SINGLE_THREAD;
    p.eOutputOrder = IH265D_DISPLAY_ORDER;
    p.MallocFxn = RecAlloc;
    p.FreeFxn = RecFree;
    p.LogFxn = RecLog;
    return p;
}

struct OutPic {
    int32_t poc, layer, type, width, height, yStride, uvStride, depthY, depthC;
    uint32_t bytes, err, userDataLen;
    uint64_t user;
    int64_t yOffset, uOffset;  // plane origins relative to the DPB entry's plane buffer
    std::vector<uint8_t> userData;
    V265UvuOutArgs rec;
};

inline uint32_t MarkDecodedHook(void *, V265UvuHandle *h)
{
    if (h->frame.curPic != nullptr) {
        h->frame.curPic->state = 1;
    }
    return 0;
}

// A decoder under test with everything it delivered.
class Decoder {
public:
    explicit Decoder(const V265UvuInitParam &p, bool headersOnly = true) : param_(p)
    {
        ResetRec(p.uiUserID);
        createRet_ = IH265D_Create(&h_, &param_);
        if (h_ && headersOnly) {
            h_->sliceDataFxn = MarkDecodedHook;
        }
    }
    ~Decoder()
    {
        if (h_) {
            IH265D_Delete(h_);
        }
    }
    V265UvuHandle *h() { return h_; }
    uint32_t createRet() const { return createRet_; }

    void Take(const V265UvuOutArgs &o)
    {
        OutPic p{};
        p.poc = o.iPoc;
        p.layer = o.iLayerId;
        p.type = o.iPicType;
        p.width = o.iWidth;
        p.height = o.iHeight;
        p.yStride = o.iYStride;
        p.uvStride = o.iUVStride;
        p.depthY = o.iBitDepthY;
        p.depthC = o.iBitDepthC;
        p.bytes = o.uiPicBytes;
        p.err = o.uiErrorFlag;
        p.user = o.ullUserValue;
        p.userDataLen = o.uiUserDataLen;
        if (o.pUserData && o.uiUserDataLen) {
            p.userData.assign(o.pUserData, o.pUserData + o.uiUserDataLen);
        }
        p.yOffset = p.uOffset = -1;
        for (auto &e : h_->dpb) {
            if (e.planeBuf[0] && o.pY >= e.planeBuf[0] && o.pY < e.planeBuf[1]) {
                p.yOffset = o.pY - e.planeBuf[0];
                p.uOffset = o.pU - e.planeBuf[1];
            }
        }
        p.rec = o;
        pics.push_back(p);
    }

    // Byte-stream feeding in chunks of `chunk` bytes (0: whole), then flush.
    void Feed(const std::vector<uint8_t> &d, size_t chunk, std::vector<size_t> randomChunks = {})
    {
        HevcFeed feed;
        feed.chunk = chunk;
        feed.chunks = std::move(randomChunks);
        feed.flush = false;
        const HevcRun run = RunHevc(h_, d, feed, [&](const V265UvuOutArgs &o) { Take(o); });
        errors.insert(errors.end(), run.failures.begin(), run.failures.end());
        Drain();
    }

    // One access unit per IH265D_DecodeAU call (user value = call number), then
    // flush; every call's result into `results` when given.
    void FeedAccessUnits(const std::vector<uint8_t> &d, std::vector<uint32_t> *results = nullptr)
    {
        HevcFeed feed;
        feed.accessUnits = true;
        const HevcRun run = RunHevc(h_, d, feed, [&](const V265UvuOutArgs &o) { Take(o); });
        if (results != nullptr) {
            results->insert(results->end(), run.results.begin(), run.results.end());
        }
        Drain();
    }

    // Flush calls until the decoder says nothing is left; failures on the way are kept.
    void Drain()
    {
        const cvx::HevcFlushOutcome r = cvx::FlushHevc(IH265D_DecodeFrame, h_, [&](const V265UvuOutArgs &o) { Take(o); });
        errors.insert(errors.end(), r.failures.begin(), r.failures.end());
        lastFlushStatus = r.finished ? IH265D_NO_PICTURE : -1;
    }

    std::vector<OutPic> pics;
    std::vector<uint32_t> errors;
    int lastFlushStatus = -1;

private:
    V265UvuInitParam param_;
    V265UvuHandle *h_ = nullptr;
    uint32_t createRet_ = 0;
};

// Access units of an Annex B stream, one picture each: (start, end) byte ranges.
inline std::vector<std::pair<size_t, size_t>> SplitAccessUnits(const std::vector<uint8_t> &d)
{
    return cvx::SplitHevcAccessUnits(d);
}

// "D: p p p" / "O: p p p" lines written by the fixture from FFmpeg's debug log.
struct PocOracle {
    std::vector<int> decoded, output;
};
inline PocOracle ReadPocOracle(const std::string &path)
{
    PocOracle o;
    for (const auto &l : ReadLines(path)) {
        std::istringstream is(l.substr(l.find(':') == std::string::npos ? 0 : l.find(':') + 1));
        int v;
        std::vector<int> &dst = (l.rfind("D:", 0) == 0) ? o.decoded : o.output;
        while (is >> v) {
            dst.push_back(v);
        }
    }
    return o;
}

}  // namespace hevctest

#endif
