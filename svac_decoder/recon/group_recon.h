// Reconstruction of a group of luma-only blocks (the 4-wide or 4-high
// children of an 8-wide or 8-high node) and of its chroma unit.
#ifndef CORVANEX_SVAC3_GROUP_RECON_H
#define CORVANEX_SVAC3_GROUP_RECON_H

struct Svac3ReconCtx;
struct Svac3CtuRecord;

// Each block is predicted by its own mode (intra mode or motion, PCM copied)
// and gets its own residual; then the node's chroma follows the last block:
// intra prediction with the chroma mode, or motion compensation with that
// block's motion, and the chroma residual of the node.
void svac3_recon_group(Svac3ReconCtx *ctx, Svac3CtuRecord *ctu, int cu_index, int coef_offset, int tu_index);

#endif
