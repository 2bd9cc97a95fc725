#include "romtools/romconv/checked_input.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "romtools/romconv/convert_error.h"
#include "romtools/romconv/rom_text.h"

namespace romconv {

namespace {

int hexValue(const char* text, size_t size, size_t from, size_t digits) {
  if (size < from + digits) return -1;
  int value = 0;
  for (size_t i = from; i < from + digits; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'                     ? c - '0'
            : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                     : -1;
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Follows the records of an Intel Hex or Motorola S-record file line by line
// and tells at the end whether the file is whole. Only the start of each line
// is looked at (memchr finds the line ends); the library checks the rest.
class EndRecords {
 public:
  enum Kind { kNone, kIntel, kMotorola };
  explicit EndRecords(Kind kind) : kind_(kind) {}

  void take(const char* data, size_t n) {
    if (kind_ == kNone) return;
    const char* p = data;
    const char* end = data + n;
    while (p < end) {
      auto nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      const char* lineEnd = nl ? nl : end;
      if (headSize_ == 0)
        while (p < lineEnd && blank(*p)) ++p;  // the blanks before a record
      size_t part = std::min(kHead - headSize_, size_t(lineEnd - p));
      std::memcpy(head_ + headSize_, p, part);
      headSize_ += part;
      if (!nl) return;
      endLine();
      p = nl + 1;
    }
  }

  // Why the file is not whole, or empty when it is.
  std::string problem(const std::string& shown) {
    endLine();
    std::string at = shown + ": " + std::to_string(lastLine_ ? lastLine_ : 1) + ": ";
    if (kind_ == kIntel && !ended_) return at + "no end-of-file record: the file is cut short";
    if (kind_ != kMotorola) return {};
    if (countLine_ == 0 && !terminated_)
      return at +
             "neither a count record (S5, S6) nor a termination record (S7, S8, S9): the file "
             "is cut short";
    if (countLine_ != 0 && count_ != (dataRecords_ & countMask_))
      return at + "the count record of line " + std::to_string(countLine_) + " counts " +
             std::to_string(count_) + " data records, the file has " +
             std::to_string(dataRecords_) + ": the file is cut short or joined";
    return {};
  }

 private:
  static constexpr size_t kHead = 10;  // "S6" or ":LL", length, address, type

  void endLine() {
    ++line_;
    if (headSize_ == 0) return;
    if (!ended_) lastLine_ = line_;
    if (kind_ == kIntel && head_[0] == ':' && hexValue(head_, headSize_, 7, 2) == 1) {
      ended_ = true;  // the library reads no further
    } else if (kind_ == kMotorola && head_[0] == 'S' && headSize_ > 1) {
      char type = head_[1];
      if (type >= '1' && type <= '3') ++dataRecords_;
      if (type == '7' || type == '8' || type == '9') terminated_ = true;
      if (type == '5' || type == '6') {
        size_t digits = type == '5' ? 4 : 6;
        int value = hexValue(head_, headSize_, 4, digits);
        if (value >= 0) {
          count_ = uint32_t(value);
          countMask_ = (uint32_t(1) << (4 * digits)) - 1;
          countLine_ = line_;
        }
      }
    }
    headSize_ = 0;
  }

  Kind kind_;
  char head_[kHead];  // the first characters of the line being read
  size_t headSize_ = 0;
  uint64_t line_ = 0, lastLine_ = 0;
  bool ended_ = false, terminated_ = false;
  uint64_t dataRecords_ = 0, countLine_ = 0;
  uint32_t count_ = 0, countMask_ = 0;
};

namespace {

EndRecords::Kind endKind(const Format& format) {
  if (std::strcmp(format.name, "intel") == 0) return EndRecords::kIntel;
  if (std::strcmp(format.name, "motorola") == 0) return EndRecords::kMotorola;
  return EndRecords::kNone;
}

}  // namespace

CheckedInput::CheckedInput(const std::string& path, const Format& format)
    : shown_(shownName(path, false)),
      format_(format),
      ends_(std::make_unique<EndRecords>(endKind(format))) {
  fd_ = openForReading(path);
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
    bound_ = format.kind == Format::kBinary ? kMaxStreamed : kMaxStreamedText;
  // The library's own word on the end of the file, which checkWhole says
  // better (an S-record file without S7..S9 is whole with its count record).
  if (endKind(format) == EndRecords::kIntel)
    ThrowingQuit::instance().dropWarning(shown_, "no end-of-file record");
  if (endKind(format) == EndRecords::kMotorola)
    ThrowingQuit::instance().dropWarning(shown_, "no execution start address record");
}

srecord::input::pointer CheckedInput::libraryInput() {
  cookie_io_functions_t io{&CheckedInput::readPiece, nullptr, nullptr, nullptr};
  FILE* stream = ::fopencookie(this, "r", io);
  if (!stream) fileError(shown_, errno);
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
  ::__fsetlocking(stream, FSETLOCKING_BYCALLER);  // one thread: getc without a lock
  // The library takes its standard input when it is made, and closes it when
  // it is destroyed.
  FILE* saved = stdin;
  stdin = stream;
  srecord::input::pointer in;
  try {
    in = format_.openInput("-");
  } catch (...) {
    stdin = saved;
    throw;
  }
  stdin = saved;
  return in;
}

// The library's reads: a piece of the file, checked. A read error or the
// bound ends the input for the library; finish tells why.
ssize_t CheckedInput::readPiece(void* cookie, char* buf, size_t size) {
  auto self = static_cast<CheckedInput*>(cookie);
  // The library names its standard input so; it is this file.
  ThrowingQuit::instance().nameFile("standard input", self->shown_);
  if (self->readError_ || self->beyondBound_) return 0;
  ssize_t n;
  while ((n = ::read(self->fd_, buf, size)) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    self->readError_ = errno;
    return 0;
  }
  if (self->bound_ && self->total_ + uint64_t(n) > self->bound_) {
    self->beyondBound_ = true;
    return 0;
  }
  self->total_ += uint64_t(n);
  self->ends_->take(buf, size_t(n));
  return n;
}

void CheckedInput::finish() {
  if (fd_ > STDIN_FILENO) ::close(fd_);
  fd_ = -1;
  if (readError_) fileError(shown_, readError_);
  if (beyondBound_) beyondBound(shown_, bound_);
}

void beyondBound(const std::string& shown, uint64_t bound) {
  formatError(shown + ": more than " + std::to_string(bound >> 20) + " MiB" +
              (bound == kMaxStreamed ? "" : " of text") +
              " from a pipe or device, the most romconv reads from one");
}

void CheckedInput::checkWhole() const {
  std::string cut = ends_->problem(shown_);
  if (!cut.empty()) formatError(cut);
}

CheckedInput::~CheckedInput() {
  if (fd_ > STDIN_FILENO) ::close(fd_);
}

}  // namespace romconv
