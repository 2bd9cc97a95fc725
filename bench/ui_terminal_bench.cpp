// Bytes sent to the terminal by the image editor: one cursor step, one PgDn
// and a full redraw, on an xterm-256color terminal whose output is counted;
// and the speed of the key decoder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "emuhost/core/image.h"
#include "emuhost/core/setup.h"
#include "emuhost/ui/editor.h"
#include "emuhost/ui/screen.h"
#include "emuhost/smktext/text.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_keys.h"

namespace {

struct CountedTerminal {
  int fd = memfd_create("terminal", 0);
  FILE* out = fdopen(fd, "w");
  int in = open("/dev/null", O_RDONLY);
  platform::TerminalDisplay display{out, in, "xterm-256color"};

  CountedTerminal() {
    setenv("LINES", "30", 1);  // the output is a file: the size comes from here
    setenv("COLUMNS", "100", 1);
    smk::setDisplay(&display);
    smk::setup.current.romType = 0;
    smk::setup.current.split = 1;  // 27010 pair: 256 KB, room for many pages
    smk::setGeometry();
    for (uint32_t a = 0; a < smk::image.imageSize; ++a)
      smk::image.bytes[a] = uint8_t(a * 7 + (a >> 8));
    smk::resetEditor();
    smk::openScreen();
    smk::drawEditorFrame();
    smk::drawDump();
    smk::showScreen();
  }
  long written() {
    std::fflush(out);
    return lseek(fd, 0, SEEK_CUR);
  }
};

CountedTerminal& terminal() {
  static CountedTerminal t;
  return t;
}

void report(benchmark::State& state, long bytes, long ops) {
  state.counters["bytes_per_op"] = benchmark::Counter(double(bytes) / double(ops));
}

void BM_CursorStep(benchmark::State& state) {
  CountedTerminal& t = terminal();
  smk::resetEditor();
  smk::drawDump();
  smk::showScreen();
  long start = t.written(), ops = 0;
  for (auto _ : state) {
    // Right within a row and back, so the view never scrolls.
    if (ops % 2 == 0) {
      smk::cursorForward();
    } else {
      smk::cursorBack();
    }
    smk::drawDump();
    smk::showScreen();
    ++ops;
  }
  report(state, t.written() - start, ops);
}
BENCHMARK(BM_CursorStep);

void BM_PageDown(benchmark::State& state) {
  CountedTerminal& t = terminal();
  smk::resetEditor();
  smk::drawDump();
  smk::showScreen();
  long bytes = 0, ops = 0;
  for (auto _ : state) {
    if (smk::editor.cursorAddress + 0x200 >= smk::image.imageSize) {
      state.PauseTiming();
      smk::resetEditor();
      smk::drawDump();
      smk::showScreen();
      state.ResumeTiming();
    }
    long before = t.written();
    for (int i = 0; i < 256; ++i) smk::cursorForward();
    smk::drawDump();
    smk::showScreen();
    bytes += t.written() - before;
    ++ops;
  }
  report(state, bytes, ops);
}
BENCHMARK(BM_PageDown);

void BM_FullRedraw(benchmark::State& state) {
  CountedTerminal& t = terminal();
  long bytes = 0, ops = 0;
  std::string error;
  for (auto _ : state) {
    // Giving the terminal back and taking it over again draws every cell.
    t.display.giveBack();
    long before = t.written();
    t.display.takeOver(error);
    smk::showScreen();
    bytes += t.written() - before;
    ++ops;
  }
  report(state, bytes, ops);
}
BENCHMARK(BM_FullRedraw);

// Decoding a burst of typed keys: letters, cursor keys in both modes, and the
// Alt and Ctrl forms that are dropped.
void BM_DecodeKeys(benchmark::State& state) {
  const std::string burst = "h41\r\x1b[A\x1bOB\x1b[1;5C\x1bx\x1b[6;3~\x1b\x1b[D\xc3\xa9\x7f ";
  std::string keys;
  while (keys.size() < 4096) keys += burst;
  const auto* bytes = reinterpret_cast<const uint8_t*>(keys.data());
  long decoded = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < keys.size();) {
      platform::DecodedKey d = platform::decodeKey(bytes + at, keys.size() - at, true, nullptr);
      benchmark::DoNotOptimize(d.key);
      at += d.consumed;
      ++decoded;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
  state.counters["keys_per_s"] = benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeKeys);

}  // namespace

BENCHMARK_MAIN();
