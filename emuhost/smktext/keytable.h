// Inline key tables: a key byte and a handler number per entry, ended by '~'
// where the next key would stand. Also the hex digit conversion.
#pragma once

#include <cstdint>

#include "platform/terminal/terminal_keys.h"

namespace smk {

constexpr uint8_t kTableEnd = '~';

struct KeyEntry {
  uint8_t key;
  uint8_t handler;
};

// Key codes as SMK reads them, the PC codes that the terminal's key decoder
// delivers; extended keys are 0x80 | scan code.
constexpr uint8_t kKeyBackspace = platform::key::kBackspace;
constexpr uint8_t kKeyEnter = platform::key::kEnter;
constexpr uint8_t kKeyEsc = platform::key::kEsc;
constexpr uint8_t kKeySpace = ' ';
constexpr uint8_t kKeyHome = platform::key::kHome;
constexpr uint8_t kKeyUp = platform::key::kUp;
constexpr uint8_t kKeyPgUp = platform::key::kPgUp;
constexpr uint8_t kKeyLeft = platform::key::kLeft;
constexpr uint8_t kKeyRight = platform::key::kRight;
constexpr uint8_t kKeyEnd = platform::key::kEnd;
constexpr uint8_t kKeyDown = platform::key::kDown;
constexpr uint8_t kKeyPgDn = platform::key::kPgDn;

constexpr int kNoMatch = -1;

uint8_t upcase(uint8_t ch);
// Handler of the first entry whose key equals `key`, or kNoMatch.
int dispatchKey(const KeyEntry* table, uint8_t key);
// 0..15, or -1 for anything that is not a hex digit.
int hexDigitValue(uint8_t ch);

}  // namespace smk
