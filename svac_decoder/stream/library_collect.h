// Library-picture collection: the units of a library picture that arrive in a
// library stream are stored, and replayed into the decoder when the main
// stream's sequence header asks for them.
#ifndef CORVANEX_SVAC3_LIBRARY_COLLECT_H
#define CORVANEX_SVAC3_LIBRARY_COLLECT_H

#include <cstdint>

struct Svac3StreamCtx;

// Steps of DecodeNalUnit before normal decoding, on the trimmed unit. Returns
// true when the unit was handled here (*res holds the result), false when it
// is to be decoded normally; then *replay tells that the stored library units
// are to be decoded before it.
bool svac3_library_collect(Svac3StreamCtx *h, uint8_t *unit, uint32_t length, uint32_t sc_len, uint32_t *res,
                           bool *replay);
uint32_t decodenal_copy_crr_nal(Svac3StreamCtx *h, const uint8_t *unit, uint32_t length, uint32_t sc_len);

#endif
