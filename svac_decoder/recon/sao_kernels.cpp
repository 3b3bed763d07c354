// Portable SAO kernels: band offset in place, edge offset from the
// unfiltered scratch copy into the picture.
#include <algorithm>

#include "common/svac3d_ctu_records.h"
#include "recon/recon_kernels.h"

namespace {

// Neighbour steps (dx, dy) of the four edge classes.
constexpr int kEo[4][2][2] = {{{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};
constexpr int kEdgeIndex[5] = {1, 2, 0, 3, 4}; // by e + 2

inline int Sign(int v) { return (v > 0) - (v < 0); }

} // namespace

void sao_band_filter_curr_blk(uint8_t *blk, int32_t stride, const Svac3SaoParam *sao, int32_t width, int32_t height,
                              int32_t comp)
{
    const int8_t *off = sao->offset[comp];
    const int pos = sao->band_pos[comp];
    const int delta = sao->band_delta[comp];
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = blk + static_cast<intptr_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            // Bands start, start + 1, start + 2 + delta, start + 3 + delta (mod 32).
            const int k = ((row[x] >> 3) - pos) & 31;
            const int i = k < 2 ? k + 1 : (k - delta == 2 || k - delta == 3) ? k - delta + 1 : 0;
            row[x] = static_cast<uint8_t>(std::clamp(row[x] + off[i], 0, 255));
        }
    }
}

void sao_edge_filter_curr_blk(uint8_t *dst, const uint8_t *src, int32_t stride, const Svac3SaoParam *sao,
                              const uint8_t *edge, int32_t width, int32_t height, int32_t comp)
{
    const int cls = sao->eo_class[comp] & 3;
    const int8_t *off = sao->offset[comp];
    const bool horizontal = cls != 1, vertical = cls != 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const intptr_t i = static_cast<intptr_t>(y) * stride + x;
            const int v = src[i];
            // Samples whose neighbour lies outside the picture keep their value.
            const bool outside = (horizontal && ((edge[0] && x == 0) || (edge[2] && x == width - 1))) ||
                                 (vertical && ((edge[1] && y == 0) || (edge[3] && y == height - 1)));
            if (outside) {
                dst[i] = static_cast<uint8_t>(std::clamp(v + off[0], 0, 255));
                continue;
            }
            const int a = src[i + kEo[cls][0][1] * static_cast<intptr_t>(stride) + kEo[cls][0][0]];
            const int b = src[i + kEo[cls][1][1] * static_cast<intptr_t>(stride) + kEo[cls][1][0]];
            const int e = Sign(v - a) + Sign(v - b);
            dst[i] = static_cast<uint8_t>(std::clamp(v + off[kEdgeIndex[e + 2]], 0, 255));
        }
    }
}
