// The one frame record shared between the player's thread (writer) and the
// renderer on the GUI thread (reader): packed 8-bit 4:2:0 planes, guarded by
// its own mutex (a standard one: Qt's own lock hand-over is invisible to the
// thread sanitizer, which must see this one).
#ifndef CORVANEX_YUV_FRAME_H
#define CORVANEX_YUV_FRAME_H

#include <cstdint>
#include <mutex>
#include <vector>

namespace Corvanex {

struct YuvFrame {
    std::vector<uint8_t> yPlane; // width x height bytes
    std::vector<uint8_t> uPlane; // chromaWidth x chromaHeight bytes
    std::vector<uint8_t> vPlane;
    int32_t width = 0;
    int32_t height = 0;
    int32_t chromaWidth = 0;
    int32_t chromaHeight = 0;
    std::mutex mutex;  // non-recursive

    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }

    YuvFrame() = default;
    YuvFrame(const YuvFrame &) = delete;
    YuvFrame &operator=(const YuvFrame &) = delete;
};

} // namespace Corvanex

#endif
