// Cutting an H.265 Annex B byte stream into the units that IH265D_DecodeAU
// takes: one coded picture with the non-VCL units that lead into it and
// the ones that trail behind it. The decode tool, the tests and the
// benchmarks share this one rule so that their access units agree.
#ifndef CORVANEX_TOOLS_SUPPORT_HEVC_ACCESS_UNITS_H
#define CORVANEX_TOOLS_SUPPORT_HEVC_ACCESS_UNITS_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace cvx {

// Whether a NAL unit of this type, met after a picture's slice segments,
// begins the next access unit: VPS, SPS, PPS, access unit delimiter, prefix
// SEI, the reserved types 41..44 and the unspecified types 48..55. A slice
// segment begins one when its first_slice_segment_in_pic_flag is set.
// End of sequence / bitstream, suffix SEI and filler data close the unit
// they follow.
bool HevcNalOpensAccessUnit(int nalType);

// [begin, end) byte ranges of the access units, in stream order. A unit
// begins at its first NAL unit's start code (the leading zero of a 4-byte
// code included) and ends where the next unit begins; the last one ends at
// the end of the data. Bytes before the first start code belong to no unit,
// and a start code followed by fewer than three bytes opens nothing (those
// bytes stay with the unit before). IH265D_DecodeAU delivers at most one
// picture per call, so in a two-layer stream the first slice segment of a
// layer-1 picture opens a unit of its own, as a base picture's does; the
// parameter sets and prefix SEI in front of it go with it.
std::vector<std::pair<size_t, size_t>> SplitHevcAccessUnits(const uint8_t *data, size_t size);

inline std::vector<std::pair<size_t, size_t>> SplitHevcAccessUnits(const std::vector<uint8_t> &data)
{
    return SplitHevcAccessUnits(data.data(), data.size());
}

}  // namespace cvx

#endif
