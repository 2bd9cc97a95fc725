// Model of the ROM emulator on a parallel port, for "sim:FILE" ports of SMK.
//
// FILE receives the emulator's memory after each download: 131,072 locations,
// one byte each after an 8-bit download, two bytes each (the byte sent second
// first) after a 16-bit download.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boards/emulator_link_lines.h"
#include "platform/port/port.h"

namespace devices {

class RomEmulator final : public platform::Device {
 public:
  static constexpr uint32_t kLocations = 0x20000;
  static constexpr uint64_t kMinSpacingNs = 2500;
  static constexpr uint64_t kStartHoldNs = boards::kLinkStartHoldNs;

  explicit RomEmulator(std::string file);

  void writeData(uint8_t value, uint64_t nowNs) override;
  uint8_t readStatus(uint64_t nowNs) override;
  void writeControl(uint8_t value, uint64_t nowNs) override;
  bool finish(std::string& error) override;
  bool takeWriteError(std::string& error) override;

  uint16_t location(uint32_t index) const { return memory_[index]; }

 private:
  void store(uint8_t lines);
  [[gnu::noinline]] void spacingViolation(uint64_t apartNs);
  [[gnu::noinline]] void writeDownloadFile();
  bool writeFile(std::string& error);

  std::string file_;
  std::vector<uint16_t> memory_;
  bool sixteenBit_ = false;
  bool haveLast_ = false;
  uint8_t last_ = 0xFF;
  uint64_t lastNs_ = 0;
  uint64_t startHeldSinceNs_ = 0;
  uint8_t probe_ = 0;     // the eight-stage shift register to BUSY
  uint32_t counter_ = 0;  // 15-bit location counter
  uint32_t d2Falls_ = 0;
  uint32_t shifted_ = 0;     // data bits, the first shifted in the highest place
  uint32_t shiftCount_ = 0;  // falls of D1 since the last store
  bool dirty_ = false;       // memory changed since the file was written
  bool writeFailed_ = false;
  std::string writeError_;
};

// Factory of the simulated port (platform/port/port_backends.h).
std::unique_ptr<platform::Device> makeRomEmulator(const std::string& file, std::string& error);

}  // namespace devices
