// Records shared by the parser and the reconstruction: the per-PU motion and
// the per-CTB SAO parameters. Their layout is fixed: the kernels index into it.
#ifndef CORVANEX_HEVC_BLOCK_RECORDS_H
#define CORVANEX_HEVC_BLOCK_RECORDS_H

#include <cstdint>

// One prediction unit's motion (16 bytes).
struct MotionRecord {
    int16_t mv[2][2];     // [list][x, y] in quarter luma samples
    uint8_t predFlag[2];  // per list, 0 or 1
    uint8_t refPic[2];    // DPB slot of the list's reference (valid where used)
    int8_t refIdx[2];     // -1 where the list is unused
    uint8_t pad[2];
};
static_assert(sizeof(MotionRecord) == 16, "motion record layout");

// SAO parameters of one CTB (24 bytes). type: 0 off, 1 band, 2 edge; the
// filter marks an applied plane 3 (band) or 4 (edge).
struct SaoParams {
    uint8_t type[3];
    uint8_t eoClass[3];       // Cr repeats Cb
    uint8_t bandPosition[3];
    int8_t offset[3][5];      // entry 0 is 0; 1..4 scaled to the bit depth
};
static_assert(sizeof(SaoParams) == 24, "SAO record layout");

#endif
