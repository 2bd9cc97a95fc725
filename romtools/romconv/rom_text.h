// The bench tools' ROM image text file and plain binary as romconv reads and
// writes them: the file's values through the tools' own value reader, and
// images written from address 0 with every unset byte filled.
#pragma once

#include <srecord/input.h>
#include <srecord/memory.h>

#include <cstdint>
#include <string>
#include <vector>

#include "romtools/common/value_text.h"
#include "romtools/romconv/formats.h"
#include "romtools/romconv/output_file.h"

namespace romconv {

// A file or standard input ("-") opened for reading, for the value reader;
// counts lines for the messages. A read failure is a file error.
class FileSource final : public romtools::FdSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  void advance() override;
  uint64_t line() const { return line_; }
  const std::string& name() const { return name_; }
  // False for standard input, a pipe or a device.
  bool regular() const { return regular_; }

 private:
  [[noreturn]] void readFailed(int err) override;
  std::string name_;
  uint64_t line_ = 1;
  bool regular_ = false;
};

// Reads a ROM image text file as libsrecord data records from address 0:
// value k is the byte at address k. A token that is not a number, or a value
// outside 0..255, is a format error naming the file, the line and the value,
// and so is a value past the 32-bit address space, or past kMaxStreamed from
// a pipe or device. An empty file is an empty image.
class RomTextInput final : public srecord::input {
 public:
  static pointer create(const std::string& path);
  bool read(srecord::record& rec) override;
  std::string filename() const override;
  std::string filename_and_line() const override;
  const char* get_file_format_name() const override { return "ROM image text"; }
  void disable_checksum_validation() override {}

 private:
  explicit RomTextInput(const std::string& path) : source_(path) {}
  FileSource source_;
  uint64_t address_ = 0;
};

// The runs of set bytes of an image, in address order.
struct Run {
  uint64_t address;  // the end of a run may be 2^32
  std::vector<uint8_t> bytes;
};
std::vector<Run> collectRuns(const srecord::memory& image);
// Past the highest byte of `image` (up to 2^32, whatever the width of the
// library's unsigned long), or 0 when it is empty.
uint64_t imageEnd(const srecord::memory& image);

// Opens `path` for reading ("-": standard input, descriptor 0); a failure,
// or a directory, is a file error.
int openForReading(const std::string& path);

// Writes bytes 0 .. end-1 of `image` as a ROM image text file (`kind`
// kRomText, value by value as the bench tools write them) or as raw bytes
// (kBinary); bytes the image does not hold are `fill`.
void writeFromZero(const srecord::memory& image, uint32_t end, uint8_t fill, Format::Kind kind,
                   OutputFile& out);

}  // namespace romconv
