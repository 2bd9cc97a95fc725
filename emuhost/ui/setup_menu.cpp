/*
 * Runs the setup menu as a loop over the shared current setup record: the fixed screen is drawn
 * once, then the fields are redrawn, a known key is awaited and its action applied. Texts and
 * option fields come from byte lists, and a key table turns keys into action numbers for one
 * switch. Edits go straight into the record, so the next redraw shows them; changing slots stores
 * the record first and then loads another.
 */
#include "emuhost/ui/setup_menu.h"

#include <cstddef>

#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/keytable.h"
#include "emuhost/smktext/text.h"
#include "emuhost/ui/keyboard.h"
#include "emuhost/ui/screen.h"

namespace smk {
namespace {

// Box and separators.
constexpr uint8_t kBoxLeft = 15, kBoxTop = 3, kBoxWidth = 47, kBoxHeight = 17;
// These fall between the text rows 14, 16, 18 and 20.
constexpr uint8_t kSeparatorRows[] = {15, 17, 19};

// The fixed texts: column, row, inline text; the list ends with "~~".
constexpr char kSetupTexts[] =
    "\x17\x04\xF9R\xF8OM Type:~"
    "\x1A\x05\xF9S\xF8plit:~"
    "\x16\x07\xF9"
    "F\xF8ile Type:~"
    "\x19\x08\xF9O\xF8"
    "ffset:~"
    "\x15\x0A\xF9"
    "B\xF8"
    "ackground:~"
    "\x14\x0B\xF9"
    "E\xF8"
    "ditor File:~"
    "\x17\x0C\xF9"
    "D\xF8ownload:~"
    "\x12\x0E\xF9P\xF8"
    "arallel Port:~"
    "\x36\x0E\xF9*\xF8 Clear~"
    "\x16\x10\xF9\x1B \x1A\xF8 Setup:~"
    "\x18\x12\xF9\x11\xC4\xD9\xF8 Save & Exit        \xF9"
    "ESC\xF8 Exit~"
    "\x12\x14\xFESABLEMARK Setup     (c) Quorvane~"
    "~";

// Variables an option field can show: a byte of the current setup record
// (its offset in the record), or the setup number.
constexpr uint16_t kSetupNumberRef = 0x0100;

// Option fields: column, row, 16-bit variable reference (low byte first),
// option names separated by '~' and ended by 0; the list ends with '~'.
constexpr char kSetupFields[] =
    "\x21\x04"
    "\x00\x00"
    "27010~27512~27256~27128~2764"
    "\0"
    "\x21\x05"
    "\x01\x00"
    "8-bit~16-bit"
    "\0"
    "\x21\x07"
    "\x02\x00"
    "Intel~Motorola~Hex~Binary"
    "\0"
    "\x21\x0A"
    "\x06\x00"
    "FF~00"
    "\0"
    "\x21\x0B"
    "\x07\x00"
    "Off~New~Update"
    "\0"
    "\x21\x0C"
    "\x08\x00"
    "On~Off"
    "\0"
    "\x21\x0E"
    "\x09\x00"
    "Auto~1~2~3"
    "\0"
    "\x21\x10"
    "\x00\x01"
    "0~1~2~3~4~5~6~7~8~9"
    "\0"
    "~";

// Column 33 is 0x21, where the option lists start too; editing begins one column to its left.
constexpr uint8_t kOffsetColumn = 33, kOffsetRow = 8;
constexpr uint8_t kOffsetFieldColumn = 32;
constexpr char kOptionGap[] = "\xF8 ~";  // one space in normal between two options

// kMenuKeys gives these numbers to keys and the switch in setupMenu acts on them, so a new action
// needs a place in both.
enum : uint8_t {
  kRomType,
  kSplit,
  kFileType,
  kOffset,
  kBackground,
  kEditorFile,
  kDownload,
  kParallelPort,
  kClear,
  kPreviousSlot,
  kNextSlot,
  kSaveAndExit,
  kExit,
};

constexpr KeyEntry kMenuKeys[] = {
    {'R', kRomType},        {'S', kSplit},
    {'F', kFileType},       {'O', kOffset},
    {'B', kBackground},     {'E', kEditorFile},
    {'D', kDownload},       {'P', kParallelPort},
    {'*', kClear},          {kKeyLeft, kPreviousSlot},
    {kKeyRight, kNextSlot}, {kKeyEnter, kSaveAndExit},
    {kKeyEsc, kExit},       {kTableEnd, 0},
};

// The reference is an offset into SetupRecord, so the record's byte layout must match
// kSetupFields: bytes 06 00 give offset 6, the background. The remainder keeps the pointer inside
// the record.
uint8_t* fieldVariable(uint16_t ref) {
  if (ref == kSetupNumberRef) return &setup.block.setupNumber;
  return reinterpret_cast<uint8_t*>(&setup.current) + (ref % sizeof(SetupRecord));
}

const uint8_t* bytes(const char* s) {
  return reinterpret_cast<const uint8_t*>(s);
}

}  // namespace

// With count 5, 3 becomes 4 and 4 becomes 0; a value already out of range also goes to 0.
void cycleOption(uint8_t& variable, uint8_t count) {
  variable = uint8_t(variable + 1);
  if (variable >= count) variable = 0;
}

void drawOptionFields(const uint8_t* list) {
  while (*list != '~') {
    setCursor(list[0], list[1]);
    uint8_t v = *fieldVariable(uint16_t(list[2] | list[3] << 8));
    list += 4;
    // A value beyond the last option highlights none of them.
    for (uint8_t i = 0;; ++i) {
      screen.textAttribute = screen.styleTable[i == v ? kStyleSelected : kStyleNormal];
      while (*list != '~' && *list != 0) putChar(*list++);
      // Both end marks are skipped here: after 0 the list stands at the next field's column, after
      // '~' at the next option.
      if (*list++ == 0) break;
      printInline(kOptionGap);
    }
  }
}

void drawSetupScreen() {
  drawBox(kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
  for (uint8_t row : kSeparatorRows) drawSeparator(kBoxLeft, row, kBoxWidth);
  printInlineAt(kSetupTexts);
}

void drawSetupFields() {
  drawOptionFields(bytes(kSetupFields));
  setCursor(kOffsetColumn, kOffsetRow);
  printHex24Normal(setupOffset(setup.current));
}

MenuResult setupMenu() {
  run.menuShown = true;
  openScreen();
  drawSetupScreen();
  SetupRecord& r = setup.current;
  for (;;) {
    drawSetupFields();
    int h;
    do {
      h = dispatchKey(kMenuKeys, readKey());
    } while (h == kNoMatch);  // other keys: nothing, not even a redraw
    switch (h) {
      case kRomType:
        cycleOption(r.romType, kRomTypeCount);
        break;
      case kSplit:
        cycleOption(r.split, kSplitCount);
        break;
      case kFileType:
        cycleOption(r.fileType, kFileTypeCount);
        break;
      case kBackground:
        cycleOption(r.background, kBackgroundCount);
        break;
      case kEditorFile:
        cycleOption(r.editorFile, kEditorFileCount);
        break;
      case kDownload:
        cycleOption(r.download, kDownloadCount);
        break;
      case kParallelPort:
        cycleOption(r.parallelPort, kParallelPortCount);
        break;
      case kOffset: {
        setCursor(kOffsetFieldColumn, kOffsetRow);
        HexFieldResult f = editHex24();
        // On cancel the old offset stays, and the redraw puts it back on the screen.
        if (!f.cancelled) setSetupOffset(r, f.value);
        break;
      }
      case kClear:
        // Only the current record gets its defaults; the setup number lies in setup.block and
        // stays.
        r = SetupRecord{};
        break;
      case kPreviousSlot:
        // Stored while setupNumber still names the slot being left; loading waits until it names
        // the new one.
        storeSetupSlot();
        // Slot 0 steps back to 9, and so does a number above 9.
        if (setup.block.setupNumber == 0 || setup.block.setupNumber > 9) {
          setup.block.setupNumber = 9;
        } else {
          --setup.block.setupNumber;
        }
        loadSetupSlot();
        break;
      case kNextSlot:
        storeSetupSlot();
        if (++setup.block.setupNumber > 9) setup.block.setupNumber = 0;
        loadSetupSlot();
        break;
      case kSaveAndExit:
      case kExit:
        // With the editor active the screen stays taken over for it.
        if (!run.editorActive) closeScreen();
        return h == kSaveAndExit ? MenuResult::SaveAndExit : MenuResult::Exit;
    }
  }
}

}  // namespace smk
