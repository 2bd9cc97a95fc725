// Timing of the EPROM adapter protocol on the host's real clock: how long
// the 25 ms settle wait and the programming pulses really last as the board
// sees them, and the host's own time per byte read apart from the waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "devices/eprom_adapter.h"
#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "platform/port/trace.h"
#include "romtools/common/adapter.h"

namespace {

// A board that only notes when each access arrives.
struct Stopwatch : platform::Device {
  uint64_t lastData = 0, lastStatus = 0, pulseOn = 0, pulseOff = 0;
  void writeData(uint8_t, uint64_t t) override { lastData = t; }
  uint8_t readStatus(uint64_t t) override {
    lastStatus = t;
    return 0x40;
  }
  void writeControl(uint8_t v, uint64_t t) override { (v & 1 ? pulseOn : pulseOff) = t; }
};

struct Ratios {
  double sum = 0, lo = 1e9, hi = 0;
  int n = 0;
  void add(double r) {
    sum += r;
    lo = std::min(lo, r);
    hi = std::max(hi, r);
    ++n;
  }
  void report(benchmark::State& state) {
    state.counters["ratio_mean"] = sum / n;
    state.counters["ratio_min"] = lo;
    state.counters["ratio_max"] = hi;
  }
};

// The adapter protocol on the real clock, talking to a stopwatch board.
struct TimedAdapter {
  platform::RealClock clock;
  Stopwatch* sw = new Stopwatch;
  platform::SimPort port{std::unique_ptr<platform::Device>(sw), clock};
  romtools::Adapter adapter{&port, &clock};
};

void BM_SettleWait25ms(benchmark::State& state) {
  TimedAdapter t;
  Stopwatch* sw = t.sw;
  romtools::Adapter& adapter = t.adapter;
  Ratios ratios;
  for (auto _ : state) {
    romtools::readBit(adapter, 3);
    double seconds = double(sw->lastStatus - sw->lastData) * 1e-9;
    state.SetIterationTime(seconds);
    ratios.add(seconds / (romtools::kSettleTimeMs * 1e-3));
  }
  ratios.report(state);
}
BENCHMARK(BM_SettleWait25ms)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_ProgrammingPulse(benchmark::State& state) {
  int pulseMs = int(state.range(0));
  TimedAdapter t;
  Stopwatch* sw = t.sw;
  romtools::Adapter& adapter = t.adapter;
  Ratios ratios;
  for (auto _ : state) {
    romtools::programByte(adapter, 0x5A, pulseMs);
    double seconds = double(sw->pulseOff - sw->pulseOn) * 1e-9;
    state.SetIterationTime(seconds);
    ratios.add(seconds / (pulseMs * 1e-3));
  }
  ratios.report(state);
}
BENCHMARK(BM_ProgrammingPulse)
    ->Arg(5)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgrammingPulse)
    ->Arg(50)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Host work per byte read: the protocol code and the board model, the waits
// taken on the virtual clock; optionally with every access traced.
void BM_HostTimePerByteRead(benchmark::State& state) {
  bool traced = state.range(0) != 0;
  platform::VirtualClock clock;
  std::unique_ptr<platform::Port> port = std::make_unique<platform::SimPort>(
      std::make_unique<devices::EpromAdapter>(std::vector<uint8_t>(32768, 0xA5)), clock);
  platform::Trace trace;
  std::string error;
  if (traced) {
    trace.open("/dev/null", error);
    trace.markOrigin(clock.nowNs());
    port = std::make_unique<platform::TracedPort>(std::move(port), trace, clock, 1);
  }
  romtools::Adapter adapter{port.get(), &clock};
  romtools::beginRead(adapter);
  for (auto _ : state) benchmark::DoNotOptimize(romtools::readByte(adapter));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostTimePerByteRead)->Arg(0)->Arg(1)->ArgName("traced");

}  // namespace

BENCHMARK_MAIN();
