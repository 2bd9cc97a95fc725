// The FTDI back end against the FT232H model: names, finding and opening the
// chip, the commands on USB and their timing on the chip's clock, and a chip
// that drops off the bus.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boards/adapter_lines.h"
#include "boards/emulator_link_lines.h"
#include "platform/files/quoted_name.h"
#include "platform/port/clock.h"
#include "platform/port/ftdi_name.h"
#include "platform/port/ftdi_pins.h"
#include "platform/port/port.h"
#include "platform/port/port_backends.h"
#include "tests/fake_libftdi.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::FakeLibftdi;
using testsupport::FakeUsbDevice;

// A board that records what reaches it through the pins.
struct Recorder final : platform::Device {
  // One access as the board saw it: reg is 'D', 'S' or 'C' for data, status or control, value is
  // the byte written or answered, and ns is the time handed over with the access.
  struct Access {
    char reg;
    uint8_t value;
    uint64_t ns;
  };
  std::vector<Access> seen;
  // 0x7F leaves ACK (0x40) high and BUSY's register bit (0x80) clear, which means BUSY high at the
  // pin, so a board that no test has set up shows both status lines high.
  uint8_t status = 0x7F;
  void writeData(uint8_t v, uint64_t t) override { seen.push_back({'D', v, t}); }
  // The read itself is recorded, so a test can count how often one status read of the port reaches
  // the board.
  uint8_t readStatus(uint64_t t) override {
    seen.push_back({'S', status, t});
    return status;
  }
  void writeControl(uint8_t v, uint64_t t) override { seen.push_back({'C', v, t}); }
};

// The bench for most of these tests: a virtual clock, a recording board and the fake libftdi that
// joins them. The fake holds plain pointers to the other two, so they are declared before it and
// outlive it, and a copied Chip would still point into the first one. Tests declare their port
// after the Chip, so the port is destroyed first.
struct Chip {
  platform::VirtualClock clock;
  Recorder board;
  FakeLibftdi fake;
  Chip() {
    fake.clock = &clock;
    fake.board = &board;
  }
  // The lines the default map carries.
  static const platform::BoardLines& defaultMapLines() {
    // Built once and kept for the whole run, so the reference used as the default argument of
    // open() stays valid. It starts from the printer's lines and marks those without a pin in the
    // default map as unused, so the board asks only for lines the chip carries.
    static const platform::BoardLines lines = [] {
      platform::BoardLines b = platform::kPrinterLines;
      for (int i = 0; i < platform::kPortLines; ++i)
        if (!platform::ftdiDefaultMap().lines[i].mapped) b.lines[i].use = "unused";
      return b;
    }();
    return lines;
  }
  // The device factory stays empty because an ftdi: name needs no simulated device. Callers look
  // at both results: the port, null on failure, and the error text.
  std::unique_ptr<platform::Port> open(const std::string& name, std::string& error,
                                       const platform::BoardLines& lines = defaultMapLines()) {
    platform::DeviceFactory none;
    platform::PortOpening how{clock, none, lines};
    return platform::openPort(name, how, error);
  }
  // The chip clock's times of the GPIO sets of one byte after the first `skip`.
  std::vector<uint64_t> setTimes(int byte, size_t skip = 0) const {
    // The set made at open counts too, so the first entry need not be a write of the test. Skip is
    // cut to the number of sets found, which keeps the erase inside the vector.
    std::vector<uint64_t> t;
    for (const FakeLibftdi::PinSet& p : fake.pinSets)
      if (p.byte == byte) t.push_back(p.ns);
    t.erase(t.begin(), t.begin() + long(std::min(skip, t.size())));
    return t;
  }
};

// The default map: data on ACBUS (byte 1), STROBE ADBUS4, ACK ADBUS5, BUSY ADBUS6.
constexpr int kDataByte = 1, kControlByte = 0;
// Bit 4 of the ADBUS byte, 1 << 4. The line idles high, and a control write of 0x01 pulls it low.
constexpr uint8_t kStrobePin = 0x10;

// When ok is false, the remaining fields are only fillers: the test then asks for a reason and
// compares nothing else. Interface counts from 1, so A or no letter is 1 and B is 2.
struct NameCase {
  const char* name;
  bool ok;
  uint16_t vid, pid;
  const char* serial;
  int interface;
  const char* mapFile;
};

// The cases fix how a field is told apart: a pair of four-digit hex groups is a USB id, a field
// with a slash is a map file, and other text is a serial. An empty serial may stand before the
// interface letter, which is accepted in either case, while a three-digit id such as 403 is
// refused.
TEST(FtdiName, FieldsAndTheirErrors) {
  const NameCase cases[] = {
      {"ftdi:", true, 0, 0, "", 1, ""},
      {"ftdi:FT1ABCDE", true, 0, 0, "FT1ABCDE", 1, ""},
      {"ftdi:0403:6014", true, 0x0403, 0x6014, "", 1, ""},
      {"ftdi:0403:6010:FT2X:B", true, 0x0403, 0x6010, "FT2X", 2, ""},
      {"ftdi:0403:6010::b", true, 0x0403, 0x6010, "", 2, ""},
      {"ftdi:./bench.map", true, 0, 0, "", 1, "./bench.map"},
      {"ftdi:0403:6014:/etc/rombench/ft.map", true, 0x0403, 0x6014, "", 1, "/etc/rombench/ft.map"},
      {"ftdi:403:6014", false, 0, 0, "", 1, ""},
      {"ftdi:0403:60g4", false, 0, 0, "", 1, ""},
      {"ftdi:0403:6010::C", false, 0, 0, "", 1, ""},
      {"ftdi:0403:6010:S:A:x", false, 0, 0, "", 1, ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FtdiName n;
    std::string why;
    // A wrong verdict ends the whole test, because the fields compared below mean nothing after an
    // unexpected result.
    ASSERT_EQ(platform::parseFtdiName(c.name, n, why), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(n.vid, c.vid);
    EXPECT_EQ(n.pid, c.pid);
    EXPECT_EQ(n.serial, c.serial);
    EXPECT_EQ(n.interface, c.interface);
    EXPECT_EQ(n.mapFile, c.mapFile);
  }
}

// One USB bus and one name to open on it. Answers tells the fake whether the chip replies once it
// is open, which separates a chip that is found but silent from one that is not found.
struct OpenCase {
  const char* what;
  const char* name;
  std::vector<FakeUsbDevice> devices;
  bool answers;
  const char* error;  // empty: opens
};

TEST(FtdiOpen, FindsTheChipOrSaysWhatWasFound) {
  const FakeUsbDevice ft232r{0x0403, 0x6001, 0x0600, "A12345", true, 0};
  // The fake's default device is 0403:6014, an FT232H with serial FT1ABCDE, as the expected
  // messages below spell out.
  const FakeUsbDevice ft232h{};
  const FakeUsbDevice ft2232h{0x0403, 0x6010, 0x0700, "FT2X", true, 0};
  // With an empty serial the message ends after the chip's type, so the refusal reads "0403:6014
  // FT232H:" with no gap before the colon.
  const FakeUsbDevice locked{0x0403, 0x6014, 0x0900, "", false, -8};
  const OpenCase cases[] = {
      {"nothing", "ftdi:", {}, true, "ftdi: no FT232H; found no FTDI device"},
      {"other chip", "ftdi:", {ft232r}, true, "ftdi: no FT232H; found 0403:6001 FT232R A12345"},
      {"other serial",
       "ftdi:FT9",
       {ft232r, ft232h},
       true,
       "ftdi:FT9: no FT232H with serial FT9; found 0403:6001 FT232R A12345, 0403:6014 FT232H "
       "FT1ABCDE"},
      {"FT2232H only by its id",
       "ftdi:",
       {ft2232h},
       true,
       "ftdi: no FT232H; found 0403:6010 FT2232H FT2X"},
      {"no access",
       "ftdi:",
       {locked},
       true,
       "ftdi: cannot open 0403:6014 FT232H: inappropriate permissions on device!"},
      {"no answer",
       "ftdi:",
       {ft232h},
       false,
       "ftdi: the MPSSE does not answer: Connection timed out"},
      {"first FT232H", "ftdi:", {ft232r, ft232h}, true, ""},
      {"by serial", "ftdi:FT1ABCDE", {ft232h}, true, ""},
      {"FT2232H interface B", "ftdi:0403:6010::B", {ft2232h}, true, ""},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Chip chip;
    chip.fake.devices = c.devices;
    chip.fake.answers = c.answers;
    std::string error;
    auto port = chip.open(c.name, error);
    EXPECT_EQ(error, c.error);
    // The port must be null exactly when an error is expected; an empty expected text has 0 as its
    // first character.
    EXPECT_EQ(port != nullptr, *c.error == 0);
    if (!port) continue;
    EXPECT_EQ(chip.fake.detachMode, int(AUTO_DETACH_REATACH_SIO_MODULE));
    // The expected interface is taken from the name's last letter. This works because, among the
    // names that open, only the one for interface B ends in B; a new serial ending in B would
    // upset it.
    EXPECT_EQ(chip.fake.interface, std::string(c.name).back() == 'B' ? 2 : 1);
    // reset, latency timer, purge of both buffers, bit mode reset, MPSSE
    EXPECT_EQ(chip.fake.requests, (std::vector<unsigned>{0x00, 0x09, 0x00, 0x00, 0x0B, 0x0B}));
    EXPECT_TRUE(chip.fake.model->mpsse());
    EXPECT_EQ(chip.fake.model->badCommands(), 1u) << "the one bad command of the sync";
    // Release is what closes the USB device, so closed is looked at after it and while the port
    // object still exists.
    EXPECT_TRUE(port->release(error)) << error;
    EXPECT_TRUE(chip.fake.closed);
  }
}

// The result of waitFollows tells who waits. True means the wait was queued as clocks for the chip
// and the caller goes straight on; false means the queue has been sent and the caller has to let
// the time pass itself.
TEST(FtdiTraffic, ShortWaitsAreTheChipsAndWritesWaitForTheQueue) {
  Chip chip;
  std::string error;
  auto port = chip.open("ftdi:", error);
  ASSERT_TRUE(port) << error;
  port->writeData(0x5A);
  EXPECT_TRUE(port->waitFollows(2500));
  port->writeData(0xA5);
  EXPECT_TRUE(port->waitFollows(2500));
  port->writeControl(0x01);
  EXPECT_TRUE(chip.board.seen.empty()) << "queued until something asks for it";
  // An idle wait is never queued: it pushes out what is pending, so all three writes have reached
  // the board when it returns.
  EXPECT_FALSE(port->waitFollows(platform::Port::kIdleAfter));
  ASSERT_EQ(chip.board.seen.size(), 3u);
  const Recorder::Access& a = chip.board.seen[0];
  EXPECT_EQ(a.reg, 'D');
  EXPECT_EQ(a.value, 0x5A);
  EXPECT_EQ(chip.board.seen[1].value, 0xA5);
  // 75 clocks at 30 MHz; a wait whose command is still on the bus when
  // the write before it is done starts late, never early.
  uint64_t gap = chip.board.seen[1].ns - a.ns;
  EXPECT_GE(gap, 2500u);
  EXPECT_LE(gap, 2500u + 3 * devices::Ft232hModel::kUsbByteNs);
  // The board gets its register value back from the pin levels, so reading 0x01 here shows that
  // the inversion on the way out and the one in the wiring cancel.
  EXPECT_EQ(chip.board.seen[2].reg, 'C');
  EXPECT_EQ(chip.board.seen[2].value, 0x01) << "STROBE low at the pin, as a port drives it";
  EXPECT_EQ(chip.board.seen[2].ns - chip.board.seen[1].ns, 2500u) << "the engine behind the bus";

  // A long wait starts when the chip has done the queue.
  port->writeData(0x11);
  // 25 ms is too long for the chip's queue, so the write goes out at once and must lie in the past
  // when the call returns. Otherwise the caller would start its own wait too early.
  EXPECT_FALSE(port->waitFollows(25000000));
  ASSERT_EQ(chip.board.seen.size(), 4u);
  EXPECT_LE(chip.board.seen[3].ns, chip.clock.nowNs());
  EXPECT_TRUE(port->release(error)) << error;
}

// The second argument of waitFollows says whether the lines may stay as they are for longer than
// asked. After 0x08 they may not, so a block of USB commands must not end there, however late the
// host brings the next one.
TEST(FtdiTraffic, ABlockEndsOnlyWhereTheLinesMayBeHeld) {
  Chip chip;
  chip.fake.slowHostNs =
      30000000;  // every block 30 ms late: more than the blocks on their way hold
  std::string error;
  auto port = chip.open("ftdi:", error);
  ASSERT_TRUE(port) << error;
  for (int i = 0; i < 30000; ++i) {
    // Every third write is 0x08. The others run from 0xF0 to 0xF6, so they can't be mistaken for
    // it when the gaps are sorted below.
    uint8_t v = i % 3 == 0 ? 0x08 : uint8_t(0xF0 | i % 7);
    port->writeData(v);
    port->waitFollows(2500, v != 0x08);
  }
  port->waitFollows(platform::Port::kIdleAfter);
  const std::vector<Recorder::Access>& w = chip.board.seen;
  ASSERT_EQ(w.size(), 30000u);
  int held = 0;
  for (size_t i = 1; i < w.size(); ++i) {
    uint64_t gap = w[i].ns - w[i - 1].ns;
    // The minimum holds for all gaps, at block ends as well as inside a block.
    EXPECT_GE(gap, 2500u);
    if (w[i - 1].value == 0x08) {
      // never held: at most a wait command's bytes late, at a block's start
      EXPECT_LE(gap, 2500u + 8 * devices::Ft232hModel::kUsbByteNs) << "write " << i;
    }
    // A gap over 1 ms, against the 2.5 us asked for, can only come from waiting for the host. At
    // least one is required, or the limit after 0x08 would have been tried without any block
    // arriving late.
    if (gap > 1000000) ++held;
  }
  EXPECT_GT(held, 0) << "the slow host made the chip wait";
  EXPECT_TRUE(port->release(error)) << error;
}

TEST(FtdiTraffic, StatusShowsTheWiredLinesAndAnIdlePortsOthers) {
  // The values cover the four combinations of ACK (0x40) and BUSY (0x80), and the low six bits
  // both clear and set. A board value of 0x80 must read 0xBF and 0x3F must read 0x3F, since
  // unwired lines read as ones whatever the board says.
  for (uint8_t board : {0x00, 0x40, 0x80, 0xC0, 0x3F, 0xFF}) {
    SCOPED_TRACE(int(board));
    Chip chip;
    chip.board.status = board;
    std::string error;
    auto port = chip.open("ftdi:", error);
    ASSERT_TRUE(port) << error;
    EXPECT_EQ(port->readStatus(), (board & 0xC0) | 0x3F);  // ACK and BUSY wired
    ASSERT_EQ(chip.board.seen.size(), 1u) << "one read of the board per status read";
    EXPECT_TRUE(port->release(error)) << error;
  }
}

TEST(FtdiMap, AMapFileMovesTheLinesAndLinesTheChipCannotCarryAreRefused) {
  testsupport::ScratchDir dir("ftdi_map_");
  const char* kData = "D0 8\nD1 9\nD2 10\nD3 11\nD4 12\nD5 13\nD6 14\nD7 15\nSTROBE 4\n";
  struct Case {
    const char* what;
    std::string lines;
    const char* error;  // after "NAME: "; empty: opens
  } cases[] = {
      {"ACK and BUSY swapped", std::string(kData) + "ACK 6\nBUSY 5\n", ""},
      {"on TCK", std::string(kData) + "ACK 0\n",
       "ACK on line 0: ADBUS0 is TCK, clocked for every wait"},
      {"past the chip", std::string(kData) + "BUSY 16\n",
       "BUSY on line 16: the chip has lines 0-15 (ADBUS0-7, ACBUS0-7)"},
      {"pulled down", std::string(kData) + "ACK 5 pull-down\n",
       "ACK: the chip's inputs have a fixed pull-up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = dir.at("bench.map");
    // The stream is a temporary: it replaces the file of the case before and is closed at the end
    // of this statement, so the text is on disk before the port is opened.
    std::ofstream(file) << c.lines;
    Chip chip;                 // wired by the default map: the swapped lines read swapped
    chip.board.status = 0x00;  // ACK low; BUSY high at the pin (0 in the register)
    std::string error;
    auto port = chip.open("ftdi:" + file, error);
    if (*c.error) {
      // The port's name contains the map's path and the map's own error starts with that path, so
      // it appears twice.
      EXPECT_EQ(error, "ftdi:" + file + ": " + file + ":10: " + c.error);
      EXPECT_FALSE(port);
      continue;
    }
    ASSERT_TRUE(port) << error;
    // ACK read on ADBUS6 (high), BUSY on ADBUS5 (low, so 1 in the register);
    // the default map would read 0x3F
    EXPECT_EQ(port->readStatus(), 0xFF);
    EXPECT_TRUE(port->release(error)) << error;
  }
}

// Collects fault reports as text. The handler carries no context of its own, so the list is static
// and shared by all cases, and each case clears it first.
struct Fault {
  static inline std::vector<std::string> lines;
  static void record(const platform::PortFault& f) {
    lines.push_back(std::string(f.port) + " " + f.access + " " + std::strerror(f.err));
  }
};

// An unplugged chip (and a short write) fails one access: reported once,
// with its reason, and its release adds nothing.
TEST(FtdiFaults, TheAccessThatFailsIsReportedAndNothingMoreGoesOut) {
  struct Case {
    const char* what;
    bool read;
    const char* line;
    bool shortWrite;
  } cases[] = {
      {"unplugged in a block of writes", false, "ftdi: write the data register No such device",
       false},
      {"unplugged at a read", true, "ftdi: read the status register No such device", false},
      {"a short USB write", false, "ftdi: write the data register Input/output error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chip chip;
    std::string error;
    auto port = chip.open("ftdi:", error);
    ASSERT_TRUE(port) << error;
    Fault::lines.clear();
    platform::setPortFaultHandler(Fault::record);
    // At a read, the chip goes after it has taken the read command.
    if (c.shortWrite)
      chip.fake.shortTransfers = true;
    else
      chip.fake.unplugAfterBytes = chip.fake.bytesOut + (c.read ? 2 : 3000);
    // Writes are queued, so the failure surfaces only when a block goes out, some rounds after the
    // one that caused it. The limit of 10000 rounds ends the loop if no failure is ever noticed.
    for (int i = 0; i < 10000 && !port->failed(); ++i) {
      if (c.read) port->readStatus();
      port->writeData(uint8_t(i));
      port->waitFollows(2500);
    }
    // The handler is global to the program, so it is taken out before another test can report into
    // the list.
    platform::setPortFaultHandler(nullptr);
    EXPECT_EQ(Fault::lines, std::vector<std::string>{c.line});
    EXPECT_TRUE(port->failed());
    // From here on the port is dead: writes are dropped, a status read gives 0, and an idle wait
    // has nothing to send, so the byte count must stand still.
    long sent = chip.fake.bytesOut;
    port->writeData(0);
    EXPECT_EQ(port->readStatus(), 0);
    port->waitFollows(platform::Port::kIdleAfter);
    EXPECT_EQ(chip.fake.bytesOut, sent);
    EXPECT_TRUE(port->release(error)) << error;
  }
}

// The steps share one chip and rely on their order: the divisor set in the second still holds in
// the later ones. Base clock is 60 MHz after 0x8A and 12 MHz after 0x8B, halved and divided by
// divisor + 1, so divisor 1 gives 15 and then 3 MHz.
TEST(FtdiModel, ClocksTakeTheirTimeAndUnknownCommandsAnswerBadCommand) {
  Recorder board;
  devices::PortWiring wiring(board, platform::ftdiDefaultMap());
  devices::Ft232hModel chip(wiring);
  chip.control(0x0B, 0x0200, 1);  // MPSSE
  // Done is the sending time plus the bytes on the bus plus the clocks, rounded up to whole
  // nanoseconds. Counts are sent less one: 0x8F with 0xFFFF is 65536 * 8 = 524288 clocks, which at
  // 3 MHz take 174762667 ns.
  struct Step {
    const char* what;
    std::vector<uint8_t> out;
    uint64_t sentNs, doneNs;  // a byte takes 25 ns on the bus
  } steps[] = {
      {"8 clocks at 30 MHz", {0x8A, 0x8F, 0x00, 0x00}, 1000, 1000 + 4 * 25 + 267},
      {"1 clock at 15 MHz", {0x86, 0x01, 0x00, 0x8E, 0x00}, 10000, 10000 + 5 * 25 + 67},
      {"1 clock at 3 MHz", {0x8B, 0x8E, 0x00}, 20000, 20000 + 3 * 25 + 334},
      {"65536 x 8 clocks at 3 MHz", {0x8F, 0xFF, 0xFF}, 30000, 30000 + 75 + 174762667},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    chip.bulkOut(s.out.data(), s.out.size(), s.sentNs);
    EXPECT_EQ(chip.nowNs(), s.doneNs);
  }
  // 0xAB is no command and is answered with 0xFA and the byte itself; 0x81 reads the ADBUS pins,
  // all high here.
  const uint8_t bad[] = {0xAB, 0x81};
  chip.bulkOut(bad, sizeof bad, 200000000);
  // Each USB read starts with two status bytes, 0x32 and 0x60, even when there is no data to hand
  // over.
  EXPECT_EQ(chip.bulkIn(200000000), (std::vector<uint8_t>{0x32, 0x60}))
      << "held by the latency timer";
  // 0x87 makes the chip send its answers at once instead of waiting for the latency timer.
  const uint8_t now[] = {0x87};
  chip.bulkOut(now, 1, 200000100);
  EXPECT_EQ(chip.bulkIn(200000200), (std::vector<uint8_t>{0x32, 0x60, 0xFA, 0xAB, 0xFF}));
  EXPECT_EQ(chip.badCommands(), 1u);
}

}  // namespace

namespace {

// A pin that became an output at the wrong level would give the board an edge nobody asked for, so
// levels and directions are checked straight after open. A board without STROBE must get no ADBUS
// output at all.
TEST(FtdiOpen, TheBoardsOutputsAreDrivenIdleBeforeTheFirstStep) {
  struct Case {
    const char* board;
    const platform::BoardLines& lines;
    uint8_t lowDirections;  // ADBUS: STROBE an output where the board uses it
  } cases[] = {
      {"the EPROM adapter", boards::kAdapterLines, kStrobePin},
      {"the emulator's link (no STROBE)", boards::kEmulatorLinkLines, 0x00},
      {"a port of no known board (the lines of the default map)", Chip::defaultMapLines(),
       kStrobePin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    Chip chip;
    std::string error;
    auto port = chip.open("ftdi:", error, c.lines);
    ASSERT_TRUE(port) << error;
    // At open, with no write of the program yet: one set of each byte,
    // every output at the level its line floated at, STROBE inactive.
    ASSERT_EQ(chip.fake.pinSets.size(), c.lowDirections ? 2u : 1u);
    for (const FakeLibftdi::PinSet& p : chip.fake.pinSets) {
      uint8_t directions = p.byte == kDataByte ? 0xFF : c.lowDirections;
      EXPECT_EQ(p.directions, directions) << "byte " << p.byte;
      // Masking with the directions leaves input pins out and demands a high level on all outputs.
      EXPECT_EQ(p.levels & directions, directions) << "byte " << p.byte;
    }
    EXPECT_TRUE(chip.board.seen.empty()) << "the board saw no edge";
    // A step's writes keep the directions.
    port->writeControl(0x01);
    port->writeData(0x00);
    port->waitFollows(platform::Port::kIdleAfter);
    // The sets from open are still in the list and are checked again together with the new ones.
    for (const FakeLibftdi::PinSet& p : chip.fake.pinSets)
      EXPECT_EQ(p.directions, p.byte == kDataByte ? 0xFF : c.lowDirections);
    EXPECT_TRUE(port->release(error)) << error;
  }
}

TEST(FtdiTraffic, TheChipSpacesEveryWriteAndSetsUpTheDataBeforeAControlWrite) {
  // Writes with no wait between them, as romprog's cycle makes them: data,
  // pulse on, (the pulse), data, pulse off; and data writes in a row.
  Chip chip;
  std::string error;
  auto port = chip.open("ftdi:", error, boards::kAdapterLines);
  ASSERT_TRUE(port) << error;
  // The two sets made at open are dropped from the list below, so this count has to be exact.
  ASSERT_EQ(chip.fake.pinSets.size(), 2u) << "the levels at open";
  const uint64_t openNs = chip.fake.pinSets.back().ns;
  port->writeData(0x5A);
  port->writeControl(0x01);
  // At 5 ms the pulse is timed by the host: the call sends the queue and returns false, and the
  // test then moves the clock itself.
  EXPECT_FALSE(port->waitFollows(5000000));
  chip.clock.sleepMs(5);
  port->writeData(0xFF);
  port->writeControl(0x00);
  port->writeData(0x01);
  port->writeData(0x02);
  port->writeData(0x03);
  port->waitFollows(platform::Port::kIdleAfter);
  port->writeData(0x04);  // after an idle time that may be short
  port->waitFollows(platform::Port::kIdleAfter);
  std::vector<FakeLibftdi::PinSet> sets(chip.fake.pinSets.begin() + 2, chip.fake.pinSets.end());
  ASSERT_EQ(sets.size(), 8u);
  EXPECT_GE(sets[0].ns - openNs, 1000u) << "the first write is spaced from the open's levels";
  // Entry i - 1 is the least gap before set i: 2000 ns from data to a control write, 1000 ns
  // before a data write. The 0 stands for the pulse, which the loop skips and a later line checks
  // against 5 ms.
  const uint64_t least[] = {2000, 0, 2000, 1000, 1000, 1000, 1000};  // after data, a control write
  for (size_t i = 1; i < sets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sets[i].byte, i == 1 || i == 3 ? kControlByte : kDataByte);
    if (i == 2) continue;
    EXPECT_GE(sets[i].ns - sets[i - 1].ns, least[i - 1]);
    // The last set follows an idle wait of no fixed length, so it has a lower limit only.
    if (i < 7) {
      EXPECT_LE(sets[i].ns - sets[i - 1].ns, least[i - 1] + 200) << "no more than that";
    }
  }
  EXPECT_EQ(sets[1].levels & kStrobePin, 0) << "the pulse: STROBE low";
  EXPECT_GE(sets[2].ns - sets[1].ns, 5000000u);
  EXPECT_TRUE(port->release(error)) << error;
}

TEST(FtdiTraffic, AHostWaitStartsWhenTheChipHasDoneItsQueuedWaits) {
  Chip chip;
  std::string error;
  auto port = chip.open("ftdi:", error);
  ASSERT_TRUE(port) << error;
  for (int i = 0; i < 800; ++i) {  // about 2 ms of the chip's waits, still queued
    port->writeData(uint8_t(i));
    EXPECT_TRUE(port->waitFollows(2500));
  }
  // 800 waits of 2500 ns are still ahead of the chip when this is called. If the host counted its
  // 25 ms from now and not from their end, the last gap would come out up to 2 ms short.
  EXPECT_FALSE(port->waitFollows(25000000));
  chip.clock.sleepMs(25);
  port->writeData(0xAA);
  port->waitFollows(platform::Port::kIdleAfter);
  std::vector<uint64_t> t = chip.setTimes(kDataByte);
  ASSERT_GE(t.size(), 2u);
  // The last write of the loop has its own 2500 ns wait queued behind it, and the host's 25 ms
  // come on top.
  EXPECT_GE(t[t.size() - 1] - t[t.size() - 2], 25000000u + 2500u);
  EXPECT_TRUE(port->release(error)) << error;
}

TEST(FtdiTraffic, AnInvertedStatusLineIsReadThroughItsInverter) {
  testsupport::ScratchDir dir("ftdi_inv_");
  std::string file = dir.at("inv.map");
  std::ofstream(file) << "D0 8\nD1 9\nD2 10\nD3 11\nD4 12\nD5 13\nD6 14\nD7 15\nSTROBE 4\n"
                         "ACK 5 invert\nBUSY 6\n";
  for (uint8_t ack : {0x40, 0x00}) {
    SCOPED_TRACE(int(ack));
    Chip chip;
    // Only the board's side is inverted here; the map file declares the same inverter for the
    // port. An ACK of 0x40 thus arrives as a low pin and has to read as 0x40 again.
    chip.fake.pins.lines[11].inverted = true;  // the board's ACK through an inverter
    chip.board.status = ack;
    std::string error;
    auto port = chip.open("ftdi:" + file, error);
    ASSERT_TRUE(port) << error;
    EXPECT_EQ(port->readStatus() & 0x40, ack);
    EXPECT_TRUE(port->release(error)) << error;
  }
}

TEST(FtdiFaults, AFailingInterfaceChoiceIsAnErrorWithItsReason) {
  Chip chip;
  chip.fake.interfaceError = "unknown interface";
  std::string error;
  EXPECT_FALSE(chip.open("ftdi:", error));
  EXPECT_EQ(error, "ftdi: cannot choose the interface: unknown interface");
  // The interface is chosen before a device is opened, so the fake's opened index keeps its
  // starting value of -1.
  EXPECT_EQ(chip.fake.opened, -1);
}

// Expected texts use shell quoting: printable runs stand in single quotes and a control character
// in $'...', so ESC (0x1b) becomes $'\033' in octal. Names without such characters stay unquoted,
// as in the other tests.
TEST(FtdiNames, EveryNameInAnErrorIsShownQuoted) {
  testsupport::ScratchDir dir("ftdi_q_");
  FakeUsbDevice odd{0x0403, 0x6001, 0x0600, "A1\x1b]0;x\a", true, 0};
  const std::string missing = dir.at("m\x1b[2J.map");
  struct Case {
    const char* what;
    std::string name;
    std::string error;
  } cases[] = {
      {"a serial looked for", "ftdi:S\x1b[2J",
       "'ftdi:S'$'\\033''[2J': no FT232H with serial 'S'$'\\033''[2J'; found 0403:6001 FT232R "
       "'A1'$'\\033'']0;x'$'\\a'"},
      {"a bad USB id", "ftdi:04\x7f:6014",
       "'ftdi:04'$'\\177'':6014': bad USB id '04'$'\\177'':6014'"
       " (four hex digits each, as 0403:6014)"},
      {"a bad interface", "ftdi:0403:6010::\r",
       "'ftdi:0403:6010::'$'\\r': bad interface ''$'\\r' (A or B)"},
      {"a map file", "ftdi:" + missing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chip chip;
    chip.fake.devices = {odd};
    std::string error;
    EXPECT_FALSE(chip.open(c.name, error));
    // The missing map's text contains the scratch path, so its case leaves error empty and only
    // the scan below applies.
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    }
    for (size_t at = 0; at < error.size();) {  // nothing left that a terminal would act on
      platform::NameChar ch = platform::nameCharAt(error, at);
      EXPECT_FALSE(ch.escaped) << error;
      at += ch.length;
    }
  }
  // The port's own name at its release: a chip gone while idle.
  Chip chip;
  chip.fake.devices[0].serial = "S\x1b";
  std::string error;
  auto port = chip.open("ftdi:S\x1b", error);
  ASSERT_TRUE(port) << error;
  // Allows no further byte, so the next transfer fails. No access has reported a fault yet, so
  // release is the first to notice and has to return the reason itself.
  chip.fake.unplugAfterBytes = chip.fake.bytesOut;
  EXPECT_FALSE(port->release(error));
  EXPECT_EQ(error, "'ftdi:S'$'\\033': cannot release the port: Input/output error");
}

}  // namespace
