#include "devices/eprom_adapter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boards/adapter_lines.h"
#include "platform/files/quoted_name.h"
#include "platform/files/safe_replace.h"

namespace devices {

namespace {

constexpr uint8_t kResetValue = 0x40;    // read configuration: address counter to 0
constexpr uint8_t kAdvanceValue = 0x20;  // read configuration: next address
constexpr uint8_t kStatusBit = 0x40;     // status bit 6 shows the selected memory bit
constexpr uint8_t kOtherBitsHigh = 0xBF;

std::string usText(uint64_t ns) {
  return std::to_string(ns / 1000) + " us";
}

// Written whole or not at all, with a scratch file of a unique name beside
// it (a user's FILE.tmp is never touched).
bool writeWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  int err = platform::replaceFile(path.c_str(), bytes.data(), bytes.size());
  if (err == 0) return true;
  error = platform::shownName(path) + ": " + platform::replaceErrorText(err);
  return false;
}

}  // namespace

EpromAdapter::EpromAdapter(std::vector<uint8_t> memory, std::string file) {
  s_.memory = std::move(memory);
  if (s_.memory.empty()) s_.memory.assign(kDefaultSize, 0xFF);
  s_.file = std::move(file);
}

void EpromAdapter::writeData(uint8_t value, uint64_t nowNs) {
  s_.dataLines = value;
  s_.dataNs = nowNs;
  if (s_.programming) {
    if (s_.pulseOn) {
      s_.pulseAnd &= value;  // every value on the lines during the pulse is burnt in
    } else {
      // Lines cleared without a pulse: the operator swapped the memory.
      if (s_.unpulsedData) s_.newMemory = true;
      s_.unpulsedData = true;
    }
    return;
  }
  if (value == kResetValue) {
    s_.address = 0;
    s_.selectedBit = -1;
  } else if (value == kAdvanceValue) {
    s_.address = (s_.address + 1) % s_.memory.size();
    s_.selectedBit = -1;
  } else if (value <= 7) {
    s_.selectedBit = value;
    s_.selectNs = nowNs;
  } else {
    s_.selectedBit = -1;
  }
}

uint8_t EpromAdapter::readStatus(uint64_t nowNs) {
  s_.statusPhase = !s_.statusPhase;
  uint8_t other = s_.statusPhase ? kOtherBitsHigh : 0x00;
  if (s_.programming || s_.selectedBit < 0) return other;
  bool bit = (s_.memory[s_.address] >> s_.selectedBit) & 1;
  uint64_t waited = nowNs - s_.selectNs;
  if (waited < kSettleNs) {
    timingViolation(("status read " + usText(waited) + " after bit select " +
                     std::to_string(s_.selectedBit) + ", settle time is 25 ms")
                        .c_str());
    bit = !bit;  // not settled: the line still shows the previous level
  }
  return other | (bit ? kStatusBit : 0);
}

void EpromAdapter::writeControl(uint8_t value, uint64_t nowNs) {
  if (!s_.programming) {
    // The switch was on programming all along: data written before this
    // (0x20 or 0x40 among them) never reached the read counter.
    s_.programming = true;
    s_.address = 0;
    s_.selectedBit = -1;
  }
  bool on = value & 0x01;  // control bit 0: programming pulse
  if (on && !s_.pulseOn) {
    if (nowNs - s_.dataNs < boards::kAdapterDataSetupNs)
      timingViolation(("programming pulse " + usText(nowNs - s_.dataNs) +
                       " after the data at address " + std::to_string(s_.address) +
                       ", needs at least 2 us")
                          .c_str());
    s_.pulseOn = true;
    s_.pulseStartNs = nowNs;
    s_.pulseAnd = s_.dataLines;
    s_.unpulsedData = false;
    if (s_.newMemory) s_.address = 0;
    s_.newMemory = false;
  } else if (!on && s_.pulseOn) {
    s_.pulseOn = false;
    uint64_t length = nowNs - s_.pulseStartNs;
    if (length < kMinPulseNs) {
      timingViolation(("programming pulse of " + usText(length) + " at address " +
                       std::to_string(s_.address) + ", needs at least 5 ms")
                          .c_str());
    } else {
      s_.memory[s_.address] &= s_.pulseAnd;  // programming only clears bits
      dirty_ = true;
    }
    s_.address = (s_.address + 1) % s_.memory.size();
  }
}

bool EpromAdapter::finish(std::string& error) {
  if (s_.file.empty() || !dirty_) return true;
  if (!writeWhole(s_.file, s_.memory, error)) return false;
  dirty_ = false;
  return true;
}

std::unique_ptr<platform::Device> makeEpromAdapter(const std::string& file, std::string& error) {
  std::vector<uint8_t> memory;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    if (errno != ENOENT) {
      error = platform::shownName(file) + ": " + std::strerror(errno);
      return nullptr;
    }
    memory.assign(EpromAdapter::kDefaultSize, 0xFF);
    if (!writeWhole(file, memory, error)) return nullptr;
    return std::make_unique<EpromAdapter>(std::move(memory), file);
  }
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && memory.size() <= EpromAdapter::kMaxSize) {
    memory.insert(memory.end(), buf, buf + n);
  }
  bool failed = std::ferror(f);
  int err = errno;
  std::fclose(f);
  if (failed) {
    error = platform::shownName(file) + ": " + std::strerror(err);
    return nullptr;
  }
  if (memory.empty() || memory.size() > EpromAdapter::kMaxSize) {
    error = platform::shownName(file) + ": memory file must hold 1 to 65536 bytes";
    return nullptr;
  }
  return std::make_unique<EpromAdapter>(std::move(memory), file);
}

}  // namespace devices
