// The bench tools' error stop: "Runtime error NNN at SSSS:OOOO." on standard
// output, exit code NNN, nothing more written to the port or to any file.
#pragma once

#include <functional>
#include <string>

namespace romtools {

// Error numbers of the stops (operating-system errors are mapped by
// errorNumberFor).
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrBadHandle = 6;
constexpr int kErrConsoleEnded = 100;  // end of standard input at a question
constexpr int kErrDiskFull = 101;
constexpr int kErrBadNumber = 106;
constexpr int kErrGeneralFailure = 162;
constexpr int kExitBreak = 255;  // Ctrl-C (the bench's Ctrl-Break)
constexpr int kExitRefused = 1;  // a request the tool refuses, with its own message

// Where a failure was detected; the defaults take the caller's source line.
struct CodeLocation {
  const char* file;
  unsigned line;
  static CodeLocation here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

struct StopRequest {
  int exitCode;
  std::string message;  // whole lines for standard output; empty after Ctrl-C
  int signal = 0;       // a signal that ends the tool: it dies of it after the cleanup
};

// A stop handler must not return (the default one ends the program; tests
// install one that throws).
using StopHandler = std::function<void(const StopRequest&)>;
void setStopHandler(StopHandler handler);  // empty restores the default
// Run by the default handler before the program ends (write back simulated
// memory, close the trace, give the terminal back).
void setStopCleanup(std::function<void()> cleanup);
void runStopCleanup();

// True once any stop has been requested: the port is not touched any more.
bool stopped();
void clearStopped();  // for tests that go on after an intercepted stop

// "Runtime error NNN at SSSS:OOOO." The location names the module and line
// where the failure was detected.
[[noreturn]] void stopWithError(int number, const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE());
// Ctrl-C: exit code 255, no message (the console has written "^C").
[[noreturn]] void stopOnBreak();
// A refusal with the tool's own message line.
[[noreturn]] void stopRefused(const std::string& line);
// A refusal whose message has gone to standard error.
[[noreturn]] void stopRefused();

// SIGTERM, SIGHUP and SIGQUIT from outside are noted by their handler
// (async-signal-safe) and acted on at the tool's next step: a console
// operation or the next byte on the port, so that a pulse under way is
// ended first. The tool then writes back the simulated memory, closes the
// trace, gives the terminal back and dies of the signal (exit code 128 +
// the signal for a test's stop handler).
void noteEndSignal(int sig);
int endSignalNoted();
void actOnNotedEndSignal();

std::string runtimeErrorText(int number, CodeLocation where);

// Error number for a failed file operation on `path` with the Linux error
// `err`.
int errorNumberFor(int err, const std::string& path = {});

}  // namespace romtools
