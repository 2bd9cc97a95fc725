#include "romtools/romconv/info.h"

#include <srecord/crc32.h>
#include <srecord/record.h>

#include <algorithm>
#include <cstring>

#include "romtools/romconv/convert_error.h"
#include "romtools/romconv/rom_text.h"

namespace romconv {

namespace {

// The bytes of `range` of the image, gaps filled (at most kMaxFilledImage).
std::vector<uint8_t> filledBytes(const std::vector<Run>& runs, Range range, uint8_t fill) {
  std::vector<uint8_t> bytes(size_t(range.end - range.start), fill);
  for (const Run& run : runs) {
    uint64_t from = std::max(run.address, range.start);
    uint64_t to = std::min(run.address + run.bytes.size(), range.end);
    if (from < to)
      std::memcpy(bytes.data() + (from - range.start), run.bytes.data() + (from - run.address),
                  size_t(to - from));
  }
  return bytes;
}

// CRC-32 and sum of `range` of `filled`, which holds the bytes from address
// `base` on: every byte, or with `step` 2 those of one half (a half's address
// a is the image's address 2a + half).
Checksums checksumsOf(const std::vector<uint8_t>& filled, uint64_t base, Range range, int half) {
  Checksums c{range, 0, 0};
  srecord::crc32 crc;  // the zip format's: all ones first, inverted at the end
  uint32_t sum = 0;
  if (half < 0 && range.end > range.start)
    crc.nextbuf(filled.data() + (range.start - base), size_t(range.end - range.start));
  for (uint64_t a = range.start; a < range.end; ++a) {
    uint8_t b = filled[size_t(half < 0 ? a - base : 2 * a + uint64_t(half) - base)];
    if (half >= 0) crc.next(b);
    sum += b;
  }
  if (range.end > range.start) c.crc32 = uint32_t(crc.get() & 0xFFFFFFFF);
  c.sum = sum;
  return c;
}

void describe(const Request& request, const std::string& path, FileInfo& info) {
  Request one = request;
  one.mode = Request::kConvert;
  one.inputs = {path};
  Whole w;
  readWhole(one, w);
  const srecord::memory& image = w.image();
  info.format = request.from ? request.from : formatOfPath(path);
  if (const srecord::record* header = image.get_header()) {
    info.hasHeader = true;
    info.header.assign(reinterpret_cast<const char*>(header->get_data()), header->get_length());
  }
  if (const srecord::record* start = image.get_execution_start_address()) {
    info.hasStart = true;
    info.start = uint32_t(start->get_address());
  }
  std::vector<Run> runs = collectRuns(image);
  for (const Run& run : runs) {
    info.spans.push_back({run.address, run.bytes.size()});
    info.bytes += run.bytes.size();
  }
  // From the crop's start, or from 0, whatever the input's format.
  Range range = w.range;
  info.fill = request.fill;
  info.summed = range.end - range.start <= kMaxFilledImage;
  if (!info.summed) return;
  std::vector<uint8_t> filled = filledBytes(runs, range, request.fill);
  info.whole = checksumsOf(filled, range.start, range, -1);
  info.split = request.mode == Request::kSplit;
  if (info.split)
    for (unsigned k = 0; k < 2; ++k)
      info.halves[k] = checksumsOf(filled, range.start, halfOf(range, k), int(k));
}

}  // namespace

FileInfo fileInfo(const Request& request, const std::string& path) {
  FileInfo info;
  info.file = path;
  try {
    describe(request, path, info);
  } catch (const ConvertError& e) {
    info.exitCode = e.exitCode;
    info.error = shownText(e.message);
  }
  return info;
}

int printInfo(const Request& request, bool json, std::FILE* out) {
  setFileNames(request.inputs, {});
  std::vector<FileInfo> files;
  int exitCode = 0;
  for (const std::string& path : request.inputs) {
    files.push_back(fileInfo(request, path));
    const FileInfo& f = files.back();
    if (f.exitCode != 0) {
      std::fprintf(stderr, "romconv: %s\n", f.error.c_str());
      if (exitCode == 0) exitCode = f.exitCode;
    }
  }
  if (json) {
    printInfoJson(files, out);
  } else {
    printInfoText(files, out);
  }
  return exitCode;
}

}  // namespace romconv
