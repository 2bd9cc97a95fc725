// The safe replacement of a file: what a save of SMKE.ROM or a memory file
// costs (scratch file, fsync, rename, directory fsync), beside writing the
// file in place, and what the look for stale scratch files adds in a crowded
// folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/safe_replace.h"
#include "tests/scratch_dir.h"

namespace {

void BM_ReplaceFile(benchmark::State& state) {
  testsupport::ScratchDir dir("safe_replace_bench_");
  std::string path = dir.at("SMKE.ROM");
  std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5A);
  for (auto _ : state) {
    if (platform::replaceFile(path.c_str(), bytes.data(), bytes.size()) != 0)
      state.SkipWithError("replace failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReplaceFile)->Arg(8192)->Arg(262144)->Unit(benchmark::kMillisecond);

// The old way: truncate and write in place, with one fsync.
void BM_WriteInPlace(benchmark::State& state) {
  testsupport::ScratchDir dir("safe_replace_bench_");
  std::string path = dir.at("SMKE.ROM");
  std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5A);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        ::fsync(fd) != 0)
      state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WriteInPlace)->Arg(8192)->Arg(262144)->Unit(benchmark::kMillisecond);

// A folder of many files: every replacement reads the whole folder once.
void BM_ReplaceInACrowdedFolder(benchmark::State& state) {
  testsupport::ScratchDir dir("safe_replace_bench_");
  for (int i = 0; i < state.range(0); ++i) std::ofstream(dir.at("file" + std::to_string(i)));
  std::string path = dir.at("SMKE.ROM");
  std::vector<uint8_t> bytes(8192, 0x5A);
  for (auto _ : state) {
    if (platform::replaceFile(path.c_str(), bytes.data(), bytes.size()) != 0)
      state.SkipWithError("replace failed");
  }
}
BENCHMARK(BM_ReplaceInACrowdedFolder)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
