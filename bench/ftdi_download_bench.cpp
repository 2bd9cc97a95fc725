// SMK's 27010 download through an FT232H: the back end over libftdi's calls
// faked by the FT232H model, the emulator on the model's pins. Reported on
// the model's clock: the time of the download's writes beside the floor of
// 2.5 us a write, the shortest spacing, and the host's CPU time (the model's
// own taken out).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "devices/rom_emulator.h"
#include "emuhost/core/download.h"
#include "emuhost/core/image.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "tests/fake_libftdi.h"
#include "tests/scratch_dir.h"

namespace {

constexpr uint64_t kSpacingNs = 2500;
constexpr uint64_t kPhaseGapNs = 1000000;  // the start sequence's waits are longer

// The emulator, with the model's time of the writes of the download proper:
// those after the last gap of a millisecond or more.
struct TimedEmulator final : platform::Device {
  devices::RomEmulator emulator;
  uint64_t phaseStartNs = 0, lastNs = 0, phaseWrites = 0;
  bool any = false;
  explicit TimedEmulator(const std::string& file) : emulator(file) {}
  void writeData(uint8_t v, uint64_t t) override {
    if (!any || t - lastNs >= kPhaseGapNs) {
      phaseStartNs = t;
      phaseWrites = 0;
    }
    any = true;
    lastNs = t;
    ++phaseWrites;
    emulator.writeData(v, t);
  }
  uint8_t readStatus(uint64_t t) override { return emulator.readStatus(t); }
  void writeControl(uint8_t v, uint64_t t) override { emulator.writeControl(v, t); }
};

uint64_t processCpuNs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ns = [](const timeval& t) {
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_usec) * 1000u;
  };
  return ns(u.ru_utime) + ns(u.ru_stime);
}

void BM_Download27010ThroughFt232h(benchmark::State& state) {
  testsupport::ScratchDir dir("ftdibench_");
  if (chdir(dir.path().c_str()) != 0) std::abort();
  smk::setConsoleSink([](const uint8_t*, size_t) {});
  for (auto _ : state) {
    testsupport::FakeLibftdi fake;
    TimedEmulator board("mem.bin");
    unsigned violations = 0;
    board.emulator.setReporter([&](const std::string&) { ++violations; });
    fake.board = &board;
    smk::configurePorts("ftdi:");
    fake.clock = &smk::linkClock();
    smk::setup.current = {};
    smk::setup.current.romType = smk::kRom27010;
    smk::setup.current.parallelPort = 1;
    smk::setGeometry();
    smk::fillImage();
    for (uint32_t a = 0; a < smk::image.imageSize; ++a) smk::image.bytes[a] = uint8_t(a * 13);
    uint64_t cpu0 = processCpuNs();
    if (!smk::downloadImage() || !smk::finishPorts()) std::abort();
    uint64_t hostCpu = processCpuNs() - cpu0 - fake.modelCpuNs;
    double phase = double(board.lastNs + kSpacingNs - board.phaseStartNs) * 1e-9;
    double floor = double(board.phaseWrites * kSpacingNs) * 1e-9;
    state.counters["model_s"] = phase;
    state.counters["floor_s"] = floor;
    state.counters["over_floor_pct"] = (phase / floor - 1) * 100;
    state.counters["writes"] = double(board.phaseWrites);
    state.counters["min_spacing_ns"] = double(fake.model->shortestSetGapNs());
    state.counters["violations"] = violations;
    state.counters["host_cpu_s"] = double(hostCpu) * 1e-9;
    state.counters["model_cpu_s"] = double(fake.modelCpuNs) * 1e-9;
    state.SetIterationTime(phase);
  }
  if (chdir("/") != 0) std::abort();
}
BENCHMARK(BM_Download27010ThroughFt232h)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
