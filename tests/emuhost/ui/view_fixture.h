// Runs the full-screen views on the emulated screen: keys come from a script,
// the console output is captured, and the end of the run is caught.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/ui/editor.h"
#include "emuhost/ui/keytable.h"
#include "emuhost/ui/screen.h"
#include "emuhost/ui/text.h"
#include "emuhost/ui/views.h"
#include "platform/terminal.h"

namespace smktest {

// Key codes as the terminal delivers them.
constexpr uint8_t kEsc = smk::kKeyEsc, kEnter = smk::kKeyEnter, kBksp = smk::kKeyBackspace,
                  kHome = smk::kKeyHome, kUp = smk::kKeyUp, kPgUp = smk::kKeyPgUp,
                  kLeft = smk::kKeyLeft, kRight = smk::kKeyRight, kEnd = smk::kKeyEnd,
                  kDown = smk::kKeyDown, kPgDn = smk::kKeyPgDn, kF1 = platform::key::kF1;

// The lowest layer of the views: a display that shows nothing and types the
// script; once the script is used up every key is Esc, so any view ends.
class ScriptDisplay : public platform::Display {
 public:
  std::vector<uint8_t> keys;
  size_t next = 0;
  bool colours = true;
  bool isActive = false;
  int takeOvers = 0, giveBacks = 0, shows = 0, pastEnd = 0;
  // Video memory as the display last saw it.
  std::vector<uint16_t> lastShown;
  // Video memory and editor state when each key was asked for: entry i is the
  // state after the first i keys.
  std::vector<std::vector<uint16_t>> screens;
  std::vector<smk::EditorState> editors;
  // Called with the index of each scripted key before it is handed out.
  std::function<void(size_t)> onKey;

  bool takeOver(std::string&) override {
    isActive = true;
    ++takeOvers;
    return true;
  }
  void giveBack() override {
    if (isActive) ++giveBacks;
    isActive = false;
  }
  bool active() const override { return isActive; }
  bool hasColours() const override { return colours; }
  void show(const uint16_t* cells) override {
    ++shows;
    lastShown.assign(cells, cells + platform::kScreenCells);
  }
  int readKey(int) override {
    screens.emplace_back(smk::screen.videoMemory, smk::screen.videoMemory + platform::kScreenCells);
    editors.push_back(smk::editor);
    if (onKey) onKey(next);
    if (next < keys.size()) return keys[next++];
    if (++pastEnd > 1000) throw std::runtime_error("view does not end on Esc");
    return kEsc;
  }
};

struct ExitCalled {
  int code;
};

inline std::string& consoleText() {
  static std::string text;
  return text;
}

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a '/': one folder all the same.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::filesystem::temp_directory_path() /
           ("smk_ui_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    smk::resetState();
    smk::image.imageSize = 0x20000;
    consoleText().clear();
    smk::setConsoleSink([](const uint8_t* b, size_t n) {
      consoleText().append(reinterpret_cast<const char*>(b), n);
    });
    smk::setExitHandler([](int code) { throw ExitCalled{code}; });
    smk::setDisplay(&display_);
    smk::configurePorts("none");
  }
  void TearDown() override {
    smk::closeFile();
    smk::setDisplay(nullptr);
    smk::setConsoleSink(nullptr);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  void type(std::initializer_list<uint8_t> keys) {
    display_.keys.insert(display_.keys.end(), keys);
  }
  void type(const std::string& s) { display_.keys.insert(display_.keys.end(), s.begin(), s.end()); }

  // The character (low byte) or attribute (high byte) of a cell.
  static uint16_t cell(int column, int row) { return smk::screen.videoMemory[row * 80 + column]; }
  static std::string text(int column, int row, int n,
                          const std::vector<uint16_t>* cells = nullptr) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      uint16_t c = cells ? (*cells)[row * 80 + column + i] : cell(column + i, row);
      s += char(c & 0xFF);
    }
    return s;
  }
  static uint8_t attr(int column, int row, const std::vector<uint16_t>* cells = nullptr) {
    uint16_t c = cells ? (*cells)[row * 80 + column] : cell(column, row);
    return uint8_t(c >> 8);
  }

  void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::vector<uint8_t> readFile(const std::filesystem::path& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  ScriptDisplay display_;
  std::filesystem::path dir_, old_;
};

}  // namespace smktest
