/*
 * Reads ROM image text into libsrecord data records, and writes an image back from address 0 as
 * text or raw bytes. On the way in, RomTextInput pulls values through FileSource, which gets its
 * descriptor from openForReading and counts lines for the messages; address_ carries the place
 * from one record to the next. On the way out, writeFromZero lays the runs gathered by collectRuns
 * over a buffer of fill bytes. Failures leave as file or format errors, not as return codes.
 */
#include "romtools/romconv/rom_text.h"

#include <fcntl.h>
#include <srecord/memory/walker.h>
#include <srecord/record.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "romtools/romconv/checked_input.h"
#include "romtools/romconv/convert_error.h"

namespace romconv {

// Inputs past 2 GiB are opened, told from devices and read on 32-bit systems
// too.
static_assert(sizeof(off_t) == 8, "romconv needs 64-bit file offsets (_FILE_OFFSET_BITS=64)");

int openForReading(const std::string& path) {
  if (path == "-") {
    // A closed standard input, before any file is opened as descriptor 0.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) fileError(shownName(path, false), errno);
    return STDIN_FILENO;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fileError(path, errno);
  // Opening a directory with O_RDONLY succeeds and only a later read would fail, so it is turned
  // away here with the same EISDIR error.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fileError(path, EISDIR);
  }
  return fd;
}

namespace {

// Values count from 1 and addresses from 0: address 255 gives "value 256 (address 0x0000FF)".
std::string valuePlace(uint64_t address) {
  char text[64];
  std::snprintf(text, sizeof text, "value %llu (address 0x%06llX)", (unsigned long long)address + 1,
                (unsigned long long)address);
  return text;
}

}  // namespace

FileSource::FileSource(const std::string& path) : name_(shownName(path, false)) {
  fd_ = openForReading(path);
  struct stat st {};
  // If fstat fails, the source counts as not regular, and RomTextInput::read holds it to
  // kMaxStreamed.
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

FileSource::~FileSource() {
  // Descriptor 0 stays open, as standard input belongs to the process, not to this object.
  if (fd_ > STDIN_FILENO) ::close(fd_);
}

void FileSource::readFailed(int err) {
  fileError(name_, err);
}

void FileSource::advance() {
  // Looked at before the base class moves on, since the newline is gone afterwards.
  if (peek() == '\n') ++line_;
  FdSource::advance();
}

srecord::input::pointer RomTextInput::create(const std::string& path) {
  return pointer(new RomTextInput(path));
}

bool RomTextInput::read(srecord::record& rec) {
  uint8_t data[srecord::record::max_data_length];
  size_t n = 0;
  const uint64_t limit = source_.regular() ? uint64_t(1) << 32 : kMaxStreamed;
  // The end is tested before the limit, so a regular file of exactly 2^32 values passes and one
  // more is refused. The address is 64 bits wide, so it can reach 2^32 and be compared instead of
  // wrapping to 0.
  while (n < sizeof data && !romtools::atEndOfValues(source_)) {
    uint64_t address = address_ + n;
    if (address >= limit) {
      if (!source_.regular()) beyondBound(source_.name(), limit);
      formatError(filename_and_line() + ": " + valuePlace(address) +
                  " is past the 32-bit address space");
    }
    romtools::ValueToken token = romtools::scanValue(source_);
    if (token.kind != romtools::ValueToken::kNumber)
      formatError(filename_and_line() + ": " + valuePlace(address) + " is not a decimal number");
    if (token.value < 0 || token.value > 255)
      formatError(filename_and_line() + ": " + valuePlace(address) + " is " +
                  std::to_string(token.value) + ", not a byte (0 to 255)");
    data[n++] = uint8_t(token.value);
  }
  if (n == 0) return false;
  rec = srecord::record(srecord::record::type_data, srecord::record::address_t(address_), data, n);
  address_ += n;
  return true;
}

std::string RomTextInput::filename() const {
  return source_.name();
}

std::string RomTextInput::filename_and_line() const {
  return source_.name() + ": " + std::to_string(source_.line());
}

namespace {

// Walks an image (the walk is the library's way through an image in address
// order) collecting its runs.
class RunCollector final : public srecord::memory_walker {
 public:
  explicit RunCollector(std::vector<Run>& runs) : runs_(runs) {}
  void observe(unsigned long address, const void* data, int size) override {
    auto bytes = static_cast<const uint8_t*>(data);
    // The walk ascends, so only the last run can grow: after 16 bytes at 0x100, a block at 0x110
    // joins it, while one at 0x120 would start a new run.
    if (!runs_.empty() && runs_.back().address + runs_.back().bytes.size() == uint64_t(address)) {
      runs_.back().bytes.insert(runs_.back().bytes.end(), bytes, bytes + size);
    } else {
      runs_.push_back({address, std::vector<uint8_t>(bytes, bytes + size)});
    }
  }

 private:
  std::vector<Run>& runs_;
};

}  // namespace

uint64_t imageEnd(const srecord::memory& image) {
  if (image.empty()) return 0;
  uint64_t end = image.get_upper_bound();
  // A 32-bit library's bound of an image that reaches the top address has
  // wrapped round to 0.
  return end == 0 ? uint64_t(1) << 32 : end;
}

std::vector<Run> collectRuns(const srecord::memory& image) {
  std::vector<Run> runs;
  image.walk(srecord::memory_walker::pointer(new RunCollector(runs)));
  return runs;
}

void writeFromZero(const srecord::memory& image, uint32_t end, uint8_t fill, Format::Kind kind,
                   OutputFile& out) {
  std::vector<uint8_t> bytes(end, fill);
  for (const Run& run : collectRuns(image)) {
    if (run.address >= end) break;
    // Cuts a run that crosses the end: with end 0x1000, 32 bytes at 0x0FF0 give 16.
    size_t n = std::min<size_t>(run.bytes.size(), end - run.address);
    std::memcpy(bytes.data() + run.address, run.bytes.data(), n);
  }
  if (kind == Format::kBinary) {
    out.write(bytes.data(), bytes.size());
    return;
  }
  // The text of every byte value, made once by the tools' own writer.
  static const std::vector<std::string> kValueTexts = [] {
    std::vector<std::string> texts(256);
    for (int v = 0; v < 256; ++v) romtools::appendValueText(texts[size_t(v)], v);
    return texts;
  }();
  for (uint8_t b : bytes) out.write(kValueTexts[b].data(), kValueTexts[b].size());
}

}  // namespace romconv
