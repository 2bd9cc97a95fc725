/*
 * Checks how port accesses are timed, traced and opened, mostly on a virtual clock so that the
 * times are exact. A traced port passes each access on to a simulated board and records it in a
 * trace, which must be opened and given its origin before the first record. Text traces are
 * appended to and may be shared by several runs, while a .vcd dump belongs to one writer and
 * replaces the old file at close. Write errors are held back until close, and abandoning a trace
 * leaves the directory as it was before.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "platform/port/port_backends.h"
#include "platform/port/trace.h"
#include "platform/port/trace_line.h"
#include "tests/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Keeps only the register letter and the time of each access. The fixed status 0x5A makes a read
// recognisable in the trace.
struct Recorder : platform::Device {
  std::vector<std::pair<char, uint64_t>> seen;
  void writeData(uint8_t, uint64_t t) override { seen.push_back({'D', t}); }
  uint8_t readStatus(uint64_t t) override {
    seen.push_back({'S', t});
    return 0x5A;
  }
  void writeControl(uint8_t, uint64_t t) override { seen.push_back({'C', t}); }
};

TEST(VirtualClock, WaitsAdvanceAtOnceAndRoundUpToWholeMicroseconds) {
  platform::VirtualClock c;
  c.sleepMs(25);
  EXPECT_EQ(c.nowNs(), 25000000u);
  // 25000000 + 2500 ns is 25002.5 us, which rounds up to 25003 us; rounding down would end a wait
  // too early.
  c.waitUntilNs(c.nowNs() + 2500);
  EXPECT_EQ(c.nowNs(), 25003000u);
  c.waitUntilNs(100);  // a deadline in the past does not move the clock
  EXPECT_EQ(c.nowNs(), 25003000u);
}

TEST(RealClock, SleepIsNeverShort) {
  platform::RealClock c;
  uint64_t t0 = c.nowNs();
  c.sleepMs(3);
  // Only a lower limit, since a real sleep may run over by any amount on a busy machine.
  EXPECT_GE(c.nowNs() - t0, 3000000u);
}

TEST(Trace, LinesCarryTimeSinceFirstPortPortRegisterAndValue) {
  testsupport::ScratchDir dir("rombench_trace_");
  fs::path file = dir.at("trace.txt");
  platform::VirtualClock clock;
  clock.sleepMs(7);  // time before the first port does not count
  platform::Trace trace;
  std::string err;
  ASSERT_TRUE(trace.open(file.string(), err)) << err;
  trace.markOrigin(clock.nowNs());
  // The simulated port takes ownership; the plain pointer stays usable because the port lives to
  // the end of the test.
  auto* rec = new Recorder;
  platform::TracedPort port(
      std::make_unique<platform::SimPort>(std::unique_ptr<platform::Device>(rec), clock), trace,
      clock, 2);
  port.writeData(0x40);
  clock.sleepMs(25);
  EXPECT_EQ(port.readStatus(), 0x5A);
  port.writeControl(0x01);
  // Closing comes before reading, so that buffered lines are in the file.
  trace.close();
  std::ifstream in(file);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "0 2 D W 40\n25000 2 S R 5A\n25000 2 C W 01\n");
  ASSERT_EQ(rec->seen.size(), 3u);
  // The board gets the clock's own time, 7 + 25 = 32 ms, while the trace counts from its origin
  // and shows 25000 us for the same read.
  EXPECT_EQ(rec->seen[1].second, 32000000u);
}

TEST(Trace, ALineThatCannotBeWrittenIsReportedAtClose) {
  platform::Trace trace;
  std::string err;
  ASSERT_TRUE(trace.open("/dev/full", err)) << err;
  trace.markOrigin(0);
  // /dev/full opens normally and fails each write with "no space". About 110 kB of lines are
  // recorded, and since record returns nothing, the error has to be remembered for close.
  for (int i = 0; i < 10000; ++i) trace.record(0, 1, platform::Reg::Data, true, 0x40);
  EXPECT_FALSE(trace.close(err));
  EXPECT_EQ(err, "/dev/full: No space left on device");
  EXPECT_TRUE(trace.close(err)) << "closing twice is harmless";
}

// A file that doesn't exist gives an empty string, which the test of abandoned traces relies on.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(Trace, ASecondWriterOfADumpFindsItLockedAndTouchesNothing) {
  testsupport::ScratchDir dir("rombench_trace_");
  std::string file = dir.at("t.vcd");
  platform::TraceSetup setup;
  setup.portCount = 1;
  setup.ports[0] = 1;
  std::string err;
  platform::Trace first, second;
  ASSERT_TRUE(first.open(file, err)) << err;
  first.describe(setup);
  first.markOrigin(0);
  for (int i = 0; i < 3000; ++i)
    first.record(uint64_t(i) * 1000, 1, platform::Reg::Data, true, uint8_t(i));
  EXPECT_FALSE(second.open(file, err));
  EXPECT_EQ(err, file + ": the dump is being written by another run");
  ASSERT_TRUE(first.close(err)) << err;
  std::string dump = fileText(file);
  // If the second writer had cut the file while the first went on at its old offset, the gap would
  // read as zero bytes.
  EXPECT_EQ(dump.find('\0'), std::string::npos);
  // The last record is at 2999 * 1000 = 2999000 and the closing stamp at 3000000. Its line is 9
  // characters long with the newline, so it must start 9 before the end.
  EXPECT_EQ(dump.rfind("#3000000\n"), dump.size() - 9) << "the whole dump, to its closing stamp";
  ASSERT_TRUE(second.open(file, err)) << "free again once closed: " << err;
}

// A run refused before its first access drops its trace: an old trace stays
// as it was, and a file the trace made is gone again. A dump replaces the
// old one only at a close.
TEST(Trace, AnAbandonedTraceLeavesTheOldFileAndTakesAwayTheOneItMade) {
  testsupport::ScratchDir dir("rombench_trace_");
  platform::TraceSetup setup;
  setup.portCount = 1;
  setup.ports[0] = 1;
  std::string err;
  for (const char* name : {"t.txt", "t.vcd"}) {
    SCOPED_TRACE(name);
    std::string file = dir.at(name);
    // The round without an old file comes first: its trace must vanish, and the second round then
    // puts the old file there itself.
    for (bool old : {false, true}) {
      if (old) std::ofstream(file) << "old\n";
      platform::Trace trace;
      ASSERT_TRUE(trace.open(file, err)) << err;
      trace.describe(setup);
      trace.markOrigin(0);
      trace.record(1000, 1, platform::Reg::Data, true, 0x12);
      EXPECT_EQ(fileText(file), old ? "old\n" : "") << "nothing in place before the close";
      trace.abandon();
      EXPECT_EQ(fs::exists(file), old);
      EXPECT_EQ(fileText(file), old ? "old\n" : "");
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                old ? 1 : 0)
          << "no scratch file left";
    }
    // Clears the directory for the next name, whose first round expects to find it empty.
    fs::remove(file);
  }
}

TEST(Trace, RunsAppendingToOneTextTraceAtOnceKeepWholeLines) {
  testsupport::ScratchDir dir("rombench_trace_");
  std::string file = dir.at("t.txt");
  constexpr int kRuns = 4, kLines = 20000;
  std::vector<pid_t> runs;
  for (int port = 1; port <= kRuns; ++port) {
    pid_t child = fork();
    // The child leaves through _exit on both paths. Returning would run the rest of the tests a
    // second time and delete the parent's scratch directory, and a failed check in the child would
    // not be seen here, so the exit code carries the result.
    if (child == 0) {
      platform::Trace trace;
      std::string err;
      if (!trace.open(file, err)) _exit(1);
      trace.markOrigin(0);
      for (int i = 0; i < kLines; ++i)
        trace.record(uint64_t(i) * 1000, port, platform::Reg::Control, true, uint8_t(i));
      _exit(trace.close(err) ? 0 : 1);
    }
    runs.push_back(child);
  }
  for (pid_t run : runs) {
    int status = -1;
    waitpid(run, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(fileText(file));
  std::string line;
  // The next line number expected of each run, indexed by port from 1, which is why there is one
  // entry more than runs.
  int next[kRuns + 1] = {};
  while (std::getline(lines, line)) {
    platform::TraceLine t;
    ASSERT_TRUE(platform::parseTraceLine(line.c_str(), t)) << line;
    EXPECT_EQ(t.us, uint64_t(next[t.port])) << line;  // each run's lines in order
    EXPECT_EQ(t.value, uint8_t(next[t.port]++));
  }
  for (int port = 1; port <= kRuns; ++port) EXPECT_EQ(next[port], kLines) << port;
}

TEST(OpenPort, ReportsNameAndReason) {
  platform::VirtualClock clock;
  std::string err;
  platform::DeviceFactory none;
  platform::PortOpening how{clock, none, platform::kPrinterLines};
  EXPECT_EQ(platform::openPort("/nonexistent/parport9", how, err), nullptr);
  EXPECT_EQ(err, "/nonexistent/parport9: No such file or directory");
  EXPECT_EQ(platform::openPort("io:zz", how, err), nullptr);
  EXPECT_EQ(err, "io:zz: not a port address");
  // With an empty factory there is nothing to build a simulated device from; only the null result
  // is checked.
  EXPECT_EQ(platform::openPort("sim:x", how, err), nullptr);
  platform::DeviceFactory failing = [](const std::string&,
                                       std::string& why) -> std::unique_ptr<platform::Device> {
    why = "cannot read";
    return nullptr;
  };
  platform::PortOpening sim{clock, failing, platform::kPrinterLines};
  EXPECT_EQ(platform::openPort("sim:mem.bin", sim, err), nullptr);
  // The factory gives just the reason, and openPort puts the name in front.
  EXPECT_EQ(err, "sim:mem.bin: cannot read");
}

}  // namespace
