#include "devices/ft232h_wiring.h"

namespace devices {

using platform::kPrinterLines;
using platform::Reg;

namespace {

int registerIndex(Reg reg) {
  return reg == Reg::Data ? 0 : reg == Reg::Status ? 1 : 2;
}

}  // namespace

PortWiring::PortWiring(platform::Device& board, const platform::PinMap& map)
    : board_(board), map_(map) {
  for (int i = 0; i < platform::kPortLines; ++i)
    if (map_.lines[i].mapped)
      bytes_[registerIndex(kPrinterLines.lines[i].reg)] |= uint8_t(1u << (map_.lines[i].line / 8));
}

// The register value a port shows for the levels at its pins; the lines not
// wired read 0.
uint8_t PortWiring::registerOf(Reg reg) const {
  uint8_t v = 0;
  for (int i = 0; i < platform::kPortLines; ++i) {
    const platform::PortLine& line = kPrinterLines.lines[i];
    const platform::LineWiring& w = map_.lines[i];
    if (line.reg != reg || !w.mapped) continue;
    bool pin = ((levels_[w.line / 8] >> (w.line % 8)) & 1) != w.inverted;  // the DB-25 pin
    if (pin != line.invertedAtPin) v |= line.mask();
  }
  return v;
}

void PortWiring::outputs(int byte, uint8_t levels, uint8_t directions, uint64_t nowNs) {
  if (onSet) onSet(byte, levels, directions, nowNs);
  uint8_t data = registerOf(Reg::Data), control = registerOf(Reg::Control);
  // A pin that is an input is not driven: the plug's line floats high.
  levels_[byte] = uint8_t(levels | ~directions);
  // Every set of a register's pins is a write for the board but the first
  // one that changes nothing: lines that floated, driven at the level they
  // floated at (the idle levels at open), show the board no write.
  uint8_t bit = uint8_t(1u << byte);
  if ((bytes_[0] & bit) && (data != registerOf(Reg::Data) || driven_[0]))
    board_.writeData(registerOf(Reg::Data), nowNs);
  if ((bytes_[2] & bit) && (control != registerOf(Reg::Control) || driven_[2]))
    board_.writeControl(registerOf(Reg::Control), nowNs);
  if (bytes_[0] & bit) driven_[0] = true;
  if (bytes_[2] & bit) driven_[2] = true;
}

uint8_t PortWiring::inputs(int byte, uint64_t nowNs) {
  uint8_t pins = levels_[byte];
  if (!(bytes_[1] & (1u << byte))) return pins;
  uint8_t status = board_.readStatus(nowNs);
  for (int i = 0; i < platform::kPortLines; ++i) {
    const platform::PortLine& line = kPrinterLines.lines[i];
    const platform::LineWiring& w = map_.lines[i];
    if (line.reg != Reg::Status || !w.mapped || int(w.line / 8) != byte) continue;
    bool pin = (((status & line.mask()) != 0) != line.invertedAtPin) != w.inverted;
    uint8_t mask = uint8_t(1u << (w.line % 8));
    pins = pin ? uint8_t(pins | mask) : uint8_t(pins & ~mask);
  }
  return pins;
}

}  // namespace devices
