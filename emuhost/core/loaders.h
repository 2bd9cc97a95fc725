// The four input file loaders: Intel Hex, Motorola S, Hex text and Binary.
// Each starts with the input file open and returns with it closed; a format
// error ends the run (in a recoverable step the loader stops there).
#pragma once

#include <cstdint>

namespace smk {

struct RecordState {
  uint8_t recordSum;
  uint8_t recordType;
  uint16_t recordLength;
  uint8_t record[255];
  uint32_t segmentBase;  // Intel Hex: upper address bits from a type 02 or 04 record
};
extern RecordState recordState;
void resetRecordState();

// 0..15, or -1 at the end of the file or on a character that is not a hex digit.
int readHexDigit();
// 0..255 (added to recordSum), or -1.
int readHexByte();

void loadIntelHex();
void loadMotorolaS();
void loadHexText();
void loadBinary();

// The loader that the setup's fileType selects.
void loadInputFile();

}  // namespace smk
