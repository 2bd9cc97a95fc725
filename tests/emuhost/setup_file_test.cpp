// The setup file, the editor file and the file slot's error paths, in process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emuhost/core/editor_file.h"
#include "emuhost/core/loaders.h"
#include "emuhost/smktext/keytable.h"
#include "platform/signals/deadly_signals.h"
#include "tests/emuhost/smk_test.h"

namespace {

// These tests write small files, run the load, save and file slot functions on them, and check the
// shared state, the console text and what is left in the directory. Saves are also broken off, by
// a program exit and by a signal in a forked child, to see that the old file survives. The tests
// at the end need no files: they check text output in its two modes and the key lookups.
class SetupFile : public smktest::CoreTest {};

// Ten records of ten bytes, then the monochrome byte at 100 and the number of the chosen record at
// 101. Record k gets offset k, so the offset read back tells which record was loaded.
std::string block(uint8_t number, uint8_t mono = 0) {
  std::string b(102, '\0');
  for (int k = 0; k < 10; ++k) {
    // Stays within 0 to 4, since a type of 5 makes the whole file invalid.
    b[10 * k] = char(k % 5);  // romType
    b[10 * k + 3] = char(k);  // offset low byte
  }
  b[100] = char(mono);
  b[101] = char(number);
  return b;
}

TEST_F(SetupFile, LoadsTheSlotAndTheGeometry) {
  writeFile("SMKE.SET", block(3));
  EXPECT_TRUE(smk::loadSetupFile());
  EXPECT_EQ(smk::setup.current.romType, 3);
  EXPECT_EQ(smk::setupOffset(smk::setup.current), 3u);
  EXPECT_EQ(smk::image.imageSize, 0x4000u);
  EXPECT_EQ(console(), "Getting setup file...\r\n");
}

TEST_F(SetupFile, DigitReplacesTheNumberAndReachesTheFileOnSave) {
  writeFile("SMKE.SET", block(4));
  // The digit wins over the file's number: record 7 is loaded although byte 101 says 4.
  smk::setup.haveDigit = true;
  smk::setup.setupDigit = 7;
  ASSERT_TRUE(smk::loadSetupFile());
  EXPECT_EQ(smk::setupOffset(smk::setup.current), 7u);
  // Three different bytes, so a wrong byte order would show.
  smk::setSetupOffset(smk::setup.current, 0x012345);
  smk::saveSetupFile();
  std::string saved = readFile("SMKE.SET");
  ASSERT_EQ(saved.size(), 102u);
  EXPECT_EQ(saved[101], 7);
  EXPECT_EQ(saved.substr(73, 3), std::string("\x45\x23\x01"));  // little-endian offset of slot 7
  // Records 0 to 6 come back as they were; record 7 starts at byte 70.
  EXPECT_EQ(saved.substr(0, 70), block(4).substr(0, 70));
}

TEST_F(SetupFile, InvalidFilesZeroTheBlock) {
  // Number and monochrome are not 0, so a block left as read would be noticed.
  std::string good = block(2, 1);
  std::string badNumber = good, badType = good;
  // The first number past the records 0 to 9.
  badNumber[101] = 10;
  // Byte 50 is the type of record 5, the one the digit below asks for.
  badType[50] = 5;
  // One byte short, one byte long, a bad number and a bad type.
  for (const std::string& content : {good.substr(0, 101), good + '\0', badNumber, badType}) {
    SetUp();
    writeFile("SMKE.SET", content);
    // A failed load must not leave this digit in the block either: byte 101 is checked for 0 too.
    smk::setup.haveDigit = true;
    smk::setup.setupDigit = 5;
    smk::setup.current.romType = 2;
    EXPECT_FALSE(smk::loadSetupFile());
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&smk::setup.block);
    for (int i = 0; i < 102; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
    EXPECT_EQ(smk::setup.current.romType, 2);  // the current record is not touched
    EXPECT_FALSE(smk::fileSlot.fileOpen);
    TearDown();
  }
}

TEST_F(SetupFile, MissingFileChangesNothing) {
  // A mark to find again: an invalid file clears the block, a missing one leaves it.
  smk::setup.block.monochrome = 1;
  EXPECT_FALSE(smk::loadSetupFile());
  EXPECT_EQ(smk::setup.block.monochrome, 1);
}

class EditorFile : public smktest::CoreTest {};

TEST_F(EditorFile, RoundTripAndWrongLengths) {
  useSetup(0, 1, 3, 0);
  for (uint32_t a = 0; a < smk::image.imageSize; ++a) smk::image.bytes[a] = uint8_t(a * 7);
  smk::saveEditorFile();
  EXPECT_EQ(readFile("SMKE.ROM").size(), 0x40000u);
  // Wipes the pattern, so the bytes compared next can only have come from the file.
  smk::fillImage();
  smk::loadEditorFile();
  for (uint32_t a = 0; a < smk::image.imageSize; ++a)
    ASSERT_EQ(smk::image.bytes[a], uint8_t(a * 7));
  EXPECT_EQ(console(), "Saving editor file...\r\nGetting editor file...\r\n");
  // Saved under a 27256, loaded under a 2764: all background.
  useSetup(2, 0, 3, 0);
  smk::saveEditorFile();
  // The file now has 0x8000 bytes against an image of 0x2000; a length that differs is not loaded
  // in part.
  useSetup(4, 0, 3, 0);
  // Differs from the background, to show that the refused load still refills the buffer.
  smk::image.bytes[5] = 1;
  smk::loadEditorFile();
  for (uint32_t a = 0; a < smk::kImageBufferSize; ++a) ASSERT_EQ(smk::image.bytes[a], 0xFF);
}

class FileSlot : public smktest::CoreTest {};

TEST_F(FileSlot, BufferBoundaries) {
  // With the file exactly as long as the buffer, the read after the last byte needs a refill that
  // finds nothing, and must give the end rather than an old byte.
  writeFile("exact", std::string(smk::kFileBufferSize, 'x'));
  ASSERT_TRUE(smk::openFile("exact"));
  for (unsigned i = 0; i < smk::kFileBufferSize; ++i) ASSERT_EQ(smk::getFileByte(), 'x');
  EXPECT_EQ(smk::getFileByte(), smk::kEndOfFile);
  EXPECT_FALSE(smk::fileSlot.fileOpen);
  smk::closeFile();  // twice: nothing happens
  writeFile("empty", "");
  ASSERT_TRUE(smk::openFile("empty"));
  EXPECT_EQ(smk::getFileByte(), smk::kEndOfFile);
  // A missing file is only a false result; the console stays empty.
  EXPECT_FALSE(smk::openFile("missing"));
  EXPECT_EQ(console(), "");
}

TEST_F(FileSlot, ErrorCodes) {
  struct {
    int err;
    const char* path;
    uint8_t code;
  } cases[] = {
      {ENOENT, "x", 2}, {ENOENT, "nodir/x", 3}, {ENOTDIR, "x", 3},      {EMFILE, "x", 4},
      {ENFILE, "x", 4}, {EACCES, "x", 5},       {EPERM, "x", 5},        {EISDIR, "x", 5},
      {EROFS, "x", 5},  {ETXTBSY, "x", 5},      {EBADF, "x", 6},        {ENOSPC, "x", 0},
      {EDQUOT, "x", 0}, {EFBIG, "x", 0},        {ENAMETOOLONG, "x", 3}, {ELOOP, "x", 3},
      {EBUSY, "x", 5},  {EIO, "x", 0xFF},
  };
  // The path matters for ENOENT: "x" gives 2, but "nodir/x" gives 3 because its directory is
  // missing.
  for (auto c : cases) EXPECT_EQ(smk::dosErrorCode(c.err, c.path), c.code) << c.err;
  // A code the table lacks prints the text of code 0.
  EXPECT_EQ(exitCodeOf([] { smk::reportFileError(smk::kFileReadPrefix, 0x42); }), 1);
  EXPECT_EQ(console(), "\r\nFILE READ ERROR!!!  \aInsufficient disk space\r\n\r\n");
}

TEST_F(FileSlot, ExitClosesAndRemovesAnUnfinishedFile) {
  writeFile("OUT", "old");
  smk::createFile("OUT");
  smk::putFileByte('n');
  // Leaves before finishFile, so the new content must never take the old file's place.
  EXPECT_EQ(exitCodeOf([] { smk::exitProgram(smk::kExitOk); }), 0);
  EXPECT_EQ(readFile("OUT"), "old");
  // One entry, OUT itself: no scratch file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

TEST_F(FileSlot, SavingThroughALinkReplacesTheFileLinkedTo) {
  std::filesystem::create_directory("kept");
  writeFile("kept/SMKE.ROM", "old");
  std::filesystem::create_symlink("kept/SMKE.ROM", "OUT");
  smk::createFile("OUT");
  smk::putFileByte('n');
  smk::finishFile();
  // Replacing OUT by name would have turned the link into a plain file.
  EXPECT_TRUE(std::filesystem::is_symlink("OUT"));
  EXPECT_EQ(readFile("kept/SMKE.ROM"), "n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("kept"), {}), 1);
}

TEST_F(FileSlot, DeadlySignalDuringASaveLeavesTheOldFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    writeFile("OUT", "old");
    // The signal ends the process that gets it, so the save runs in a child and the parent looks
    // at the result.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::installDeadlySignalHandler();
      smk::createFile("OUT");
      for (int i = 0; i < 30000; ++i) smk::putFileByte('n');  // a full buffer is on disk
      raise(sig);
      // Reached only if the signal did not kill the child; the parent then fails on WIFSIGNALED.
      // _exit keeps the child out of the parent's exit handlers.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(readFile("OUT"), "old") << sig;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << sig;
  }
}

// "~" ends a text, "`" gives CR and LF, and 0xF9 and 0xF8 print nothing here.
TEST(Text, InlineTextsInDosMode) {
  smk::setConsoleSink(smktest::captureConsole);
  smktest::consoleText().clear();
  smk::resetScreen();
  smk::printInline("~");
  smk::printInline("\xF9R\xF8OM`x\t~never");
  smk::printHex24Normal(0xABC123);
  // The captured text is complete only after the flush.
  smk::flushConsole();
  EXPECT_EQ(smktest::consoleText(), "ROM\r\nx\tABC123");
  EXPECT_EQ(smk::screen.textAttribute, smk::kColourStyles[smk::kStyleNormal]);
}

TEST(Text, DirectModeWraps) {
  smk::resetScreen();
  smk::screen.directVideo = true;
  // The last cell of the screen: R fills it, and the CR and LF then go to columns 0 and 1 of row
  // 0, which leaves the cursor at column 2.
  smk::setCursor(79, 24);
  smk::printInline("\xF9R`~");
  EXPECT_EQ(smk::screen.videoMemory[24 * 80 + 79], 0x7F00 | 'R');
  EXPECT_EQ(smk::screen.videoMemory[0], 0x7F0D);  // CR shows as a glyph
  EXPECT_EQ(smk::screen.cursorColumn, 2);
  EXPECT_EQ(smk::screen.cursorRow, 0);
  // Each group is column, row and text up to "~"; one more "~" ends the list. A column of 0 does
  // not end it. The literals are split because a or c right after \x02 or \x03 would be read as
  // more hex digits.
  smk::printInlineAt(
      "\x05\x02"
      "ab~"
      "\x00\x03"
      "c~~");
  EXPECT_EQ(smk::screen.videoMemory[2 * 80 + 5] & 0xFF, 'a');
  EXPECT_EQ(smk::screen.videoMemory[3 * 80] & 0xFF, 'c');
  smk::resetScreen();
}

TEST(KeyTable, Lookups) {
  EXPECT_EQ(smk::upcase('a'), 'A');
  // "{" follows "z" directly, so it catches a range one too wide.
  EXPECT_EQ(smk::upcase('{'), '{');
  EXPECT_EQ(smk::upcase(0xCB), 0xCB);
  // The first of two equal keys wins, and the end entry is needed because no length is passed.
  const smk::KeyEntry table[] = {{'A', 3}, {0x0D, 1}, {'A', 9}, {smk::kTableEnd, 0}};
  EXPECT_EQ(smk::dispatchKey(table, 'A'), 3);
  EXPECT_EQ(smk::dispatchKey(table, 'B'), smk::kNoMatch);
  EXPECT_EQ(smk::hexDigitValue('a'), 10);
  EXPECT_EQ(smk::hexDigitValue('F'), 15);
  EXPECT_EQ(smk::hexDigitValue('G'), -1);
  EXPECT_EQ(smk::hexDigitValue(' '), -1);
}

}  // namespace
