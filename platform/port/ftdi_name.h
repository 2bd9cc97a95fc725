// The names of FTDI ports: "ftdi:", "ftdi:SERIAL",
// "ftdi:VID:PID[:SERIAL][:INTERFACE]", each optionally followed by
// ":MAPFILE" (a path with a '/').
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FtdiName {
  uint16_t vid = 0;  // 0: the first FT232H of FTDI's own ids
  uint16_t pid = 0;
  std::string serial;  // empty: any
  int interface = 1;   // 1 for A, 2 for B (FT2232H)
  std::string mapFile;
};

// False with `why` set when the name is malformed.
bool parseFtdiName(const std::string& name, FtdiName& out, std::string& why);

// The chip's name from its bcdDevice ("FT232H"), or "" when not known.
const char* ftdiChipName(uint16_t bcdDevice);

}  // namespace platform
