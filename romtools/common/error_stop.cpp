#include "romtools/common/error_stop.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/files/file_error.h"
#include "platform/files/path_parts.h"
#include "platform/files/write_all.h"
#include "platform/signals/deadly_signals.h"
#include "platform/terminal/progress_line.h"
#include "romtools/common/console.h"

namespace romtools {

namespace {

StopHandler& handler() {
  static StopHandler h;
  return h;
}

std::function<void()>& cleanup() {
  static std::function<void()> c;
  return c;
}

bool stopFlag = false;
volatile sig_atomic_t endSignal = 0;

void writeOut(const std::string& text) {
  platform::progressErase();
  (void)platform::writeAll(STDOUT_FILENO, text.data(), text.size());  // nowhere left to report to
}

[[noreturn]] void stop(const StopRequest& request) {
  stopFlag = true;
  if (handler()) {
    handler()(request);
    std::abort();  // a handler must not return
  }
  writeOut(request.message);
  runStopCleanup();
  if (request.signal != 0) {
    closeConsole();
    platform::dieOfSignal(request.signal);
  }
  std::exit(request.exitCode);
}

uint16_t moduleCode(const char* file) {
  const char* base = platform::baseName(file);
  uint32_t h = 2166136261u;  // FNV-1a of the source name
  for (const char* p = base; *p; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
  return uint16_t(h ^ (h >> 16));
}

}  // namespace

void setStopHandler(StopHandler h) {
  handler() = std::move(h);
}
void setStopCleanup(std::function<void()> c) {
  cleanup() = std::move(c);
}

void runStopCleanup() {
  auto c = std::move(cleanup());
  cleanup() = nullptr;
  if (c) c();
}

bool stopped() {
  return stopFlag;
}
void clearStopped() {
  stopFlag = false;
}

std::string runtimeErrorText(int number, CodeLocation where) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\n", number,
                unsigned(moduleCode(where.file)), unsigned(where.line & 0xFFFF));
  return text;
}

void stopWithError(int number, const char* file, unsigned line) {
  // The message is a console write, where a noted Ctrl-C is acted on: a
  // Ctrl-C that broke off a blocked step (opening a pipe) is no system error.
  actOnNotedBreak();
  stop({number, runtimeErrorText(number, {file, line})});
}

void stopOnBreak() {
  stop({kExitBreak, {}});
}

void noteEndSignal(int sig) {
  if (endSignal == 0) endSignal = sig;  // the first one counts
}
int endSignalNoted() {
  return endSignal;
}

void actOnNotedEndSignal() {
  if (int sig = endSignal) stop({128 + sig, {}, sig});
}

void stopRefused(const std::string& line) {
  stop({kExitRefused, line + "\n"});
}

void stopRefused() {
  stop({kExitRefused, {}});
}

int errorNumberFor(int err, const std::string& path) {
  // EIO and everything without a DOS counterpart take the general failure.
  static constexpr int kNumbers[] = {kErrFileNotFound,  kErrPathNotFound, kErrTooManyFiles,
                                     kErrAccessDenied,  kErrBadHandle,    kErrDiskFull,
                                     kErrGeneralFailure};
  static_assert(std::size(kNumbers) == platform::kFileErrorCount);
  return kNumbers[int(platform::classifyFileError(err, path.c_str()))];
}

}  // namespace romtools
