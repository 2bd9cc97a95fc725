#include "romtools/romconv/output_file.h"

#include <unistd.h>

#include "platform/files/write_all.h"
#include "romtools/romconv/convert_error.h"

namespace romconv {

namespace {
constexpr size_t kBufferSize = 1 << 16;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)), toStdout_(path_ == "-") {
  buffer_.reserve(kBufferSize);
  if (!toStdout_) {
    if (int err = file_.begin(path_.c_str())) fail(err);
  }
}

void OutputFile::fail(int err) {
  throw ConvertError{kExitFileError, path_ + ": " + platform::replaceErrorText(err)};
}

void OutputFile::write(const void* data, size_t size) {
  if (buffer_.size() + size > kBufferSize) flush();
  buffer_.append(static_cast<const char*>(data), size);
  if (buffer_.size() >= kBufferSize) flush();
}

void OutputFile::flush() {
  int err = toStdout_ ? platform::writeAll(STDOUT_FILENO, buffer_.data(), buffer_.size())
                      : file_.write(buffer_.data(), buffer_.size());
  buffer_.clear();
  if (err == platform::kShortWrite) err = ENOSPC;
  if (err) fail(err);
}

void OutputFile::commit() {
  flush();
  if (toStdout_) return;
  if (int err = file_.commit()) fail(err);
}

}  // namespace romconv
