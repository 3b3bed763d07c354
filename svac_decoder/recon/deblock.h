// Deblocking: boundary strengths of CU edges and the per-CTU schedule.
#ifndef CORVANEX_SVAC3_DEBLOCK_H
#define CORVANEX_SVAC3_DEBLOCK_H

#include <cstdint>

struct Svac3MvInfo;

// 0 or 1: whether the motion of two 4x4 blocks differs enough to filter.
int32_t cal_boundary_strength(const Svac3MvInfo *cur, const Svac3MvInfo *nb);

#endif
