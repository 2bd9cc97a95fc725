// A 64 KB Intel Hex file for the core's tests and benchmarks: 2048 records of
// 32 bytes, then the end record; `seed` varies the bytes.
#pragma once

#include <cstdio>
#include <string>

namespace smktest {

inline std::string intelHex64k(unsigned seed = 0) {
  std::string hex;
  for (unsigned a = 0; a < 0x10000; a += 32) {
    char line[80];
    unsigned sum = 32 + (a >> 8) + (a & 0xFF);
    int n = std::snprintf(line, sizeof line, ":20%04X00", a);
    for (unsigned i = 0; i < 32; ++i) {
      unsigned b = (a + i * 7 + seed * 13) & 0xFF;
      sum += b;
      n += std::snprintf(line + n, sizeof line - size_t(n), "%02X", b);
    }
    std::snprintf(line + n, sizeof line - size_t(n), "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    hex += line;
  }
  return hex + ":00000001FF\n";
}

}  // namespace smktest
