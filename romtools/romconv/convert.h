// One conversion of romconv: read the inputs into an image, move and crop it,
// split or join it, fill its gaps and write the outputs.
#pragma once

#include <srecord/input.h>
#include <srecord/memory.h>

#include <cstdint>
#include <string>
#include <vector>

#include "romtools/romconv/formats.h"

namespace romconv {

// Largest image written from address 0 or filled (16 MiB: 24-bit addresses).
constexpr uint64_t kMaxFilledImage = uint64_t(1) << 24;

struct Request {
  enum Mode { kConvert, kSplit, kJoin };
  Mode mode = kConvert;
  std::vector<std::string> inputs;   // one; for a join the even then the odd half
  std::vector<std::string> outputs;  // one; for a split the even then the odd half
  const Format* from = nullptr;      // null: each file's extension tells
  const Format* to = nullptr;
  int64_t offset = 0;    // added to every input address
  bool cropped = false;  // keep only addresses cropStart .. cropEnd-1
  bool sized = false;    // the crop of --size, which also fills record formats
  uint32_t cropStart = 0;
  uint64_t cropEnd = 0;
  uint8_t fill = 0xFF;     // the byte of the gaps (an erased EPROM)
  bool fillGiven = false;  // fill the gaps of record formats too
};

struct Result {
  int exitCode;         // 0, kExitFileError or kExitFormatError
  std::string message;  // one line for standard error, empty on success
};

Result convert(const Request& request);

// The range of the image before a split: from 0, or the crop's start, to the
// crop's end or past the highest byte.
struct Range {
  uint64_t start, end;
};
// The range of the even (0) or the odd (1) half.
Range halfOf(Range whole, unsigned half);

// The image a conversion makes its outputs from: the inputs read (and
// joined), then moved by the offset and cropped, and its range.
struct Whole {
  srecord::memory read;
  srecord::memory moved;  // when there is an offset or a crop
  bool isMoved = false;
  Range range{0, 0};
  const srecord::memory& image() const { return isMoved ? moved : read; }
};
// Throws ConvertError (convert_error.h) on a file or format error.
void readWhole(const Request& request, Whole& w);
// The image as data records in address order, for libsrecord's filters.
srecord::input::pointer replayImage(const srecord::memory& image);

}  // namespace romconv
