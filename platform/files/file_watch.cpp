#include "platform/files/file_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/time/monotonic.h"

namespace platform {

namespace {

// Every way a save can touch a name in a folder, and the folder itself going.
constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                   IN_ONLYDIR;
// A name made, removed or renamed may stand for another file or folder now.
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
constexpr int kMaxLinks = 40;  // as many as the kernel follows
constexpr int kMinPollMs = 10;

// File systems whose files may be written by another machine, which gives
// no inotify event here (statfs f_type).
struct RemoteFs {
  uint32_t magic;
  const char* kind;
};
constexpr RemoteFs kRemoteFs[] = {
    {0x6969, "NFS"},      {0x517B, "CIFS"},      // smbfs
    {0xFF534D42, "CIFS"}, {0xFE534D42, "CIFS"},  // cifs, smb3
    {0x65735546, "FUSE"},                        // sshfs, bindfs, ...
};

const char* remoteKindOf(const char* folder) {
  struct statfs fs;
  if (::statfs(folder, &fs) != 0) return nullptr;
  for (const RemoteFs& r : kRemoteFs)
    if (uint32_t(fs.f_type) == r.magic) return r.kind;
  return nullptr;
}

// `folder` + "/" + the `n` bytes of `name` into `out` (PATH_MAX); false when too long.
bool join(char* out, const char* folder, const char* name, size_t n) {
  size_t f = std::strlen(folder);
  bool slash = f > 0 && folder[f - 1] != '/';
  if (f + slash + n >= PATH_MAX) return false;
  std::memmove(out, folder, f);
  if (slash) out[f++] = '/';
  std::memcpy(out + f, name, n);
  out[f + n] = 0;
  return true;
}

}  // namespace

int64_t monotonicMs() {
  return int64_t(monotonicNs() / kNsPerMs);
}

const char* watchLimitName(int err) {
  if (err == ENOSPC) return "fs.inotify.max_user_watches";
  if (err == EMFILE) return "fs.inotify.max_user_instances";
  return nullptr;
}

int FileWatch::pollMs(int settleMs) {
  return std::max(kMinPollMs, settleMs / 3);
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
  walk();
  if (watchError_ == ENOSPC) return ENOSPC;
  seen_ = look();
  return 0;
}

bool FileWatch::watching(int wd) const {
  return std::find(wds_, wds_ + wdCount_, wd) != wds_ + wdCount_;
}

int FileWatch::watchFolder(const char* folder) {
  int wd = ::inotify_add_watch(fd_, folder, kFolderEvents);
  if (wd < 0) {
    // A folder gone meanwhile is an event of the folder above it.
    if (errno != ENOENT && errno != ENOTDIR) watchError_ = errno;
    return -1;
  }
  if (!watching(wd)) {
    wds_[wdCount_++] = wd;
    if (!remoteKind_) remoteKind_ = remoteKindOf(folder);
  }
  return wd;
}

void FileWatch::walk() {
  int old[kMaxSteps];
  int oldCount = wdCount_;
  std::copy(wds_, wds_ + wdCount_, old);
  wdCount_ = 0;
  stepCount_ = 0;
  remoteKind_ = nullptr;

  char folder[PATH_MAX];  // where the way stands, links taken out
  char todo[PATH_MAX];    // the rest of the way
  char full[PATH_MAX];
  std::strcpy(todo, path_);
  std::strcpy(folder, path_[0] == '/' ? "/" : ".");
  std::strcpy(target_, path_);
  const char* p = todo;
  int links = 0;
  for (;;) {
    while (*p == '/') ++p;
    if (!*p) {  // the name ends at a folder
      std::strcpy(target_, folder);
      break;
    }
    const char* end = std::strchr(p, '/');
    if (!end) end = p + std::strlen(p);
    size_t n = size_t(end - p);
    bool last = end[std::strspn(end, "/")] == 0;
    if (n == 1 && *p == '.') {
      p = end;
      continue;
    }
    if (n > NAME_MAX || !join(full, folder, p, n)) break;
    if (!(n == 2 && p[0] == '.' && p[1] == '.')) {
      if (stepCount_ == kMaxSteps) {  // the rest is looked at on the clock
        watchError_ = ELOOP;
        break;
      }
      Step& s = steps_[stepCount_++];
      s.wd = watchFolder(folder);
      std::memcpy(s.name, p, n);
      s.name[n] = 0;
    }
    struct stat st;
    if (::lstat(full, &st) != 0) {  // not there (yet): its making is the last step's event
      std::snprintf(target_, sizeof target_, "%s%s", full, end);
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      char link[PATH_MAX];
      ssize_t got = ::readlink(full, link, sizeof link - 1);
      if (got <= 0 || ++links > kMaxLinks) {
        std::strcpy(target_, full);
        break;
      }
      link[got] = 0;
      char next[PATH_MAX];
      if (size_t(std::snprintf(next, sizeof next, "%s%s", link, end)) >= sizeof next) {
        std::strcpy(target_, full);
        break;
      }
      std::strcpy(todo, next);
      p = todo;
      if (link[0] == '/') std::strcpy(folder, "/");
      continue;
    }
    if (last) {
      std::strcpy(target_, full);
      break;
    }
    std::strcpy(folder, full);
    p = end;
  }
  // Folders no longer on the way are let go of; their last events are not ours.
  for (int i = 0; i < oldCount; ++i)
    if (!watching(old[i])) ::inotify_rm_watch(fd_, old[i]);
}

bool FileWatch::drainEvents() {
  bool relevant = false, again = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: all read
    for (char* p = buffer; p < buffer + got;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        relevant = again = true;
        continue;
      }
      if (!watching(ev->wd)) continue;  // a folder let go of
      if (ev->mask & kFolderGone) {     // a folder of the way moved or removed
        relevant = again = true;
        continue;
      }
      if (ev->len == 0) continue;
      for (int i = 0; i < stepCount_; ++i) {
        const Step& s = steps_[i];
        if (s.wd != ev->wd || std::strcmp(s.name, ev->name) != 0) continue;
        if (ev->mask & kNameEvents) {
          relevant = again = true;
        } else if (i == stepCount_ - 1) {
          relevant = true;  // the file itself written
        }
      }
    }
  }
  if (again) walk();
  return relevant;
}

FileWatch::Look FileWatch::look() const {
  // Asked of the server itself: NFS and FUSE answer a plain stat from a
  // cache that may hold the file as it was a second ago or more.
  struct statx sx;
  if (::statx(AT_FDCWD, path_, AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &sx) == 0)
    return {true, makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino, off_t(sx.stx_size),
            int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec};
  if (errno != ENOSYS) return {};
  struct stat st;
  if (::stat(path_, &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size,
          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FileWatch::Wake FileWatch::waitForSave(int settleMs, bool (*complete)(const char*),
                                       int completeWaitMs, int interruptFd) {
  bool changed = false;
  int64_t lastChange = 0, checkAt = 0;
  for (;;) {
    int64_t now = monotonicMs();
    int timeout = changed ? int(std::max<int64_t>(0, checkAt - now)) : -1;
    if (polling()) timeout = timeout < 0 ? pollMs(settleMs) : std::min(timeout, pollMs(settleMs));
    pollfd fds[2] = {{fd_, POLLIN, 0}, {interruptFd, POLLIN, 0}};
    int ready = ::poll(fds, interruptFd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return Wake::Interrupted;  // nothing left to wait on
    if (interruptFd >= 0 && fds[1].revents) return Wake::Interrupted;
    bool saw = (fds[0].revents & POLLIN) && drainEvents();
    if (polling()) {
      Look l = look();
      if (!(l == seen_)) {
        seen_ = l;
        saw = true;
        walk();  // a link may point elsewhere now
      }
    }
    if (saw) {
      changed = true;
      lastChange = monotonicMs();
      checkAt = lastChange + settleMs;
    }
    now = monotonicMs();
    if (!changed || now < checkAt) continue;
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
