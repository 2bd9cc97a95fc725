// Which line of a GPIO chip (or any bit-banged interface) carries each line of
// the parallel port, read from a small text file or taken from the built-in
// Raspberry Pi wiring.
//
// The file has one port line a line: its name, the line number it is wired
// to, then optionally `invert` (the wiring inverts between the two, an
// inverting buffer say) and, for the status inputs, the bias: `pull-up` (the
// default: an open input reads as an idle port's), `pull-down` or `disable`.
// `#` starts a comment; blank lines are ignored; a port line may be left out.
//
//     D0 17            # data bit 0, DB-25 pin 2
//     ACK 5 pull-up
//
// A mapped line carries the level of its DB-25 pin: the back end does the
// inversions that a port's own circuits do (BUSY, STROBE, AUTOFD, SELECTIN).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/port/port_lines.h"

namespace platform {

// The 17 port lines, in the order of kPrinterLines: D0..D7, S3..S7, C0..C3.
constexpr int kPortLines = kSignalsPerPort;

// Index of a port line in kPrinterLines from its register-bit name ("D0",
// "S6", "C0") or its signal name ("ACK", "STROBE"; PAPEREND and PAPEROUT
// alike), in any case; -1 when it is neither.
int portLineByName(std::string_view name);
// The name messages give a line: its signal name, else "D0".."D7".
std::string portLineName(int index);

enum class Bias : uint8_t { AsIs, PullUp, PullDown, Disable };

struct LineWiring {
  bool mapped = false;
  unsigned line = 0;       // line number on the chip (BCM number on a Pi)
  bool inverted = false;   // the wiring inverts
  Bias bias = Bias::AsIs;  // status inputs only
};

struct PinMap {
  LineWiring lines[kPortLines];
  bool isInput(int index) const { return kPrinterLines.lines[index].reg == Reg::Status; }
};

// The Raspberry Pi header in BCM numbers: the data lines on GPIO 17, 18, 27,
// 22, 23, 24, 25 and 4, the status lines on 26, 19, 13, 5 and 6, the control
// lines on 12, 16, 20 and 21 (pins 7-40 of the 40-pin header); no I2C, UART
// or ID EEPROM line is used.
const PinMap& raspberryPiMap();

// Parses a map file's text. False with `error` ("LINE: reason") on the first
// fault: an unknown port line or word, a line number that is not a number,
// a port line or a chip line given twice, a bias on an output.
bool parsePinMap(std::string_view text, PinMap& map, std::string& error);

// Reads and parses the file; `error` is "PATH: reason" or "PATH:LINE: reason".
bool loadPinMap(const std::string& path, PinMap& map, std::string& error);

}  // namespace platform
