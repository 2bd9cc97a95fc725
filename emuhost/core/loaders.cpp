#include "emuhost/core/loaders.h"

#include <cstring>
#include <iterator>

#include "emuhost/core/file_access.h"
#include "emuhost/core/image.h"
#include "emuhost/core/program_exit.h"
#include "emuhost/core/setup.h"
#include "emuhost/smktext/keytable.h"

namespace smk {

RecordState recordState;

namespace {

constexpr const char* kIntelFormatError = "Incorrect Intel Hex format`~";
constexpr const char* kMotorolaFormatError = "Incorrect Motorola S format`~";

enum : uint8_t {
  kIntelData = 0x00,
  kIntelEnd = 0x01,
  kIntelSegment = 0x02,
  kIntelLinear = 0x04,
};

// The format error line. It ends the run, except in a recoverable step (a
// round of the watch): there the file is closed, the step marked failed, and
// false returned, on which the loader stops. After a file error of the step
// the file has only ended early: no second line.
bool formatError(const char* text) {
  if (fileSlot.recoverable && fileSlot.stepFailed) return false;
  printErrorInline(true, reinterpret_cast<const uint8_t*>(text));
  if (!fileSlot.recoverable) exitProgram(kExitFormatError);
  closeFile();
  fileSlot.stepFailed = true;
  return false;
}

// Reads the next byte of a record; false after its format error.
bool recordByte(const char* error, uint8_t& out) {
  int v = readHexByte();
  if (v < 0) return formatError(error);
  out = uint8_t(v);
  return true;
}

// Address bytes of the Motorola S record types; 0 for types without an address.
constexpr uint8_t kSAddressWidth[16] = {2, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

int readHexDigit() {
  int b = getFileByte();
  if (b == kEndOfFile) return -1;
  return hexDigitValue(uint8_t(b));
}

int readHexByte() {
  int hi = readHexDigit();
  if (hi < 0) return -1;
  int lo = readHexDigit();
  if (lo < 0) return -1;
  int v = hi << 4 | lo;
  recordState.recordSum = uint8_t(recordState.recordSum + v);
  return v;
}

void loadIntelHex() {
  RecordState& r = recordState;
  r.segmentBase = 0;
  for (;;) {
    int b;
    do {
      b = getFileByte();
      if (b == kEndOfFile) return;  // a file without an end record loads completely
    } while (b != ':');
    r.recordSum = 0;
    const char* e = kIntelFormatError;
    uint8_t length, high, low, type, sum;
    if (!recordByte(e, length) || !recordByte(e, high) || !recordByte(e, low) ||
        !recordByte(e, type))
      return;
    r.recordLength = length;
    r.recordType = type;
    uint16_t address = uint16_t(high << 8 | low);
    for (unsigned i = 0; i < r.recordLength; ++i)
      if (!recordByte(e, r.record[i])) return;
    if (!recordByte(e, sum)) return;  // checksum
    if (r.recordSum != 0) return (void)formatError(e);
    switch (r.recordType) {
      case kIntelData:
        storeRecordData((r.segmentBase + address) & kAddressMask, r.record, r.recordLength);
        break;
      case kIntelEnd:
        closeFile();
        return;
      case kIntelSegment:
      case kIntelLinear: {
        // Without two data bytes there is no base to take.
        if (r.recordLength < 2) return (void)formatError(kIntelFormatError);
        uint32_t value = uint32_t(r.record[0]) << 8 | r.record[1];
        r.segmentBase = (r.recordType == kIntelSegment ? value << 4 : value << 16) & kAddressMask;
        break;
      }
      default:
        break;
    }
  }
}

void loadMotorolaS() {
  RecordState& r = recordState;
  for (;;) {
    int b;
    do {
      b = getFileByte();
      if (b == kEndOfFile) return;
    } while (upcase(uint8_t(b)) != 'S');
    r.recordSum = 0;
    const char* e = kMotorolaFormatError;
    int type = readHexDigit();
    if (type < 0) return (void)formatError(e);
    r.recordType = uint8_t(type);
    uint8_t count;
    if (!recordByte(e, count)) return;
    for (unsigned i = 0; i < count; ++i)
      if (!recordByte(e, r.record[i])) return;
    if (uint8_t(r.recordSum + 1) != 0) return (void)formatError(e);
    if (r.recordType >= 7) {
      closeFile();
      return;
    }
    uint8_t width = kSAddressWidth[r.recordType];
    if (width == 0 || r.recordType == 0) continue;  // S0, S4, S5, S6: checked, then skipped
    // A data record must hold its address and its checksum.
    if (count < width + 1) return (void)formatError(e);
    uint32_t address = 0;
    for (unsigned i = 0; i < width; ++i) address = address << 8 | r.record[i];
    r.recordLength = uint16_t(count - 1 - width);
    storeRecordData(address & kAddressMask, r.record + width, r.recordLength);
  }
}

namespace {

// The plain formats lay the file once from the offset: an offset above the
// image starts the file below address 0, so its bytes come round to 0 after
// 2^24 addresses; the bytes after the image's end are ignored, whatever the
// length of the file.
struct PlainLayout {
  uint32_t address;
  uint32_t belowZero;  // bytes still to come before address 0
};

PlainLayout startPlainLayout() {
  uint32_t a = setupOffset(setup.current);
  return {a, a < image.imageSize ? 0 : kAddressMask + 1 - a};
}

// Stores one byte; false once a byte fell past the image, when nothing later
// can land: the file is then closed, so the loader reads no further.
bool storePlainByte(PlainLayout& at, uint8_t value) {
  if (at.belowZero > 0) {
    --at.belowZero;
  } else if (at.address >= image.imageSize) {
    image.outOfRange = true;  // as storeImageByte would
    closeFile();
    return false;
  }
  at.address = storeImageByte(at.address, value);
  return true;
}

}  // namespace

void loadHexText() {
  PlainLayout at = startPlainLayout();
  squeezeHoles();  // NUL bytes are separators: a hole is one
  for (;;) {
    int v = readHexByte();
    if (v >= 0) {
      if (!storePlainByte(at, uint8_t(v))) return;
    } else if (!fileSlot.fileOpen) {
      return;
    }
  }
}

void loadBinary() {
  PlainLayout at = startPlainLayout();
  for (int b = getFileByte(); b != kEndOfFile; b = getFileByte())
    if (!storePlainByte(at, uint8_t(b))) return;
}

namespace {

// The largest file each type can describe, for an input that is no regular
// file: every address of the 16 MiB image space once, one byte to a line
// ("S206AAAAAADDCC" and CR LF; Intel Hex's lines are shorter, with room for
// its address records), or "DD" and CR LF, or for binary a file laid from
// an offset one space below address 0.
constexpr uint64_t kImageSpace = uint64_t(kAddressMask) + 1;
constexpr uint64_t kLargestFile[] = {17 * kImageSpace, 17 * kImageSpace, 4 * kImageSpace,
                                     2 * kImageSpace};
static_assert(std::size(kLargestFile) == kFileTypeCount);

}  // namespace

void loadInputFile() {
  uint8_t type = setup.current.fileType & kFileTypeBits;
  boundUnlessRegular(kLargestFile[type]);
  switch (type) {
    case kFileIntelHex:
      loadIntelHex();
      break;
    case kFileMotorolaS:
      loadMotorolaS();
      break;
    case kFileHexText:
      loadHexText();
      break;
    default:  // kFileBinary
      loadBinary();
      break;
  }
}

void resetRecordState() {
  std::memset(&recordState, 0, sizeof recordState);
}

}  // namespace smk
