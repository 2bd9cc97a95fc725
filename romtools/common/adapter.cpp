#include "romtools/common/adapter.h"

#include "romtools/common/error_stop.h"

namespace romtools {

// After an error stop or Ctrl-C the port keeps its last values.
static bool portOpen(const Adapter& a) {
  return a.port && !stopped();
}

static void writeData(Adapter& a, uint8_t v) {
  if (portOpen(a)) a.port->writeData(v);
}

static void writeControl(Adapter& a, uint8_t v) {
  if (portOpen(a)) a.port->writeControl(v);
}

// A host wait after the last write: a port that queues its writes sends
// them first.
static void hostWait(Adapter& a, unsigned ms) {
  a.port->waitFollows(uint64_t{ms} * 1000000u);
  a.clock->sleepMs(ms);
}

// A short wait after the last write: a port that queues its writes makes it
// itself, on its own clock; otherwise it runs on the clock in use.
static void spaceWrites(Adapter& a, uint64_t ns) {
  if (!portOpen(a) || a.port->waitFollows(ns)) return;
  a.clock->waitUntilNs(a.port->lastWriteDoneNs(*a.clock) + ns);
}

// The end of a step: what follows (the next step, an operator's answer) is
// not timed, so every write goes out now.
static void stepDone(Adapter& a) {
  if (portOpen(a)) a.port->waitFollows(platform::Port::kIdleAfter);
}

void beginRead(Adapter& a) {
  writeData(a, kReadStartValue);
  stepDone(a);
}

bool readBit(Adapter& a, int bit) {
  actOnNotedEndSignal();
  writeData(a, uint8_t(bit & 0x07));
  if (!portOpen(a)) return false;
  hostWait(a, kSettleTimeMs);
  return (a.port->readStatus() & kDataBitMask) != 0;
}

void advanceAddress(Adapter& a) {
  writeData(a, kAdvanceValue);
  stepDone(a);
}

uint8_t readByte(Adapter& a) {
  unsigned value = 0;
  for (int b = 0; b < 8; ++b) {
    if (readBit(a, b)) value += 1u << b;
  }
  advanceAddress(a);
  return uint8_t(value);
}

void clearData(Adapter& a) {
  writeData(a, 0x00);
  stepDone(a);
}

void programByte(Adapter& a, int value, int pulseMs) {
  actOnNotedEndSignal();                // between two cycles: no pulse is left on
  writeData(a, uint8_t(value & 0xFF));  // only the low 8 bits reach the lines
  spaceWrites(a, kDataSetupNs);         // the EPROM takes the data before the pulse
  writeControl(a, kPulseOnValue);
  if (portOpen(a)) hostWait(a, unsigned(pulseMs));
  writeData(a, kReleaseDataValue);
  spaceWrites(a, kWriteSpacingNs);
  writeControl(a, kPulseOffValue);
  stepDone(a);  // the pulse ends now, not at the next step
}

}  // namespace romtools
