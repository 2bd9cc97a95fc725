// Setup records, the ten setup slots and the setup file "SMKE.SET".
#pragma once

#include <cstdint>

namespace smk {

// One setup, in memory and in the file alike.
struct SetupRecord {
  uint8_t romType;       // 0 27010, 1 27512, 2 27256, 3 27128, 4 2764
  uint8_t split;         // bit 0: 16-bit pair
  uint8_t fileType;      // 0 Intel, 1 Motorola, 2 Hex, 3 Binary
  uint8_t offset[3];     // 24 bits, little-endian
  uint8_t background;    // bit 0: fill with 0x00 instead of 0xFF
  uint8_t editorFile;    // 0 Off, 1 New, 2 Update
  uint8_t download;      // bit 0: Off
  uint8_t parallelPort;  // 0 Auto, 1..3
};
static_assert(sizeof(SetupRecord) == 10);

// Exactly what the setup file holds.
struct SetupBlock {
  SetupRecord slots[10];
  uint8_t monochrome;  // bit 0
  uint8_t setupNumber;
};
static_assert(sizeof(SetupBlock) == 102);

struct SetupState {
  SetupBlock block;
  SetupRecord current;
  bool haveDigit;  // a setup digit was given on the command line
  uint8_t setupDigit;
};
extern SetupState setup;
// Clears `setup` to its start-up state.
void resetSetup();

constexpr const char* kSetupFileName = "SMKE.SET";
constexpr uint8_t kRomTypeCount = 5;
constexpr uint8_t kSetupSlotCount = 10;

uint32_t setupOffset(const SetupRecord& r);
void setSetupOffset(SetupRecord& r, uint32_t offset);

void loadSetupSlot();
void storeSetupSlot();
// False when the file is missing or not a valid setup file (the block is then
// all zero if the file was there but invalid).
bool loadSetupFile();
void saveSetupFile();

}  // namespace smk
