// The bench tools' jobs and SMK's download through an FT232H (the back end
// over the faked libftdi, the model's pins wired to the simulated boards)
// leave the boards as through a simulated port, with the same trace.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "boards/adapter_lines.h"
#include "devices/eprom_adapter.h"
#include "devices/rom_emulator.h"
#include "emuhost/core/download.h"
#include "platform/port/port_backends.h"
#include "platform/port/trace.h"
#include "romtools/common/adapter.h"
#include "tests/emuhost/smk_test.h"
#include "tests/fake_libftdi.h"
#include "tests/scratch_dir.h"

namespace {

// The trace without its times. Status reads keep the lines the chip has
// wired (ACK and BUSY): the others read as an idle port's.
std::vector<std::string> accesses(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string time, port, reg, dir, value;
    words >> time >> port >> reg >> dir >> value;
    if (reg == "S") {
      char text[8];
      std::snprintf(text, sizeof text, "%x", unsigned(std::stoul(value, nullptr, 16)) & 0xC0);
      value = text;
    }
    lines.push_back(port + " " + reg + " " + dir + " " + value);
  }
  return lines;
}

using Job = std::function<void(romtools::Adapter&)>;

struct BenchRun {
  devices::EpromAdapterState board;
  std::vector<std::string> trace;
  std::vector<std::string> violations;
};

BenchRun runBenchJob(const Job& job, bool throughFtdi, const std::vector<uint8_t>& memory) {
  testsupport::ScratchDir dir("ftdi_job_");
  platform::VirtualClock clock;
  devices::EpromAdapter board(memory);
  BenchRun run;
  board.setReporter([&](const std::string& l) { run.violations.push_back(l); });
  testsupport::FakeLibftdi fake;
  fake.clock = &clock;
  fake.board = &board;
  std::unique_ptr<platform::Port> port;
  std::string error;
  platform::DeviceFactory none;
  if (throughFtdi) {
    platform::PortOpening how{clock, none, boards::kAdapterLines};
    port = platform::openPort("ftdi:", how, error);
  } else {
    platform::DeviceFactory borrowed = [&](const std::string&, std::string&) {
      struct Borrowed final : platform::Device {
        platform::Device& d;
        explicit Borrowed(platform::Device& d) : d(d) {}
        void writeData(uint8_t v, uint64_t t) override { d.writeData(v, t); }
        uint8_t readStatus(uint64_t t) override { return d.readStatus(t); }
        void writeControl(uint8_t v, uint64_t t) override { d.writeControl(v, t); }
      };
      return std::unique_ptr<platform::Device>(new Borrowed(board));
    };
    platform::PortOpening how{clock, borrowed, platform::kPrinterLines};
    port = platform::openPort("sim:x", how, error);
  }
  EXPECT_TRUE(port) << error;
  if (!port) return run;
  platform::Trace trace;
  EXPECT_TRUE(trace.open(dir.at("trace.txt"), error)) << error;
  trace.markOrigin(clock.nowNs());
  {
    platform::TracedPort traced(std::move(port), trace, clock, 1);
    romtools::Adapter adapter{&traced, &clock};
    job(adapter);
    EXPECT_TRUE(traced.release(error)) << error;
  }
  trace.close();
  run.trace = accesses(dir.at("trace.txt"));
  run.board = board.state();
  return run;
}

struct JobCase {
  const char* name;
  Job job;
};

void readBytes(romtools::Adapter& a, int n) {
  romtools::beginRead(a);
  for (int i = 0; i < n; ++i) romtools::readByte(a);
}

const JobCase kJobs[] = {
    {"read", [](romtools::Adapter& a) { readBytes(a, 24); }},
    {"blank check by bits",
     [](romtools::Adapter& a) {
       romtools::beginRead(a);
       for (int i = 0; i < 6; ++i) {
         for (int bit = 0; bit < 8; ++bit) romtools::readBit(a, bit);
         romtools::advanceAddress(a);
       }
     }},
    {"program",
     [](romtools::Adapter& a) {
       romtools::clearData(a);
       for (int i = 0; i < 12; ++i) romtools::programByte(a, 0x5A ^ i, i % 2 ? 10 : 50);
     }},
};

TEST(FtdiBenchJobs, BoardAndTraceAsThroughASimulatedPort) {
  std::vector<uint8_t> memory(64);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 37 + 11);
  for (const JobCase& c : kJobs) {
    SCOPED_TRACE(c.name);
    BenchRun sim = runBenchJob(c.job, false, memory);
    BenchRun ftdi = runBenchJob(c.job, true, memory);
    EXPECT_EQ(ftdi.board.memory, sim.board.memory);
    EXPECT_EQ(ftdi.board.address, sim.board.address);
    EXPECT_EQ(ftdi.board.programming, sim.board.programming);
    EXPECT_EQ(ftdi.board.pulseOn, false);
    EXPECT_EQ(ftdi.trace, sim.trace);
    EXPECT_FALSE(ftdi.trace.empty());
    EXPECT_EQ(ftdi.violations, std::vector<std::string>{});
  }
}

// Where the chip held the lines (a block late), at the pins: never within a
// location's strobe, from its address on D1 and D3 to its second fall of D2.
void expectNoHoldInALocationStrobe(const std::vector<std::string>& trace,
                                   const std::vector<testsupport::FakeLibftdi::PinSet>& pins) {
  std::vector<unsigned> writes;  // the data writes in order, as the trace has them
  for (const std::string& line : trace)
    if (line.compare(0, 6, "1 D W ") == 0)
      writes.push_back(unsigned(std::stoul(line.substr(6), nullptr, 16)));
  std::vector<uint64_t> at;  // the data byte's sets after the one at open
  for (const auto& p : pins)
    if (p.byte == 1) at.push_back(p.ns);
  ASSERT_EQ(at.size(), writes.size() + 1);
  at.erase(at.begin());
  size_t start = 0;
  while (start + 1 < writes.size() && !(writes[start] == 0xF8 && writes[start + 1] == 0xF0))
    ++start;
  size_t first = start + 2;  // after the skip pulses (F4, F0) the locations of 23 writes
  while (first < writes.size() && (writes[first] == 0xF4 || writes[first] == 0xF0)) ++first;
  ASSERT_LT(first, writes.size());
  int held = 0;
  for (size_t k = first; k + 1 < at.size(); ++k) {
    if (at[k + 1] - at[k] < 1000000) continue;
    ++held;
    size_t offset = (k - first) % 23;
    EXPECT_FALSE(offset >= 18 && offset <= 21)
        << "held after write " << k << " of its location's " << offset - 17 << " of the strobe";
  }
  EXPECT_GT(held, 10) << "the slow host made the chip wait";
}

class FtdiLink : public smktest::CoreTest {
 protected:
  // A 2764 image: the skip pulses, and the image sent twice into its window.
  void fillImage() {
    useSetup(smk::kRom2764, 0, 3, 0);
    for (uint32_t a = 0; a < smk::image.imageSize; ++a)
      smk::image.bytes[a] = uint8_t(a * 7 ^ (a >> 8));
  }
};

TEST_F(FtdiLink, DownloadLandsAsThroughASimulatedPort) {
  setenv("SMK_TRACE", "sim.txt", 1);
  smk::configurePorts("sim:sim.bin");
  unsetenv("SMK_TRACE");
  smk::setup.current.parallelPort = 1;
  fillImage();
  ASSERT_TRUE(smk::downloadImage());
  ASSERT_TRUE(smk::finishPorts());

  testsupport::FakeLibftdi fake;
  devices::RomEmulator board("ftdi.bin");
  std::vector<std::string> violations;
  board.setReporter([&](const std::string& l) { violations.push_back(l); });
  fake.board = &board;
  // A host that is late with every block: the chip holds the lines as they
  // are between two blocks, so a block ends only where the emulator may
  // see them held (not on the start sequence's levels).
  fake.slowHostNs = 30000000;
  setenv("SMK_TRACE", "ftdi.txt", 1);
  smk::configurePorts("ftdi:");
  unsetenv("SMK_TRACE");
  fake.clock = &smk::linkClock();
  ASSERT_TRUE(smk::downloadImage());
  ASSERT_TRUE(smk::finishPorts());
  std::string error;
  ASSERT_TRUE(board.finish(error)) << error;

  EXPECT_EQ(readFile("ftdi.bin"), readFile("sim.bin"));
  std::vector<std::string> a = accesses("ftdi.txt"), b = accesses("sim.txt");
  EXPECT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "the traces differ";
  EXPECT_EQ(violations, std::vector<std::string>{});
  EXPECT_GE(fake.model->shortestSetGapNs(), 2500u);
  expectNoHoldInALocationStrobe(a, fake.pinSets);
}

TEST_F(FtdiLink, ChipUnpluggedMidDownloadStopsTheJob) {
  testsupport::FakeLibftdi fake;
  devices::RomEmulator board("ftdi.bin");
  fake.board = &board;
  fake.unplugAfterBytes = 200000;
  smk::configurePorts("ftdi:");
  fake.clock = &smk::linkClock();
  smk::setup.current.parallelPort = 1;
  fillImage();
  testing::internal::CaptureStderr();
  int code = exitCodeOf([] {
    smk::downloadImage();
    FAIL() << "the download went on";
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, smk::kExitNoEmulator);
  EXPECT_EQ(err, "SMK: printer port 1: ftdi:: cannot write the data register: No such device\n");
  EXPECT_EQ(fake.bytesOut, 200000);
}

}  // namespace
