/*
 * Parses one register trace line, with single spaces between fields and nothing after the value;
 * out is set only once every field has passed.
 */
#include "platform/trace_line.h"

#include <cctype>
#include <limits>

namespace platform {

namespace {

// Lower case is refused, as the trace writes upper case: 3F gives 3 * 16 + 15 = 63.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parseTraceLine(const char* p, TraceLine& out) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t us = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    uint64_t digit = uint64_t(*p - '0');
    // Tested before multiplying, so the sum cannot wrap: after 1844674407370955161 a digit 5 still
    // fits, a 6 is refused.
    if (us > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    us = us * 10 + digit;
  }
  if (*p++ != ' ' || *p < '1' || *p > '4') return false;
  int port = *p++ - '0';
  if (*p++ != ' ') return false;
  char reg = *p++;
  if (*p++ != ' ') return false;
  char rw = *p++;
  bool written = reg == 'D' || reg == 'C';
  if (reg != 'D' && reg != 'S' && reg != 'C') return false;
  // The direction must match the register: D and C are only written, S only read.
  if (rw != (written ? 'W' : 'R')) return false;
  if (*p++ != ' ') return false;
  int high = hexDigit(p[0]);
  int low = high < 0 ? -1 : hexDigit(p[1]);
  if (low < 0 || p[2] != '\0') return false;
  out = {us, port, static_cast<Reg>(reg), written, uint8_t(high * 16 + low)};
  return true;
}

}  // namespace platform
