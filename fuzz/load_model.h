// What loading an input file must give, worked out apart from the loaders:
// input files written from fuzz bytes (records with their checksums, hex
// pairs with separators) together with the image and counters they stand
// for, and small decoders of raw Hex text and Binary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace loadmodel {

// Hands out the fuzz bytes one at a time; zeros once they are used up.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool empty() const { return pos_ >= size_; }
  const uint8_t* rest() const { return data_ + pos_; }
  size_t restSize() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct Expected {
  uint8_t* image = nullptr;  // the whole buffer as it must be after the load
  uint32_t imageSize = 0;
  uint32_t offset = 0;
  uint32_t storedCount = 0;
  uint32_t highestAddress = 0;
  bool outOfRange = false;
  bool formatError = false;  // the load must end the run with the format error

  // One loaded byte at an image address that may lie outside the image on
  // either side.
  void store(int64_t address, uint8_t value);
  // Hex text and Binary: byte `index` of the file. The file is laid once from
  // the offset; an offset above the image counts as lying below address 0
  // (24-bit addresses come round), so later bytes may still reach the image.
  void storePlain(uint64_t index, uint8_t value);
  // Intel Hex and Motorola S data: the file address minus the offset, 24-bit.
  void storeRecord(uint32_t fileAddress, const uint8_t* data, size_t n);
};

// An input file made of records and separators chosen by the fuzz bytes; the
// records are well formed until one chosen fault (a bad checksum, a bad
// digit, a line break, a cut-off end), after which the load must fail.
std::string makeIntelHex(ByteSource& in, Expected& e);
std::string makeMotorolaS(ByteSource& in, Expected& e);
// Hex pairs in either case with separators, stray digits and a lone last digit.
std::string makeHexText(ByteSource& in, Expected& e);

// Every byte of a file as the Hex text and Binary loaders must take it.
void decodeHexText(const uint8_t* file, size_t size, Expected& e);
void decodeBinary(const uint8_t* file, size_t size, Expected& e);

}  // namespace loadmodel
