// hevc_decode: decodes an H.265 Annex B file through the public entry points.
// By default it prints one line per output picture in the format of FFmpeg's
// "-f framemd5" (MD5 over the cropped Y, U, V planes; 10-bit samples as 16-bit
// little-endian, as yuv420p10le), so its output compares with FFmpeg's.
//
//   hevc_decode [options] input.hevc
//     --threads 0|1    thread type (default 1, as the program asks: the
//                      decoder's pool of four workers)
//     --bench          decode only, then print the pictures and the frame rate
//     -o FILE          raw planar YUV of every picture (10-bit as 16-bit LE)
//     --md5            one line per picture: "<n> <poc> <w>x<h> <md5>"
//     --info           one line per picture with the output record's fields
//     --order decode|display   output order (default display)
//     --chunk N        feed N bytes per call (default: the whole file)
//     --au             feed one access unit per call through IH265D_DecodeAU
//     --bitdepth 8|10  largest bit depth accepted (default 10)
//     --max WxH        largest picture (default 4096x2304)
//     --refs N         iMaxRefNum (default 15)
//     --mvc 0|1, --layer 0|1   two-layer switch (default 1, as the program
//                      sets it) and output layer
//     --headers-only   parse headers and output order only (no slice data)
//     --portable       portable kernels only (no SSE2 / SSE4.1 / AVX)
//     --cpu-mask HEX   CPU flag bits kept (0x8 SSE2, 0x20 SSE4.1, 0x800 AVX, 0x8000 AVX2)
//     --quiet          no decoder log
// Exit status: 0 every call succeeded and no picture was flagged; 3 a decode
// call failed; 4 no call failed but a picture came out with uiErrorFlag set
// (decoded with a stand-in for a missing reference, for one); 1 and 2 the file
// or the options.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "threads/h265d_handle.h"
#include "threads/row_decode.h"
#include "ih265d.h"
#include "md5.h"
#include "tool_io.h"
#include "codec_common/cpu_probe.h"
#include "hevc_access_units.h"
#include "hevc_flush.h"

namespace {
bool g_quiet = false;

void *Alloc(uint32_t, uint32_t size) { return malloc(size); }
void Free(uint32_t, void *p) { free(p); }
void Log(uint32_t, int32_t level, const char *fmt, ...)
{
    if (g_quiet) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "[%d] ", level);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

uint32_t MarkDecoded(void *, V265UvuHandle *h)
{
    if (h->frame.curPic != nullptr) {
        h->frame.curPic->state = 1;
    }
    return 0;
}

struct Options {
    std::string input, output;
    bool md5 = false, info = false, au = false, headersOnly = false, portable = false, bench = false;
    int order = 1, bitDepth = 10, maxW = 4096, maxH = 2304, refs = 15, mvc = 1, layer = 0, threads = 1;
    size_t chunk = 0;
    uint32_t cpuMask = 0xFFFFFFFFu;
};

void WritePicture(const V265UvuOutArgs &o, FILE *f, Md5 *md5)
{
    const int b = o.iBitDepthY > 8 ? 2 : 1;
    const uint8_t *planes[3] = {o.pY, o.pU, o.pV};
    for (int c = 0; c < 3; c++) {
        const int w = c ? o.iWidth / 2 : o.iWidth, hgt = c ? o.iHeight / 2 : o.iHeight;
        const int stride = (c ? o.iUVStride : o.iYStride) * b;
        for (int y = 0; y < hgt; y++) {
            const uint8_t *row = planes[c] + (size_t)y * stride;
            if (f) {
                fwrite(row, 1, (size_t)w * b, f);
            }
            if (md5) {
                md5->Update(row, (size_t)w * b);
            }
        }
    }
}
}  // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "missing value after %s\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (a == "-o") {
            opt.output = next();
        } else if (a == "--md5") {
            opt.md5 = true;
        } else if (a == "--info") {
            opt.info = true;
        } else if (a == "--au") {
            opt.au = true;
        } else if (a == "--headers-only") {
            opt.headersOnly = true;
        } else if (a == "--bench") {
            opt.bench = true;
        } else if (a == "--threads") {
            if (!ParseThreadType(next(), "thread type 1 decodes on the decoder's pool of four workers",
                                 &opt.threads)) {
                return 2;
            }
        } else if (a == "--portable") {
            opt.portable = true;
        } else if (a == "--cpu-mask") {
            opt.cpuMask = static_cast<uint32_t>(strtoul(next(), nullptr, 16));
        } else if (a == "--quiet") {
            g_quiet = true;
        } else if (a == "--order") {
            opt.order = std::string(next()) == "decode" ? 0 : 1;
        } else if (a == "--chunk") {
            opt.chunk = strtoul(next(), nullptr, 10);
        } else if (a == "--bitdepth") {
            opt.bitDepth = atoi(next());
        } else if (a == "--refs") {
            opt.refs = atoi(next());
        } else if (a == "--mvc") {
            opt.mvc = atoi(next());
        } else if (a == "--layer") {
            opt.layer = atoi(next());
        } else if (a == "--max") {
            if (sscanf(next(), "%dx%d", &opt.maxW, &opt.maxH) != 2) {
                fprintf(stderr, "bad --max\n");
                return 2;
            }
        } else if (!a.empty() && a[0] == '-') {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        } else {
            opt.input = a;
        }
    }
    if (opt.input.empty()) {
        fprintf(stderr, "usage: hevc_decode [--threads 0|1] [--portable] [--bench] [-o out.yuv] [--md5] [--info] "
                        "[--order decode|display] [--chunk N] "
                        "[--au] [--bitdepth 8|10] [--max WxH] [--refs N] [--mvc 0|1] [--layer 0|1] "
                        "[--headers-only] [--portable] [--cpu-mask HEX] [--quiet] input.hevc\n");
        return 2;
    }
    std::vector<uint8_t> data;
    if (!ReadWholeFile(opt.input, &data)) {
        return 1;
    }
    FILE *out = opt.output.empty() ? nullptr : fopen(opt.output.c_str(), "wb");

    V265UvuInitParam p{};
    p.iMaxWidth = opt.maxW;
    p.iMaxHeight = opt.maxH;
    p.iMaxRefNum = opt.refs;
    p.iMaxVPSNum = 16;
    p.iMaxSPSNum = 16;
    p.iMaxPPSNum = 64;
    p.iBitDepth = opt.bitDepth;
    p.uiMvcEnable = (uint32_t)opt.mvc;
    p.uiOutputLayer = (uint32_t)opt.layer;
    p.eThreadType = opt.threads ? IH265D_MULTI_THREAD : IH265D_SINGLE_THREAD;
    p.eOutputOrder = opt.order ? IH265D_DISPLAY_ORDER : IH265D_DECODE_ORDER;
    p.MallocFxn = Alloc;
    p.FreeFxn = Free;
    p.LogFxn = Log;
    if (opt.cpuMask != 0xFFFFFFFFu) {
        cvx_cpu_set_mask(opt.cpuMask);
    }
    if (opt.portable) {
        cvx_cpu_set_mask(0);
    }
    V265UvuHandle *h = nullptr;
    uint32_t ret = IH265D_Create(&h, &p);
    if (ret != 0) {
        fprintf(stderr, "IH265D_Create failed: 0x%08X\n", ret);
        return 1;
    }
    if (opt.headersOnly) {
        h->sliceDataFxn = MarkDecoded;
    }
    int pictures = 0, errors = 0, flagged = 0;
    const bool frameMd5 = !opt.md5 && !opt.info && !opt.bench && out == nullptr;
    const auto start = std::chrono::steady_clock::now();
    auto deliver = [&](const V265UvuOutArgs &o) {
        flagged += o.uiErrorFlag != 0;
        if (opt.bench) {
            pictures++;
            return;
        }
        Md5 m;
        WritePicture(o, out, (opt.md5 || frameMd5) ? &m : nullptr);
        if (frameMd5) {
            PrintFrameMd5(pictures, o.iWidth, o.iHeight, o.iBitDepthY > 8 ? 2 : 1, m.HexDigest());
        }
        if (opt.md5) {
            printf("%d %d %dx%d %s\n", pictures, o.iPoc, o.iWidth, o.iHeight, m.HexDigest().c_str());
        }
        if (opt.info) {
            printf("pic %d poc %d layer %d type %d size %dx%d stride %d/%d depth %d/%d bytes %u err %u user %lld "
                   "sar %d:%d:%d tick %u/%u udata %u\n",
                   pictures, o.iPoc, o.iLayerId, o.iPicType, o.iWidth, o.iHeight, o.iYStride, o.iUVStride,
                   o.iBitDepthY, o.iBitDepthC, o.uiPicBytes, o.uiErrorFlag, (long long)o.ullUserValue,
                   o.iAspectRatioIdc, o.iSarWidth, o.iSarHeight, o.uiVpsNumUnitsInTick, o.uiVpsTimeScale,
                   o.uiUserDataLen);
        }
        pictures++;
    };
    V265UvuInArgs ia{};
    V265UvuOutArgs oa{};
    if (opt.au) {
        const auto aus = cvx::SplitHevcAccessUnits(data);
        for (size_t k = 0; k < aus.size(); k++) {
            ia.pStream = data.data() + aus[k].first;
            ia.uiStreamLen = (uint32_t)(aus[k].second - aus[k].first);
            ia.ullUserValue = k;
            oa.eDecodeStatus = IH265D_ERR_HANDLE;  // a refused call leaves the record alone
            ret = IH265D_DecodeAU(h, &ia, &oa);
            // 0xE0404007: errors in the access unit (thread type 1 goes on to
            // its end rather than returning the failing unit's code).
            if (ret != 0) {
                errors++;
                if (!g_quiet) {
                    fprintf(stderr, "IH265D_DecodeAU: 0x%08X (unit %zu)\n", ret, k);
                }
            }
            if (oa.eDecodeStatus == IH265D_GETDISPLAY) {
                deliver(oa);
            }
        }
    } else {
        const size_t chunk = opt.chunk ? opt.chunk : (data.empty() ? 1 : data.size());
        size_t pos = 0;
        uint64_t call = 0;
        bool more = !data.empty();  // an empty file has nothing to feed; the flush below still runs
        while (pos < data.size() || more) {
            // A call that delivered a picture may hold undecoded bytes: call again
            // (with no new input once the file is used up) until it asks for more.
            const size_t len = std::min(chunk, data.size() - pos);
            ia.pStream = data.data() + pos;
            ia.uiStreamLen = (uint32_t)len;
            ia.ullUserValue = call++;
            ia.DecodeMode = 0;
            // Preset as the program's wrapper does: a call the library refuses
            // leaves the record alone and must not read as a picture delivered.
            oa.eDecodeStatus = IH265D_ERR_HANDLE;
            oa.uiBytesUsed = 0;
            ret = IH265D_DecodeFrame(h, &ia, &oa);
            if (ret != 0 && ret != 1) {
                errors++;
                if (!g_quiet) {
                    fprintf(stderr, "IH265D_DecodeFrame: 0x%08X\n", ret);
                }
            }
            more = false;
            if (oa.eDecodeStatus == IH265D_GETDISPLAY) {
                deliver(oa);
                more = true;
            } else if (ret != 0 && ret != 1) {
                more = true;  // an error leaves the rest of the held bytes to decode
            }
            pos += std::min<size_t>(oa.uiBytesUsed, data.size() - pos);
            if (len == 0 && ret == 1) {
                more = false;
            }
        }
    }
    // A failing flush call leaves the pictures after it still to come.
    const cvx::HevcFlushOutcome flush = cvx::FlushHevc(IH265D_DecodeFrame, h, deliver);
    for (uint32_t r : flush.failures) {
        errors++;
        if (!g_quiet) {
            fprintf(stderr, "IH265D_DecodeFrame (flush): 0x%08X\n", r);
        }
    }
    if (!flush.finished) {
        fprintf(stderr, "the decoder did not finish the flush\n");
        errors++;
    }
    int32_t pooled = 0, sequential = 0;
    RowDecodeCounts(h, &pooled, &sequential);
    IH265D_Delete(h);
    if (out) {
        fclose(out);
    }
    if (opt.bench) {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf("%d pictures in %.3f s: %.1f fps\n", pictures, secs, secs > 0 ? pictures / secs : 0.0);
    }
    if (opt.threads) {
        fprintf(stderr, "%d pictures, %d errors; %d decoded on the pool, %d on the calling thread; %d flagged\n",
                pictures, errors, pooled, sequential, flagged);
    } else {
        fprintf(stderr, "%d pictures, %d errors; %d flagged\n", pictures, errors, flagged);
    }
    return errors ? 3 : flagged ? 4 : 0;
}
