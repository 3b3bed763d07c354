// Test-only watermark embedder: makes marked chroma planes the way a board
// marks its pictures, derived from the reading rule, not from the reader's
// code. Only the SHA-256 is shared with the reader.
#ifndef CORVANEX_TEST_WATERMARK_EMBEDDER_H
#define CORVANEX_TEST_WATERMARK_EMBEDDER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvanex {
namespace test {

constexpr int kMarkPayloadBytes = 84;
constexpr int kMarkPayloadBits = kMarkPayloadBytes * 8;
constexpr int kMarkMasks = 10;

using MarkPayload = std::array<uint8_t, kMarkPayloadBytes>;
using MarkMask = std::array<uint8_t, kMarkPayloadBits>;

// Text repeated to 64 bytes, its length, the first 19 digest bytes.
MarkPayload MakeMarkPayload(const std::string &text);
// Flips payload bit b (most significant bit of byte 0 first).
void FlipMarkBit(MarkPayload &payload, int bit);

struct MarkStyle {
    int mask_index = 0;  // which of the ten frame masks the picture uses
    int delta = 8;       // levels above/below the background per block
    int base = 120;      // background level
    double ramp_x = 0.1; // background ramp in levels per block
    double ramp_y = 0.07;
    uint32_t noise_seed = 1; // block jitter and the filler outside whole blocks
};

class WatermarkEmbedder {
public:
    explicit WatermarkEmbedder(const std::array<uint32_t, 4> &seeds);

    const MarkMask &PayloadMask(int k) const { return m_payload[k]; }
    const MarkMask &FrameMask(int k) const { return m_frame[k]; }

    // A chroma plane for a picture of width x height luma samples: width/2
    // columns, height/2 rows, pitch bytes per row (pitch >= width/2). Bytes
    // between the plane's width and the pitch hold filler. Returns false when
    // the block signs could not all be brought to their targets.
    bool Mark(const MarkPayload &payload, int width, int height, unsigned pitch, const MarkStyle &style,
              std::vector<uint8_t> *plane) const
    {
        return Mark(std::vector<MarkPayload>{payload}, width, height, pitch, style, plane);
    }
    // The same with one payload per copy: cells 672k..672k+671 carry
    // copies[k] (the last one repeats for the remaining cells).
    bool Mark(const std::vector<MarkPayload> &copies, int width, int height, unsigned pitch,
              const MarkStyle &style, std::vector<uint8_t> *plane) const;

    // Largest remaining sign error count of the last Mark (0 on success).
    mutable int last_wrong = 0;
    mutable int last_rounds = 0;

private:
    std::array<MarkMask, kMarkMasks> m_payload{};
    std::array<MarkMask, kMarkMasks> m_frame{};
};

// Block responses of a plane in double precision, as the reading rule defines
// them; exposed so tests can check what the embedder produced.
struct BlockResponse {
    std::vector<double> response; // R per block, row-major
    std::vector<double> spread;   // S per block
};
BlockResponse ModelBlockResponse(const uint8_t *plane, unsigned pitch, int block_cols, int block_rows);

} // namespace test
} // namespace Corvanex

#endif
