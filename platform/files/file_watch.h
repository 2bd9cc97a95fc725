// Waiting for the saves of one file, whichever way a program writes it: in
// place, as a new file renamed over it, deleted and made again, through a
// symbolic link, or with a folder of its path moved, re-linked or made
// again. Every folder the name passes through on its way to the file (links
// followed) is watched with inotify for the one name that matters in it,
// and the way is walked again whenever one of those names changes. Where a
// folder of the way lies on a network or FUSE file system, whose writes
// made by another machine give no event, the file is also looked at on a
// clock. Nothing is allocated once open has run.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstdint>

namespace platform {

class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Starts watching `path` (its folders need not exist yet); 0 or the errno
  // of the failure: ENOSPC when no inotify watch is left, EMFILE when no
  // inotify instance is (limitName tells which limit).
  int open(const char* path);

  enum class Wake { Saved, Interrupted };
  // Waits for a change of the file, then until the file exists and has had
  // no change for `settleMs`. While `complete` (may be null) says the still
  // file is not whole yet, waits on for further changes, at most
  // `completeWaitMs` in all. Interrupted when `interruptFd` (-1: none)
  // becomes readable; it is not read here.
  Wake waitForSave(int settleMs, bool (*complete)(const char* path), int completeWaitMs,
                   int interruptFd);

  // The file the name ends at after its links (the name itself when it is
  // no link), as of the last wake.
  const char* target() const { return target_; }

  // The kind of file system ("NFS", "CIFS", "FUSE") for which the file is
  // also looked at on a clock, or nullptr.
  const char* remoteKind() const { return remoteKind_; }
  // The errno of a folder that could not be watched since open (0: none);
  // the file is then looked at on a clock as well.
  int watchError() const { return watchError_; }
  // How often the file is looked at when it is (a fraction of the settle time).
  static int pollMs(int settleMs);

 private:
  static constexpr int kMaxSteps = 64;
  // One name looked up on the way: the folder's watch and the name in it.
  struct Step {
    int wd;
    char name[NAME_MAX + 1];
  };
  // What a look at the file sees; a change of any of it is a change.
  struct Look {
    bool exists;
    dev_t dev;
    ino_t ino;
    off_t size;
    int64_t mtimeNs;
    bool operator==(const Look&) const = default;
  };
  // Walks the way from the name to the file anew, watching each folder on
  // it and letting go of those no longer on it.
  void walk();
  int watchFolder(const char* folder);
  bool watching(int wd) const;
  // True when a queued event concerns the file; reads all that are queued.
  bool drainEvents();
  Look look() const;
  bool polling() const { return remoteKind_ || watchError_; }

  int fd_ = -1;
  char path_[PATH_MAX] = {};
  char target_[PATH_MAX] = {};
  Step steps_[kMaxSteps] = {};
  int stepCount_ = 0;
  int wds_[kMaxSteps] = {};  // the folders watched, each once
  int wdCount_ = 0;
  const char* remoteKind_ = nullptr;
  int watchError_ = 0;
  Look seen_ = {};  // the file as the last look found it
};

// The name of the system limit behind an errno of FileWatch::open or
// watchError ("fs.inotify.max_user_watches"), or nullptr.
const char* watchLimitName(int err);

// Milliseconds on the monotonic clock.
int64_t monotonicMs();

}  // namespace platform
