// The EPROM adapter on the parallel port: register values, their order and
// the waits.
#pragma once

#include <cstdint>

#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "platform/port/port_lines.h"

namespace romtools {

constexpr uint8_t kReadStartValue = 0x40;
constexpr uint8_t kAdvanceValue = 0x20;
constexpr uint8_t kDataBitMask = 0x40;   // status bit 6 (ACK, not inverted by the port)
constexpr uint8_t kPulseOnValue = 0x01;  // control bit 0 drives STROBE
constexpr uint8_t kPulseOffValue = 0x00;
constexpr uint8_t kReleaseDataValue = 0xFF;
constexpr unsigned kSettleTimeMs = 25;
constexpr int kMinPulseMs = 5;
constexpr int kMaxPulseMs = 50;

// The port lines as the adapter uses them, for the waveform trace.
extern const platform::PinNames kAdapterPins;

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
