// The adapter protocol run against the simulated board: the real protocol
// code, only the outside board modelled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/eprom_adapter.h"
#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "romtools/common/adapter.h"
#include "tests/scratch_dir.h"

namespace {

using devices::EpromAdapter;

struct Bench {
  platform::VirtualClock clock;
  EpromAdapter* board;
  std::unique_ptr<platform::SimPort> port;
  romtools::Adapter adapter;
  std::vector<std::string> violations;

  explicit Bench(std::vector<uint8_t> memory) {
    auto dev = std::make_unique<EpromAdapter>(std::move(memory));
    board = dev.get();
    board->setReporter([this](const std::string& l) { violations.push_back(l); });
    port = std::make_unique<platform::SimPort>(std::move(dev), clock);
    adapter = {port.get(), &clock};
  }
};

TEST(ReadByte, AssemblesBitsWithTheirWeightsAndStepsTheAddress) {
  Bench b({131, 0xFF, 0x00, 0xFE, 0x7F});
  romtools::beginRead(b.adapter);
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(romtools::readByte(b.adapter));
  EXPECT_EQ(got, (std::vector<int>{131, 255, 0, 254, 127}));
  EXPECT_EQ(b.board->state().address, 0u);  // 5 steps wrap a 5-byte memory
  EXPECT_TRUE(b.violations.empty());
  EXPECT_EQ(b.clock.nowNs(), 5u * 8 * 25'000'000);
}

TEST(ReadByte, OnlyStatusBit6CountsThoughOtherBitsToggle) {
  // The board's other status bits read 0xBF and 0x00 by turns.
  Bench b({0x00, 0xFF});
  romtools::beginRead(b.adapter);
  EXPECT_EQ(romtools::readByte(b.adapter), 0x00);
  EXPECT_EQ(romtools::readByte(b.adapter), 0xFF);
}

TEST(Board, StatusReadBeforeSettleShowsTheOppositeAndIsReported) {
  Bench b({0x01});
  b.port->writeData(0x40);
  b.port->writeData(0x00);
  b.clock.sleepMs(24);
  EXPECT_EQ(b.port->readStatus() & 0x40, 0);  // bit 0 is 1, shown unsettled as 0
  ASSERT_EQ(b.violations.size(), 1u);
  EXPECT_EQ(b.violations[0].rfind("sim: timing: ", 0), 0u);
  b.clock.sleepMs(1);
  EXPECT_EQ(b.port->readStatus() & 0x40, 0x40);
}

// The pulse cycle: data, pulse on, wait, 0xFF, pulse off.
TEST(ProgramByte, WritesDataPulsesAndReleasesTheLinesAndProgramsOnlyClearingBits) {
  Bench b(std::vector<uint8_t>(4, 0xFF));
  romtools::clearData(b.adapter);
  romtools::programByte(b.adapter, 0x105, 10);  // low 8 bits: 0x05
  romtools::programByte(b.adapter, -1, 10);     // 0xFF
  romtools::programByte(b.adapter, 256, 10);    // 0x00
  EXPECT_EQ(b.board->state().memory, (std::vector<uint8_t>{0x05, 0xFF, 0x00, 0xFF}));
  EXPECT_TRUE(b.violations.empty());
  // Three pulses of 10 ms, each 2 us after its data, the data let go 1 us
  // before the pulse ends.
  EXPECT_EQ(b.clock.nowNs(), 30'009'000u);
  EXPECT_EQ(b.board->state().dataLines, 0xFF);

  // A second pass over the same memory: the lines were cleared in between, so
  // it starts at address 0 again, and programming can only clear bits.
  romtools::clearData(b.adapter);
  romtools::programByte(b.adapter, 0xF0, 5);
  EXPECT_EQ(b.board->state().memory[0], 0x00);  // 0x05 AND 0xF0
  EXPECT_EQ(b.board->state().address, 1u);
}

TEST(ProgramByte, FirstCycleProgramsAddress0WhateverItsValue) {
  // 0x20 and 0x40 are the read configuration's step and reset values; the
  // board is switched to programming before the first cycle.
  for (int first : {0x20, 0x40, 0x05}) {
    Bench b(std::vector<uint8_t>(4, 0xFF));
    romtools::clearData(b.adapter);
    romtools::programByte(b.adapter, first, 5);
    romtools::programByte(b.adapter, 0x20, 5);
    romtools::programByte(b.adapter, 0x11, 5);
    EXPECT_EQ(b.board->state().memory, (std::vector<uint8_t>{uint8_t(first), 0x20, 0x11, 0xFF}))
        << first;
  }
}

TEST(Board, ShortPulseIsAViolationAndDoesNotProgram) {
  Bench b(std::vector<uint8_t>(2, 0xFF));
  romtools::programByte(b.adapter, 0x00, 4);
  ASSERT_EQ(b.violations.size(), 1u);
  EXPECT_EQ(b.violations[0].rfind("sim: timing: ", 0), 0u);
  EXPECT_EQ(b.board->state().memory[0], 0xFF);
  EXPECT_EQ(b.board->state().address, 1u);
}

// The shortest pulse is exactly 5 ms: the board takes the edges straight from
// the control writes, so a pulse a few microseconds short is still caught.
TEST(Board, PulseOfFiveMillisecondsIsTheShortestThatPrograms) {
  struct Case {
    uint64_t lengthUs;
    bool programs;
  };
  for (Case c : {Case{5000, true}, Case{4999, false}, Case{4500, false}}) {
    Bench b(std::vector<uint8_t>(2, 0xFF));
    b.port->writeData(0x0F);
    b.clock.waitUntilNs(b.clock.nowNs() + romtools::kDataSetupNs);
    b.port->writeControl(romtools::kPulseOnValue);
    b.clock.waitUntilNs(b.clock.nowNs() + c.lengthUs * 1000);
    b.port->writeControl(romtools::kPulseOffValue);
    EXPECT_EQ(b.violations.empty(), c.programs) << c.lengthUs << " us";
    EXPECT_EQ(b.board->state().memory[0], c.programs ? 0x0F : 0xFF) << c.lengthUs << " us";
  }
}

TEST(Board, APulseSoonerThanTwoMicrosecondsAfterTheDataIsAViolation) {
  for (uint64_t setupNs : {uint64_t{0}, uint64_t{1000}, uint64_t{2000}}) {
    Bench b(std::vector<uint8_t>(2, 0xFF));
    b.port->writeData(0x0F);
    b.clock.waitUntilNs(b.clock.nowNs() + setupNs);
    b.port->writeControl(romtools::kPulseOnValue);
    b.clock.sleepMs(5);
    b.port->writeControl(romtools::kPulseOffValue);
    EXPECT_EQ(b.violations.size(), setupNs < 2000 ? 1u : 0u) << setupNs << " ns";
    if (!b.violations.empty()) {
      EXPECT_NE(b.violations[0].find("after the data at address 0, needs at least 2 us"),
                std::string::npos)
          << b.violations[0];
    }
  }
}

TEST(Board, FactoryCreatesErasedMemoryAndWritesBackAtFinish) {
  namespace fs = std::filesystem;
  testsupport::ScratchDir scratch("romtools_dev_");
  const fs::path& dir = scratch.path();
  std::string file = (dir / "mem.bin").string();
  std::string error;
  auto dev = devices::makeEpromAdapter(file, error);
  ASSERT_TRUE(dev) << error;
  EXPECT_EQ(fs::file_size(file), 32768u);
  dev->writeData(0x12, 0);
  dev->writeControl(0x01, 2'000);
  dev->writeData(0xFF, 5'002'000);
  dev->writeControl(0x00, 5'003'000);
  ASSERT_TRUE(dev->finish(error)) << error;
  std::ifstream f(file, std::ios::binary);
  EXPECT_EQ(f.get(), 0x12);
  EXPECT_EQ(f.get(), 0xFF);

  std::ofstream(dir / "empty.bin");
  EXPECT_FALSE(devices::makeEpromAdapter((dir / "empty.bin").string(), error));
  std::ofstream(dir / "big.bin") << std::string(65537, 'x');
  EXPECT_FALSE(devices::makeEpromAdapter((dir / "big.bin").string(), error));
  std::ofstream(dir / "max.bin") << std::string(65536, 'x');
  EXPECT_TRUE(devices::makeEpromAdapter((dir / "max.bin").string(), error));

  // Through a symbolic link the file linked to is written back; the link stays.
  fs::create_symlink("mem.bin", dir / "link.bin");
  dev = devices::makeEpromAdapter((dir / "link.bin").string(), error);
  ASSERT_TRUE(dev) << error;
  dev->writeData(0x00, 0);
  dev->writeControl(0x01, 0);
  dev->writeData(0xFF, 5'000'000);
  dev->writeControl(0x00, 5'000'000);
  ASSERT_TRUE(dev->finish(error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
  std::ifstream g(file, std::ios::binary);
  EXPECT_EQ(g.get(), 0x00);
}

}  // namespace
