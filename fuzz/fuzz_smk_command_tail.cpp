// Fuzz target: the command-tail scanner.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/core/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string typed(reinterpret_cast<const char*>(data), size);
  smk::run = smk::RunState{};
  smk::setup.haveDigit = false;
  smk::run.commandTail = typed;
  smk::run.commandTailUpper = typed;
  for (char& c : smk::run.commandTailUpper)
    if (c >= 'a' && c <= 'z') c = char(c - 0x20);
  smk::scanCommandTail();
  if (smk::setup.haveDigit && smk::setup.setupDigit > 9) std::abort();
  if (smk::run.haveCommandWord) {
    const std::string& w = smk::run.commandWord;
    if (w.empty() || w.size() != smk::run.commandWordTyped.size()) std::abort();
    for (char c : w)
      if (uint8_t(c) <= 0x20) std::abort();
  }
  return 0;
}
