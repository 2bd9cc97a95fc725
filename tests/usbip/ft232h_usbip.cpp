// Serves the FT232H model over USB/IP to the kernel's virtual host controller
// (vhci-hcd) on the same machine: one end of a socket pair is handed to
// /sys/devices/platform/vhci_hcd.0/attach, the other carries the URBs. The
// model's pins are wired to a simulated board by the default pin map; the
// model runs on CLOCK_MONOTONIC, and a read is answered no sooner than the
// chip's answer is ready.
//
//   ft232h_usbip adapter:FILE|emulator:FILE [--port N] [--unplug-after BYTES]
//                [--pins FILE]
//
// SIGTERM ends the service: the board writes its memory back. With
// --unplug-after the device drops off the bus once that many bytes of bulk
// data have come (the socket is closed with no answer). --pins writes every
// GPIO set at the chip's pins to FILE, one a line: nanoseconds on the
// chip's clock since the set before (0 for the first), the byte (0 ADBUS,
// 1 ACBUS), its levels and directions in hex ("2500 1 f6 ff").
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "devices/eprom_adapter.h"
#include "devices/ft232h_model.h"
#include "devices/ft232h_wiring.h"
#include "devices/rom_emulator.h"
#include "platform/port/ftdi_pins.h"

namespace {

using devices::Ft232hModel;

constexpr uint32_t kCmdSubmit = 1, kCmdUnlink = 2, kRetSubmit = 3, kRetUnlink = 4;
constexpr uint32_t kDirIn = 1;
constexpr size_t kHeaderBytes = 48;
constexpr int kStall = -EPIPE;
constexpr uint32_t kDevIdBase = 0x10002;  // bus 1, device 2 and on
constexpr int kSpeedHigh = 3;
constexpr const char* kAttach = "/sys/devices/platform/vhci_hcd.0/attach";
constexpr const char* kSerial = "FT1ROMB1";

volatile sig_atomic_t stopRequested = 0;

uint64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void sleepUntil(uint64_t ns) {
  timespec ts{time_t(ns / 1000000000u), long(ns % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR && !stopRequested) {
  }
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void putBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// 0: done; -1: the peer closed or a stop was asked for.
int readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    if (stopRequested) return -1;
    pollfd pfd{fd, POLLIN, 0};
    int r = poll(&pfd, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    p += got;
    n -= size_t(got);
  }
  return 0;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

const uint8_t kDeviceDescriptor[18] = {
    18,   1,    0x00, 0x02,  // USB 2.0
    0,    0,    0,    64,    // class in the interface; ep0 of 64 bytes
    0x03, 0x04, 0x14, 0x60,  // 0403:6014
    0x00, 0x09,              // bcdDevice 0x0900: FT232H
    1,    2,    3,    1};
const uint8_t kConfigDescriptor[32] = {
    9, 2, 32,   0, 1,    1,    0,    0x80, 45,  // one interface, bus powered, 90 mA
    9, 4, 0,    0, 2,    0xFF, 0xFF, 0xFF, 2,   // vendor class, two endpoints
    7, 5, 0x81, 2, 0x00, 0x02, 0,               // bulk IN 512
    7, 5, 0x02, 2, 0x00, 0x02, 0};              // bulk OUT 512

std::vector<uint8_t> stringDescriptor(int index) {
  if (index == 0) return {4, 3, 0x09, 0x04};  // English (US)
  const char* texts[] = {"", "FTDI", "Single RS232-HS", kSerial};
  if (index > 3) return {};
  std::vector<uint8_t> d{0, 3};
  for (const char* c = texts[index]; *c; ++c) {
    d.push_back(uint8_t(*c));
    d.push_back(0);
  }
  d[0] = uint8_t(d.size());
  return d;
}

// A control transfer: its status, and the bytes of an IN request.
int control(Ft232hModel& chip, const uint8_t* setup, std::vector<uint8_t>& in) {
  uint8_t type = setup[0], request = setup[1];
  uint16_t value = uint16_t(setup[2] | setup[3] << 8);
  uint16_t index = uint16_t(setup[4] | setup[5] << 8);
  uint16_t length = uint16_t(setup[6] | setup[7] << 8);
  if ((type & 0x60) == 0x40) {  // vendor
    if (type & 0x80) {
      in = chip.controlIn(request, value, length);
      return 0;
    }
    return chip.control(request, value, index) ? 0 : kStall;
  }
  switch (request) {
    case 0x06: {  // GET_DESCRIPTOR
      int kind = value >> 8;
      if (kind == 1)
        in.assign(kDeviceDescriptor, kDeviceDescriptor + sizeof kDeviceDescriptor);
      else if (kind == 2)
        in.assign(kConfigDescriptor, kConfigDescriptor + sizeof kConfigDescriptor);
      else if (kind == 3)
        in = stringDescriptor(value & 0xFF);
      if (in.empty()) return kStall;  // no qualifier, BOS or other descriptor
      if (in.size() > length) in.resize(length);
      return 0;
    }
    case 0x00:  // GET_STATUS
      in.assign(2, 0);
      return 0;
    case 0x08:  // GET_CONFIGURATION
      in.assign(1, 1);
      return 0;
    default:  // SET_CONFIGURATION, SET_INTERFACE, CLEAR_FEATURE, ...
      return 0;
  }
}

std::unique_ptr<platform::Device> makeBoard(const std::string& what, std::string& error) {
  size_t colon = what.find(':');
  std::string kind = what.substr(0, colon),
              file = colon == std::string::npos ? "" : what.substr(colon + 1);
  if (kind == "adapter") return devices::makeEpromAdapter(file, error);
  if (kind == "emulator") return devices::makeRomEmulator(file, error);
  error = "unknown board '" + kind + "' (adapter:FILE or emulator:FILE)";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  long unplugAfter = -1;
  int port = 0;  // a high-speed port of the first controller
  const char* pinsFile = nullptr;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--unplug-after") == 0)
      unplugAfter = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--port") == 0)
      port = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--pins") == 0)
      pinsFile = argv[i + 1];
  }
  if (argc < 2 || argc % 2 != 0) {
    std::fprintf(stderr,
                 "usage: ft232h_usbip adapter:FILE|emulator:FILE [--port N] [--unplug-after "
                 "BYTES] [--pins FILE]\n");
    return 2;
  }
  std::FILE* pins = pinsFile ? std::fopen(pinsFile, "w") : nullptr;
  if (pinsFile && !pins) {
    std::fprintf(stderr, "ft232h_usbip: %s: %s\n", pinsFile, std::strerror(errno));
    return 1;
  }
  std::string error;
  auto board = makeBoard(argv[1], error);
  if (!board) {
    std::fprintf(stderr, "ft232h_usbip: %s\n", error.c_str());
    return 1;
  }
  board->setReporter([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  devices::PortWiring wiring(*board, platform::ftdiDefaultMap());
  uint64_t lastSetNs = ~uint64_t{0};
  if (pins)
    wiring.onSet = [&](int byte, uint8_t levels, uint8_t directions, uint64_t ns) {
      if (lastSetNs == ~uint64_t{0}) lastSetNs = ns;
      std::fprintf(pins, "%llu %d %02x %02x\n", (unsigned long long)(ns - lastSetNs), byte, levels,
                   directions);
      lastSetNs = ns;
    };
  Ft232hModel chip(wiring);

  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    std::perror("ft232h_usbip: socketpair");
    return 1;
  }
  char line[64];
  int n = std::snprintf(line, sizeof line, "%d %d %u %d", port, fds[0], kDevIdBase + unsigned(port),
                        kSpeedHigh);
  int attach = open(kAttach, O_WRONLY);
  if (attach < 0 || write(attach, line, size_t(n)) != n) {
    std::fprintf(stderr, "ft232h_usbip: %s: %s\n", kAttach, std::strerror(errno));
    return 1;
  }
  close(attach);
  close(fds[0]);  // the kernel holds its own reference
  int fd = fds[1];
  long bulkBytes = 0;
  bool unplugged = false;
  std::vector<uint8_t> out;
  for (;;) {
    uint8_t h[kHeaderBytes];
    // The log is whole whenever the host waits, whatever ends the service.
    if (pins && std::fflush(pins) != 0) break;
    if (readAll(fd, h, sizeof h) != 0) break;
    uint32_t command = be32(h), seqnum = be32(h + 4), direction = be32(h + 12), ep = be32(h + 16);
    uint8_t r[kHeaderBytes] = {};
    putBe32(r + 4, seqnum);
    if (command == kCmdUnlink) {
      putBe32(r, kRetUnlink);  // every request was answered before the next was read
      if (!writeAll(fd, r, sizeof r)) break;
      continue;
    }
    if (command != kCmdSubmit) break;
    uint32_t length = be32(h + 24);
    out.assign(direction == kDirIn ? 0 : length, 0);
    if (!out.empty() && readAll(fd, out.data(), out.size()) != 0) break;
    std::vector<uint8_t> in;
    int status = 0;
    uint32_t actual = 0;
    if (ep == 0) {
      status = control(chip, h + 40, in);
      actual = direction == kDirIn ? uint32_t(in.size()) : length;
    } else if (ep == 2 && direction != kDirIn) {
      size_t take = out.size();
      if (unplugAfter >= 0 && bulkBytes + long(take) > unplugAfter) {
        take = size_t(unplugAfter - bulkBytes);
        unplugged = true;
      }
      chip.bulkOut(out.data(), take, nowNs());
      bulkBytes += long(take);
      if (unplugged) break;  // off the bus: no answer, the socket closes
      // Answered at once, as if the chip's buffer had room for all: a
      // guest under TCG is slower than the chip, and an answer held back
      // would only make the next request later still.
      actual = length;
    } else if (ep == 1 && direction == kDirIn) {
      uint64_t ready = chip.answerReadyNs();
      // Nothing owed: the two status bytes when the latency timer runs out.
      sleepUntil(ready != ~uint64_t{0} ? ready : nowNs() + uint64_t(chip.latencyMs()) * 1000000u);
      in = chip.bulkIn(nowNs());
      if (in.size() > length) in.resize(length);
      actual = uint32_t(in.size());
    } else {
      status = kStall;
    }
    putBe32(r, kRetSubmit);
    putBe32(r + 20, uint32_t(status));
    putBe32(r + 24, status == 0 ? actual : 0);
    if (!writeAll(fd, r, sizeof r)) break;
    if (status == 0 && direction == kDirIn && !in.empty() && !writeAll(fd, in.data(), in.size()))
      break;
  }
  close(fd);
  if (pins && std::fclose(pins) != 0) {
    std::perror("ft232h_usbip: the pin log");
    return 1;
  }
  if (unplugged) return 0;
  std::string why;
  if (!board->finish(why)) {
    std::fprintf(stderr, "ft232h_usbip: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(stderr, "ft232h_usbip: shortest spacing of the GPIO writes %llu ns\n",
               (unsigned long long)chip.shortestSetGapNs());
  return 0;
}
