/*
 * Cuts an H.265 byte stream into access units in one forward scan, using the NAL type rule to
 * decide where a picture's unit ends.
 */
#include "hevc_access_units.h"

namespace cvx {

bool HevcNalOpensAccessUnit(int t)
{
    return (t >= 32 && t <= 35) || t == 39 || (t >= 41 && t <= 44) || (t >= 48 && t <= 55);
}

std::vector<std::pair<size_t, size_t>> SplitHevcAccessUnits(const uint8_t *d, size_t size)
{
    std::vector<std::pair<size_t, size_t>> units;
    size_t unitStart = 0;
    bool open = false;     // a unit has begun
    bool seenVcl = false;  // ... and holds a slice segment
    for (size_t i = 0; i + 3 <= size; i++) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) {
            continue;
        }
        const size_t startCode = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
        const size_t header = i + 3;
        // With the loop's own increment this lands on the header byte, past the start code.
        i += 2;
        // The type and the first-slice flag need the two header bytes and one more.
        if (header + 2 >= size) {
            continue;
        }
        // The type sits in bits 1 to 6: a header byte of 0x40 gives 32, a VPS.
        const int type = (d[header] >> 1) & 0x3F;
        const bool vcl = type <= 31;
        const bool firstSlice = vcl && (d[header + 2] & 0x80) != 0;
        if (!open) {
            unitStart = startCode;
            // Parameter sets ahead of a picture do not cut, as no slice has been seen yet.
            open = true;
        } else if (seenVcl && (firstSlice || HevcNalOpensAccessUnit(type))) {
            units.push_back({unitStart, startCode});
            unitStart = startCode;
            seenVcl = false;
        }
        if (vcl) {
            seenVcl = true;
        }
    }
    if (open) {
        units.push_back({unitStart, size});
    }
    return units;
}

}  // namespace cvx
