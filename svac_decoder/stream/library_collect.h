// Library-picture collection: the units of a library picture that arrive in a
// library stream are stored, and replayed into the decoder when the main
// stream's sequence header asks for them.
#ifndef CORVANEX_SVAC3_LIBRARY_COLLECT_H
#define CORVANEX_SVAC3_LIBRARY_COLLECT_H

#include <cstdint>

struct Rozo3RivHandle;

// Steps of DecodeNalUnit before normal decoding, on the trimmed unit. Returns
// true when the unit was handled here (*res holds the result), false when it
// is to be decoded normally.
bool svac3_library_collect(Rozo3RivHandle *h, uint8_t *unit, uint32_t length, uint32_t sc_len, uint32_t *res);
uint32_t decodenal_copy_crr_nal(Rozo3RivHandle *h, const uint8_t *unit, uint32_t length, uint32_t sc_len);

#endif
