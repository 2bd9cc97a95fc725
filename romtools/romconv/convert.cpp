#include "romtools/romconv/convert.h"

#include <srecord/input/catenate.h>
#include <srecord/input/filter/split.h>
#include <srecord/input/filter/unsplit.h>
#include <srecord/memory.h>
#include <srecord/record.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/files/quoted_name.h"
#include "platform/files/same_file.h"
#include "romtools/romconv/checked_input.h"
#include "romtools/romconv/convert_error.h"
#include "romtools/romconv/output_file.h"
#include "romtools/romconv/record_order.h"
#include "romtools/romconv/record_writer.h"
#include "romtools/romconv/rom_text.h"

namespace romconv {

namespace {

using srecord::input;

// Every piece of an input chain reports through the throwing quit.
input::pointer reporting(input::pointer in) {
  in->set_quit(ThrowingQuit::instance());
  return in;
}

constexpr int64_t kAddressSpace = int64_t(1) << 32;

// What a replay keeps of an image: moved by `offset`, the bytes that land in
// keepFrom .. keepTo-1 (at most the 32-bit address space), and, when `filled`,
// the gaps in fillFrom .. fillTo-1 set to `fill`. (The library's own crop and
// fill fail on a range that reaches the top of the address space.)
struct Replay {
  int64_t offset = 0;
  int64_t keepFrom = 0, keepTo = kAddressSpace;
  bool filled = false;
  int64_t fillFrom = 0, fillTo = 0;
  uint8_t fill = 0;
};

// The gaps of `runs` (in address order) in from .. to-1 as runs of `fill`.
void fillGaps(std::vector<Run>& runs, int64_t from, int64_t to, uint8_t fill) {
  std::vector<Run> out;
  int64_t at = from;
  auto gapTo = [&](int64_t end) {
    end = std::min(end, to);
    if (at < end) out.push_back({uint64_t(at), std::vector<uint8_t>(size_t(end - at), fill)});
  };
  for (Run& run : runs) {
    int64_t start = int64_t(run.address);
    gapTo(start);
    at = std::max(at, start + int64_t(run.bytes.size()));
    out.push_back(std::move(run));
  }
  gapTo(to);
  runs = std::move(out);
}

// Replays an image read before as data records, in address order, so that
// one image can feed the filters of two outputs.
class MemoryInput final : public input {
 public:
  explicit MemoryInput(const srecord::memory& image, const Replay& replay = {}) {
    for (Run& run : collectRuns(image)) {
      int64_t start = int64_t(run.address) + replay.offset;
      int64_t end = start + int64_t(run.bytes.size());
      int64_t keepStart = std::max({start, replay.keepFrom, int64_t(0)});
      int64_t keepEnd = std::min({end, replay.keepTo, kAddressSpace});
      if (keepStart >= keepEnd) continue;
      run.bytes.erase(run.bytes.begin() + (keepEnd - start), run.bytes.end());
      run.bytes.erase(run.bytes.begin(), run.bytes.begin() + (keepStart - start));
      run.address = uint64_t(keepStart);
      runs_.push_back(std::move(run));
    }
    if (replay.filled) fillGaps(runs_, replay.fillFrom, replay.fillTo, replay.fill);
  }
  bool read(srecord::record& rec) override {
    while (run_ < runs_.size() && done_ == runs_[run_].bytes.size()) {
      ++run_;
      done_ = 0;
    }
    if (run_ == runs_.size()) return false;
    const Run& r = runs_[run_];
    size_t n = std::min<size_t>(srecord::record::max_data_length, r.bytes.size() - done_);
    rec = srecord::record(srecord::record::type_data, srecord::record::address_t(r.address + done_),
                          r.bytes.data() + done_, n);
    done_ += n;
    return true;
  }
  std::string filename() const override { return "image"; }
  const char* get_file_format_name() const override { return "image"; }
  void disable_checksum_validation() override {}

 private:
  std::vector<Run> runs_;
  size_t run_ = 0, done_ = 0;
};

// The header record and the execution start address of `from`, which a replay
// does not carry, given to `to` (the start address moved by `offset`, and
// dropped when it leaves the address space or `withStart` is false).
void copyHeaderAndStart(const srecord::memory& from, srecord::memory& to, int64_t offset,
                        bool withStart) {
  if (const srecord::record* header = from.get_header())
    to.set_header(
        std::string(reinterpret_cast<const char*>(header->get_data()), header->get_length()));
  const srecord::record* start = from.get_execution_start_address();
  if (!withStart || !start) return;
  int64_t address = int64_t(start->get_address()) + offset;
  if (address >= 0 && address < kAddressSpace)
    to.set_execution_start_address((unsigned long)address);
}

const Format& formatFor(const std::string& path, const Format* named, bool output) {
  const Format* f = named ? named : path == "-" ? nullptr : formatOfPath(path);
  if (!f)
    formatError(shownName(path, output) + ": cannot tell the format from the name; name it with " +
                (output ? "--to" : "--from"));
  if (output ? !f->writable() : !f->readable())
    formatError(shownName(path, output) + ": the " + f->name + " format cannot be " +
                (output ? "written" : "read"));
  return *f;
}

// The inputs romconv reads for the library, kept for the run.
using CheckedInputs = std::vector<std::unique_ptr<CheckedInput>>;

input::pointer openInput(const std::string& path, const Format* named, CheckedInputs& checked) {
  const Format& f = formatFor(path, named, false);
  if (f.kind == Format::kRomText) return reporting(RomTextInput::create(path));
  checked.push_back(std::make_unique<CheckedInput>(path, f));
  // Warns of records out of address order, as srec_cat does.
  return reporting(warnOutOfOrder(reporting(checked.back()->libraryInput())));
}

void readImage(input::pointer in, srecord::memory& image) {
  image.reader(in, srecord::defcon_warning, srecord::defcon_fatal_error);
}

void checkAddressWidth(const Format& format, const srecord::memory& image,
                       const std::string& path) {
  if (image.empty() || format.addressBits >= 32) return;
  uint64_t last = imageEnd(image) - 1;
  if (last >> format.addressBits) {
    char text[160];
    std::snprintf(text, sizeof text,
                  ": the image reaches address 0x%llX; the %s format holds addresses up to 0x%llX",
                  (unsigned long long)last, format.name,
                  (unsigned long long)((uint64_t(1) << format.addressBits) - 1));
    formatError(shownName(path, true) + text);
  }
}

void writeOutput(const Format& format, const srecord::memory& image, Range range,
                 const Request& request, OutputFile& out) {
  if (format.kind == Format::kRecords) {
    checkAddressWidth(format, image, out.path());
    writeRecords(format, image, out);
  } else {
    writeFromZero(image, uint32_t(range.end), request.fill, format.kind, out);
  }
}

// Two outputs of a split that reach one file would leave only one half.
void checkTwoFiles(const std::vector<std::string>& outputs) {
  if (outputs.size() != 2 || outputs[0] == "-" || outputs[1] == "-") return;
  std::string clash =
      platform::sameFileMessage({{outputs[0], outputs[0]}, {outputs[1], outputs[1]}});
  if (!clash.empty()) formatError(clash + "; the even and the odd half need two files");
}

// Phase 1: the input, or the two halves of a join, read into one image.
void readInputs(const Request& request, srecord::memory& read) {
  // The library's warnings wait until every input is known to be read whole.
  struct Held {
    Held() { ThrowingQuit::instance().holdWarnings(); }
    ~Held() { ThrowingQuit::instance().releaseWarnings(shown); }
    bool shown = false;
  } held;
  CheckedInputs checked;  // after the chain is gone, whose streams read them
  input::pointer chain;
  if (request.mode == Request::kJoin) {
    input::pointer even = reporting(srecord::input_filter_unsplit::create(
        openInput(request.inputs[0], request.from, checked), 2, 0, 1));
    input::pointer odd = reporting(srecord::input_filter_unsplit::create(
        openInput(request.inputs[1], request.from, checked), 2, 1, 1));
    chain = reporting(srecord::input_catenate::create(even, odd));
  } else {
    chain = openInput(request.inputs[0], request.from, checked);
  }
  // A read error or an input past its bound says more than what the library
  // made of the input it cut short; a file cut short is found once the
  // library has found nothing wrong before its end.
  ConvertError libraryError{0, {}};
  try {
    readImage(chain, read);
  } catch (const ConvertError& e) {
    libraryError = e;
  }
  chain.reset();
  for (const auto& input : checked) input->finish();
  held.shown = true;
  if (libraryError.exitCode != 0) throw libraryError;
  for (const auto& input : checked) input->checkWhole();
}

// Phase 2: the image moved by --offset and cut by --crop or --size, into
// `moved`. False when neither is asked for: the outputs are made of `read`.
bool moveAndCrop(const Request& request, const srecord::memory& read, srecord::memory& moved) {
  // An offset that takes data out of the address space is no wrap-around:
  // without a crop that would drop such data it is an error.
  if (request.offset != 0 && !request.cropped && !read.empty()) {
    int64_t low = int64_t(read.get_lower_bound()) + request.offset;
    int64_t high = int64_t(imageEnd(read)) + request.offset;
    if (low < 0 || high > kAddressSpace) {
      char text[200];
      std::snprintf(text, sizeof text,
                    ": --offset moves data %s address %s; keep the part that belongs to the ROM "
                    "with --crop or --size",
                    low < 0 ? "below" : "beyond", low < 0 ? "0" : "0xFFFFFFFF");
      formatError(shownName(request.inputs.back(), false) + text);
    }
  }
  if (request.offset == 0 && !request.cropped) return false;
  Replay replay;
  replay.offset = request.offset;
  if (request.cropped) {
    replay.keepFrom = int64_t(request.cropStart);
    replay.keepTo = int64_t(request.cropEnd);
  }
  readImage(reporting(input::pointer(new MemoryInput(read, replay))), moved);
  copyHeaderAndStart(read, moved, request.offset, true);
  return true;
}

}  // namespace

Range halfOf(Range whole, unsigned half) {
  auto map = [half](uint64_t a) { return a + 1 > half ? (a + 1 - half) / 2 : 0; };
  return {map(whole.start), map(whole.end)};
}

srecord::input::pointer replayImage(const srecord::memory& image) {
  return reporting(input::pointer(new MemoryInput(image)));
}

void readWhole(const Request& request, Whole& w) {
  readInputs(request, w.read);
  w.isMoved = moveAndCrop(request, w.read, w.moved);
  const srecord::memory& whole = w.image();
  w.range = {request.cropped ? request.cropStart : 0,
             request.cropped ? request.cropEnd : imageEnd(whole)};
}

namespace {

// The image of each output and the range it is written over.
struct OutputImages {
  std::vector<std::unique_ptr<srecord::memory>> passes;  // images made for one output
  std::vector<const srecord::memory*> images;
  std::vector<Range> ranges;
};

// Phase 3: each output's image: its half of a split, its gaps filled.
void shapeOutputs(const Request& request, const std::vector<const Format*>& outFormats,
                  const Whole& w, OutputImages& out) {
  bool split = request.mode == Request::kSplit;
  const srecord::memory& whole = w.image();
  for (size_t k = 0; k < request.outputs.size(); ++k) {
    const Format& format = *outFormats[k];
    Range r = split ? halfOf(w.range, unsigned(k)) : w.range;
    bool fromZero = format.kind != Format::kRecords;
    if (fromZero) r.start = 0;
    bool filled = fromZero || request.fillGiven || request.sized;
    if (filled && r.end - r.start > kMaxFilledImage) {
      char text[200];
      std::snprintf(text, sizeof text,
                    ": the image runs to address 0x%llX, beyond the 16 MiB that romconv fills; "
                    "move it with --offset or cut it with --crop or --size",
                    (unsigned long long)r.end);
      formatError(shownName(request.outputs[k], true) + text);
    }
    bool fillRecords = filled && !fromZero && r.end > r.start;
    out.ranges.push_back(r);
    if (!split && !fillRecords) {
      out.images.push_back(&whole);
      continue;
    }
    auto image = std::make_unique<srecord::memory>();
    if (split) {
      input::pointer source = reporting(input::pointer(new MemoryInput(whole)));
      readImage(reporting(srecord::input_filter_split::create(source, 2, int(k), 1)), *image);
    }
    if (fillRecords) {
      Replay replay;
      replay.filled = true;
      replay.fillFrom = int64_t(r.start);
      replay.fillTo = int64_t(r.end);
      replay.fill = request.fill;
      auto filled = std::make_unique<srecord::memory>();
      readImage(reporting(input::pointer(new MemoryInput(split ? *image : whole, replay))),
                *filled);
      image = std::move(filled);
    }
    copyHeaderAndStart(whole, *image, 0, !split);
    out.images.push_back(image.get());
    out.passes.push_back(std::move(image));
  }
}

// Phase 4: every output is complete in its scratch file before any is put in
// place.
void writeOutputs(const Request& request, const std::vector<const Format*>& outFormats,
                  const OutputImages& shaped) {
  std::vector<std::unique_ptr<OutputFile>> files;
  for (size_t k = 0; k < request.outputs.size(); ++k) {
    files.push_back(std::make_unique<OutputFile>(request.outputs[k]));
    writeOutput(*outFormats[k], *shaped.images[k], shaped.ranges[k], request, *files[k]);
  }
  for (auto& file : files) {
    file->commit();
    if (file->detachedLinks())
      std::fprintf(stderr, "romconv: %s: %s\n", platform::shownName(file->path()).c_str(),
                   platform::kDetachedLinksNote);
  }
}

void run(const Request& request) {
  // Every output's name and format is known good before any file is read.
  checkTwoFiles(request.outputs);
  std::vector<const Format*> outFormats;
  for (const std::string& path : request.outputs)
    outFormats.push_back(&formatFor(path, request.to, true));
  Whole w;
  readWhole(request, w);
  OutputImages shaped;
  shapeOutputs(request, outFormats, w, shaped);
  writeOutputs(request, outFormats, shaped);
}

}  // namespace

Result convert(const Request& request) {
  setFileNames(request.inputs, request.outputs);
  try {
    run(request);
  } catch (const ConvertError& e) {
    return {e.exitCode, shownText(e.message)};
  }
  return {0, {}};
}

}  // namespace romconv
