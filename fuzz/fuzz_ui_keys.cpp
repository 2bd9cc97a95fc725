// Terminal bytes through the key decoder into the image editor: whatever
// arrives, the editor keeps its invariants and changes only the bytes that
// the key before allowed it to change. The commands run for real, in a
// scratch directory and with a simulated emulator on printer port 1:
// Download must leave the emulator holding the image, Update must write it
// to the editor file, Revert must bring back that file (or the background),
// and Setup must leave the image as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/rom_emulator.h"
#include "emuhost/core/editor_file.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/ports.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/keytable.h"
#include "emuhost/smktext/text.h"
#include "emuhost/ui/editor.h"
#include "emuhost/ui/screen.h"
#include "emuhost/ui/screen_views.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/terminal/terminal.h"
#include "platform/terminal/terminal_keys.h"
#include "tests/emuhost/fake_display.h"

namespace {

[[noreturn]] void crash(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  __builtin_trap();
}

constexpr uint32_t kBuffer = smk::kImageBufferSize;
// A download shifts every bit through the simulated link, which takes long
// under the fuzzer: one a run, of a 2764 (8-bit) image.
constexpr int kDownloadsPerRun = 1;
constexpr uint32_t kLargestDownload = 0x2000;

uint8_t snapshot[kBuffer];    // the image as the last check left it
uint8_t editorFile[kBuffer];  // what Revert must bring back
uint8_t fileBytes[kBuffer + 1];

// The checks of this target are no paths for the fuzzer to find: they run
// without coverage instrumentation.
#define UNCOVERED __attribute__((no_sanitize("coverage")))

// Keys go to the editor's commands only while neither the setup menu (its
// "Save & Exit" line on row 18) nor the Go-to field (its '»' mark) is shown.
UNCOVERED bool menuShown() {
  static const char kText[] = "Save & Exit";
  const uint16_t* row = smk::screen.videoMemory + smk::screen.rowOffsets[18];
  for (int c = 0; c + int(sizeof kText) - 1 <= platform::kScreenColumns; ++c) {
    int i = 0;
    while (kText[i] && uint8_t(row[c + i]) == uint8_t(kText[i])) ++i;
    if (!kText[i]) return true;
  }
  return false;
}

UNCOVERED bool hexFieldShown() {
  uint16_t cell =
      smk::screen.videoMemory[smk::screen.rowOffsets[smk::kAddressRow] + smk::kAddressFieldColumn];
  return uint8_t(cell) == 0xAF;
}

// The byte of an image with nothing loaded.
uint8_t backgroundByte() {
  return (smk::setup.current.background & 1) ? 0x00 : 0xFF;
}

// The editor file's bytes, or -1 when it is missing.
long readEditorFile() {
  FILE* f = std::fopen(smk::kEditorFileName, "rb");
  if (!f) return -1;
  size_t n = std::fread(fileBytes, 1, sizeof fileBytes, f);
  std::fclose(f);
  return long(n);
}

// What the last command must have done, checked when the next key is read.
enum class Pending { None, Download, Update, Revert };

// Keys decoded from the fuzz input, for the fake display; after the input
// every key is Esc.
class FuzzKeys {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  smk::EditorState before{};
  bool haveBefore = false;
  bool anyChange = false;  // the key before may have changed any byte
  int escapes = 0;
  int downloads = 0;
  Pending pending = Pending::None;
  bool filesWritten = true;  // Update or Setup may have left a file

  int next() {
    checkState();
    // The setup menu and the Go-to field change no byte: what they did is
    // compared at the first editor key after them.
    if (!menuShown() && !hexFieldShown()) checkBytes();
    checkCommand();
    for (;;) {
      if (size == 0) {
        if (++escapes > 100) crash("the editor does not end on Esc");
        return record(platform::key::kEsc);
      }
      platform::DecodedKey d = platform::decodeKey(data, size, true, nullptr);
      if (d.consumed == 0 || d.consumed > size) crash("decoder consumed nothing");
      data += d.consumed;
      size -= d.consumed;
      if (d.key < 0) continue;
      if (smk::editor.editorMode == smk::kModeBrowse && !menuShown() && !hexFieldShown()) {
        uint8_t u = smk::upcase(uint8_t(d.key));
        if (u == 'D' && (smk::image.imageSize > kLargestDownload || ++downloads > kDownloadsPerRun))
          continue;
        if (u == 'D') pending = Pending::Download;
        if (u == 'U') pending = Pending::Update;
        if (u == 'U' || u == 'S') filesWritten = true;
        if (u == 'R') beginRevert();
      }
      return record(d.key);
    }
  }

 private:
  int record(int key) {
    before = smk::editor;
    haveBefore = true;
    return key;
  }

  void beginRevert() {
    pending = Pending::Revert;
    anyChange = true;
    long n = readEditorFile();
    if (n == long(smk::image.imageSize)) {
      std::memcpy(editorFile, smk::image.bytes, kBuffer);  // above the image: as it was
      std::memcpy(editorFile, fileBytes, size_t(n));
    } else {  // missing or of another size: the background throughout
      std::memset(editorFile, backgroundByte(), kBuffer);
    }
  }

  UNCOVERED void checkCommand() {
    const smk::ImageState& im = smk::image;
    switch (pending) {
      case Pending::Download: {
        // Auto or port 1 find the emulator; the other ports have none.
        if (smk::setup.current.parallelPort > 1) break;
        auto* emulator = dynamic_cast<devices::RomEmulator*>(smk::portTable.session.device(1));
        if (!emulator) crash("no emulator after a download");
        // Its memory file ends with the image (two bytes a location in 16-bit mode).
        bool wide = smk::setup.current.split & 1;
        uint32_t fileSize = devices::RomEmulator::kLocations << (wide ? 1 : 0);
        for (uint32_t j = 0; j < im.imageSize; ++j) {
          uint32_t at = fileSize - im.imageSize + j;
          uint16_t cell = emulator->location(wide ? at / 2 : at);
          uint8_t b = wide && (at & 1) ? uint8_t(cell >> 8) : uint8_t(cell);
          if (b != im.bytes[j]) crash("the emulator does not hold the image");
        }
        break;
      }
      case Pending::Update:
        if (readEditorFile() != long(im.imageSize) ||
            std::memcmp(fileBytes, im.bytes, im.imageSize) != 0)
          crash("the editor file is not the image");
        break;
      case Pending::Revert:
        if (std::memcmp(im.bytes, editorFile, kBuffer) != 0)
          crash("Revert did not bring back the editor file");
        break;
      case Pending::None:
        break;
    }
    pending = Pending::None;
  }

  UNCOVERED void checkState() {
    const smk::EditorState& e = smk::editor;
    const uint32_t size = smk::image.imageSize;
    if (e.cursorAddress >= size) crash("cursor past the image");
    if (e.topAddress % 16 != 0) crash("view not on a row");
    if (e.topAddress > e.cursorAddress || e.cursorAddress > e.topAddress + 255)
      crash("cursor off the screen");
    if ((e.editorMode & smk::kModeRange) && (e.markStart > e.markEnd || e.markEnd >= size))
      crash("bad mark");
    if (!(e.editorMode & smk::kModeRange) && e.markStart != smk::kNoMark) crash("stray mark");
  }

  // The key before could change: the cursor byte in an entry mode, the range
  // of a fill, the destination of a copy, everything on Revert; nothing else.
  // Bytes past the image are compared once the editor has ended (no key may
  // change them either).
  UNCOVERED void checkBytes() {
    const uint32_t size = smk::image.imageSize;
    if (!haveBefore) return;
    uint32_t lo = 1, hi = 0;  // nothing may change
    const smk::EditorState& b = before;
    if (anyChange) {
      lo = 0;
      hi = kBuffer - 1;
    } else if (b.editorMode & smk::kModeEntry) {
      lo = hi = b.cursorAddress;
    } else if (b.editorMode == smk::kModeFill) {
      lo = b.markStart < b.cursorAddress ? b.markStart : b.cursorAddress;
      hi = b.markStart < b.cursorAddress ? b.cursorAddress : b.markStart;
    } else if (b.editorMode == smk::kModeCopy) {
      lo = b.cursorAddress;
      hi = b.cursorAddress + (b.markEnd - b.markStart);
    }
    // No edit reaches past the image (a copy that would is refused).
    if (!anyChange && hi >= size) hi = size - 1;
    anyChange = false;
    const uint8_t* now = smk::image.bytes;
    if (lo > hi) {
      if (std::memcmp(now, snapshot, size) != 0) crash("a byte changed");
      return;
    }
    if (std::memcmp(now, snapshot, lo) != 0) crash("a byte below the edit changed");
    if (hi + 1 < size && std::memcmp(now + hi + 1, snapshot + hi + 1, size - hi - 1) != 0)
      crash("a byte above the edit changed");
    std::memcpy(snapshot + lo, now + lo, hi + 1 - lo);
  }

 public:
  UNCOVERED void checkEnd() {
    if (std::memcmp(smk::image.bytes, snapshot, kBuffer) != 0) crash("a byte changed");
  }
};

FuzzKeys keys;
smktest::FakeDisplay display;

void ignoreConsole(const uint8_t*, size_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::enterMemoryScratchDir("smkui_", argc, argv);
  smk::configurePorts("sim:emulator.mem");
  display.record = false;
  display.keySource = [] { return keys.next(); };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every run starts without an editor file or setup file.
  if (keys.filesWritten) {
    ::unlink(smk::kEditorFileName);
    ::unlink(smk::kSetupFileName);
    keys.filesWritten = false;
  }
  smk::resetState();
  smk::setConsoleSink(ignoreConsole);
  smk::setDisplay(&display);
  smk::setExitHandler([](int) { crash("the editor ended the run"); });
  // The first byte picks the ROM, the split, the file type and the background.
  uint8_t pick = size > 0 ? data[0] : 0;
  smk::setup.current.romType = uint8_t((pick & 7) % 5);
  smk::setup.current.split = (pick >> 3) & 1;
  smk::setup.current.fileType = (pick >> 4) & 3;
  smk::setSetupOffset(smk::setup.current, pick & 0x40 ? 0xFFFF00 : 0x8000);
  smk::setup.current.background = pick >> 7;
  smk::setup.block.slots[0] = smk::setup.current;
  smk::setGeometry();
  keys.data = size > 0 ? data + 1 : data;
  keys.size = size > 0 ? size - 1 : 0;
  keys.haveBefore = false;
  keys.anyChange = false;
  keys.escapes = 0;
  keys.downloads = 0;
  keys.pending = Pending::None;
  // No editor file: the editor starts on the background, which is where the
  // checks start from.
  std::memset(snapshot, backgroundByte(), kBuffer);
  smk::runEditor();
  keys.checkEnd();
  return 0;
}
