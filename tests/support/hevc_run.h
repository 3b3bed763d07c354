// Decode-and-hash runs of the H.265 decoder through its entry points: a byte
// stream whole or in chunks (IH265D_DecodeFrame) then the flush, or one access
// unit per IH265D_DecodeAU call. Every picture goes to the caller as it is
// delivered (its planes return to the decoder afterwards); the oracle readers
// give FFmpeg's and libde265's hashes to compare with.
#ifndef CORVANEX_TESTS_SUPPORT_HEVC_RUN_H
#define CORVANEX_TESTS_SUPPORT_HEVC_RUN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ih265d.h"

namespace hevctest {

// MD5 of a picture's planes laid out as FFmpeg's framemd5 hashes them: Y, U,
// V rows without padding, two bytes a sample above 8 bits.
std::string PictureMd5(const V265UvuOutArgs &o);
// The hashes of a .framemd5 file, in order.
std::vector<std::string> FrameMd5s(const std::string &path);
// MD5 of each whole picture of `frame` bytes in raw YUV (libde265's
// reconstructions); a short tail is left out.
std::vector<std::string> YuvMd5s(const std::vector<uint8_t> &yuv, size_t frame);
std::vector<std::string> YuvMd5s(const std::string &path, size_t frame);

using HevcUnits = std::vector<std::pair<size_t, size_t>>;

struct HevcFeed {
    size_t chunk = 0;            // byte stream: bytes per call, 0 the whole rest
    std::vector<size_t> chunks;  // or these sizes, one per call, cycled
    bool accessUnits = false;    // IH265D_DecodeAU, one access unit per call
    const HevcUnits *units = nullptr;  // those units (byte ranges); null: split by picture
    uint64_t firstUserValue = 0;       // ullUserValue of the first call, one more per call
    bool flush = true;                 // byte stream: the flush calls after the last byte
    int callLimit = 10000000;          // a decoder that neither takes nor delivers is stuck
};

struct HevcRun {
    std::vector<uint32_t> results;  // every decode call's result, in order (flush calls not)
    // Results other than 0 and 1 (access units: other than 0), flush calls included.
    std::vector<uint32_t> failures;
    bool flushed = false;  // the flush ended with the decoder saying nothing is left
    int pictures = 0;
    std::vector<int> pictureCall;  // per picture the index of the call in `results` that delivered it, -1 the flush
};

using HevcPicture = std::function<void(const V265UvuOutArgs &)>;

// A failing byte-stream call does not end the run: the bytes after the
// failing unit stay buffered, so the next call goes on from there.
HevcRun RunHevc(V265UvuHandle *h, const std::vector<uint8_t> &d, const HevcFeed &feed, const HevcPicture &onPicture);

}  // namespace hevctest

#endif
