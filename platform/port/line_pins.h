// Which pin of a chip carries each line of a parallel port, and whether the
// line is inverted at the pin (a pin has no port's inverter).
#pragma once

#include <cstdint>

#include "platform/port/port_lines.h"

namespace platform {

struct LinePin {
  int pin = -1;  // -1: not wired; the line reads as an idle port's
  bool inverted = false;
};

struct PortPinMap {
  LinePin data[kDataPins];
  LinePin status[kStatusPins];  // S3..S7
  LinePin control[kControlPins];
};

// What a port's status register shows with nothing attached: S3..S6 high,
// BUSY low (shown inverted as bit 7 = 0), the unused bits 0..2 high.
constexpr uint8_t kIdleStatus = 0x7F;

}  // namespace platform
