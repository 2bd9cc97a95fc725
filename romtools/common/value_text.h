// The ROM image text file: one decimal value per memory byte, each written as
// a blank, the digits and a blank. The value reader serves the file and the
// operator's typed numbers alike.
#pragma once

#include <cstdint>
#include <string>

namespace romtools {

constexpr int kEndOfDataMark = 0x1A;  // ends the readable data wherever it stands

// A character stream for the value reader. peek() gives the next byte (0..255)
// or -1 when the data are exhausted.
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual int peek() = 0;
  virtual void advance() = 0;
};

// One token of the value reader, with its whole value: a token that is no
// number stops at the first character that makes it one (kBad).
struct ValueToken {
  enum Kind { kNone, kNumber, kBad } kind;
  int32_t value;  // the signed value of a kNumber token, within 31 bits
};
ValueToken scanValue(TextSource& in);

// The next value as a signed 16-bit integer (the low 16 bits of the token), or
// 0 when no token follows; stops with error 106 on a token that is not a
// number.
int16_t readValue(TextSource& in);
// True when no further value token follows.
bool atEndOfValues(TextSource& in);

// A source over bytes held in memory.
class StringSource final : public TextSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  int peek() override { return pos_ < data_.size() ? uint8_t(data_[pos_]) : -1; }
  void advance() override {
    if (pos_ < data_.size()) ++pos_;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// A ROM image text file opened for reading. A read failure stops the tool
// with the error number of the failure.
// A source that reads an open file descriptor in blocks. A failed read is
// handed to readFailed, which does not return.
class FdSource : public TextSource {
 public:
  int peek() override;
  void advance() override;

 protected:
  [[noreturn]] virtual void readFailed(int err) = 0;
  int fd_ = -1;

 private:
  char buf_[4096];
  size_t len_ = 0, pos_ = 0;
  bool end_ = false;
};

class RomFileIn final : public FdSource {
 public:
  RomFileIn() = default;
  ~RomFileIn() override;
  RomFileIn(const RomFileIn&) = delete;
  RomFileIn& operator=(const RomFileIn&) = delete;
  // Error number, 0 when opened.
  int open(const std::string& path);
  int close();

 private:
  [[noreturn]] void readFailed(int err) override;
  std::string path_;
};

// A ROM image text file being written; every value goes to the file at once,
// so a failure is seen at the value during which it happens.
class RomFileOut {
 public:
  RomFileOut() = default;
  ~RomFileOut();
  RomFileOut(const RomFileOut&) = delete;
  RomFileOut& operator=(const RomFileOut&) = delete;
  // Creates the file new (an existing one is emptied). Error number, 0 when done.
  int create(const std::string& path);
  int close();
  int write(const std::string& bytes);

 private:
  int fd_ = -1;
  std::string path_;
};

// The bytes of one value: blank, decimal digits, blank.
std::string valueText(int value);
// Appends the bytes of one value to `out`.
void appendValueText(std::string& out, int value);
// Appends one value to the file; error number, 0 when written.
int writeValue(RomFileOut& out, int value);

}  // namespace romtools
