// The lines of a text trace: written by Trace, read back by romtrace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/port/port_lines.h"

namespace platform {

struct TraceLine {
  uint64_t us = 0;
  int port = 0;  // 1..4
  Reg reg = Reg::Data;
  bool write = false;
  uint8_t value = 0;
};

// Parses one line, without its line end, exactly as Trace writes it:
// "<microseconds> <port> <D|S|C> <W|R> <two upper-case hex digits>", data and
// control written, status read. False for anything else.
bool parseTraceLine(const char* text, TraceLine& out);

// Room for the longest line and its NUL: 20 digits of microseconds and
// " 4 D W FF".
constexpr size_t kTraceLineSize = 32;

// The line of `line` without its line end, as parseTraceLine reads it.
// Returns its length.
size_t formatTraceLine(const TraceLine& line, char (&out)[kTraceLineSize]);

// Writes the line and its line end. False when the write failed (errno
// tells why).
bool writeTraceLine(std::FILE* out, const TraceLine& line);

}  // namespace platform
