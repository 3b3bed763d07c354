// Margins of the current picture: its border samples repeated outwards
// through the table's border-extension slot once the picture is decoded.
#ifndef CORVANEX_SVAC3_FRAME_BORDER_H
#define CORVANEX_SVAC3_FRAME_BORDER_H

struct Svac3ReconCtx;

void extend_frame(Svac3ReconCtx *h);

#endif
