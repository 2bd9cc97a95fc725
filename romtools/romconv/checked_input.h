// An input of libsrecord's formats, read once: the library reads it as its
// standard input, a stream whose reads are romconv's own, and each piece is
// checked as it goes by, so that a read error is a file error of romconv's
// own (with the operating system's reason) and not a format error, and so
// that a file cut short is found: an Intel Hex file without its end-of-file
// record, or a Motorola S-record file with neither a count record (S5, S6)
// nor a termination record (S7, S8, S9), or whose last count record disagrees
// with its data records. (A count record alone is a whole file: srec_cat
// writes no S9 without a start address.) An input that is no regular file
// (standard input, a pipe, a device) is read up to a bound, kMaxStreamed of
// binary data or kMaxStreamedText of text.
#pragma once

#include <srecord/input.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "romtools/romconv/formats.h"

namespace romconv {

// The most romconv reads of an input that is no regular file.
constexpr uint64_t kMaxStreamed = uint64_t(1) << 24;      // binary, ROM text: the 16 MiB it fills
constexpr uint64_t kMaxStreamedText = kMaxStreamed * 16;  // records: 256 MiB of text

// The error of an input that is no regular file and gives more than `bound`.
[[noreturn]] void beyondBound(const std::string& shown, uint64_t bound);

class EndRecords;

class CheckedInput {
 public:
  // Opens `path` ("-": standard input); a failure is a file error.
  CheckedInput(const std::string& path, const Format& format);
  // The library's reader of the input (once).
  srecord::input::pointer libraryInput();
  // Once the library has read (or failed): a read error, or an input past
  // the bound, thrown as its error.
  void finish();
  // After finish, when the library found nothing wrong: a file cut short is
  // a format error naming its last line.
  void checkWhole() const;
  ~CheckedInput();
  CheckedInput(const CheckedInput&) = delete;
  CheckedInput& operator=(const CheckedInput&) = delete;

 private:
  static ssize_t readPiece(void* self, char* buf, size_t size);

  std::string shown_;
  const Format& format_;
  int fd_ = -1;
  uint64_t bound_ = 0;  // 0: a regular file, read to its end
  uint64_t total_ = 0;
  std::unique_ptr<EndRecords> ends_;
  int readError_ = 0;
  bool beyondBound_ = false;
};

}  // namespace romconv
