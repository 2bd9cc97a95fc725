// Terminal bytes through the key decoder into the image editor: whatever
// arrives, the editor keeps its invariants and changes only the bytes that
// the key before allowed it to change.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
#include "platform/terminal_keys.h"

namespace {

[[noreturn]] void crash(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  __builtin_trap();
}

// Keys decoded from the fuzz input. Commands that reach files or ports (D, U,
// R, S in browse mode) are left out; after the input every key is Esc.
class FuzzDisplay : public platform::Display {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  smk::EditorState before{};
  uint8_t* snapshot = nullptr;
  bool haveBefore = false;
  int escapes = 0;

  bool takeOver(std::string&) override { return active_ = true; }
  void giveBack() override { active_ = false; }
  bool active() const override { return active_; }
  bool hasColours() const override { return true; }
  void show(const uint16_t*) override {}

  int readKey(int) override {
    check();
    for (;;) {
      if (size == 0) {
        if (++escapes > 100) crash("the editor does not end on Esc");
        return platform::key::kEsc;
      }
      platform::DecodedKey d = platform::decodeKey(data, size, true, nullptr);
      if (d.consumed == 0 || d.consumed > size) crash("decoder consumed nothing");
      data += d.consumed;
      size -= d.consumed;
      if (d.key < 0) continue;
      uint8_t u = smk::upcase(uint8_t(d.key));
      if (smk::editor.editorMode == smk::kModeBrowse &&
          (u == 'D' || u == 'U' || u == 'R' || u == 'S'))
        continue;
      record();
      return d.key;
    }
  }

 private:
  bool active_ = false;

  void record() {
    before = smk::editor;
    std::memcpy(snapshot, smk::image.bytes, smk::kImageBufferSize);
    haveBefore = true;
  }

  // The key before could change: the cursor byte in an entry mode, the range
  // of a fill, the destination of a copy; nothing in browse mode.
  void check() {
    const smk::EditorState& e = smk::editor;
    const uint32_t size = smk::image.imageSize;
    if (e.cursorAddress >= size) crash("cursor past the image");
    if (e.topAddress % 16 != 0) crash("view not on a row");
    if (e.topAddress > e.cursorAddress || e.cursorAddress > e.topAddress + 255)
      crash("cursor off the screen");
    if ((e.editorMode & smk::kModeRange) && (e.markStart > e.markEnd || e.markEnd >= size))
      crash("bad mark");
    if (!(e.editorMode & smk::kModeRange) && e.markStart != smk::kNoMark) crash("stray mark");
    if (!haveBefore) return;
    uint32_t lo = 1, hi = 0;  // nothing may change
    const smk::EditorState& b = before;
    if (b.editorMode & smk::kModeEntry) {
      lo = hi = b.cursorAddress;
    } else if (b.editorMode == smk::kModeFill) {
      lo = b.markStart < b.cursorAddress ? b.markStart : b.cursorAddress;
      hi = b.markStart < b.cursorAddress ? b.cursorAddress : b.markStart;
    } else if (b.editorMode == smk::kModeCopy) {
      lo = b.cursorAddress;
      hi = b.cursorAddress + (b.markEnd - b.markStart);
    }
    const uint8_t* now = smk::image.bytes;
    if (lo > hi) {
      if (std::memcmp(now, snapshot, smk::kImageBufferSize) != 0) crash("a byte changed");
      return;
    }
    if (std::memcmp(now, snapshot, lo) != 0) crash("a byte below the edit changed");
    if (hi + 1 < smk::kImageBufferSize &&
        std::memcmp(now + hi + 1, snapshot + hi + 1, smk::kImageBufferSize - hi - 1) != 0)
      crash("a byte above the edit changed");
  }
};

FuzzDisplay display;
uint8_t snapshot[smk::kImageBufferSize];

void ignoreConsole(const uint8_t*, size_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    smk::configurePorts("none");
    return true;
  }();
  (void)once;
  smk::resetState();
  smk::setConsoleSink(ignoreConsole);
  smk::setDisplay(&display);
  smk::setExitHandler([](int) { crash("the editor ended the run"); });
  // The first byte picks the ROM, the split and the file type.
  uint8_t pick = size > 0 ? data[0] : 0;
  smk::setup.current.romType = uint8_t((pick & 7) % 5);
  smk::setup.current.split = (pick >> 3) & 1;
  smk::setup.current.fileType = (pick >> 4) & 3;
  smk::setSetupOffset(smk::setup.current, pick & 0x40 ? 0xFFFF00 : 0x8000);
  smk::setGeometry();
  display.data = size > 0 ? data + 1 : data;
  display.size = size > 0 ? size - 1 : 0;
  display.snapshot = snapshot;
  display.haveBefore = false;
  display.escapes = 0;
  // No editor file in the working directory: the image is the background.
  smk::runEditor();
  return 0;
}
