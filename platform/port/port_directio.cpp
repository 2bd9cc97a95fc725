/*
 * Drives a parallel port by x86 port instructions from user space, where ioperm has opened three
 * consecutive I/O addresses. The opener checks the address and gets the permission before it
 * creates the port object, whose destructor gives the permission back.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files/quoted_name.h"
#include "platform/port/port_backends.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define HAVE_DIRECT_IO 1
#endif

namespace platform {

#ifdef HAVE_DIRECT_IO
namespace {

class DirectIoPort final : public Port {
 public:
  explicit DirectIoPort(unsigned base) : base_(base) {}
  ~DirectIoPort() override { ioperm(base_, 3, 0); }
  void writeData(uint8_t v) override { outb(v, base_); }
  uint8_t readStatus() override { return inb(base_ + 1); }
  void writeControl(uint8_t v) override { outb(v, base_ + 2); }

 private:
  unsigned base_;
};

}  // namespace
#endif

std::unique_ptr<Port> openDirectIoPort(const std::string& name, const PortOpening&,
                                       std::string& error) {
  const char* text = name.c_str() + 3;  // after "io:"
  char* end = nullptr;
  errno = 0;
  unsigned long base = std::strtoul(text, &end, 0);
  // Accepts hex, octal or decimal text, which must be used up to its end. The upper limit keeps
  // base+2 within 16 bits: 0xFFFC reaches 0xFFFE.
  if (!*text || *end || errno || base == 0 || base > 0xFFFC) {
    error = platform::shownName(name) + ": not a port address";
    return nullptr;
  }
#ifdef HAVE_DIRECT_IO
  if (ioperm(base, 3, 1) < 0) {
    error = platform::shownName(name) + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<DirectIoPort>(unsigned(base));
#else
  error = platform::shownName(name) + ": direct port access needs an x86 processor";
  return nullptr;
#endif
}

}  // namespace platform
