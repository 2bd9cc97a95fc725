// Simulated EPROM adapter with a memory, attached to a "sim:FILE" port.
//
// The board model answers the bench tools' port traffic as the real adapter
// does and checks the timing the tools promise it (settle time, pulse length).
// Each violation is printed to standard error as a line beginning
// "sim: timing:".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/port/port.h"

namespace devices {

struct EpromAdapterState {
  std::vector<uint8_t> memory;  // one byte per address; addresses wrap modulo its size
  uint32_t address = 0;
  bool programming = false;  // set by the first control write of a run (operator's switch)
  uint8_t dataLines = 0;
  int selectedBit = -1;  // read configuration: bit shown on status bit 6, -1 for none
  uint64_t selectNs = 0;
  bool statusPhase = false;  // the unused status bits read 0xBF and 0x00 by turns
  bool pulseOn = false;
  uint64_t pulseStartNs = 0;
  uint64_t dataNs = 0;        // the last data write
  uint8_t pulseAnd = 0xFF;    // AND of every value on the data lines during the pulse
  bool unpulsedData = false;  // a data write that no pulse has followed yet
  bool newMemory = false;     // the next pulse programs address 0
  std::string file;           // written back by finish(); empty for none
};

class EpromAdapter final : public platform::Device {
 public:
  static constexpr uint64_t kSettleNs = 25'000'000;   // status valid 25 ms after a select
  static constexpr uint64_t kMinPulseNs = 5'000'000;  // shorter pulses do not program
  static constexpr uint32_t kDefaultSize = 32768;     // a missing file: erased 27256
  static constexpr uint32_t kMaxSize = 65536;

  explicit EpromAdapter(std::vector<uint8_t> memory, std::string file = {});

  void writeData(uint8_t value, uint64_t nowNs) override;
  uint8_t readStatus(uint64_t nowNs) override;
  void writeControl(uint8_t value, uint64_t nowNs) override;
  bool finish(std::string& error) override;

  const EpromAdapterState& state() const { return s_; }

 private:
  EpromAdapterState s_;
  bool dirty_ = false;
};

// The factory of the simulated port (platform/port/port_backends.h): loads FILE (1 to 65536 bytes),
// or creates it as an erased memory of 32768 bytes when it does not exist.
std::unique_ptr<platform::Device> makeEpromAdapter(const std::string& file, std::string& error);

}  // namespace devices
