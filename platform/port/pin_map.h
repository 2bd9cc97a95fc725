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
// A map must give every line the board uses; the back end refuses it
// otherwise, and refuses a line the chip does not have.
//
// No message shows what the file holds, only its name, the line's number and
// the map's own words: a file that is no map (a port name mistyped) shows
// nothing of itself.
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
  int fileLine = 0;        // the line of the map file that gives it; 0 in a built-in map
};

struct PinMap {
  LineWiring lines[kPortLines];
  std::string file;  // the map file it was read from; "" for a built-in map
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

// Reads and parses the file; `error` is "PATH: reason" or "PATH:LINE: reason",
// the path shown as quoted_name.h shows names. Anything but a regular file
// is refused before it is opened (a device or a named pipe is never opened).
bool loadPinMap(const std::string& path, PinMap& map, std::string& error);

// Where a message puts a mapped line: "PATH:LINE: " for a line of a map file,
// "" for a built-in map.
std::string mapPlace(const PinMap& map, int index);

// True when the board does something with line `index`: its use is not
// "unused" (a board's table names a line it leaves alone so).
inline bool boardUses(const BoardLines& board, int index) {
  return std::string_view(board.lines[index].use) != "unused";
}

// "" when the map gives every line that `board` uses, else the reason naming the lines it leaves
// out: "PATH: the map gives no line for ACK and STROBE, which the adapter uses".
std::string missingLines(const PinMap& map, const BoardLines& board);

}  // namespace platform
