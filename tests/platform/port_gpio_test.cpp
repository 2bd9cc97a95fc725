// The GPIO back end over a faked libgpiod: what it requests, how register
// values become line levels and back, and what it refuses.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "boards/adapter_lines.h"
#include "platform/port/port_backends.h"
#include "platform/port/port_session.h"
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
  std::string note;
  GpioBench() {
    fake.board = &board;
    fake.clock = &clock;
  }
  std::unique_ptr<platform::Port> open(
      const std::string& name, const platform::BoardLines& lines = platform::kPrinterLines) {
    platform::PortOpening how{clock, none, lines, &note};
    return platform::openPort(name, how, error);
  }
};

// The built-in map as a file, one line replaced by `line` (its port line's).
std::string piMapWith(const std::string& line = "") {
  std::string text;
  const auto& pi = platform::raspberryPiMap();
  for (int i = 0; i < platform::kPortLines; ++i) {
    std::string name = platform::portLineName(i);
    if (!line.empty() && line.rfind(name + " ", 0) == 0)
      text += line + "\n";
    else
      text += name + " " + std::to_string(pi.lines[i].line) + "\n";
  }
  return text;
}

TEST(GpioPort, RequestsTheLinesUnderTheProgramsNameWithTheIdleLevels) {
  for (const char* chip : {"gpiochip0", "/dev/gpiochip0", "pinctrl-fake", "0"}) {
    SCOPED_TRACE(chip);
    GpioBench b;
    auto port = b.open(std::string("gpio:") + chip);
    ASSERT_TRUE(port) << b.error;
    EXPECT_EQ(b.note, "") << "a chip named is taken without a word";
    EXPECT_EQ(b.fake.opened, std::vector<std::string>{"/proc/self/fd/1000"})
        << "opened through the descriptor its device was looked at by";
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
    EXPECT_EQ(b.fake.open, 0);
    for (const auto& l : b.fake.lines) EXPECT_FALSE(l.requested);
  }
}

// Each status input is requested with the bias its map line asks for.
TEST(GpioPort, TheMapsBiasIsRequested) {
  testsupport::ScratchDir dir("port_gpio_");
  std::string text = piMapWith("ACK 5 pull-down");
  text.replace(text.find("BUSY 6"), 6, "BUSY 6 disable");
  text.replace(text.find("ERROR 26"), 8, "ERROR 26 pull-up");
  std::ofstream(dir.at("bias.map")) << text;
  GpioBench b;
  auto port = b.open("gpio:gpiochip0:" + dir.at("bias.map"));
  ASSERT_TRUE(port) << b.error;
  EXPECT_EQ(b.fake.lines[5].flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN);
  EXPECT_EQ(b.fake.lines[6].flags, GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE);
  EXPECT_EQ(b.fake.lines[26].flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP);
  EXPECT_EQ(b.fake.lines[19].flags, GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP) << "unless told";
  EXPECT_EQ(b.fake.log, (std::vector<std::string>{"request 8", "request 4", "request 3",
                                                  "request 1", "request 1"}))
      << "one request for each bias";
}

// With no chip named, the chip of a Raspberry Pi's 40-pin header is found by
// its label, whichever Pi and kernel, and the program is told which it took.
TEST(GpioPort, NoChipNamedTakesThePiHeader) {
  using Chips = std::vector<FakeGpiod::Chip>;
  const Chips kBrcmstb = {{"gpiochip0", "gpio-brcmstb@107d508500", 32},
                          {"gpiochip1", "gpio-brcmstb@107d508520", 4},
                          {"gpiochip2", "gpio-brcmstb@107d517c00", 17},
                          {"gpiochip3", "gpio-brcmstb@107d517c20", 6}};
  struct Case {
    const char* what;
    Chips chips;
    const char* taken;  // the note's chip, nullptr: refused with `error`
    const char* error;
  } cases[] = {
      {"Pi 3",
       {{"gpiochip0", "pinctrl-bcm2835", 54}, {"gpiochip1", "raspberrypi-exp-gpio", 8}},
       "gpiochip0 [pinctrl-bcm2835] (54 lines)",
       nullptr},
      {"Pi 4",
       {{"gpiochip0", "raspberrypi-exp-gpio", 8}, {"gpiochip1", "pinctrl-bcm2711", 58}},
       "gpiochip1 [pinctrl-bcm2711] (58 lines)",
       nullptr},
      {"Pi 5, an older kernel",
       [&] {
         Chips c = kBrcmstb;
         c.push_back({"gpiochip4", "pinctrl-rp1", 54});
         return c;
       }(),
       "gpiochip4 [pinctrl-rp1] (54 lines)", nullptr},
      {"Pi 5, a newer kernel",
       [&] {
         Chips c = {{"gpiochip0", "pinctrl-rp1", 54}};
         for (size_t k = 0; k < kBrcmstb.size(); ++k)
           c.push_back({"gpiochip1" + std::to_string(k), kBrcmstb[k].label, kBrcmstb[k].lines});
         return c;
       }(),
       "gpiochip0 [pinctrl-rp1] (54 lines)", nullptr},
      {"a PC",
       {{"gpiochip0", "INT34C5:00", 360}, {"gpiochip1", "gpio-sim.0-node0", 28}},
       nullptr,
       "gpio:: no chip of a Raspberry Pi's 40-pin header (labelled pinctrl-bcm2835, "
       "pinctrl-bcm2711 or pinctrl-rp1); the chips: gpiochip0 [INT34C5:00] (360 lines), "
       "gpiochip1 [gpio-sim.0-node0] (28 lines); name one as gpio:CHIP"},
      {"no chip",
       {},
       nullptr,
       "gpio:: no chip of a Raspberry Pi's 40-pin header (labelled pinctrl-bcm2835, "
       "pinctrl-bcm2711 or pinctrl-rp1); there is no GPIO chip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GpioBench b;
    b.fake.chips = c.chips;
    auto port = b.open("gpio:");
    EXPECT_EQ(b.fake.open, port ? 1 : 0) << "the other chips are closed again";
    if (!c.taken) {
      EXPECT_FALSE(port);
      EXPECT_EQ(b.error, c.error);
      continue;
    }
    ASSERT_TRUE(port) << b.error;
    EXPECT_EQ(b.note, std::string("gpio: took ") + c.taken + ", the Raspberry Pi's 40-pin header");
    EXPECT_TRUE(b.fake.lines[17].requested) << "the built-in map on the chip taken";
  }
  // A label sought among chips of which one cannot be opened: its reason.
  {
    GpioBench b;
    b.fake.chips = {{"gpiochip0", "pinctrl-bcm2835", 54, EACCES}, {"gpiochip1", "other", 8}};
    EXPECT_FALSE(b.open("gpio:pinctrl-bcm2711"));
    EXPECT_EQ(b.error, "gpio:pinctrl-bcm2711: Permission denied");
  }
  // A map with it: "gpio::MAPFILE".
  testsupport::ScratchDir dir("port_gpio_");
  std::ofstream(dir.at("pi.map")) << piMapWith("D0 3");
  GpioBench b;
  b.fake.chips = {{"gpiochip0", "pinctrl-bcm2835", 54}};
  auto port = b.open("gpio::" + dir.at("pi.map"));
  ASSERT_TRUE(port) << b.error;
  EXPECT_TRUE(b.fake.lines[3].requested && !b.fake.lines[17].requested);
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
      {"OnlyTheAdaptersLines",  // opened for the adapter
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
    auto port =
        b.open(name, std::string(c.name) == "OnlyTheAdaptersLines" ? boards::kAdapterLines
                                                                   : platform::kPrinterLines);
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

// The line that says which chip was taken, as each program names its port.
TEST(GpioPort, TheProgramSaysWhichChipItTook) {
  for (bool smk : {false, true}) {
    FakeGpiod fake;
    fake.chips = {{"gpiochip0", "raspberrypi-exp-gpio", 8}, {"gpiochip1", "pinctrl-bcm2711", 58}};
    platform::PortSessionSetup setup;
    setup.program = smk ? "SMK" : "romread";
    setup.messagesNamePrinterPort = smk;
    setup.traceVariable = "ROMBENCH_NO_SUCH_TRACE";
    platform::PortSession session;
    const std::string names[] = {"gpio:", "gpio:gpiochip1"};
    std::string error;
    ASSERT_TRUE(session.begin(setup, names, 2, error)) << error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(session.open(2, names[0], error)) << error;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string(smk ? "SMK: printer port 2: " : "romread: ") +
                        "gpio: took gpiochip1 [pinctrl-bcm2711] (58 lines), the Raspberry Pi's "
                        "40-pin header\n");
    EXPECT_TRUE(session.finish());
  }
}

// Opened for the adapter: a map must give D0-D7, ACK and STROBE.
TEST(GpioPort, RefusesWhatItCannotOpenAndTakesNothing) {
  const std::string kAdapter = "D0 17\nD1 18\nD2 27\nD3 22\nD4 23\nD5 24\nD6 25\nD7 4\nSTROBE 12\n";
  struct Case {
    std::string name;
    std::string map;
    const char* user;  // consumer holding line 17 (D0), nullptr none
    int noLine;        // a line the chip gives none for, -1 none
    std::string error;
  } cases[] = {
      {"gpio:gpiochip9", "", nullptr, -1, "gpio:gpiochip9: No such file or directory"},
      {"gpio:7", "", nullptr, -1, "gpio:7: No such file or directory"},
      {"gpio:gpiochip0", "", "i2c", -1, "gpio:gpiochip0: GPIO line 17 is busy (used by 'i2c')"},
      {"gpio:gpiochip0", "", "", -1, "gpio:gpiochip0: GPIO line 17 is busy"},
      {"gpio:gpiochip0", "", nullptr, 5, "gpio:gpiochip0: cannot get line 5: Input/output error"},
      {"gpio:gpiochip0:MAP", kAdapter + "ACK 40\n", nullptr, -1,
       "gpio:gpiochip0:MAP: MAP:10: no line 40 for ACK: the chip has 28 lines"},
      {"gpio:gpiochip0:MAP", kAdapter + "ACK 28\n", nullptr, -1,
       "gpio:gpiochip0:MAP: MAP:10: no line 28 for ACK: the chip has 28 lines"},
      {"gpio:gpiochip0:MAP", kAdapter + "ACK 5\nBUSY 30\n", nullptr, -1,
       "gpio:gpiochip0:MAP: MAP:11: no line 30 for BUSY: the chip has 28 lines"},
      {"gpio:gpiochip0:MAP", "D0 17\nACK x\n", nullptr, -1,
       "gpio:gpiochip0:MAP: MAP:2: ACK: the line number is not a number from 0 to 65535"},
      {"gpio:gpiochip0:MAP", kAdapter, nullptr, -1,
       "gpio:gpiochip0:MAP: MAP: the map gives no line for ACK, which the adapter uses"},
      {"gpio:gpiochip0:MAP", "", nullptr, -1,
       "gpio:gpiochip0:MAP: MAP: the map gives no line for D0, D1, D2, D3, D4, D5, D6, D7, ACK "
       "and STROBE, which the adapter uses"},
      {"gpio:gpiochip0:/dev/null", "", nullptr, -1,
       "gpio:gpiochip0:/dev/null: /dev/null: not a regular file: a map is a text file"},
      {"gpio:gpiochip0:MISSING", "", nullptr, -1,
       "gpio:gpiochip0:MISSING: MISSING: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.map);
    testsupport::ScratchDir dir("port_gpio_");
    std::ofstream(dir.at("map")) << c.map;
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
    b.fake.noLine = c.noLine;
    EXPECT_FALSE(b.open(at(c.name), boards::kAdapterLines));
    EXPECT_EQ(b.error, at(c.error));
    EXPECT_EQ(b.fake.open, 0) << "the chip is closed again";
    for (const auto& l : b.fake.lines) EXPECT_FALSE(l.requested);
  }
}

// A port name that is no GPIO chip is refused without being opened: only
// looked at through O_PATH, which opens no device and leaves no open event.
TEST(GpioPort, ANameThatIsNoChipIsNeverOpened) {
  testsupport::ScratchDir dir("port_gpio_");
  std::ofstream(dir.at("shadow")) << "root:secret\n";
  ASSERT_EQ(::mkfifo(dir.at("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.at("shadow"), dir.at("link"));
  std::filesystem::create_directory(dir.at("d"));
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);
  std::string relative = std::filesystem::relative(dir.at("shadow")).string();
  const std::pair<std::string, std::string> cases[] = {
      {"gpio:" + dir.at("shadow"), "not a GPIO chip"},
      {"gpio:" + relative, "not a GPIO chip"},
      {"gpio:" + dir.at("fifo"), "not a GPIO chip"},
      {"gpio:" + dir.at("link"), "not a GPIO chip"},
      {"gpio:" + dir.at("d"), "not a GPIO chip"},
      {"gpio:/dev/null", "not a GPIO chip"},  // a character device of another subsystem
      {"gpio:null", "not a GPIO chip"},       // a name in /dev
      {"gpio:..", "not a GPIO chip"},
  };
  for (const auto& [name, why] : cases) {
    GpioBench b;
    EXPECT_FALSE(b.open(name));
    EXPECT_EQ(b.error, name + ": " + why);
    EXPECT_TRUE(b.fake.opened.empty()) << name << ": libgpiod was asked to open it";
  }
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "a file of the folder was opened";
  ::close(watch);
}

}  // namespace
