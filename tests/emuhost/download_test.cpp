// The link's timing pieces and the emulator model, in process.
#include "emuhost/core/download.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devices/rom_emulator.h"
#include "emuhost/core/ports.h"
#include "tests/emuhost/smk_test.h"
#include "tests/fake_ppdev.h"

namespace {

TEST(Download, WaitCountFromTheElapsedCount) {
  EXPECT_EQ(smk::waitCountFor(59659), 1);  // 7000 rounds in 25 ms
  EXPECT_EQ(smk::waitCountFor(5488), 8);   // in 2.3 ms
  EXPECT_EQ(smk::waitCountFor(0), 41762);  // faster than one count
}

class Link : public smktest::CoreTest {};

TEST_F(Link, TicksWaitTwoToThreeTicks) {
  smk::configurePorts("idle");
  platform::Clock& clock = smk::linkClock();
  for (uint64_t startUs : {0u, 1000u, 54000u, 54925u}) {
    static_cast<platform::VirtualClock&>(clock).waitUntilNs(clock.nowNs() + startUs * 1000);
    uint64_t t0 = clock.nowNs();
    smk::waitTicks();
    uint64_t waited = clock.nowNs() - t0;
    EXPECT_GE(waited, 109800000u);
    EXPECT_LE(waited, 164800000u);
  }
}

TEST_F(Link, DownloadInProcessMatchesTheImage) {
  smk::configurePorts("none,sim:mem.bin");
  useSetup(2, 1, 3, 0);  // 27256 pair
  for (uint32_t a = 0; a < smk::image.imageSize; ++a) smk::image.bytes[a] = uint8_t(a ^ (a >> 8));
  ASSERT_TRUE(smk::downloadImage());
  EXPECT_EQ(smk::downloadState.activePort, 2);
  EXPECT_EQ(smk::downloadState.sentCount, 0x10000u);
  ASSERT_TRUE(smk::finishPorts());
  std::string mem = readFile("mem.bin");
  ASSERT_EQ(mem.size(), 0x40000u);
  EXPECT_EQ(mem.substr(0x30000), std::string(reinterpret_cast<char*>(smk::image.bytes), 0x10000));
}

// A real port whose register access fails mid-download (the ppdev back end
// with its ioctl faked): the job stops with exit code 3 and a line naming
// the printer port, the port and the reason; the trace ends at the last
// access that went through; nothing is touched after the failure. In the
// editor the download ends early instead, and the run still ends with 3.
TEST_F(Link, PortThatFailsMidDownloadStopsTheJob) {
  for (bool inEditor : {false, true}) {
    SCOPED_TRACE(inEditor ? "editor" : "download job");
    SetUp();
    writeFile("parport", "");
    testsupport::FakePpdev fake;
    // The emulator's answer to the probe, 0xA5 on BUSY (shown inverted).
    fake.statuses = {0x00, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x00};
    fake.failAt = 60;  // after the probe's 16 + 16 writes and 8 reads
    setenv("SMK_TRACE", "trace.txt", 1);
    smk::configurePorts((dir_ / "parport").c_str());
    unsetenv("SMK_TRACE");
    smk::setup.current.parallelPort = 1;
    useSetup(4, 0, 3, 0);
    std::string err;
    int code = failedDownloadExit(inEditor, err);
    EXPECT_EQ(code, smk::kExitNoEmulator);
    EXPECT_EQ(err, "SMK: printer port 1: " + (dir_ / "parport").string() +
                       ": cannot write the data register: Input/output error\n");
    EXPECT_EQ(fake.accesses, 61) << "nothing touched after the failed access";
    EXPECT_EQ(fake.requests.back(), (unsigned long)PPRELEASE) << "released at the end";
    std::string trace = readFile("trace.txt");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 60);
    TearDown();
  }
}

TEST_F(Link, MemoryFileBehindALinkOrAPipeKeepsItsKind) {
  // A link (also one to a file not made yet) leads to the file that is written.
  ASSERT_EQ(symlink("real.bin", "mem.bin"), 0);
  writeFile("real.bin.new", "keep");  // a file of the user's, not a scratch file
  smk::configurePorts("sim:mem.bin");
  useSetup(4, 0, 3, 0);
  smk::image.bytes[0] = 0x42;
  ASSERT_TRUE(smk::downloadImage());
  ASSERT_TRUE(smk::finishPorts());
  struct stat st;
  ASSERT_EQ(lstat("mem.bin", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::string mem = readFile("real.bin");
  ASSERT_EQ(mem.size(), 0x20000u);
  EXPECT_EQ(mem[0x20000 - 0x2000], 0x42);
  EXPECT_EQ(readFile("real.bin.new"), "keep");

  // A pipe (or a device) is written into, never renamed over.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  int reader = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  size_t got = 0;
  std::thread drain([&] {
    char buf[4096];
    for (;;) {
      struct pollfd p = {reader, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = read(reader, buf, sizeof buf);
      if (n > 0) got += size_t(n);
      if (n == 0 && got > 0) break;
    }
  });
  smk::configurePorts("sim:pipe");
  useSetup(4, 0, 3, 0);
  ASSERT_TRUE(smk::downloadImage());
  bool finished = smk::finishPorts();
  drain.join();
  close(reader);
  EXPECT_TRUE(finished);
  ASSERT_EQ(lstat("pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(got, 0x20000u);
}

std::vector<std::string>& progressSeen() {
  static std::vector<std::string> seen;
  return seen;
}

TEST_F(Link, ProgressOnTheScreenCountsThe2764Twice) {
  smk::configurePorts("sim:mem.bin");
  useSetup(4, 0, 3, 0);
  smk::screen.directVideo = true;
  smk::run.editorActive = true;
  smk::setCursor(10, 5);
  progressSeen().clear();
  smk::setRefreshHook([] {
    std::string cells;
    for (int c = 10; c < 13; ++c) cells += char(smk::screen.videoMemory[5 * 80 + c] & 0xFF);
    progressSeen().push_back(cells);
  });
  bool sent = smk::downloadImage();
  smk::setRefreshHook(nullptr);
  smk::run.editorActive = false;
  smk::screen.directVideo = false;
  ASSERT_TRUE(sent);
  std::vector<std::string> expected;
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 0x20; ++k) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%03X", k);
      expected.push_back(digits);
    }
  }
  EXPECT_EQ(progressSeen(), expected);
  EXPECT_EQ(smk::screen.cursorColumn, 10);  // each value is written over the last
  EXPECT_EQ(console(), "");                 // nothing on the console under the full screen
}

TEST(RomEmulator, ReportsWritesTooClose) {
  devices::RomEmulator emu("/nonexistent-dir/mem.bin");
  emu.writeData(0xFF, 1000);
  emu.writeData(0xFD, 3500);
  EXPECT_EQ(emu.timingViolations(), 0u);
  emu.writeData(0xFF, 4000);
  EXPECT_EQ(emu.timingViolations(), 1u);
  std::string error;
  EXPECT_TRUE(emu.finish(error));  // nothing stored: no file to write
}

TEST(RomEmulator, WritesAtLeastTwoAndAHalfMicrosecondsApart) {
  struct Case {
    uint64_t gapNs;
    unsigned violations;
  };
  for (Case c : {Case{2500, 0}, Case{2499, 1}, Case{2000, 1}, Case{10000, 0}}) {
    devices::RomEmulator emu("/nonexistent-dir/mem.bin");
    emu.setReporter([](const std::string&) {});
    emu.writeData(0xFF, 1000);
    emu.writeData(0xFD, 1000 + c.gapNs);
    EXPECT_EQ(emu.timingViolations(), c.violations) << c.gapNs << " ns";
  }
}

// The link's wait ends 2.5 us after the last write on the clock itself,
// before any rounding of a simulated clock.
TEST_F(Link, PortWaitEndsTwoAndAHalfMicrosecondsAfterTheLastWrite) {
  struct DeadlineClock final : platform::Clock {
    uint64_t now = 0, deadline = 0;
    uint64_t nowNs() override { return now; }
    void sleepMs(unsigned ms) override { now += uint64_t{ms} * 1000000u; }
    void waitUntilNs(uint64_t d) override {
      deadline = d;
      if (d > now) now = d;
    }
    bool isVirtual() const override { return true; }
  };
  smk::configurePorts("idle");
  std::unique_ptr<platform::Clock> clock = std::make_unique<DeadlineClock>();
  auto& c = static_cast<DeadlineClock&>(*clock);
  clock = smk::portTable.session.replaceClock(std::move(clock));
  c.now = 1300;
  smk::portTable.lastWriteNs = 1300;
  smk::portWait();
  EXPECT_EQ(c.deadline, 3800u);
  clock = smk::portTable.session.replaceClock(std::move(clock));
}

TEST(RomEmulator, TimingLinesStopAtTwentyAndTheTotalFollowsAtTheEnd) {
  devices::RomEmulator emu("/nonexistent-dir/mem.bin");
  std::vector<std::string> lines;
  emu.setReporter([&lines](const std::string& line) { lines.push_back(line); });
  for (uint64_t k = 0; k < 26; ++k) emu.writeData(uint8_t(0xFF - (k & 2)), 1000 + 1000 * k);
  EXPECT_EQ(emu.timingViolations(), 25u);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "sim: timing: data writes 1.000 us apart, at least 2.5 us needed");
  std::string error;
  EXPECT_TRUE(emu.finish(error));
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[20], "sim: timing: 25 violations in all");
}

TEST(RomEmulator, StrobeLevelsAreNoStartSequence) {
  // Location 0x08000 (A15 = 1, A16 = 0) ends its strobe with 0xF8 then 0xF0,
  // like the start sequence but without its hold time.
  devices::RomEmulator emu("/nonexistent-dir/mem.bin");
  uint64_t t = 0;
  auto w = [&](uint8_t v) { emu.writeData(v, t += 3000); };
  w(0xF8);
  t += 120000000;
  w(0xF0);
  auto location = [&](uint8_t byte, uint8_t v) {
    for (int bit = 7; bit >= 0; --bit) {
      w(0xF6 | ((byte >> bit) & 1));
      w(0xF4 | ((byte >> bit) & 1));
    }
    w(0xF6);
    w(0xF4);
    w(v);
    w(v ^ 4);
    w(v);
    w(v ^ 4);
    w((v ^ 4) & 0xF7);
  };
  for (uint32_t k = 0; k < 0x8001; ++k) location(uint8_t(k), k >= 0x8000 ? 0xFC : 0xF4);
  location(0x5A, 0xFC);
  EXPECT_EQ(emu.location(0x8000) & 0xFF, 0x00);
  EXPECT_EQ(emu.location(0x8001) & 0xFF, 0x5A);
  EXPECT_EQ(emu.location(0x7FFF) & 0xFF, 0xFF);
}

}  // namespace
