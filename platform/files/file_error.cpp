#include "platform/files/file_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files/path_parts.h"
#include "platform/files/safe_replace.h"

namespace platform {

namespace {

bool directoryOfNameMissing(const char* path) {
  size_t folder = folderLength(path);
  if (folder <= 1) return false;  // no folder, or the root, which is there
  size_t n = folder - 1;          // without its slash
  char dir[PATH_MAX];
  if (n >= sizeof dir) return true;
  std::memcpy(dir, path, n);
  dir[n] = 0;
  struct stat st;
  return ::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode);
}

// A link that leads into a missing folder is a missing path too.
bool directoryOfPathMissing(const char* path) {
  if (directoryOfNameMissing(path)) return true;
  char target[PATH_MAX];
  return followLinks(path, target) == 0 && std::strcmp(target, path) != 0 &&
         directoryOfNameMissing(target);
}

}  // namespace

FileError classifyFileError(int err, const char* path) {
  switch (err) {
    case ENOENT:
      return path && directoryOfPathMissing(path) ? FileError::PathNotFound
                                                  : FileError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:  // DOS answers a path it cannot take with "Path not found"
    case ELOOP:
      return FileError::PathNotFound;
    case EMFILE:
    case ENFILE:
      return FileError::TooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return FileError::AccessDenied;
    case EBADF:
      return FileError::BadHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::DiskFull;
    default:
      return FileError::Other;
  }
}

}  // namespace platform
