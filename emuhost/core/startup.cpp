#include "emuhost/core/startup.h"

#include "emuhost/core/download.h"
#include "emuhost/core/editor_file.h"
#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/loaders.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/run_state.h"
#include "emuhost/core/setup.h"
#include "emuhost/core/views.h"
#include "emuhost/ui/keytable.h"
#include "emuhost/ui/text.h"

namespace smk {

RunState run;

namespace {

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
  printInline("`===== Done - ~");
  printHexByte(uint8_t(image.storedCount >> 16));
  printHex16(uint16_t(image.storedCount));
  putChar('h');
  if (setup.current.editorFile == 2) printInline(" new~");
  printInline(" bytes~");
  if (image.highestAddress != 0) {
    printInline(" - highest ~");
    printHex24(image.highestAddress);
    putChar('h');
  }
  if (image.outOfRange) printInline(" - out of range data ignored~");
  printInline("`~");
}

[[noreturn]] void downloadJob() {
  if (setup.current.editorFile == 2) {
    loadEditorFile();
  } else {
    fillImage();
  }
  printInline("Reading input file...`~");
  if (!openFile(run.commandWordTyped.c_str())) reportFileError(kInputFilePrefix, 2);
  loadInputFile();
  if (setup.current.editorFile == 1 || setup.current.editorFile == 2) saveEditorFile();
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

void setCommandTail(int argc, char** argv) {
  run.commandTail.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) run.commandTail += ' ';
    run.commandTail += argv[i];
  }
  run.commandTailUpper = run.commandTail;
  for (char& c : run.commandTailUpper) c = char(upcase(uint8_t(c)));
}

void scanCommandTail() {
  const std::string& t = run.commandTailUpper;
  size_t n = t.size();
  size_t i = 0;
  auto at = [&](size_t k) -> uint8_t { return k < n ? uint8_t(t[k]) : 0; };
  while (i < n) {
    uint8_t c = at(i);
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c < 0x20) break;  // a control byte ends the command line
    if (c >= '0' && c <= '9' && at(i + 1) <= 0x20) {
      setup.haveDigit = true;
      setup.setupDigit = uint8_t(c - '0');
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && at(i) > 0x20) ++i;
    run.haveCommandWord = true;
    run.commandWord.assign(t, start, i - start);
    run.commandWordTyped.assign(run.commandTail, start, i - start);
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
  installSaveCleanup();
  printInline(kBanner);
  if (helpAsked()) {
    printInline(kHelp);
    exitProgram(kExitOk);
  }
  if (run.haveCommandWord && run.commandWord == "MONO") {
    loadSetupFile();
    setup.block.monochrome ^= 1;
    saveSetupFile();
    printInline("`Monochrome mode is O~");
    printInline((setup.block.monochrome & 1) ? "N`~" : "FF`~");
    exitProgram(kExitOk);
  }
  if (!loadSetupFile()) {
    if (showSetupMenu() == MenuResult::Exit) exitProgram(kExitOk);
    saveSetupFile();
  }
  if (!run.haveCommandWord) {
    if (run.menuShown) exitProgram(kExitOk);
    if (showSetupMenu() == MenuResult::SaveAndExit) saveSetupFile();
    exitProgram(kExitOk);
  }
  if (run.commandWord == "EDIT") {
    showEditor();
    exitProgram(kExitOk);
  }
  downloadJob();
}

}  // namespace smk
