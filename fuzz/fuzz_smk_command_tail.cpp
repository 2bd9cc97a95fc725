// Fuzz target: the command-tail scanner.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/core/startup.h"

// The input is the arguments, each ended by a NUL as in argv.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string typed(reinterpret_cast<const char*>(data), size);
  // Ends the last argument too, so the find below meets a NUL from every start.
  typed += '\0';
  std::vector<char*> argv{const_cast<char*>("SMK")};
  // For a, NUL, b the arguments start at 0 and 2, and at 4, the size, the loop ends; empty input
  // gives one empty argument.
  for (size_t at = 0; at < typed.size(); at = typed.find('\0', at) + 1) argv.push_back(&typed[at]);
  smk::resetCoreState();
  smk::setCommandTail(int(argv.size()), argv.data());
  smk::scanCommandTail();
  if (smk::setup.haveDigit && smk::setup.setupDigit > 9) std::abort();
  if (smk::run.haveCommandWord) {
    const std::string& w = smk::run.commandWord;
    const std::string& t = smk::run.commandWordTyped;
    // The word as typed must occur in the input and be as long as commandWord.
    if (w.empty() || w.size() != t.size() || typed.find(t) == std::string::npos) std::abort();
    for (char c : w)
      if (uint8_t(c) < 0x20) std::abort();
  }
  return 0;
}
