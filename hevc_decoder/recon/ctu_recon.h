// CTU reconstruction and loop filters of the CTU pipeline, and the border
// extension of a decoded picture.
#ifndef CORVANEX_HEVC_CTU_RECON_H
#define CORVANEX_HEVC_CTU_RECON_H

#include <cstdint>

#include "recon/recon_ctx.h"

struct CtbRecord;

// Prediction and residual of every CU of a parsed CTB, then its bottom sample
// rows into the line store for intra prediction of the next CTB row.
void DecodeCTU(H265ReconCtx *h, CtbRecord *ctb);
// Deblocking of the CTB and SAO one CTB behind it; padRows: the picture's
// left and right margins are filled row by row as the rows finish.
void FilterCTU(H265ReconCtx *h, CtbRecord *ctb, int32_t padRows);
// Replicates the first and last samples of `rows` luma rows from row y (and of
// rows / 2 chroma rows from y / 2) into the left and right picture margins.
void ExtendFrameLeftRight(H265StreamCtx *h, int32_t rows, int32_t y);
// The top (or bottom) margin of the current picture from its padded first
// (last) sample row, as ExtendFrame fills it.
void ExtendFrameEdge(H265StreamCtx *h, bool top);
// Border extension of the current picture. Mode 1 leaves the left and right
// margins, which the row pipeline has already filled.
uint32_t ExtendFrame(H265ReconCtx *h, int32_t mode);

#endif
