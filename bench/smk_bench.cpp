// SMK: loader throughput on a 256 KB image beside srec_cat converting the same
// file to binary, and download pacing with real waits on the simulated emulator.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "emuhost/core/download.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/loaders.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "tests/scratch_dir.h"

namespace {

constexpr uint32_t kImage = 0x40000;
// The inputs' folder in $TMPDIR, removed when the benchmark program ends.
std::unique_ptr<testsupport::ScratchDir> scratch;

const char* kInputs[] = {"image.hex", "image.s", "image.txt", "image.bin"};
const char* kSrecFormats[] = {"-intel", "-motorola", nullptr, "-binary"};

void prepare() {
  if (scratch) return;
  scratch = std::make_unique<testsupport::ScratchDir>("smkbench_");
  if (chdir(scratch->path().c_str()) != 0) std::abort();
  std::mt19937 rng(1);
  std::string data(kImage, '\0');
  for (char& c : data) c = char(rng());
  std::ofstream("image.bin", std::ios::binary) << data;
  if (std::system("objcopy -I binary -O ihex image.bin image.hex") != 0 ||
      std::system("srec_cat image.bin -binary -o image.s -motorola -address-length=3") != 0)
    std::abort();
  std::ofstream hex("image.txt", std::ios::binary);
  static const char digits[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < kImage; ++i) {
    uint8_t b = uint8_t(data[i]);
    hex << digits[b >> 4] << digits[b & 15] << ((i & 15) == 15 ? "\r\n" : " ");
  }
  smk::setConsoleSink([](const uint8_t*, size_t) {});
}

void BM_Loader(benchmark::State& state) {
  prepare();
  int type = int(state.range(0));
  std::memset(&smk::setup, 0, sizeof smk::setup);
  smk::setup.current.split = 1;  // 27010 pair: the whole 256 KB
  smk::setup.current.fileType = uint8_t(type);
  smk::setGeometry();
  for (auto _ : state) {
    if (!smk::openFile(kInputs[type])) std::abort();
    smk::loadInputFile();
    benchmark::DoNotOptimize(smk::image.bytes[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}
BENCHMARK(BM_Loader)->DenseRange(0, 3)->ArgNames({"fileType"})->Unit(benchmark::kMillisecond);

// A sparse file of 1 GiB with a few bytes at its start and its end, as Hex
// text and as Binary, into a 2764: the loaders pass over the hole and stop
// after the image, so the time does not grow with the file.
void BM_SparseGigabyte(benchmark::State& state) {
  prepare();
  int type = int(state.range(0));
  const char* name = type == 2 ? "sparse.txt" : "sparse.bin";
  {
    std::ofstream f(name, std::ios::binary);
    f << "01 02 03 ";
    f.seekp((std::streamoff(1) << 30) - 9);
    f << "04 05 06\n";
  }
  std::memset(&smk::setup, 0, sizeof smk::setup);
  smk::setup.current.romType = 4;
  smk::setup.current.fileType = uint8_t(type);
  smk::setGeometry();
  for (auto _ : state) {
    if (!smk::openFile(name)) std::abort();
    smk::loadInputFile();
    benchmark::DoNotOptimize(smk::image.bytes[0]);
  }
  std::remove(name);
}
BENCHMARK(BM_SparseGigabyte)->Arg(2)->Arg(3)->ArgNames({"fileType"})->Unit(benchmark::kMillisecond);

void BM_SrecCatToBinary(benchmark::State& state) {
  prepare();
  int type = int(state.range(0));
  std::string cmd = std::string("srec_cat ") + kInputs[type] + " " + kSrecFormats[type] +
                    " -o out.bin -binary 2>/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}
BENCHMARK(BM_SrecCatToBinary)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->ArgNames({"fileType"})
    ->Unit(benchmark::kMillisecond);

// A whole download with real waits; the ratio is measured time over
// writes x 2.5 us (and over that plus the two shortest start waits), which
// also holds the cost of watching for holds.
void BM_DownloadPacing(benchmark::State& state) {
  prepare();
  setenv("SMK_REALTIME", "1", 1);
  smk::configurePorts("sim:mem.bin");
  std::memset(&smk::setup, 0, sizeof smk::setup);
  smk::setup.current.romType = uint8_t(state.range(0));
  smk::setGeometry();
  uint32_t locations =
      smk::setup.current.romType == 0
          ? 0x20000
          : 0x20000 >> (smk::setup.current.romType > 2 ? 3 : smk::setup.current.romType);
  uint64_t writes =
      32 + 2 + (smk::setup.current.romType >= 3 ? 65536 : 0) + uint64_t(locations) * 23 + 1;
  double total = 0, start = 0;
  unsigned held = 0;  // strobes sent again: none on an undisturbed run
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!smk::downloadImage()) std::abort();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += s;
    start += double(smk::downloadState.startSequenceNs) * 1e-9;
    held += smk::downloadState.heldStrobes;
    state.SetIterationTime(s);
  }
  double minimum = double(writes) * 2.5e-6;
  double mean = total / double(state.iterations());
  state.counters["writes"] = double(writes);
  state.counters["held_strobes"] = double(held);
  // Without the start sequence's two tick waits, which are not write pacing.
  state.counters["ratio"] = (total - start) / double(state.iterations()) / minimum;
  state.counters["ratio_with_ticks"] = mean / (minimum + 2 * 0.10985);
  smk::finishPorts();
}
BENCHMARK(BM_DownloadPacing)
    ->Arg(0)  // the only ROM whose strobes pass the start levels
    ->Arg(4)
    ->Arg(1)
    ->ArgNames({"romType"})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
