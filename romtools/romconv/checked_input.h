// An input of libsrecord's formats, read through once by romconv before the
// library reads it, so that a read error is a file error of romconv's own
// (with the operating system's reason) and not a format error. An input that
// cannot be read twice (standard input or a pipe) is kept in memory for the
// library meanwhile.
#pragma once

#include <string>

#include "romtools/romconv/formats.h"

namespace romconv {

class CheckedInput {
 public:
  // Reads `path` ("-": standard input) through; a failure is a file error.
  CheckedInput(const std::string& path, const Format& format);
  ~CheckedInput();
  CheckedInput(const CheckedInput&) = delete;
  CheckedInput& operator=(const CheckedInput&) = delete;

  // What the library is to open: the path itself, or the copy in memory.
  const std::string& libraryPath() const { return libraryPath_; }

 private:
  int copy_ = -1;
  std::string libraryPath_;
};

}  // namespace romconv
