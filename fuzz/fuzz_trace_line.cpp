// Any bytes, read as a text trace line by line: a line is taken exactly when
// it is what the trace writes (it prints back to itself), and the taken lines
// go through the dump writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/port/trace_line.h"
#include "platform/port/vcd_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  platform::TraceSetup setup;
  setup.portCount = 2;
  setup.ports[0] = 1;
  setup.ports[1] = 3;
  platform::VcdWriter writer;
  writer.begin(sink, setup);
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  while (from <= all.size()) {
    size_t end = all.find('\n', from);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(from, end - from);
    from = end + 1;
    platform::TraceLine t;
    if (line.find('\0') != std::string::npos) continue;  // romtrace refuses it before parsing
    if (!platform::parseTraceLine(line.c_str(), t)) continue;
    char back[platform::kTraceLineSize];
    platform::formatTraceLine(t, back);
    if (line != back) std::abort();  // taken, but not as the trace writes it
    writer.record(t.us, t.port, t.reg, t.write, t.value);
  }
  writer.finish();
  return 0;
}
