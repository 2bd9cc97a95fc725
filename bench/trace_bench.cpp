// The waveform trace: the writer's cost per access, and the peak memory of a
// romread that writes a dump, for 1 and 32 k-octets (the dump streams, so the
// two should be alike).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/port/vcd_writer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The accesses of one byte read: eight selects, eight status reads, the advance.
void BM_VcdRecordPerByteRead(benchmark::State& state) {
  std::FILE* out = std::fopen("/dev/null", "w");
  platform::TraceSetup setup;
  setup.comment = "bench";
  setup.portCount = 1;
  setup.ports[0] = 1;
  platform::VcdWriter w;
  w.begin(out, setup);
  uint64_t us = 0;
  uint8_t memory = 0;
  for (auto _ : state) {
    for (int b = 0; b < 8; ++b) {
      w.record(us, 1, platform::Reg::Data, true, uint8_t(b));
      us += 25000;
      w.record(us, 1, platform::Reg::Status, false, (memory >> b) & 1 ? 0x40 : 0x00);
    }
    w.record(us, 1, platform::Reg::Data, true, 0x20);
    ++memory;
  }
  w.finish();
  std::fclose(out);
  state.SetItemsProcessed(state.iterations() * 17);
}
BENCHMARK(BM_VcdRecordPerByteRead);

// romread of state.range(0) k-octets on the virtual clock, traced to a dump.
void BM_RomreadToDumpPeakRss(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("trace_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string answers = std::to_string(state.range(0)) + "\ncopy\n\n\n\n";
  std::string port = "ROMTOOLS_PORT=sim:" + (dir / "eprom.bin").string();
  std::string trace = "ROMTOOLS_TRACE=" + (dir / "read.vcd").string();
  long peakKb = 0;
  for (auto _ : state) {
    int in[2];
    if (::pipe(in) != 0) state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char* argv[] = {const_cast<char*>(ROMREAD_PROGRAM), nullptr};
    char* env[] = {port.data(), trace.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, ROMREAD_PROGRAM, &actions, nullptr, argv, env) != 0)
      state.SkipWithError("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    (void)!::write(in[1], answers.data(), answers.size());
    ::close(in[1]);
    int status = 0;
    rusage use{};
    ::wait4(pid, &status, 0, &use);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("romread failed");
    peakKb = use.ru_maxrss;
  }
  state.counters["peak_rss_kB"] = double(peakKb);
  state.counters["dump_MB"] = double(fs::file_size(dir / "read.vcd")) / 1e6;
  fs::remove_all(dir);
}
BENCHMARK(BM_RomreadToDumpPeakRss)->Arg(1)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
