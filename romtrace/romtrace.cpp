// romtrace: turns a text register trace, kept from a run, into a Value Change
// Dump for the logic-analyser viewers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boards/adapter_lines.h"
#include "boards/board_lines.h"
#include "platform/files/output_file.h"
#include "platform/files/quoted_name.h"
#include "platform/port/trace_line.h"
#include "platform/port/vcd_writer.h"
#include "platform/program/program_info.h"
#include "platform/program/standard_files.h"
#include "platform/program/version.h"
#include "platform/signals/deadly_signals.h"

namespace {

constexpr const char* kProgram = "romtrace";
constexpr int kExitFailed = 1;
constexpr int kExitBadTime = 2;      // a time the dump cannot hold in its order
constexpr size_t kLongestLine = 64;  // far more than any trace line

constexpr const char* kUsageLine =
    "Usage: romtrace [--board adapter|emulator] TEXT-TRACE [OUT.vcd]\n";

// The rest of the help, after the usage line.
constexpr const char* kHelpText =
    "Turns a text register trace (ROMTOOLS_TRACE or SMK_TRACE without .vcd) into a\n"
    "Value Change Dump for PulseView, sigrok-cli or GTKWave.\n"
    "\n"
    "  --board adapter    name the lines after the EPROM adapter (the default)\n"
    "  --board emulator   name the lines after the ROM emulator link of SMK\n"
    "  --help             show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "TEXT-TRACE or OUT.vcd may be -, standard input or output; without OUT.vcd the\n"
    "dump goes to standard output. OUT.vcd is replaced only when the whole dump\n"
    "has been written. The dump has one scope per printer port of the trace and\n"
    "one wire per connector line; accesses in the same microsecond are spread by\n"
    "a quarter microsecond each, in order.\n"
    "\n"
    "Exit status: 0 when the dump is written, 1 when the trace cannot be read or\n"
    "holds a line that is not a trace line, or the dump cannot be written, 2 for a\n"
    "time that goes back (another run appended to the trace) or beyond what a dump\n"
    "holds, or a command line it does not take.\n";

struct Options {
  const platform::BoardLines* board = &boards::kAdapterLines;
  const char* input = nullptr;
  const char* output = nullptr;
};

int usageError(const char* why, const char* word) {
  std::fprintf(stderr, "%s: %s%s\n%s", kProgram, why, word, kUsageLine);
  return platform::kExitUsage;
}

int strayArgument(const char* word) {
  std::fprintf(stderr, "%s: unexpected argument '%s'\n%s", kProgram, word, kUsageLine);
  return platform::kExitUsage;
}

// 0 when the options are good, else the exit code; -1 for --help/--version done.
int parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, platform::kHelpWord) == 0) {
      const char* const texts[] = {kUsageLine, kHelpText};
      return platform::writeInfo(kProgram, texts, 2) ? -1 : kExitFailed;
    }
    if (std::strcmp(a, platform::kVersionWord) == 0)
      return platform::printVersion(kProgram) ? -1 : kExitFailed;
    if (std::strcmp(a, "--board") == 0) {
      if (++i == argc) return usageError("--board needs adapter or emulator", "");
      o.board = boards::findBoard(argv[i]);
      if (!o.board) return usageError("unknown board: ", argv[i]);
    } else if (a[0] == '-' && a[1] != '\0') {
      return strayArgument(a);
    } else if (!o.input) {
      o.input = a;
    } else if (!o.output) {
      o.output = a;
    } else {
      return strayArgument(a);
    }
  }
  if (!o.input) return usageError("no trace named", "");
  return 0;
}

// Line numbers of a trace: 32 bits would wrap in one of some 80 GB.
using LineNumber = unsigned long long;

// Reads the trace line by line; `visit` gets each parsed line and its
// number. False with a message on standard error on a bad line or a read
// error.
template <typename Visit>
bool readTrace(std::FILE* in, const char* name, Visit visit) {
  char line[kLongestLine + 1];
  LineNumber number = 0;
  for (;;) {
    // One line into the fixed buffer; one that does not fit, or holds a NUL,
    // is no trace line, however long it runs on.
    size_t n = 0;
    bool fits = true;
    int c;
    while ((c = std::getc(in)) != EOF && c != '\n') {
      if (n < kLongestLine && c != '\0') {
        line[n++] = char(c);
      } else {
        fits = false;
      }
    }
    if (c == EOF && n == 0 && fits) break;
    line[n] = '\0';
    ++number;
    platform::TraceLine t;
    if (!fits || !platform::parseTraceLine(line, t)) {
      std::fprintf(stderr, "%s: %s:%llu: not a trace line\n", kProgram,
                   platform::shownName(name).c_str(), number);
      return false;
    }
    if (!visit(t, number)) return false;
    if (c == EOF) break;
  }
  if (std::ferror(in)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, platform::shownName(name).c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// A scratch file in $TMPDIR (else /tmp) that goes with its last descriptor:
// made without a name where the file system can, else named and unlinked at
// once. Null with errno set on failure; `dir` names the place either way.
std::FILE* scratchFile(const char*& dir) {
  dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = std::string(dir) + "/romtrace.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w+");
  if (!f) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

// The trace being read; one that cannot be read twice (standard input, a
// pipe) is copied to a scratch file on the first pass.
struct TraceInput {
  std::FILE* file = nullptr;
  const char* name = nullptr;  // for messages
  bool fromStdin = false;
  std::FILE* copy = nullptr;
  const char* scratchDir = nullptr;  // where the copy is

  TraceInput() = default;
  TraceInput(const TraceInput&) = delete;
  TraceInput& operator=(const TraceInput&) = delete;
  ~TraceInput() {
    if (copy) std::fclose(copy);
    if (file && !fromStdin) std::fclose(file);
  }
  std::FILE* secondPass() const { return copy ? copy : file; }
};

bool openTrace(const char* path, TraceInput& in) {
  in.fromStdin = std::strcmp(path, "-") == 0;
  in.name = in.fromStdin ? "standard input" : path;
  in.file = in.fromStdin ? stdin : std::fopen(path, "r");
  if (!in.file) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, platform::shownName(path).c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// The message of a failed step of the scratch copy; false.
bool scratchFailed(const TraceInput& in) {
  int err = errno;
  std::fprintf(stderr, "%s: scratch copy in %s: %s\n", kProgram,
               platform::shownName(in.scratchDir).c_str(), std::strerror(err));
  return false;
}

// First pass: which ports the trace has, for the scopes of the header. Ends
// with the trace ready for the second pass. 0, or the exit code.
int findPorts(TraceInput& in, bool (&seen)[platform::kMaxTracedPorts + 1]) {
  if (in.fromStdin || std::fseek(in.file, 0, SEEK_SET) != 0) {
    in.copy = scratchFile(in.scratchDir);
    if (!in.copy) {
      scratchFailed(in);
      return kExitFailed;
    }
  }
  int failure = kExitFailed;
  uint64_t lastUs = 0;
  bool ok = readTrace(in.file, in.name, [&](const platform::TraceLine& t, LineNumber number) {
    // A run's clock only goes forward: an earlier time starts another run
    // appended to the same trace.
    if (t.us > platform::kLatestDumpUs || t.us < lastUs) {
      std::string shown = platform::shownName(in.name);
      if (t.us > platform::kLatestDumpUs)
        std::fprintf(stderr, "%s: %s:%llu: the time %llu us is beyond what a dump holds\n",
                     kProgram, shown.c_str(), number, (unsigned long long)t.us);
      else
        std::fprintf(stderr,
                     "%s: %s:%llu: the time goes back from %llu to %llu us: the trace holds "
                     "another run from this line\n",
                     kProgram, shown.c_str(), number, (unsigned long long)lastUs,
                     (unsigned long long)t.us);
      failure = kExitBadTime;
      return false;
    }
    lastUs = t.us;
    seen[t.port] = true;
    if (in.copy && !platform::writeTraceLine(in.copy, t)) return scratchFailed(in);
    return true;
  });
  if (ok && in.copy && std::fflush(in.copy) != 0) ok = scratchFailed(in);
  if (ok && std::fseek(in.secondPass(), 0, SEEK_SET) != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, platform::shownName(in.name).c_str(),
                 std::strerror(errno));
    ok = false;
  }
  return ok ? 0 : failure;
}

platform::TraceSetup dumpSetup(const Options& o, const bool (&seen)[platform::kMaxTracedPorts + 1],
                               const char* inName) {
  platform::TraceSetup setup;
  setup.lines = o.board;
  for (int p = 1; p <= platform::kMaxTracedPorts; ++p)
    if (seen[p]) setup.ports[setup.portCount++] = p;
  if (setup.portCount == 0 && o.board == &boards::kAdapterLines)
    setup.ports[setup.portCount++] = 1;  // the bench tools' port
  setup.comment = std::string("converted by ") + kProgram + " (" + platform::kKitName + " " +
                  platform::kKitVersion + ") from the text trace " + inName + "; board " +
                  o.board->board + "; program and clock not recorded";
  return setup;
}

// Second pass: the dump, put in place only when it is whole.
bool writeDump(const Options& o, const platform::TraceSetup& setup, TraceInput& in) {
  platform::OutputFile output;
  const char* outPath = o.output ? o.output : "-";
  if (int err = output.open(outPath)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, platform::shownName(outPath).c_str(),
                 platform::replaceErrorText(err));
    return false;
  }
  std::FILE* out = output.stream();
  int err = out ? 0 : (errno ? errno : EIO);
  bool ok = true;
  if (out) {
    platform::VcdWriter writer;
    writer.begin(out, setup);
    ok = readTrace(in.secondPass(), in.name, [&](const platform::TraceLine& t, LineNumber) {
      writer.record(t.us, t.port, t.reg, t.write, t.value);
      return true;
    });
    writer.finish();
    // Standard output keeps what was written of it; a file only a whole dump.
    if (ok || output.toStdout()) err = output.commit();
  }
  if (ok && err != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram,
                 output.toStdout() ? output.name() : platform::shownName(output.name()).c_str(),
                 platform::replaceErrorText(err));
    return false;
  }
  if (ok && output.detachedLinks())
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, platform::shownName(outPath).c_str(),
                 platform::kDetachedLinksNote);
  return ok;
}

int convert(const Options& o) {
  TraceInput in;
  if (!openTrace(o.input, in)) return kExitFailed;
  bool seen[platform::kMaxTracedPorts + 1] = {};
  if (int code = findPorts(in, seen)) return code;
  return writeDump(o, dumpSetup(o, seen, in.name), in) ? 0 : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  platform::keepStandardFiles();
  // A signal that ends the run removes the unfinished dump.
  platform::installDeadlySignalHandler();
  Options o;
  int code = parseOptions(argc, argv, o);
  if (code == -1) return 0;
  if (code != 0) return code;
  return convert(o);
}
