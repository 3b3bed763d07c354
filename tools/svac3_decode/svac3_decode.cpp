// svac3_decode: decodes an SVAC3 elementary stream through the public entry
// points. By default it prints one line per output picture in the format of
// FFmpeg's "-f framemd5" (MD5 over the cropped Y, U, V planes, output order).
//
//   svac3_decode [options] input.svac3
//     --threads 0|1    thread type (default 1, as the program asks)
//     --workers N      worker threads with thread type 1 (2..4, default 4)
//     --max WxH        creation size (default 4096x4096, as the program asks)
//     --order decode|display   output order (default decode)
//     --chunk N        feed N bytes per byte-stream call (default: the whole file)
//     --au             one access unit per call through ZM_SVAC3D_DecodeAU
//     -o FILE          raw planar YUV of every picture
//     --bench          decode only, then print the pictures and the frame rate
//     --portable       portable kernels only (the processor probe reports nothing)
//     --quiet          no decoder log
//     --info           one line per picture with the output record's fields
//                      instead of the MD5 lines
// The exit status is 3 when a call failed or a picture came out with its
// error flag raised (the decoder's only report of damage inside a picture).
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "md5.h"
#include "tool_io.h"
#include "codec_common/cpu_probe.h"
#include "svac3d.h"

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

struct Options {
    std::string input, output;
    bool au = false, bench = false, portable = false, info = false;
    int threads = 1, workers = 4, order = 0, maxW = 4096, maxH = 4096;
    size_t chunk = 0;
};

bool IsPatch(int type)
{
    return type == 1 || type == 2 || type == 4 || type == 12 || type == 14 || type == 17 || type == 18;
}

// Access units: a unit that is not a patch, following a patch, opens the next
// one (picture header, sequence header, PPS, SEI, extension).
std::vector<std::pair<size_t, size_t>> SplitAccessUnits(const std::vector<uint8_t> &d)
{
    std::vector<std::pair<size_t, size_t>> aus;
    size_t au_start = 0;
    bool seen_patch = false, any = false;
    for (size_t i = 0; i + 5 < d.size(); i++) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 0 || d[i + 3] != 1) {
            continue;
        }
        const int type = d[i + 5] & 0x1F;
        if (!any) {
            au_start = i;
            any = true;
        } else if (seen_patch && !IsPatch(type)) {
            aus.push_back({au_start, i});
            au_start = i;
            seen_patch = false;
        }
        seen_patch = seen_patch || IsPatch(type);
        i += 3;
    }
    if (any) {
        aus.push_back({au_start, d.size()});
    }
    return aus;
}

void WritePicture(const Rozo3RivOutArgs &o, FILE *f, Md5 *md5)
{
    const uint8_t *planes[3] = {o.pY, o.pU, o.pV};
    for (int c = 0; c < 3; c++) {
        const int w = c ? o.iWidth / 2 : o.iWidth, hgt = c ? o.iHeight / 2 : o.iHeight;
        const int stride = c ? o.iUVStride : o.iYStride;
        for (int y = 0; y < hgt; y++) {
            const uint8_t *row = planes[c] + (size_t)y * stride;
            if (f) {
                fwrite(row, 1, (size_t)w, f);
            }
            if (md5) {
                md5->Update(row, (size_t)w);
            }
        }
    }
}

bool ParseArgs(int argc, char **argv, Options *opt)
{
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
            opt->output = next();
        } else if (a == "--info") {
            opt->info = true;
        } else if (a == "--au") {
            opt->au = true;
        } else if (a == "--bench") {
            opt->bench = true;
        } else if (a == "--portable") {
            opt->portable = true;
        } else if (a == "--quiet") {
            g_quiet = true;
        } else if (a == "--threads") {
            if (!ParseThreadType(next(), "the workers of thread type 1 are --workers N", &opt->threads)) {
                return false;
            }
        } else if (a == "--workers") {
            opt->workers = atoi(next());
        } else if (a == "--order") {
            opt->order = std::string(next()) == "display" ? 1 : 0;
        } else if (a == "--chunk") {
            opt->chunk = strtoul(next(), nullptr, 10);
        } else if (a == "--max") {
            if (sscanf(next(), "%dx%d", &opt->maxW, &opt->maxH) != 2) {
                fprintf(stderr, "bad --max\n");
                return false;
            }
        } else if (!a.empty() && a[0] == '-') {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return false;
        } else {
            opt->input = a;
        }
    }
    return !opt->input.empty();
}
}  // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (!ParseArgs(argc, argv, &opt)) {
        fprintf(stderr, "usage: svac3_decode [--threads 0|1] [--workers N] [--max WxH] "
                        "[--order decode|display] [--chunk N] [--au] [-o out.yuv] [--bench] "
                        "[--portable] [--quiet] [--info] input.svac3\n");
        return 2;
    }
    std::vector<uint8_t> data;
    if (!ReadWholeFile(opt.input, &data)) {
        return 1;
    }
    FILE *out = opt.output.empty() ? nullptr : fopen(opt.output.c_str(), "wb");
    if (!opt.output.empty() && !out) {
        fprintf(stderr, "cannot create %s\n", opt.output.c_str());
        return 1;
    }
    if (opt.portable) {
        cvx_cpu_set_mask(0);
    }

    Rozo3RivInitParam p{};
    p.iMaxWidth = opt.maxW;
    p.iMaxHeight = opt.maxH;
    p.iMaxRefNum = 15;
    p.iBitDepth = 8;
    p.iThreadNum = opt.workers;
    p.eThreadType = (uint32_t)opt.threads;
    p.eOutputOrder = opt.order ? SVAC3D_DISPLAY_ORDER : SVAC3D_DECODE_ORDER;
    p.MallocFxn = Alloc;
    p.FreeFxn = Free;
    p.LogFxn = Log;
    void *h = nullptr;
    uint32_t ret = ZM_SVAC3D_Create(&h, &p);
    if (ret != SVAC3D_OK) {
        fprintf(stderr, "ZM_SVAC3D_Create failed: 0x%08X\n", ret);
        return 1;
    }
    int pictures = 0, errors = 0, flagged = 0;
    const bool frame_md5 = !opt.bench && out == nullptr;
    const auto start = std::chrono::steady_clock::now();
    auto deliver = [&](const Rozo3RivOutArgs &o) {
        if (opt.bench) {
            pictures++;
            return;
        }
        flagged += o.uiErrorFlag != 0;
        Md5 m;
        WritePicture(o, out, frame_md5 ? &m : nullptr);
        if (opt.info) {
            printf("pic %d doi %u type %d size %dx%d stride %d/%d depth %d/%d err %u user %llu userdata %u md5 %s\n",
                   pictures, o.uiDecOrderIdx, o.iPicType, o.iWidth, o.iHeight, o.iYStride, o.iUVStride, o.iBitDepthY,
                   o.iBitDepthC, o.uiErrorFlag, (unsigned long long)o.ullUserValue, o.uiUserDataLen,
                   frame_md5 ? m.HexDigest().c_str() : "-");
        } else if (frame_md5) {
            PrintFrameMd5(pictures, o.iWidth, o.iHeight, 1, m.HexDigest());
        }
        pictures++;
    };
    auto report = [&](const char *what, uint32_t r) {
        errors++;
        if (!g_quiet) {
            fprintf(stderr, "%s: 0x%08X\n", what, r);
        }
    };
    Rozo3RivInArgs ia{};
    Rozo3RivOutArgs oa{};
    if (opt.au) {
        const auto aus = SplitAccessUnits(data);
        for (size_t k = 0; k < aus.size(); k++) {
            ia.pStream = data.data() + aus[k].first;
            ia.StreamLen = (uint32_t)(aus[k].second - aus[k].first);
            ia.ullUserValue = k;
            oa.eDecodeStatus = 2;
            ret = ZM_SVAC3D_DecodeAU(h, &ia, &oa);
            if (ret != SVAC3D_OK && ret != SVAC3D_AU_BOUNDARY) {
                report("ZM_SVAC3D_DecodeAU", ret);
            }
            if (oa.eDecodeStatus == 0) {
                deliver(oa);
            }
        }
    } else {
        const size_t chunk = opt.chunk ? opt.chunk : std::max<size_t>(data.size(), 1);
        size_t pos = 0;
        uint64_t call = 0;
        int stalls = 0;
        // Each failing call drops its unit; the cap only guards the loop.
        constexpr int kMaxFailedCalls = 1 << 20;
        int failed_calls = 0;
        for (;;) {
            const size_t len = std::min(chunk, data.size() - pos);
            static const uint8_t kNothing = 0;
            ia.pStream = data.empty() ? &kNothing : data.data() + pos;  // never null, also for an empty file
            ia.StreamLen = (uint32_t)len;
            ia.ullUserValue = call++;
            ia.DecodeMode = SVAC3D_DECODE_NORMAL;
            oa.eDecodeStatus = 3;
            oa.uiBytesUsed = 0;
            ret = ZM_SVAC3D_DecodeStream(h, &ia, &oa);
            const bool failed = ret != SVAC3D_OK && ret != SVAC3D_NEED_MORE;
            if (failed) {
                report("ZM_SVAC3D_DecodeStream", ret);
            }
            pos += std::min<size_t>(oa.uiBytesUsed, data.size() - pos);
            if (oa.eDecodeStatus == 0 || (failed && failed_calls++ < kMaxFailedCalls)) {
                // Undecoded bytes may remain buffered (after a picture, or
                // after the unit that failed): call again, with no new input
                // once the file is used up.
                if (oa.eDecodeStatus == 0) {
                    deliver(oa);
                }
                stalls = 0;
                continue;
            }
            if (pos >= data.size()) {
                break;
            }
            // An error that took nothing would repeat for ever.
            stalls = oa.uiBytesUsed == 0 ? stalls + 1 : 0;
            if (stalls > 64) {
                fprintf(stderr, "no progress at byte %zu\n", pos);
                break;
            }
        }
    }
    uint8_t dummy = 0;
    for (int guard = 0; guard < 4096; guard++) {
        ia.pStream = &dummy;
        ia.StreamLen = 0;
        ia.DecodeMode = SVAC3D_DECODE_END;
        oa.eDecodeStatus = 3;
        ret = ZM_SVAC3D_DecodeStream(h, &ia, &oa);
        if (ret != SVAC3D_OK) {
            report("ZM_SVAC3D_DecodeStream (flush)", ret);
        }
        if (oa.eDecodeStatus != 0) {
            break;
        }
        deliver(oa);
    }
    ZM_SVAC3D_Destroy(h);
    if (out) {
        fclose(out);
    }
    if (opt.bench) {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf("%d pictures in %.3f s: %.1f fps\n", pictures, secs, secs > 0 ? pictures / secs : 0.0);
    }
    fprintf(stderr, "%d pictures, %d errors, %d flagged\n", pictures, errors, flagged);
    return errors || flagged ? 3 : 0;
}
