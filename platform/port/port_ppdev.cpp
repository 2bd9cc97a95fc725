/*
 * Drives a parallel port through Linux's ppdev device: opening claims the port, a register access
 * is one ioctl, and release() gives up the claim and closes the descriptor. The ioctls go through
 * request(), which turns the outcome into 0 or an errno value. The first access that fails is
 * reported and sets failed_, after which accesses no longer reach the device.
 */
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/quoted_name.h"
#include "platform/port/port_backends.h"

namespace platform {

namespace {

int systemIoctl(int fd, unsigned long request, void* arg) {
  return ::ioctl(fd, request, arg);
}

PpdevIoctl ppdevIoctl = systemIoctl;

// One ppdev request; 0 or the system's error.
int request(int fd, unsigned long what, void* arg) {
  int r;
  do {
    // A signal can interrupt the call before it is done, so EINTR repeats it and isn't taken for a
    // port failure.
    r = ppdevIoctl(fd, what, arg);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

class PpdevPort final : public Port {
 public:
  PpdevPort(int fd, const std::string& path) : fd_(fd), path_(path) {}
  ~PpdevPort() override {
    std::string ignored;
    release(ignored);
  }
  void writeData(uint8_t v) override {
    unsigned char b = v;
    access(PPWDATA, &b, "write the data register");
  }
  uint8_t readStatus() override {
    unsigned char b = 0;
    // A failed read gives 0, which a port can also deliver; only failed() tells them apart.
    return access(PPRSTATUS, &b, "read the status register") ? b : 0;
  }
  void writeControl(uint8_t v) override {
    unsigned char b = v;
    access(PPWCONTROL, &b, "write the control register");
  }
  bool failed() const override { return failed_; }
  bool release(std::string& error) override {
    if (fd_ < 0) return true;
    int err = request(fd_, PPRELEASE, nullptr);
    ::close(fd_);
    // Makes a second release() do nothing, so the destructor is harmless after an explicit one.
    fd_ = -1;
    if (err == 0) return true;
    error = platform::shownName(path_) + ": cannot release the port: " + std::strerror(err);
    return false;
  }

 private:
  bool access(unsigned long what, unsigned char* value, const char* name) {
    if (failed_) return false;  // a port that failed is left alone
    int err = request(fd_, what, value);
    if (err == 0) return true;
    failed_ = true;
    reportPortFault({path_.c_str(), name, err});
    return false;
  }

  int fd_;
  std::string path_;
  bool failed_ = false;
};

}  // namespace

void setPpdevIoctl(PpdevIoctl fn) {
  ppdevIoctl = fn ? fn : systemIoctl;
}

std::unique_ptr<Port> openPpdevPort(const std::string& path, const PortOpening&,
                                    std::string& error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = platform::shownName(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  // ppdev refuses register access until the port is claimed; when the claim fails there is nothing
  // to release, only the descriptor to close.
  if (int err = request(fd, PPCLAIM, nullptr)) {
    error = platform::shownName(path) + ": cannot claim the port: " + std::strerror(err);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PpdevPort>(fd, path);
}

}  // namespace platform
