#include "platform/terminal/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/write_all.h"
#include "platform/signals/deadly_signals.h"
#include "platform/terminal/terminfo.h"
#include "platform/time/mul_div.h"

namespace platform {

namespace {

constexpr size_t kCapSize = 32;
constexpr int kNarrowest = 8;  // fewer free columns: not drawn
constexpr uint64_t kNsPerS = 1000000000u;

struct ProgressState {
  bool enabled = false;
  bool active = false;
  volatile sig_atomic_t shown = 0;
  bool outputHere = false;  // standard output goes to the terminal too
  uint64_t column = 0;      // characters since the last line start
  ProgressLabels labels{};
  uint64_t total = 0;
  uint64_t startNs = 0;
  uint64_t nextDrawNs = 0;
  char saveCursor[kCapSize] = {};
  char restoreCursor[kCapSize] = {};
  char clearToEnd[kCapSize] = {};
  size_t clearLength = 0;
  char text[256] = {};
  char frame[256 + 3 * kCapSize] = {};
} progress;

bool copyCap(const char* name, char* out) {
  return terminfoSequence(name, out, kCapSize) > 0;
}

// Columns free right of the cursor, the last one excepted.
int freeColumns() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return 0;
  uint64_t at = progress.column % ws.ws_col;
  if (progress.column > 0 && at == 0) return 0;  // the line is full: the cursor waits to wrap
  return int(ws.ws_col - at) - 1;
}

// The band is chosen by the rounded value, so 9.999 s reads 10.0s, not 10.00s.
void appendTime(char* out, size_t size, uint64_t ns) {
  uint64_t hundredths = (ns + 5000000) / 10000000;
  uint64_t tenths = (ns + 50000000) / 100000000;
  uint64_t s = (ns + kNsPerS / 2) / kNsPerS;
  if (hundredths < 1000) {
    std::snprintf(out, size, "%u.%02us", unsigned(hundredths / 100), unsigned(hundredths % 100));
  } else if (tenths < 600) {
    std::snprintf(out, size, "%u.%us", unsigned(tenths / 10), unsigned(tenths % 10));
  } else if (s < 3600) {
    std::snprintf(out, size, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
  } else {
    std::snprintf(out, size, "%u:%02u:%02u", unsigned(s / 3600), unsigned(s / 60 % 60),
                  unsigned(s % 60));
  }
}

void draw(uint64_t done, uint64_t elapsedNs, uint64_t leftNs) {
  int room = freeColumns();
  if (room < kNarrowest) {
    progressErase();
    return;
  }
  formatProgress(progress.text, sizeof progress.text, progress.labels, done, progress.total,
                 elapsedNs, leftNs);
  size_t n = std::strlen(progress.text);
  if (n > size_t(room)) n = size_t(room);
  // Save the cursor, write the text over the old one, clear what is left of
  // the old one, and put the cursor back.
  int len = std::snprintf(progress.frame, sizeof progress.frame, "%s%.*s%s%s", progress.saveCursor,
                          int(n), progress.text, progress.clearToEnd, progress.restoreCursor);
  if (len <= 0) return;
  (void)writeAll(STDERR_FILENO, progress.frame, std::min(size_t(len), sizeof progress.frame - 1));
  progress.shown = 1;
}

}  // namespace

void formatProgress(char* out, size_t size, const ProgressLabels& labels, uint64_t done,
                    uint64_t total, uint64_t elapsedNs, uint64_t leftNs) {
  char taken[24], left[24];
  appendTime(taken, sizeof taken, elapsedNs);
  appendTime(left, sizeof left, leftNs);
  unsigned percent = total ? unsigned(done * 100 / total) : 100;
  std::snprintf(out, size, "%llu/%llu %s  %u%%  %s %s  %s %s", (unsigned long long)done,
                (unsigned long long)total, labels.unit, percent, labels.elapsed, taken, labels.left,
                left);
}

void progressEnable(const char* variable) {
  progress = ProgressState{};
  const char* v = std::getenv(variable);
  if (!v || std::strcmp(v, "1") != 0 || !::isatty(STDERR_FILENO)) return;
  if (!loadTerminfo(STDERR_FILENO)) return;
  if (!copyCap("sc", progress.saveCursor) || !copyCap("rc", progress.restoreCursor) ||
      !copyCap("el", progress.clearToEnd))
    return;
  progress.clearLength = std::strlen(progress.clearToEnd);
  // Output that goes elsewhere does not move the terminal's cursor.
  progress.outputHere = ::isatty(STDOUT_FILENO);
  progress.enabled = true;
  // A signal that ends the program leaves no status line on the terminal.
  setDeadlyAction(DeadlyAction::EraseStatusLine, progressErase);
}

bool progressEnabled() {
  return progress.enabled;
}

void progressBegin(const ProgressLabels& labels, uint64_t total, uint64_t nowNs) {
  if (!progress.enabled) return;
  progress.active = true;
  progress.labels = labels;
  progress.total = total;
  progress.startNs = nowNs;
  progress.nextDrawNs = nowNs;
}

void progressUpdate(uint64_t done, uint64_t nominalDoneNs, uint64_t nominalLeftNs, uint64_t nowNs) {
  if (!progress.active || nowNs < progress.nextDrawNs) return;
  progress.nextDrawNs = nowNs + kProgressRedrawNs;
  uint64_t elapsed = nowNs - progress.startNs;
  uint64_t left = nominalLeftNs;
  if (nominalDoneNs > 0 && elapsed > nominalDoneNs)
    left = mulDiv(nominalLeftNs, elapsed, nominalDoneNs);
  draw(done, elapsed, left);
}

void progressEnd() {
  progressErase();
  progress.active = false;
}

void progressErase() {
  if (!progress.shown) return;
  progress.shown = 0;
  int saved = errno;  // also called from signal handlers
  (void)writeAll(STDERR_FILENO, progress.clearToEnd,
                 progress.clearLength);  // a status line is not worth stopping for
  errno = saved;
}

void progressNoteOutput(const char* bytes, size_t n) {
  if (!progress.enabled || !progress.outputHere) return;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n' || c == '\r') {
      progress.column = 0;
    } else if (c == '\b') {
      if (progress.column > 0) --progress.column;
    } else if (c >= 0x20 && (c < 0x80 || c >= 0xC0) && c != 0x7F) {
      ++progress.column;  // one column per character, not per byte of UTF-8
    }
  }
}

void progressNoteHome() {
  progress.column = 0;
}

}  // namespace platform
