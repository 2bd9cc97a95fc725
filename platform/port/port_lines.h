// The registers and connector lines of a parallel port, and the table in
// which a board says what it does with each line. Platform knows only the
// pins; each board's table lives beside the boards (boards/).
#pragma once

#include <cstdint>

namespace platform {

enum class Reg : char { Data = 'D', Status = 'S', Control = 'C' };

constexpr int kDataPins = 8;     // D0..D7 on pins 2..9
constexpr int kStatusPins = 5;   // S3..S7 on pins 15, 13, 12, 10, 11
constexpr int kControlPins = 4;  // C0..C3 on pins 1, 14, 16, 17
constexpr int kFirstStatusBit = 3;
constexpr int kSignalsPerPort = kDataPins + kStatusPins + kControlPins;

// One connector line as a board uses it.
struct PortLine {
  Reg reg;
  int bit;             // register bit
  int pin;             // pin of the 25-pin connector
  const char* use;     // what the board does with it: one word of letters,
                       // digits and '_', or "" for a line of no known use
  bool invertedAtPin;  // the port inverts the level between register and pin

  constexpr uint8_t mask() const { return uint8_t(1u << bit); }
};

// The 17 lines of a board, in the order D0..D7, S3..S7, C0..C3. The wire of
// a line in the waveform trace is named after it: the register letter and
// bit, the pin and the use, e.g. "D1_pin3_shift_clock_A16". A wire shows its
// register bit as the program wrote or read it (status bit 7 as read, before
// the port's inversion is undone).
struct BoardLines {
  const char* board;  // the board's name, as romtrace --board takes it
  PortLine lines[kSignalsPerPort];
};

// The index of the first line of a register in BoardLines::lines.
constexpr int firstLineOf(Reg reg) {
  return reg == Reg::Data ? 0 : reg == Reg::Status ? kDataPins : kDataPins + kStatusPins;
}

// The wire name of a line, "D1_pin3_shift_clock_A16", into `out` (at least
// kWireNameSize bytes).
constexpr int kWireNameSize = 64;
void wireName(const PortLine& line, char* out);

// The pins and their standard printer-port names ("S7_pin11_BUSY"), for a
// port whose board is not known.
extern const BoardLines kPrinterLines;

}  // namespace platform
