/*
 * Finds the first two names of a run that lead to one file. Each name is turned into an identity,
 * device and inode for an existing file or else a normalized path, and the identities are compared
 * pair by pair.
 */
#include "platform/files/same_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/files/safe_replace.h"

namespace platform {

namespace {

struct Identity {
  bool exists = false;
  bool shared = false;  // a character device
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;  // absolute, for a file not made yet
};

Identity identify(const std::string& name) {
  Identity id;
  char target[PATH_MAX];
  // Links that cannot be followed, such as a loop, leave the name as given.
  std::string file = followLinks(name.c_str(), target) == 0 ? target : name;
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    id.exists = true;
    id.shared = S_ISCHR(st.st_mode);
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
  }
  // Not made yet: its folder, links and all, and its name in it.
  namespace fs = std::filesystem;
  std::error_code ec;
  // Run in /w with no such file yet, "./out.bin" and "out.bin" both come to /w/out.bin.
  fs::path p = fs::absolute(file, ec).lexically_normal();
  fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
  id.path = ((ec ? p.parent_path() : folder) / p.filename()).string();
  return id;
}

bool same(const Identity& a, const Identity& b) {
  if (a.exists != b.exists) return false;
  if (a.exists) return !a.shared && a.dev == b.dev && a.ino == b.ino;
  return a.path == b.path;
}

}  // namespace

std::string sameFileMessage(const std::vector<RunFile>& files) {
  std::vector<Identity> ids;
  for (const RunFile& f : files) ids.push_back(identify(f.path));
  // The lowest first position wins: a match of files 0 and 3 is reported before one of 1 and 2.
  for (size_t i = 0; i < ids.size(); ++i) {
    for (size_t j = i + 1; j < ids.size(); ++j)
      if (same(ids[i], ids[j]))
        return files[i].what + " and " + files[j].what + " are the same file";
  }
  return "";
}

}  // namespace platform
