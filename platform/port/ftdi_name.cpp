/*
 * Splits an FTDI port name at its colons, sorts the fields into ids, serial, interface and map
 * file, and looks up a chip's name by its bcdDevice value. The map file is taken off first, so the
 * number of fields left decides between a lone serial and the VID:PID form. After a refusal the
 * output may hold some fields already and means nothing.
 */
#include "platform/port/ftdi_name.h"

#include <vector>

#include "platform/files/quoted_name.h"

namespace platform {

namespace {

bool parseId(const std::string& s, uint16_t& id) {
  if (s.size() != 4) return false;
  unsigned v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  id = uint16_t(v);
  return true;
}

struct Chip {
  uint16_t bcd;
  const char* name;
};
constexpr Chip kChips[] = {
    {0x0200, "FT232AM"}, {0x0400, "FT232BM"}, {0x0500, "FT2232C"}, {0x0600, "FT232R"},
    {0x0700, "FT2232H"}, {0x0800, "FT4232H"}, {0x0900, "FT232H"},  {0x1000, "FT230X"},
};

// A field of the name in a message: between quotes, or as the shell would
// quote it when it holds a control byte.
std::string quoted(const std::string& field) {
  std::string shown = shownName(field);
  return shown != field ? shown : "'" + field + "'";
}

}  // namespace

bool parseFtdiName(const std::string& name, FtdiName& out, std::string& why) {
  out = FtdiName{};
  std::vector<std::string> fields;
  // With no colon in the name, npos + 1 wraps to 0 and the whole name becomes the first field.
  size_t start = name.find(':') + 1;
  for (;;) {
    size_t colon = name.find(':', start);
    fields.push_back(name.substr(start, colon == std::string::npos ? colon : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.back().find('/') != std::string::npos) {
    out.mapFile = fields.back();
    fields.pop_back();
  }
  // The list is empty when the map file was the sole field. A single field is a serial whatever it
  // looks like: ftdi:0403 asks for serial "0403", not for a vendor id.
  if (fields.size() <= 1) {
    if (!fields.empty()) out.serial = fields[0];
    return true;
  }
  if (fields.size() > 4) {
    why = "too many fields (ftdi:VID:PID[:SERIAL][:INTERFACE])";
    return false;
  }
  if (!parseId(fields[0], out.vid) || !parseId(fields[1], out.pid)) {
    why = "bad USB id " + quoted(fields[0] + ":" + fields[1]) +
          " (four hex digits each, as 0403:6014)";
    return false;
  }
  // An empty serial keeps its place: 0403:6014::B gives four fields, so the serial stays empty and
  // the interface becomes 2.
  if (fields.size() > 2) out.serial = fields[2];
  if (fields.size() > 3) {
    const std::string& i = fields[3];
    if (i == "A" || i == "a") {
      out.interface = 1;
    } else if (i == "B" || i == "b") {
      out.interface = 2;
    } else {
      why = "bad interface " + quoted(i) + " (A or B)";
      return false;
    }
  }
  return true;
}

const char* ftdiChipName(uint16_t bcdDevice) {
  for (const Chip& c : kChips)
    if (c.bcd == bcdDevice) return c.name;
  return "";
}

}  // namespace platform
