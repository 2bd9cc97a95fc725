#include "platform/terminal/terminal_keys.h"

#include <cstring>

#include "platform/terminal/terminal_cp437.h"

namespace platform {
namespace {

constexpr DecodedKey kWait{-1, 0};
constexpr size_t kMaxSequence = 32;  // longer runs without an end are junk

// Final byte and first parameter of ESC [ ... ~ sequences.
int tildeKey(unsigned n) {
  switch (n) {
    case 1:
    case 7:
      return key::kHome;  // ESC [ 1 ~ (Linux, screen), 7 ~ (rxvt)
    case 2:
      return key::kInsert;
    case 3:
      return key::kDelete;
    case 4:
    case 8:
      return key::kEnd;
    case 5:
      return key::kPgUp;
    case 6:
      return key::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return key::kF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return key::kF1 + 5 + (n - 17);
    case 23:
      return key::kF11;
    case 24:
      return key::kF12;
    default:
      return -1;
  }
}

// Final byte of a cursor-mode (ESC [) or application-mode (ESC O) key.
int finalKey(uint8_t f) {
  switch (f) {
    case 'A':
      return key::kUp;
    case 'B':
      return key::kDown;
    case 'C':
      return key::kRight;
    case 'D':
      return key::kLeft;
    case 'E':
      return key::kCentre;
    case 'H':
      return key::kHome;
    case 'F':
      return key::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return key::kF1 + (f - 'P');
    case 'Z':
      return key::kShiftTab;
    default:
      return -1;
  }
}

// Application keypad (ESC O x): Enter and the characters of the keys.
int keypadKey(uint8_t f) {
  if (f == 'M') return key::kEnter;
  if (f >= 'p' && f <= 'y') return '0' + (f - 'p');
  switch (f) {
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    default:
      return finalKey(f);
  }
}

// A modifier parameter (xterm: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8). On a PC a
// cursor key with Ctrl or Alt has a code of its own that no table holds;
// with Shift alone it is the plain key.
bool ctrlOrAlt(unsigned modifier) {
  return modifier > 1 && ((modifier - 1) & ~1u) != 0;
}

// ESC [ ...: parameters 0x30..0x3F, intermediates 0x20..0x2F, final 0x40..0x7E.
DecodedKey decodeCsi(const uint8_t* data, size_t size, bool complete) {
  if (size >= 3 && data[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (size < 4) return complete ? DecodedKey{-1, size} : kWait;
    uint8_t f = data[3];
    if (f >= 'A' && f <= 'E') return {key::kF1 + (f - 'A'), 4};
    return {-1, 3};
  }
  unsigned params[2] = {0, 0};  // the key number and the modifier
  size_t param = 0;             // 2: past them, or a private form
  for (size_t i = 2; i < size; ++i) {
    uint8_t b = data[i];
    if (i >= kMaxSequence) return {-1, i};
    if (b >= 0x30 && b <= 0x3F) {
      if (b >= '0' && b <= '9' && param < 2) {
        if (params[param] < 1000) params[param] = params[param] * 10 + (b - '0');
      } else {
        param = b == ';' && param < 2 ? param + 1 : 2;
      }
      continue;
    }
    if (b >= 0x20 && b <= 0x2F) {
      param = 2;
      continue;
    }
    if (b >= 0x40 && b <= 0x7E) {
      if (ctrlOrAlt(params[1])) return {-1, i + 1};  // ESC [ 1 ; 5 C: Ctrl-Right
      int k = b == '~' ? tildeKey(params[0]) : finalKey(b);
      return {k, i + 1};
    }
    return {-1, i};  // not part of a sequence: drop what came before it
  }
  if (size >= kMaxSequence) return {-1, size};
  return complete ? DecodedKey{-1, size} : kWait;
}

// ESC O x, also with a modifier digit (ESC O 5 A) as older xterms send.
DecodedKey decodeSs3(const uint8_t* data, size_t size, bool complete) {
  unsigned modifier = 0;
  for (size_t i = 2; i < size; ++i) {
    uint8_t b = data[i];
    if (i >= 6) return {-1, i};
    if (b >= '0' && b <= '9') {
      modifier = modifier * 10 + (b - '0');
      continue;
    }
    if (b == ';') {
      modifier = 0;
      continue;
    }
    if (b >= 0x40 && b <= 0x7E) return {ctrlOrAlt(modifier) ? -1 : keypadKey(b), i + 1};
    return {-1, i};
  }
  return complete ? DecodedKey{-1, size} : kWait;
}

// One character in UTF-8, as its code page 437 code.
DecodedKey decodeUtf8(const uint8_t* data, size_t size, bool complete) {
  uint8_t lead = data[0];
  size_t length;
  char32_t ch;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
  } else {
    return {-1, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= size) return complete ? DecodedKey{-1, i} : kWait;
    if ((data[i] & 0xC0) != 0x80) return {-1, i};
    ch = (ch << 6) | (data[i] & 0x3F);
  }
  bool overlong = (length == 3 && ch < 0x800) || (length == 4 && ch < 0x10000);
  if (overlong || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return {-1, length};
  return {unicodeToCp437(ch), length};
}

// A terminfo sequence at the start of `data`: the longest full match, or
// "wait" when the bytes so far could still become one.
DecodedKey matchExtra(const uint8_t* data, size_t size, bool complete, const KeyMap& map,
                      bool& prefix) {
  DecodedKey best{-1, 0};
  prefix = false;
  for (int i = 0; i < map.count; ++i) {
    const KeyBinding& b = map.entries[i];
    if (b.length <= size) {
      if (b.length > best.consumed && std::memcmp(data, b.bytes, b.length) == 0)
        best = {b.code, b.length};
    } else if (!complete && std::memcmp(data, b.bytes, size) == 0) {
      prefix = true;
    }
  }
  return best;
}

// `withAlt`: an ESC followed at once by another key is that key with Alt.
DecodedKey decodeOne(const uint8_t* data, size_t size, bool complete, const KeyMap* extra,
                     bool withAlt) {
  if (size == 0) return kWait;
  uint8_t b = data[0];
  if (b == 0x1B) {
    if (extra != nullptr) {
      bool prefix = false;
      DecodedKey m = matchExtra(data, size, complete, *extra, prefix);
      if (prefix) return kWait;
      if (m.consumed > 0) return m;
    }
    if (size == 1) return complete ? DecodedKey{key::kEsc, 1} : kWait;
    if (data[1] == '[') return decodeCsi(data, size, complete);
    if (data[1] == 'O') return decodeSs3(data, size, complete);
    if (!withAlt) return {key::kEsc, 1};
    // Alt and a key (as terminals send Alt-X, or Alt-Up as ESC ESC [ A):
    // on a PC a code that no table holds, so nothing. Only a lone ESC is Esc.
    DecodedKey inner = decodeOne(data + 1, size - 1, complete, extra, false);
    if (inner.consumed == 0) return kWait;
    return {-1, inner.consumed + 1};
  }
  if (b == 0x7F) return {key::kBackspace, 1};  // most terminals send DEL for Backspace
  if (b == 0x00) return {-1, 1};               // no PC key gives a lone 0
  if (b < 0x80) return {b, 1};
  return decodeUtf8(data, size, complete);
}

}  // namespace

bool KeyMap::add(const char* sequence, uint8_t code) {
  if (sequence == nullptr || count >= kCapacity) return false;
  size_t n = std::strlen(sequence);
  if (n < 2 || n > sizeof(KeyBinding::bytes) || sequence[0] != '\x1b') return false;
  KeyBinding& b = entries[count++];
  b.length = static_cast<uint8_t>(n);
  std::memcpy(b.bytes, sequence, n);
  b.code = code;
  return true;
}

DecodedKey decodeKey(const uint8_t* data, size_t size, bool complete, const KeyMap* extra) {
  return decodeOne(data, size, complete, extra, true);
}

}  // namespace platform
