// SMK --watch: the time from the end of a save (a new file renamed over the
// old) to the first write of the download on the port, goal the settle time
// plus less than 20 ms (counter beyond_settle_ms); and the time of a round
// beside a command-line job `SMK FILE` of the same 64 KB Intel Hex image
// started as a program. The rounds run here on the core, on a simulated
// emulator (virtual clock), with the watch's own wait.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/rom_emulator.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/core/startup.h"
#include "emuhost/core/watch.h"
#include "emuhost/smktext/text.h"
#include "platform/files/file_watch.h"
#include "tests/emuhost/intel_hex_image.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSettleMs = smk::kDefaultSettleMs;

// Notes the time of the first data write after arm(), then hands every
// access on to the emulator.
class FirstWrite final : public platform::Device {
 public:
  explicit FirstWrite(std::unique_ptr<platform::Device> inner) : inner_(std::move(inner)) {}
  void arm() { armed_ = true; }
  Clock::time_point at() const { return at_; }
  void writeData(uint8_t v, uint64_t now) override {
    if (armed_) {
      at_ = Clock::now();
      armed_ = false;
    }
    inner_->writeData(v, now);
  }
  uint8_t readStatus(uint64_t now) override { return inner_->readStatus(now); }
  void writeControl(uint8_t v, uint64_t now) override { inner_->writeControl(v, now); }
  bool finish(std::string& error) override { return inner_->finish(error); }

 private:
  std::unique_ptr<platform::Device> inner_;
  bool armed_ = false;
  Clock::time_point at_;
};

void writeFile(const std::string& name, const std::string& data) {
  std::ofstream(name, std::ios::binary) << data;
}

// A scratch folder as the current directory, with a setup file (27512,
// Intel Hex, download On), the input file and the core set up on a
// simulated emulator.
struct Bench {
  std::filesystem::path old, dir;
  FirstWrite* port = nullptr;
  platform::FileWatch watch;

  Bench() {
    old = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "watchbenchXXXXXX").string();
    dir = mkdtemp(tmpl.data());
    std::filesystem::current_path(dir);
    std::string setup(102, '\0');
    setup[0] = 1;  // slot 0: 27512, 8-bit, Intel Hex, editor file Off, download On
    writeFile("SMKE.SET", setup);
    writeFile("fw.hex", smktest::intelHex64k(0));
    smk::resetCoreState();
    smk::setConsoleSink([](const uint8_t*, size_t) {});
    smk::loadSetupFile();
    smk::configurePorts("sim:emu.bin");
    std::string error;
    auto emulator = std::make_unique<FirstWrite>(devices::makeRomEmulator("emu.bin", error));
    port = emulator.get();
    smk::portTable.session.adopt(
        1, std::make_unique<platform::SimPort>(std::move(emulator), smk::linkClock()));
    if (watch.open("fw.hex") != 0) std::abort();
    smk::watchRound("fw.hex", "");
  }
  ~Bench() {
    smk::finishPorts();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

void BM_SaveToFirstWrite(benchmark::State& state) {
  Bench& b = bench();
  std::string versions[2] = {smktest::intelHex64k(1), smktest::intelHex64k(2)};
  double beyond = 0;
  int n = 0;
  for (auto _ : state) {
    writeFile("fw.tmp", versions[n % 2]);
    std::rename("fw.tmp", "fw.hex");
    auto saved = Clock::now();
    b.port->arm();
    b.watch.waitForSave(kSettleMs, smk::saveComplete, smk::kEndRecordWaitMs, -1);
    smk::watchRound("fw.hex", "");
    double s = std::chrono::duration<double>(b.port->at() - saved).count();
    state.SetIterationTime(s);
    beyond += s * 1000 - kSettleMs;
    ++n;
  }
  state.counters["settle_ms"] = kSettleMs;
  state.counters["beyond_settle_ms"] = beyond / n;
}
BENCHMARK(BM_SaveToFirstWrite)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Runs SMK FILE to its end, its output to /dev/null; false unless it exits 0.
bool runSingleJob() {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  char program[] = SMK_PROGRAM, file[] = "fw.hex";
  char* argv[] = {program, file, nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, program, &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void BM_RoundBesideSingleJob(benchmark::State& state) {
  bench();
  setenv("SMK_PORTS", "sim:single.bin", 1);
  double round = 0, single = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    smk::watchRound("fw.hex", "");
    auto between = Clock::now();
    if (!runSingleJob()) std::abort();
    auto end = Clock::now();
    round += std::chrono::duration<double>(between - start).count();
    single += std::chrono::duration<double>(end - between).count();
    state.SetIterationTime(std::chrono::duration<double>(between - start).count());
  }
  double n = double(state.iterations());
  state.counters["round_ms"] = round / n * 1000;
  state.counters["single_job_ms"] = single / n * 1000;
  state.counters["round_per_job"] = round / single;
}
BENCHMARK(BM_RoundBesideSingleJob)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
