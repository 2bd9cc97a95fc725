// What a program printed on the command line, kept so that a terminal without
// an alternate screen can be given its lines back after a full-screen view
// has drawn over them. Fixed size: nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ConsolePicture {
 public:
  static constexpr size_t kCapacity = 16384;  // the newest bytes are kept

  // Bytes as they went to the terminal.
  void add(const uint8_t* bytes, size_t n);
  void clear() { total_ = 0; }
  // Writes the last `rows` lines again (the bell left out), so that the
  // terminal shows them as it did and its cursor stands where it stood.
  // Only write(2) is used: a signal handler may call it.
  void paint(int fd, int rows) const;

 private:
  uint8_t ring_[kCapacity] = {};
  size_t total_ = 0;  // bytes added so far
};

// The picture of standard output.
ConsolePicture& consolePicture();

}  // namespace platform
