/*
 * Binds the retry loop of writeAllWith to write(2) on one descriptor.
 */
#include "platform/files/write_all.h"

#include <unistd.h>

namespace platform {

int writeAll(int fd, const void* data, size_t n, ShortWrite shortWrite) {
  return writeAllWith([fd](const uint8_t* p, size_t size) { return ::write(fd, p, size); }, data, n,
                      shortWrite);
}

}  // namespace platform
