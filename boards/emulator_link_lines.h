// The lines of SMK's link to the ROM emulator on the parallel port: what the
// emulator does with each, and the register masks the download uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/port/port_lines.h"

namespace boards {

using platform::Reg;

inline constexpr platform::BoardLines kEmulatorLinkLines = {
    "emulator",
    {
        // register, bit, pin, use, inverted at the pin
        {Reg::Data, 0, 2, "serial_data", false},
        {Reg::Data, 1, 3, "shift_clock_A16", false},
        {Reg::Data, 2, 4, "location_strobe", false},
        {Reg::Data, 3, 5, "probe_start_A15", false},
        {Reg::Data, 4, 6, "high", false},
        {Reg::Data, 5, 7, "high", false},
        {Reg::Data, 6, 8, "high", false},
        {Reg::Data, 7, 9, "high", false},
        {Reg::Status, 3, 15, "unused", false},
        {Reg::Status, 4, 13, "unused", false},
        {Reg::Status, 5, 12, "unused", false},
        {Reg::Status, 6, 10, "unused", false},
        {Reg::Status, 7, 11, "BUSY_answer", true},
        {Reg::Control, 0, 1, "unused", true},
        {Reg::Control, 1, 14, "unused", true},
        {Reg::Control, 2, 16, "unused", false},
        {Reg::Control, 3, 17, "unused", true},
    },
};

// The lines the download drives or reads.
inline constexpr const platform::PortLine& kLinkSerialData = kEmulatorLinkLines.lines[0];
inline constexpr const platform::PortLine& kLinkShiftClock = kEmulatorLinkLines.lines[1];
inline constexpr const platform::PortLine& kLinkLocationStrobe = kEmulatorLinkLines.lines[2];
inline constexpr const platform::PortLine& kLinkProbeStart = kEmulatorLinkLines.lines[3];
inline constexpr const platform::PortLine& kLinkBusy = kEmulatorLinkLines.lines[12];

// D4..D7, held high through the whole download.
constexpr uint8_t highLinesMask() {
  uint8_t mask = 0;
  for (const platform::PortLine& l : kEmulatorLinkLines.lines)
    if (l.reg == Reg::Data && std::string_view(l.use) == "high") mask |= l.mask();
  return mask;
}

// D3 high with D2..D0 low held this long is a start sequence to the emulator
// (the host holds them for ticks); a location strobe passes the same levels
// for one write, and a hold there is a start the host did not mean.
inline constexpr uint64_t kLinkStartHoldNs = 1000000;

}  // namespace boards
