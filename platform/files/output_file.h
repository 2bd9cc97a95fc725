// An output named on a command line: "-" is standard output, any other name
// a file replaced safely (FileReplacement), so an existing file is never left
// half-written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/files/safe_replace.h"

namespace platform {

class OutputFile {
 public:
  OutputFile() = default;
  // An output destroyed uncommitted leaves the old file as it was.
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Each call returns 0 or the reason of the failure, an errno value or
  // kNotReplaceable (replaceErrorText gives its text). The first failure is
  // kept: every later call returns it.
  int open(const char* path);
  int write(const void* data, size_t size);  // buffered
  // A stdio stream onto write(), for writers that take a FILE*; nullptr when
  // it cannot be made (errno tells why). Closed by commit().
  std::FILE* stream();
  // Writes what is buffered and puts the file in place.
  int commit();
  // Drops what was written to a file; the old file stays.
  void abandon();

  bool toStdout() const { return toStdout_; }
  // After commit: the old file had other hard links, which keep its contents.
  bool detachedLinks() const { return file_.detachedLinks(); }
  // For messages: the path as named, or "standard output".
  const char* name() const { return toStdout_ ? "standard output" : path_.c_str(); }

 private:
  int flush();
  int failed(int err);

  std::string path_;
  bool toStdout_ = false;
  bool open_ = false;
  int firstError_ = 0;
  FileReplacement file_;
  std::FILE* stream_ = nullptr;
  std::string buffer_;
};

}  // namespace platform
