// Parameter-set and SEI parsers.
#ifndef CORVANEX_HEVC_PS_PARSE_H
#define CORVANEX_HEVC_PS_PARSE_H

#include <cstdint>
#include "stream/param_sets.h"

// Declares the parsers that turn parameter set and SEI data into the records held by the stream
// context, together with the tables and helpers they share. The Init functions allocate those
// records and have to run before the matching Decode functions. A PPS can be parsed only after the
// SPS it names, since DecodePPS looks that SPS up at once.
struct H265StreamCtx;
struct H265BitReader;

void InitVPS(H265StreamCtx *h);
void InitSPS(H265StreamCtx *h);
void InitPPS(H265StreamCtx *h);
void InitSEI(H265StreamCtx *h);
uint32_t DecodeVPS(H265StreamCtx *h, H265BitReader *r);
uint32_t DecodeSPS(H265StreamCtx *h, H265BitReader *r);
uint32_t DecodePPS(H265StreamCtx *h, H265BitReader *r);
uint32_t DecodeSEI(H265StreamCtx *h, H265BitReader *r);
uint32_t DecodePTL(H265StreamCtx *h, H265BitReader *r, PtlRecord *ptl, uint32_t maxNumSubLayersMinus1,
                   int profilePresentFlag);
int32_t DecodeHRD(H265StreamCtx *h, HrdRecord *hrd, H265BitReader *r, int commonInfPresentFlag,
                  uint32_t maxNumSubLayersMinus1);
// DecodePPS treats any result other than 0 as a failure and then drops the PPS.
int32_t DecodeScalingListData(H265StreamCtx *h, H265BitReader *r, ScalingList *sl);
int32_t GetDefaultScalingList(H265StreamCtx *h, int sizeId, int matrixId, uint8_t *dst);
int32_t DecodeShortRPS(H265StreamCtx *h, SpsRecord *sps, H265BitReader *r, uint32_t stRpsIdx);
// Reads the tile sizes from h->tileColWidth and h->tileRowHeight, so the caller must fill both
// first.
void SetPpsTables(H265StreamCtx *h, const SpsRecord *sps, PpsRecord *pps);
// Makes the PPS tables fit the SPS a picture activates: 0, or 0xF0404005 when
// explicitly spaced tiles cannot follow a changed picture size.
uint32_t RefreshPpsTables(H265StreamCtx *h, const SpsRecord *sps, PpsRecord *pps);

// Syntax of st_ref_pic_set() as coded, handed to SetShortTermRPS.
struct StRpsSyntax {
    uint32_t stRpsIdx;
    // Selects which members apply: when set, the set is predicted from another one through the
    // delta fields and the two flag arrays; otherwise the picture counts and s0/s1 arrays describe
    // it.
    uint32_t inter_ref_pic_set_prediction_flag;
    uint32_t delta_idx_minus1;
    uint32_t delta_rps_sign;
    uint32_t abs_delta_rps_minus1;
    uint32_t used_by_curr_pic_flag[33];
    uint32_t use_delta_flag[33];
    uint32_t num_negative_pics;
    uint32_t num_positive_pics;
    uint32_t delta_poc_s0_minus1[17];
    uint32_t used_by_curr_pic_s0_flag[17];
    uint32_t delta_poc_s1_minus1[17];
    uint32_t used_by_curr_pic_s1_flag[17];
};
void SetShortTermRPS(const StRpsSyntax *syn, ShortTermRps *sets, ShortTermRps *out);

extern const uint8_t DEFAULT_SCALING_4_X4_TAB[16];
extern const uint8_t DEFAULT_SCALING_I8_X8_TAB[64];
extern const uint8_t DEFAULT_SCALING_P8_X8_TAB[64];
// Defined with the other scan tables (entropy/cabac_tables.cpp).
extern const uint8_t UC_DIAG_SCA_N4_X4_INV[16];
// Indexed by raster position, giving the place of that coefficient in a diagonally scanned list.
extern const uint8_t UC_DIAG_SCA_N8_X8_INV[64];
extern const int32_t AI_LEVEL_SCALE[6];

#endif
