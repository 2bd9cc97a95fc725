#include "romtools/romconv/checked_input.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/files/write_all.h"
#include "romtools/romconv/convert_error.h"
#include "romtools/romconv/rom_text.h"

namespace romconv {

namespace {

int hexValue(const char* text, size_t size, size_t from, size_t digits) {
  if (size < from + digits) return -1;
  int value = 0;
  for (size_t i = from; i < from + digits; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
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
// is looked at (the rest is passed over by memchr); the library checks the
// rest.
class EndRecords {
 public:
  enum Kind { kNone, kIntel, kMotorola };
  explicit EndRecords(Kind kind) : kind_(kind) {}

  void take(const char* data, size_t n) {
    if (kind_ == kNone) return;
    const char* p = data;
    const char* end = data + n;
    while (p < end) {
      if (headSize_ == kHead) {
        auto nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl) return;
        p = nl;
      }
      char c = *p++;
      if (c == '\n')
        endLine();
      else if (headSize_ > 0 || !blank(c))
        head_[headSize_++] = c;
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

// What the reading child reports at its end, followed by `cutSize` bytes of
// why the file is not whole.
struct Findings {
  int readError;      // the errno of a failed read, or 0
  int beyondBound;    // a pipe or device gave more than its bound
  uint32_t cutSize;
};

// The reading child: `fd` read through once, each piece checked and written
// into `data`. It ends at the input's end, on a read error, past the bound
// (0: none), or when the library has closed its end.
[[noreturn]] void feed(int fd, int data, int results, uint64_t bound, EndRecords::Kind kind,
                       const std::string& shown) {
  ::signal(SIGPIPE, SIG_IGN);  // the library's end closed early: EPIPE
  EndRecords ends(kind);
  Findings found{0, 0, 0};
  static char buf[1 << 16];
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      found.readError = errno;
      break;
    }
    if (n == 0) break;
    size_t take = size_t(n);
    if (bound && total + take > bound) {
      found.beyondBound = 1;
      break;
    }
    total += take;
    ends.take(buf, take);
    if (platform::writeAll(data, buf, take) != 0) break;  // the library has stopped
  }
  ::close(data);
  std::string cut = ends.problem(shown);
  found.cutSize = uint32_t(cut.size());
  platform::writeAll(results, &found, sizeof found);
  platform::writeAll(results, cut.data(), cut.size());
  ::_exit(0);
}

}  // namespace

CheckedInput::CheckedInput(const std::string& path, const Format& format)
    : shown_(shownName(path, false)) {
  int fd = openForReading(path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    bound_ = format.kind == Format::kBinary ? kMaxStreamed : kMaxStreamedText;
  int data[2], results[2];
  if (::pipe2(data, O_CLOEXEC) != 0 || ::pipe2(results, O_CLOEXEC) != 0) {
    int err = errno;
    if (fd != STDIN_FILENO) ::close(fd);
    fileError(shown_, err);
  }
  ::fcntl(data[1], F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; the default serves as well
  std::fflush(nullptr);
  child_ = ::fork();
  if (child_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // no reader left behind a romconv that was ended
    ::close(data[0]);
    ::close(results[0]);
    feed(fd, data[1], results[1], bound_, endKind(format), shown_);
  }
  int err = errno;
  if (fd != STDIN_FILENO) ::close(fd);
  ::close(data[1]);
  ::close(results[1]);
  pipeRead_ = data[0];
  results_ = results[0];
  if (child_ < 0) {
    finish();
    fileError(shown_, err);
  }
  libraryPath_ = "/dev/fd/" + std::to_string(pipeRead_);
  ThrowingQuit::instance().nameFile(libraryPath_, shown_);
  // The library's own word on the end of the file, which checkWhole says
  // better (an S-record file without S7..S9 is whole with its count record).
  if (endKind(format) == EndRecords::kIntel)
    ThrowingQuit::instance().dropWarning(shown_, "no end-of-file record");
  if (endKind(format) == EndRecords::kMotorola)
    ThrowingQuit::instance().dropWarning(shown_, "no execution start address record");
}

void CheckedInput::finish() {
  if (pipeRead_ >= 0) ::close(pipeRead_);  // a child still writing stops
  pipeRead_ = -1;
  Findings found{0, 0, 0};
  if (results_ >= 0) {
    std::string said;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(results_, buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      said.append(buf, size_t(n));
    }
    ::close(results_);
    results_ = -1;
    if (said.size() >= sizeof found) {
      std::memcpy(&found, said.data(), sizeof found);
      cut_ = said.substr(sizeof found, found.cutSize);
    }
  }
  if (child_ > 0) {
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  if (found.readError) fileError(shown_, found.readError);
  if (found.beyondBound) beyondBound(shown_, bound_);
}

void beyondBound(const std::string& shown, uint64_t bound) {
  formatError(shown + ": more than " + std::to_string(bound >> 20) + " MiB" +
              (bound == kMaxStreamed ? "" : " of text") +
              " from a pipe or device, the most romconv reads from one");
}

void CheckedInput::checkWhole() const {
  if (!cut_.empty()) formatError(cut_);
}

CheckedInput::~CheckedInput() {
  try {
    finish();
  } catch (const ConvertError&) {
  }
}

}  // namespace romconv
