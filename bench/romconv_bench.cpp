// romconv: a 4 MiB Intel Hex file to the ROM image text file and to binary,
// each run paired with srec_cat converting the same file to binary, both as
// programs started from here. Goal: at most srec_cat's time; the median of
// the paired ratios is a counter. With ROMCONV_BASELINE naming another
// romconv (an older build), each run is paired with it instead.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr size_t kImage = 4 * 1024 * 1024;

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    char tmpl[] = "/tmp/romconvbenchXXXXXX";
    dir = mkdtemp(tmpl);
    std::mt19937 rng(1);
    std::string data(kImage, '\0');
    for (char& c : data) c = char(rng());
    std::ofstream(dir / "image.bin", std::ios::binary) << data;
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
};

// Runs a program to its end; false unless it exits 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double secondsOf(const std::vector<std::string>& args) {
  auto start = std::chrono::steady_clock::now();
  if (!run(args)) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// romconv from image.hex to `output`, paired with srec_cat (or the baseline).
void convertPaired(benchmark::State& state, const char* output) {
  Scratch s;
  if (!run({"srec_cat", s.path("image.bin"), "-binary", "-o", s.path("image.hex"), "-intel"}))
    std::abort();
  std::vector<std::string> romconv = {ROMCONV_PROGRAM, s.path("image.hex"), s.path(output)};
  const char* baseline = std::getenv("ROMCONV_BASELINE");
  std::vector<std::string> other =
      baseline ? std::vector<std::string>{baseline, s.path("image.hex"), s.path(output)}
               : std::vector<std::string>{"srec_cat", s.path("image.hex"), "-intel",
                                          "-o",       s.path("out.bin"),   "-binary"};
  std::vector<double> ours, theirs, ratios;
  for (auto _ : state) {
    double r = secondsOf(romconv);
    double t = secondsOf(other);
    ours.push_back(r);
    theirs.push_back(t);
    ratios.push_back(r / t);
    state.SetIterationTime(r);
  }
  state.counters["romconv_ms"] = median(ours) * 1e3;
  state.counters[baseline ? "baseline_ms" : "srec_cat_ms"] = median(theirs) * 1e3;
  state.counters["ratio"] = median(ratios);
}

void BM_HexToText(benchmark::State& state) {
  convertPaired(state, "image.rom");
}
void BM_HexToBinary(benchmark::State& state) {
  convertPaired(state, "ours.bin");
}
BENCHMARK(BM_HexToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(BM_HexToBinary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace

BENCHMARK_MAIN();
