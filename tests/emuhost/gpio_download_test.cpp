// A download through gpio: (libgpiod faked, the emulator wired to the chip's
// lines) leaves the emulator's memory as through sim: and writes the same
// trace, line for line.
#include "devices/rom_emulator.h"
#include "emuhost/core/download.h"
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

}  // namespace
