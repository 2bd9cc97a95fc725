#include "emuhost/core/watch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "emuhost/core/download.h"
#include "emuhost/core/editor_file.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/loaders.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_files.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/core/startup.h"
#include "emuhost/core/view_hooks.h"
#include "emuhost/smktext/keytable.h"
#include "emuhost/smktext/text.h"
#include "platform/files/file_watch.h"
#include "platform/files/quoted_name.h"
#include "platform/program/program_info.h"
#include "platform/terminal/progress_line.h"

namespace smk {

WatchOptions watchOptions = {false, kDefaultSettleMs, false, {}};

namespace {

constexpr const char* kWatchWord = "--WATCH";
constexpr const char* kSettleWord = "--SETTLE=";
constexpr int kMaxSettleMs = 60000;

const char kWatchUsage[] = "SMK: --watch needs an input file: SMK --watch [--settle=MS] FILE [x]\n";
const char kNoEmulatorLine[] =
    "ROM Emulator must be connected to a parallel port and powered by the target system`~";

// True when the first n bytes of `word`, upper-cased, begin with `upper`
// (all of it when `whole`).
bool wordIs(const char* word, size_t n, const char* upper, bool whole) {
  size_t k = std::strlen(upper);
  if (n < k || (whole && n != k)) return false;
  for (size_t i = 0; i < k; ++i)
    if (upcase(uint8_t(word[i])) != uint8_t(upper[i])) return false;
  return true;
}

// The output of a round: every line gets the round's time stamp, and the
// empty lines that the job's texts put before their lines are left out, so
// that a round is one line. Then on to the sink that was in use.
struct RoundOutput {
  ConsoleSink next;
  char stamp[16];
  bool lineStart;
  bool heldCr;  // a CR at the start of a line: an empty line if LF comes next
};
RoundOutput roundOutput;
std::string roundFailure;  // kept: a round allocates nothing

void roundSink(const uint8_t* bytes, size_t n) {
  RoundOutput& r = roundOutput;
  uint8_t out[1024];
  size_t used = 0;
  auto put = [&](uint8_t c) {
    if (used == sizeof out) {
      r.next(out, used);
      used = 0;
    }
    out[used++] = c;
  };
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = bytes[i];
    if (r.lineStart) {
      if (c == '\r' && !r.heldCr) {
        r.heldCr = true;
        continue;
      }
      if (c == '\n') {  // an empty line
        r.heldCr = false;
        continue;
      }
      for (const char* s = r.stamp; *s; ++s) put(uint8_t(*s));
      if (r.heldCr) put('\r');
      r.heldCr = false;
      r.lineStart = false;
    }
    put(c);
    if (c == '\n') r.lineStart = true;
  }
  if (used > 0) r.next(out, used);
}

// The time a download took, on the clock in use (the virtual clock of a
// simulated port), as an inline text.
void printDownloadTime(uint64_t ns) {
  char text[48];
  std::snprintf(text, sizeof text, " - downloaded in %.2f s~", double(ns) / 1e9);
  printInline(text);
}

// A name as every message shows it.
void printName(const char* name) {
  platform::showName(name, [](char c) { putChar(uint8_t(c)); });
}

// Text as it stands (no inline codes).
void printPlain(const char* text) {
  for (const char* p = text; *p; ++p) putChar(uint8_t(*p));
}

// A 32-bit time_t ends in January 2038 (the build's _TIME_BITS=64 on 32-bit targets).
static_assert(sizeof(std::time_t) == 8, "times past 2038 need a 64-bit time_t");

// "HH:MM:SS " of the local time.
void makeStamp(char* out, size_t size) {
  std::time_t now = std::time(nullptr);
  std::tm local;
  if (!localtime_r(&now, &local) || std::strftime(out, size, "%H:%M:%S ", &local) == 0) out[0] = 0;
}

// True when `text` holds an end record of the current setup's file type, as
// the loader would find it: a ':' with type 01 (Intel Hex), an S7, S8 or S9
// record with all its bytes (Motorola S).
bool holdsEndRecord(const uint8_t* text, size_t n) {
  bool intel = (setup.current.fileType & 3) == kFileIntelHex;
  for (size_t i = 0; i < n; ++i) {
    if (intel && text[i] == ':' && i + 11 <= n) {
      bool hex = true;
      for (size_t k = 1; k < 11; ++k) hex = hex && hexDigitValue(text[i + k]) >= 0;
      if (hex && text[i + 7] == '0' && text[i + 8] == '1') return true;
    }
    if (!intel && upcase(text[i]) == 'S' && i + 4 <= n && text[i + 1] >= '7' &&
        text[i + 1] <= '9') {
      int hi = hexDigitValue(text[i + 2]), lo = hexDigitValue(text[i + 3]);
      if (hi >= 0 && lo >= 0 && i + 4 + 2 * size_t(hi << 4 | lo) <= n) return true;
    }
  }
  return false;
}

}  // namespace

void resetWatch() {
  watchOptions = {false, kDefaultSettleMs, false, {}};
}

bool takeWatchOption(const char* word, size_t n) {
  if (wordIs(word, n, kWatchWord, true)) {
    watchOptions.asked = true;
    return true;
  }
  if (!wordIs(word, n, kSettleWord, false)) return false;
  size_t k = std::strlen(kSettleWord);
  int ms = 0;
  bool good = n > k;
  for (size_t i = k; i < n && good; ++i) {
    good = word[i] >= '0' && word[i] <= '9';
    ms = ms * 10 + (word[i] - '0');
    if (ms > kMaxSettleMs) good = false;
  }
  if (good && ms >= 1) {
    watchOptions.settleMs = ms;
  } else {
    watchOptions.badSettle = true;
    std::snprintf(watchOptions.badSettleWord, sizeof watchOptions.badSettleWord, "%.*s",
                  int(std::min(n, sizeof watchOptions.badSettleWord - 1)), word);
  }
  return true;
}

bool saveComplete(const char* path) {
  uint8_t type = setup.current.fileType & 3;
  if (type != kFileIntelHex && type != kFileMotorolaS) return true;
  // A named pipe must not hold the wait: it opens at once and cannot be read back.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;  // the round tells what is wrong
  // The end record is written last: the end of the file is enough.
  uint8_t tail[4096];
  struct stat st;
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0) {
    off_t from = st.st_size > off_t(sizeof tail) ? st.st_size - off_t(sizeof tail) : 0;
    got = ::pread(fd, tail, sizeof tail, from);
  }
  ::close(fd);
  return got < 0 || holdsEndRecord(tail, size_t(got));
}

void watchRound(const char* name, const char* stamp) {
  std::snprintf(roundOutput.stamp, sizeof roundOutput.stamp, "%s", stamp);
  roundOutput.lineStart = true;
  roundOutput.heldCr = false;
  roundOutput.next = consoleSink();
  setConsoleSink(roundSink);
  run.watching = true;

  // A round loads one file: the report counts from nothing.
  image.storedCount = 0;
  image.highestAddress = 0;
  image.outOfRange = false;
  const SetupRecord& s = setup.current;
  // The input made one of the run's own files since (a link, say): refused
  // as the download job refuses it, so that no round reads what the last
  // one wrote.
  if (const char* own = ownFileIs(name)) {
    printPlain(own);
    printInline(" and the input file ~");
    printName(name);
    printInline(" are the same file`~");
    run.watching = false;
    setConsoleSink(roundOutput.next);
    return;
  }
  beginRecoverableStep();
  if (s.editorFile == kEditorFileUpdate) {
    loadEditorFile();
  } else {
    fillImage();
  }
  if (!fileSlot.stepFailed) {
    if (openFile(name, true)) {
      loadInputFile();
    } else if (!fileSlot.stepFailed) {  // any other failure has had its line
      reportFileError(kInputFilePrefix, 2, name);
    }
  }
  if (!fileSlot.stepFailed && (s.editorFile == kEditorFileNew || s.editorFile == kEditorFileUpdate))
    saveEditorFile();
  if (endRecoverableStep()) {
    bool sent = false;
    uint64_t took = 0;
    if (!(s.download & 1)) {
      uint64_t start = linkClock().nowNs();
      sent = downloadImage();
      took = linkClock().nowNs() - start;
    }
    // The memory file and the trace of this round are written, or the
    // round says why not.
    roundFailure.clear();
    if (!portTable.session.checkpoint(roundFailure)) {
      printPlain(roundFailure.c_str());
    } else if (sent || (s.download & 1)) {
      printReportText();
      if (sent) printDownloadTime(took);
    } else {
      printErrorInline(false, reinterpret_cast<const uint8_t*>(kNoEmulatorLine));
    }
    printInline("`~");
  }

  run.watching = false;
  setConsoleSink(roundOutput.next);
}

namespace {

// Why a folder cannot be watched: the limit reached, named, or the error.
std::string watchErrorText(int err) {
  if (err == ENOSPC)
    return std::string("no inotify watch left (") + platform::watchLimitName(err) + ")";
  if (err == EMFILE)
    return std::string("no inotify instance left (") + platform::watchLimitName(err) + ")";
  return std::strerror(err);
}

// Says once that the file is also looked at on a clock, and why.
void tellHowWatched(const platform::FileWatch& watch, const char* name) {
  static bool toldRemote, toldError;
  char every[40];
  std::snprintf(every, sizeof every, "every %d ms",
                platform::FileWatch::pollMs(watchOptions.settleMs));
  if (watch.remoteKind() && !toldRemote) {
    toldRemote = true;
    printName(name);
    printInline(" is on a ~");
    printPlain(watch.remoteKind());
    printInline(" file system, whose saves made by another machine give no event: looked at ~");
    printPlain(every);
    printInline("`~");
  }
  if (watch.watchError() && !toldError) {
    toldError = true;
    printInline("A folder of ~");
    printName(name);
    printInline(" cannot be watched: ~");
    printPlain(watchErrorText(watch.watchError()).c_str());
    printInline("; looked at ~");
    printPlain(every);
    printInline("`~");
  }
}

}  // namespace

void watchJob() {
  if (watchOptions.badSettle) {
    std::string line = "SMK: " + platform::shownName(watchOptions.badSettleWord) +
                       ": the settle time is 1 to " + std::to_string(kMaxSettleMs) + " ms\n";
    noteOnStderr(line.c_str());
    exitProgram(platform::kExitUsage);
  }
  if (!run.haveCommandWord || run.commandWord == kMonoWord || run.commandWord == kEditWord) {
    noteOnStderr(kWatchUsage);
    exitProgram(platform::kExitUsage);
  }
  if (!loadSetupFile()) {
    if (showSetupMenu() == MenuResult::Exit) exitProgram(kExitOk);
    saveSetupFile();
  }
  platform::progressEnable("SMK_PROGRESS");
  const char* name = run.commandWordTyped.c_str();
  static platform::FileWatch watch;
  if (int err = watch.open(name)) {
    if (!platform::watchLimitName(err))
      reportFileError(kInputFilePrefix, dosErrorCode(err, name), name);
    std::string line =
        "SMK: cannot watch " + platform::shownName(name) + ": " + watchErrorText(err) + "\n";
    noteOnStderr(line.c_str());
    exitProgram(kExitFileError);
  }
  keepOwnFiles();

  // Ctrl-C while waiting is the end of the watch; in a round it acts as in
  // the command-line job. (Without a signalfd it acts so throughout.)
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  int interruptFd = signalfd(-1, &interrupt, SFD_NONBLOCK | SFD_CLOEXEC);
  auto holdInterrupt = [&](bool hold) {
    if (interruptFd >= 0) sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &interrupt, nullptr);
  };
  printInline("Watching ~");
  printName(name);
  printInline(" - Ctrl-C ends`~");
  tellHowWatched(watch, name);
  char stamp[16];
  for (;;) {
    makeStamp(stamp, sizeof stamp);
    watchRound(name, stamp);
    holdInterrupt(true);
    flushConsole();
    if (watch.waitForSave(watchOptions.settleMs, saveComplete, kEndRecordWaitMs, interruptFd) ==
        platform::FileWatch::Wake::Interrupted)
      exitProgram(kExitOk);
    holdInterrupt(false);
    tellHowWatched(watch, name);
  }
}

}  // namespace smk
