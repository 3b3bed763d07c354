// Writes the seed streams of the SVAC3 fuzz target with the project's
// test-stream writer: small random-syntax I and P pictures with the loop
// filters on and off, one and several patches, behind the target's control
// bytes.
//   svac_fuzz_seeds OUTDIR
#include <cstdio>
#include <string>

#include "svac3enc.h"

namespace {

svac3enc::Bytes RandomStream(int w, int h, int patchRows, bool filters, uint32_t seed)
{
    svac3enc::StreamOptions so;
    so.width = w;
    so.height = h;
    so.patch_height_lcu = patchRows;
    svac3enc::StreamWriter writer(so);
    writer.sequence_header().sao_enable_flag = filters ? 1 : 0;
    writer.pps().loop_filter_disable_flag = filters ? 0 : 1;
    const svac3enc::Frame frame = svac3enc::make_test_frame(w, h, seed);
    svac3enc::PictureOptions pcm;
    pcm.pcm_cu_size = 16;
    writer.add_picture(pcm, &frame);
    for (int i = 0; i < 3; ++i) {
        svac3enc::PictureOptions po;
        po.mode = svac3enc::PictureMode::kRandom;
        po.picture_type = i == 0 ? svac3enc::kPictureI : svac3enc::kPictureP;
        po.seed = seed * 10 + uint32_t(i);
        po.allow_pcm = i == 2;
        po.sao[0] = po.sao[1] = po.sao[2] = filters;
        writer.add_picture(po, nullptr);
    }
    return writer.bytes();
}

bool Write(const std::string &path, unsigned char c0, unsigned char c1, const svac3enc::Bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const unsigned char ctl[3] = {c0, c1, 1};
    bool ok = fwrite(ctl, 1, 3, f) == 3 && fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: svac_fuzz_seeds OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Case {
        int w, h, patchRows;
        bool filters;
    } cases[] = {{64, 64, 0, false}, {96, 64, 1, true}, {128, 96, 0, true}};
    int n = 0;
    for (const Case &c : cases) {
        for (uint32_t seed = 1; seed <= 2; ++seed) {
            const svac3enc::Bytes b = RandomStream(c.w, c.h, c.patchRows, c.filters, seed);
            // Byte stream on one thread, access units on the pool.
            if (!Write(dir + "/seed_" + std::to_string(n++), 0x04, 0x00, b) ||
                !Write(dir + "/seed_" + std::to_string(n++), 0x03, 0x02, b)) {
                fprintf(stderr, "cannot write %s\n", dir.c_str());
                return 1;
            }
        }
    }
    return 0;
}
