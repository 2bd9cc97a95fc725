// An output of romconv being written: a file replaced through the kit's safe
// replacement (a scratch file renamed over the old one once complete, so an
// existing file is never left half-written), or standard output for "-".
#pragma once

#include <cstddef>
#include <string>

#include "platform/files/safe_replace.h"

namespace romconv {

class OutputFile {
 public:
  // Opens the output; a failure is a file error naming `path`.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, size_t size);  // buffered
  // Writes what is buffered and puts the file in place. An output that is
  // destroyed uncommitted leaves the old file as it was.
  void commit();
  const std::string& path() const { return path_; }
  // After commit: the old file had other hard links, which keep its contents.
  bool detachedLinks() const { return file_.detachedLinks(); }

 private:
  void flush();
  [[noreturn]] void fail(int err);

  std::string path_;  // as the user named it
  bool toStdout_;
  platform::FileReplacement file_;
  std::string buffer_;
};

}  // namespace romconv
