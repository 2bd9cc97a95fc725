#include "platform/files/safe_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/path_parts.h"
#include "platform/files/write_all.h"
#include "platform/signals/deadly_signals.h"

namespace platform {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links in a path
constexpr const char kScratchEnd[] = ".new";

// The scratch files being written, for removeScratchFiles(). A slot holds the
// path inside its FileReplacement while the scratch file may exist.
constexpr int kSlots = 8;
std::atomic<const char*> registry[kSlots];

bool enlist(const char* scratch) {
  for (auto& slot : registry) {
    const char* none = nullptr;
    if (slot.compare_exchange_strong(none, scratch)) return true;
  }
  return false;
}

void delist(const char* scratch) {
  for (auto& slot : registry) {
    const char* mine = scratch;
    slot.compare_exchange_strong(mine, nullptr);
  }
}

// Whether the file `st` is the scratch file of a replacement under way, under
// whatever spelling of its folder that replacement uses.
bool enlisted(const struct stat& st) {
  for (auto& slot : registry) {
    const char* p = slot.load();
    struct stat mine;
    if (p != nullptr && ::lstat(p, &mine) == 0 && mine.st_dev == st.st_dev &&
        mine.st_ino == st.st_ino)
      return true;
  }
  return false;
}

bool copyText(char* to, size_t room, const char* from, size_t n) {
  if (n >= room) return false;
  std::memcpy(to, from, n);
  to[n] = 0;
  return true;
}

}  // namespace

int followLinks(const char* path, char* out) {
  if (!copyText(out, PATH_MAX, path, std::strlen(path))) return ENAMETOOLONG;
  for (int i = 0; i <= kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(out, &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    char link[PATH_MAX];
    ssize_t n = ::readlink(out, link, sizeof link);
    if (n < 0) return errno;
    if (size_t(n) >= sizeof link) return ENAMETOOLONG;
    link[n] = 0;
    size_t keep = link[0] == '/' ? 0 : folderLength(out);  // relative to the link's folder
    if (keep + size_t(n) >= PATH_MAX) return ENAMETOOLONG;
    std::memmove(out + keep, link, size_t(n) + 1);
  }
  return ELOOP;
}

namespace {

// A scratch name of this kind: "." + base + "." + pid + ".new". Returns the
// pid, or 0 when `name` is none.
long scratchPid(const char* name, const char* base) {
  size_t baseLen = std::strlen(base);
  if (name[0] != '.' || std::strncmp(name + 1, base, baseLen) != 0 || name[1 + baseLen] != '.')
    return 0;
  const char* digits = name + 2 + baseLen;
  char* end = nullptr;
  long pid = std::strtol(digits, &end, 10);
  if (end == digits || *digits < '0' || *digits > '9' || std::strcmp(end, kScratchEnd) != 0)
    return 0;
  return pid;
}

// Removes the scratch files of `base` that processes now gone left in `dir`.
void removeStaleScratch(const char* dir, const char* base) {
  int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  alignas(8) char entries[4096];
  for (;;) {
    ssize_t n = ::getdents64(dfd, entries, sizeof entries);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<struct dirent64*>(entries + at);
      at += e->d_reclen;
      long pid = scratchPid(e->d_name, base);
      if (pid <= 0 || pid != long(pid_t(pid))) continue;
      bool mine = pid == long(::getpid());  // else a dead process of this pid left it
      if (!mine && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
        continue;  // its process still runs (or is another user's)
      struct stat st;
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        continue;
      if (!mine || !enlisted(st)) ::unlinkat(dfd, e->d_name, 0);
    }
  }
  ::close(dfd);
}

}  // namespace

const char* replaceErrorText(int err) {
  if (err == kNotReplaceable) return "a block device or a socket is not replaced";
  return std::strerror(err);
}

int FileReplacement::fail(int err) {
  abandon();
  return err;
}

int FileReplacement::begin(const char* path) {
  abandon();
  detachedLinks_ = false;
  if (int err = followLinks(path, target_)) return err;
  struct stat st;
  hadOld_ = ::stat(target_, &st) == 0;
  if (!hadOld_ && errno != ENOENT) return errno;
  if (hadOld_) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) return kNotReplaceable;
    // A pipe must not stop the test for a file that may not be written.
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_NONBLOCK : 0);
    int fd = ::open(target_, flags);
    if (fd < 0) return errno;
    if (!S_ISREG(st.st_mode)) {
      // A character device or a pipe takes the bytes as they come.
      inPlace_ = true;
      fd_ = fd;
      return 0;
    }
    ::close(fd);
    old_ = st;
  }
  size_t dirLen = folderLength(target_);
  char dir[PATH_MAX];
  copyText(dir, sizeof dir, dirLen ? target_ : "./", dirLen ? dirLen : 2);
  int n = std::snprintf(scratch_, sizeof scratch_, "%.*s.%s.%ld%s", int(dirLen), target_,
                        target_ + dirLen, long(::getpid()), kScratchEnd);
  if (n < 0 || size_t(n) >= sizeof scratch_) return ENAMETOOLONG;
  removeStaleScratch(dir, target_ + dirLen);
  // Listed before it exists, so that no signal can come between.
  setDeadlyAction(DeadlyAction::RemoveScratchFiles, removeScratchFiles);
  if (!enlist(scratch_)) return EMFILE;
  mode_t mode = hadOld_ ? (old_.st_mode & 0777) : 0666;
  int fd = ::open(scratch_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    int err = errno;
    delist(scratch_);
    return err;
  }
  fd_ = fd;
  return 0;
}

int FileReplacement::write(const void* data, size_t size) {
  if (fd_ < 0) return EBADF;
  int err = writeAll(fd_, data, size, inPlace_ ? ShortWrite::Retry : ShortWrite::IsFull);
  if (err == kShortWrite) err = ENOSPC;  // the disk took less than it was given
  return err == 0 ? 0 : fail(err);
}

int FileReplacement::flush() {
  if (fd_ < 0) return EBADF;
  int fd = fd_;
  if (inPlace_) {
    fd_ = -1;
    inPlace_ = false;
    return ::close(fd) == 0 ? 0 : errno;
  }
  if (hadOld_) {
    // Owner and group first: a change of owner clears the set-id bits.
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != old_.st_uid || now.st_gid != old_.st_gid)) {
      // Only root may give a file away; anyone may keep a group of their own.
      // When neither works the file stays the writer's.
      if (::fchown(fd, old_.st_uid, old_.st_gid) != 0 &&
          ::fchown(fd, uid_t(-1), old_.st_gid) != 0) {
      }
    }
    if (::fchmod(fd, old_.st_mode & 07777) != 0) return fail(errno);
  }
  if (::fsync(fd) != 0) return fail(errno);
  fd_ = -1;
  flushed_ = true;
  if (::close(fd) != 0) return fail(errno);
  return 0;
}

int FileReplacement::install() {
  if (!flushed_) return fd_ < 0 ? 0 : EBADF;  // a device or pipe: written already
  if (::rename(scratch_, target_) != 0) return fail(errno);
  delist(scratch_);
  flushed_ = false;
  detachedLinks_ = hadOld_ && old_.st_nlink > 1;
  // The rename itself on disk.
  size_t dirLen = folderLength(target_);
  char dir[PATH_MAX];
  copyText(dir, sizeof dir, dirLen ? target_ : ".", dirLen ? dirLen : 1);
  int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;  // a folder that may be written but not read
  int err = ::fsync(dfd) != 0 && errno != EINVAL ? errno : 0;
  ::close(dfd);
  return err;
}

int FileReplacement::install(const char* keepOldAs) {
  keptOld_ = false;
  if (!flushed_ || !hadOld_) return install();
  size_t dirLen = folderLength(target_);
  char backup[PATH_MAX];
  char linked[PATH_MAX];  // a second name of the old file until the new one is in place
  int n = std::snprintf(backup, sizeof backup, "%.*s%s", int(dirLen), target_, keepOldAs);
  int m = std::snprintf(linked, sizeof linked, "%.*s.%s.%ld%s", int(dirLen), target_, keepOldAs,
                        long(::getpid()), kScratchEnd);
  if (n < 0 || size_t(n) >= sizeof backup || m < 0 || size_t(m) >= sizeof linked)
    return fail(ENAMETOOLONG);
  if (!enlist(linked)) return fail(EMFILE);
  ::unlink(linked);  // left by an earlier run of this pid
  if (::link(target_, linked) != 0) {
    int err = errno;
    delist(linked);
    // A file system without hard links: the old file is renamed aside first.
    if (err != EPERM && err != EXDEV && err != EMLINK && err != ENOTSUP) return fail(err);
    if (::rename(target_, backup) != 0) return fail(errno);
    keptOld_ = true;
    int ierr = install();
    if (ierr != 0) ::rename(backup, target_);
    return ierr;
  }
  if (int err = install()) {
    ::unlink(linked);
    delist(linked);
    return err;
  }
  int err = ::rename(linked, backup) == 0 ? 0 : errno;
  if (err != 0) ::unlink(linked);
  delist(linked);
  keptOld_ = err == 0;
  return err;
}

void FileReplacement::abandon() {
  bool scratchMade = !inPlace_ && (fd_ >= 0 || flushed_);
  if (fd_ >= 0) ::close(fd_);
  if (scratchMade) {
    ::unlink(scratch_);
    delist(scratch_);
  }
  fd_ = -1;
  flushed_ = false;
  inPlace_ = false;
}

int replaceFile(const char* path, const void* data, size_t size) {
  FileReplacement r;
  if (int err = r.begin(path)) return err;
  if (int err = r.write(data, size)) return err;
  return r.commit();
}

void removeScratchFiles() {
  for (auto& slot : registry) {
    const char* p = slot.load();
    if (p != nullptr) ::unlink(p);
  }
}

}  // namespace platform
