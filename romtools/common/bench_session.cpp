#include "romtools/common/bench_session.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "devices/eprom_adapter.h"
#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"

namespace romtools {

namespace {

BenchSession* current = nullptr;

void onInterrupt(int) {
  noteBreak();
}

void installInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting console read returns at once
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed console write
}

// Writes back the simulated memory and closes the trace; true when all went well.
bool endSession(BenchSession& s) {
  bool ok = true;
  if (s.sim) {
    std::string error;
    if (!s.sim->device().finish(error)) {
      std::fprintf(stderr, "sim: %s\n", error.c_str());
      ok = false;
    }
  }
  std::string traceError;
  if (!s.trace.close(traceError)) {
    std::fprintf(stderr, "trace: %s\n", traceError.c_str());
    ok = false;
  }
  closeConsole();
  return ok;
}

}  // namespace

int runTool(const char* toolName, void (*dialogue)(Adapter&)) {
  std::setlocale(LC_ALL, "");
  installInterrupt();
  openConsole();

  BenchSession s;
  const char* env = std::getenv(portVariable);
  std::string name = env && *env ? env : defaultPort;
  std::string error;
  if (!s.trace.openFromEnv(traceVariable, error)) {
    std::fprintf(stderr, "%s: cannot open the trace %s\n", toolName, error.c_str());
    closeConsole();
    return kExitRefused;
  }
  s.clock = platform::makeClock(platform::portKind(name) == platform::PortKind::Simulated,
                                realtimeVariable);
  s.port = platform::openPort(name, *s.clock, devices::makeEpromAdapter, error);
  if (!s.port) {
    std::fprintf(stderr, "%s: cannot open the port %s\n", toolName, error.c_str());
    closeConsole();
    return kExitRefused;
  }
  s.sim = dynamic_cast<platform::SimPort*>(s.port.get());
  s.trace.markOrigin(s.clock->nowNs());
  if (s.trace.enabled()) {
    s.port = std::make_unique<platform::TracedPort>(std::move(s.port), s.trace, *s.clock,
                                                    tracePortNumber);
  }
  s.adapter = Adapter{s.port.get(), s.clock.get()};

  current = &s;
  setStopCleanup([] {
    if (current) endSession(*current);
  });
  dialogue(s.adapter);
  setStopCleanup(nullptr);
  current = nullptr;
  return endSession(s) ? 0 : kExitRefused;
}

}  // namespace romtools
