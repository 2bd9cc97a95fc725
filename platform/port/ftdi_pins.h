// The FT232H's GPIO pins as the port's lines use them by default: pin map
// lines 0..7 are ADBUS0..7, 8..15 ACBUS0..7.
#pragma once

#include <cstdint>
#include <string>

#include "platform/port/pin_map.h"

namespace platform {

constexpr unsigned kFtdiPins = 16;
// ADBUS0 is TCK: the MPSSE clocks it for every wait it makes, so no port
// line may be on it. ADBUS1..3 (TDI, TDO, TMS) are free for GPIO when no
// data is clocked, but the default map leaves them free too.
constexpr unsigned kFtdiClockPin = 0;

// D0..D7 on ACBUS0..7; STROBE on ADBUS4, ACK on ADBUS5, BUSY on ADBUS6,
// each carrying the level of its DB-25 pin.
const PinMap& ftdiDefaultMap();

// False with `why` set when a map puts a line where the chip has none or
// on TCK ("PATH:LINE: reason" for a line of a map file), or asks for a bias
// the chip cannot give.
bool checkFtdiMap(const PinMap& map, std::string& why);

// The map of a port: the default map, or the one read from `mapFile` when
// it is not "", checked against the chip and against the lines `board`
// uses. False with `why` ("PATH:LINE: reason", "PATH: reason") when it is
// no map or does not fit.
bool ftdiPinMap(const std::string& mapFile, const BoardLines& board, PinMap& map, std::string& why);

// What a port's status register shows with nothing attached: S3..S6 high,
// BUSY low (shown inverted as bit 7 = 0), the unused bits 0..2 high.
constexpr uint8_t kIdleStatus = 0x7F;

}  // namespace platform
