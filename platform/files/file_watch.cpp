#include "platform/files/file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/path_parts.h"
#include "platform/files/safe_replace.h"
#include "platform/time/monotonic.h"

namespace platform {

namespace {

// Every way a save can touch a name in a folder, and the folder itself going.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR;
constexpr int kRewatchMs = 1000;  // how often a lost folder is looked for again

// Splits `path` into `folder` ("." when it names none) and returns its last
// component, which points into `path`.
const char* splitPath(const char* path, char* folder) {
  size_t length = folderLength(path);
  if (length == 0) {
    std::strcpy(folder, ".");
    return path;
  }
  size_t n = length == 1 ? 1 : length - 1;  // "/name" lies in "/"
  std::memcpy(folder, path, n);
  folder[n] = 0;
  return path + length;
}

}  // namespace

int64_t monotonicMs() {
  return int64_t(monotonicNs() / kNsPerMs);
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

int FileWatch::open(const char* path) {
  size_t n = std::strlen(path);
  if (n == 0) return ENOENT;
  if (n >= sizeof path_) return ENAMETOOLONG;
  std::memcpy(path_, path, n + 1);
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return errno;
  given_.name = splitPath(path_, given_.folder);
  given_.wd = ::inotify_add_watch(fd_, given_.folder, kFolderEvents);
  if (given_.wd < 0) return errno;
  watchTarget();
  return 0;
}

void FileWatch::watchTarget() {
  if (followLinks(path_, target_) != 0) std::strcpy(target_, path_);
  char folder[PATH_MAX];
  const char* name = splitPath(target_, folder);
  if (final_.wd >= 0 && std::strcmp(folder, final_.folder) == 0) {
    final_.name = name;
    return;
  }
  // A watch of the same folder is the given name's watch: inotify hands out
  // one descriptor per folder, so it is removed only when it is ours alone.
  if (final_.wd >= 0 && final_.wd != given_.wd) ::inotify_rm_watch(fd_, final_.wd);
  std::strcpy(final_.folder, folder);
  final_.name = name;
  final_.wd = ::inotify_add_watch(fd_, final_.folder, kFolderEvents);
}

void FileWatch::rewatch() {
  if (given_.wd < 0) given_.wd = ::inotify_add_watch(fd_, given_.folder, kFolderEvents);
  if (final_.wd < 0) watchTarget();
}

bool FileWatch::concerns(int wd, const char* name) const {
  return (wd == given_.wd && std::strcmp(name, given_.name) == 0) ||
         (wd == final_.wd && std::strcmp(name, final_.name) == 0);
}

bool FileWatch::drainEvents() {
  bool relevant = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: all read
    for (char* p = buffer; p < buffer + got;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_IGNORED) {
        if (ev->wd == given_.wd) given_.wd = -1;
        if (ev->wd == final_.wd) final_.wd = -1;
        relevant = true;  // the folder went: so did the file
      } else if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
        relevant = true;
      } else if (ev->len > 0 && concerns(ev->wd, ev->name)) {
        relevant = true;
      }
    }
  }
  return relevant;
}

FileWatch::Wake FileWatch::waitForSave(int settleMs, bool (*complete)(const char*),
                                       int completeWaitMs, int interruptFd) {
  bool changed = false;
  int64_t lastChange = 0, checkAt = 0;
  for (;;) {
    int64_t now = monotonicMs();
    int timeout = changed ? int(std::max<int64_t>(0, checkAt - now)) : -1;
    bool lost = given_.wd < 0 || final_.wd < 0;
    if (lost) timeout = timeout < 0 ? kRewatchMs : std::min(timeout, kRewatchMs);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    int ready = ::poll(fds, interruptFd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return Wake::Interrupted;  // nothing left to wait on
    if (interruptFd >= 0 && fds[1].revents) return Wake::Interrupted;
    if ((fds[0].revents & POLLIN) && drainEvents()) {
      changed = true;
      lastChange = monotonicMs();
      checkAt = lastChange + settleMs;
    }
    if (lost) rewatch();
    now = monotonicMs();
    if (!changed || now < checkAt) continue;
    watchTarget();  // a link may point elsewhere now
    struct stat st;
    if (::stat(target_, &st) != 0) {
      changed = false;  // deleted: the save is not over until it is back
      continue;
    }
    if (!complete || complete(target_) || now >= lastChange + completeWaitMs) return Wake::Saved;
    checkAt = lastChange + completeWaitMs;  // unless a further change comes first
  }
}

}  // namespace platform
