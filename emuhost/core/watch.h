// SMK --watch FILE [x]: the download job of FILE, then again on every save of
// it, until Ctrl-C. Each round is one line: the time, the report and how long
// the download took, or the round's error line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smk {

struct WatchOptions {
  bool asked;              // --watch
  int settleMs;            // --settle=MS: how long a saved file must be still
  bool badSettle;          // --settle= without a number of 1..60000
  char badSettleWord[64];  // that word as typed (cut short)
};
extern WatchOptions watchOptions;
// No watch, the default settle time.
void resetWatch();

constexpr int kDefaultSettleMs = 150;
// A still file without its end record gets this long to be finished.
constexpr int kEndRecordWaitMs = 2000;

// True when the first `n` bytes of a command-line word are an option of the
// watch (matched without regard to case), which it then takes.
bool takeWatchOption(const char* word, size_t n);

// True when the file of the current setup's type is whole: an Intel Hex or
// Motorola S file once it holds its end record, any other at once.
bool saveComplete(const char* path);

// One round on the file as it now stands: the load and the download of the
// command-line job, with its file, format and download errors reported in
// the round's output and the run going on. Every line of the round begins
// with `stamp`.
void watchRound(const char* name, const char* stamp);

// The watch job; ends through exitProgram.
[[noreturn]] void watchJob();

}  // namespace smk
