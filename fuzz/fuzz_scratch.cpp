/*
 * Moves the process into a fresh temporary directory and feeds inputs through an in-memory file.
 * Arguments are made absolute before the working directory changes, since relative ones would then
 * name other files. An exit hook removes the tree through the path kept in scratchPath.
 */
#include "fuzz/fuzz_scratch.h"

#include <ftw.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzzsupport {

namespace {

std::string scratchPath;

// Returning 0 keeps the walk going even when an entry can't be removed.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

void removeScratchDir() {
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
  // doesn't follow symbolic links.
  if (!scratchPath.empty()) ::nftw(scratchPath.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

constexpr const char kMemoryDir[] = "/dev/shm";

// "-flag=value" flags whose value is a path.
constexpr const char* kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict="};

// The argument with a relative path in it made absolute (kept for the run).
char* absoluteArgument(char* arg, const std::string& cwd) {
  size_t valueAt = 0;
  if (arg[0] == '-') {
    for (const char* flag : kPathFlags) {
      size_t n = std::strlen(flag);
      if (std::strncmp(arg, flag, n) == 0) valueAt = n;
    }
    if (valueAt == 0) return arg;
  }
  if (arg[valueAt] == '/' || arg[valueAt] == 0) return arg;
  // In /w, -dict=a.txt becomes -dict=/w/a.txt: valueAt is 6, the length of the flag.
  std::string full = std::string(arg, valueAt) + cwd + "/" + (arg + valueAt);
  return ::strdup(full.c_str());
}

void enterDir(const char* parent, const char* prefix, int* argc, char*** argv) {
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) fail("getcwd");
  for (int i = 1; i < *argc; ++i) (*argv)[i] = absoluteArgument((*argv)[i], cwd);
  std::string tmpl = std::string(parent) + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) fail("mkdtemp");
  scratchPath = tmpl;
  std::atexit(removeScratchDir);
  if (::chdir(scratchPath.c_str()) != 0) fail("chdir");
}

}  // namespace

void enterScratchDir(const char* prefix, int* argc, char*** argv) {
  const char* tmp = std::getenv("TMPDIR");
  enterDir(tmp && *tmp ? tmp : "/tmp", prefix, argc, argv);
}

void enterMemoryScratchDir(const char* prefix, int* argc, char*** argv) {
  struct statfs fs;
  if (::statfs(kMemoryDir, &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::access(kMemoryDir, W_OK) == 0)
    enterDir(kMemoryDir, prefix, argc, argv);
  else
    enterScratchDir(prefix, argc, argv);
}

MemoryFile::MemoryFile() {
  fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd_ < 0) fail("memfd_create");
  std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
}

void MemoryFile::set(const uint8_t* data, size_t size) {
  // Without this a shorter input would keep the tail of a longer one before it.
  if (::ftruncate(fd_, 0) != 0) fail("ftruncate");
  size_t done = 0;
  while (done < size) {
    // pwrite may take fewer bytes than asked, so the loop goes on from done.
    ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(done));
    if (n <= 0) fail("pwrite");
    done += size_t(n);
  }
}

}  // namespace fuzzsupport
