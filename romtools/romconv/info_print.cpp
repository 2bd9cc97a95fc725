// The report of romconv --info: lines in the manner of srec_info, or one
// JSON object.
#include <algorithm>
#include <cinttypes>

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

// A header between quotes: printable ASCII as it is, '"' and '\\' after a
// backslash, every other byte in `escape` (srec_info's \xNN, or JSON's
// \u00NN: the byte as its Latin-1 character).
void printQuoted(const std::string& text, const char* escape, std::FILE* out) {
  std::fputc('"', out);
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      std::fprintf(out, "\\%c", c);
    else if (c < 0x20 || c >= 0x7F)
      std::fprintf(out, escape, c);
    else
      std::fputc(c, out);
  }
  std::fputc('"', out);
}

void jsonString(const std::string& text, std::FILE* out) {
  printQuoted(text, "\\u%04X", out);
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
    printQuoted(f.header, "\\x%02X", out);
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
    if (named) std::fprintf(out, "%s%s:\n", first ? "" : "\n", f.file.c_str());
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
