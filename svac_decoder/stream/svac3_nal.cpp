// NAL layer and the picture decoding flow.
#include "stream/svac3_nal.h"

#include "api/svac3d_handle.h"

uint32_t svac3_decode_stream_body(Rozo3RivHandle *, Rozo3RivInArgs *in, Rozo3RivOutArgs *out)
{
    out->uiBytesUsed = in->DecodeMode == SVAC3D_DECODE_END ? 0 : in->StreamLen;
    out->eDecodeStatus = in->DecodeMode == SVAC3D_DECODE_END ? 2 : 1;
    return in->DecodeMode == SVAC3D_DECODE_END ? SVAC3D_OK : SVAC3D_NEED_MORE;
}

uint32_t svac3_decode_au_body(Rozo3RivHandle *, Rozo3RivInArgs *, Rozo3RivOutArgs *)
{
    return SVAC3D_ERR_ARG;
}
