// An output of romconv being written. A named file is written to a scratch
// file in its directory and renamed over it once complete, so an existing
// file is never left half-written; "-" is standard output. A file behind a
// symbolic link is the one replaced; a device or pipe is written in place.
// (The kit's common safe-replace routine can take this over once it exists.)
#pragma once

#include <cstddef>
#include <string>

namespace romconv {

class OutputFile {
 public:
  // Opens the output; a failure is a file error naming `path`.
  explicit OutputFile(std::string path);
  // Removes the scratch file of an output that was not committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const void* data, size_t size);
  // Writes what is buffered, flushes it to the disk and puts the file in place.
  void commit();
  const std::string& path() const { return path_; }

 private:
  void flush();

  std::string path_;     // as the user named it
  std::string target_;   // the file replaced
  std::string scratch_;  // empty when written in place
  int fd_ = -1;
  int slot_ = -1;  // in the list of scratch files removed on a signal
  std::string buffer_;
};

// Removes unfinished scratch files when SIGINT, SIGTERM or SIGHUP ends the
// program, and lets a write beyond the file size limit fail as a write error.
void installOutputSignalHandlers();

}  // namespace romconv
