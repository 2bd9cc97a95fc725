#include "emuhost/core/image.h"

#include <cstring>

#include "emuhost/core/setup.h"

namespace smk {

ImageState image;

namespace {
// ROM size of each romType as the high byte and the low 16 bits.
constexpr uint8_t kRomSizeHigh[kRomTypeCount] = {0x02, 0x01, 0x00, 0x00, 0x00};
constexpr uint16_t kRomSizeLow[kRomTypeCount] = {0x0000, 0x0000, 0x8000, 0x4000, 0x2000};
}  // namespace

void setGeometry() {
  // Setup files with other ROM types are refused when read.
  uint8_t type = setup.current.romType < kRomTypeCount ? setup.current.romType : 0;
  uint32_t size = uint32_t(kRomSizeHigh[type]) << 16 | kRomSizeLow[type];
  if (setup.current.split & 1) size <<= 1;
  image.imageSize = size;
}

void fillImage() {
  std::memset(image.bytes, (setup.current.background & 1) ? 0x00 : 0xFF, kImageBufferSize);
}

uint32_t storeImageByte(uint32_t address, uint8_t value) {
  if (address >= image.imageSize) {
    image.outOfRange = true;
  } else {
    image.bytes[address] = value;
    image.storedCount = (image.storedCount + 1) & kAddressMask;
    if (address > image.highestAddress) image.highestAddress = address;
  }
  return (address + 1) & kAddressMask;
}

void storeRecordData(uint32_t fileAddress, const uint8_t* data, unsigned n) {
  uint32_t a = (fileAddress - setupOffset(setup.current)) & kAddressMask;
  for (unsigned i = 0; i < n; ++i) a = storeImageByte(a, data[i]);
}

void resetImage() {
  std::memset(&image, 0, sizeof image);
}

}  // namespace smk
