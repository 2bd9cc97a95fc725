// In-process harness: the run's end and its console output are caught.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/ui/text.h"

namespace smktest {

// Lets code that would end the process run inside a test. CoreTest installs throwOnExit, which
// turns an exit into an ExitCalled for exitCodeOf to catch, and captureConsole, which gathers
// output in the one string behind consoleText. SetUp does this after resetting the core state and
// entering a temporary directory, so relative file names land there.
struct ExitCalled {
  int code;
};

inline std::string& consoleText() {
  static std::string text;
  return text;
}

inline void captureConsole(const uint8_t* bytes, size_t n) {
  consoleText().append(reinterpret_cast<const char*>(bytes), n);
}

inline void throwOnExit(int code) {
  throw ExitCalled{code};
}

// Runs each test in a fresh directory with the program state at its start.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/smkcoreXXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    smk::resetCoreState();
    smk::setExitHandler(throwOnExit);
    smk::setConsoleSink(captureConsole);
    consoleText().clear();
  }
  void TearDown() override {
    smk::closeFile();
    smk::flushConsole();
    // Leaves the directory before it is removed, after the open file is closed.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void writeFile(const std::string& name, const std::string& data) {
    std::ofstream(name, std::ios::binary) << data;
  }
  static std::string readFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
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
  static std::string console() {
    // Flushes first so that pending output is included; the text keeps growing until the next
    // SetUp.
    smk::flushConsole();
    return consoleText();
  }
  // Fills the image last, so a test sets its own image bytes after this call.
  void useSetup(uint8_t romType, uint8_t split, uint8_t fileType, uint32_t offset) {
    smk::setup.current.romType = romType;
    smk::setup.current.split = split;
    smk::setup.current.fileType = fileType;
    smk::setSetupOffset(smk::setup.current, offset);
    smk::setGeometry();
    smk::fillImage();
  }

  std::filesystem::path dir_, old_;
};

}  // namespace smktest
