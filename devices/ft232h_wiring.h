// A board's DB-25 plug wired to an FT232H's pins by a pin map: the board
// model sees the port's registers as a real port would show them for the
// levels on its pins.
#pragma once

#include <functional>

#include "devices/ft232h_model.h"
#include "platform/port/pin_map.h"
#include "platform/port/port.h"

namespace devices {

class PortWiring final : public PinBoard {
 public:
  PortWiring(platform::Device& board, const platform::PinMap& map);
  // Every GPIO set of a byte that carries data lines is a write of the data
  // register for the board, as every set of a byte with control lines is a
  // control write; a read of a byte with status lines reads the status.
  void outputs(int byte, uint8_t levels, uint8_t directions, uint64_t nowNs) override;
  uint8_t inputs(int byte, uint64_t nowNs) override;

  // Told of every GPIO set at the pins, before the board sees it.
  std::function<void(int byte, uint8_t levels, uint8_t directions, uint64_t nowNs)> onSet;

 private:
  uint8_t registerOf(platform::Reg reg) const;

  platform::Device& board_;
  platform::PinMap map_;
  uint8_t levels_[2] = {0xFF, 0xFF};  // an input with nothing driving it is pulled up
  uint8_t bytes_[3] = {0, 0, 0};  // per register: bit 0 the low byte carries a line, bit 1 the high
  bool driven_[3] = {false, false, false};  // per register: a set of its pins has come
};

}  // namespace devices
