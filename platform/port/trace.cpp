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
  linesUsed_ = 0;
  if (vcd_) return openDump(error);
  textFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (textFd_ < 0) {
    error = shownName(path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// A dump is one document: a second run can neither be appended to it nor
// write it at the same time. The lock comes before the file is emptied.
bool Trace::openDump(std::string& error) {
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = shownName(path_) + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    error = shownName(path_) + ": the dump is being written by another run";
    return false;
  }
  if (regular && ::ftruncate(fd, 0) != 0) {
    error = shownName(path_) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    error = shownName(path_) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  return true;
}

void Trace::noteFailure(bool ok) {
  if (!ok && writeErrno_ == 0) writeErrno_ = errno ? errno : EIO;
}

void Trace::flushLines() {
  if (linesUsed_ == 0) return;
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
  int fd = textFd_;
  if (vcd_) {
    if (dumpBegun_) noteFailure(std::fflush(file_) == 0);
    fd = ::fileno(file_);
  } else {
    flushLines();
  }
  // A pipe or a terminal has nothing to sync.
  if (::fdatasync(fd) != 0 && errno != EINVAL && errno != EROFS) noteFailure(false);
  if (writeErrno_ == 0) return true;
  error = shownName(path_) + ": " + std::strerror(writeErrno_);
  writeErrno_ = 0;
  return false;
}

bool Trace::close(std::string& error) {
  if (!enabled()) return true;
  if (vcd_) {
    beginDump();  // a run without accesses still gives a readable dump
    noteFailure(writer_.finish());
    noteFailure(std::fclose(file_) == 0);  // and lets go of the lock
    file_ = nullptr;
  } else {
    flushLines();
    noteFailure(::close(textFd_) == 0);
    textFd_ = -1;
  }
  if (writeErrno_ == 0) return true;
  error = shownName(path_) + ": " + std::strerror(writeErrno_);
  return false;
}

}  // namespace platform
