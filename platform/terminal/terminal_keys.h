// Turns the bytes a terminal sends into PC key codes: ASCII as typed, extended
// keys as 0x80 OR their scan code, other characters as their code page 437
// code. A pure function over a byte buffer, so it can be tested and fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// PC key codes of the extended keys (0x80 OR the BIOS scan code).
namespace key {
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kShiftTab = 0x80 | 0x0F;
constexpr uint8_t kF1 = 0x80 | 0x3B;  // F1..F10 are consecutive
constexpr uint8_t kF11 = 0x80 | 0x85;
constexpr uint8_t kF12 = 0x80 | 0x86;
constexpr uint8_t kHome = 0x80 | 0x47;
constexpr uint8_t kUp = 0x80 | 0x48;
constexpr uint8_t kPgUp = 0x80 | 0x49;
constexpr uint8_t kLeft = 0x80 | 0x4B;
constexpr uint8_t kCentre = 0x80 | 0x4C;  // keypad 5
constexpr uint8_t kRight = 0x80 | 0x4D;
constexpr uint8_t kEnd = 0x80 | 0x4F;
constexpr uint8_t kDown = 0x80 | 0x50;
constexpr uint8_t kPgDn = 0x80 | 0x51;
constexpr uint8_t kInsert = 0x80 | 0x52;
constexpr uint8_t kDelete = 0x80 | 0x53;
}  // namespace key

// Extra escape sequences, as the terminal's terminfo entry names them. Fixed
// size: nothing is allocated.
struct KeyBinding {
  uint8_t length;
  uint8_t bytes[15];
  uint8_t code;
};

struct KeyMap {
  static constexpr int kCapacity = 48;
  KeyBinding entries[kCapacity];
  int count = 0;
  // Adds a sequence that begins with ESC; others (and over-long ones) are
  // left to the built-in forms. Returns whether it was added.
  bool add(const char* sequence, uint8_t code);
};

struct DecodedKey {
  int key;          // the key code, or -1 when the bytes were dropped
  size_t consumed;  // bytes used; 0 means "wait for more bytes"
};

// Decodes the first key of `data`. `complete` says that no more bytes will
// follow soon (the escape wait has run out): an ESC alone is then the Esc key,
// and a sequence cut short is dropped. An ESC followed at once by a key (Alt
// and that key) and Ctrl- or Alt-modified cursor keys are dropped: a PC has
// codes of their own for them that no table holds. With `complete` set and `size` > 0,
// at least one byte is always consumed.
DecodedKey decodeKey(const uint8_t* data, size_t size, bool complete, const KeyMap* extra);

}  // namespace platform
