// The report of romconv --info: lines in the manner of srec_info, or one
// JSON object.
#include <algorithm>
#include <cinttypes>

#include "platform/files/quoted_name.h"
#include "romtools/romconv/info.h"

namespace romconv {

namespace {

const char* const kHalfNames[2] = {"even", "odd"};

// Addresses as srec_info shows them: four hex digits, six past 16 bits,
// eight past 24 bits, as the highest address needs.
int addressWidth(uint64_t highest) {
  return highest > 0xFFFFFF ? 8 : highest > 0xFFFF ? 6 : 4;
}

int addressWidth(const FileInfo& f) {
  uint64_t top = 0;
  for (const auto& s : f.spans) top = std::max(top, s.first + s.size - 1);
  return addressWidth(top);
}

// A header between quotes, as srec_info shows it: printable ASCII as it is,
// '"' and '\\' after a backslash, every other byte as \xNN.
void printQuoted(const std::string& text, std::FILE* out) {
  std::fputc('"', out);
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      std::fprintf(out, "\\%c", c);
    else if (c < 0x20 || c >= 0x7F)
      std::fprintf(out, "\\x%02X", c);
    else
      std::fputc(c, out);
  }
  std::fputc('"', out);
}

// The length of the UTF-8 character at `s` (of `n` bytes left), or 0 when
// the bytes there are no character: a stray or missing continuation byte,
// an overlong form, a surrogate or a code point past U+10FFFF.
size_t utf8Length(const unsigned char* s, size_t n, uint32_t& code) {
  unsigned char c = s[0];
  size_t len = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 0;
  if (len == 0 || len > n) return 0;
  code = len == 1 ? c : c & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (s[i] & 0x3F);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

// A JSON string of `text`: its UTF-8 characters as they are, but for '"',
// '\\' and the control characters (C0, DEL, C1), which are escaped; each
// byte that is no part of a UTF-8 character as \uDCXX, XX the byte (the
// form of Python's surrogateescape), so that every name comes back whole.
void jsonString(const std::string& text, std::FILE* out) {
  std::fputc('"', out);
  auto s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    size_t len = utf8Length(s + i, text.size() - i, code);
    if (len == 0) {
      std::fprintf(out, "\\u%04X", 0xDC00u | s[i]);
      ++i;
      continue;
    }
    if (code == '"' || code == '\\')
      std::fprintf(out, "\\%c", char(code));
    else if (code < 0x20 || (code >= 0x7F && code < 0xA0))
      std::fprintf(out, "\\u%04X", unsigned(code));
    else
      std::fwrite(s + i, 1, len, out);
    i += len;
  }
  std::fputc('"', out);
}

void printRange(const char* label, Range r, int width, const char* more, std::FILE* out) {
  uint64_t size = r.end - r.start;
  if (size == 0)
    std::fprintf(out, "%-12s none\n", label);
  else
    std::fprintf(out, "%-12s %0*" PRIX64 " - %0*" PRIX64 "  %" PRIu64 " byte%s%s\n", label, width,
                 r.start, width, r.end - 1, size, size == 1 ? "" : "s", more);
}

void printSums(const Checksums& c, const char* indent, std::FILE* out) {
  std::fprintf(out, "%sCRC-32:      0x%08" PRIX32 "\n", indent, c.crc32);
  std::fprintf(out, "%sSum 8-bit:   0x%02" PRIX32 "\n", indent, c.sum & 0xFF);
  std::fprintf(out, "%sSum 16-bit:  0x%04" PRIX32 "\n", indent, c.sum & 0xFFFF);
}

void printText(const FileInfo& f, std::FILE* out) {
  int width = addressWidth(f);
  std::fprintf(out, "Format:      %s (%s)\n", f.format->description, f.format->name);
  if (f.hasHeader) {
    std::fputs("Header:      ", out);
    printQuoted(f.header, out);
    std::fputc('\n', out);
  }
  if (f.hasStart) std::fprintf(out, "Execution Start Address: %08" PRIX32 "\n", f.start);
  const char* label = "Data:";
  for (const auto& s : f.spans) {
    printRange(label, {s.first, s.first + s.size}, width, "", out);
    label = "";
  }
  if (f.spans.empty()) std::fputs("Data:        none\n", out);
  std::fprintf(out, "Total:       %" PRIu64 " byte%s\n", f.bytes, f.bytes == 1 ? "" : "s");
  if (!f.summed) {
    std::fputs(
        "Checksums:   none, the image runs beyond the 16 MiB that romconv fills; cut it "
        "with --crop or --size\n",
        out);
    return;
  }
  char gaps[24];
  std::snprintf(gaps, sizeof gaps, ", gaps 0x%02X", f.fill);
  if (f.whole.range.end > 0) width = std::max(width, addressWidth(f.whole.range.end - 1));
  printRange("Image:", f.whole.range, width, gaps, out);
  printSums(f.whole, "", out);
  for (unsigned k = 0; f.split && k < 2; ++k) {
    char label[16];
    std::snprintf(label, sizeof label, "%s half:", k == 0 ? "Even" : "Odd");
    printRange(label, f.halves[k].range, width, "", out);
    printSums(f.halves[k], "  ", out);
  }
}

void jsonSums(const Checksums& c, std::FILE* out) {
  std::fprintf(out,
               "\"start\": %" PRIu64 ", \"end\": %" PRIu64 ", \"size\": %" PRIu64
               ", \"crc32\": %" PRIu32 ", \"sum8\": %" PRIu32 ", \"sum16\": %" PRIu32,
               c.range.start, c.range.end, c.range.end - c.range.start, c.crc32, c.sum & 0xFF,
               c.sum & 0xFFFF);
}

void printJson(const FileInfo& f, std::FILE* out) {
  std::fputs("{\"file\": ", out);
  jsonString(f.file, out);
  if (f.exitCode != 0) {
    std::fputs(", \"error\": ", out);
    jsonString(f.error, out);
    std::fprintf(out, ", \"exit\": %d}", f.exitCode);
    return;
  }
  std::fprintf(out, ", \"format\": \"%s\", \"description\": \"%s\", \"header\": ", f.format->name,
               f.format->description);
  if (f.hasHeader)
    jsonString(f.header, out);
  else
    std::fputs("null", out);
  if (f.hasStart)
    std::fprintf(out, ", \"start\": %" PRIu32, f.start);
  else
    std::fputs(", \"start\": null", out);
  std::fputs(", \"ranges\": [", out);
  for (size_t i = 0; i < f.spans.size(); ++i)
    std::fprintf(out, "%s{\"first\": %" PRIu64 ", \"last\": %" PRIu64 ", \"size\": %" PRIu64 "}",
                 i ? ", " : "", f.spans[i].first, f.spans[i].first + f.spans[i].size - 1,
                 f.spans[i].size);
  std::fprintf(out, "], \"bytes\": %" PRIu64 ", \"image\": ", f.bytes);
  if (!f.summed) {
    std::fputs("null}", out);
    return;
  }
  std::fputc('{', out);
  jsonSums(f.whole, out);
  std::fprintf(out, ", \"fill\": %u}", f.fill);
  if (f.split) {
    std::fputs(", \"halves\": [", out);
    for (unsigned k = 0; k < 2; ++k) {
      std::fprintf(out, "%s{\"half\": \"%s\", ", k ? ", " : "", kHalfNames[k]);
      jsonSums(f.halves[k], out);
      std::fputc('}', out);
    }
    std::fputc(']', out);
  }
  std::fputc('}', out);
}

}  // namespace

void printInfoText(const std::vector<FileInfo>& files, std::FILE* out) {
  bool named = files.size() > 1;
  bool first = true;
  for (const FileInfo& f : files) {
    if (f.exitCode != 0) continue;  // its message is on standard error
    if (named) std::fprintf(out, "%s%s:\n", first ? "" : "\n", platform::shownName(f.file).c_str());
    first = false;
    printText(f, out);
  }
}

void printInfoJson(const std::vector<FileInfo>& files, std::FILE* out) {
  std::fputs("{\"files\": [", out);
  for (size_t i = 0; i < files.size(); ++i) {
    std::fputs(i ? ",\n  " : "\n  ", out);
    printJson(files[i], out);
  }
  std::fputs("\n]}\n", out);
}

}  // namespace romconv
