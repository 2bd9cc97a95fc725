// The lowest layer of the FTDI back end faked: libftdi's calls answered by
// the FT232H model, its pins wired to a board, on the host's clock. A
// transfer ends when the model's chip would have taken it; a read waits for
// the model's answer, as the USB round trip does.
#pragma once

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devices/ft232h_model.h"
#include "devices/ft232h_wiring.h"
#include "platform/port/clock.h"
#include "platform/port/ftdi_calls.h"
#include "platform/port/ftdi_pins.h"

namespace testsupport {

struct FakeUsbDevice {
  uint16_t vid = 0x0403, pid = 0x6014, bcd = 0x0900;
  std::string serial = "FT1ABCDE";
  bool serialReadable = true;
  int openResult = 0;  // < 0: ftdi_usb_open_dev fails with it
};

class FakeLibftdi {
 public:
  std::vector<FakeUsbDevice> devices{FakeUsbDevice{}};
  platform::Clock* clock = nullptr;   // the host's clock, set before the port opens
  platform::Device* board = nullptr;  // what the chip's pins are wired to
  platform::PinMap pins = platform::ftdiDefaultMap();
  long unplugAfterBytes = -1;            // the chip drops off the bus after this many bytes
  bool answers = true;                   // false: a chip that never answers a read
  uint64_t slowHostNs = 0;               // a host this late with every transfer: the chip waits
  bool shortTransfers = false;           // a transfer is done with a byte less than it had
  const char* interfaceError = nullptr;  // ftdi_set_interface fails with this text
  // Every GPIO set at the chip's pins, on the chip's clock.
  struct PinSet {
    int byte;
    uint8_t levels, directions;
    uint64_t ns;
  };
  std::vector<PinSet> pinSets;
  std::unique_ptr<devices::PortWiring> wiring;
  std::unique_ptr<devices::Ft232hModel> model;
  std::vector<unsigned> requests;  // vendor requests in order
  long bytesOut = 0;
  uint64_t modelCpuNs = 0;  // the thread's CPU time spent in the model
  int opened = -1;          // index of the opened device
  bool closed = false;
  int interface = 0;
  int detachMode = -1;  // what the back end asked of ftdi_sio

  static FakeLibftdi*& current() {
    static FakeLibftdi* fake = nullptr;
    return fake;
  }

  FakeLibftdi() {
    current() = this;
    platform::setFtdiCalls(&kCalls);
  }
  ~FakeLibftdi() {
    platform::setFtdiCalls(nullptr);
    current() = nullptr;
  }
  FakeLibftdi(const FakeLibftdi&) = delete;
  FakeLibftdi& operator=(const FakeLibftdi&) = delete;

 private:
  struct Transfer {
    ftdi_transfer_control tc;
    uint64_t doneNs;
    bool ok;
  };

  static uint64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
  }
  bool gone() const { return unplugAfterBytes >= 0 && bytesOut >= unplugAfterBytes; }
  uint64_t now() { return clock ? clock->nowNs() : 0; }
  void waitUntil(uint64_t ns) {
    if (clock && ns != ~uint64_t{0}) clock->waitUntilNs(ns);
  }
  static FakeLibftdi& f() { return *current(); }
  static int fail(ftdi_context* c, int code, const char* text) {
    c->error_str = text;
    return code;
  }
  static int vendor(ftdi_context* c, uint8_t request, uint16_t value) {
    FakeLibftdi& x = f();
    if (x.gone()) return fail(c, -1, "USB request failed");
    x.requests.push_back(request);
    x.model->control(request, value, uint16_t(c->index));
    return 0;
  }

  static ftdi_context* newContext() {
    auto* c = static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context)));
    c->interface = 0;
    c->index = 1;
    c->error_str = "";
    return c;
  }
  static void freeContext(ftdi_context* c) { std::free(c); }
  static int setInterface(ftdi_context* c, ftdi_interface i) {
    if (f().interfaceError) return fail(c, -3, f().interfaceError);
    c->index = int(i);
    f().interface = int(i);
    return 0;
  }
  static int findAll(ftdi_context*, ftdi_device_list** list, int vid, int pid) {
    FakeLibftdi& x = f();
    ftdi_device_list** tail = list;
    int n = 0;
    for (FakeUsbDevice& d : x.devices) {
      if ((vid || pid) && (d.vid != vid || d.pid != pid)) continue;
      if (!vid && !pid && d.vid != 0x0403) continue;  // FTDI's own ids only
      auto* node = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(&d)};
      *tail = node;
      tail = &node->next;
      ++n;
    }
    return n;
  }
  static void listFree(ftdi_device_list** list) {
    while (*list) {
      ftdi_device_list* next = (*list)->next;
      delete *list;
      *list = next;
    }
  }
  static FakeUsbDevice& dev(libusb_device* d) { return *reinterpret_cast<FakeUsbDevice*>(d); }
  static int descriptor(libusb_device* d, libusb_device_descriptor* desc) {
    std::memset(desc, 0, sizeof *desc);
    desc->idVendor = dev(d).vid;
    desc->idProduct = dev(d).pid;
    desc->bcdDevice = dev(d).bcd;
    return 0;
  }
  static int strings(ftdi_context* c, libusb_device* d, char*, int, char*, int, char* serial,
                     int length) {
    if (!dev(d).serialReadable) return fail(c, -4, "libusb_open() failed");
    std::snprintf(serial, size_t(length), "%s", dev(d).serial.c_str());
    return 0;
  }
  static int openDevice(ftdi_context* c, libusb_device* d) {
    FakeLibftdi& x = f();
    FakeUsbDevice& u = dev(d);
    if (u.openResult < 0) return fail(c, u.openResult, "inappropriate permissions on device!");
    x.opened = int(&u - x.devices.data());
    x.detachMode = int(c->module_detach_mode);
    c->type = u.bcd == 0x0900 ? TYPE_232H : u.bcd == 0x0700 ? TYPE_2232H : TYPE_R;
    x.wiring = std::make_unique<devices::PortWiring>(*x.board, x.pins);
    x.wiring->onSet = [&x](int byte, uint8_t levels, uint8_t directions, uint64_t ns) {
      x.pinSets.push_back({byte, levels, directions, ns});
    };
    x.model = std::make_unique<devices::Ft232hModel>(*x.wiring);
    return fail(c, 0, "all fine");  // libftdi's text after a good open
  }
  static int reset(ftdi_context* c) { return vendor(c, 0x00, 0); }
  static int latency(ftdi_context* c, unsigned char ms) { return vendor(c, 0x09, ms); }
  static int bitmode(ftdi_context* c, unsigned char mask, unsigned char mode) {
    return vendor(c, 0x0B, uint16_t(mode << 8 | mask));
  }
  static int purge(ftdi_context* c) {
    int r = vendor(c, 0x00, 1);
    return r < 0 ? r : vendor(c, 0x00, 2);
  }
  static int chunk(ftdi_context*, unsigned int) { return 0; }
  static ftdi_transfer_control* submit(ftdi_context* c, unsigned char* buf, int size) {
    FakeLibftdi& x = f();
    if (x.gone()) return nullptr;
    long n = size;
    bool ok = true;
    if (x.unplugAfterBytes >= 0 && x.bytesOut + n > x.unplugAfterBytes) {
      n = x.unplugAfterBytes - x.bytesOut;  // the rest never arrives
      ok = false;
    }
    auto* t = new Transfer{};
    t->tc.buf = buf;
    t->tc.size = size;
    t->tc.ftdi = c;
    uint64_t cpu0 = threadCpuNs();
    t->doneNs = x.model->bulkOut(buf, size_t(n), x.now() + x.slowHostNs);
    x.modelCpuNs += threadCpuNs() - cpu0;
    t->ok = ok;
    x.bytesOut += n;
    return &t->tc;
  }
  static int done(ftdi_transfer_control* tc) {
    auto* t = reinterpret_cast<Transfer*>(tc);
    int r = !t->ok ? -1 : f().shortTransfers ? tc->size - 1 : tc->size;
    f().waitUntil(t->doneNs);
    delete t;
    return r;
  }
  static int read(ftdi_context* c, unsigned char* buf, int size) {
    FakeLibftdi& x = f();
    if (x.gone()) return fail(c, LIBUSB_ERROR_NO_DEVICE, "usb bulk read failed");
    uint64_t ready = x.model->answerReadyNs();
    if (!x.answers || ready == ~uint64_t{0}) {
      // Nothing owed: a packet of the two status bytes when the timer runs out.
      x.waitUntil(x.now() + uint64_t(x.model->latencyMs()) * 1000000u);
      return 0;
    }
    x.waitUntil(ready);
    std::vector<uint8_t> p = x.model->bulkIn(x.now());
    int n = 0;
    for (size_t i = 2; i < p.size(); ++i) x.unread.push_back(p[i]);  // the status bytes dropped
    while (n < size && !x.unread.empty()) {
      buf[n++] = x.unread.front();
      x.unread.pop_front();
    }
    return n;
  }
  // A chip that is gone cannot give its interface back: -1, and libftdi
  // leaves its error text as it was.
  static int close(ftdi_context*) {
    f().closed = true;
    return f().gone() ? -1 : 0;
  }
  static const char* errorString(ftdi_context* c) { return c->error_str; }

  static constexpr platform::FtdiCalls kCalls = {
      newContext, freeContext, setInterface, findAll, listFree, descriptor,
      strings,    openDevice,  reset,        latency, bitmode,  purge,
      chunk,      submit,      done,         read,    close,    errorString,
  };

  std::deque<uint8_t> unread;
};

}  // namespace testsupport
