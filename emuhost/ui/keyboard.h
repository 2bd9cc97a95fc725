// Keys as SMK reads them (one byte; extended keys 0x80 | scan code) and the
// hex number field.
#pragma once

#include <cstdint>

namespace smk {

constexpr int kNoKey = -1;

// The next key, or kNoKey when none is waiting; returns at once.
int pollKey();
// Waits for a key; the screen is shown first.
uint8_t waitKey();
// waitKey, then upcase.
uint8_t readKey();

struct HexFieldResult {
  bool cancelled;
  uint32_t value;  // 24 bits
};
// The hex number field at the cursor: '»', six digits, '«'.
HexFieldResult editHex24();

}  // namespace smk
