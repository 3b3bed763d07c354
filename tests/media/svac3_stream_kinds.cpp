// Writes one SVAC3 stream of each kind the program must play, with the
// project's test-stream writer: all-PCM I pictures of several sizes (cropped
// ones, four patches, 1080p, a file of one picture), intra pictures with
// residual, motion with residual, and deblocking and SAO. The decode tool's
// pictures of these streams are the oracle of the playback tests.
//   svac3_stream_kinds OUTDIR          -> OUTDIR/<kind>.svac3 for every kind
//   svac3_stream_kinds --list          -> the kinds, one per line
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "svac3enc.h"

using namespace svac3enc;

namespace {

struct Kind {
    const char *name;
    int width, height;
    int patchRows; // CTU rows per patch, 0: one patch
    std::function<void(StreamWriter &, int w, int h)> pictures;
};

void PcmPictures(StreamWriter &sw, int w, int h, int count)
{
    for (int n = 0; n < count; ++n) {
        PictureOptions po;
        const Frame f = make_test_frame(w, h, static_cast<uint32_t>(n + 1));
        sw.add_picture(po, &f);
    }
}

// Intra syntax with residual: square CUs of one transform block each, in the
// modes DC, plane, bilinear, vertical and horizontal.
PictureOptions IntraOptions(uint32_t seed)
{
    PictureOptions po;
    po.mode = PictureMode::kRandom;
    po.seed = seed;
    po.allow_pcm = false;
    po.allow_luma_only = false;
    po.max_level = 30;
    const int modes[] = {0, 1, 2, 12, 24};
    std::mt19937 rng(seed);
    for (int i = 0; i < 4096; ++i)
        po.luma_mode_script.push_back(modes[rng() % 5]);
    return po;
}

// An all-PCM I picture, then intra pictures with residual.
void IntraResidual(StreamWriter &sw, int w, int h)
{
    PcmPictures(sw, w, h, 1);
    for (uint32_t n = 0; n < 3; ++n)
        sw.add_picture(IntraOptions(31 + n), nullptr);
}

// P pictures whose CUs move by coded vectors and carry residual.
PictureOptions MotionOptions(uint32_t seed)
{
    PictureOptions po;
    po.mode = PictureMode::kMotion;
    po.picture_type = kPictureP;
    po.pcm_cu_size = 16;
    po.seed = seed;
    po.max_mv = 40;
    po.motion_residual = true;
    return po;
}

// An all-PCM I picture, then motion pictures.
void Motion(StreamWriter &sw, int w, int h)
{
    PcmPictures(sw, w, h, 1);
    for (uint32_t n = 0; n < 4; ++n)
        sw.add_picture(MotionOptions(41 + n), nullptr);
}

// Deblocking and SAO on: a PCM picture, random intra pictures and motion
// pictures with residual, SAO on in every component.
void LoopFilters(StreamWriter &sw, int w, int h)
{
    sw.sequence_header().sao_enable_flag = 1;
    sw.pps().loop_filter_disable_flag = 0;
    PictureOptions pcm;
    pcm.sao[0] = pcm.sao[1] = pcm.sao[2] = true;
    const Frame f = make_test_frame(w, h, 7);
    sw.add_picture(pcm, &f);
    for (uint32_t n = 0; n < 2; ++n) {
        PictureOptions po = IntraOptions(51 + n);
        po.sao[0] = po.sao[1] = po.sao[2] = true;
        sw.add_picture(po, nullptr);
    }
    for (uint32_t n = 0; n < 2; ++n) {
        PictureOptions po = MotionOptions(61 + n);
        po.sao[0] = po.sao[1] = po.sao[2] = true;
        sw.add_picture(po, nullptr);
    }
}

const std::vector<Kind> &Kinds()
{
    static const std::vector<Kind> kinds = {
        {"pcm_64x64", 64, 64, 0, [](StreamWriter &sw, int w, int h) { PcmPictures(sw, w, h, 4); }},
        {"pcm_176x144", 176, 144, 0, [](StreamWriter &sw, int w, int h) { PcmPictures(sw, w, h, 4); }},
        {"pcm_640x480_4patches", 640, 480, 4, [](StreamWriter &sw, int w, int h) { PcmPictures(sw, w, h, 3); }},
        {"pcm_1920x1080", 1920, 1080, 0, [](StreamWriter &sw, int w, int h) { PcmPictures(sw, w, h, 2); }},
        // No next picture closes it: the end of the file does.
        {"pcm_352x288_single", 352, 288, 0, [](StreamWriter &sw, int w, int h) { PcmPictures(sw, w, h, 1); }},
        {"intra_residual_352x288", 352, 288, 0, IntraResidual},
        {"motion_352x288", 352, 288, 0, Motion},
        {"loop_filters_352x288_2patches", 352, 288, 5, LoopFilters},
    };
    return kinds;
}

bool Write(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: svac3_stream_kinds OUTDIR | --list\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--list") == 0) {
        for (const Kind &k : Kinds())
            std::printf("%s %dx%d\n", k.name, k.width, k.height);
        return 0;
    }
    for (const Kind &k : Kinds()) {
        StreamOptions so;
        so.width = k.width;
        so.height = k.height;
        so.patch_height_lcu = k.patchRows;
        StreamWriter sw(so);
        k.pictures(sw, k.width, k.height);
        if (!Write(std::string(argv[1]) + "/" + k.name + ".svac3", sw.bytes())) {
            std::fprintf(stderr, "svac3_stream_kinds: cannot write %s in %s\n", k.name, argv[1]);
            return 1;
        }
    }
    return 0;
}
