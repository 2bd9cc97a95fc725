// The EPROM adapter on the parallel port: register values, their order and
// the waits.
#pragma once

#include <cstdint>

#include "boards/adapter_lines.h"
#include "platform/port/clock.h"
#include "platform/port/port.h"

namespace romtools {

constexpr uint8_t kReadStartValue = boards::kAdapterAddressReset.mask();  // 0x40
constexpr uint8_t kAdvanceValue = boards::kAdapterAddressStep.mask();     // 0x20
constexpr uint8_t kDataBitMask = boards::kAdapterMemoryBit.mask();        // 0x40, ACK: not inverted
constexpr uint8_t kPulseOnValue = boards::kAdapterProgramPulse.mask();    // 0x01, drives STROBE
constexpr uint8_t kPulseOffValue = 0x00;
constexpr uint8_t kReleaseDataValue = 0xFF;
constexpr unsigned kSettleTimeMs = 25;
constexpr int kMinPulseMs = 5;
constexpr int kMaxPulseMs = 50;
// The EPROM's data set-up before a pulse; other writes are at least 1 us
// apart, as a PC's port makes them.
constexpr uint64_t kDataSetupNs = boards::kAdapterDataSetupNs;
constexpr uint64_t kWriteSpacingNs = 1000;

// Nominal waits of the jobs, for the time left of the progress line.
constexpr uint64_t kReadByteNs = 8 * uint64_t{kSettleTimeMs} * 1000000u;  // eight settle times

struct Adapter {
  platform::Port* port = nullptr;
  platform::Clock* clock = nullptr;
};

// Read configuration.
void beginRead(Adapter& a);
bool readBit(Adapter& a, int bit);
void advanceAddress(Adapter& a);
uint8_t readByte(Adapter& a);

// Programming configuration.
void clearData(Adapter& a);
void programByte(Adapter& a, int value, int pulseMs);

}  // namespace romtools
