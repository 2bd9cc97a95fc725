// romconv: a 256 KB Intel Hex file to the ROM image text file, beside srec_cat
// converting the same file to binary, both as programs started from here.
// Goal: romconv within 1.5 times srec_cat's time; the ratio is a counter.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr size_t kImage = 256 * 1024;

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

void BM_HexToText_vs_SrecCat(benchmark::State& state) {
  Scratch s;
  if (!run({"srec_cat", s.path("image.bin"), "-binary", "-o", s.path("image.hex"), "-intel"}))
    std::abort();
  std::vector<std::string> romconv = {ROMCONV_PROGRAM, s.path("image.hex"), s.path("image.rom")};
  std::vector<std::string> srecCat = {"srec_cat", s.path("image.hex"), "-intel",
                                      "-o",       s.path("out.bin"),   "-binary"};
  double romconvTotal = 0, srecCatTotal = 0;
  for (auto _ : state) {
    double r = secondsOf(romconv);
    srecCatTotal += secondsOf(srecCat);
    romconvTotal += r;
    state.SetIterationTime(r);
  }
  double n = double(state.iterations());
  state.counters["romconv_ms"] = romconvTotal / n * 1e3;
  state.counters["srec_cat_ms"] = srecCatTotal / n * 1e3;
  state.counters["ratio"] = romconvTotal / srecCatTotal;
}
BENCHMARK(BM_HexToText_vs_SrecCat)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
