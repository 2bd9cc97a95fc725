#include "romtools/romconv/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "romtools/romconv/convert_error.h"

namespace romconv {

namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr int kSlots = 2;  // a split writes two outputs at once

// Scratch files in the making, for the signal handler (fixed storage: a
// handler may not allocate).
char pendingScratch[kSlots][PATH_MAX];

int claimSlot(const std::string& scratch) {
  for (int i = 0; i < kSlots; ++i) {
    if (pendingScratch[i][0] == 0 && scratch.size() < PATH_MAX) {
      std::memcpy(pendingScratch[i], scratch.c_str(), scratch.size() + 1);
      return i;
    }
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) pendingScratch[slot][0] = 0;
}

void removePendingOnSignal(int sig) {
  for (auto& path : pendingScratch)
    if (path[0]) ::unlink(path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  buffer_.reserve(kBufferSize);
  if (path_ == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  target_ = path_;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  mode_t mode = newFileMode();
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fileError(path_, EISDIR);
    if (!S_ISREG(st.st_mode)) {
      fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) fileError(path_, errno);
      return;
    }
    // Replacing a file the user may not write would get round its mode.
    if (::access(target_.c_str(), W_OK) != 0) fileError(path_, errno);
    mode = st.st_mode & 07777;
  }
  std::string scratch = directoryOf(target_) + "/." + baseOf(target_) + ".romconv-XXXXXX";
  fd_ = ::mkostemp(scratch.data(), O_CLOEXEC);
  if (fd_ < 0) fileError(path_, errno);
  scratch_ = scratch;
  slot_ = claimSlot(scratch_);
  if (::fchmod(fd_, mode) != 0) fileError(path_, errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  if (!scratch_.empty()) ::unlink(scratch_.c_str());
  releaseSlot(slot_);
}

void OutputFile::write(const void* data, size_t size) {
  if (buffer_.size() + size > kBufferSize) flush();
  if (size >= kBufferSize) {
    buffer_.assign(static_cast<const char*>(data), size);
    flush();
    return;
  }
  buffer_.append(static_cast<const char*>(data), size);
}

void OutputFile::flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fileError(path_, errno);
    if (n == 0) fileError(path_, ENOSPC);
    done += size_t(n);
  }
  buffer_.clear();
}

void OutputFile::commit() {
  flush();
  if (scratch_.empty()) return;  // standard output or a device: written in place
  if (::fsync(fd_) != 0) fileError(path_, errno);
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fileError(path_, errno);
  if (::rename(scratch_.c_str(), target_.c_str()) != 0) fileError(path_, errno);
  scratch_.clear();
  releaseSlot(slot_);
  slot_ = -1;
}

void installOutputSignalHandlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, removePendingOnSignal);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace romconv
