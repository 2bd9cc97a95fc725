// The image editor: sixteen rows of sixteen bytes in hex and as characters, a
// byte cursor, hex and text entry, fill, copy, go to, and its commands.
#pragma once

#include <cstdint>

#include "emuhost/core/setup.h"

namespace smk {

// editorMode bits; at most one is set.
enum : uint8_t {
  kModeBrowse = 0,
  kModeHex = 1,
  kModeText = 2,
  kModeCopy = 4,
  kModeFill = 8,
  kModeEntry = kModeHex | kModeText,
  kModeRange = kModeCopy | kModeFill,
};

// No image address has a high byte of 4 (they end at 0x03FFFF).
constexpr uint32_t kNoMark = 0x040000;

struct EditorState {
  uint8_t editorMode;
  uint32_t cursorAddress;
  uint32_t topAddress;  // first byte of dump row 0, a multiple of 16
  uint32_t markStart;
  uint32_t markEnd;
  uint8_t nibbleCount;
  // The setup block while the setup menu runs from the editor.
  uint8_t savedSetupBlock[kSetupBlockSize];
};
extern EditorState editor;

// Screen places of the editor.
constexpr uint8_t kAddressFieldColumn = 17, kAddressRow = 21;
constexpr uint8_t kCursorAddressColumn = 18;  // the cursor's address, on kAddressRow
// The mode pointer stands in front of the label of the active mode.
constexpr uint8_t kModePointerColumn = 30;
constexpr uint8_t kHexEntryRow = 17, kTextEntryRow = 18, kFillRow = 19, kCopyRow = 20;
// The download pointer stands two columns in front of "Download"; the count
// of the bytes sent runs on the three columns before it.
constexpr uint8_t kDownloadPointerColumn = 60, kDownloadRow = 17;
constexpr uint8_t kDownloadCountColumn = 57;

void redrawEditor();
void drawEditorFrame();
void drawDump();
// The next drawDump draws every row (after the screen was drawn over).
void forgetDrawnDump();
void printDisplayAddress(uint32_t address);
void cursorForward();
void cursorBack();
void leaveMode();
// Back to the start values of a run: browse mode, cursor and view at 0.
void resetEditor();

// Editing operations.
void typeHexDigit(uint8_t digit);
void markKey();
void fillRange();
void copyRange();
void goToAddress();

// Commands (browse mode).
void downloadCommand();
void updateCommand();
void revertCommand();
void setupCommand();

}  // namespace smk
