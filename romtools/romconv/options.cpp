/*
 * Turns the command line into a Command: an action and the Request that goes with it, or a usage
 * error with its text. Nothing is printed or opened here; the caller acts on the result. The
 * option loop fills the Request as options come and returns at the first bad one, so an error
 * there wins over a --help further on. Checks that need the whole line, such as the number of
 * files, follow the loop, with --info taking a branch of its own.
 */
#include "romtools/romconv/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace romconv {

// A macro rather than a constant, because only string literals can be joined at compile time to
// the texts of both kUsage and kUsageHint.
#define ROMCONV_SYNOPSIS                                \
  "Usage: romconv [OPTION]... INPUT OUTPUT\n"           \
  "       romconv [OPTION]... --split INPUT EVEN ODD\n" \
  "       romconv [OPTION]... --join EVEN ODD OUTPUT\n" \
  "       romconv [OPTION]... --info [--json] FILE...\n"

const char* const kUsage = ROMCONV_SYNOPSIS
    "Converts an EPROM image between the bench tools' ROM image text file (.rom),\n"
    "binary and the formats of srecord: Intel Hex, Motorola S-record and more.\n"
    "A file named - is standard input or standard output.\n"
    "\n"
    "  -I, --from=FORMAT     format of the input (default: told by its extension)\n"
    "  -O, --to=FORMAT       format of the output (default: told by its extension)\n"
    "      --offset=N        add N, which may be negative, to every input address\n"
    "      --crop=START,END  keep only the addresses START to END-1\n"
    "      --size=N          keep the addresses 0 to N-1, filled to N bytes\n"
    "      --fill=BYTE       the byte for gaps (default 0xFF, an erased EPROM)\n"
    "      --split           write the even and the odd bytes of a 16-bit image\n"
    "                        as two 8-bit images\n"
    "      --join            interleave two 8-bit images, even and odd, into one\n"
    "      --info            tell what each FILE holds: format, header, start address,\n"
    "                        address ranges, data bytes, CRC-32 and 8-bit and 16-bit\n"
    "                        sums of the image from 0 (or the crop) with gaps filled;\n"
    "                        with --split also of each half\n"
    "      --json            with --info: one JSON object\n"
    "      --formats         list the formats and their extensions\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and the licence and exit\n"
    "\n"
    "Numbers are decimal or hexadecimal after 0x; K multiplies by 1024, M by 1048576.\n"
    "The join comes first, then the offset, the crop or size, the split and the fill.\n"
    "Binary and ROM image text files run from address 0 and have every gap filled;\n"
    "record formats are filled only with --fill or --size, from address 0 or the\n"
    "crop's start.\n"
    "\n"
    "Exit status: 0 done, 1 a file error, 2 a format or usage error.\n";

const char* const kUsageHint = ROMCONV_SYNOPSIS "Try 'romconv --help' for more information.\n";

namespace {

// The codes start at 256, above every character code, so that one switch can tell them from the
// short options and from getopt's ':' and '?'.
enum OptionCode {
  kOffset = 256,
  kCrop,
  kSize,
  kFill,
  kSplit,
  kJoin,
  kFormatList,
  kVersion,
  kInfo,
  kJson
};

// An option with a short form returns its letter, so both spellings reach the same case.
// getopt_long also takes any unambiguous beginning of a name, such as --sp for --split, so a new
// option can make a shortened one ambiguous. The row of nulls ends the table.
const option kOptions[] = {
    {"from", required_argument, nullptr, 'I'},       {"to", required_argument, nullptr, 'O'},
    {"offset", required_argument, nullptr, kOffset}, {"crop", required_argument, nullptr, kCrop},
    {"size", required_argument, nullptr, kSize},     {"fill", required_argument, nullptr, kFill},
    {"split", no_argument, nullptr, kSplit},         {"join", no_argument, nullptr, kJoin},
    {"formats", no_argument, nullptr, kFormatList},  {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},     {"info", no_argument, nullptr, kInfo},
    {"json", no_argument, nullptr, kJson},           {nullptr, 0, nullptr, 0},
};

// The highest 32-bit address, held in 64 bits so that its negative and the address after it fit
// too.
constexpr int64_t kAddressLimit = 0xFFFFFFFF;
constexpr int64_t kAddressSpace = kAddressLimit + 1;  // the end of a crop may be there

// A number as the help describes: [-]digits or [-]0xhexdigits, then K or M,
// of at most `limit`; `tooLarge` tells a larger one from no number.
std::optional<int64_t> parseNumber(std::string_view text, bool signedValue,
                                   int64_t limit = kAddressLimit, bool* tooLarge = nullptr) {
  // The sign is set aside and the limit applies to the size alone, so an offset may run from
  // -0xFFFFFFFF to 0xFFFFFFFF. Where no sign is allowed it stays in the text and fails as a digit.
  bool negative = false;
  if (signedValue && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  int64_t scale = 1;
  if (!text.empty()) {
    // K and M are no hexadecimal digits, so the suffix is clear after 0x as well: 0x10K is 16 *
    // 1024 = 16384.
    char last = char(std::toupper(uint8_t(text.back())));
    if (last == 'K' || last == 'M') {
      scale = last == 'K' ? 1024 : 1024 * 1024;
      text.remove_suffix(1);
    }
  }
  // Nothing is left of "", "-", "K" or "0xK".
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    int digit = std::isdigit(uint8_t(c))                  ? c - '0'
                : base == 16 && std::isxdigit(uint8_t(c)) ? std::toupper(uint8_t(c)) - 'A' + 10
                                                          : -1;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // Stopping here keeps the sum from overflowing however many digits follow, since the value was
    // within the limit before this digit.
    if (value > limit) break;
  }
  // Scaled only when within the limit, so the product fits in 64 bits. 4096M becomes 0x100000000,
  // which is allowed as the END of a crop but is too large as its START.
  if (value <= limit) value *= scale;
  if (value > limit) {
    // Only digits: a number too large to be an address.
    bool digits = true;
    // The loop above may have stopped early, so the whole text is looked at again: a long row of
    // digits with a stray letter at its end is no number, not one too large.
    for (char c : text)
      digits = digits && (std::isdigit(uint8_t(c)) || (base == 16 && std::isxdigit(uint8_t(c))));
    if (tooLarge) *tooLarge = digits;
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Why START,END is no crop, or empty when it is one.
std::string cropProblem(const std::string& value, int64_t& start, int64_t& end) {
  // Splits at the first comma; a second one stays in END and makes it no number. `start` and `end`
  // may already be set when a problem is returned, so they count only when the result is empty.
  size_t comma = value.find(',');
  if (comma == std::string::npos) return "give START,END";
  char text[100];
  const char* names[] = {"START", "END"};
  const int64_t limits[] = {kAddressLimit, kAddressSpace};
  int64_t* parts[] = {&start, &end};
  const std::string words[] = {value.substr(0, comma), value.substr(comma + 1)};
  for (int i = 0; i < 2; ++i) {
    bool tooLarge = false;
    auto n = parseNumber(words[i], false, limits[i], &tooLarge);
    if (!n) {
      if (!tooLarge) return std::string(names[i]) + " is no number";
      std::snprintf(text, sizeof text, "%s is at most 0x%llX", names[i],
                    (unsigned long long)limits[i]);
      return text;
    }
    *parts[i] = *n;
  }
  // END is exclusive, so equal values keep nothing: "0x8000,32K" is refused, as both are 32768.
  if (end <= start)
    return "END " + words[1] + " is not above START " + words[0] + ": the crop keeps nothing";
  return {};
}

// Starts from a fresh Command, so nothing parsed before the error reaches the caller.
Command usageError(std::string text) {
  Command c;
  c.action = Command::kUsageError;
  c.error = std::move(text);
  return c;
}

// --info: every file is an input; no output, so no --to and no --join.
Command infoCommand(Command cmd, std::vector<std::string> files) {
  // The format, offset, crop, fill and --split already in the request stay there, as fileInfo
  // reads each file with them.
  Request& r = cmd.request;
  if (r.mode == Request::kJoin) return usageError("--join does not go with --info");
  if (r.to) return usageError("--to does not go with --info");
  if (files.empty()) return usageError("give the files to tell of");
  for (const std::string& f : files)
    if (f.empty()) return usageError("a file name is empty");
  if (std::count(files.begin(), files.end(), "-") > 1)
    return usageError("standard input can be only one of the inputs");
  r.inputs = std::move(files);
  cmd.action = Command::kInfo;
  return cmd;
}

}  // namespace

// getopt keeps its state in globals, so two threads must not parse at once. Setting optind to 1
// starts the scan at the first argument, and opterr 0 keeps getopt from printing messages of its
// own. The scan may reorder argv.
Command parseCommandLine(int argc, char** argv) {
  Command cmd;
  Request& r = cmd.request;
  ::opterr = 0;
  ::optind = 1;
  int code;
  // The leading ':' makes getopt return ':' for a missing value, which sets it apart from the '?'
  // of an unknown option.
  while ((code = getopt_long(argc, argv, ":I:O:h", kOptions, nullptr)) != -1) {
    // optarg is null for an option without a value, and a std::string must not be made from null.
    std::string value = optarg ? optarg : "";
    switch (code) {
      // When given twice, the last --from or --to holds. Only the name is checked here, not
      // whether the format goes in that direction.
      case 'I':
      case 'O': {
        const Format* f = findFormat(value);
        if (!f) return usageError("unknown format '" + value + "' (see romconv --formats)");
        (code == 'I' ? r.from : r.to) = f;
        break;
      }
      case kOffset: {
        auto n = parseNumber(value, true);
        if (!n) return usageError("bad offset '" + value + "'");
        r.offset = *n;
        break;
      }
      case kCrop: {
        int64_t start = 0, end = 0;
        std::string problem = cropProblem(value, start, end);
        if (!problem.empty()) return usageError("bad crop '" + value + "': " + problem);
        if (r.cropped) return usageError("give one --crop or --size");
        r.cropped = true;
        // START is at most 0xFFFFFFFF and fits 32 bits; END may be one more and needs 64.
        r.cropStart = uint32_t(start);
        r.cropEnd = uint64_t(end);
        break;
      }
      case kSize: {
        auto n = parseNumber(value, false);
        if (!n || *n == 0) return usageError("bad size '" + value + "'");
        if (r.cropped) return usageError("give one --crop or --size");
        // A size is a crop from address 0. Setting `cropped` as well is what makes --crop and
        // --size exclude each other in either order.
        r.cropped = r.sized = true;
        r.cropStart = 0;
        r.cropEnd = uint64_t(*n);
        break;
      }
      case kFill: {
        auto n = parseNumber(value, false);
        if (!n || *n > 255) return usageError("bad fill byte '" + value + "' (0 to 255)");
        r.fill = uint8_t(*n);
        // The value alone cannot tell --fill=0xFF from the default, and the help promises that
        // record formats are filled when the option is given.
        r.fillGiven = true;
        break;
      }
      case kSplit:
      case kJoin: {
        auto mode = code == kSplit ? Request::kSplit : Request::kJoin;
        // The same mode twice is accepted; only a change from one to the other is refused.
        if (r.mode != Request::kConvert && r.mode != mode)
          return usageError("give --split or --join, not both");
        r.mode = mode;
        break;
      }
      // Replaces an earlier --help or --version, while those two act only if no action is set yet:
      // "--help --version" shows the help.
      case kFormatList:
        cmd.action = Command::kFormats;
        break;
      case kInfo:
        cmd.info = true;
        break;
      case kJson:
        cmd.json = true;
        break;
      case 'h':
        if (cmd.action == Command::kRun) cmd.action = Command::kHelp;
        break;
      case kVersion:
        if (cmd.action == Command::kRun) cmd.action = Command::kVersion;
        break;
      case ':':
        return usageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        return usageError(std::string("unexpected argument '") + argv[optind - 1] + "'");
    }
  }
  // Leaves before the files are counted, so --help, --version and --formats need none.
  if (cmd.action != Command::kRun) return cmd;
  std::vector<std::string> files(argv + optind, argv + argc);
  if (cmd.json && !cmd.info) return usageError("--json goes with --info");
  if (cmd.info) return infoCommand(std::move(cmd), std::move(files));
  size_t wanted = r.mode == Request::kConvert ? 2 : 3;
  if (files.size() > wanted) return usageError("unexpected argument '" + files[wanted] + "'");
  if (files.size() < wanted)
    return usageError(r.mode == Request::kConvert ? "give an input and an output file"
                      : r.mode == Request::kSplit ? "give an input and two output files"
                                                  : "give two input files and an output file");
  for (const std::string& f : files)
    if (f.empty()) return usageError("a file name is empty");
  // The files keep their order, so with --join the even half is inputs[0], and with --split it is
  // outputs[0].
  size_t inputs = r.mode == Request::kJoin ? 2 : 1;
  r.inputs.assign(files.begin(), files.begin() + long(inputs));
  r.outputs.assign(files.begin() + long(inputs), files.end());
  if (r.inputs.size() == 2 && r.inputs[0] == "-" && r.inputs[1] == "-")
    return usageError("standard input can be only one of the inputs");
  // The names are compared as text, which also refuses "-" for both halves.
  if (r.outputs.size() == 2 && r.outputs[0] == r.outputs[1])
    return usageError("the even and the odd half need two files");
  return cmd;
}

}  // namespace romconv
