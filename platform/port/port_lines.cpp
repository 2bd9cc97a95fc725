/*
 * Formats a line's wire name from its table entry, and holds the default table for a port whose
 * board isn't known.
 */
#include "platform/port/port_lines.h"

#include <cstdio>

namespace platform {

// An empty use drops its underscore too, so data bit 0 gives "D0_pin2"; a longer name is cut at
// kWireNameSize, NUL included.
void wireName(const PortLine& line, char* out) {
  std::snprintf(out, kWireNameSize, "%c%d_pin%d%s%s", char(line.reg), line.bit, line.pin,
                *line.use ? "_" : "", line.use);
}

// Rows must keep this order: firstLineOf() computes where a register starts, Status at 8 and
// Control at 13.
const BoardLines kPrinterLines = {
    "printer",
    {
        // register, bit, pin, use, inverted at the pin
        {Reg::Data, 0, 2, "", false},
        {Reg::Data, 1, 3, "", false},
        {Reg::Data, 2, 4, "", false},
        {Reg::Data, 3, 5, "", false},
        {Reg::Data, 4, 6, "", false},
        {Reg::Data, 5, 7, "", false},
        {Reg::Data, 6, 8, "", false},
        {Reg::Data, 7, 9, "", false},
        {Reg::Status, 3, 15, "ERROR", false},
        {Reg::Status, 4, 13, "SELECT", false},
        {Reg::Status, 5, 12, "PAPEREND", false},
        {Reg::Status, 6, 10, "ACK", false},
        {Reg::Status, 7, 11, "BUSY", true},
        {Reg::Control, 0, 1, "STROBE", true},
        {Reg::Control, 1, 14, "AUTOFD", true},
        {Reg::Control, 2, 16, "INIT", false},
        {Reg::Control, 3, 17, "SELECTIN", true},
    },
};

}  // namespace platform
