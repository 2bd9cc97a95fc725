#include "platform/port/trace_line.h"

#include <cctype>
#include <cstdio>
#include <limits>

namespace platform {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Each character is looked at before the next one: the line ends at its NUL.
bool parseTraceLine(const char* p, TraceLine& out) {
  auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (!isDigit(*p)) return false;
  if (p[0] == '0' && isDigit(p[1])) return false;  // the trace writes no leading zero
  uint64_t us = 0;
  for (; isDigit(*p); ++p) {
    uint64_t digit = uint64_t(*p - '0');
    if (us > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    us = us * 10 + digit;
  }
  if (*p != ' ' || p[1] < '1' || p[1] > '4') return false;
  int port = p[1] - '0';
  p += 2;
  if (*p != ' ' || (p[1] != 'D' && p[1] != 'S' && p[1] != 'C')) return false;
  char reg = p[1];
  bool written = reg != 'S';
  p += 2;
  if (*p != ' ' || p[1] != (written ? 'W' : 'R')) return false;
  p += 2;
  if (*p != ' ') return false;
  int high = hexDigit(p[1]);
  if (high < 0) return false;
  int low = hexDigit(p[2]);
  if (low < 0 || p[3] != '\0') return false;
  out = {us, port, static_cast<Reg>(reg), written, uint8_t(high * 16 + low)};
  return true;
}

size_t formatTraceLine(const TraceLine& line, char (&out)[kTraceLineSize]) {
  int n = std::snprintf(out, kTraceLineSize, "%llu %d %c %c %02X",
                        static_cast<unsigned long long>(line.us), line.port,
                        static_cast<char>(line.reg), line.write ? 'W' : 'R', line.value);
  if (n < 0) return 0;
  return size_t(n) < kTraceLineSize ? size_t(n) : kTraceLineSize - 1;  // cut as snprintf cut it
}

bool writeTraceLine(std::FILE* out, const TraceLine& line) {
  char text[kTraceLineSize];
  size_t n = formatTraceLine(line, text);
  text[n] = '\n';  // over the NUL: the line is written by its length
  return std::fwrite(text, 1, n + 1, out) == n + 1;
}

}  // namespace platform
