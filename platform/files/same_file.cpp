#include "platform/files/same_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files/safe_replace.h"

namespace platform {

namespace {

// The resolved folder of `path` into `out` (PATH_MAX bytes), and where its
// last part begins. False when the folder cannot be resolved.
bool folderOf(const char* path, char* out, const char*& base) {
  const char* slash = std::strrchr(path, '/');
  base = slash ? slash + 1 : path;
  char dir[PATH_MAX];
  if (!slash) {
    std::strcpy(dir, ".");
  } else {
    size_t n = slash == path ? 1 : size_t(slash - path);  // "/f" is in "/"
    std::memcpy(dir, path, n);
    dir[n] = 0;
  }
  return ::realpath(dir, out) != nullptr;
}

}  // namespace

bool sameFile(const char* a, const char* b) {
  char ta[PATH_MAX], tb[PATH_MAX];
  if (followLinks(a, ta) != 0 || followLinks(b, tb) != 0) return false;
  struct stat sa, sb;
  bool hasA = ::stat(ta, &sa) == 0, hasB = ::stat(tb, &sb) == 0;
  if (hasA || hasB) return hasA && hasB && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  char da[PATH_MAX], db[PATH_MAX];
  const char *baseA, *baseB;
  if (!folderOf(ta, da, baseA) || !folderOf(tb, db, baseB)) return false;
  return std::strcmp(baseA, baseB) == 0 && std::strcmp(da, db) == 0;
}

}  // namespace platform
