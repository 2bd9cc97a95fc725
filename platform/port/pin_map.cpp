/*
 * Turns map text into a table that gives port lines their chip line, inversion and bias, and words
 * the reason when that fails. loadPinMap reads the file within a size limit and hands the text to
 * parsePinMap, which runs parseLine line by line and stops at the first fault. The caller's map is
 * written only once the whole text has parsed, so a failed load leaves it as it was. Whether a map
 * covers a board is a separate question, answered by missingLines.
 */
#include "platform/port/pin_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/quoted_name.h"

namespace platform {

namespace {

// Only `a` is folded to upper case, so `b` must be given in capitals. The cast is needed because
// toupper is undefined for negative values, which a plain char above 127 can become.
bool sameWord(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper((unsigned char)a[i]) != b[i]) return false;
  return true;
}

struct BiasWord {
  const char* word;
  Bias bias;
};
constexpr BiasWord kBiasWords[] = {
    {"pull-up", Bias::PullUp}, {"pull-down", Bias::PullDown}, {"disable", Bias::Disable}};

constexpr unsigned kMaxLine = 65535;
constexpr size_t kMaxMapFile = 1 << 16;  // a map is a few hundred bytes

// The words are views into `line`, valid only while its text lives.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool lineNumber(std::string_view w, unsigned& out) {
  // At most five digits keep v under 100000, so it cannot overflow; 65536 passes here and is
  // refused by the range check below. Leading zeros count as digits: 00017 is 17, but 000017 is
  // refused.
  if (w.empty() || w.size() > 5) return false;
  unsigned v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v > kMaxLine) return false;
  out = v;
  return true;
}

// One line of the file, its comment cut off; "" or the reason it is wrong,
// in the map's own words (no word of the file is shown).
std::string parseLine(std::string_view text, PinMap& map) {
  auto w = words(text.substr(0, text.find('#')));
  if (w.empty()) return "";
  int index = portLineByName(w[0]);
  if (index < 0)
    return "no port line of that name (D0-D7, S3-S7, C0-C3, or a signal: ERROR, SELECT, "
           "PAPEROUT, ACK, BUSY, STROBE, AUTOFD, INIT, SELECTIN)";
  const std::string name = portLineName(index);
  LineWiring& wiring = map.lines[index];
  if (wiring.mapped) return name + " is mapped twice";
  if (w.size() < 2) return name + " needs a line number";
  // Built aside and stored at the end, so a faulty line leaves the map untouched and the search
  // for a chip line already in use does not meet this entry itself.
  LineWiring next;
  next.mapped = true;
  if (!lineNumber(w[1], next.line))
    return name + ": the line number is not a number from 0 to 65535";
  bool biasGiven = false;
  for (size_t i = 2; i < w.size(); ++i) {
    if (sameWord(w[i], "INVERT")) {
      if (next.inverted) return name + ": invert given twice";
      next.inverted = true;
      continue;
    }
    const BiasWord* b = nullptr;
    for (const BiasWord& bw : kBiasWords)
      if (w[i] == bw.word) b = &bw;
    // Words are counted from 1 with the port line's name as the first, so in "D0 17 foo" the bad
    // word has i = 2 and is reported as word 3.
    if (!b)
      return name + ": word " + std::to_string(i + 1) +
             " is none of invert, pull-up, pull-down and disable";
    if (biasGiven) return name + ": a second bias";
    if (!map.isInput(index)) return name + " is an output: a bias is for the status inputs";
    next.bias = b->bias;
    biasGiven = true;
  }
  if (map.isInput(index) && !biasGiven) next.bias = Bias::PullUp;
  for (int other = 0; other < kPortLines; ++other)
    if (map.lines[other].mapped && map.lines[other].line == next.line)
      return "line " + std::to_string(next.line) + " carries " + portLineName(other) + " already";
  wiring = next;
  return "";
}

// The file opened for reading when it is a regular file: it is first opened
// with O_PATH, which opens no device, and checked; then that same file is
// opened through /proc. -1 with errno set (ENODEV for a file of another kind).
int openRegularFile(const std::string& path) {
  int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (probe < 0) return -1;
  struct stat st;
  int fd = -1;
  if (::fstat(probe, &st) < 0) {
    // errno from fstat
  } else if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    errno = ENODEV;
  } else {
    std::string self = "/proc/self/fd/" + std::to_string(probe);
    fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  }
  // close may change errno, and the caller reads it to word the failure.
  int err = errno;
  ::close(probe);
  errno = err;
  return fd;
}

}  // namespace

int portLineByName(std::string_view name) {
  if (sameWord(name, "PAPEROUT")) name = "PAPEREND";
  for (int i = 0; i < kPortLines; ++i) {
    const PortLine& line = kPrinterLines.lines[i];
    char bitName[3] = {char(line.reg), char('0' + line.bit), 0};
    // A line with an empty use is found by its bit name alone; without the test of *line.use an
    // empty name would match it.
    if (sameWord(name, bitName) || (*line.use && sameWord(name, line.use))) return i;
  }
  return -1;
}

std::string portLineName(int index) {
  const PortLine& line = kPrinterLines.lines[index];
  if (*line.use) return line.use;
  return {char(line.reg), char('0' + line.bit)};
}

bool parsePinMap(std::string_view text, PinMap& map, std::string& error) {
  PinMap parsed;
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // parseLine does not tell which port line it filled, so this copy is compared with the result
    // to find the newly mapped one and give it the file's line number. Blank lines map nothing but
    // still count in `number`.
    PinMap before = parsed;
    std::string why = parseLine(line, parsed);
    if (!why.empty()) {
      error = std::to_string(number) + ": " + why;
      return false;
    }
    for (int i = 0; i < kPortLines; ++i)
      if (parsed.lines[i].mapped && !before.lines[i].mapped) parsed.lines[i].fileLine = number;
  }
  map = parsed;
  return true;
}

bool loadPinMap(const std::string& path, PinMap& map, std::string& error) {
  int fd = openRegularFile(path);
  if (fd < 0) {
    error = shownName(path) + ": " +
            (errno == ENODEV ? "not a regular file: a map is a text file" : std::strerror(errno));
    return false;
  }
  std::string text;
  char buffer[4096];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    // Tested before appending: 65536 bytes in all are accepted, and one more ends the read with
    // EFBIG.
    if (text.size() + size_t(n) > kMaxMapFile) {
      err = EFBIG;
      break;
    }
    text.append(buffer, size_t(n));
  }
  ::close(fd);
  if (err) {
    error = shownName(path) + ": " + std::strerror(err);
    return false;
  }
  std::string why;
  if (!parsePinMap(text, map, why)) {
    // `why` starts with the line number, so "3: D0 is mapped twice" becomes "PATH:3: D0 is mapped
    // twice".
    error = shownName(path) + ":" + why;
    return false;
  }
  // Set last, because parsePinMap replaces the whole map, its file name included.
  map.file = path;
  return true;
}

std::string mapPlace(const PinMap& map, int index) {
  if (map.file.empty()) return "";
  return shownName(map.file) + ":" + std::to_string(map.lines[index].fileLine) + ": ";
}

std::string missingLines(const PinMap& map, const BoardLines& board) {
  std::vector<std::string> missing;
  for (int i = 0; i < kPortLines; ++i)
    if (!map.lines[i].mapped && boardUses(board, i)) missing.push_back(portLineName(i));
  if (missing.empty()) return "";
  std::string text = map.file.empty() ? "" : shownName(map.file) + ": ";
  text += "the map gives no line for ";
  for (size_t k = 0; k < missing.size(); ++k) {
    // With three names left out, k = 1 adds a comma and k = 2 adds the "and", as in "ACK, BUSY and
    // STROBE".
    if (k > 0) text += k + 1 == missing.size() ? " and " : ", ";
    text += missing[k];
  }
  return text + ", which the " + board.board + " uses";
}

const PinMap& raspberryPiMap() {
  static const PinMap map = [] {
    // BCM numbers in port-line order: D0..D7, ERROR, SELECT, PAPEROUT, ACK,
    // BUSY, STROBE, AUTOFD, INIT, SELECTIN.
    constexpr unsigned kBcm[kPortLines] = {17, 18, 27, 22, 23, 24, 25, 4, 26,
                                           19, 13, 5,  6,  12, 16, 20, 21};
    PinMap m;
    for (int i = 0; i < kPortLines; ++i) {
      m.lines[i].mapped = true;
      m.lines[i].line = kBcm[i];
      if (m.isInput(i)) m.lines[i].bias = Bias::PullUp;
    }
    return m;
  }();
  return map;
}

}  // namespace platform
