// What the file-reading fuzz targets share: a scratch directory that is gone
// when the run ends (on disk or in memory), and input files kept in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

// Makes a fresh directory in $TMPDIR (else /tmp) and changes into it; the
// directory and all it holds are removed when the program exits. Relative
// paths among the fuzzer's arguments (inputs, corpus directories, artifact
// prefix, dictionary) are made absolute first, so they keep naming the same
// files; libFuzzer allows no change of the program's own path, so -fork and
// -jobs need the program named by an absolute path.
void enterScratchDir(const char* prefix, int* argc, char*** argv);
// The same, on a file system in memory (/dev/shm) where there is one, for a
// target whose every run writes and syncs files; else as enterScratchDir.
void enterMemoryScratchDir(const char* prefix, int* argc, char*** argv);

// A file in memory (memfd): each input replaces its contents, and the path
// opens it like any file.
class MemoryFile {
 public:
  MemoryFile();
  void set(const uint8_t* data, size_t size);
  const char* path() const { return path_; }

 private:
  int fd_;
  char path_[32];
};

}  // namespace fuzzsupport
