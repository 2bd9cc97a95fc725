// Writing a whole buffer: write(2) again after EINTR and after a write that
// took only part of it.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace platform {

// writeAll's result when a write took nothing, or under ShortWrite::IsFull
// a write after a short one took less than it was given and gave no reason.
constexpr int kShortWrite = -1;

enum class ShortWrite {
  Retry,   // write the rest (consoles, pipes, devices)
  IsFull,  // a file: a short write means a full disk or the file size limit,
           // and one more write tells which (ENOSPC or EFBIG; every program
           // ignores SIGXFSZ)
};

// Hands `n` bytes to `write` (called like write(2) without the descriptor)
// until all are taken. 0 when they are, the errno of a failed write, or
// kShortWrite.
template <typename WriteFn>
int writeAllWith(WriteFn&& write, const void* data, size_t n,
                 ShortWrite shortWrite = ShortWrite::Retry) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = write(p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return kShortWrite;
    p += w;
    n -= size_t(w);
    if (n > 0 && shortWrite == ShortWrite::IsFull) {
      do w = write(p, n);
      while (w < 0 && errno == EINTR);
      if (w < 0) return errno;
      return size_t(w) == n ? 0 : kShortWrite;
    }
  }
  return 0;
}

// The same on a file descriptor.
int writeAll(int fd, const void* data, size_t n, ShortWrite shortWrite = ShortWrite::Retry);

}  // namespace platform
