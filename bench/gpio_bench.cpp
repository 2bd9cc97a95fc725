// The GPIO back end on a real chip: the cost of one register access (a bulk
// set of the 8 data lines, a bulk get of the 5 status lines) and a whole
// SMK download of a 27010 image through it, against its floor of 3,014,691
// writes x 2.5 us = 7.54 s. Nothing on a GPIO chip answers SMK's probe at
// link speed, so the download's port is tapped: every access goes to the
// chip as it would, and an emulator model fed the same writes gives the
// status reads and checks the memory at the end.
//
// The chip comes from ROMBENCH_GPIO_CHIP (default gpiochip0) and must have
// the lines of the Raspberry Pi map; bench/gpio_vm_bench.py runs this on
// Debian's kernel with its GPIO simulator under QEMU.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "devices/rom_emulator.h"
#include "emuhost/core/download.h"
#include "emuhost/core/image.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "platform/port/port_backends.h"

namespace {

std::string chipPort() {
  const char* chip = std::getenv("ROMBENCH_GPIO_CHIP");
  return std::string("gpio:") + (chip && *chip ? chip : "gpiochip0");
}

std::unique_ptr<platform::Port> openChip(benchmark::State& state, platform::Clock& clock) {
  platform::DeviceFactory none;
  platform::PortOpening how{clock, none, platform::kPrinterLines};
  std::string error;
  auto port = platform::openPort(chipPort(), how, error);
  if (!port) state.SkipWithError(error.c_str());
  return port;
}

void BM_GpioDataWrite(benchmark::State& state) {
  platform::RealClock clock;
  auto port = openChip(state, clock);
  if (!port) return;
  uint8_t v = 0x55;
  for (auto _ : state) port->writeData(v ^= 0xFF);  // a bulk set of the 8 data lines
  if (port->failed()) state.SkipWithError("a write failed");
}
BENCHMARK(BM_GpioDataWrite)->Unit(benchmark::kMicrosecond);

void BM_GpioStatusRead(benchmark::State& state) {
  platform::RealClock clock;
  auto port = openChip(state, clock);
  if (!port) return;
  for (auto _ : state) benchmark::DoNotOptimize(port->readStatus());  // a bulk get of 5 lines
  if (port->failed()) state.SkipWithError("a read failed");
}
BENCHMARK(BM_GpioStatusRead)->Unit(benchmark::kMicrosecond);

// The chip's port with an emulator model on the same writes.
class TappedPort final : public platform::Port {
 public:
  TappedPort(std::unique_ptr<platform::Port> chip, platform::Clock& clock)
      : chip_(std::move(chip)), clock_(clock), model_("") {}
  void writeData(uint8_t v) override {
    chip_->writeData(v);
    model_.writeData(v, clock_.nowNs());
  }
  uint8_t readStatus() override {
    chip_->readStatus();  // the bulk get takes place; the model answers
    return model_.readStatus(clock_.nowNs());
  }
  void writeControl(uint8_t v) override { chip_->writeControl(v); }
  uint64_t lastWriteDoneNs(platform::Clock& clock) override {
    return chip_->lastWriteDoneNs(clock);
  }
  bool failed() const override { return chip_->failed(); }
  bool release(std::string& error) override { return chip_->release(error); }
  unsigned violations() const { return model_.timingViolations(); }
  uint16_t location(uint32_t i) const { return model_.location(i); }

 private:
  std::unique_ptr<platform::Port> chip_;
  platform::Clock& clock_;
  devices::RomEmulator model_;
};

void BM_GpioSmkDownload27010(benchmark::State& state) {
  smk::setConsoleSink([](const uint8_t*, size_t) {});
  smk::configurePorts(chipPort().c_str());
  auto chip = openChip(state, smk::linkClock());
  if (!chip) return;
  auto tapped = std::make_unique<TappedPort>(std::move(chip), smk::linkClock());
  TappedPort& tap = *tapped;
  smk::portTable.session.adopt(1, std::move(tapped));  // printer port 1
  std::memset(&smk::setup, 0, sizeof smk::setup);      // a 27010, 8 bits, on printer port 1
  smk::setGeometry();
  for (uint32_t a = 0; a < smk::image.imageSize; ++a) smk::image.bytes[a] = uint8_t(a * 7 ^ a >> 9);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!smk::downloadImage()) {
      state.SkipWithError("the download failed");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  for (uint32_t a = 0; a < smk::image.imageSize; ++a)
    if (uint8_t(tap.location(a)) != smk::image.bytes[a])
      state.SkipWithError("the model's memory differs");
  constexpr double kWrites = 32 + 2 + 131072.0 * 23 + 1;
  state.counters["writes"] = kWrites;
  state.counters["floor_s"] = kWrites * 2.5e-6;
  state.counters["timing_violations"] = tap.violations();
  smk::finishPorts();
}
BENCHMARK(BM_GpioSmkDownload27010)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
