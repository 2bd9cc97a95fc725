// Turns the tools' error stops into exceptions, so a test can see them.
#pragma once

#include <string>

#include "romtools/common/error_stop.h"

struct StopThrown {
  int exitCode;
  std::string message;
};

struct StopCatcher {
  StopCatcher() {
    romtools::clearStopped();
    romtools::setStopHandler([](const romtools::StopRequest& r) {
      throw StopThrown{r.exitCode, r.message};
    });
  }
  ~StopCatcher() {
    romtools::setStopHandler(nullptr);
    romtools::clearStopped();
  }
};

// The exit code of the stop that `f` ends in, or -1 when it returns.
template <typename F>
int stopCodeOf(F&& f) {
  try {
    f();
  } catch (const StopThrown& s) {
    return s.exitCode;
  }
  return -1;
}
