// Inline key tables: a key byte and a handler number per entry, ended by '~'
// where the next key would stand. Also the hex digit conversion.
#pragma once

#include <cstdint>

namespace smk {

constexpr uint8_t kTableEnd = '~';

struct KeyEntry {
  uint8_t key;
  uint8_t handler;
};

// Key codes as SMK reads them; extended keys are 0x80 | scan code.
enum : uint8_t {
  kKeyBackspace = 0x08,
  kKeyEnter = 0x0D,
  kKeyEsc = 0x1B,
  kKeySpace = 0x20,
  kKeyHome = 0xC7,
  kKeyUp = 0xC8,
  kKeyPgUp = 0xC9,
  kKeyLeft = 0xCB,
  kKeyRight = 0xCD,
  kKeyEnd = 0xCF,
  kKeyDown = 0xD0,
  kKeyPgDn = 0xD1,
};

constexpr int kNoMatch = -1;

uint8_t upcase(uint8_t ch);
// Handler of the first entry whose key equals `key`, or kNoMatch.
int dispatchKey(const KeyEntry* table, uint8_t key);
// 0..15, or -1 for anything that is not a hex digit.
int hexDigitValue(uint8_t ch);

}  // namespace smk
