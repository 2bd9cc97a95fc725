// The editor's commands: Download, Update, Revert and Setup. File work runs
// with the screen given back, so progress and error lines land on the console.
#include <cstring>

#include "emuhost/core/download.h"
#include "emuhost/core/editor_file.h"
#include "emuhost/core/image.h"
#include "emuhost/core/setup.h"
#include "emuhost/ui/editor.h"
#include "emuhost/ui/screen.h"
#include "emuhost/ui/text.h"
#include "emuhost/ui/views.h"

namespace smk {

static_assert(sizeof editor.savedSetupBlock == sizeof(SetupBlock));

void downloadCommand() {
  printInlineAt("\x3C\x11\xF9\x10~~");  // the pointer two columns before "Download"
  screen.cursorColumn = uint8_t(screen.cursorColumn - 4);
  if (!downloadImage()) beep();
  printInline("\xF8    ~");
}

void updateCommand() {
  closeScreen();
  saveEditorFile();
  redrawEditor();
}

void revertCommand() {
  closeScreen();
  loadEditorFile();
  redrawEditor();
}

void setupCommand() {
  std::memcpy(editor.savedSetupBlock, &setup.block, sizeof(SetupBlock));
  if (setupMenu() == MenuResult::Exit) {
    std::memcpy(&setup.block, editor.savedSetupBlock, sizeof(SetupBlock));
    loadSetupSlot();
  } else {
    closeScreen();
    saveSetupFile();
    if (editor.cursorAddress >= image.imageSize) {
      editor.cursorAddress = image.imageSize - 1;
      editor.topAddress = editor.cursorAddress & 0xFFFF00;
    }
  }
  redrawEditor();
}

}  // namespace smk
