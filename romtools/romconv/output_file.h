// An output of romconv being written: platform::OutputFile ("-" or a file
// replaced safely), whose failures are file errors naming the output.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files/output_file.h"

namespace romconv {

class OutputFile {
 public:
  // Opens the output; a failure is a file error naming `path`.
  explicit OutputFile(std::string path);

  void write(const void* data, size_t size);  // buffered
  // Writes what is buffered and puts the file in place. An output that is
  // destroyed uncommitted leaves the old file as it was.
  void commit();
  const std::string& path() const { return path_; }
  // After commit: the old file had other hard links, which keep its contents.
  bool detachedLinks() const { return file_.detachedLinks(); }

 private:
  void check(int err);

  std::string path_;  // as the user named it
  platform::OutputFile file_;
};

}  // namespace romconv
