// Once SMK runs, its jobs allocate nothing: loading, the editor file and a
// download work in the static state alone. Every allocation of the process is
// counted while a job runs.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>

#include "emuhost/core/download.h"
#include "emuhost/core/editor_file.h"
#include "emuhost/core/loaders.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/watch.h"
#include "emuhost/ui/screen.h"
#include "emuhost/ui/screen_views.h"
#include "platform/files/file_watch.h"
#include "platform/terminal/terminal.h"
#include "tests/emuhost/intel_hex_image.h"
#include "tests/emuhost/smk_test.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

// The replaced allocation functions count, then use malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// An emulator that answers the probe and takes the rest without a memory of
// its own: while D3 is high, D0 shifts in on each fall of D1 and the last bit
// in shows on BUSY.
class ProbeAnswer final : public platform::Device {
 public:
  void writeData(uint8_t v, uint64_t) override {
    if ((v & 0x08) && (last_ & 0x02) && !(v & 0x02)) shift_ = uint8_t(shift_ << 1 | (v & 1));
    last_ = v;
  }
  uint8_t readStatus(uint64_t) override {
    return (shift_ & 0x80) ? 0x00 : 0x80;  // BUSY is inverted by the port
  }
  void writeControl(uint8_t, uint64_t) override {}

 private:
  uint8_t last_ = 0xFF;
  uint8_t shift_ = 0;
};

class NoAllocation : public smktest::CoreTest {
 protected:
  // Runs `job` with every allocation counted.
  template <class F>
  long allocationsOf(F job) {
    // The harness keeps console output in a string; here it goes nowhere.
    smk::setConsoleSink([](const uint8_t*, size_t) {});
    allocations = 0;
    counting = true;
    job();
    counting = false;
    return allocations;
  }
};

TEST_F(NoAllocation, LoadSaveAndDownload) {
  std::string hex = smktest::intelHex64k();
  writeFile("in.hex", hex);
  smk::configurePorts("idle,sim:unused");
  smk::portTable.session.adopt(
      2, std::make_unique<platform::SimPort>(std::make_unique<ProbeAnswer>(), smk::linkClock()));
  useSetup(1, 0, 0, 0);  // 27512, 8-bit, Intel Hex
  // The first download opens the ports it tries (port objects are made then).
  ASSERT_TRUE(smk::downloadImage());

  EXPECT_EQ(allocationsOf([] {
              ASSERT_TRUE(smk::openFile("in.hex"));
              smk::loadIntelHex();
            }),
            0);
  EXPECT_EQ(smk::image.storedCount, 0x10000u);
  EXPECT_EQ(allocationsOf([] {
              smk::saveEditorFile();
              smk::loadEditorFile();
            }),
            0);
  // Over a file of another size, which is kept aside, with a scratch file of
  // a dead process to clear away.
  writeFile("SMKE.ROM", "short");
  writeFile(".SMKE.ROM.999999999.new", "left");
  EXPECT_EQ(allocationsOf([] {
              smk::loadEditorFile();
              smk::saveEditorFile();
            }),
            0);
  EXPECT_EQ(readFile("SMKE.BAK"), "short");
  EXPECT_FALSE(std::ifstream(".SMKE.ROM.999999999.new").good());
  EXPECT_EQ(allocationsOf([] { ASSERT_TRUE(smk::downloadImage()); }), 0);
  EXPECT_EQ(smk::downloadState.activePort, 2);
  smk::finishPorts();
}

TEST_F(NoAllocation, WatchRounds) {
  writeFile("in.hex", smktest::intelHex64k());
  writeFile("bad.hex", ":00000001FE\n");
  smk::configurePorts("idle,sim:unused");
  smk::portTable.session.adopt(
      2, std::make_unique<platform::SimPort>(std::make_unique<ProbeAnswer>(), smk::linkClock()));
  useSetup(1, 0, 0, 0);  // 27512, 8-bit, Intel Hex
  smk::setup.current.editorFile = smk::kEditorFileUpdate;
  smk::watchRound("in.hex", "12:00:00 ");  // the first opens the ports
  static platform::FileWatch watch;
  ASSERT_EQ(watch.open("in.hex"), 0);
  // A save by rename, made before the count: the wait finds it queued.
  writeFile("new.hex", smktest::intelHex64k());
  ASSERT_EQ(std::rename("new.hex", "in.hex"), 0);
  EXPECT_EQ(allocationsOf([] {
              EXPECT_EQ(watch.waitForSave(10, smk::saveComplete, 100, -1),
                        platform::FileWatch::Wake::Saved);
              smk::watchRound("in.hex", "12:00:01 ");
              smk::watchRound("bad.hex", "12:00:02 ");
              smk::watchRound("missing.hex", "12:00:03 ");
            }),
            0);
  EXPECT_EQ(smk::image.storedCount, 0u);  // the last round found no file
  EXPECT_EQ(smk::downloadState.activePort, 2);
  smk::finishPorts();
}

TEST_F(NoAllocation, EditorKeys) {
  smk::configurePorts("none");
  useSetup(2, 0, 2, 0);  // 27256, Hex file type
  static smktest::FakeDisplay display;
  display.record = false;  // keeping the screens would allocate
  smk::setDisplay(&display);
  // Moves, pages, hex and text entry, fill, copy, go to, a failed download.
  static const uint8_t keys[] = {0xCD, 0xD0, 0xD1, 0xC9, 0xCF, 0xC7, 'H',  '1',  '2', '3',  0x0D,
                                 'T',  'a',  'b',  0x0D, 'F',  0xCD, 0xCD, 0x0D, 'C', 0xCD, 'C',
                                 0xD0, 0x0D, 'O',  '1',  '0',  '0',  0x0D, 'D',  0x1B};
  display.keys.assign(keys, keys + sizeof keys);
  smk::openScreen();  // the first take-over sets up the screen layer
  smk::closeScreen();
  EXPECT_EQ(allocationsOf([] { smk::runEditor(); }), 0);
  EXPECT_EQ(smk::image.bytes[0], 0x12);
  smk::setDisplay(nullptr);
}

}  // namespace
