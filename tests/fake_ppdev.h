// The lowest layer of the ppdev back end faked: the port is a plain file,
// and its ioctl requests succeed until the register access chosen to fail.
#pragma once

#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <vector>

#include "platform/port/port_backends.h"

namespace testsupport {

struct FakePpdev {
  int failAt = -1;  // index of the register access that fails; -1 none
  int failErrno = EIO;
  int releaseErrno = 0;           // PPRELEASE fails with this when not 0
  std::vector<uint8_t> statuses;  // what PPRSTATUS reads first, in turn
  uint8_t status = 0x40;          // and then
  int accesses = 0;               // register accesses asked for, the failed one included
  size_t reads = 0;
  std::vector<unsigned long> requests;

  static FakePpdev*& current() {
    static FakePpdev* fake = nullptr;
    return fake;
  }
  static int ioctl(int, unsigned long request, void* arg) {
    FakePpdev& f = *current();
    f.requests.push_back(request);
    if (request == PPCLAIM) return 0;
    if (request == PPRELEASE) {
      if (f.releaseErrno == 0) return 0;
      errno = f.releaseErrno;
      return -1;
    }
    if (f.accesses++ == f.failAt) {
      errno = f.failErrno;
      return -1;
    }
    if (request == PPRSTATUS) {
      unsigned char& value = *static_cast<unsigned char*>(arg);
      value = f.reads < f.statuses.size() ? f.statuses[f.reads] : f.status;
      ++f.reads;
    }
    return 0;
  }

  FakePpdev() {
    current() = this;
    platform::setPpdevIoctl(ioctl);
  }
  ~FakePpdev() {
    platform::setPpdevIoctl(nullptr);
    current() = nullptr;
  }
  FakePpdev(const FakePpdev&) = delete;
  FakePpdev& operator=(const FakePpdev&) = delete;
};

}  // namespace testsupport
