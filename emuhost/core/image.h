// The image buffer of the emulated ROM and its geometry.
#pragma once

#include <cstdint>

namespace smk {

constexpr uint32_t kImageBufferSize = 0x40000;
constexpr uint32_t kAddressMask = 0xFFFFFF;  // image addresses are 24 bits

struct ImageState {
  uint8_t bytes[kImageBufferSize];
  uint32_t imageSize;
  uint32_t storedCount;
  uint32_t highestAddress;
  bool outOfRange;
};
extern ImageState image;
// Clears `image`: no bytes, no size, nothing stored.
void resetImage();

void setGeometry();
void fillImage();
// Stores the byte when the address lies inside the image; returns the next
// address (24-bit).
uint32_t storeImageByte(uint32_t address, uint8_t value);
// Record formats: the file address minus the setup's offset is the image
// address of the first byte.
void storeRecordData(uint32_t fileAddress, const uint8_t* data, unsigned n);

}  // namespace smk
