// A download whose process is held off the processor: the host sees the hold
// in its own write times, and a hold the emulator may take as a start
// sequence is mended, never loaded in silence.
#include <memory>
#include <string>

#include "emuhost/core/download.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/run_state.h"
#include "tests/emuhost/held_emulator.h"
#include "tests/emuhost/smk_test.h"

namespace {

using smktest::HeldEmulator;
using smktest::HoldingClock;
using smktest::kHoldNs;

class HeldDownload : public smktest::CoreTest {
 protected:
  // A 27010 of 8 bits through printer port 1, held after the writes of
  // `value` counted in `holdAt`.
  HeldEmulator& attach(uint8_t value, std::vector<unsigned> holdAt) {
    smk::configurePorts("idle");
    clock_ = std::make_unique<HoldingClock>();
    auto& clock = static_cast<HoldingClock&>(*clock_);
    clock_ = smk::portTable.session.replaceClock(std::move(clock_));
    auto device = std::make_unique<HeldEmulator>(clock, value, std::move(holdAt));
    HeldEmulator& held = *device;
    smk::portTable.session.adopt(1, std::make_unique<platform::SimPort>(std::move(device), clock));
    useSetup(0, 0, 3, 0);
    for (uint32_t a = 0; a < smk::image.imageSize; ++a)
      smk::image.bytes[a] = uint8_t(a * 7 ^ a >> 9);
    return held;
  }
  void TearDown() override {
    if (clock_) smk::portTable.session.replaceClock(std::move(clock_));
    CoreTest::TearDown();
  }
  static unsigned wrongLocations(const HeldEmulator& held) {
    unsigned wrong = 0;
    for (uint32_t k = 0; k < devices::RomEmulator::kLocations; ++k)
      wrong += held.emulator.location(k) != (0xFF00 | smk::image.bytes[k]);
    return wrong;
  }

  std::unique_ptr<platform::Clock> clock_;
};

// 0xF8, D3 high with D2..D0 low: the start sequence's first write, and the
// second and fourth writes of the strobe of each location from 0x8000 to
// 0xFFFF (A15 on D3, A16 low).
struct HoldCase {
  const char* where;
  uint8_t value;
  unsigned nth;
  unsigned heldStrobes;
};
const HoldCase kHolds[] = {
    {"start sequence", 0xF8, 1, 0},  // meant to be held
    {"fourth strobe write of 0x08209", 0xF8, 2 + 2 * 0x209 + 1, 1},
    {"second strobe write of 0x0FFFF", 0xF8, 2 + 2 * 0x7FFF, 1},
    {"first strobe write of 0x08000", 0xFC, 1, 0},  // no start levels: only slower
    {"a shifted bit", 0xF4, 5000, 0},
};

TEST_F(HeldDownload, AHeldStartLevelIsSentAgainAndCounted) {
  for (const HoldCase& c : kHolds) {
    SCOPED_TRACE(c.where);
    SetUp();
    HeldEmulator& held = attach(c.value, {c.nth});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(smk::downloadImage());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(smk::downloadState.heldStrobes, c.heldStrobes);
    EXPECT_EQ(wrongLocations(held), 0u);
    EXPECT_EQ(held.emulator.timingViolations(), 0u);
    if (c.heldStrobes == 0)
      EXPECT_EQ(err, "");
    else
      EXPECT_EQ(err,
                "SMK: printer port 1: download held off the processor in 1 location strobe, "
                "each sent again after a new start\n");
    TearDown();
  }
}

TEST_F(HeldDownload, HeldInEveryStrobeFailsWithoutDone) {
  for (bool inEditor : {false, true}) {
    SCOPED_TRACE(inEditor ? "editor" : "download job");
    SetUp();
    attach(0xF8, {});
    std::string err;
    int code = failedDownloadExit(inEditor, err);
    EXPECT_EQ(code, smk::kExitNoEmulator);
    EXPECT_EQ(smk::downloadState.heldStrobes, 65u);
    EXPECT_EQ(err,
              "SMK: printer port 1: download held off the processor in 65 location strobes: "
              "the emulator's memory is not the image\n");
    TearDown();
  }
}

}  // namespace
