// The emulator model behind a process that is held off the processor: a
// clock that stops with the process, and a board that says when.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/rom_emulator.h"
#include "platform/port/clock.h"
#include "platform/port/port.h"

namespace smktest {

constexpr uint64_t kHoldNs = 2000000;  // a scheduler's time slice

// Stops with the process: the wait after a write it is told of lasts the
// hold longer.
struct HoldingClock final : platform::Clock {
  uint64_t now = 0, pending = 0;
  uint64_t nowNs() override { return now; }
  void sleepMs(unsigned ms) override { now += uint64_t{ms} * 1000000u; }
  void waitUntilNs(uint64_t deadline) override {
    now += pending;
    pending = 0;
    if (deadline > now) now = deadline;
  }
  bool isVirtual() const override { return true; }
};

// The emulator model; the process is held after the writes of `value`
// counted in `holdAt` (from 1), or after every one of them when it is empty.
class HeldEmulator final : public platform::Device {
 public:
  HeldEmulator(HoldingClock& clock, uint8_t value, std::vector<unsigned> holdAt)
      : clock_(clock), value_(value), holdAt_(std::move(holdAt)) {}
  void writeData(uint8_t v, uint64_t now) override {
    emulator.writeData(v, now);
    if (v != value_) return;
    ++seen_;
    bool hold = holdAt_.empty();
    for (unsigned n : holdAt_) hold = hold || n == seen_;
    if (hold && holdInWrite)
      clock_.now += kHoldNs;  // the call that made the write returns late
    else if (hold)
      clock_.pending = kHoldNs;
  }
  uint8_t readStatus(uint64_t now) override { return emulator.readStatus(now); }
  void writeControl(uint8_t v, uint64_t now) override { emulator.writeControl(v, now); }

  devices::RomEmulator emulator{"emulator.bin"};
  bool holdInWrite = false;  // held after the lines took the write, before its call returned

 private:
  HoldingClock& clock_;
  uint8_t value_;
  std::vector<unsigned> holdAt_;
  unsigned seen_ = 0;
};

}  // namespace smktest
