// Writes the PCM test streams with several slices, slice segments, tiles and
// WPP into a folder: write_slice_streams OUT_DIR. The fixture script adds
// FFmpeg's framemd5 of each.
#include <cstdio>
#include <fstream>
#include <string>

#include "hevc_pcm_writer.h"

namespace {

using hevcpcm::PcmStreamSpec;
using hevcpcm::SegmentSpec;

// Segments from a list of first CTBs (tile scan); a negative entry is a dependent segment.
std::vector<SegmentSpec> Segs(std::initializer_list<int> starts)
{
    std::vector<SegmentSpec> v;
    for (int s : starts) {
        v.push_back({s < 0 ? -s : s, s < 0});
    }
    return v;
}

// 200x72 in CTBs of 16 (13x5 CTBs, the last column and row partial), PCM 8 and 16.
PcmStreamSpec Small(int depth, uint32_t seed)
{
    PcmStreamSpec s;
    s.width = 200;
    s.height = 72;
    s.bitDepth = depth;
    s.pcmDepthY = depth;
    s.pcmDepthC = depth - 1;
    s.log2Ctb = 4;
    s.log2MinPcm = 3;
    s.log2MaxPcm = 4;
    s.log2CuPerCtu = {3, 4, 4, 3, 4};
    s.mixedCus = true;
    s.pictures = 3;
    s.seed = seed;
    return s;
}

// 232x136 in CTBs of 32 (8x5 CTBs, the last column and row partial), PCM 8 to 32.
PcmStreamSpec Large(int depth, uint32_t seed)
{
    PcmStreamSpec s = Small(depth, seed);
    s.width = 232;
    s.height = 136;
    s.pcmDepthY = depth - 1;
    s.pcmDepthC = depth;
    s.log2Ctb = 5;
    s.log2MaxPcm = 5;
    s.log2CuPerCtu = {3, 4, 5, 3};
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    struct Case {
        const char *name;
        PcmStreamSpec s;
    };
    std::vector<Case> cases;
    {
        // Slices starting mid-row, rows starting a new slice (contexts initialised)
        // and rows whose second CTB above is in another slice.
        PcmStreamSpec s = Small(8, 11);
        s.wpp = true;
        s.layouts = {Segs({0, 26, 32, 39}), Segs({0, 5, 13, 14, 26}), Segs({0, 15, 26, 28, 39})};
        s.sliceLfAcross = {1, 0};
        s.sliceQpDelta = {0, 3, -2};
        cases.push_back({"wpp_mid_row_8", s});
    }
    {
        // SAO beside slices whose filter flags differ: edge offsets of a sample next
        // to a later slice follow that slice's flag. Luma only (libde265 departs
        // on chroma next to slice and tile boundaries).
        PcmStreamSpec s = Large(10, 12);
        s.wpp = true;
        s.sao = true;
        s.saoChroma = false;
        s.saoMergeUp = true;
        s.layouts = {Segs({0, 3, 8, 17, 20, 24}), Segs({0, 9, 16}), Segs({0, 1, 2, 8, 10, 16, 33})};
        s.sliceLfAcross = {0, 1, 1};
        s.sliceQpDelta = {2, -3};
        cases.push_back({"wpp_mid_row_10_sao_mixed", s});
        s.saoChroma = true;
        s.sliceLfAcross = {1};
        cases.push_back({"wpp_mid_row_10_sao", s});
    }
    {
        // Dependent segments: contexts carried over from the previous segment, or
        // from the row above at a row start.
        PcmStreamSpec s = Small(8, 13);
        s.wpp = true;
        s.dependentSlices = true;
        s.layouts = {Segs({0, -7, -13, -20, 26, -30, -39, 45, 52}), Segs({0, -2, -4, 13, -14, -26, -27, 39})};
        s.sliceLfAcross = {0, 1};
        s.sliceQpDelta = {-1, 4};
        cases.push_back({"wpp_dependent_8", s});
    }
    {
        PcmStreamSpec s = Large(10, 14);
        s.wpp = true;
        s.sao = true;
        s.dependentSlices = true;
        s.layouts = {Segs({0, -5, -8, 11, 16, -19, -24, 30, 32}), Segs({0, -1, -8, -9, -16})};
        s.sliceLfAcross = {0};
        cases.push_back({"wpp_dependent_10_sao", s});
    }
    {
        // CTBs of 64 (6x4 CTBs, partial at the right and bottom).
        PcmStreamSpec s = Large(8, 20);
        s.width = 328;
        s.height = 200;
        s.log2Ctb = 6;
        s.log2CuPerCtu = {3, 5, 4};
        s.wpp = true;
        s.sao = true;
        s.dependentSlices = true;
        s.layouts = {Segs({0, 2, 6, -9, 12, 16, 18}), Segs({0, -7, -12, 20, 22})};
        s.sliceQpDelta = {0, -5, 3};
        cases.push_back({"wpp_ctb64_8_sao", s});
    }
    {
        // Neither tiles nor WPP: slices and dependent segments start and end anywhere.
        PcmStreamSpec s = Small(10, 21);
        s.dependentSlices = true;
        s.layouts = {Segs({0, -5, 11, -20, -30, 44, -60}), Segs({0, 33}), Segs({0, -1, -2, 3})};
        s.sliceLfAcross = {0, 1};
        s.sliceQpDelta = {3, -3, 0};
        cases.push_back({"slices_dependent_10", s});
    }
    {
        // One slice per tile column, all tiles in one slice, two tiles in one slice.
        PcmStreamSpec s = Small(8, 15);
        s.tileCols = 3;
        s.loopFilterAcrossTiles = false;
        s.layouts = {Segs({0, 20, 40}), Segs({0}), Segs({0, 40})};
        s.sliceLfAcross = {1, 0, 1};
        s.sliceQpDelta = {0, -4, 5};
        cases.push_back({"tiles_cols_8", s});
    }
    {
        PcmStreamSpec s = Large(10, 16);
        s.tileCols = 3;
        s.colWidths = {3, 2};
        s.sao = true;
        s.saoMergeUp = true;
        s.layouts = {Segs({0, 15, 25}), Segs({0, 25})};
        s.sliceLfAcross = {0};
        s.sliceQpDelta = {1, -2, 3};
        cases.push_back({"tiles_cols_10_sao", s});
    }
    {
        // Several slices and segments inside one tile; no filtering across slices.
        PcmStreamSpec s = Small(8, 17);
        s.tileCols = 2;
        s.colWidths = {5};
        s.dependentSlices = true;
        s.loopFilterAcrossTiles = false;
        s.loopFilterAcrossSlices = false;
        s.layouts = {Segs({0, 7, 12, 25}), Segs({0, -3, 10, -18, 25, -31}), Segs({0, -25})};
        s.sliceQpDelta = {0, 2, -3};
        cases.push_back({"tiles_in_tile_slices_8", s});
    }
    {
        // Two tile rows with two slices, and with one.
        PcmStreamSpec s = Small(10, 18);
        s.tileCols = 3;
        s.tileRows = 2;
        s.layouts = {Segs({0, 26}), Segs({0, 38}), Segs({0})};
        s.sliceLfAcross = {1, 0};
        s.sliceQpDelta = {-2, 2};
        cases.push_back({"tiles_two_rows_10", s});
    }
    {
        PcmStreamSpec s = Large(8, 19);
        s.tileCols = 3;
        s.tileRows = 2;
        s.colWidths = {2, 3};
        s.rowHeights = {2};
        s.sao = true;
        s.loopFilterAcrossTiles = false;
        s.layouts = {Segs({0, 16}), Segs({0, 16, 22}), Segs({0, 16, 19, 22})};
        s.sliceQpDelta = {0, 3, -1, 2};
        cases.push_back({"tiles_two_rows_8_sao", s});
        // Slices beside one another whose filter flags differ; their first CTBs
        // keep raster order (libde265 departs where a later slice starts at a
        // smaller raster address), luma SAO only.
        s.saoChroma = false;
        s.loopFilterAcrossTiles = true;
        s.layouts = {Segs({0, 16}), Segs({0, 16, 22}), Segs({0, 16, 17, 22})};
        s.sliceLfAcross = {1, 0, 0, 1};
        cases.push_back({"tiles_two_rows_8_sao_mixed", s});
    }
    {
        // Pictures one and two CTBs wide: every row start is also the last
        // CTB of the row above, or its second.
        PcmStreamSpec s = Small(8, 22);
        s.width = 16;
        s.wpp = true;
        s.dependentSlices = true;
        s.layouts = {Segs({0, -2, 3}), Segs({0, -1, -2, -3, -4})};
        cases.push_back({"wpp_one_ctb_wide_8", s});
        s.width = 24;
        s.seed = 23;
        s.layouts = {Segs({0, -1, -2, 3, 4, -6, 9}), Segs({0})};
        s.sliceLfAcross = {0, 1};
        cases.push_back({"wpp_two_ctbs_wide_8", s});
    }
    {
        // Dark pictures: runs of zero bytes, so the substreams hold emulation
        // prevention bytes the entry points count.
        PcmStreamSpec s = Small(8, 26);
        s.wpp = true;
        s.dark = true;
        s.layouts = {Segs({0}), Segs({0, 13, 20, 26}), Segs({0, 39})};
        cases.push_back({"wpp_dark_8", s});
        s.wpp = false;
        s.tileCols = 3;
        s.tileRows = 2;
        s.seed = 27;
        s.layouts = {Segs({0})};
        cases.push_back({"tiles_dark_8", s});
    }
    {
        // Damaged entry points, short and long: what one thread makes of the
        // slice data still holds.
        PcmStreamSpec s = Small(8, 28);
        s.wpp = true;
        s.layouts = {Segs({0}), Segs({0, 13, 20, 26})};
        for (int skew : {-1, 5}) {
            s.entryPointSkew = skew;
            cases.push_back({skew < 0 ? "wpp_short_entry_points_8" : "wpp_long_entry_points_8", s});
        }
    }
    {
        // Many tiles: one slice, a slice per tile, a slice per tile row.
        PcmStreamSpec s = Small(8, 24);
        s.tileCols = 5;
        s.tileRows = 3;
        std::vector<int> perTile = hevcpcm::PcmStreamWriter(s).TileStarts(), perRow;
        for (size_t t = 0; t < perTile.size(); t += 5) {
            perRow.push_back(perTile[t]);
        }
        auto layout = [](const std::vector<int> &starts) {
            std::vector<SegmentSpec> v;
            for (int t : starts) {
                v.push_back({t, false});
            }
            return v;
        };
        s.layouts = {Segs({0}), layout(perTile), layout(perRow)};
        s.sliceLfAcross = {1, 0, 0};
        s.sliceQpDelta = {0, 1, -1, 2, -2};
        cases.push_back({"tiles_many_8", s});
        // Tile columns and rows one CTB wide, the tiles' own filters only.
        s.colWidths = {1, 4, 1, 6};
        s.rowHeights = {1, 3};
        s.loopFilterAcrossTiles = false;
        s.seed = 25;
        perTile = hevcpcm::PcmStreamWriter(s).TileStarts();
        s.layouts = {layout(perTile), Segs({0})};
        cases.push_back({"tiles_thin_8", s});
    }
    for (const auto &c : cases) {
        try {
            const auto d = hevcpcm::PcmStreamWriter(c.s).Write();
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
