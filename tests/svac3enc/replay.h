// Replays a bin trace through BinReader: every bin must decode to the value
// written, and every raw run must start where the reader's byte pointer stands.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bin_reader.h"
#include "svac3enc.h"

namespace svac3enc_test {

// Stops at the first mismatch. When ends is given, it receives the reader's position at each raw
// item and once more after the last item, the same layout as ScriptResult::segment_ends, so the
// two vectors can be compared directly.
inline ::testing::AssertionResult replay(const uint8_t* data, size_t size,
                                         const std::vector<svac3enc::ScriptItem>& items,
                                         int picture_type, std::vector<size_t>* ends = nullptr) {
  using svac3enc::ScriptItem;
  BinReader r(data, size, picture_type);
  r.start();
  for (size_t i = 0; i < items.size(); ++i) {
    const ScriptItem& it = items[i];
    int got = 0;
    switch (it.kind) {
      case ScriptItem::kContext: got = r.bin(it.ctx); break;
      case ScriptItem::kBypass: got = r.bypass(); break;
      case ScriptItem::kTerminate: got = r.terminate(); break;
      case ScriptItem::kRaw:
        if (ends) ends->push_back(r.pos);
        for (size_t k = 0; k < it.raw.size(); ++k) {
          const uint8_t b = r.raw();
          if (b != it.raw[k])
            return ::testing::AssertionFailure() << "item " << i << ": raw byte " << k << " is "
                                                 << int(b) << ", written " << int(it.raw[k]);
        }
        // Restart even after an empty raw run: the encoder opens a new segment there too, and
        // start() takes its first two bytes. The continue skips the bin comparison, since a raw
        // item carries no bin.
        r.start();
        continue;
    }
    if (got != it.bin)
      return ::testing::AssertionFailure() << "item " << i << " (kind " << it.kind << ", ctx "
                                           << it.ctx << ") decodes " << got << ", written "
                                           << it.bin;
  }
  // Matches the flush that closes the script in encode_script().
  if (ends) ends->push_back(r.pos);
  return ::testing::AssertionSuccess();
}

}  // namespace svac3enc_test
