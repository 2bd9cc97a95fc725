/*
 * Gathers output in a buffer and hands it on to standard output or to file_, which commit() puts
 * in place. Bytes come through write(), directly or from the stdio stream, whose callback calls
 * it. The first error sticks: failed() drops the replacement, and later writes and flushes return
 * that error until open() starts afresh. Bytes already flushed to standard output cannot be taken
 * back.
 */
#include "platform/files/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/write_all.h"

namespace platform {

namespace {

constexpr size_t kBufferSize = 1 << 16;

ssize_t writeToOutput(void* cookie, const char* data, size_t size) {
  int err = static_cast<OutputFile*>(cookie)->write(data, size);
  if (err == 0) return ssize_t(size);
  // A negative result such as kNotReplaceable is no errno value, so stdio gets EIO.
  errno = err > 0 ? err : EIO;
  return -1;
}

}  // namespace

int OutputFile::failed(int err) {
  if (firstError_ == 0) firstError_ = err;
  file_.abandon();
  return firstError_;
}

int OutputFile::open(const char* path) {
  abandon();
  path_ = path;
  toStdout_ = path_ == "-";
  firstError_ = 0;
  buffer_.reserve(kBufferSize);
  if (!toStdout_) {
    if (int err = file_.begin(path)) return failed(err);
  }
  open_ = true;
  return 0;
}

int OutputFile::flush() {
  if (firstError_ != 0) return firstError_;
  int err = toStdout_ ? writeAll(STDOUT_FILENO, buffer_.data(), buffer_.size())
                      : file_.write(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (err == kShortWrite) err = ENOSPC;  // nothing taken: standard output is full
  return err == 0 ? 0 : failed(err);
}

int OutputFile::write(const void* data, size_t size) {
  if (firstError_ != 0) return firstError_;
  if (!open_) return EBADF;
  // With 60000 bytes held, 10000 more flush the 60000 first; a block of 100000 is appended whole
  // and flushed at once below.
  if (buffer_.size() + size > kBufferSize) {
    if (int err = flush()) return err;
  }
  buffer_.append(static_cast<const char*>(data), size);
  return buffer_.size() >= kBufferSize ? flush() : 0;
}

std::FILE* OutputFile::stream() {
  if (stream_ == nullptr) {
    cookie_io_functions_t io{nullptr, writeToOutput, nullptr, nullptr};
    stream_ = fopencookie(this, "w", io);
  }
  return stream_;
}

int OutputFile::commit() {
  if (stream_ != nullptr) {
    // Closing pushes the stream's last bytes through write(), which needs open_ still set, so it
    // comes before the flush.
    std::FILE* s = stream_;
    stream_ = nullptr;
    if (std::fclose(s) != 0 && firstError_ == 0) failed(errno ? errno : EIO);
  }
  if (!open_) return firstError_ != 0 ? firstError_ : EBADF;
  int err = flush();
  open_ = false;
  if (err == 0 && !toStdout_) err = file_.commit();
  return err == 0 ? 0 : failed(err);
}

void OutputFile::abandon() {
  if (stream_ != nullptr) {
    // Its last bytes go nowhere: the output is dropped.
    open_ = false;
    std::fclose(stream_);
    stream_ = nullptr;
  }
  open_ = false;
  buffer_.clear();
  file_.abandon();
}

}  // namespace platform
