// The GPIO back end over a faked libgpiod: what it requests, how register
// values become line levels and back, and what it refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/port/port_backends.h"
#include "tests/fake_gpiod.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::FakeGpiod;

// A board that keeps the register values it saw and answers a fixed status.
struct RecordingBoard : platform::Device {
  std::vector<std::string> seen;
  uint8_t status = 0x7F;
  void writeData(uint8_t v, uint64_t) override { seen.push_back("D " + hex(v)); }
  uint8_t readStatus(uint64_t) override { return status; }
  void writeControl(uint8_t v, uint64_t) override { seen.push_back("C " + hex(v)); }
  static std::string hex(uint8_t v) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", v);
    return s;
  }
};

struct GpioBench {
  platform::VirtualClock clock;
  platform::DeviceFactory none;
  FakeGpiod fake;
  RecordingBoard board;
  std::string error;
  GpioBench() {
    fake.board = &board;
    fake.clock = &clock;
  }
  std::unique_ptr<platform::Port> open(
      const std::string& name, const platform::BoardLines& lines = platform::kPrinterLines) {
    platform::PortOpening how{clock, none, lines};
    return platform::openPort(name, how, error);
  }
};

TEST(GpioPort, RequestsTheLinesUnderTheProgramsNameWithTheIdleLevels) {
  for (const char* chip : {"gpiochip0", "/dev/gpiochip0", "pinctrl-fake", "0"}) {
    GpioBench b;
    auto port = b.open(std::string("gpio:") + chip);
    ASSERT_TRUE(port) << b.error;
    EXPECT_EQ(b.fake.log, (std::vector<std::string>{"request 8", "request 4", "request 5"}));
    const auto& pi = platform::raspberryPiMap();
    for (int i = 0; i < platform::kPortLines; ++i) {
      const FakeGpiod::Line& l = b.fake.lines[pi.lines[i].line];
      SCOPED_TRACE(platform::portLineName(i));
      EXPECT_TRUE(l.requested);
      EXPECT_EQ(l.consumer, program_invocation_short_name) << "the program's name";
      bool input = pi.isInput(i);
      EXPECT_EQ(l.direction,
                input ? GPIOD_LINE_REQUEST_DIRECTION_INPUT : GPIOD_LINE_REQUEST_DIRECTION_OUTPUT);
      EXPECT_EQ(l.flags, input ? GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP : 0);
    }
    // Data lines low; of the control lines only INIT, which the port does not
    // invert, is low, as a control register of 0 leaves the pins.
    const int atOpen[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1};
    for (int i = 0; i < platform::kPortLines; ++i) {
      if (pi.isInput(i)) continue;
      EXPECT_EQ(b.fake.lines[pi.lines[i].line].level, atOpen[i]) << i;
    }
    std::string error;
    EXPECT_TRUE(port->release(error));
    EXPECT_EQ(b.fake.log.back(), "close");
    for (const auto& l : b.fake.lines) EXPECT_FALSE(l.requested);
  }
}

TEST(GpioPort, OnlyTheLinesTheBoardUsesAreTaken) {
  GpioBench b;
  platform::BoardLines twoLines = platform::kPrinterLines;
  for (auto& l : twoLines.lines) l.use = "unused";
  twoLines.lines[0].use = "serial_data";
  twoLines.lines[12].use = "BUSY_answer";
  auto port = b.open("gpio:gpiochip0", twoLines);
  ASSERT_TRUE(port) << b.error;
  EXPECT_EQ(b.fake.log, (std::vector<std::string>{"request 1", "request 1"}));
  int taken = 0;
  for (const auto& l : b.fake.lines) taken += l.requested;
  EXPECT_EQ(taken, 2);
  b.board.status = 0x00;  // BUSY high at the pin; the untaken inputs read as an idle port's
  EXPECT_EQ(port->readStatus(), 0x7F);
  b.board.status = 0x80;
  EXPECT_EQ(port->readStatus(), 0xFF);
}

// Each register access is one bulk call; the board on the far side sees the
// values the program wrote, whatever the wiring inverts, and the program
// reads what the board drives.
TEST(GpioPort, RegisterValuesCrossTheWiringWhole) {
  struct Case {
    const char* name;
    const char* map;  // nullptr: the built-in map
    std::vector<std::string> log;
    std::vector<std::string> seen;
    uint8_t statusRead;  // what the program reads when the board drives 0x5A
  } cases[] = {
      {"RaspberryPi",
       nullptr,
       {"set 8", "set 4", "get 5", "set 8"},
       {"D A5", "C 0B", "D 3C"},
       0x5F},
      {"InvertedWiring",
       "D0 4 invert\nD1 5\nD2 6\nD3 7\nD4 8\nD5 9\nD6 10\nD7 11 invert\n"
       "ACK 20 invert\nBUSY 21 invert pull-down\nERROR 22\nSELECT 23\nPAPEROUT 24\n"
       "STROBE 25 invert\nAUTOFD 26\nINIT 27\nSELECTIN 3 invert\n",
       {"set 8", "set 4", "get 4", "get 1", "set 8"},  // one get for each bias
       {"D A5", "C 0B", "D 3C"},
       0x5F},
      {"OnlyTheAdaptersLines",
       "D0 17\nD1 18\nD2 27\nD3 22\nD4 23\nD5 24\nD6 25\nD7 4\nACK 5\nSTROBE 12\n",
       {"set 8", "set 1", "get 1", "set 8"},
       {"D A5", "C 01", "D 3C"},
       0x7F},  // ERROR, SELECT, PAPEROUT high and BUSY as an idle port's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir("port_gpio_");
    GpioBench b;
    std::string name = "gpio:gpiochip0";
    if (c.map) {
      std::ofstream(dir.at("board.map")) << c.map;
      name += ":" + dir.at("board.map");
      std::string error;
      ASSERT_TRUE(platform::loadPinMap(dir.at("board.map"), b.fake.wiring, error)) << error;
    }
    auto port = b.open(name);
    ASSERT_TRUE(port) << b.error;
    b.fake.log.clear();
    b.board.status = 0x5A;
    port->writeData(0xA5);
    port->writeControl(0x0B);
    EXPECT_EQ(port->readStatus(), c.statusRead);
    port->writeData(0x3C);
    EXPECT_EQ(b.fake.log, c.log);
    EXPECT_EQ(b.board.seen, c.seen);
  }
}

int faultsReported = 0;
void countFault(const platform::PortFault&) {
  ++faultsReported;
}

// After a register access fails the port touches nothing more: each later
// access is left out, a status read gives 0, and the fault is told once.
TEST(GpioPort, AFailedPortIsLeftAlone) {
  GpioBench b;
  auto port = b.open("gpio:gpiochip0");
  ASSERT_TRUE(port) << b.error;
  b.fake.failAt = 0;
  faultsReported = 0;
  platform::setPortFaultHandler(countFault);
  port->writeData(0x12);
  port->writeControl(0x04);
  port->writeData(0x34);
  EXPECT_EQ(port->readStatus(), 0);
  platform::setPortFaultHandler(nullptr);
  EXPECT_TRUE(port->failed());
  EXPECT_EQ(b.fake.accesses, 1);
  EXPECT_EQ(faultsReported, 1);
  EXPECT_TRUE(b.board.seen.empty());
}

TEST(GpioPort, RefusesWhatItCannotOpenAndTakesNothing) {
  struct Case {
    const char* name;
    const char* map;
    const char* user;  // consumer holding line 17 (D0), nullptr none
    std::string error;
  } cases[] = {
      {"gpio:gpiochip9", nullptr, nullptr, "gpio:gpiochip9: No such file or directory"},
      {"gpio:", nullptr, nullptr, "gpio:: no GPIO chip named"},
      {"gpio:gpiochip0", nullptr, "i2c", "gpio:gpiochip0: GPIO line 17 is busy (used by 'i2c')"},
      {"gpio:gpiochip0", nullptr, "", "gpio:gpiochip0: GPIO line 17 is busy"},
      {"gpio:gpiochip0:MAP", "D0 17\nACK 40\n", nullptr,
       "gpio:gpiochip0:MAP: no line 40 for ACK: the chip has 28 lines"},
      {"gpio:gpiochip0:MAP", "D0 17\nACK 28\n", nullptr,
       "gpio:gpiochip0:MAP: no line 28 for ACK: the chip has 28 lines"},
      {"gpio:gpiochip0:MAP", "D0 17\nACK x\n", nullptr,
       "gpio:gpiochip0:MAP: MAP:2: 'x' is not a line number (0 to 65535)"},
      {"gpio:gpiochip0:MISSING", nullptr, nullptr,
       "gpio:gpiochip0:MISSING: MISSING: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScratchDir dir("port_gpio_");
    std::ofstream(dir.at("map")) << (c.map ? c.map : "");
    auto at = [&](std::string s) {  // the placeholders as paths in the scratch directory
      for (auto [word, file] : {std::pair{"MISSING", "missing"}, std::pair{"MAP", "map"}})
        for (size_t p; (p = s.find(word)) != std::string::npos;)
          s.replace(p, std::string_view(word).size(), dir.at(file));
      return s;
    };
    GpioBench b;
    if (c.user) {
      b.fake.lines[17].held = true;
      b.fake.lines[17].user = c.user;
    }
    EXPECT_FALSE(b.open(at(c.name)));
    EXPECT_EQ(b.error, at(c.error));
    EXPECT_FALSE(b.fake.open) << "the chip is closed again";
    for (const auto& l : b.fake.lines) EXPECT_FALSE(l.requested);
  }
}

}  // namespace
