// The port's lines on the GPIO pins of an FT232H or FT2232H in MPSSE mode.
//
// Writes are queued as GPIO set commands and sent in blocks; a short wait
// after a write goes into the queue as clock commands, so the chip itself
// spaces the writes. A status read, a long wait or the end of a step sends
// the queue first; a read is one round trip on USB.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/files/quoted_name.h"
#include "platform/port/ftdi_calls.h"
#include "platform/port/ftdi_name.h"
#include "platform/port/ftdi_pins.h"
#include "platform/port/port_backends.h"

namespace platform {

namespace {

// MPSSE commands.
constexpr uint8_t kSetLowByte = 0x80;  // value, direction
constexpr uint8_t kReadLowByte = 0x81;
constexpr uint8_t kSetHighByte = 0x82;
constexpr uint8_t kReadHighByte = 0x83;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kClockDivisor = 0x86;  // low, high
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kDivideBy5Off = 0x8A;  // 60 MHz base clock
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kClockBits = 0x8E;   // n: n+1 clocks
constexpr uint8_t kClockBytes = 0x8F;  // low, high: (n+1)*8 clocks
constexpr uint8_t kAdaptiveOff = 0x97;
constexpr uint8_t kBogusCommand = 0xAA;  // answered by 0xFA and itself
constexpr uint8_t kBadCommandAnswer = 0xFA;

constexpr uint64_t kClockHz = 30000000;       // TCK with divisor 0 and no divide by 5
constexpr uint64_t kChipWaitMaxNs = 1000000;  // longer waits are the host's
// The chip spaces the writes as a PC's port does (about a microsecond an
// access), and a control write after a data write further: the control
// line may start what the data feed (an EPROM's data setup time is 2 us).
constexpr uint64_t kWriteSpacingNs = 1000;
constexpr uint64_t kDataSetupNs = 2000;
// At open the output lines the board uses are driven, before the first
// step: no control line active (STROBE high at the plug), the data lines
// high, where the chip's pull-ups held them, so the board sees no edge
// (driven low, D1 and D2 would fall: a bit shifted into the emulator). The
// board has them so for a while before the first write.
constexpr uint8_t kControlAtOpen = 0x00;
constexpr uint64_t kOpenSettleNs = 10000;
// A block is one USB request (libusb's largest on Linux is 16 KB): a slow
// host may be late with the next one, and the chip holds the lines wherever
// a request ended, so a block ends at a write after which they may last.
constexpr size_t kRequestBytes = 16384;
constexpr size_t kCommandsOfAWrite = 16;  // two GPIO sets and a wait, at most
constexpr size_t kBlockBytes = kRequestBytes - 512;
constexpr size_t kFullBytes = kRequestBytes - kCommandsOfAWrite;  // sent even where it may not last
// Blocks on their way at once: the chip has 20 ms of SMK's writes in hand,
// so the host may be that late before the chip waits for it.
constexpr size_t kInFlight = 4;
constexpr int kEmptyReadsAllowed = 2000;  // packets with no data before a read gives up
constexpr unsigned char kLatencyMs = 1;

const FtdiCalls* calls();

// libftdi's and libusb's codes as the system's errors, for the fault line.
int errnoOf(int code) {
  switch (code) {
    case LIBUSB_ERROR_INVALID_PARAM:
      return EINVAL;
    case LIBUSB_ERROR_ACCESS:
      return EACCES;
    case LIBUSB_ERROR_NO_DEVICE:
      return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND:
      return ENOENT;
    case LIBUSB_ERROR_BUSY:
      return EBUSY;
    case LIBUSB_ERROR_TIMEOUT:
      return ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW:
      return EOVERFLOW;
    case LIBUSB_ERROR_PIPE:
      return EPIPE;
    case LIBUSB_ERROR_INTERRUPTED:
      return EINTR;
    case LIBUSB_ERROR_NO_MEM:
      return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case -666:
      return ENODEV;  // libftdi: "USB device unavailable"
    default:
      return EIO;
  }
}

// A board's table names a line it does nothing with so.
bool usedByBoard(const BoardLines& board, int line) {
  return std::strcmp(board.lines[line].use, "unused") != 0;
}

uint64_t clocksFor(uint64_t ns) {
  return (ns * kClockHz + 999999999u) / 1000000000u;
}

class FtdiPort final : public Port {
 public:
  FtdiPort(ftdi_context* ctx, std::string name, const PinMap& map, const BoardLines& board)
      : ctx_(ctx), name_(std::move(name)), map_(map) {
    for (int i = 0; i < kPortLines; ++i) {
      LineWiring& w = map_.lines[i];
      if (w.mapped && !map_.isInput(i) && !usedByBoard(board, i))
        w.mapped = false;  // left to float: the board does nothing with it
      if (!w.mapped) continue;
      uint8_t bit = uint8_t(1u << (w.line / 8));
      if (map_.isInput(i))
        statusBytes_ |= bit;
      else
        direction_[w.line / 8] |= uint8_t(1u << (w.line % 8));
    }
  }
  ~FtdiPort() override {
    std::string ignored;
    release(ignored);
  }

  // Sends the MPSSE set-up and checks that the engine answers a bad command.
  bool start(std::string& error) {
    const uint8_t sync[] = {kBogusCommand, kSendImmediate};
    queue_.assign(sync, sync + sizeof sync);
    uint8_t answer[2];
    failed_ = true;  // until the engine has answered: release() sends nothing
    if (!sendAll() || !read(answer, 2)) {
      error = "the MPSSE does not answer: " + reason_;
      return false;
    }
    if (answer[0] != kBadCommandAnswer || answer[1] != kBogusCommand) {
      error = "the MPSSE does not answer as an FT232H's does";
      return false;
    }
    const uint8_t setup[] = {kDivideBy5Off, kAdaptiveOff, kThreePhaseOff, kClockDivisor, 0, 0,
                             kLoopbackOff};
    queue_.assign(setup, setup + sizeof setup);
    setLines(Reg::Control, kControlAtOpen, true);
    queueSets(direction_[0] ? 1 : 0);
    queueSets(direction_[1] ? 2 : 0);
    queueWait(kOpenSettleNs);
    if (!sendAll()) {
      error = "cannot set up the MPSSE: " + reason_;
      return false;
    }
    failed_ = false;
    return true;
  }

  void writeData(uint8_t v) override {
    if (failed_) return;
    access_ = "write the data register";
    setLines(Reg::Data, v);
  }
  void writeControl(uint8_t v) override {
    if (failed_) return;
    access_ = "write the control register";
    setLines(Reg::Control, v);
  }
  uint8_t readStatus() override {
    if (failed_) return 0;
    access_ = "read the status register";
    uint8_t pins[2] = {0xFF, 0xFF};  // an input with nothing on it is pulled up
    int n = 0;
    if (statusBytes_ & 1) queue_.push_back(kReadLowByte), ++n;
    if (statusBytes_ & 2) queue_.push_back(kReadHighByte), ++n;
    if (n == 0) return kIdleStatus;
    queue_.push_back(kSendImmediate);
    uint8_t got[2];
    chipWaitsQueued_ = false;  // the answer comes after them
    if (!sendAll() || !read(got, n)) return fault();
    int k = 0;
    if (statusBytes_ & 1) pins[0] = got[k++];
    if (statusBytes_ & 2) pins[1] = got[k++];
    uint8_t status = kIdleStatus;
    for (int i = firstLineOf(Reg::Status); i < firstLineOf(Reg::Control); ++i) {
      const LineWiring& w = map_.lines[i];
      if (!w.mapped) continue;
      bool level = (pins[w.line / 8] >> (w.line % 8)) & 1;
      const PortLine& line = kPrinterLines.lines[i];
      bool bit = (level != w.inverted) != line.invertedAtPin;
      status = bit ? uint8_t(status | line.mask()) : uint8_t(status & ~line.mask());
    }
    return status;
  }

  bool waitFollows(uint64_t ns, bool mayLast = true) override {
    if (failed_) return true;  // nothing more goes out: nothing to wait for
    if (ns <= kChipWaitMaxNs) {
      queueWait(ns);
      // The chip holds the lines as the block leaves them until the next
      // block comes, which a slow host may make long.
      if ((queue_.size() >= kBlockBytes && mayLast) || queue_.size() >= kFullBytes) sendBlock();
      return true;
    }
    // An idle time may be short (typed-ahead answers): it spaces nothing.
    if (ns != kIdleAfter) sinceWriteNs_ = ns;
    if (ns != kIdleAfter && chipWaitsQueued_) {
      // The host's wait starts when the chip has done the queue and its
      // waits: a read of a byte with no status line answers only after
      // them. (A queue of GPIO sets alone is done as soon as it is taken.)
      chipWaitsQueued_ = false;
      queue_.push_back((statusBytes_ & 2) ? kReadLowByte : kReadHighByte);
      queue_.push_back(kSendImmediate);
      uint8_t ignored;
      if (!sendAll() || !read(&ignored, 1)) fault();
    } else if (!sendAll()) {
      fault();
    }
    return false;
  }

  bool failed() const override { return failed_; }

  bool release(std::string& error) override {
    if (!ctx_) return true;
    bool ok = true;
    if (!failed_ && !sendAll()) {
      error = shownName(name_) + ": cannot send the last writes: " + reason_;
      ok = false;
    }
    dropInFlight();
    // After a fault the chip is most likely gone, and the fault said why:
    // its close fails too, with nothing to add. libftdi's close gives no
    // text of its own (its error text is still the open's).
    int r = calls()->close(ctx_);
    if (r < 0 && ok && !failed_) {
      error = shownName(name_) + ": cannot release the port: " + std::strerror(errnoOf(r));
      ok = false;
    }
    calls()->freeContext(ctx_);
    ctx_ = nullptr;
    return ok;
  }

 private:
  // The level on the chip's pin for a register bit: the port's own
  // inverter and the wiring's both count.
  // `atOpen`: the levels only; start() sends them.
  void setLines(Reg reg, uint8_t value, bool atOpen = false) {
    uint8_t touched = 0;
    for (int i = 0; i < kPortLines; ++i) {
      const PortLine& line = kPrinterLines.lines[i];
      const LineWiring& w = map_.lines[i];
      if (line.reg != reg || !w.mapped) continue;  // not wired: the write is dropped
      unsigned byte = w.line / 8;
      uint8_t mask = uint8_t(1u << (w.line % 8));
      bool level = (((value & line.mask()) != 0) != line.invertedAtPin) != w.inverted;
      level_[byte] = level ? uint8_t(level_[byte] | mask) : uint8_t(level_[byte] & ~mask);
      touched |= uint8_t(1u << byte);
    }
    if (!touched || atOpen) return;
    uint64_t spacing =
        reg == Reg::Control && lastWrite_ == Reg::Data ? kDataSetupNs : kWriteSpacingNs;
    if (sinceWriteNs_ < spacing) queueWait(spacing - sinceWriteNs_);
    queueSets(touched);
    sinceWriteNs_ = 0;
    lastWrite_ = reg;
    if (queue_.size() >= kFullBytes) sendBlock();
  }

  // GPIO sets of the bytes in `bytes` (bit 0 the low byte, bit 1 the high).
  void queueSets(uint8_t bytes) {
    for (int byte = 0; byte < 2; ++byte) {
      if (!(bytes & (1u << byte))) continue;
      queue_.push_back(byte ? kSetHighByte : kSetLowByte);
      queue_.push_back(level_[byte]);
      queue_.push_back(direction_[byte]);
    }
  }

  // A wait the chip makes: clock commands in the queue.
  void queueWait(uint64_t ns) {
    queueClocks(clocksFor(ns));
    chipWaitsQueued_ = true;
    sinceWriteNs_ = sinceWriteNs_ + ns < sinceWriteNs_ ? ~uint64_t{0} : sinceWriteNs_ + ns;
  }

  void queueClocks(uint64_t clocks) {
    for (; clocks >= 8; clocks -= std::min<uint64_t>(clocks / 8, 65536) * 8) {
      uint64_t n = std::min<uint64_t>(clocks / 8, 65536) - 1;
      queue_.push_back(kClockBytes);
      queue_.push_back(uint8_t(n));
      queue_.push_back(uint8_t(n >> 8));
    }
    if (clocks > 0) {
      queue_.push_back(kClockBits);
      queue_.push_back(uint8_t(clocks - 1));
    }
  }

  // The queue goes out while the next one fills; the transfer before it
  // must be done first.
  // The queue goes out while the next one fills; with kInFlight blocks on
  // their way the oldest must be done first.
  void sendBlock() {
    if ((inFlight_.size() >= kInFlight && !finishOldest()) || !submit()) fault();
  }

  // Everything queued reaches the chip. False with reason_ set.
  bool sendAll() {
    if (!submit()) return false;
    while (!inFlight_.empty())
      if (!finishOldest()) return false;
    return true;
  }

  bool submit() {
    if (queue_.empty()) return true;
    Transfer t;
    t.bytes.swap(queue_);
    queue_.clear();
    t.control = calls()->writeSubmit(ctx_, t.bytes.data(), int(t.bytes.size()));
    if (!t.control) return transferFailed(-1);
    inFlight_.push_back(std::move(t));
    return true;
  }

  bool finishOldest() {
    Transfer& t = inFlight_.front();
    int r = calls()->transferDone(t.control);
    size_t size = t.bytes.size();
    inFlight_.pop_front();
    if (r < 0) return transferFailed(r);
    if (size_t(r) != size) return failWith(LIBUSB_ERROR_IO);
    return true;
  }

  // libftdi gives a failed transfer as -1 alone; a read asks the bus why
  // (a chip that is gone answers no such device).
  bool transferFailed(int code) {
    if (code == -1) {
      uint8_t ignored;
      int r = calls()->readData(ctx_, &ignored, 1);
      if (r < -1) code = r;
    }
    return failWith(code);
  }

  bool read(uint8_t* buf, int n) {
    int got = 0;
    for (int empty = 0; got < n;) {
      int r = calls()->readData(ctx_, buf + got, n - got);
      if (r < 0) return failWith(r);
      if (r == 0 && ++empty > kEmptyReadsAllowed) return failWith(LIBUSB_ERROR_TIMEOUT);
      got += r;
    }
    return true;
  }

  bool failWith(int code) {
    err_ = errnoOf(code);
    reason_ = std::strerror(err_);
    return false;
  }

  // What is still on its way after a failure is waited for and dropped:
  // libftdi frees a transfer only when it is done.
  void dropInFlight() {
    for (; !inFlight_.empty(); inFlight_.pop_front())
      calls()->transferDone(inFlight_.front().control);
  }

  uint8_t fault() {
    dropInFlight();
    if (!failed_) {
      failed_ = true;
      reportPortFault({name_.c_str(), access_, err_});
    }
    return 0;
  }

  ftdi_context* ctx_;
  std::string name_;
  PinMap map_;
  uint8_t statusBytes_ = 0;  // bit 0: the low byte holds a status line; bit 1: the high byte
  uint8_t level_[2] = {0xFF, 0xFF};       // the chip's pull-ups hold its inputs high
  uint8_t direction_[2] = {0, 0};         // the output lines the board uses; the others float
  uint64_t sinceWriteNs_ = ~uint64_t{0};  // chip or host time since the last write
  Reg lastWrite_ = Reg::Status;           // no write yet
  std::vector<uint8_t> queue_;
  struct Transfer {
    std::vector<uint8_t> bytes;  // kept until the transfer is done
    ftdi_transfer_control* control = nullptr;
  };
  std::deque<Transfer> inFlight_;
  const char* access_ = "write the data register";
  int err_ = EIO;
  std::string reason_;
  bool failed_ = false;
  bool chipWaitsQueued_ = false;  // since the host last waited for the chip
};

// The found devices, for the error that names what was looked for.
struct Found {
  libusb_device* dev;
  uint16_t vid, pid, bcd;
  std::string serial;
  std::string text;  // "0403:6001 FT232R A12345"
};

std::string hex4(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%04x", v & 0xFFFF);
  return s;
}

bool mpsseChip(uint16_t bcd, bool anyId) {
  if (bcd == 0x0900) return true;  // FT232H
  return anyId && bcd == 0x0700;   // FT2232H, asked for by its id
}

ftdi_context* openChip(const FtdiName& n, std::string& why) {
  ftdi_context* ctx = calls()->newContext();
  if (!ctx) {
    why = "cannot start libftdi";
    return nullptr;
  }
  auto failed = [&](const std::string& what) {
    why = what;
    calls()->freeContext(ctx);
    return nullptr;
  };
  ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;  // ftdi_sio comes back at the end
  if (calls()->setInterface(ctx, ftdi_interface(n.interface)) < 0)
    return failed(std::string("cannot choose the interface: ") + calls()->errorString(ctx));
  ftdi_device_list* list = nullptr;
  if (calls()->findAll(ctx, &list, n.vid, n.pid) < 0)
    return failed(std::string("cannot list the USB devices: ") + calls()->errorString(ctx));
  std::vector<Found> found;
  for (ftdi_device_list* d = list; d; d = d->next) {
    libusb_device_descriptor desc{};
    if (calls()->deviceDescriptor(d->dev, &desc) < 0) continue;
    Found f{d->dev, desc.idVendor, desc.idProduct, desc.bcdDevice, {}, {}};
    char serial[128] = "";
    if (calls()->strings(ctx, d->dev, nullptr, 0, nullptr, 0, serial, sizeof serial) >= 0)
      f.serial = serial;  // unreadable without access to the device
    f.text = hex4(f.vid) + ":" + hex4(f.pid);
    if (*ftdiChipName(f.bcd)) f.text += std::string(" ") + ftdiChipName(f.bcd);
    if (!f.serial.empty()) f.text += " " + shownName(f.serial);  // the device's own text
    found.push_back(f);
  }
  const Found* chosen = nullptr;
  for (const Found& f : found) {
    if (!mpsseChip(f.bcd, n.vid != 0)) continue;
    if (!n.serial.empty() && f.serial != n.serial) continue;
    chosen = &f;
    break;
  }
  if (!chosen) {
    std::string looked = n.vid ? "device " + hex4(n.vid) + ":" + hex4(n.pid) : "FT232H";
    if (!n.serial.empty()) looked += " with serial " + shownName(n.serial);
    std::string list_text;
    for (const Found& f : found) list_text += (list_text.empty() ? "" : ", ") + f.text;
    calls()->listFree(&list);
    return failed("no " + looked + "; found " +
                  (list_text.empty() ? std::string("no FTDI device") : list_text));
  }
  std::string text = chosen->text;
  int r = calls()->openDevice(ctx, chosen->dev);
  calls()->listFree(&list);
  if (r < 0) return failed("cannot open " + text + ": " + calls()->errorString(ctx));
  if (ctx->type != TYPE_232H && ctx->type != TYPE_2232H) {
    calls()->close(ctx);
    return failed(text + " has no MPSSE with two GPIO bytes (an FT232H or FT2232H is needed)");
  }
  // Each step runs only when the one before it succeeded.
  const char* step = nullptr;
  if (calls()->reset(ctx) < 0)
    step = "reset";
  else if (calls()->setLatencyTimer(ctx, kLatencyMs) < 0)
    step = "set the latency timer";
  else if (calls()->purge(ctx) < 0)
    step = "purge the buffers";
  else if (calls()->setBitmode(ctx, 0, BITMODE_RESET) < 0 ||
           calls()->setBitmode(ctx, 0, BITMODE_MPSSE) < 0)
    step = "set MPSSE mode";
  else if (calls()->setWriteChunk(ctx, kRequestBytes) < 0)
    step = "set the write size";
  if (step) {
    std::string e =
        std::string("cannot ") + step + " on " + text + ": " + calls()->errorString(ctx);
    calls()->close(ctx);
    return failed(e);
  }
  return ctx;
}

}  // namespace

std::unique_ptr<Port> openFtdiPort(const std::string& name, const PortOpening& how,
                                   std::string& error) {
  // "ftdi:" alone is named "ftdi" in its messages.
  std::string shown = name == "ftdi:" ? "ftdi" : shownName(name);
  FtdiName n;
  std::string why;
  if (!parseFtdiName(name, n, why)) {
    error = shown + ": " + why;
    return nullptr;
  }
  PinMap map;
  if (!ftdiPinMap(n.mapFile, how.board, map, why)) {
    error = shown + ": " + why;
    return nullptr;
  }
  ftdi_context* ctx = openChip(n, why);
  if (!ctx) {
    error = shown + ": " + why;
    return nullptr;
  }
  auto port = std::make_unique<FtdiPort>(ctx, name, map, how.board);
  if (!port->start(why)) {
    error = shown + ": " + why;
    return nullptr;
  }
  return port;
}

namespace {

ftdi_context* systemNew() {
  return ftdi_new();
}
int systemFindAll(ftdi_context* c, ftdi_device_list** l, int vid, int pid) {
  return ftdi_usb_find_all(c, l, vid, pid);
}
int systemStrings(ftdi_context* c, libusb_device* d, char* m, int ml, char* p, int pl, char* s,
                  int sl) {
  return ftdi_usb_get_strings(c, d, m, ml, p, pl, s, sl);
}
const char* systemErrorString(ftdi_context* c) {
  return ftdi_get_error_string(c);
}

const FtdiCalls kSystemCalls = {
    systemNew,
    ftdi_free,
    ftdi_set_interface,
    systemFindAll,
    ftdi_list_free,
    libusb_get_device_descriptor,
    systemStrings,
    ftdi_usb_open_dev,
    ftdi_usb_reset,
    ftdi_set_latency_timer,
    ftdi_set_bitmode,
    ftdi_tcioflush,
    ftdi_write_data_set_chunksize,
    ftdi_write_data_submit,
    ftdi_transfer_data_done,
    ftdi_read_data,
    ftdi_usb_close,
    systemErrorString,
};

const FtdiCalls* current = &kSystemCalls;

const FtdiCalls* calls() {
  return current;
}

}  // namespace

void setFtdiCalls(const FtdiCalls* c) {
  current = c ? c : &kSystemCalls;
}

}  // namespace platform
