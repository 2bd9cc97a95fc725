/*
 * Converts between decimal text and integers, over files or any other TextSource. scanValue does
 * the parsing through peek and advance, and readValue narrows its result to 16 bits. RomFileIn
 * gives FdSource's block buffer a descriptor, while RomFileOut passes its bytes on without a
 * buffer of its own. Opening, closing and writing return error numbers, whereas a failed read or a
 * bad number stops the tool.
 */
#include "romtools/common/value_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/files/write_all.h"
#include "romtools/common/error_stop.h"

namespace romtools {

namespace {

constexpr int64_t kMaxMagnitude = 0x7FFFFFFF;  // a token must fit in 31 bits

// The end mark is left out so that skipping blanks cannot run past it into bytes that are no
// longer data.
bool isSeparator(int c) {
  return c >= 0 && c <= 0x20 && c != kEndOfDataMark;
}
bool endsToken(int c) {
  return c < 0 || c <= 0x20;
}

void skipSeparators(TextSource& in) {
  while (isSeparator(in.peek())) in.advance();
}

}  // namespace

ValueToken scanValue(TextSource& in) {
  skipSeparators(in);
  int c = in.peek();
  if (c < 0 || c == kEndOfDataMark) return {ValueToken::kNone, 0};
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    in.advance();
    c = in.peek();
  }
  int64_t magnitude = 0;
  bool digits = false;
  while (!endsToken(c)) {
    if (c < '0' || c > '9') return {ValueToken::kBad, 0};
    magnitude = magnitude * 10 + (c - '0');
    // Tested after each digit, so the 64-bit product cannot overflow however long the token is:
    // 2147483647 passes, 2147483648 is bad.
    if (magnitude > kMaxMagnitude) return {ValueToken::kBad, 0};
    digits = true;
    in.advance();
    c = in.peek();
  }
  // A sign with nothing after it ends up here.
  if (!digits) return {ValueToken::kBad, 0};
  return {ValueToken::kNumber, int32_t(negative ? -magnitude : magnitude)};
}

int16_t readValue(TextSource& in) {
  ValueToken token = scanValue(in);
  if (token.kind == ValueToken::kBad) stopWithError(kErrBadNumber);
  // Keeps the low 16 bits: 40000 comes back as -25536 and 65536 as 0.
  return int16_t(uint16_t(uint32_t(token.value) & 0xFFFF));
}

bool atEndOfValues(TextSource& in) {
  skipSeparators(in);
  int c = in.peek();
  return c < 0 || c == kEndOfDataMark;
}

namespace {

// Closes `fd` (and forgets it); the error number of a close that fails.
int closeRomFile(int& fd, const std::string& path) {
  int closing = fd;
  // Forgotten before the close, even one that fails, so the destructor's later call finds -1 and
  // does nothing.
  fd = -1;
  if (closing >= 0 && ::close(closing) != 0) return errorNumberFor(errno, path);
  return 0;
}

}  // namespace

RomFileIn::~RomFileIn() {
  (void)close();
}

int RomFileIn::open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return errorNumberFor(errno, path);
  // Linux opens a directory for reading; as a ROM image it is access denied,
  // seen here before any port access rather than at the first value.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return errorNumberFor(EISDIR, path);
  }
  return 0;
}

int RomFileIn::close() {
  return closeRomFile(fd_, path_);
}

void RomFileIn::readFailed(int err) {
  stopWithError(errorNumberFor(err, path_));
}

int FdSource::peek() {
  if (pos_ < len_) return uint8_t(buf_[pos_]);
  if (end_ || fd_ < 0) return -1;
  ssize_t n;
  do {
    n = ::read(fd_, buf_, sizeof buf_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) readFailed(errno);
  pos_ = 0;
  len_ = size_t(n);
  if (n == 0) {
    // The end is remembered, so later peeks return -1 without reading again.
    end_ = true;
    return -1;
  }
  return uint8_t(buf_[0]);
}

void FdSource::advance() {
  // Going through peek refills an empty buffer first and leaves the position alone at the end of
  // the data.
  if (peek() >= 0) ++pos_;
}

RomFileOut::~RomFileOut() {
  (void)close();
}

int RomFileOut::create(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return errorNumberFor(errno, path);
  return 0;
}

int RomFileOut::close() {
  return closeRomFile(fd_, path_);
}

int RomFileOut::write(const std::string& bytes) {
  if (fd_ < 0) return kErrBadHandle;
  // A short write means the disk (or the file size limit) is full.
  int err = platform::writeAll(fd_, bytes.data(), bytes.size(), platform::ShortWrite::IsFull);
  if (err == platform::kShortWrite) return kErrDiskFull;
  return err == 0 ? 0 : errorNumberFor(err, path_);
}

std::string valueText(int value) {
  std::string text;
  appendValueText(text, value);
  return text;
}

void appendValueText(std::string& out, int value) {
  // The longest int, -2147483648, takes 11 characters, so the conversion cannot run out of room.
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out += ' ';
  out.append(digits, end);
  out += ' ';
}

int writeValue(RomFileOut& out, int value) {
  return out.write(valueText(value));
}

}  // namespace romtools
