// The lowest layer of the GPIO back end faked: the chips in /dev, each a GPIO
// character device to the system calls that look at it (any other path goes
// to the real system), whose lines are wired by a pin map to a simulated
// board, as the 25-pin plug of the board would be wired to a Raspberry Pi's
// header (all chips share the one set of lines). A bulk set of the data or
// control lines is one register write the board sees, a bulk get of the
// status lines one register read; the calls succeed until the register
// access chosen to fail.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/port/clock.h"
#include "platform/port/pin_map.h"
#include "platform/port/port.h"
#include "platform/port/port_gpio.h"

namespace testsupport {

struct FakeGpiod {
  struct Line {
    bool held = false;  // by another program, under the name `user` ("" for none)
    std::string user;
    bool requested = false;
    int direction = 0;
    int flags = 0;
    std::string consumer;
    int level = 0;
  };

  // The chips in /dev, in their order there.
  struct Chip {
    std::string name;  // in /dev, as the kernel names it
    std::string label;
    unsigned lines;
    int openErrno = 0;  // the open fails so (EACCES: a user not in the gpio group); 0 opens
  };
  std::vector<Chip> chips = {{"gpiochip0", "pinctrl-fake", 28}};
  std::vector<Line> lines = std::vector<Line>(28);
  // The board on the far side and how it is wired.
  platform::Device* board = nullptr;
  platform::Clock* clock = nullptr;
  platform::PinMap wiring = platform::raspberryPiMap();

  int failAt = -1;  // index of the register access (set or get) that fails; -1 none
  int failErrno = EIO;
  int noLine = -1;  // a line offset the chip gives no line for (EIO); -1 none
  int accesses = 0;
  std::vector<std::string> log;     // "set 8", "get 5", "request 4", "release 8", "close"
  int open = 0;                     // chips open
  std::vector<std::string> opened;  // the paths the chips were opened by

  static FakeGpiod*& current() {
    static FakeGpiod* fake = nullptr;
    return fake;
  }
  static FakeGpiod& f() { return *current(); }
  static Line& line(gpiod_line* l) { return *reinterpret_cast<Line*>(l); }
  static Chip& chip(gpiod_chip* c) { return *reinterpret_cast<Chip*>(c); }
  unsigned offset(const Line& l) const { return unsigned(&l - lines.data()); }

  // The descriptors of the chips' O_PATH opens, and their device numbers.
  static constexpr int kFirstFd = 1000;
  static constexpr unsigned kMajor = 254;
  static int openPath(const char* path) {
    for (size_t k = 0; k < f().chips.size(); ++k)
      if ("/dev/" + f().chips[k].name == path) return kFirstFd + int(k);
    return ::open(path, O_PATH | O_CLOEXEC);
  }
  static int fstat(int fd, struct stat* st) {
    if (fd < kFirstFd) return ::fstat(fd, st);
    *st = {};
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(kMajor, unsigned(fd - kFirstFd));
    return 0;
  }
  static ssize_t readLink(const char* path, char* buf, size_t size) {
    for (size_t k = 0; k < f().chips.size(); ++k) {
      std::string link =
          "/sys/dev/char/" + std::to_string(kMajor) + ":" + std::to_string(k) + "/subsystem";
      if (link != path) continue;
      const char to[] = "../../../bus/gpio";
      size_t n = std::min(size, sizeof to - 1);
      std::memcpy(buf, to, n);
      return ssize_t(n);
    }
    return ::readlink(path, buf, size);
  }
  static int closeFd(int fd) { return fd < kFirstFd ? ::close(fd) : 0; }
  static std::vector<std::string> chipNodes() {
    std::vector<std::string> names;
    for (const Chip& c : f().chips) names.push_back(c.name);
    return names;
  }
  // A chip is opened through the descriptor its device was looked at by.
  static gpiod_chip* chipOpen(const char* path) {
    f().opened.push_back(path);
    const std::string self = "/proc/self/fd/";
    int fd =
        std::strncmp(path, self.c_str(), self.size()) == 0 ? std::atoi(path + self.size()) : -1;
    if (fd < kFirstFd || fd >= kFirstFd + int(f().chips.size())) {
      errno = ENOTTY;
      return nullptr;
    }
    Chip& c = f().chips[size_t(fd - kFirstFd)];
    if (c.openErrno) {
      errno = c.openErrno;
      return nullptr;
    }
    ++f().open;
    return reinterpret_cast<gpiod_chip*>(&c);
  }
  static void close(gpiod_chip*) {
    f().log.push_back("close");
    --f().open;
  }
  static const char* chipName(gpiod_chip* c) { return chip(c).name.c_str(); }
  static const char* chipLabel(gpiod_chip* c) { return chip(c).label.c_str(); }
  static unsigned numLines(gpiod_chip* c) { return chip(c).lines; }
  static gpiod_line* getLine(gpiod_chip*, unsigned offset) {
    if (int(offset) == f().noLine || offset >= f().lines.size()) {
      errno = EIO;
      return nullptr;
    }
    return reinterpret_cast<gpiod_line*>(&f().lines[offset]);
  }
  static int update(gpiod_line*) { return 0; }
  static bool isUsed(gpiod_line* l) { return line(l).requested || line(l).held; }
  static const char* consumer(gpiod_line* l) {
    return line(l).requested ? line(l).consumer.c_str() : line(l).user.c_str();
  }
  static int request(gpiod_line_bulk* b, const gpiod_line_request_config* c, const int* values) {
    for (unsigned k = 0; k < b->num_lines; ++k) {
      Line& l = line(b->lines[k]);
      if (l.requested || l.held) {
        errno = EBUSY;
        return -1;
      }
    }
    for (unsigned k = 0; k < b->num_lines; ++k) {
      Line& l = line(b->lines[k]);
      l.requested = true;
      l.direction = c->request_type;
      l.flags = c->flags;
      l.consumer = c->consumer;
      l.level = values ? values[k] : (c->flags & GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN ? 0 : 1);
    }
    f().log.push_back("request " + std::to_string(b->num_lines));
    return 0;
  }
  static void release(gpiod_line_bulk* b) {
    for (unsigned k = 0; k < b->num_lines; ++k) line(b->lines[k]).requested = false;
    f().log.push_back("release " + std::to_string(b->num_lines));
  }
  bool failNow() {
    if (accesses++ != failAt) return false;
    errno = failErrno;
    return true;
  }

  // The register a line of the board sees from the levels on the chip.
  uint8_t boardRegister(platform::Reg reg) const {
    uint8_t v = 0;
    for (int i = 0; i < platform::kPortLines; ++i) {
      const platform::PortLine& pl = platform::kPrinterLines.lines[i];
      const platform::LineWiring& w = wiring.lines[i];
      if (pl.reg != reg || !w.mapped) continue;
      bool pin = (lines[w.line].level != 0) != w.inverted;
      if (pin != pl.invertedAtPin) v |= pl.mask();
    }
    return v;
  }
  static int setBulk(gpiod_line_bulk* b, const int* values) {
    if (f().failNow()) return -1;
    f().log.push_back("set " + std::to_string(b->num_lines));
    platform::Reg reg = platform::Reg::Data;
    for (unsigned k = 0; k < b->num_lines; ++k) {
      Line& l = line(b->lines[k]);
      l.level = values[k] != 0;
      for (int i = 0; i < platform::kPortLines; ++i)
        if (f().wiring.lines[i].mapped && f().wiring.lines[i].line == f().offset(l))
          reg = platform::kPrinterLines.lines[i].reg;
    }
    if (!f().board) return 0;
    uint64_t now = f().clock->nowNs();
    if (reg == platform::Reg::Data)
      f().board->writeData(f().boardRegister(reg), now);
    else
      f().board->writeControl(f().boardRegister(reg), now);
    return 0;
  }
  static int getBulk(gpiod_line_bulk* b, int* values) {
    if (f().failNow()) return -1;
    f().log.push_back("get " + std::to_string(b->num_lines));
    uint8_t status = f().board ? f().board->readStatus(f().clock->nowNs()) : 0x7F;
    for (int i = 0; i < platform::kPortLines; ++i) {
      const platform::PortLine& pl = platform::kPrinterLines.lines[i];
      const platform::LineWiring& w = f().wiring.lines[i];
      if (pl.reg != platform::Reg::Status || !w.mapped) continue;
      bool pin = ((status & pl.mask()) != 0) != pl.invertedAtPin;
      f().lines[w.line].level = pin != w.inverted;
    }
    for (unsigned k = 0; k < b->num_lines; ++k) values[k] = line(b->lines[k]).level;
    return 0;
  }

  static constexpr platform::GpiodCalls kCalls = {
      openPath, fstat,   readLink, closeFd, chipNodes, chipOpen, close,   chipName, chipLabel,
      numLines, getLine, update,   isUsed,  consumer,  request,  release, setBulk,  getBulk};

  FakeGpiod() {
    current() = this;
    platform::setGpiodCalls(&kCalls);
  }
  ~FakeGpiod() {
    platform::setGpiodCalls(nullptr);
    current() = nullptr;
  }
  FakeGpiod(const FakeGpiod&) = delete;
  FakeGpiod& operator=(const FakeGpiod&) = delete;
};

}  // namespace testsupport
