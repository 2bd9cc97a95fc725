// The PC text screen and keyboard on a terminal: an 80 x 25 grid of PC cells
// (character in code page 437, attribute in the high byte) shown through
// ncursesw, and keys delivered as PC key codes.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/terminal/terminal_keys.h"

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// What a full-screen view needs of the screen and keyboard.
class Display {
 public:
  virtual ~Display() = default;
  // Takes the terminal over (alternate screen, no echo, keys one by one).
  // Returns false with `error` set when there is no terminal to take.
  virtual bool takeOver(std::string& error) = 0;
  // Gives the terminal back as it was; the normal screen reappears.
  virtual void giveBack() = 0;
  virtual bool active() const = 0;
  // False on a terminal without colours: the monochrome adapter's attributes.
  virtual bool hasColours() const = 0;
  // Shows the grid (kScreenCells cells, row by row).
  virtual void show(const uint16_t* cells) = 0;
  // The next key code, waiting at most `timeoutMs` (negative: no limit);
  // -1 when none came. At the end of the input every read gives Esc.
  virtual int readKey(int timeoutMs) = 0;
  // Waits for one key while the terminal is given back (the normal screen
  // shows); at the end of the input it returns at once.
  virtual void waitKeyGivenBack() { readKey(-1); }
};

// ncursesw on a terminal. One may be taken over at a time.
class TerminalDisplay final : public Display {
 public:
  // `out` receives the output; `inFd` gives the keys; `termName` names the
  // terminfo entry (nullptr: $TERM).
  TerminalDisplay(FILE* out, int inFd, const char* termName);
  ~TerminalDisplay() override;
  bool takeOver(std::string& error) override;
  void giveBack() override;
  bool active() const override { return active_; }
  bool hasColours() const override { return colourMode_ != ColourMode::Mono; }
  void show(const uint16_t* cells) override;
  int readKey(int timeoutMs) override;
  void waitKeyGivenBack() override;

  // Wait after a lone ESC before it counts as the Esc key.
  static constexpr int kEscapeWaitMs = 30;

 private:
  void drawAll();
  void drawCell(int index, uint16_t cell);
  void loadKeyMap();
  void handleResize();
  int takeBufferedKey(bool complete);

  // How the PC's sixteen foreground colours are shown; the value is the
  // number of foreground colours given a colour pair.
  enum class ColourMode {
    Mono = 0,      // as the monochrome adapter: reverse, underline, bold
    Eight = 8,     // eight colours, the bright ones in bold
    Sixteen = 16,  // all sixteen
  };

  FILE* out_;
  int inFd_;
  const char* termName_;
  void* screen_ = nullptr;  // the ncurses SCREEN, made at the first take-over
  bool active_ = false;
  bool inputEnded_ = false;
  ColourMode colourMode_ = ColourMode::Mono;
  int top_ = 0, left_ = 0;
  bool tooSmall_ = false;
  uint16_t cells_[kScreenCells] = {};
  uint16_t shown_[kScreenCells] = {};
  bool haveCells_ = false;
  bool fullRedraw_ = true;
  uint8_t input_[64] = {};
  size_t inputLength_ = 0;
  uint64_t escapeDeadline_ = 0;
  KeyMap keys_;
};

// The terminal on standard input and output.
TerminalDisplay& terminalDisplay();

}  // namespace platform
