#include "devices/ft232h_wiring.h"

namespace devices {

namespace {

// The lines a port inverts between its register and its pin.
constexpr bool kStatusInverted[platform::kStatusPins] = {false, false, false, false, true};  // BUSY
constexpr bool kControlInverted[platform::kControlPins] = {true, true, false,
                                                           true};  // STROBE, AUTOFD, SELECTIN

uint8_t bytesOf(const platform::LinePin* lines, int count) {
  uint8_t bytes = 0;
  for (int i = 0; i < count; ++i)
    if (lines[i].pin >= 0) bytes |= uint8_t(1u << (lines[i].pin / 8));
  return bytes;
}

}  // namespace

PortWiring::PortWiring(platform::Device& board, const platform::PortPinMap& map)
    : board_(board), map_(map) {
  dataBytes_ = bytesOf(map_.data, platform::kDataPins);
  statusBytes_ = bytesOf(map_.status, platform::kStatusPins);
  controlBytes_ = bytesOf(map_.control, platform::kControlPins);
}

void PortWiring::outputs(int byte, uint8_t levels, uint8_t directions, uint64_t nowNs) {
  // A pin that is an input is not driven: the plug's line floats high.
  levels_[byte] = uint8_t(levels | ~directions);
  auto level = [&](int pin) { return (levels_[pin / 8] >> (pin % 8)) & 1; };
  uint8_t bit = uint8_t(1u << byte);
  if (dataBytes_ & bit) {
    uint8_t v = 0;
    for (int i = 0; i < platform::kDataPins; ++i)
      if (map_.data[i].pin >= 0 && level(map_.data[i].pin)) v |= uint8_t(1u << i);
    board_.writeData(v, nowNs);
  }
  if (controlBytes_ & bit) {
    uint8_t v = 0;
    for (int i = 0; i < platform::kControlPins; ++i)
      if (map_.control[i].pin >= 0 && level(map_.control[i].pin) != kControlInverted[i])
        v |= uint8_t(1u << i);
    board_.writeControl(v, nowNs);
  }
}

uint8_t PortWiring::inputs(int byte, uint64_t nowNs) {
  uint8_t pins = levels_[byte];
  if (!(statusBytes_ & (1u << byte))) return pins;
  uint8_t status = board_.readStatus(nowNs);
  for (int i = 0; i < platform::kStatusPins; ++i) {
    int pin = map_.status[i].pin;
    if (pin < 0 || pin / 8 != byte) continue;
    bool high = ((status >> (platform::kFirstStatusBit + i)) & 1) != kStatusInverted[i];
    uint8_t mask = uint8_t(1u << (pin % 8));
    pins = high ? uint8_t(pins | mask) : uint8_t(pins & ~mask);
  }
  return pins;
}

}  // namespace devices
