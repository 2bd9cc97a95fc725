/*
 * Passes register accesses to a simulated device with the clock's time, and keeps the time of the
 * last data write as the start for waits.
 */
#include "platform/files/quoted_name.h"
#include "platform/port/port_backends.h"

namespace platform {

void SimPort::writeData(uint8_t v) {
  lastWriteNs_ = virtualClock_ ? virtualClock_->nowNs() : clock_.nowNs();
  device_->writeData(v, lastWriteNs_);
}

uint8_t SimPort::readStatus() {
  return device_->readStatus(clock_.nowNs());
}

void SimPort::writeControl(uint8_t v) {
  device_->writeControl(v, clock_.nowNs());
}

uint64_t SimPort::lastWriteDoneNs(Clock&) {
  return lastWriteNs_;
}

// Moves only a virtual clock: a write at 1000 with ns 500 waits until 1500. False means no wait
// was done.
bool SimPort::waitFollows(uint64_t ns, bool) {
  if (!virtualClock_ || ns > kOwnWaitMaxNs) return false;
  virtualClock_->waitUntilNs(lastWriteNs_ + ns);
  return true;
}

std::unique_ptr<Port> openSimulatedPort(const std::string& name, const PortOpening& how,
                                        std::string& error) {
  if (!how.simFactory) {
    error = shownName(name) + ": no simulated device for this program";
    return nullptr;
  }
  std::string why;
  // "sim:emu.bin" passes "emu.bin"; without a colon, npos + 1 wraps to 0 and the whole name is
  // passed.
  auto device = how.simFactory(name.substr(name.find(':') + 1), why);
  if (!device) {
    error = shownName(name) + ": " + why;
    return nullptr;
  }
  return std::make_unique<SimPort>(std::move(device), how.clock);
}

}  // namespace platform
