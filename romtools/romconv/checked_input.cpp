#include "romtools/romconv/checked_input.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files/write_all.h"
#include "romtools/romconv/convert_error.h"
#include "romtools/romconv/rom_text.h"

namespace romconv {

namespace {

constexpr size_t kChunk = 1 << 16;

// Reads `fd` to its end, from `offset` when it is not negative (without
// moving the file's position), else from where it stands; `take` gets each
// piece. The errno of a failed read, or 0.
template <typename Take>
int readThrough(int fd, off_t offset, Take take) {
  char buf[kChunk];
  for (;;) {
    ssize_t n = offset >= 0 ? ::pread(fd, buf, sizeof buf, offset) : ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (int err = take(buf, size_t(n))) return err;
    if (offset >= 0) offset += n;
  }
}

int hexValue(const std::string& text, size_t from, size_t digits) {
  if (text.size() < from + digits) return -1;
  int value = 0;
  for (size_t i = from; i < from + digits; ++i) {
    char c = text[i];
    int d = std::isdigit(uint8_t(c))    ? c - '0'
            : std::isxdigit(uint8_t(c)) ? (c | 0x20) - 'a' + 10
                                        : -1;
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// Follows the records of an Intel Hex or Motorola S-record file line by line
// and tells at the end whether the file is whole. Only the start of each line
// is looked at; the library checks the rest.
class EndRecords {
 public:
  enum Kind { kNone, kIntel, kMotorola };
  explicit EndRecords(Kind kind) : kind_(kind) {}

  void take(const char* data, size_t n) {
    if (kind_ == kNone) return;
    for (size_t i = 0; i < n; ++i) {
      char c = data[i];
      if (c == '\n') {
        endLine();
      } else if (!std::isspace(uint8_t(c)) || !head_.empty()) {
        if (head_.size() < kHead) head_ += c;
      }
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
    if (head_.empty()) return;
    if (!ended_) lastLine_ = line_;
    if (kind_ == kIntel && head_[0] == ':' && hexValue(head_, 7, 2) == 1) {
      ended_ = true;  // the library reads no further
    } else if (kind_ == kMotorola && head_[0] == 'S' && head_.size() > 1) {
      char type = head_[1];
      if (type >= '1' && type <= '3') ++dataRecords_;
      if (type == '7' || type == '8' || type == '9') terminated_ = true;
      if (type == '5' || type == '6') {
        size_t digits = type == '5' ? 4 : 6;
        int value = hexValue(head_, 4, digits);
        if (value >= 0) {
          count_ = unsigned(value);
          countMask_ = (1u << (4 * digits)) - 1;
          countLine_ = line_;
        }
      }
    }
    head_.clear();
  }

  Kind kind_;
  std::string head_;  // the first characters of the line being read
  unsigned long line_ = 0, lastLine_ = 0;
  bool ended_ = false, terminated_ = false;
  unsigned long dataRecords_ = 0, countLine_ = 0;
  unsigned count_ = 0, countMask_ = 0;
};

EndRecords::Kind endKind(const Format& format) {
  if (std::strcmp(format.name, "intel") == 0) return EndRecords::kIntel;
  if (std::strcmp(format.name, "motorola") == 0) return EndRecords::kMotorola;
  return EndRecords::kNone;
}

}  // namespace

CheckedInput::CheckedInput(const std::string& path, const Format& format) {
  std::string shown = shownName(path, false);
  EndRecords ends(endKind(format));
  int fd = openForReading(path);
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  off_t at = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
  regular = regular && at >= 0;
  int err = 0;
  if (regular) {
    // Read twice: by this check, then by the library from the same place.
    err = readThrough(fd, at, [&ends](const char* data, size_t n) {
      ends.take(data, n);
      return 0;
    });
    libraryPath_ = path;
  } else {
    copy_ = ::memfd_create("romconv-input", MFD_CLOEXEC);
    if (copy_ < 0) {
      err = errno;
    } else {
      err = readThrough(fd, -1, [this, &ends](const char* data, size_t n) {
        ends.take(data, n);
        int e = platform::writeAll(copy_, data, n);
        return e == platform::kShortWrite ? ENOMEM : e;
      });
      libraryPath_ = "/dev/fd/" + std::to_string(copy_);
      ThrowingQuit::instance().nameFile(libraryPath_, shown);
    }
  }
  if (fd != STDIN_FILENO) ::close(fd);
  if (err) {
    if (copy_ >= 0) ::close(copy_);
    copy_ = -1;
    fileError(shown, err);
  }
  cut_ = ends.problem(shown);
  // The library's own word on the end of the file, which checkWhole says
  // better (an S-record file without S7..S9 is whole with its count record).
  if (endKind(format) == EndRecords::kIntel)
    ThrowingQuit::instance().dropWarning(shown, "no end-of-file record");
  if (endKind(format) == EndRecords::kMotorola)
    ThrowingQuit::instance().dropWarning(shown, "no execution start address record");
}

void CheckedInput::checkWhole() const {
  if (!cut_.empty()) formatError(cut_);
}

CheckedInput::~CheckedInput() {
  if (copy_ >= 0) ::close(copy_);
}

}  // namespace romconv
