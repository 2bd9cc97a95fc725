#include "platform/terminal/console_picture.h"

#include "platform/files/write_all.h"

namespace platform {

namespace {
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kLineFeed = 0x0A;
}  // namespace

void ConsolePicture::add(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) ring_[(total_ + i) % kCapacity] = bytes[i];
  total_ += n;
}

void ConsolePicture::paint(int fd, int rows) const {
  if (rows < 1) rows = 1;
  size_t kept = total_ < kCapacity ? total_ : kCapacity;
  // Back from the end to the line break above the first row shown.
  size_t start = total_ - kept;
  int breaks = 0;
  for (size_t i = total_; i > total_ - kept; --i) {
    if (ring_[(i - 1) % kCapacity] == kLineFeed && ++breaks == rows) {
      start = i;
      break;
    }
  }
  uint8_t block[512];
  size_t used = 0;
  for (size_t i = start; i < total_; ++i) {
    uint8_t b = ring_[i % kCapacity];
    if (b == kBell) continue;
    block[used++] = b;
    if (used == sizeof block) {
      if (writeAll(fd, block, used) != 0) return;
      used = 0;
    }
  }
  if (used > 0) (void)writeAll(fd, block, used);
}

namespace {
ConsolePicture picture;  // constant-initialised: ready for a signal handler at any time
}  // namespace

ConsolePicture& consolePicture() {
  return picture;
}

}  // namespace platform
