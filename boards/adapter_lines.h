// The lines of the bench tools' EPROM adapter on the parallel port: what
// the adapter does with each, and the register masks the protocol uses.
#pragma once

#include <cstdint>

#include "platform/port/port_lines.h"

namespace boards {

using platform::Reg;

inline constexpr platform::BoardLines kAdapterLines = {
    "adapter",
    {
        // register, bit, pin, use, inverted at the pin
        {Reg::Data, 0, 2, "bit_select0_data0", false},
        {Reg::Data, 1, 3, "bit_select1_data1", false},
        {Reg::Data, 2, 4, "bit_select2_data2", false},
        {Reg::Data, 3, 5, "data3", false},
        {Reg::Data, 4, 6, "data4", false},
        {Reg::Data, 5, 7, "address_step_data5", false},
        {Reg::Data, 6, 8, "address_reset_data6", false},
        {Reg::Data, 7, 9, "data7", false},
        {Reg::Status, 3, 15, "unused", false},
        {Reg::Status, 4, 13, "unused", false},
        {Reg::Status, 5, 12, "unused", false},
        {Reg::Status, 6, 10, "ACK_memory_bit", false},
        {Reg::Status, 7, 11, "unused", true},
        {Reg::Control, 0, 1, "STROBE_program_pulse", true},
        {Reg::Control, 1, 14, "unused", true},
        {Reg::Control, 2, 16, "unused", false},
        {Reg::Control, 3, 17, "unused", true},
    },
};

// The lines the protocol drives or reads.
inline constexpr const platform::PortLine& kAdapterAddressStep = kAdapterLines.lines[5];
inline constexpr const platform::PortLine& kAdapterAddressReset = kAdapterLines.lines[6];
inline constexpr const platform::PortLine& kAdapterMemoryBit = kAdapterLines.lines[11];
inline constexpr const platform::PortLine& kAdapterProgramPulse = kAdapterLines.lines[13];

// The EPROM takes the data on its lines at least this long before a
// programming pulse begins (its data set-up time).
inline constexpr uint64_t kAdapterDataSetupNs = 2000;

}  // namespace boards
