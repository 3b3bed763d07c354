// Header parsers and the two picture steps that open and close the current
// picture in the DPB.
#ifndef CORVANEX_SVAC3_HEADER_PARSERS_H
#define CORVANEX_SVAC3_HEADER_PARSERS_H

#include <cstdint>

#include "svac3d.h"

// The parsers work on one Svac3StreamCtx and take their bits from a Svac3BitReader. Order matters:
// a PPS needs a valid sequence header, a picture header needs both, and a patch header needs all
// three. decode_pic_header calls dec_eco_rlp for lists coded in the header itself, and
// decodec_post_pic first when a picture is still open.
struct Svac3StreamCtx;
struct Svac3BitReader;
struct Svac3RefPicList;
struct Svac3SeqHeader;

uint32_t decode_seq_header(Svac3StreamCtx *h, Svac3BitReader *r, uint32_t ch, Svac3LogFxn log);
uint32_t dec_eco_rlp(Svac3StreamCtx *h, Svac3BitReader *r, Svac3RefPicList *set,
                     const Svac3SeqHeader *sqh);
uint32_t decode_pps_header(Svac3StreamCtx *h, Svac3BitReader *r, uint32_t ch, Svac3LogFxn log);
uint32_t decode_pic_header(Svac3StreamCtx *h, Svac3BitReader *r, uint32_t ch, Svac3LogFxn log);
uint32_t decode_patch_header(Svac3StreamCtx *h, Svac3BitReader *r);
uint32_t decode_surveillance_extension(Svac3StreamCtx *h, Svac3BitReader *r);
uint32_t decode_sei(Svac3StreamCtx *h, Svac3BitReader *r);
uint32_t decodec_new_pic(Svac3StreamCtx *h);
uint32_t decodec_post_pic(Svac3StreamCtx *h);

#endif
