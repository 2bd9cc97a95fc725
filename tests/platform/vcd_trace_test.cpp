// The waveform trace: header and scopes, value changes, time stamps, and the
// reading back of text trace lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/port/port.h"
#include "platform/port/trace.h"
#include "platform/port/trace_line.h"
#include "platform/port/vcd_writer.h"
#include "tests/test_names.h"

namespace {

namespace fs = std::filesystem;
using platform::Reg;

// One port access to replay. `us` is in microseconds while the dump counts in nanoseconds, so an
// access at 25 shows up as #25000.
struct Access {
  uint64_t us;
  int port;
  Reg reg;
  uint8_t value;
};

// The dump of `accesses` on the given ports, without its header comment.
std::string dumpOf(std::vector<int> ports, const std::vector<Access>& accesses) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  platform::TraceSetup setup;
  setup.comment = "test";
  setup.lines = &platform::kPrinterLines;
  // The order of `ports` is the order of the scopes, and it also decides which identifier
  // characters each port's wires get.
  for (int p : ports) setup.ports[setup.portCount++] = p;
  platform::VcdWriter w;
  EXPECT_TRUE(w.begin(out, setup));
  for (const Access& a : accesses)
    EXPECT_TRUE(w.record(a.us, a.port, a.reg, a.reg != Reg::Status, a.value));
  EXPECT_TRUE(w.finish());
  // The stream's text and size are dependable only after a flush or close, so the close must come
  // before `all` is built. The buffer then belongs to the caller, hence the free.
  std::fclose(out);
  std::string all(text, size);
  std::free(text);
  return all;
}

// What follows "$dumpvars ... $end": the value changes alone.
std::string changesOf(const std::string& dump) {
  size_t at = dump.find("$dumpvars");
  // The header has many `$end` lines, so the search starts at `$dumpvars`. The 5 skipped below is
  // the length of "$end" with its line end.
  at = dump.find("$end\n", at);
  return dump.substr(at + 5);
}

// Identifiers run on through the printable characters from '!' (33), 17 to a port: 8 data, 5
// status, 4 control. The first port so takes '!' to '1' (33 to 49), the second '2' to 'B' (50 to
// 66). The change cases further down rely on this numbering.
TEST(VcdWriter, HeaderHasOneScopeOfSeventeenNamedWiresPerPortAllUnknownAtFirst) {
  // Of several ports, each wire's own name tells its port: readers that
  // leave the scopes out can still tell the ports' lines apart.
  std::string d = dumpOf({1, 3}, {});
  EXPECT_EQ(d.rfind("$comment\n  test\n$end\n$timescale 1 ns $end\n$scope module lpt1 $end\n"
                    "$var wire 1 ! lpt1_D0_pin2 $end\n",
                    0),
            0u)
      << d;
  EXPECT_NE(d.find("$var wire 1 1 lpt1_C3_pin17_SELECTIN $end\n$upscope $end\n"
                   "$scope module lpt3 $end\n$var wire 1 2 lpt3_D0_pin2 $end\n"),
            std::string::npos)
      << d;
  EXPECT_NE(d.find("$var wire 1 B lpt3_C3_pin17_SELECTIN $end\n$upscope $end\n$enddefinitions "
                   "$end\n#0\n$dumpvars\n"
                   "x!\n"),
            std::string::npos);
  EXPECT_NE(d.find("xB\n$end\n"), std::string::npos);
  EXPECT_EQ(changesOf(d), "") << "a run without accesses ends with the header";

  // Of one port, the wires bear the lines' names alone.
  d = dumpOf({2}, {});
  EXPECT_NE(d.find("$scope module lpt2 $end\n$var wire 1 ! D0_pin2 $end\n"), std::string::npos)
      << d;
  EXPECT_NE(d.find("$var wire 1 1 C3_pin17_SELECTIN $end\n$upscope $end\n"), std::string::npos)
      << d;
}

struct ChangeCase {
  const char* name;
  std::vector<Access> accesses;
  const char* changes;
};

class VcdChanges : public ::testing::TestWithParam<ChangeCase> {};

// Ports 1 and 2 have scopes in every case. Port 1's control wires are therefore '.' to '1' and
// port 2's '?' to 'B', and an access to another port has no wire to move.
TEST_P(VcdChanges, AreWrittenAsTheLinesMove) {
  EXPECT_EQ(changesOf(dumpOf({1, 2}, GetParam().accesses)), GetParam().changes);
}

// 0x41 has bits 0 and 6 set, so '!' and the apostrophe go to 1 and the other data wires to 0.
// Changes at time 0 need no stamp, as the header ends under #0. A write that moves nothing leaves
// no stamp of its own, yet the closing stamp counts it: the last access at 50 us gives #51000, the
// start of the next microsecond. That holds after a quarter step too: #250 is followed by #1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, VcdChanges,
    ::testing::Values(
        ChangeCase{"FirstWriteSetsEveryDataWire",
                   {{0, 1, Reg::Data, 0x41}},
                   "1!\n0\"\n0#\n0$\n0%\n0&\n1'\n0(\n#1000\n"},
        ChangeCase{"OnlyChangedBitsFollow",
                   {{0, 1, Reg::Data, 0x00}, {25, 1, Reg::Data, 0x01}, {50, 1, Reg::Data, 0x01}},
                   "0!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\n#25000\n1!\n#51000\n"},
        // A pulse of two writes with no wait between them stays visible:
        // the second access of the same microsecond comes a quarter microsecond
        // later.
        ChangeCase{"SameMicrosecondIsSpreadByAQuarterMicrosecondInOrder",
                   {{7, 1, Reg::Control, 0x00},
                    {7, 1, Reg::Control, 0x01},
                    {7, 1, Reg::Control, 0x00},
                    {8, 1, Reg::Control, 0x01}},
                   "#7000\n0.\n0/\n00\n01\n#7250\n1.\n#7500\n0.\n#8000\n1.\n#9000\n"},
        ChangeCase{"StatusShowsBitsThreeToSevenAsRead",
                   {{0, 1, Reg::Status, 0xBF}, {1, 1, Reg::Status, 0x40}},
                   "1)\n1*\n1+\n0,\n1-\n#1000\n0)\n0*\n0+\n1,\n0-\n#2000\n"},
        ChangeCase{"EachPortHasItsOwnWires",
                   {{0, 2, Reg::Control, 0x0F}, {0, 1, Reg::Control, 0x01}},
                   "1?\n1@\n1A\n1B\n#250\n1.\n0/\n00\n01\n#1000\n"},
        ChangeCase{"PortWithoutScopeIsLeftOutButTakesItsTick",
                   {{0, 4, Reg::Data, 0xFF}, {0, 1, Reg::Control, 0x00}},
                   "#250\n0.\n0/\n00\n01\n#1000\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  const char* text;
  bool good;
  // Compared only when `good` is true; the refused texts leave it empty.
  platform::TraceLine line;
};

class TraceLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TraceLines, ParseExactlyWhatTheTraceWrites) {
  platform::TraceLine got;
  ASSERT_EQ(platform::parseTraceLine(GetParam().text, got), GetParam().good) << GetParam().text;
  if (!GetParam().good) return;
  EXPECT_EQ(got.us, GetParam().line.us);
  EXPECT_EQ(got.port, GetParam().line.port);
  EXPECT_EQ(got.reg, GetParam().line.reg);
  EXPECT_EQ(got.write, GetParam().line.write);
  EXPECT_EQ(got.value, GetParam().line.value);
  // And the line formats back to the same text.
  char back[platform::kTraceLineSize];
  // Formatting starts from the expected line, not the parsed one, so an error in the parser can't
  // hide one in the formatter. One line has one text, which is why "05000" and lower case hex are
  // refused.
  EXPECT_EQ(platform::formatTraceLine(GetParam().line, back), std::strlen(GetParam().text));
  EXPECT_STREQ(back, GetParam().text);
}

// The largest time is 2^64 - 1; the refused one after it is 2^64, which would wrap to 0 if the
// overflow went unnoticed. The register letter also fixes the direction: S goes with R, D and C
// with W.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceLines,
    ::testing::Values(
        LineCase{"status read", "25000 1 S R 40", true, {25000, 1, Reg::Status, false, 0x40}},
        LineCase{"data written on port 4", "0 4 D W FF", true, {0, 4, Reg::Data, true, 0xFF}},
        LineCase{"largest time",
                 "18446744073709551615 2 C W 01",
                 true,
                 {18446744073709551615u, 2, Reg::Control, true, 0x01}},
        LineCase{"time past 64 bits", "18446744073709551616 2 C W 01", false, {}},
        LineCase{"lower case hex", "1 1 D W ff", false, {}},
        LineCase{"port 5", "1 5 D W 00", false, {}}, LineCase{"port 0", "1 0 D W 00", false, {}},
        LineCase{"status written", "1 1 S W 00", false, {}},
        LineCase{"data read", "1 1 D R 00", false, {}},
        LineCase{"unknown register", "1 1 X W 00", false, {}},
        LineCase{"one hex digit", "1 1 D W 0", false, {}},
        LineCase{"three hex digits", "1 1 D W 000", false, {}},
        LineCase{"two blanks", "1  1 D W 00", false, {}},
        LineCase{"negative time", "-1 1 D W 00", false, {}},
        LineCase{"trailing blank", "1 1 D W 00 ", false, {}},
        LineCase{"leading zero", "05000 1 D W 00", false, {}},
        // Lines that end early: nothing past their end is read.
        LineCase{"ends after the port", "25000 1 ", false, {}},
        LineCase{"ends after the register", "25000 1 S", false, {}},
        LineCase{"ends after the direction", "25000 1 S R", false, {}},
        LineCase{"ends in the value", "25000 1 S R 4", false, {}},
        LineCase{"time zero", "0 1 D W 00", true, {0, 1, Reg::Data, true, 0x00}},
        LineCase{"empty", "", false, {}}),
    [](const auto& info) { return testsupport::testName(info.param.name); });

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("rombench_vcd_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // Removing the tree deletes a symbolic link itself, not its target, so the link to /dev/full
  // made by one test is harmless here.
  void TearDown() override { fs::remove_all(dir_); }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // A trace of printer port 1 in `p`, its dump's comment "run".
  void openOnPort1(platform::Trace& trace, const fs::path& p) {
    // A failed assertion in this helper returns from the helper alone; the calling test goes on.
    std::string err;
    ASSERT_TRUE(trace.open(p.string(), err)) << err;
    platform::TraceSetup setup;
    setup.comment = "run";
    setup.portCount = 1;
    setup.ports[0] = 1;
    trace.describe(setup);
  }
  void runOnce(const fs::path& p) {
    platform::Trace trace;
    std::string err;
    openOnPort1(trace, p);
    // Times given to the trace are nanoseconds and are written relative to this origin: 5000
    // becomes 0, and 30000 becomes 25 us, which is "25" in a text line and #25000 in a dump.
    trace.markOrigin(5000);
    trace.record(5000, 1, Reg::Data, true, 0x40);
    trace.record(30000, 1, Reg::Status, false, 0x40);
    EXPECT_TRUE(trace.close(err)) << err;
  }
  fs::path dir_;
};

TEST_F(TraceFile, ANameEndingInVcdGetsADumpThatASecondRunReplaces) {
  fs::path p = dir_ / "run.vcd";
  runOnce(p);
  std::string first = read(p);
  EXPECT_EQ(first.rfind("$comment\n  run\n$end\n", 0), 0u);
  EXPECT_NE(first.find("$var wire 1 ! D0_pin2 $end"), std::string::npos) << "plain pin names";
  EXPECT_NE(first.find("#25000\n0)\n0*\n0+\n1,\n0-\n"), std::string::npos) << "ACK read at 25 us";
  // Equal contents after the second run prove replacement: an appended dump would be twice as
  // long.
  runOnce(p);
  EXPECT_EQ(read(p), first);
}

TEST_F(TraceFile, OtherNamesKeepTheTextLinesAppended) {
  // Near misses of the ending: ".vcd" in the middle, no dot, and capitals. Both runs start at 0
  // because each marks its own origin.
  for (const char* name : {"run.txt", "run.vcd.txt", "vcd", "run.VCD"}) {
    fs::path p = dir_ / name;
    runOnce(p);
    runOnce(p);
    EXPECT_EQ(read(p), "0 1 D W 40\n25 1 S R 40\n0 1 D W 40\n25 1 S R 40\n") << name;
  }
}

TEST_F(TraceFile, ADumpThatCannotBeWrittenIsReportedAtClose) {
  fs::path p = dir_ / "full.vcd";
  // /dev/full can be opened, but each write to it fails with ENOSPC. Opening therefore succeeds
  // and the failure can show up only later.
  fs::create_symlink("/dev/full", p);
  platform::Trace trace;
  std::string err;
  ASSERT_TRUE(trace.open(p.string(), err)) << err;
  trace.markOrigin(0);
  // Records return nothing to check here, so a write that fails along the way has to be remembered
  // until close, which gives the reason with the file's name.
  for (int i = 0; i < 10000; ++i) trace.record(i * 1000, 1, Reg::Data, true, uint8_t(i));
  EXPECT_FALSE(trace.close(err));
  EXPECT_EQ(err, p.string() + ": No space left on device");
}

// A port that fails at its third access, as a ppdev port whose ioctl fails.
class FailingPort final : public platform::Port {
 public:
  void writeData(uint8_t) override { step(); }
  uint8_t readStatus() override {
    step();
    return failed_ ? 0 : 0x40;
  }
  void writeControl(uint8_t) override { step(); }
  bool failed() const override { return failed_; }

 private:
  // Once `failed_` is set the count stops and the state stays. The step runs before the status
  // value is chosen, so a read that is itself the third access already returns 0.
  void step() { failed_ = failed_ || ++accesses_ == 3; }
  int accesses_ = 0;
  bool failed_ = false;
};

TEST_F(TraceFile, ThePortsFailedAccessEndsTheTextLinesAndIsMarkedInTheDump) {
  for (const char* name : {"fail.txt", "fail.vcd"}) {
    fs::path p = dir_ / name;
    platform::VirtualClock clock;
    platform::Trace trace;
    std::string err;
    openOnPort1(trace, p);
    trace.markOrigin(clock.nowNs());
    platform::TracedPort port(std::make_unique<FailingPort>(), trace, clock, 1);
    port.writeData(0x01);
    // 25 ms puts the status read at 25000 us, or #25000000 in the dump. No time passes before the
    // control write, so its failure lands a quarter microsecond later, at #25000250.
    clock.sleepMs(25);
    port.readStatus();
    port.writeControl(0x01);  // fails
    port.writeData(0x02);     // a failed port touches nothing more
    ASSERT_TRUE(trace.close(err)) << err;
    if (std::string(name) == "fail.txt") {
      // The text keeps just the two accesses that worked: neither the failed control write nor the
      // data write after it has a line.
      EXPECT_EQ(read(p), "0 1 D W 01\n25000 1 S R 40\n");
    } else {
      // The failure appears as a comment with no wire change, and the later data write leaves no
      // trace. The closing stamp is the microsecond after the failed access.
      EXPECT_NE(read(p).find("#25000000\n0)\n0*\n0+\n1,\n0-\n#25000250\n"
                             "$comment lpt1: control write failed, the port is given up $end\n"
                             "#25001000\n"),
                std::string::npos)
          << read(p);
    }
  }
}

}  // namespace
