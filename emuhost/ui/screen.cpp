/*
 * Takes over the terminal for the emulated text screen, gives it back and draws frames into video
 * memory. openScreen saves the old contents and clears the screen; closeScreen restores them.
 * screen.directVideo says whether the program is in screen mode, while the display's own active
 * state can differ, so both are checked. Drawing changes only video memory until showScreen passes
 * it to the terminal.
 */
#include "emuhost/ui/screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "emuhost/core/program_exit.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "platform/time/monotonic.h"

namespace smk {
namespace {

constexpr int kSavedCells = kScreenColumns * kScreenRows;
constexpr uint8_t kSeparatorMiddle = 0xC4;
constexpr uint64_t kProgressRefreshNs =
    50 * platform::kNsPerMs;  // a download shows its count 20 times a second

// Style table entries of the frame characters.
enum : uint8_t {
  kTopEdge = 8,
  kBottomEdge,
  kSideEdge,
  kTopLeft,
  kTopRight,
  kBottomRight,
  kBottomLeft,
  kSeparatorLeft,
  kSeparatorRight,
};

struct DisplayState {
  platform::Display* display = nullptr;
  bool hooked = false;
  uint64_t lastRefreshNs = 0;
};
DisplayState displayState;

void giveBackAtExit() {
  // Later output (the last line break, error lines) goes to the console again.
  screen.directVideo = false;
  // Read directly, since display() would pick the terminal if none was set.
  if (displayState.display != nullptr) displayState.display->giveBack();
  flushStderrNotes();
}

void refreshDuringProgress() {
  uint64_t now = platform::monotonicNs();
  // Calls within 50 ms of the last shown picture are dropped, so a fast download isn't slowed by
  // drawing.
  if (now - displayState.lastRefreshNs < kProgressRefreshNs) return;
  displayState.lastRefreshNs = now;
  showScreen();
}

// The PC's "read video mode": a terminal without colours counts as the
// monochrome adapter.
void takeDisplay() {
  flushConsole();
  std::string error;
  if (!display().takeOver(error)) {
    std::fprintf(stderr, "SMK: %s\n", error.c_str());
    exitProgram(kExitNoTerminal);
  }
  // The display can be taken many times in a run, but the hooks are set up once.
  if (!displayState.hooked) {
    displayState.hooked = true;
    addExitHook(giveBackAtExit);
    setRefreshHook(refreshDuringProgress);
  }
}

}  // namespace

platform::Display& display() {
  if (displayState.display == nullptr) displayState.display = &platform::terminalDisplay();
  return *displayState.display;
}

void setDisplay(platform::Display* d) {
  displayState.display = d;
}

void showScreen() {
  if (screen.directVideo && display().active()) display().show(screen.videoMemory);
}

void openScreen() {
  if (!screen.directVideo) {
    takeDisplay();
    if (!display().hasColours()) {
      // monoAdapter records a terminal without colours; the setup choice below changes just the
      // style table.
      screen.monoAdapter = true;
      std::memcpy(screen.styleTable, kMonoStyles, sizeof screen.styleTable);
    } else if (setup.block.monochrome & 1) {
      std::memcpy(screen.styleTable, kMonoStyles, sizeof screen.styleTable);
    }
    for (int r = 0; r < kScreenRows; ++r) screen.rowOffsets[r] = uint16_t(r * kScreenColumns);
    // Done only when coming from DOS mode; on a screen already open it would overwrite the saved
    // contents with the program's own picture.
    std::memcpy(screen.savedScreen, screen.videoMemory, sizeof screen.savedScreen);
  } else if (!display().active()) {
    takeDisplay();  // after a file operation in DOS mode
  }
  std::memset(screen.videoMemory, 0, kSavedCells * sizeof(uint16_t));
  screen.directVideo = true;
}

void closeScreen() {
  std::memcpy(screen.videoMemory, screen.savedScreen, sizeof screen.videoMemory);
  screen.directVideo = false;
  display().giveBack();
  // Follows giveBack, so the notes land on the console rather than on the taken-over screen.
  flushStderrNotes();
}

void drawBox(uint8_t left, uint8_t top, uint8_t innerWidth, uint8_t innerHeight) {
  const uint8_t right = uint8_t(left + innerWidth + 1);
  const uint8_t bottom = uint8_t(top + innerHeight + 1);
  const uint8_t* s = screen.styleTable;
  screen.textAttribute = s[kStyleFrame];
  for (uint8_t y = top; y <= bottom; ++y) {
    for (uint8_t x = left; x <= right; ++x) {
      uint8_t ch = ' ';
      // Sides are tested first, so the corners get the side character until the four calls after
      // the loop replace it.
      if (x == left || x == right) {
        ch = s[kSideEdge];
      } else if (y == top) {
        ch = s[kTopEdge];
      } else if (y == bottom) {
        ch = s[kBottomEdge];
      }
      putCell(x, y, ch);
    }
  }
  putCell(left, top, s[kTopLeft]);
  putCell(right, top, s[kTopRight]);
  putCell(right, bottom, s[kBottomRight]);
  putCell(left, bottom, s[kBottomLeft]);
}

// Covers innerWidth + 2 cells, replacing both box edges on its row. It selects no style and relies
// on the attribute drawBox leaves set.
void drawSeparator(uint8_t column, uint8_t row, uint8_t innerWidth) {
  setCursor(column, row);
  putChar(screen.styleTable[kSeparatorLeft]);
  for (uint8_t i = 0; i < innerWidth; ++i) putChar(kSeparatorMiddle);
  putChar(screen.styleTable[kSeparatorRight]);
}

// Clears hooked too, so the next takeover registers the hooks again.
void resetDisplay() {
  displayState = {};
}

}  // namespace smk
