#include "devices/ft232h_model.h"

#include <algorithm>

namespace devices {

namespace {

// Vendor requests.
constexpr uint8_t kReset = 0x00;  // value 0: reset, 1: purge RX, 2: purge TX
constexpr uint8_t kPollModemStatus = 0x05;
constexpr uint8_t kSetLatency = 0x09;
constexpr uint8_t kGetLatency = 0x0A;
constexpr uint8_t kSetBitmode = 0x0B;  // value: mask in the low byte, mode in the high
constexpr uint8_t kReadPins = 0x0C;

constexpr uint64_t kBaseHz = 60000000;  // 12 MHz with the divide by 5
constexpr uint64_t kMsNs = 1000000;

}  // namespace

bool Ft232hModel::control(uint8_t request, uint16_t value, uint16_t) {
  switch (request) {
    case kReset:
      if (value == 0 || value == 1) pending_.clear();  // the engine's side of the buffers
      if (value == 0 || value == 2) answers_.clear();
      return true;
    case kSetLatency:
      latency_ = uint8_t(value);
      return true;
    case kSetBitmode:
      mode_ = uint8_t(value >> 8);
      // A mode change holds the engine in reset: every pin an input again,
      // the clock as after power-up.
      pending_.clear();
      answers_.clear();
      directions_[0] = directions_[1] = 0;
      divisor_ = 0;
      divideBy5_ = true;
      threePhase_ = false;
      return true;
    default:
      return true;  // baud rate, line and flow settings: no effect in MPSSE mode
  }
}

std::vector<uint8_t> Ft232hModel::controlIn(uint8_t request, uint16_t, uint16_t length) {
  std::vector<uint8_t> r;
  if (request == kPollModemStatus)
    r.assign(kModemStatus, kModemStatus + 2);
  else if (request == kGetLatency)
    r.push_back(latency_);
  else if (request == kReadPins)
    r.push_back(
        uint8_t((board_.inputs(0, engineNs_) & ~directions_[0]) | (levels_[0] & directions_[0])));
  r.resize(length, 0);
  return r;
}

size_t Ft232hModel::commandLength(uint8_t op) const {
  switch (op) {
    case 0x80:
    case 0x82:
    case 0x86:
    case 0x8F:
      return 3;
    case 0x8E:
      return 2;
    default:
      return 1;
  }
}

uint64_t Ft232hModel::clocksNs(uint64_t clocks) const {
  uint64_t base = divideBy5_ ? kBaseHz / 5 : kBaseHz;
  // One TCK period is 2 * (1 + divisor) base clocks; three-phase clocking
  // takes half a period more for every bit.
  uint64_t cycles = clocks * 2 * (1u + divisor_);
  if (threePhase_) cycles = cycles * 3 / 2;
  return (cycles * 1000000000u + base - 1) / base;
}

void Ft232hModel::execute(const uint8_t* c) {
  switch (c[0]) {
    case 0x80:
    case 0x82: {
      int byte = c[0] == 0x82;
      levels_[byte] = c[1];
      directions_[byte] = c[2];
      if (sets_[byte] > 0) shortest_ = std::min(shortest_, engineNs_ - lastSetNs_[byte]);
      ++sets_[byte];
      lastSetNs_[byte] = engineNs_;
      board_.outputs(byte, c[1], c[2], engineNs_);
      break;
    }
    case 0x81:
    case 0x83: {
      int byte = c[0] == 0x83;
      // An output reads back its own level.
      uint8_t in = board_.inputs(byte, engineNs_);
      answer(uint8_t((in & ~directions_[byte]) | (levels_[byte] & directions_[byte])));
      break;
    }
    case 0x84:  // loopback on and off: no pin changes in this model
    case 0x85:
    case 0x96:  // adaptive clocking: TCK is not wired back here
    case 0x97:
      break;
    case 0x86:
      divisor_ = uint16_t(c[1] | c[2] << 8);
      break;
    case 0x87:
      for (Answer& a : answers_) a.readyNs = std::min(a.readyNs, engineNs_);
      break;
    case 0x8A:
      divideBy5_ = false;
      break;
    case 0x8B:
      divideBy5_ = true;
      break;
    case 0x8C:
      threePhase_ = true;
      break;
    case 0x8D:
      threePhase_ = false;
      break;
    case 0x8E:
      engineNs_ += clocksNs(uint64_t(c[1] & 7) + 1);
      break;
    case 0x8F:
      engineNs_ += clocksNs((uint64_t(c[1] | c[2] << 8) + 1) * 8);
      break;
    default:  // a command the engine does not know
      ++bad_;
      answer(0xFA);
      answer(c[0]);
      break;
  }
}

void Ft232hModel::answer(uint8_t v) {
  // Sent when the latency timer runs out, or at once after send immediate.
  answers_.push_back({v, engineNs_ + uint64_t(latency_) * kMsNs});
}

uint64_t Ft232hModel::bulkOut(const uint8_t* data, size_t n, uint64_t nowNs) {
  uint64_t wireDoneNs = nowNs + n * kUsbByteNs;
  if (!mpsse()) return wireDoneNs;  // UART mode: the bytes go out on TXD
  // A byte is taken from the buffer when its command starts; the last byte
  // of the transfer gets into the buffer once the byte kBufferBytes before
  // it was taken.
  uint64_t takenNs = 0;
  size_t mustBeTaken = n > kBufferBytes ? n - kBufferBytes : 0;
  for (size_t i = 0; i < n; ++i) {
    pending_.push_back(data[i]);
    if (pending_.size() < commandLength(pending_[0])) continue;
    uint64_t arrivedNs = nowNs + (i + 1) * kUsbByteNs;
    engineNs_ = std::max(engineNs_, arrivedNs);
    if (i + 1 - pending_.size() <= mustBeTaken) takenNs = engineNs_;
    execute(pending_.data());
    pending_.clear();
  }
  return std::max(wireDoneNs, takenNs);
}

std::vector<uint8_t> Ft232hModel::bulkIn(uint64_t nowNs) {
  std::vector<uint8_t> packet(kModemStatus, kModemStatus + 2);
  while (!answers_.empty() && packet.size() < kPacketBytes && answers_.front().readyNs <= nowNs) {
    packet.push_back(answers_.front().value);
    answers_.pop_front();
  }
  return packet;
}

uint64_t Ft232hModel::answerReadyNs() const {
  return answers_.empty() ? ~uint64_t{0} : answers_.front().readyNs;
}

}  // namespace devices
