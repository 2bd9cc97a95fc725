// A download through gpio: (libgpiod faked, the emulator wired to the chip's
// lines) leaves the emulator's memory as through sim: and writes the same
// trace, line for line.
#include "devices/rom_emulator.h"
#include "emuhost/core/download.h"
#include "tests/emuhost/held_emulator.h"
#include "tests/emuhost/smk_test.h"
#include "tests/fake_gpiod.h"

namespace {

class GpioDownload : public smktest::CoreTest {
 protected:
  // The emulator's memory file and the trace after one download of the image.
  std::pair<std::string, std::string> download(bool gpio, uint8_t romType, uint8_t split) {
    setenv("SMK_TRACE", "trace.txt", 1);
    std::unique_ptr<testsupport::FakeGpiod> fake;
    std::unique_ptr<devices::RomEmulator> board;
    if (gpio) {
      smk::configurePorts("gpio:gpiochip0");
      // The far side is a simulated board: the link runs on its virtual clock.
      smk::portTable.session.replaceClock(std::make_unique<platform::VirtualClock>());
      board = std::make_unique<devices::RomEmulator>("mem.bin");
      fake = std::make_unique<testsupport::FakeGpiod>();
      fake->board = board.get();
      fake->clock = &smk::linkClock();
    } else {
      smk::configurePorts("sim:mem.bin");
    }
    unsetenv("SMK_TRACE");
    useSetup(romType, split, 3, 0);
    for (uint32_t a = 0; a < smk::image.imageSize; ++a)
      smk::image.bytes[a] = uint8_t(a * 13 ^ (a >> 7));
    EXPECT_TRUE(smk::downloadImage());
    EXPECT_TRUE(smk::finishPorts());
    std::string error;
    if (board) {
      EXPECT_TRUE(board->finish(error)) << error;
    }
    return {readFile("mem.bin"), readFile("trace.txt")};
  }
};

TEST_F(GpioDownload, LeavesTheEmulatorAsThroughASimulatedPort) {
  for (uint8_t split : {0, 1}) {
    SCOPED_TRACE(split ? "2764 pair, 16 bits" : "2764, 8 bits");
    SetUp();
    auto sim = download(false, smk::kRom2764, split);
    SetUp();
    auto gpio = download(true, smk::kRom2764, split);
    ASSERT_FALSE(sim.first.empty());
    EXPECT_TRUE(gpio.first == sim.first) << "the emulator's memory differs";
    ASSERT_GT(sim.second.size(), 100000u);
    EXPECT_TRUE(gpio.second == sim.second) << "the traces differ";
  }
}

// Held off the processor after the fourth strobe write of location 0x08209,
// with the lines at D3 high and D2..D0 low, in the wait after the write or in
// the library's call that made it: the host sees the hold in the times of its
// writes to the chip, and the emulator is started again.
TEST_F(GpioDownload, AHeldStrobeIsSentAgain) {
  for (bool inWrite : {false, true}) {
    SCOPED_TRACE(inWrite ? "held in the write" : "held after the write");
    SetUp();
    smk::configurePorts("gpio:gpiochip0");
    auto holding = std::make_unique<smktest::HoldingClock>();
    smktest::HoldingClock& clock = *holding;
    std::unique_ptr<platform::Clock> before =
        smk::portTable.session.replaceClock(std::move(holding));
    smktest::HeldEmulator board(clock, 0xF8, {2 + 2 * 0x209 + 1});
    board.holdInWrite = inWrite;
    testsupport::FakeGpiod fake;
    fake.board = &board;
    fake.clock = &clock;
    useSetup(0, 0, 3, 0);  // a 27010 of 8 bits
    for (uint32_t a = 0; a < smk::image.imageSize; ++a)
      smk::image.bytes[a] = uint8_t(a * 13 ^ a >> 7);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(smk::downloadImage());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(smk::downloadState.heldStrobes, 1u);
    EXPECT_EQ(err,
              "SMK: printer port 1: download held off the processor in 1 location strobe, "
              "each sent again after a new start\n");
    uint32_t wrong = 0;
    for (uint32_t k = 0; k < devices::RomEmulator::kLocations; ++k)
      wrong += board.emulator.location(k) != (0xFF00 | smk::image.bytes[k]);
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(smk::finishPorts());
    smk::portTable.session.replaceClock(std::move(before));
    TearDown();
  }
}

}  // namespace
