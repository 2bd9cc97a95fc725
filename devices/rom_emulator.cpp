#include "devices/rom_emulator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files/quoted_name.h"
#include "platform/files/safe_replace.h"

namespace devices {

namespace {

constexpr uint8_t kD0 = 0x01, kD1 = 0x02, kD2 = 0x04, kD3 = 0x08;
constexpr uint32_t kCounterMask = 0x7FFF;
constexpr unsigned kMaxTimingLines = 20;

}  // namespace

RomEmulator::RomEmulator(std::string file) : file_(std::move(file)), memory_(kLocations, 0xFFFF) {
  timingLineLimit_ = kMaxTimingLines;  // a whole download of bad pacing would flood the terminal
  // An earlier memory file is the emulator's memory as it was left.
  int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a pipe must not hold it up
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_size == kLocations || st.st_size == 2 * kLocations)) {
    std::vector<uint8_t> bytes(size_t(st.st_size));
    if (::read(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size())) {
      bool wide = st.st_size == 2 * kLocations;
      for (uint32_t k = 0; k < kLocations; ++k)
        memory_[k] =
            wide ? uint16_t(bytes[2 * k + 1] << 8 | bytes[2 * k]) : uint16_t(0xFF00 | bytes[k]);
      sixteenBit_ = wide;
    }
  }
  ::close(fd);
}

// The rare paths of writeData, apart, so that the one called for every
// write of a download keeps a small frame.
void RomEmulator::spacingViolation(uint64_t apartNs) {
  char what[80];
  std::snprintf(what, sizeof what, "data writes %.3f us apart, at least 2.5 us needed",
                double(apartNs) / 1000.0);
  timingViolation(what);
}

void RomEmulator::writeDownloadFile() {
  std::string error;
  if (!writeFile(error)) {
    writeFailed_ = true;
    writeError_ = error;
  }
}

void RomEmulator::writeData(uint8_t v, uint64_t now) {
  if (haveLast_ && now - lastNs_ < kMinSpacingNs) spacingViolation(now - lastNs_);
  uint8_t prev = haveLast_ ? last_ : 0xFF;
  bool wasStartLevel = haveLast_ && (prev & 0x0F) == kD3;
  if ((v & 0x0F) == kD3 && !wasStartLevel) startHeldSinceNs_ = now;

  // Start sequence: D3 high with D2..D0 low, held, then all four low.
  if (wasStartLevel && (v & 0x0F) == 0 && now - startHeldSinceNs_ >= kStartHoldNs) {
    counter_ = 0;
    d2Falls_ = 0;
    shifted_ = 0;
    shiftCount_ = 0;
  } else {
    bool d1Fall = (prev & kD1) && !(v & kD1);
    bool d2Fall = (prev & kD2) && !(v & kD2);
    if (d1Fall) {
      if (v & kD3) {
        probe_ = uint8_t(probe_ << 1 | (v & kD0));
      } else {
        if (shiftCount_ < 32) shifted_ |= uint32_t(v & kD0) << (31 - shiftCount_);
        ++shiftCount_;
      }
    }
    if (d2Fall && ++d2Falls_ % 2 == 0) {
      if (shiftCount_ > 0) store(v);
      counter_ = (counter_ + 1) & kCounterMask;
    }
  }
  haveLast_ = true;
  last_ = v;
  lastNs_ = now;

  // The host ends every download with 0xFF: the memory goes to the file.
  if (v == 0xFF && dirty_) writeDownloadFile();
}

void RomEmulator::store(uint8_t lines) {
  if (shiftCount_ != 9 && shiftCount_ != 17)
    std::fprintf(stderr, "sim: link: %u clock pulses for one location (9 or 17 expected)\n",
                 shiftCount_);
  bool wide = shiftCount_ >= 17;
  uint32_t location = (lines & kD1 ? 0x10000u : 0) | (lines & kD3 ? 0x8000u : 0) | counter_;
  // The first bits shifted are the byte sent first; in 16-bit mode that is the
  // high byte of the location.
  memory_[location] = wide ? uint16_t(shifted_ >> 16) : uint16_t(0xFF00 | shifted_ >> 24);
  sixteenBit_ = wide;
  shifted_ = 0;
  shiftCount_ = 0;
  dirty_ = true;
}

uint8_t RomEmulator::readStatus(uint64_t) {
  bool busy = probe_ & 0x80;  // the last stage drives BUSY
  return busy ? 0x7F : 0xFF;  // BUSY is inverted by the port
}

void RomEmulator::writeControl(uint8_t, uint64_t) {}

bool RomEmulator::writeFile(std::string& error) {
  std::vector<uint8_t> bytes(sixteenBit_ ? 2 * kLocations : kLocations);
  for (uint32_t k = 0; k < kLocations; ++k) {
    if (sixteenBit_) {
      bytes[2 * k] = uint8_t(memory_[k]);  // the byte sent second comes first
      bytes[2 * k + 1] = uint8_t(memory_[k] >> 8);
    } else {
      bytes[k] = uint8_t(memory_[k]);
    }
  }
  // Written whole or not at all; a link is followed, a pipe or a device is
  // written into.
  int err = platform::replaceFile(file_.c_str(), bytes.data(), bytes.size());
  if (err != 0) {
    error = platform::shownName(file_) + ": " + platform::replaceErrorText(err);
    return false;
  }
  dirty_ = false;
  return true;
}

bool RomEmulator::finish(std::string& error) {
  reportTimingTotal();
  if (dirty_ && !writeFile(error)) return false;
  if (writeFailed_) {
    error = writeError_;
    writeFailed_ = false;
    return false;
  }
  return true;
}

bool RomEmulator::takeWriteError(std::string& error) {
  if (!writeFailed_) return true;
  error = writeError_;
  writeFailed_ = false;
  dirty_ = false;  // told: the next download writes the memory again
  return false;
}

std::unique_ptr<platform::Device> makeRomEmulator(const std::string& file, std::string& error) {
  if (file.empty()) {
    error = "no memory file named";
    return nullptr;
  }
  return std::make_unique<RomEmulator>(file);
}

}  // namespace devices
