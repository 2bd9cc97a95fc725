// Failed file operations as a DOS program reports them: each Linux error
// falls into one of the classes that have a DOS error code. The programs map
// the class to their own numbers.
#pragma once

namespace platform {

enum class FileError {
  FileNotFound,
  PathNotFound,  // also a missing directory on the way to the file
  TooManyFiles,
  AccessDenied,
  BadHandle,
  DiskFull,
  Other,  // no DOS counterpart (EIO among them)
};
// The classes in the order above index a program's table of numbers.
constexpr int kFileErrorCount = int(FileError::Other) + 1;

// The class of the Linux error `err` from an operation on `path` (null or
// empty when no path is known); a missing file tells apart a missing
// directory of the path. Allocates nothing.
FileError classifyFileError(int err, const char* path);

}  // namespace platform
