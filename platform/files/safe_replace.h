// Replacing a file without ever losing it: the new contents go to a scratch
// file beside it (created exclusively, with the old file's owner, group and
// mode), which is flushed to disk and then renamed over it.
//
// - Symbolic links are followed: the file linked to is replaced, and a link
//   to a file not made yet creates that file.
// - A character device or a pipe is written in place, never renamed over; a
//   block device or a socket is refused (kNotReplaceable).
// - An existing file that may not be written is refused (EACCES), as DOS
//   refuses a read-only file.
// - An old file with other hard links is detached from them: they keep the
//   old contents (detachedLinks() tells, for the programs' note).
// - The scratch file is removed on every failure, by the handler of the
//   deadly signals (platform/signals/deadly_signals.h), and, when its process
//   died without that, by the next replacement of the same file.
//
// Nothing here allocates: paths live in fixed buffers of the object.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstddef>

namespace platform {

// Result of a block device or a socket as target: neither written nor replaced.
constexpr int kNotReplaceable = -2;  // apart from writeAll's kShortWrite

// The text for a result of the calls below (an errno value or kNotReplaceable).
const char* replaceErrorText(int err);
// The note after a replacement that detached other hard links.
constexpr const char* kDetachedLinksNote =
    "note: replaced by a new file; its other hard links keep the old contents";

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { abandon(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Each call returns 0 or the reason of the failure (an errno value, or
  // kNotReplaceable). After a failure the old file is as it was.
  int begin(const char* path);
  int write(const void* data, size_t size);  // all of it; a disk that takes less is ENOSPC
  int flush();                               // on disk, with the old owner, group and mode
  int install();                             // renamed over the old file
  // As install, and the old file, when there was one, then bears the name
  // `keepOldAs` in its folder; an earlier file of that name is replaced only
  // once the new file is in place. keptOld() tells whether it was kept.
  int install(const char* keepOldAs);
  bool keptOld() const { return keptOld_; }
  int commit() {
    int err = flush();
    return err != 0 ? err : install();
  }
  // Drops the new contents; the old file stays. Does nothing when idle.
  void abandon();

  bool active() const { return fd_ >= 0 || flushed_; }
  // After install: the file replaced had other hard links, which keep the
  // old contents.
  bool detachedLinks() const { return detachedLinks_; }
  // The file replaced, links followed.
  const char* target() const { return target_; }
  const char* scratch() const { return scratch_; }

 private:
  int fail(int err);

  int fd_ = -1;
  bool flushed_ = false;
  bool inPlace_ = false;
  bool hadOld_ = false;
  bool keptOld_ = false;
  bool detachedLinks_ = false;
  struct stat old_ {};
  char target_[PATH_MAX] = {};
  char scratch_[PATH_MAX] = {};
};

// Follows symbolic links from `path` to the file they end at (which may not
// exist yet) and leaves its path in `out` (PATH_MAX bytes). 0 or an errno
// value (ELOOP, ENAMETOOLONG, or the error of looking at a link).
int followLinks(const char* path, char* out);

// The whole replacement in one call.
int replaceFile(const char* path, const void* data, size_t size);

// Removes the scratch files of the replacements under way. Async-signal-safe:
// the action of the deadly signals that the first replacement registers.
void removeScratchFiles();

}  // namespace platform
