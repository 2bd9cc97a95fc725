// An input of libsrecord's formats, read once: a child process of romconv
// reads the file and hands it to the library through a pipe, checking it on
// the way (a child, not a thread: the library's stdio reads stay without
// locks), so that a
// read error is a file error of romconv's own (with the operating system's
// reason) and not a format error, and so that a file cut short is found: an
// Intel Hex file without its end-of-file record, or a Motorola S-record file
// with neither a count record (S5, S6) nor a termination record (S7, S8, S9),
// or whose last count record disagrees with its data records. (A count record
// alone is a whole file: srec_cat writes no S9 without a start address.) An
// input that is no regular file (standard input, a pipe, a device) is read up
// to a bound, kMaxStreamed of binary data or kMaxStreamedText of text.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include <string>

#include "romtools/romconv/formats.h"

namespace romconv {

// The most romconv reads of an input that is no regular file.
constexpr uint64_t kMaxStreamed = uint64_t(1) << 24;  // binary, ROM text: the 16 MiB it fills
constexpr uint64_t kMaxStreamedText = kMaxStreamed * 16;  // records: 256 MiB of text

// The error of an input that is no regular file and gives more than `bound`.
[[noreturn]] void beyondBound(const std::string& shown, uint64_t bound);

class CheckedInput {
 public:
  // Opens `path` ("-": standard input) and starts handing it to the library;
  // a failure to open is a file error.
  CheckedInput(const std::string& path, const Format& format);
  // Once the library has read (or failed): the reading stopped and a read
  // error, or an input past the bound, thrown as its error.
  void finish();
  // After finish, when the library found nothing wrong: a file cut short is
  // a format error naming its last line.
  void checkWhole() const;
  ~CheckedInput();
  CheckedInput(const CheckedInput&) = delete;
  CheckedInput& operator=(const CheckedInput&) = delete;

  // What the library is to open: the pipe's end.
  const std::string& libraryPath() const { return libraryPath_; }

 private:
  std::string shown_;
  int pipeRead_ = -1;  // the library's end of the data
  int results_ = -1;   // what the child found, once it has ended
  pid_t child_ = -1;
  uint64_t bound_ = 0;  // 0: a regular file, read to its end
  std::string cut_;  // why the file is not whole, or empty
  std::string libraryPath_;
};

}  // namespace romconv
