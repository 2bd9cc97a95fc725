// The registers and connector lines of a parallel port, and the names of
// the lines for the waveform trace. The board's protocol code supplies the
// names; platform only knows the pins.
#pragma once

namespace platform {

enum class Reg : char { Data = 'D', Status = 'S', Control = 'C' };

constexpr int kDataPins = 8;     // D0..D7 on pins 2..9
constexpr int kStatusPins = 5;   // S3..S7 on pins 15, 13, 12, 10, 11
constexpr int kControlPins = 4;  // C0..C3 on pins 1, 14, 16, 17
constexpr int kFirstStatusBit = 3;
constexpr int kSignalsPerPort = kDataPins + kStatusPins + kControlPins;

// Each name is one word (letters, digits, '_'): the pin and what the board
// does with it, e.g. "D1_pin3_shift_clock_A16". A wire shows its register
// bit as the program wrote or read it (status bit 7 as read, before the
// port's inversion is undone).
struct PinNames {
  const char* data[kDataPins];
  const char* status[kStatusPins];
  const char* control[kControlPins];
};

// The pins and their standard printer-port names, for a port whose board is
// not known.
extern const PinNames kPlainPins;

}  // namespace platform
