// Writes the PCM test streams into a folder: write_pcm_streams OUT_DIR.
// Each name encodes its case; the fixture script adds FFmpeg's framemd5.
#include <cstdio>
#include <fstream>
#include <string>

#include "hevc_pcm_writer.h"

// Generates a set of HEVC streams from a table of PCM specs and stores each as OUT_DIR/name.hevc.
// The spec lambda turns a row's positional values into a spec with a seed derived from them. The
// loop then sets SAO from the case name, has the writer build the whole stream in memory and
// writes it out. The first exception or failed write ends the run with 1, so streams written
// before it stay in the folder.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    struct Case {
        const char *name;
        hevcpcm::PcmStreamSpec s;
    };
    auto spec = [](int depth, int py, int pc, int log2Ctb, int minPcm, int maxPcm, std::vector<int> cus,
                   bool lfOff, int w = 64, int h = 64) {
        hevcpcm::PcmStreamSpec s;
        s.bitDepth = depth;
        s.pcmDepthY = py;
        s.pcmDepthC = pc;
        s.log2Ctb = log2Ctb;
        s.log2MinPcm = minPcm;
        s.log2MaxPcm = maxPcm;
        s.log2CuPerCtu = cus;
        s.pcmLoopFilterDisabled = lfOff;
        s.width = w;
        s.height = h;
        // The seed depends on depths, block sizes and the loop filter flag, not on picture size,
        // CU list or SAO. The first case gives 1048 + 136 + 56 + 5 + 9 + 25 + 0 = 1279.
        s.seed = (uint32_t)(depth * 131 + py * 17 + pc * 7 + log2Ctb + minPcm * 3 + maxPcm * 5 + lfOff);
        return s;
    };
    const Case cases[] = {
        {"pcm_8_8_sizes", spec(8, 8, 8, 5, 3, 5, {3, 4, 5, 4}, false, 96, 64)},
        {"pcm_10_10_sizes", spec(10, 10, 10, 5, 3, 5, {5, 3, 4}, false, 96, 64)},
        {"pcm_8_low", spec(8, 5, 6, 4, 3, 4, {4, 3}, false)},
        {"pcm_10_9_32", spec(10, 9, 9, 5, 5, 5, {5}, false)},
        {"pcm_10_7_9", spec(10, 7, 9, 4, 3, 4, {3, 4}, false, 80, 48)},
        {"pcm_8_lf_off", spec(8, 8, 8, 4, 3, 4, {3, 4}, true)},
        {"pcm_10_lf_off", spec(10, 9, 8, 5, 4, 5, {4, 5}, true)},
        {"pcm_8_ctb64", spec(8, 8, 8, 6, 4, 5, {5, 4}, false, 128, 64)},
        {"pcm_8_sao", spec(8, 8, 8, 4, 3, 4, {3, 4}, false, 96, 64)},
        {"pcm_8_sao_lf_off", spec(8, 8, 8, 4, 3, 4, {3, 4}, true, 96, 64)},
        {"pcm_10_sao", spec(10, 9, 10, 5, 3, 5, {4, 5, 3}, false, 96, 64)},
        {"pcm_10_sao_lf_off", spec(10, 9, 10, 5, 3, 5, {4, 5, 3}, true, 96, 64)},
    };
    for (auto c : cases) {
        // The name is an input here: renaming a case can switch SAO on or off and so change its
        // stream.
        c.s.sao = std::string(c.name).find("_sao") != std::string::npos;
        try {
            const auto d = hevcpcm::PcmStreamWriter(c.s).Write();
            // A folder that can't be opened isn't reported here; it leaves the stream failed,
            // which good() below turns into exit code 1.
            std::ofstream o(std::string(argv[1]) + "/" + c.name + ".hevc", std::ios::binary);
            o.write(reinterpret_cast<const char *>(d.data()), (std::streamsize)d.size());
            if (!o.good()) {
                return 1;
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", c.name, e.what());
            return 1;
        }
    }
    return 0;
}
