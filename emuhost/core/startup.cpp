/*
 * Turns the command line into one job and runs it to the end of the program. scanCommandTail fills
 * run, the setup digit and the watch options; smkMain then reads them, so readCommandLine must
 * come first. Help, the watch, MONO, the setup menu and the editor are tried in that order, and
 * any other word is taken as the name of a file to download. Each path ends in exitProgram with
 * its exit code; printReportText is shared with the rounds of the watch.
 */
#include "emuhost/core/startup.h"

#include "emuhost/core/download.h"
#include "emuhost/core/editor_file.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/loaders.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_files.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/core/view_hooks.h"
#include "emuhost/core/watch.h"
#include "emuhost/smktext/keytable.h"
#include "emuhost/smktext/text.h"
#include "platform/signals/deadly_signals.h"
#include "platform/terminal/progress_line.h"
#include "platform/terminal/terminal_modes.h"

namespace smk {

RunState run;

namespace {

// In these texts a grave accent prints CR LF and the tilde ends the text; without it printText
// would run past the array.
const char kBanner[] =
    "`===== Quorvane Sablemark  v1.4  [/h for help]`"
    "===== Copyright Quorvane, all rights reserved`"
    "===== Quorvane: ask your dealer for support``~";

const char kHelp[] =
    "`Command line syntax:``"
    "SMK x\t\t\t;invoke setup menu`"
    "SMK filename x\t\t;download file`"
    "SMK EDIT x\t\t;invoke editor`"
    "SMK MONO x\t\t;toggle monochrome mode``"
    "Note: x is an optional digit which forces the use of that setup`~";

// Words that ask for the help text besides /H, and for the version (the
// command word is upper-cased).
constexpr const char* kHelpWords[] = {"/H", "-H", "--HELP"};
constexpr const char* kVersionWord = "--VERSION";

const char kNoEmulator[] =
    "ROM Emulator must be:`"
    "\t  - connected to a parallel port`"
    "\t  - powered by the target system`~";

void printReport() {
  printInline("`~");
  printReportText();
  printInline("`~");
}

[[noreturn]] void downloadJob() {
  // Keys typed meanwhile are not echoed into the lines and the status line;
  // they wait for the shell.
  platform::quietTerminalDuringJob();
  platform::progressEnable("SMK_PROGRESS");
  // Update lays the input over the earlier editor file; Off and New start from a freshly filled
  // image.
  if (setup.current.editorFile == kEditorFileUpdate) {
    loadEditorFile();
  } else {
    fillImage();
  }
  printInline("Reading input file...`~");
  const char* name = run.commandWordTyped.c_str();
  if (!openFile(name)) reportFileError(kInputFilePrefix, 2, name);
  loadInputFile();
  // Comes before the download, so the editor file is already written when no emulator answers and
  // the run ends with kExitNoEmulator.
  if (setup.current.editorFile == kEditorFileNew || setup.current.editorFile == kEditorFileUpdate)
    saveEditorFile();
  if (!(setup.current.download & 1)) {
    printInline("Downloading...`~");
    if (!downloadImage()) {
      printErrorInline(true, reinterpret_cast<const uint8_t*>(kNoEmulator));
      exitProgram(kExitNoEmulator);
    }
  }
  printReport();
  exitProgram(kExitOk);
}

}  // namespace

void printReportText() {
  printInline("===== Done - ~");
  // A count of 0x012345 prints as 01 and then 2345, six digits in all.
  printHexByte(uint8_t(image.storedCount >> 16));
  printHex16(uint16_t(image.storedCount));
  putChar('h');
  if (setup.current.editorFile == kEditorFileUpdate) printInline(" new~");
  printInline(" bytes~");
  if (image.highestAddress != 0) {
    printInline(" - highest ~");
    printHex24(image.highestAddress);
    putChar('h');
  }
  if (image.outOfRange) printInline(" - out of range data ignored~");
}

void setCommandTail(int argc, char** argv) {
  run.argCount = argc > 1 ? argc - 1 : 0;
  run.args = argc > 1 ? argv + 1 : nullptr;
}

void scanCommandTail() {
  for (int k = 0; k < run.argCount; ++k) {
    const char* arg = run.args[k];
    size_t n = 0;
    while (uint8_t(arg[n]) >= 0x20) ++n;  // a control byte ends the command line
    if (takeWatchOption(arg, n)) {
      // An option, not a word.
    } else if (n == 1 && arg[0] >= '0' && arg[0] <= '9') {
      // A later digit replaces an earlier one; 10 has two characters and so counts as a word.
      setup.haveDigit = true;
      setup.setupDigit = uint8_t(arg[0] - '0');
    } else if (n > 0) {
      run.haveCommandWord = true;
      run.commandWordTyped.assign(arg, n);
      run.commandWord = run.commandWordTyped;
      for (char& c : run.commandWord) c = char(upcase(uint8_t(c)));
    }
    // A control byte stopped the scan inside this argument: what came before it has been taken,
    // and the later arguments are ignored.
    if (arg[n] != 0) break;
  }
}

void readCommandLine(int argc, char** argv) {
  setCommandTail(argc, argv);
  scanCommandTail();
}

bool versionAsked() {
  return run.haveCommandWord && run.commandWord == kVersionWord;
}

bool helpAsked() {
  if (!run.haveCommandWord) return false;
  for (const char* word : kHelpWords) {
    if (run.commandWord == word) return true;
  }
  return false;
}

void smkMain() {
  // A signal that ends the run gives the terminal back and removes an
  // unfinished save (also the simulated emulator's), so the old file stays.
  platform::installDeadlySignalHandler();
  printInline(kBanner);
  if (helpAsked()) {
    printInline(kHelp);
    exitProgram(kExitOk);
  }
  refuseSameFiles();
  if (watchOptions.asked) watchJob();
  if (run.haveCommandWord && run.commandWord == kMonoWord) {
    // With no setup file the block is still zero from start-up, so the toggle gives 1, a new file
    // is written and ON is printed.
    loadSetupFile();
    setup.block.monochrome ^= 1;
    saveSetupFile();
    printInline("`Monochrome mode is O~");
    printInline((setup.block.monochrome & 1) ? "N`~" : "FF`~");
    exitProgram(kExitOk);
  }
  // Exit leaves without writing a file; SaveAndExit writes one and goes on to the job of the
  // command line.
  if (!loadSetupFile()) {
    if (showSetupMenu() == MenuResult::Exit) exitProgram(kExitOk);
    saveSetupFile();
  }
  if (!run.haveCommandWord) {
    // The menu has already run above for want of a valid file, so it is not shown twice.
    if (run.menuShown) exitProgram(kExitOk);
    if (showSetupMenu() == MenuResult::SaveAndExit) saveSetupFile();
    exitProgram(kExitOk);
  }
  if (run.commandWord == kEditWord) {
    showEditor();
    exitProgram(kExitOk);
  }
  downloadJob();
}

void resetRun() {
  run.argCount = 0;
  run.args = nullptr;
  run.haveCommandWord = false;
  run.commandWord.clear();
  run.commandWordTyped.clear();
  run.menuShown = false;
  run.editorActive = false;
  run.watching = false;
}

void resetCoreState() {
  resetFileSlot();
  resetExitPath();
  resetViews();
  resetRun();
  resetWatch();
  resetSetup();
  resetImage();
  resetRecordState();
  resetDownload();
  resetConsole();
  resetScreen();
}

}  // namespace smk
