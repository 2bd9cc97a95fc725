// The editor's commands that reach beyond the image buffer: Download,
// Update, Revert and Setup. File work runs with the screen given back, so
// progress and error lines land on the console.
#include <cstring>

#include "emuhost/core/download.h"
#include "emuhost/core/editor_file.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/text.h"
#include "emuhost/ui/editor.h"
#include "emuhost/ui/screen.h"
#include "emuhost/ui/screen_views.h"

namespace smk {

static_assert(sizeof editor.savedSetupBlock == sizeof(SetupBlock));

namespace {

// The image as it stood before a Revert, put back when its file step fails.
struct CommandState {
  uint8_t imageBefore[kImageBufferSize];
  EditorFileState fileStateBefore;
};
CommandState commands;

constexpr char kBackToEditor[] = "Press any key to return to the editor`~";
constexpr char kDownloadPointer[] = "\xF9\x10~";  // character 0x10 in hotKey
constexpr char kDownloadBlank[] = "\xF8    ~";    // over the count and the pointer

// A failed file step leaves its error line on the DOS screen until a key is
// pressed; the editor then comes back as it was.
void waitAfterFileError() {
  printInline(kBackToEditor);
  flushConsole();
  display().waitKeyGivenBack();
}

}  // namespace

void downloadCommand() {
  setCursor(kDownloadPointerColumn, kDownloadRow);
  printInline(kDownloadPointer);
  screen.cursorColumn = kDownloadCountColumn;  // the count is printed there
  if (!downloadImage()) beep();
  printInline(kDownloadBlank);
}

void updateCommand() {
  closeScreen();
  beginRecoverableStep();
  saveEditorFile();
  if (!endRecoverableStep()) waitAfterFileError();
  redrawEditor();
}

void revertCommand() {
  closeScreen();
  std::memcpy(commands.imageBefore, image.bytes, sizeof image.bytes);
  commands.fileStateBefore = editorFileState;
  beginRecoverableStep();
  loadEditorFile();
  if (!endRecoverableStep()) {
    std::memcpy(image.bytes, commands.imageBefore, sizeof image.bytes);
    editorFileState = commands.fileStateBefore;
    waitAfterFileError();
  }
  redrawEditor();
}

void setupCommand() {
  std::memcpy(editor.savedSetupBlock, &setup.block, sizeof(SetupBlock));
  if (setupMenu() == MenuResult::Exit) {
    std::memcpy(&setup.block, editor.savedSetupBlock, sizeof(SetupBlock));
    loadSetupSlot();
  } else {
    closeScreen();
    beginRecoverableStep();
    saveSetupFile();
    if (!endRecoverableStep()) {
      // Not saved: every setting as before the menu.
      std::memcpy(&setup.block, editor.savedSetupBlock, sizeof(SetupBlock));
      loadSetupSlot();
      setGeometry();
      waitAfterFileError();
    } else if (editor.cursorAddress >= image.imageSize) {
      editor.cursorAddress = image.imageSize - 1;
      editor.topAddress = editor.cursorAddress & 0xFFFF00;
    }
  }
  redrawEditor();
}

}  // namespace smk
