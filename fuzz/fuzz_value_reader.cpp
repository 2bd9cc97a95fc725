// Any byte sequence, read as a ROM image text file or typed at the number and
// name questions, gives values, the error stop 106 (not a number) or 100 (end
// of input at a question), or the end of input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "romtools/common/console.h"
#include "romtools/common/error_stop.h"
#include "romtools/common/value_text.h"

namespace {

struct Stopped {
  int code;
};

void expectStop106Or100(int code) {
  if (code != romtools::kErrBadNumber && code != romtools::kErrConsoleEnded) std::abort();
}

void readAsFile(const std::string& data) {
  romtools::StringSource in(data);
  size_t count = 0;
  try {
    bool end;
    do {
      romtools::readValue(in);
      end = romtools::atEndOfValues(in);
      if (++count > data.size() + 1) std::abort();  // every value costs a byte
    } while (!end);
  } catch (const Stopped& s) {
    expectStop106Or100(s.code);
  }
}

void readAsTyped(const std::string& data, bool names) {
  size_t pos = 0;
  std::string shown;
  romtools::openConsoleOn(
      [&](char* buf, size_t n) -> ssize_t {
        size_t k = std::min({n, data.size() - pos, size_t(7)});  // short reads, like a tty
        std::memcpy(buf, data.data() + pos, k);
        pos += k;
        return ssize_t(k);
      },
      [&](const char*, size_t n) -> ssize_t { return ssize_t(n); });
  try {
    for (size_t i = 0; i <= data.size(); ++i) {
      if (names) {
        std::string name = romtools::readName(i % 2 ? 12 : 255);
        if (name.size() > romtools::kMaxTypedLine || name.find('\x1A') != std::string::npos)
          std::abort();
      } else {
        romtools::readNumber();
      }
    }
    std::abort();  // the input must have ended before
  } catch (const Stopped& s) {
    expectStop106Or100(s.code);
  }
  romtools::clearStopped();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static bool installed = [] {
    romtools::setStopHandler([](const romtools::StopRequest& r) { throw Stopped{r.exitCode}; });
    return true;
  }();
  (void)installed;
  if (size == 0) return 0;
  std::string data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0] % 3) {
    case 0:
      readAsFile(data);
      break;
    case 1:
      readAsTyped(data, false);
      break;
    default:
      readAsTyped(data, true);
      break;
  }
  romtools::clearStopped();
  return 0;
}
