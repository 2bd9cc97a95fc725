// The bench tools' jobs through gpio: (libgpiod faked, the adapter wired to
// the chip's lines) and through sim: leave the board in the same state and
// give the same trace: the same writes at the same times, and the same reads
// of the line the adapter drives (the model toggles the status bits it does
// not drive, which no wire carries).
#include <gtest/gtest.h>

#include <fstream>

#include "boards/adapter_lines.h"
#include "devices/eprom_adapter.h"
#include "platform/port/port_backends.h"
#include "romtools/common/adapter.h"
#include "tests/fake_gpiod.h"
#include "tests/scratch_dir.h"

namespace {

using devices::EpromAdapter;

struct Job {
  const char* name;
  void (*run)(romtools::Adapter& a);
};

void readAll(romtools::Adapter& a) {  // romread, romcomp and romblank alike
  romtools::beginRead(a);
  for (int i = 0; i < 40; ++i) romtools::readByte(a);
}

void programTwice(romtools::Adapter& a) {  // romprog: a pass, the lines cleared, a second pass
  for (int pass = 0; pass < 2; ++pass) {
    romtools::clearData(a);
    for (int i = 0; i < 20; ++i) romtools::programByte(a, (i * 37 + pass) & 0xFF, pass ? 5 : 10);
  }
}

void programTooShort(romtools::Adapter& a) {  // a pulse the board refuses, a timing violation
  romtools::clearData(a);
  romtools::programByte(a, 0x00, 2);
}

const Job kJobs[] = {{"Read", readAll}, {"Program", programTwice}, {"ShortPulse", programTooShort}};

struct Outcome {
  devices::EpromAdapterState state;
  std::vector<std::string> violations;
  std::vector<std::string> trace;
};

std::vector<uint8_t> memory() {
  std::vector<uint8_t> m(32);
  for (size_t i = 0; i < m.size(); ++i) m[i] = uint8_t(0xFF - i * 7);
  return m;
}

Outcome runJob(const Job& job, bool gpio, const testsupport::ScratchDir& dir) {
  platform::VirtualClock clock;
  auto owned = std::make_unique<EpromAdapter>(memory());
  EpromAdapter& board = *owned;
  Outcome out;
  board.setReporter([&](const std::string& l) { out.violations.push_back(l); });
  std::unique_ptr<testsupport::FakeGpiod> fake;
  std::unique_ptr<platform::Port> port;
  std::string error;
  if (gpio) {
    fake = std::make_unique<testsupport::FakeGpiod>();
    fake->board = &board;
    fake->clock = &clock;
    platform::DeviceFactory none;
    platform::PortOpening how{clock, none, boards::kAdapterLines};
    port = platform::openPort("gpio:gpiochip0", how, error);
  } else {
    port = std::make_unique<platform::SimPort>(std::move(owned), clock);
  }
  EXPECT_TRUE(port) << error;
  std::string path = dir.at(gpio ? "gpio.txt" : "sim.txt");
  platform::Trace trace;
  EXPECT_TRUE(trace.open(path, error)) << error;
  platform::TracedPort traced(std::move(port), trace, clock, 1);
  romtools::Adapter adapter{&traced, &clock};
  job.run(adapter);
  trace.close();
  out.state = board.state();
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" S R ") != std::string::npos) {
      // Only the memory's bit on ACK reaches the program through a wire.
      unsigned v = std::stoul(line.substr(line.size() - 2), nullptr, 16);
      line = line.substr(0, line.size() - 2) + ((v & boards::kAdapterMemoryBit.mask()) ? "1" : "0");
    }
    out.trace.push_back(line);
  }
  return out;
}

void PrintTo(const Job& j, std::ostream* os) {
  *os << j.name;
}

class GpioJob : public testing::TestWithParam<Job> {};

TEST_P(GpioJob, LeavesTheBoardAsThroughASimulatedPort) {
  testsupport::ScratchDir dir("gpio_jobs_");
  Outcome sim = runJob(GetParam(), false, dir);
  Outcome gpio = runJob(GetParam(), true, dir);
  EXPECT_EQ(gpio.state.memory, sim.state.memory);
  EXPECT_EQ(gpio.state.address, sim.state.address);
  EXPECT_EQ(gpio.state.programming, sim.state.programming);
  EXPECT_EQ(gpio.state.dataLines, sim.state.dataLines);
  EXPECT_EQ(gpio.state.selectedBit, sim.state.selectedBit);
  EXPECT_EQ(gpio.state.newMemory, sim.state.newMemory);
  EXPECT_EQ(gpio.violations, sim.violations);
  ASSERT_FALSE(sim.trace.empty());
  EXPECT_EQ(gpio.trace, sim.trace);
}

INSTANTIATE_TEST_SUITE_P(Jobs, GpioJob, testing::ValuesIn(kJobs),
                         [](const testing::TestParamInfo<Job>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
