// The file formats romconv reads and writes: the bench tools' ROM image text
// file, plain binary, and the formats of libsrecord.
#pragma once

#include <srecord/input.h>
#include <srecord/output.h>

#include <string>
#include <string_view>

namespace romconv {

struct Format {
  enum Kind { kRomText, kBinary, kRecords };
  const char* name;
  const char* extensions;  // blank-separated, lower case, without the dot
  Kind kind;
  // libsrecord's factories for kRecords (and binary input); null when the
  // format goes only one way.
  srecord::input::pointer (*openInput)(const std::string& path);
  srecord::output::pointer (*openOutput)(const std::string& path);
  unsigned addressBits;  // the widest address the written format holds
  const char* description;

  bool readable() const { return kind != kRecords || openInput; }
  bool writable() const { return kind != kRecords || openOutput; }
};

// The format of that name (the names of srec_cat's options, in lower case),
// or null.
const Format* findFormat(std::string_view name);
// The format a file name's extension tells, or null.
const Format* formatOfPath(std::string_view path);
// Every format, for --formats: one line each, name, directions and text.
std::string formatList();

}  // namespace romconv
