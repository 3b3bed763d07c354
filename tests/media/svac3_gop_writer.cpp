// Writes an SVAC3 test stream of I pictures every GOP pictures and P pictures
// between them, every CU coded as PCM from the writer's test frame of seed
// picture number + 1, and those frames as raw yuv420p (what the decoder must
// show), for the shell's tests.
//   svac3_gop_writer WIDTH HEIGHT COUNT GOP OUT.svac3 OUT.yuv
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "svac3enc.h"

int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: svac3_gop_writer WIDTH HEIGHT COUNT GOP OUT.svac3 OUT.yuv\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]), count = std::atoi(argv[3]), gop = std::atoi(argv[4]);
    if (w < 114 || h < 114 || w > 4096 || h > 4096 || (w & 1) || (h & 1) || count < 1 || gop < 1) {
        std::fprintf(stderr, "svac3_gop_writer: bad arguments\n");
        return 2;
    }
    svac3enc::StreamOptions so;
    so.width = w;
    so.height = h;
    svac3enc::StreamWriter sw(so);
    std::ofstream yuv(argv[6], std::ios::binary | std::ios::trunc);
    for (int n = 0; n < count; ++n) {
        svac3enc::PictureOptions po;
        po.picture_type = n % gop == 0 ? svac3enc::kPictureI : svac3enc::kPictureP;
        const svac3enc::Frame f = svac3enc::make_test_frame(w, h, static_cast<uint32_t>(n + 1));
        sw.add_picture(po, &f);
        for (const svac3enc::Bytes *plane : {&f.y, &f.u, &f.v})
            yuv.write(reinterpret_cast<const char *>(plane->data()), static_cast<std::streamsize>(plane->size()));
    }
    if (!yuv)
        return 1;
    std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(sw.bytes().data()), static_cast<std::streamsize>(sw.bytes().size()));
    return out ? 0 : 1;
}
