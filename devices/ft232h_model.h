// Model of an FT232H as its USB side and its MPSSE engine show it: the
// vendor control requests (reset, purge, latency timer, bit mode), the bulk
// endpoints with the two modem-status bytes at the head of every IN packet,
// and the MPSSE commands a port uses: GPIO set and read of the low and high
// byte, the clock set-up, the clock commands with no data (their timing is
// the model's clock), send immediate, and 0xFA for a bad command.
//
// The engine runs on its own clock in nanoseconds, on the same scale as the
// host's: a command starts when its bytes have arrived over USB and the
// command before it is done. Its 16 pins go to a PinBoard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace devices {

// What is on the other side of the pins: byte 0 is ADBUS0..7, 1 is ACBUS0..7.
class PinBoard {
 public:
  virtual ~PinBoard() = default;
  // A GPIO set command took effect at `nowNs`: the levels and directions
  // of one byte (a direction bit 1 is an output).
  virtual void outputs(int byte, uint8_t levels, uint8_t directions, uint64_t nowNs) = 0;
  // The levels of one byte's pins at a GPIO read.
  virtual uint8_t inputs(int byte, uint64_t nowNs) = 0;
};

class Ft232hModel {
 public:
  static constexpr uint16_t kVendor = 0x0403;
  static constexpr uint16_t kProduct = 0x6014;
  static constexpr uint16_t kBcdDevice = 0x0900;
  static constexpr size_t kPacketBytes = 512;   // high-speed bulk
  static constexpr size_t kBufferBytes = 1024;  // the chip's receive buffer
  static constexpr uint64_t kUsbByteNs = 25;    // about 40 MB/s on a high-speed bus
  static constexpr uint8_t kModemStatus[2] = {0x32, 0x60};

  explicit Ft232hModel(PinBoard& board) : board_(board) {}

  // A vendor request of type 0x40 (host to device). False: the chip stalls it.
  bool control(uint8_t request, uint16_t value, uint16_t index);
  // A vendor request of type 0xC0 (device to host): the bytes it answers.
  std::vector<uint8_t> controlIn(uint8_t request, uint16_t value, uint16_t length);

  // A bulk OUT transfer submitted at `nowNs`; the engine runs its commands.
  // Returns when its last byte was taken into the chip's buffer, on the
  // model's clock: a real transfer is done no sooner.
  uint64_t bulkOut(const uint8_t* data, size_t n, uint64_t nowNs);
  // One bulk IN packet as the chip sends it at `nowNs`: the two status
  // bytes, then up to kPacketBytes - 2 bytes the engine had answered by then.
  std::vector<uint8_t> bulkIn(uint64_t nowNs);
  // When the first answer byte not yet sent is ready; ~0 when none is owed.
  uint64_t answerReadyNs() const;

  bool mpsse() const { return mode_ == 0x02; }
  uint64_t nowNs() const { return engineNs_; }
  uint8_t latencyMs() const { return latency_; }
  // GPIO set commands of a byte, and the shortest time between two sets
  // of the same byte that follow each other.
  uint64_t gpioSets(int byte) const { return sets_[byte]; }
  uint64_t shortestSetGapNs() const { return shortest_; }
  uint64_t badCommands() const { return bad_; }

 private:
  struct Answer {
    uint8_t value;
    uint64_t readyNs;
  };
  void run(uint64_t arrivedNs);
  size_t commandLength(uint8_t op) const;
  void execute(const uint8_t* c);
  uint64_t clocksNs(uint64_t clocks) const;
  void answer(uint8_t v);

  PinBoard& board_;
  uint8_t mode_ = 0;  // 0: UART/FIFO (the engine is held in reset); 2: MPSSE
  uint8_t latency_ = 16;
  std::vector<uint8_t> pending_;  // a command not yet whole
  std::deque<Answer> answers_;
  uint64_t engineNs_ = 0;
  uint8_t levels_[2] = {0, 0};
  uint8_t directions_[2] = {0, 0};
  uint16_t divisor_ = 0;
  bool divideBy5_ = true;  // on after a reset: a 12 MHz base clock
  bool threePhase_ = false;
  uint64_t lastSetNs_[2] = {0, 0};
  uint64_t sets_[2] = {0, 0};
  uint64_t shortest_ = ~uint64_t{0};
  uint64_t bad_ = 0;
};

}  // namespace devices
