// The FT232H's GPIO pins as the port's lines use them by default: pins 0..7
// are ADBUS0..7, 8..15 ACBUS0..7.
#pragma once

#include "platform/port/line_pins.h"

namespace platform {

constexpr int kFtdiPins = 16;
// ADBUS0..3 are TCK, TDI, TDO and TMS: the MPSSE drives TCK when it clocks
// out a wait, so no line of the port is on them.
constexpr int kFtdiFirstFreePin = 4;

// D0..D7 on ACBUS0..7; STROBE (C0) on ADBUS4, ACK (S6) on ADBUS5, BUSY (S7)
// on ADBUS6; BUSY and STROBE are inverted as a port inverts them, so the
// boards see the levels of a real port's pins.
extern const PortPinMap kFtdiDefaultPins;

}  // namespace platform
