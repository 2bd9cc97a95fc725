// Reading back the lines of a text trace.
#pragma once

#include <cstdint>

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

}  // namespace platform
