// The boards' line tables: one connector for all, wires named one word each.
#include "boards/board_lines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/port/port_lines.h"

namespace {

using platform::PortLine;

// Holds each board's line table against the printer port's own, then checks the wire names and the
// lookup by name. The printer table is the reference: its order is tested first, and a board's
// line at the same index must agree in register, bit, pin and inversion. nameOf gives both the
// text under test and the label of a failure.
std::string nameOf(const PortLine& l) {
  char name[platform::kWireNameSize];
  platform::wireName(l, name);
  return name;
}

TEST(BoardLines, EveryBoardUsesThePrinterPortsConnectorInRegisterOrder) {
  for (int i = 0; i < platform::kSignalsPerPort; ++i) {
    const PortLine& p = platform::kPrinterLines.lines[i];
    int first = platform::firstLineOf(p.reg);
    int firstBit = p.reg == platform::Reg::Status ? platform::kFirstStatusBit : 0;
    // Status bits do not start at 0, so their first bit is taken off: S7 at index 12 is 8 + 7 - 3.
    EXPECT_EQ(i, first + p.bit - firstBit) << nameOf(p);
    for (const platform::BoardLines* b : boards::kBoards) {
      const PortLine& l = b->lines[i];
      SCOPED_TRACE(std::string(b->board) + " " + nameOf(l));
      EXPECT_EQ(l.reg, p.reg);
      EXPECT_EQ(l.bit, p.bit);
      EXPECT_EQ(l.pin, p.pin);
      EXPECT_EQ(l.invertedAtPin, p.invertedAtPin);
      EXPECT_GT(std::strlen(l.use), 0u) << "a board names the use of every line";
    }
  }
}

TEST(BoardLines, WireNamesAreOneWordAfterRegisterBitAndPin) {
  EXPECT_EQ(nameOf(platform::kPrinterLines.lines[0]), "D0_pin2");
  EXPECT_EQ(nameOf(platform::kPrinterLines.lines[12]), "S7_pin11_BUSY");
  for (const platform::BoardLines* b : boards::kBoards) {
    for (const PortLine& l : b->lines) {
      std::string name = nameOf(l);
      for (char c : name) EXPECT_TRUE(std::isalnum((unsigned char)c) || c == '_') << name;
    }
  }
}

TEST(BoardLines, FoundByName) {
  // This compares addresses, so two boards sharing a name would fail here.
  for (const platform::BoardLines* b : boards::kBoards) EXPECT_EQ(boards::findBoard(b->board), b);
  EXPECT_EQ(boards::findBoard("printer"), nullptr);
  EXPECT_EQ(boards::findBoard(""), nullptr);
}

}  // namespace
