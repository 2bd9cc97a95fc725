#include "fuzz/load_model.h"

namespace loadmodel {

namespace {

constexpr uint32_t kMask = 0xFFFFFF;  // addresses are 24 bits

// Text between records: never a record mark (':' or 'S'/'s').
const char* const kRecordSeparators[8] = {"",         "\r\n",       "\n",   " ",
                                          "\r\n\r\n", "; note\r\n", "\x1A", "\t"};
// Between hex pairs: never a hex digit.
const char* const kPairSeparators[8] = {" ", "\r\n", ",", "\t", "-", "g", "x", ":"};
// Put in place of a digit inside a record: never a hex digit.
const char kBadDigits[8] = {'G', ' ', 'x', '\n', ':', 'S', '\r', '\0'};

void putHex(std::string& out, uint8_t v, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out += digits[v >> 4];
  out += digits[v & 15];
}

void putHexDigit(std::string& out, uint8_t v, bool lower) {
  out += (lower ? "0123456789abcdef" : "0123456789ABCDEF")[v & 15];
}

// A record with one fault in its digits (which start at `first` in `out`);
// true when the file ends there.
bool spoilDigits(std::string& out, size_t first, uint8_t how) {
  size_t digits = out.size() - first;
  size_t at = first + how % digits;
  switch ((how >> 4) & 3) {
    case 0:  // a character that is no hex digit
      out[at] = kBadDigits[(how >> 1) & 7];
      return false;
    case 1:  // a line break inside the record
      out.insert(at, "\r\n");
      return false;
    default:  // the file ends inside the record
      out.resize(at);
      return true;
  }
}

// The rest of the fuzz bytes, after an end record: not read by the loader.
void putRest(std::string& out, ByteSource& in) {
  out.append(reinterpret_cast<const char*>(in.rest()), in.restSize());
}

// One fault in about eight records that ask for one.
bool wantFault(uint8_t control, ByteSource& in) {
  return (control & 0x20) && (in.next() & 7) == 0;
}

}  // namespace

void Expected::store(int64_t address, uint8_t value) {
  if (address < 0 || address >= int64_t(imageSize)) {
    outOfRange = true;
    return;
  }
  image[address] = value;
  storedCount = (storedCount + 1) & kMask;
  if (address > highestAddress) highestAddress = uint32_t(address);
}

void Expected::storePlain(uint64_t index, uint8_t value) {
  int64_t start = offset < imageSize ? int64_t(offset) : int64_t(offset) - (int64_t(kMask) + 1);
  store(start + int64_t(index), value);
}

void Expected::storeRecord(uint32_t fileAddress, const uint8_t* data, size_t n) {
  uint32_t a = (fileAddress - offset) & kMask;
  for (size_t i = 0; i < n; ++i, a = (a + 1) & kMask) store(a, data[i]);
}

std::string makeIntelHex(ByteSource& in, Expected& e) {
  std::string out;
  uint32_t base = 0;
  while (!in.empty()) {
    out += kRecordSeparators[in.next() & 7];
    uint8_t c = in.next();
    bool lower = c & 0x10;
    uint8_t type = 0, length;
    switch (c & 7) {
      case 4:
      case 5:  // extended segment or linear address; now and then too short or long
        type = (c & 7) == 4 ? 2 : 4;
        length = c & 8 ? in.next() % 4 : 2;
        break;
      case 6:
        type = c & 8 ? 3 : 5;
        length = in.next() % 8;
        break;
      case 7:
        if (c & 0x40) {
          type = 1;
          length = in.next() % 3;
          break;
        }
        [[fallthrough]];
      default:
        length = in.next() % 40;
        break;
    }
    uint8_t rec[4 + 255 + 1];
    rec[0] = length;
    rec[1] = in.next();
    rec[2] = in.next();
    rec[3] = type;
    uint8_t sum = 0;
    for (unsigned i = 0; i < 4u + length; ++i) {
      if (i >= 4) rec[i] = in.next();
      sum = uint8_t(sum + rec[i]);
    }
    rec[4 + length] = uint8_t(-sum);
    bool fault = wantFault(c, in);
    uint8_t how = fault ? in.next() : 0;
    if (fault && (how & 0xC0) == 0) rec[4 + length] = uint8_t(rec[4 + length] + 1 + (how & 15));
    out += ':';
    size_t first = out.size();
    for (unsigned i = 0; i < 5u + length; ++i) putHex(out, rec[i], lower);
    if (fault) {
      if (how & 0xC0) spoilDigits(out, first, how);
      e.formatError = true;
      return out;
    }
    uint32_t address = uint32_t(rec[1]) << 8 | rec[2];
    switch (type) {
      case 0:
        e.storeRecord((base + address) & kMask, rec + 4, length);
        break;
      case 1:
        putRest(out, in);
        return out;
      case 2:
      case 4:
        if (length < 2) {  // no base to take
          e.formatError = true;
          return out;
        }
        base = (uint32_t(rec[4]) << 8 | rec[5]) << (type == 2 ? 4 : 16) & kMask;
        break;
      default:
        break;
    }
  }
  return out;
}

std::string makeMotorolaS(ByteSource& in, Expected& e) {
  std::string out;
  while (!in.empty()) {
    out += kRecordSeparators[in.next() & 7];
    uint8_t c = in.next();
    bool lower = c & 0x10;
    uint8_t type, width, length;
    switch (c & 7) {
      case 0:
      case 1:
      case 2:  // S1, S2, S3: data with a 2, 3 or 4-byte address
        type = uint8_t((c & 7) + 1);
        width = uint8_t(type + 1);
        length = in.next() % 40;
        break;
      case 3:  // header
        type = 0;
        width = 2;
        length = in.next() % 16;
        break;
      case 4:  // S4, S5, S6: checked and skipped
        type = uint8_t(4 + in.next() % 3);
        width = 2;
        length = in.next() % 8;
        break;
      case 7:
        if (c & 0x40) {  // S7..SF end the load
          type = uint8_t(7 + in.next() % 9);
          width = type <= 9 ? uint8_t(11 - type) : uint8_t(in.next() % 4);
          length = 0;
          break;
        }
        [[fallthrough]];
      default:
        type = 1;
        width = 2;
        length = in.next() % 40;
        break;
    }
    bool fault = wantFault(c, in);
    uint8_t how = fault ? in.next() : 0;
    // 0 a bad checksum, 1 a data record whose count leaves no room for its
    // address and checksum, 2 a bad digit, 3 no type digit.
    uint8_t kind = how >> 6;
    if (kind == 1 && (type < 1 || type > 3)) kind = 0;
    uint8_t count = fault && kind == 1 ? uint8_t(1 + how % width) : uint8_t(width + length + 1);
    uint8_t rec[256];
    rec[0] = count;
    uint8_t sum = count;
    for (unsigned i = 1; i < count; ++i) {
      rec[i] = in.next();
      sum = uint8_t(sum + rec[i]);
    }
    rec[count] = uint8_t(0xFF - sum);
    if (fault && kind == 0) rec[count] = uint8_t(rec[count] + 1 + (how & 15));
    out += lower ? 's' : 'S';
    size_t typeAt = out.size();
    putHexDigit(out, type, lower);
    size_t first = out.size();
    for (unsigned i = 0; i <= count; ++i) putHex(out, rec[i], lower);
    if (fault) {
      if (kind == 2) {
        spoilDigits(out, first, how);
      } else if (kind == 3) {  // a bad type digit, or the file ends after the mark
        if (how & 1)
          out[typeAt] = kBadDigits[(how >> 1) & 7];
        else
          out.resize(typeAt);
      }
      e.formatError = true;
      return out;
    }
    if (type >= 7) {
      putRest(out, in);
      return out;
    }
    if (type >= 1 && type <= 3) {
      uint32_t address = 0;
      for (unsigned i = 1; i <= width; ++i) address = address << 8 | rec[i];
      e.storeRecord(address & kMask, rec + 1 + width, length);
    }
  }
  return out;
}

std::string makeHexText(ByteSource& in, Expected& e) {
  std::string out;
  uint64_t index = 0;
  while (!in.empty()) {
    uint8_t c = in.next();
    const char* separator = kPairSeparators[(c >> 4) & 7];
    switch (c & 3) {
      case 0:
      case 1: {  // a pair, with or without a separator after it
        uint8_t v = in.next();
        putHex(out, v, c & 4);
        e.storePlain(index++, v);
        if (c & 8) out += separator;
        break;
      }
      case 2:  // a digit the separator after it discards
        putHexDigit(out, in.next(), c & 4);
        out += separator;
        break;
      default:
        out += separator;
        break;
    }
  }
  if (out.size() & 1) putHexDigit(out, uint8_t(out.size()), false);  // a lone digit at the end
  return out;
}

void decodeHexText(const uint8_t* file, size_t size, Expected& e) {
  uint64_t index = 0;
  int high = -1;
  for (size_t i = 0; i < size; ++i) {
    uint8_t ch = file[i];
    int v = ch >= '0' && ch <= '9'   ? ch - '0'
            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                                     : -1;
    if (high < 0) {
      high = v;
    } else {
      if (v >= 0) e.storePlain(index++, uint8_t(high << 4 | v));
      high = -1;  // a separator after a first digit takes it along
    }
  }
}

void decodeBinary(const uint8_t* file, size_t size, Expected& e) {
  for (size_t i = 0; i < size; ++i) e.storePlain(i, file[i]);
}

}  // namespace loadmodel
