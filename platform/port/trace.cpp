#include "platform/port/trace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/quoted_name.h"
#include "platform/files/write_all.h"
#include "platform/port/trace_line.h"

namespace platform {

namespace {

constexpr const char* kVcdEnding = ".vcd";

// True for a file name that asks for a Value Change Dump.
bool isVcdName(const std::string& path) {
  size_t n = std::strlen(kVcdEnding);
  return path.size() > n && path.compare(path.size() - n, n, kVcdEnding) == 0;
}

}  // namespace

Trace::~Trace() {
  close();
}

bool Trace::openFromEnv(const char* var, std::string& error) {
  const char* path = std::getenv(var);
  if (!path || !*path) return true;
  return open(path, error);
}

bool Trace::open(const std::string& path, std::string& error) {
  close();
  vcd_ = isVcdName(path);
  path_ = path;
  writeErrno_ = 0;
  dumpBegun_ = false;
  reopened_ = false;
  linesUsed_ = 0;
  if (vcd_) return openDump(error);
  // A file made here is taken away again by abandon(), as if never opened.
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  textFd_ = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  placeholder_ = textFd_ >= 0;
  if (textFd_ < 0 && errno == EEXIST) textFd_ = ::open(path.c_str(), flags | O_CREAT, 0666);
  if (textFd_ < 0) {
    error = shownName(path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// A dump is one document: a second run can neither be appended to it nor
// write it at the same time. The old dump is locked before the new one is
// begun, and stays whole until the new one replaces it; where there is none,
// an empty file made for the lock stands in for it until then.
bool Trace::openDump(std::string& error) {
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    placeholder_ = fd >= 0;
  }
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);  // a device or a pipe is written in place, unlocked
    fd = -1;
  }
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    placeholder_ = false;
    error = shownName(path_) + ": the dump is being written by another run";
    return false;
  }
  lockFd_ = fd;
  if (int err = dump_.open(path_.c_str())) {
    error = shownName(path_) + ": " + replaceErrorText(err);
    abandon();
    return false;
  }
  file_ = dump_.stream();
  if (!file_) {
    error = shownName(path_) + ": " + std::strerror(errno);
    abandon();
    return false;
  }
  return true;
}

void Trace::noteFailure(bool ok) {
  if (!ok && writeErrno_ == 0) writeErrno_ = errno ? errno : EIO;
}

void Trace::flushLines() {
  if (linesUsed_ == 0) return;
  placeholder_ = false;  // it holds lines now
  int err = writeAll(textFd_, lines_, linesUsed_);
  linesUsed_ = 0;
  if (err == kShortWrite) err = ENOSPC;
  if (err != 0 && writeErrno_ == 0) writeErrno_ = err;
}

void Trace::beginDump() {
  if (dumpBegun_) return;
  dumpBegun_ = true;
  noteFailure(writer_.begin(file_, setup_));
}

uint64_t Trace::usSinceOrigin(uint64_t nowNs) const {
  return nowNs >= originNs_ ? (nowNs - originNs_) / 1000u : 0;
}

void Trace::markOrigin(uint64_t nowNs) {
  if (haveOrigin_) return;
  haveOrigin_ = true;
  originNs_ = nowNs;
}

void Trace::record(uint64_t nowNs, int port, Reg reg, bool write, uint8_t value) {
  if (!enabled()) return;
  uint64_t us = usSinceOrigin(nowNs);
  if (vcd_) {
    beginDump();
    noteFailure(writer_.record(us, port, reg, write, value));
    return;
  }
  char line[kTraceLineSize];
  size_t n = formatTraceLine({us, port, reg, write, value}, line);
  line[n++] = '\n';  // over the NUL
  if (linesUsed_ + n > sizeof lines_) flushLines();
  std::memcpy(lines_ + linesUsed_, line, n);
  linesUsed_ += n;
}

void Trace::recordFailure(uint64_t nowNs, int port, Reg reg) {
  if (!file_ || !vcd_) return;
  beginDump();
  noteFailure(writer_.recordFailure(usSinceOrigin(nowNs), port, reg));
}

bool Trace::flush(std::string& error) {
  if (!enabled()) return true;
  if (vcd_) {
    // A dump is one document: the one so far is put in place whole (it is
    // synced before it replaces the old file), and what follows is a new
    // one that replaces it in turn, as a second run's would.
    if (dumpBegun_) {
      std::string why;
      bool ok = close(why);
      reopened_ = true;
      writeErrno_ = 0;  // told here; the new dump starts afresh
      std::string reopen;
      if (!openDump(reopen) && ok) {
        error = reopen;
        return false;
      }
      dumpBegun_ = false;
      if (!ok) {
        error = why;
        return false;
      }
    }
    return true;
  }
  flushLines();
  // A pipe or a terminal has nothing to sync.
  if (::fdatasync(textFd_) != 0 && errno != EINVAL && errno != EROFS) noteFailure(false);
  if (writeErrno_ == 0) return true;
  error = shownName(path_) + ": " + std::strerror(writeErrno_);
  writeErrno_ = 0;
  return false;
}

bool Trace::close(std::string& error) {
  if (!enabled()) return true;
  if (vcd_ && reopened_ && !dumpBegun_) {
    abandon();  // nothing since the last flush: its dump (or the old file) stays
    return true;
  }
  if (vcd_) {
    beginDump();  // a run without accesses still gives a readable dump
    noteFailure(writer_.finish());
    file_ = nullptr;  // closed by the commit
    if (writeErrno_ == 0) {
      int err = dump_.commit();
      if (err != 0) writeErrno_ = err;
      placeholder_ = placeholder_ && err != 0;  // replaced by the whole dump
    }
    abandon();  // an incomplete dump is dropped; the lock let go
  } else {
    flushLines();
    placeholder_ = false;
    noteFailure(::close(textFd_) == 0);
    textFd_ = -1;
  }
  if (writeErrno_ == 0) return true;
  error = shownName(path_) + ": " + replaceErrorText(writeErrno_);
  return false;
}

void Trace::abandon() {
  dump_.abandon();
  file_ = nullptr;
  if (placeholder_) ::unlink(path_.c_str());  // still the empty file made at open
  placeholder_ = false;
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  if (textFd_ >= 0) ::close(textFd_);
  textFd_ = -1;
  linesUsed_ = 0;
}

}  // namespace platform
