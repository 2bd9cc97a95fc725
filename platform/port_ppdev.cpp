/*
 * Reaches a parallel port through the Linux ppdev driver, with one ioctl per register access.
 * openPpdevPort opens and claims the device, then hands the descriptor to a PpdevPort, which holds
 * the claim until it is destroyed.
 */
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/port_backends.h"

namespace platform {

namespace {

class PpdevPort final : public Port {
 public:
  // Takes ownership of fd, which must already be claimed.
  explicit PpdevPort(int fd) : fd_(fd) {}
  ~PpdevPort() override {
    ioctl(fd_, PPRELEASE);
    ::close(fd_);
  }
  void writeData(uint8_t v) override {
    unsigned char b = v;
    ioctl(fd_, PPWDATA, &b);
  }
  uint8_t readStatus() override {
    unsigned char b = 0;
    ioctl(fd_, PPRSTATUS, &b);
    return b;
  }
  void writeControl(uint8_t v) override {
    unsigned char b = v;
    ioctl(fd_, PPWCONTROL, &b);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Port> openPpdevPort(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (ioctl(fd, PPCLAIM) < 0) {
    // The message is built before close, which may change errno.
    error = path + ": cannot claim the port: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PpdevPort>(fd);
}

}  // namespace platform
