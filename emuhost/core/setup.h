// Setup records, the ten setup slots and the setup file "SMKE.SET".
#pragma once

#include <cstdint>

namespace smk {

// The options of the setup fields.
enum : uint8_t { kRom27010, kRom27512, kRom27256, kRom27128, kRom2764, kRomTypeCount };
enum : uint8_t { kFileIntelHex, kFileMotorolaS, kFileHexText, kFileBinary, kFileTypeCount };
// The loaders read the low bits of the file type, so a setup file's value
// above 3 still names one of the four.
constexpr uint8_t kFileTypeBits = kFileTypeCount - 1;
static_assert((kFileTypeCount & kFileTypeBits) == 0, "the four types fill the low bits");
enum : uint8_t { kEditorFileOff, kEditorFileNew, kEditorFileUpdate, kEditorFileCount };
constexpr uint8_t kSplitCount = 2;         // 8-bit, 16-bit pair
constexpr uint8_t kBackgroundCount = 2;    // 0xFF, 0x00
constexpr uint8_t kDownloadCount = 2;      // On, Off
constexpr uint8_t kParallelPortCount = 4;  // Auto, 1..3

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

constexpr uint8_t kSetupSlotCount = 10;
constexpr unsigned kSetupBlockSize = 102;

// Exactly what the setup file holds.
struct SetupBlock {
  SetupRecord slots[kSetupSlotCount];
  uint8_t monochrome;  // bit 0
  uint8_t setupNumber;
};
static_assert(sizeof(SetupBlock) == kSetupBlockSize);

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

// Intel Hex and Motorola S records carry their own addresses: the editor
// shows and takes the image address plus the offset.
inline bool usesDisplayOffset(const SetupRecord& r) {
  return r.fileType == kFileIntelHex || r.fileType == kFileMotorolaS;
}

uint32_t setupOffset(const SetupRecord& r);
void setSetupOffset(SetupRecord& r, uint32_t offset);

void loadSetupSlot();
void storeSetupSlot();
// False when the file is missing or not a valid setup file (the block is then
// all zero if the file was there but invalid).
bool loadSetupFile();
void saveSetupFile();

}  // namespace smk
