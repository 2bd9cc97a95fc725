// a * b / c in 64 bits without losing the product's upper half, on every
// target: 32-bit ARM has no 128-bit integer.
#pragma once

#include <cstdint>

namespace platform {

struct Wide {
  uint64_t hi, lo;
};

constexpr Wide wideProduct(uint64_t a, uint64_t b) {
  uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32, bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
  uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}

// The quotient of a 128-bit value by c, saturated at UINT64_MAX; the
// remainder is left in rest. c must not be 0.
constexpr uint64_t wideDivide(Wide n, uint64_t c, uint64_t& rest) {
  if (n.hi >= c) {
    rest = 0;
    return UINT64_MAX;
  }
  uint64_t q = 0, r = n.hi;
  for (int bit = 63; bit >= 0; --bit) {
    bool carry = r >> 63;
    r = r << 1 | (n.lo >> bit & 1);
    q <<= 1;
    if (carry || r >= c) {
      r -= c;
      q |= 1;
    }
  }
  rest = r;
  return q;
}

// floor(a * b / c), saturated at UINT64_MAX.
constexpr uint64_t mulDiv(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t rest = 0;
  return wideDivide(wideProduct(a, b), c, rest);
}

// ceil(a * b / c), saturated at UINT64_MAX.
constexpr uint64_t mulDivUp(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t rest = 0;
  uint64_t q = wideDivide(wideProduct(a, b), c, rest);
  return rest != 0 && q != UINT64_MAX ? q + 1 : q;
}

}  // namespace platform
