// Writes raw 4:2:0 pictures whose V plane carries a watermark text (the U
// plane is unmarked), for the codec and live-path fixtures.
//   make_marked_frames <out.yuv> <width> <height> <frames> <text>
// The seeds are the tests' kSeeds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WatermarkEmbedder.h"
#include "WatermarkSeeds.h"

using namespace Corvanex::test;

// Checks the arguments, then builds each picture in memory and appends its Y, U and V planes to
// the output in that order. One embedder and one payload serve all frames; only the style and the
// test patterns change with the frame number. It exits with 2 for bad arguments and 1 when the
// file cannot be opened or closed, or a frame cannot be marked.
int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s out.yuv width height frames text\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[2]);
    const int h = std::atoi(argv[3]);
    const int frames = std::atoi(argv[4]);
    const std::string text = argv[5];
    // atoi gives 0 for text that is not a number, which these limits refuse. Even sizes let the
    // chroma planes be exactly w / 2 by h / 2.
    if (w < 48 || h < 48 || w % 2 != 0 || h % 2 != 0 || frames < 1 || text.empty() || text.size() > 64) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const WatermarkEmbedder emb(kSeeds);
    const MarkPayload payload = MakeMarkPayload(text);
    std::vector<uint8_t> luma(static_cast<size_t>(w) * h);
    std::vector<uint8_t> u(static_cast<size_t>(w / 2) * (h / 2));
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Luma stays within 16 to 235 and the pattern shifts by 5 per frame.
                luma[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(16 + (x + 2 * y + 5 * f) % 220);
            }
        }
        for (int y = 0; y < h / 2; ++y) {
            for (int x = 0; x < w / 2; ++x) {
                // Flat 16x16 squares with values from 100 to 139.
                u[static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>(100 + (x / 16 + y / 16 + f) % 40);
            }
        }
        MarkStyle style;
        // Same formulas as FrameStyle in the test helpers: frame 1 gets mask 5, delta 7, base 117
        // and noise seed 101.
        style.mask_index = (3 * f + 2) % 10;
        style.delta = 5 + 2 * (f % 4);
        style.base = 110 + 7 * (f % 3);
        style.noise_seed = 100 + static_cast<uint32_t>(f);
        std::vector<uint8_t> v;
        if (!emb.Mark(payload, w, h, static_cast<unsigned>(w / 2), style, &v)) {
            std::fprintf(stderr, "frame %d: the marks did not settle\n", f);
            return 1;
        }
        std::fwrite(luma.data(), 1, luma.size(), out);
        std::fwrite(u.data(), 1, u.size(), out);
        std::fwrite(v.data(), 1, v.size(), out);
    }
    // fclose flushes what is still buffered, so a failure there must also reach the exit code.
    return std::fclose(out) == 0 ? 0 : 1;
}
