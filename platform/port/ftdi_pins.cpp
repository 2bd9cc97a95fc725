/*
 * Supplies the FT232H's default wiring and tests maps against what the chip can do. ftdiPinMap
 * runs the steps in order, a named file's map in place of the default, then the chip's limits,
 * then the board's needs, and the first that fails gives the reason.
 */
#include "platform/port/ftdi_pins.h"

namespace platform {

const PinMap& ftdiDefaultMap() {
  static const PinMap map = [] {
    PinMap m;
    for (int i = 0; i < kDataPins; ++i) m.lines[i] = {true, unsigned(8 + i), false, Bias::AsIs};
    // Offsets count from S3, so S6 is 3 and S7 is 4.
    m.lines[firstLineOf(Reg::Status) + 3] = {true, 5, false, Bias::PullUp};  // S6 ACK
    m.lines[firstLineOf(Reg::Status) + 4] = {true, 6, false, Bias::PullUp};  // S7 BUSY
    m.lines[firstLineOf(Reg::Control) + 0] = {true, 4, false, Bias::AsIs};   // C0 STROBE
    return m;
  }();
  return map;
}

bool checkFtdiMap(const PinMap& map, std::string& why) {
  for (int i = 0; i < kPortLines; ++i) {
    const LineWiring& w = map.lines[i];
    if (!w.mapped) continue;
    if (w.line >= kFtdiPins) {
      why = mapPlace(map, i) + portLineName(i) + " on line " + std::to_string(w.line) +
            ": the chip has lines 0-15 (ADBUS0-7, ACBUS0-7)";
      return false;
    }
    if (w.line == kFtdiClockPin) {
      why =
          mapPlace(map, i) + portLineName(i) + " on line 0: ADBUS0 is TCK, clocked for every wait";
      return false;
    }
    // AsIs passes for an input since it asks nothing of the fixed pull-up; PullDown and Disable
    // cannot be met.
    if (map.isInput(i) && w.bias != Bias::PullUp && w.bias != Bias::AsIs) {
      why = mapPlace(map, i) + portLineName(i) + ": the chip's inputs have a fixed pull-up";
      return false;
    }
  }
  return true;
}

bool ftdiPinMap(const std::string& mapFile, const BoardLines& board, PinMap& map,
                std::string& why) {
  // A loaded file replaces this map whole: a line the file omits is unmapped, not taken from the
  // default.
  map = ftdiDefaultMap();
  if (!mapFile.empty() && !loadPinMap(mapFile, map, why)) return false;
  if (!checkFtdiMap(map, why)) return false;
  why = missingLines(map, board);
  return why.empty();
}

}  // namespace platform
