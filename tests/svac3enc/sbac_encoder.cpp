// Arithmetic encoder: the inverse of the decoder's SBAC engine.
//
// The decoder keeps `value` = code - low on a scale that doubles at every
// renormalisation; the encoder keeps `low` on the same scale. low is a bit
// string: the settled bits in hi_ (carries still reach them) followed by a
// 48-bit register. The decoder's `bits` counter is mirrored bin for bin, so the
// encoder knows at every point how many bytes the decoder has taken, and the
// lowest code position those bytes cover (bits + 8).
#include "svac3enc.h"

#include <stdexcept>

namespace svac3enc {

namespace {
constexpr int kRegBits = 48;
constexpr uint64_t kRegMask = (uint64_t(1) << kRegBits) - 1;

int highest_bit(uint32_t v) {
  int i = -1;
  while (v) {
    v >>= 1;
    ++i;
  }
  return i;
}
}  // namespace

SbacEncoder::SbacEncoder(int picture_type) {
  set_picture_type(picture_type);
  reset_contexts();
}

void SbacEncoder::set_picture_type(int picture_type) {
  fast_count_ = picture_type == kPictureI ? 0 : 3;
  max_count_ = picture_type == kPictureI ? 8 : 16;
}

void SbacEncoder::reset_contexts() {
  for (uint32_t& c : ctx_) c = kContextInit;
}

void SbacEncoder::open_segment() {
  hi_.clear();
  reg_ = 0;
  range_ = 511;
  bits_ = -7;
  consumed_ = 2;
  shifts_ = 0;
  open_ = true;
  ended_ = false;
}

void SbacEncoder::restart() {
  if (open_) flush();
  open_segment();
}

void SbacEncoder::shift(int k) {
  for (int i = 0; i < k; ++i) {
    hi_.push_back(uint8_t((reg_ >> (kRegBits - 1)) & 1));
    reg_ = (reg_ << 1) & kRegMask;
  }
  shifts_ += k;
  bits_ += k;
}

void SbacEncoder::add_low(uint64_t v) {
  reg_ += v;
  if (reg_ >> kRegBits) {
    reg_ &= kRegMask;
    size_t i = hi_.size();
    while (i > 0 && hi_[i - 1]) hi_[--i] = 0;
    if (i == 0) throw std::logic_error("SbacEncoder: carry out of the code");
    hi_[i - 1] = 1;
  }
}

void SbacEncoder::read_byte_if(bool cond) {
  if (cond) {
    bits_ -= 8;
    ++consumed_;
  }
}

void SbacEncoder::encode_bin(int ctx_index, int bin) {
  if (ctx_index < 0 || ctx_index >= kNumContexts) throw std::out_of_range("SbacEncoder: context");
  if (ended_ && open_) throw std::logic_error("SbacEncoder: bin after a terminating 1");
  if (!open_) open_segment();
  ++bins_;
  if (trace_) trace_->push_back({ScriptItem::kContext, ctx_index, bin & 1, {}});
  uint32_t& w = ctx_[ctx_index];
  uint32_t mps = w & 1u;
  uint32_t p2 = (w >> 1) & 1023u;
  uint32_t p1 = (w >> 11) & 1023u;
  uint32_t cnt = (w >> 21) & 31u;
  uint32_t p = (p1 + p2 + 1) >> 1;
  if (p < 6) p = 6;
  const uint32_t lps = p >> 2;
  const uint32_t rmps = range_ - lps;
  const int s = rmps < 256 ? 1 : 0;
  const uint32_t base = rmps | 256u;
  const uint64_t t = uint64_t(base) << (8 - s);
  const bool fast = cnt < uint32_t(fast_count_);
  if (uint32_t(bin & 1) == mps) {
    range_ = base;
    if (s) {
      shift(1);
      read_byte_if(bits_ >= 0);
    }
    p1 = p1 - (p1 >> (fast ? 3 : 4)) - (p1 >> (fast ? 5 : 6));
    if (cnt == uint32_t(max_count_)) p2 = p2 - (p2 >> 6) - (p2 >> 8);
    else p2 = p1;
    if (cnt == 0) cnt = 1;
  } else {
    const uint32_t rlps = (range_ << s) - base;
    const int n = 8 - highest_bit(rlps);
    range_ = rlps << n;
    add_low(t);
    shift(n + s);
    while (bits_ >= 0) read_byte_if(true);
    p1 += fast ? 197 : 95;
    if (cnt == uint32_t(max_count_)) {
      p2 += 23;
    } else {
      p2 = p1;
      cnt = (cnt + 1) & 31u;
    }
    bool flip = false;
    if (p1 > 1023) {
      p1 = 2047 - p1;
      flip = true;
    }
    if (p2 > 1023) {
      p2 = 2047 - p2;
      flip = true;
    }
    if (flip) mps ^= 1u;
  }
  w = (w & 0xFC000000u) | ((cnt & 31u) << 21) | ((p1 & 1023u) << 11) | ((p2 & 1023u) << 1) | mps;
}

void SbacEncoder::encode_bypass(int bin) {
  if (ended_ && open_) throw std::logic_error("SbacEncoder: bin after a terminating 1");
  if (!open_) open_segment();
  ++bins_;
  if (trace_) trace_->push_back({ScriptItem::kBypass, 0, bin & 1, {}});
  if (bin & 1) add_low(uint64_t(range_) << 7);
  shift(1);
  read_byte_if(bits_ >= 0);
}

void SbacEncoder::encode_bypass_bits(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) encode_bypass(int((value >> i) & 1u));
}

void SbacEncoder::encode_terminate(int bin) {
  if (ended_ && open_) throw std::logic_error("SbacEncoder: bin after a terminating 1");
  if (!open_) open_segment();
  ++bins_;
  if (trace_) trace_->push_back({ScriptItem::kTerminate, 0, bin & 1, {}});
  const uint32_t rmps = range_ - 1;
  const int s = rmps < 256 ? 1 : 0;
  const uint32_t base = rmps | 256u;
  const uint64_t t = uint64_t(base) << (8 - s);
  if (!(bin & 1)) {
    range_ = base;
    if (s) {
      shift(1);
      read_byte_if(bits_ >= 0);
    }
    return;
  }
  add_low(t);
  range_ = 256;
  shift(8 + s);
  while (bits_ > 0) read_byte_if(true);
  ended_ = true;
}

size_t SbacEncoder::flush() {
  if (!open_) open_segment();
  const int p = bits_ + 8;  // lowest code position the decoder has taken
  const int64_t top = 16 + shifts_;
  if (17 + shifts_ - p != int64_t(8 * consumed_))
    throw std::logic_error("SbacEncoder: byte counter out of step");
  // low as one bit string, most significant first.
  std::vector<uint8_t> f = hi_;
  for (int i = kRegBits - 1; i >= 0; --i) f.push_back(uint8_t((reg_ >> i) & 1));
  const int64_t len = int64_t(f.size());
  auto idx = [&](int64_t pos) { return len - 1 - pos; };
  // Round low up to a multiple of 2^p: the code the decoder sees, with the
  // bits below its window zero, must not fall under low.
  bool any = false;
  for (int64_t q = 0; q < p; ++q)
    if (f[size_t(idx(q))]) {
      any = true;
      f[size_t(idx(q))] = 0;
    }
  if (any) {
    int64_t i = idx(p);
    while (i >= 0 && f[size_t(i)]) f[size_t(i--)] = 0;
    if (i < 0) throw std::logic_error("SbacEncoder: carry out of the code at flush");
    f[size_t(i)] = 1;
  }
  auto bit = [&](int64_t pos) -> int { return pos < len ? f[size_t(idx(pos))] : 0; };
  for (int64_t q = top + 1; q < len; ++q)
    if (bit(q)) throw std::logic_error("SbacEncoder: code above the window");
  // A zero last byte would be trimmed when it ends the unit: set its lowest
  // code bit instead (still inside the interval: the slack is 2^(p+1) at most).
  bool last_zero = true;
  for (int64_t q = p; q < p + 8; ++q)
    if (bit(q)) last_zero = false;
  if (last_zero) f[size_t(idx(p))] = 1;
  for (size_t k = 0; k < consumed_; ++k) {
    uint8_t b = 0;
    for (int j = 0; j < 8; ++j) b = uint8_t((b << 1) | bit(top - int64_t(8 * k) - j));
    out_.push_back(b);
  }
  open_ = false;
  return out_.size();
}

void SbacEncoder::put_raw(const uint8_t* data, size_t size) {
  const bool joined = !open_;  // a raw run straight after another one
  if (open_) flush();
  out_.insert(out_.end(), data, data + size);
  if (trace_) {
    if (joined && !trace_->empty() && trace_->back().kind == ScriptItem::kRaw)
      trace_->back().raw.insert(trace_->back().raw.end(), data, data + size);
    else
      trace_->push_back({ScriptItem::kRaw, 0, 0, Bytes(data, data + size)});
  }
}

Bytes SbacEncoder::take_output() {
  if (open_) flush();
  Bytes b;
  b.swap(out_);
  return b;
}

ScriptResult encode_script(const std::vector<ScriptItem>& items, int picture_type) {
  SbacEncoder enc(picture_type);
  ScriptResult r;
  for (const ScriptItem& it : items) {
    switch (it.kind) {
      case ScriptItem::kContext: enc.encode_bin(it.ctx, it.bin); break;
      case ScriptItem::kBypass: enc.encode_bypass(it.bin); break;
      case ScriptItem::kTerminate: enc.encode_terminate(it.bin); break;
      case ScriptItem::kRaw:
        r.segment_ends.push_back(enc.flush());
        enc.put_raw(it.raw.data(), it.raw.size());
        break;
    }
  }
  r.segment_ends.push_back(enc.flush());
  r.bytes = enc.take_output();
  return r;
}

}  // namespace svac3enc
