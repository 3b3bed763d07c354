// Seed words the watermark tests and fixtures mark and read with.
#ifndef CORVANEX_TEST_WATERMARK_SEEDS_H
#define CORVANEX_TEST_WATERMARK_SEEDS_H

#include <array>
#include <cstdint>

namespace Corvanex {
namespace test {

constexpr std::array<uint32_t, 4> kSeeds = {0x12345678u, 0x9ABCDEF0u, 0x0BADF00Du, 0xDEADBEEFu};
// Differs from kSeeds in one bit of the last word.
constexpr std::array<uint32_t, 4> kOtherSeeds = {0x12345678u, 0x9ABCDEF0u, 0x0BADF00Du, 0xDEADBEEEu};

} // namespace test
} // namespace Corvanex

#endif
