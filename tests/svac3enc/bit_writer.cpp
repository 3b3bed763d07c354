// Bit writer and NAL packing of the test-stream writer.
#include "svac3enc.h"

#include <stdexcept>

namespace svac3enc {

// Packs fields into data_ most significant bit first, with bit_count_ as the write position. ue(),
// se(), align() and trailing_bits() all write through here, while bytes() appends whole bytes to
// an aligned writer. take() hands over the result, and nal_unit() puts a payload, escaped or not,
// behind a start code and two header bytes.
void BitWriter::u(uint32_t value, int n) {
  if (n < 1 || n > 32) throw std::invalid_argument("BitWriter::u: n out of 1..32");
  for (int i = n - 1; i >= 0; --i) {
    if ((bit_count_ & 7) == 0) data_.push_back(0);
    if ((value >> i) & 1u) data_.back() |= uint8_t(0x80u >> (bit_count_ & 7));
    ++bit_count_;
  }
}

// Writes len zeros, then value + 1 in len + 1 bits: 4 gives 5, binary 101, so 00101.
void BitWriter::ue(uint32_t value) {
  if (value == 0xFFFFFFFFu) throw std::invalid_argument("BitWriter::ue: value too large");
  const uint64_t code = uint64_t(value) + 1;
  int len = 0;
  while ((code >> (len + 1)) != 0) ++len;
  for (int i = 0; i < len; ++i) u(0, 1);
  u(1, 1);
  if (len > 0) u(uint32_t(code - (uint64_t(1) << len)), len);
}

void BitWriter::se(int32_t value) {
  // 0, 1, -1, 2, -2 ... are the code numbers 0, 1, 2, 3, 4 ...
  const int64_t v = value;
  ue(uint32_t(v > 0 ? 2 * v - 1 : -2 * v));
}

void BitWriter::align(int bit) {
  while (!aligned()) u(bit ? 1u : 0u, 1);
}

// On an aligned writer this still adds a whole byte, 0x80.
void BitWriter::trailing_bits() {
  u(1, 1);
  align(0);
}

void BitWriter::bytes(const uint8_t* data, size_t size) {
  if (!aligned()) throw std::logic_error("BitWriter::bytes: not aligned");
  data_.insert(data_.end(), data, data + size);
  bit_count_ += 8 * size;
}

Bytes BitWriter::take() {
  Bytes out;
  out.swap(data_);
  // Must be reset with data_, or the next u() could write into a byte that is gone.
  bit_count_ = 0;
  return out;
}

Bytes insert_emulation_prevention(const uint8_t* data, size_t size) {
  Bytes out;
  out.reserve(size + size / 64 + 4);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    // 3 is escaped too, so that removal can tell a payload 3 from an inserted one.
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    // Counts b even right after an escape: six zeros become 0 0 3 0 0 3 0 0.
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

Bytes remove_emulation_prevention(const uint8_t* data, size_t size) {
  Bytes out;
  out.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (zeros >= 2 && b == 3) {
      // Restarting the count keeps the second 3 of 0 0 3 3.
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

Bytes nal_unit(const NalHeader& h, const Bytes& rbsp, bool escape) {
  Bytes out = {0, 0, 0, 1};
  // The masks keep each field off its neighbours: field2 3, field3 1 and type 7, the rest zero,
  // give 0x1C07.
  const uint32_t word = (uint32_t(h.forbidden_zero_bit & 1) << 15) |
                        (uint32_t(h.field1 & 3) << 13) | (uint32_t(h.field2 & 3) << 11) |
                        (uint32_t(h.field3 & 1) << 10) | (uint32_t(h.field4 & 3) << 8) |
                        (uint32_t(h.field5 & 7) << 5) | uint32_t(h.nal_unit_type & 31);
  out.push_back(uint8_t(word >> 8));
  out.push_back(uint8_t(word));
  if (escape) {
    const Bytes esc = insert_emulation_prevention(rbsp);
    out.insert(out.end(), esc.begin(), esc.end());
  } else {
    out.insert(out.end(), rbsp.begin(), rbsp.end());
  }
  return out;
}

Bytes nal_unit(int nal_unit_type, const Bytes& rbsp) {
  NalHeader h;
  h.nal_unit_type = nal_unit_type;
  return nal_unit(h, rbsp, true);
}

}  // namespace svac3enc
