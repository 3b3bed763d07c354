// Per-CTU parse results handed from the parser to the reconstruction: the CTB
// record with its CU, PU and TU records and coefficient buffers, and the
// compressed motion store entry of a decoded picture.
#ifndef CORVANEX_HEVC_CTU_RECORDS_H
#define CORVANEX_HEVC_CTU_RECORDS_H

#include <cstdint>

#include "common/block_records.h"  // MotionRecord, SaoParams

struct SliceState;

constexpr int HEVC_MAX_CU_PER_CTB = 64;
constexpr int HEVC_MAX_TU_PER_CTB = 256;

enum { PRED_MODE_INTER = 0, PRED_MODE_INTRA = 1, PRED_MODE_SKIP = 2 };
enum { PART_2Nx2N = 0, PART_2NxN = 1, PART_Nx2N = 2, PART_NxN = 3, PART_2NxnU = 4, PART_2NxnD = 5,
       PART_nLx2N = 6, PART_nRx2N = 7 };
enum { PRED_L0 = 0, PRED_L1 = 1, PRED_BI = 2 };

// One prediction unit's syntax (partIdx order).
struct PuRecord {
    int32_t merge_flag;
    int32_t merge_idx;
    int32_t inter_pred_idc;  // PRED_L0 / PRED_L1 / PRED_BI; PRED_L0 in P slices
    int32_t ref_idx_l0;
    int32_t ref_idx_l1;
    int32_t mvp_l0_flag;
    int32_t mvp_l1_flag;
    int16_t MvdL0[2];
    int16_t MvdL1[2];        // zero when mvd_l1_zero_flag and PRED_BI
};

struct CuRecord {
    int32_t x, y;                   // luma samples
    uint8_t log2CbSize;             // 3..6
    uint8_t cu_transquant_bypass_flag;
    uint8_t cu_skip_flag;
    uint8_t rqt_root_cbf;           // 1 when absent
    int32_t predMode;               // PRED_MODE_*
    int32_t part_mode;              // PART_*
    int32_t intraPredModeY[4];      // by partition in z-order; only [0] without NxN
    int32_t intraPredModeC;         // final IntraPredModeC (0..34)
    uint8_t pcm_flag;
    int8_t qpY;                     // Qp'Y = QpY + QpBdOffsetY
    int8_t qpCb;                    // Qp'Cb
    int8_t qpCr;                    // Qp'Cr
    int32_t tuCount;
    PuRecord pu[4];
    uint8_t IntraSplit;             // intra NxN
    uint8_t MaxTrafoDepth;
    int8_t QpY;                     // QpY itself (without the bit-depth offset)
    uint8_t pad;
};

// One transform unit (luma block; chroma data of a 4x4 quartet in its first record).
struct TuRecord {
    int32_t x, y;
    uint8_t log2TrafoSize;          // 2..5
    uint8_t cbf_luma;
    uint8_t cbf_cb;
    uint8_t cbf_cr;
    uint8_t transform_skip_flag[3]; // Y, Cb, Cr
    uint8_t pad;
    int32_t coeffCount[3];          // 1 + largest raster index of a coded level, 0 when none
    int32_t colExtent[3];           // (largest column of a coded level + 4) & ~3
};

struct CtbRecord {
    int32_t ctbCol, ctbRow;         // in CTBs
    int32_t x, y;                   // luma sample of the top-left corner
    int32_t MinCbLog2SizeY, MinTbLog2SizeY, CtbLog2SizeY, CtbSizeY;
    int32_t ctbWidthC, ctbHeightC;
    int32_t end_of_slice_segment_flag;
    int32_t cuCount;                // at most 64
    int32_t tuCount;                // at most 256
    int32_t tileLeft;               // luma samples; set only with tiles
    int32_t tileRight;              // exclusive: tile's right edge, else the picture width
    int32_t bottom;                 // exclusive: min(y + CtbSizeY, picture height)
    // Neighbour flags: 1 when the CTB exists, is decoded and lies in the same slice and tile.
    uint8_t availAbove, availLeft, availAboveLeft, availAboveRight;
    uint8_t leftOtherTile, leftOtherSlice, aboveOtherTile, aboveOtherSlice;
    // Coefficients (or PCM samples) in parsing order; a CU's chroma starts at its luma offset / 4.
    alignas(16) int16_t coeffY[64 * 64];
    alignas(16) int16_t coeffCb[32 * 32];
    alignas(16) int16_t coeffCr[32 * 32];
    CuRecord cu[HEVC_MAX_CU_PER_CTB];
    TuRecord tu[HEVC_MAX_TU_PER_CTB];
    int32_t nalCounter;             // used by the multi-slice row jobs
    // The slice state the CTB was parsed with (reconstruction and filtering
    // read it); null: the handle's current one.
    const SliceState *slice;
};

// One 16x16 block of a decoded picture's motion store (28 bytes), raster order,
// frame.widthIn16 entries per row. Intra blocks have both prediction flags 0.
struct ColMotionRecord {
    int16_t mv[2][2];
    uint8_t predFlag[2];
    uint8_t pad[2];
    struct {
        int32_t poc;
        int32_t isLongTerm;
    } ref[2];
};
static_assert(sizeof(ColMotionRecord) == 28, "motion store entry layout");

#endif
