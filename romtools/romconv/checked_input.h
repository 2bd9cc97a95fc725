// An input of libsrecord's formats, read through once by romconv before the
// library reads it, so that a read error is a file error of romconv's own
// (with the operating system's reason) and not a format error, and so that a
// file cut short is found: an Intel Hex file without its end-of-file record,
// or a Motorola S-record file with neither a count record (S5, S6) nor a
// termination record (S7, S8, S9), or whose last count record disagrees with
// its data records. (A count record alone is a whole file: srec_cat writes no
// S9 without a start address.) An input that cannot be read twice (standard
// input or a pipe) is kept in memory for the library meanwhile.
#pragma once

#include <string>

#include "romtools/romconv/formats.h"

namespace romconv {

class CheckedInput {
 public:
  // Reads `path` ("-": standard input) through; a failure is a file error.
  CheckedInput(const std::string& path, const Format& format);
  // After the library has read it: a file cut short is a format error naming
  // its last line.
  void checkWhole() const;
  ~CheckedInput();
  CheckedInput(const CheckedInput&) = delete;
  CheckedInput& operator=(const CheckedInput&) = delete;

  // What the library is to open: the path itself, or the copy in memory.
  const std::string& libraryPath() const { return libraryPath_; }

 private:
  int copy_ = -1;
  std::string libraryPath_;
  std::string cut_;  // why the file is not whole, or empty
};

}  // namespace romconv
