// romconv --info: what each file holds, as srec_info and EPROM programmers
// tell it: the format, the header and start address, the address ranges with
// data, the total of data bytes, and the checksums of the image as the bench
// tools and programmers see it (from address 0 or the crop's start to the
// end, gaps filled): CRC-32 (the zip polynomial) and the 8-bit and 16-bit
// sums of the bytes, with --split for each half too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "romtools/romconv/convert.h"

namespace romconv {

struct Checksums {
  Range range;     // the bytes summed, gaps filled
  uint32_t crc32;  // CRC-32 of the zip format
  uint32_t sum;    // sum of the bytes, modulo 2^32
};

struct FileInfo {
  std::string file;
  const Format* format = nullptr;
  bool hasHeader = false;
  std::string header;
  bool hasStart = false;
  uint32_t start = 0;
  struct Span {
    uint64_t first, size;
  };
  std::vector<Span> spans;  // the address ranges with data
  uint64_t bytes = 0;
  bool summed = false;  // false when the image is too large to fill
  uint8_t fill = 0xFF;  // the byte of the gaps
  Checksums whole{};
  bool split = false;
  Checksums halves[2]{};
  int exitCode = 0;  // of a file that could not be read
  std::string error;
};

// What `path` holds, read with the options of `request` (its from, offset,
// crop or size, fill and split).
FileInfo fileInfo(const Request& request, const std::string& path);

void printInfoText(const std::vector<FileInfo>& files, std::FILE* out);
void printInfoJson(const std::vector<FileInfo>& files, std::FILE* out);

// Every input of `request` told on `out` (as JSON when asked), the messages
// of the files that could not be read on standard error. The exit code of
// the first of those, or 0.
int printInfo(const Request& request, bool json, std::FILE* out);

}  // namespace romconv
