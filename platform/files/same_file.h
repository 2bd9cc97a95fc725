// Two names of one run that stand for the same file: a trace written over
// the memory file it traces, say. Such a run is refused before it opens
// anything for writing.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct RunFile {
  std::string what;  // how the message names it: "ROMTOOLS_TRACE mem.vcd"
  std::string path;  // the file's name as given
};

// "A and B are the same file" for the first two of `files` that are one
// file: the same device and inode once symbolic links are followed, or, for
// a file not made yet, the same absolute path (links followed as far as
// they go, "." and ".." taken out). A character device such as /dev/null is
// never counted: any number of writers may share it. "" when there are none.
std::string sameFileMessage(const std::vector<RunFile>& files);

}  // namespace platform
