/*
 * Holds the setup file's block in memory byte for byte, next to a working copy of one slot,
 * setup.current. Loading checks the whole block before it copies the chosen slot out, and saving
 * copies the working copy back before it writes. Edits to setup.current therefore reach the block
 * only through storeSetupSlot, and loadSetupSlot drops those not stored.
 */
#include "emuhost/core/setup.h"

#include <cstring>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/smktext/text.h"

namespace smk {

SetupState setup;

uint32_t setupOffset(const SetupRecord& r) {
  return uint32_t(r.offset[0]) | uint32_t(r.offset[1]) << 8 | uint32_t(r.offset[2]) << 16;
}

void setSetupOffset(SetupRecord& r, uint32_t offset) {
  // Bits 24 to 31 are dropped: 0x01234567 is kept as 67 45 23.
  r.offset[0] = uint8_t(offset);
  r.offset[1] = uint8_t(offset >> 8);
  r.offset[2] = uint8_t(offset >> 16);
}

namespace {

// Only setup numbers and ROM types that the tables hold are accepted.
bool blockInRange(const SetupBlock& b) {
  if (b.setupNumber >= kSetupSlotCount) return false;
  for (const SetupRecord& r : b.slots)
    if (r.romType >= kRomTypeCount) return false;
  return true;
}

uint8_t currentSlot() {
  return setup.block.setupNumber < kSetupSlotCount ? setup.block.setupNumber : 0;
}

}  // namespace

void loadSetupSlot() {
  setup.current = setup.block.slots[currentSlot()];
}

void storeSetupSlot() {
  setup.block.slots[currentSlot()] = setup.current;
}

bool loadSetupFile() {
  printInline("Getting setup file...`~");
  if (!openFile(kSetupFileName)) return false;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&setup.block);
  bool valid = true;
  for (unsigned i = 0; i < sizeof(SetupBlock); ++i) {
    int b = getFileByte();
    if (b == kEndOfFile) {
      valid = false;
      break;
    }
    bytes[i] = uint8_t(b);
  }
  // A 103rd byte makes the file invalid, just as a short file does.
  if (valid && getFileByte() != kEndOfFile) {
    closeFile();
    valid = false;
  }
  if (valid && !blockInRange(setup.block)) valid = false;
  if (!valid) {
    std::memset(&setup.block, 0, sizeof setup.block);
    return false;
  }
  // Comes after the range check and before the slot is copied; the digit also becomes the stored
  // number at the next save.
  if (setup.haveDigit) setup.block.setupNumber = setup.setupDigit;
  loadSetupSlot();
  setGeometry();
  return true;
}

void saveSetupFile() {
  printInline("Saving setup file...`~");
  storeSetupSlot();
  setGeometry();
  createFile(kSetupFileName);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&setup.block);
  for (unsigned i = 0; i < sizeof(SetupBlock); ++i) putFileByte(bytes[i]);
  finishFile();
}

void resetSetup() {
  std::memset(&setup, 0, sizeof setup);
}

}  // namespace smk
