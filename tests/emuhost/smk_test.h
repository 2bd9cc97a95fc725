// Test support for SMK: each test runs in a scratch directory of its own
// (removed with everything in it, also when an assertion ends the test), with
// the program state as at the start, the console output captured and the end
// of the run caught. ViewTest adds the fake display for the full-screen views.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "emuhost/core/download.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/keytable.h"
#include "emuhost/smktext/text.h"
#include "emuhost/ui/screen.h"
#include "emuhost/ui/screen_views.h"
#include "tests/emuhost/fake_display.h"
#include "tests/scratch_dir.h"

namespace smktest {

// Key codes as the terminal delivers them.
constexpr uint8_t kEsc = smk::kKeyEsc, kEnter = smk::kKeyEnter, kBksp = smk::kKeyBackspace,
                  kHome = smk::kKeyHome, kUp = smk::kKeyUp, kPgUp = smk::kKeyPgUp,
                  kLeft = smk::kKeyLeft, kRight = smk::kKeyRight, kEnd = smk::kKeyEnd,
                  kDown = smk::kKeyDown, kPgDn = smk::kKeyPgDn, kF1 = platform::key::kF1;

// The exit catcher: what exitProgram throws in place of ending the process.
struct ExitCalled {
  int code;
};

inline void throwOnExit(int code) {
  throw ExitCalled{code};
}

// Console capture: the DOS-mode output of the test so far.
inline std::string& consoleText() {
  static std::string text;
  return text;
}

inline void captureConsole(const uint8_t* bytes, size_t n) {
  consoleText().append(reinterpret_cast<const char*>(bytes), n);
}

// The core alone: links without the views.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh directory on every SetUp, also for a test that calls it again.
    if (scratch_)
      std::filesystem::current_path(old_);
    else
      old_ = std::filesystem::current_path();
    scratch_ = std::make_unique<testsupport::ScratchDir>("smk_test_");
    dir_ = scratch_->path();
    std::filesystem::current_path(dir_);
    smk::resetCoreState();
    smk::setExitHandler(throwOnExit);
    smk::setConsoleSink(captureConsole);
    consoleText().clear();
  }
  void TearDown() override {
    smk::closeFile();
    smk::flushConsole();
    leaveScratch();
  }
  void leaveScratch() {
    if (!scratch_) return;
    std::filesystem::current_path(old_);
    scratch_.reset();
  }

  static void writeFile(const std::string& name, const std::string& data) {
    std::ofstream(name, std::ios::binary) << data;
  }
  static void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::string readFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static std::vector<uint8_t> readBytes(const std::filesystem::path& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  // Runs `f`; the exit code when it ended the run, -1 when it returned.
  template <class F>
  static int exitCodeOf(F f) {
    try {
      f();
    } catch (const ExitCalled& e) {
      return e.code;
    }
    return -1;
  }
  // A download that fails, in the download job (which it ends) or in the
  // editor (where it returns failed and the test ends the run): the exit
  // code and what it wrote on standard error.
  static int failedDownloadExit(bool inEditor, std::string& err) {
    smk::run.editorActive = inEditor;
    testing::internal::CaptureStderr();
    int code = exitCodeOf([] {
      if (!smk::downloadImage()) smk::exitProgram(smk::kExitOk);
      FAIL() << "the download went on";
    });
    err = testing::internal::GetCapturedStderr();
    smk::run.editorActive = false;
    return code;
  }
  static std::string console() {
    smk::flushConsole();
    return consoleText();
  }
  void useSetup(uint8_t romType, uint8_t split, uint8_t fileType, uint32_t offset) {
    smk::setup.current.romType = romType;
    smk::setup.current.split = split;
    smk::setup.current.fileType = fileType;
    smk::setSetupOffset(smk::setup.current, offset);
    smk::setGeometry();
    smk::fillImage();
  }

  std::unique_ptr<testsupport::ScratchDir> scratch_;  // removed with the fixture
  std::filesystem::path dir_, old_;
};

// The full-screen views on the fake display, over a 128 KB image of zeros and
// no printer ports.
class ViewTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    smk::resetState();
    smk::setExitHandler(throwOnExit);
    smk::setConsoleSink(captureConsole);
    smk::image.imageSize = 0x20000;
    smk::setDisplay(&display_);
    smk::configurePorts("none");
  }
  void TearDown() override {
    smk::closeFile();
    smk::setDisplay(nullptr);
    smk::setConsoleSink(nullptr);
    leaveScratch();
  }

  void type(std::initializer_list<uint8_t> keys) {
    display_.keys.insert(display_.keys.end(), keys);
  }
  void type(const std::string& s) { display_.keys.insert(display_.keys.end(), s.begin(), s.end()); }

  // The character (low byte) or attribute (high byte) of a cell.
  static uint16_t cell(int column, int row) {
    return smk::screen.videoMemory[row * smk::kScreenColumns + column];
  }
  static std::string text(int column, int row, int n,
                          const std::vector<uint16_t>* cells = nullptr) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      uint16_t c = cells ? (*cells)[row * smk::kScreenColumns + column + i] : cell(column + i, row);
      s += char(c & 0xFF);
    }
    return s;
  }
  static uint8_t attr(int column, int row, const std::vector<uint16_t>* cells = nullptr) {
    uint16_t c = cells ? (*cells)[row * smk::kScreenColumns + column] : cell(column, row);
    return uint8_t(c >> 8);
  }

  FakeDisplay display_;
};

}  // namespace smktest
