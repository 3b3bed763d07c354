// A scripted stand-in for svac_decoder behind DecoderSVAC3, and the writer of
// the unit streams it decodes. There is no SVAC3 encoder to test the player
// with, so these streams only have the unit layout the unit finder cuts by:
// each picture is a picture-header unit (type 3) carrying its number, then a
// slice unit (type 4 for I, 1 for P). The stand-in's pictures are 8-bit and
// flat with luma = number, Cb = 100 + number, Cr = 200 - number, padded pitches.
#ifndef CORVANEX_TEST_SVAC3_STAND_IN_H
#define CORVANEX_TEST_SVAC3_STAND_IN_H

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "DecoderSVAC3.h"

namespace Corvanex {
namespace test {

using Svac3Bytes = std::vector<uint8_t>;

inline void AppendSvac3Picture(Svac3Bytes &out, int number, bool intra)
{
    // Number bytes never hold a zero, so no start code can appear in them.
    out.insert(out.end(), {0, 0, 0, 1, 0x40, 0x03, static_cast<uint8_t>(0x40 + number / 64),
                           static_cast<uint8_t>(0x40 + number % 64)});
    out.insert(out.end(), {0, 0, 0, 1, 0x40, static_cast<uint8_t>(intra ? 0x04 : 0x01), 0x00});
    out.insert(out.end(), 9, 0x55);
}

// Pictures 0 .. count-1, type 0 (I) where intra(number).
inline Svac3Bytes MakeSvac3Stream(int count, const std::function<bool(int)> &intra)
{
    Svac3Bytes out;
    for (int n = 0; n < count; ++n)
        AppendSvac3Picture(out, n, intra(n));
    return out;
}

struct Svac3StandIn {
    struct Call {
        const uint8_t *stream;
        uint32_t len;
        uint32_t mode;
        uint64_t userValue;
        bool accessUnit;
    };
    struct Reply {
        uint32_t ret;
        int32_t status;
    };
    static std::mutex mutex;
    static std::vector<Call> calls;
    static std::deque<Reply> streamScript; // byte-stream replies; empty: decode the unit
    static std::set<int> failing;          // picture numbers answered with a CU error
    static Rozo3RivInitParam init;
    static uint32_t createRet, destroyRet;
    static int creates, destroys;
    static int width, height, bitDepth;
    static constexpr int kNoOverride = -1000;
    static int typeOverride; // but kNoOverride: iPicType of every picture
    static uint8_t planes[3][(320 + 16) * 240];

    static void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        streamScript.clear();
        failing.clear();
        createRet = destroyRet = 0;
        creates = destroys = 0;
        width = 64;
        height = 32;
        bitDepth = 8;
        typeOverride = kNoOverride;
    }
    static SVAC3D_API_S Api() { return {Create, DecodeStream, DecodeAu, Destroy}; }

    static uint32_t Create(void **h, Rozo3RivInitParam *p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++creates;
        init = *p;
        if (createRet != 0)
            return createRet;
        *h = &planes;
        return 0;
    }
    static uint32_t Destroy(void *)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++destroys;
        return destroyRet;
    }
    // The first picture in the input, as its header says.
    static uint32_t Picture(const uint8_t *s, uint32_t len, Rozo3RivOutArgs *out)
    {
        int number = -1;
        bool intra = false;
        for (uint32_t i = 0; i + 7 < len; ++i) {
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1) {
                const int type = s[i + 5] & 0x1F;
                if (type == 3 && number < 0)
                    number = (s[i + 6] - 0x40) * 64 + (s[i + 7] - 0x40);
                else if (number >= 0 && (type == 4 || type == 1)) {
                    intra = type == 4;
                    break;
                }
            }
        }
        if (number < 0 || failing.count(number) != 0)
            return 0xF0404006u;
        const int w = width, h = height, ys = w + 16, cs = ys / 2;
        for (int r = 0; r < h; ++r)
            std::memset(planes[0] + r * ys, number & 0xFF, static_cast<size_t>(w));
        for (int r = 0; r < h / 2; ++r) {
            std::memset(planes[1] + r * cs, (100 + number) & 0xFF, static_cast<size_t>(w / 2));
            std::memset(planes[2] + r * cs, (200 - number) & 0xFF, static_cast<size_t>(w / 2));
        }
        out->eDecodeStatus = 0;
        out->iWidth = w;
        out->iHeight = h;
        out->iYStride = ys;
        out->iUVStride = cs;
        out->iBitDepthY = out->iBitDepthC = bitDepth;
        out->iPicType = typeOverride != kNoOverride ? typeOverride : (intra ? 0 : 1);
        out->pY = planes[0];
        out->pU = planes[1];
        out->pV = planes[2];
        return 0;
    }
    static uint32_t DecodeAu(void *, Rozo3RivInArgs *in, Rozo3RivOutArgs *out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({in->pStream, in->StreamLen, in->DecodeMode, in->ullUserValue, true});
        out->ullUserValue = in->ullUserValue;
        // Everything after the first start code.
        out->uiBytesUsed = in->StreamLen > 4 ? in->StreamLen - 4 : 0;
        out->eDecodeStatus = 2;
        return Picture(in->pStream, in->StreamLen, out);
    }
    static uint32_t DecodeStream(void *, Rozo3RivInArgs *in, Rozo3RivOutArgs *out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({in->pStream, in->StreamLen, in->DecodeMode, in->ullUserValue, false});
        out->uiBytesUsed = in->StreamLen;
        out->ullUserValue = in->ullUserValue;
        if (!streamScript.empty()) {
            const Reply r = streamScript.front();
            streamScript.pop_front();
            if (r.ret == 0 && r.status == 0)
                Picture(in->pStream, in->StreamLen, out);
            out->eDecodeStatus = r.status;
            return r.ret;
        }
        if (in->DecodeMode == 1) {
            out->eDecodeStatus = 2;
            return 0;
        }
        const uint32_t r = Picture(in->pStream, in->StreamLen, out);
        if (r != 0) {
            out->eDecodeStatus = 1;
            return 1;
        }
        return 0;
    }
};

inline std::mutex Svac3StandIn::mutex;
inline std::vector<Svac3StandIn::Call> Svac3StandIn::calls;
inline std::deque<Svac3StandIn::Reply> Svac3StandIn::streamScript;
inline std::set<int> Svac3StandIn::failing;
inline Rozo3RivInitParam Svac3StandIn::init;
inline uint32_t Svac3StandIn::createRet = 0;
inline uint32_t Svac3StandIn::destroyRet = 0;
inline int Svac3StandIn::creates = 0;
inline int Svac3StandIn::destroys = 0;
inline int Svac3StandIn::width = 64;
inline int Svac3StandIn::height = 32;
inline int Svac3StandIn::bitDepth = 8;
inline int Svac3StandIn::typeOverride = kNoOverride;
inline uint8_t Svac3StandIn::planes[3][(320 + 16) * 240];

} // namespace test
} // namespace Corvanex

#endif
