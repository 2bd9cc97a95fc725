#include "romtools/romconv/info.h"

#include <srecord/input/filter/checksum/positive.h>
#include <srecord/input/filter/fill.h>
#include <srecord/input/filter/message/crc32.h>
#include <srecord/input/filter/split.h>
#include <srecord/interval.h>
#include <srecord/record.h>

#include "romtools/romconv/convert_error.h"
#include "romtools/romconv/rom_text.h"

namespace romconv {

namespace {

using srecord::input;

constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

input::pointer reported(input::pointer in) {
  in->set_quit(ThrowingQuit::instance());
  return in;
}

// The bytes of `range` of the image (of one half when `half` is 0 or 1),
// gaps filled, through libsrecord's filters.
input::pointer filledBytes(const srecord::memory& image, Range range, int half, uint8_t fill) {
  input::pointer source = replayImage(image);
  if (half >= 0) source = reported(srecord::input_filter_split::create(source, 2, half, 1));
  return reported(
      srecord::input_filter_fill::create(source, fill,
                                         srecord::interval(srecord::interval::data_t(range.start),
                                                           srecord::interval::data_t(range.end))));
}

// The 4 bytes at `at`, little-endian, of what `in` gives.
uint32_t wordAt(input::pointer in, uint32_t at) {
  srecord::memory result;
  result.reader(in, srecord::defcon_ignore, srecord::defcon_fatal_error);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | result.get(at + unsigned(i));
  return v;
}

// CRC-32 and sum of the filled range: the filters put their result behind
// the bytes (or before them, at the top of the address space).
Checksums checksumsOf(const srecord::memory& image, Range range, int half, uint8_t fill) {
  Checksums c{range, 0, 0};
  if (range.end <= range.start) return c;  // nothing: CRC-32 and sum of no bytes are 0
  uint32_t at = uint32_t(range.end + 4 <= kAddressSpace ? range.end : range.start - 4);
  c.crc32 = wordAt(reported(srecord::input_filter_message_crc32::create(
                       filledBytes(image, range, half, fill), at, srecord::endian_little)),
                   at);
  c.sum = wordAt(reported(srecord::input_filter_checksum_positive::create(
                     filledBytes(image, range, half, fill), int(at), 4, srecord::endian_little, 1)),
                 at);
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
  for (const Run& run : collectRuns(image)) {
    info.spans.push_back({run.address, run.bytes.size()});
    info.bytes += run.bytes.size();
  }
  Range range = w.range;
  if (info.format && info.format->kind != Format::kRecords) range.start = 0;
  info.fill = request.fill;
  info.summed = range.end - range.start <= kMaxFilledImage;
  if (!info.summed) return;
  info.whole = checksumsOf(image, range, -1, request.fill);
  info.split = request.mode == Request::kSplit;
  if (info.split)
    for (unsigned k = 0; k < 2; ++k)
      info.halves[k] = checksumsOf(image, halfOf(range, k), int(k), request.fill);
}

}  // namespace

FileInfo fileInfo(const Request& request, const std::string& path) {
  FileInfo info;
  info.file = path;
  try {
    describe(request, path, info);
  } catch (const ConvertError& e) {
    info.exitCode = e.exitCode;
    info.error = e.message;
  }
  return info;
}

int printInfo(const Request& request, bool json, std::FILE* out) {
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
