// Waiting for the saves of one file, whichever way a program writes it: in
// place, as a new file renamed over it, deleted and made again, or through a
// symbolic link. The folders are watched (inotify), not the file's inode:
// the folder of the name as given and the folder of the file its links end
// at. Nothing is allocated once open has run.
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

  // Starts watching `path`; 0 or the errno of the failure (a folder that
  // does not exist, no inotify instance left).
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

 private:
  struct Watched {
    int wd = -1;
    char folder[PATH_MAX] = {};
    const char* name = nullptr;  // the file's name inside the folder
  };
  // Follows the links anew and watches the folder they end in.
  void watchTarget();
  // Watches again a folder whose watch was dropped (moved, or gone and made again).
  void rewatch();
  // True when a queued event concerns the file; reads all that are queued.
  bool drainEvents();
  bool concerns(int wd, const char* name) const;

  int fd_ = -1;
  char path_[PATH_MAX] = {};
  char target_[PATH_MAX] = {};
  Watched given_;  // the folder of the name as given
  Watched final_;  // the folder of the file the links end at
};

// Milliseconds on the monotonic clock.
int64_t monotonicMs();

}  // namespace platform
