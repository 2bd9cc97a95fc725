// A board's DB-25 plug wired to an FT232H's pins by a pin map: the board
// model sees the port's registers as a real port would show them for the
// levels on its pins.
#pragma once

#include "devices/ft232h_model.h"
#include "platform/port/line_pins.h"
#include "platform/port/port.h"

namespace devices {

class PortWiring final : public PinBoard {
 public:
  PortWiring(platform::Device& board, const platform::PortPinMap& map);
  // Every GPIO set of a byte that carries data lines is a write of the data
  // register for the board, as every set of a byte with control lines is a
  // control write; a read of a byte with status lines reads the status.
  void outputs(int byte, uint8_t levels, uint8_t directions, uint64_t nowNs) override;
  uint8_t inputs(int byte, uint64_t nowNs) override;

 private:
  platform::Device& board_;
  platform::PortPinMap map_;
  uint8_t levels_[2] = {0xFF, 0xFF};  // an input with nothing driving it is pulled up
  uint8_t dataBytes_ = 0, statusBytes_ = 0, controlBytes_ = 0;  // bit 0: low byte, bit 1: high
};

}  // namespace devices
