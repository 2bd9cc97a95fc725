/*
 * Carries a printer port's registers on GPIO lines, which libgpiod requests in groups: data
 * outputs, control outputs and inputs sorted by bias. Opening settles the pin map and the chip
 * first, then checks the lines and claims them. A register write becomes one level for each line
 * of its group and goes out in one bulk call; a status read gathers the input groups and turns
 * their levels back into register bits. The first failed access is reported and marks the port
 * failed, after which writes are dropped and status reads give 0.
 */
#include "platform/port/port_gpio.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files/quoted_name.h"
#include "platform/port/gpio_chip.h"
#include "platform/port/pin_map.h"

namespace platform {

namespace {

// O_PATH yields a descriptor for the node itself without opening the device behind it.
int openPath(const char* path) {
  return ::open(path, O_PATH | O_CLOEXEC);
}

// Gives bare names without "/dev/"; when the directory cannot be opened the list is empty.
std::vector<std::string> chipNodes() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir("/dev")) {
    while (const dirent* e = ::readdir(dir))
      if (std::strncmp(e->d_name, "gpiochip", 8) == 0) names.push_back(e->d_name);
    ::closedir(dir);
  }
  // gpiochip2 before gpiochip10, as gpiodetect lists them.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strverscmp(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

// The entries are matched by position, so their order must follow the members of GpiodCalls.
const GpiodCalls kLibgpiod = {
    openPath,
    ::fstat,
    ::readlink,
    ::close,
    chipNodes,
    gpiod_chip_open,
    gpiod_chip_close,
    gpiod_chip_name,
    gpiod_chip_label,
    gpiod_chip_num_lines,
    gpiod_chip_get_line,
    gpiod_line_update,
    gpiod_line_is_used,
    gpiod_line_consumer,
    gpiod_line_request_bulk,
    gpiod_line_release_bulk,
    gpiod_line_set_value_bulk,
    gpiod_line_get_value_bulk,
};

// Ports look this up at each call and keep no copy, so a table swapped while a port is open also
// receives that port's release and close.
const GpiodCalls* calls = &kLibgpiod;

// The lines of one request, and which port line each carries.
struct LineGroup {
  gpiod_line_bulk bulk;
  // portLine[k] belongs to the k-th line of the bulk; values passed to or from libgpiod use the
  // same index.
  int portLine[kPortLines];
  bool requested = false;

  LineGroup() { gpiod_line_bulk_init(&bulk); }
  unsigned size() const { return bulk.num_lines; }
};

int biasFlag(Bias bias) {
  switch (bias) {
    case Bias::PullUp:
      return GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_UP;
    case Bias::PullDown:
      return GPIOD_LINE_REQUEST_FLAG_BIAS_PULL_DOWN;
    case Bias::Disable:
      return GPIOD_LINE_REQUEST_FLAG_BIAS_DISABLE;
    case Bias::AsIs:
      break;
  }
  return 0;
}

// The level on the chip's line for a register bit, and back: the port's own
// inverter and the wiring's both count.
bool lineLevel(int portLine, const LineWiring& w, bool registerBit) {
  // Each inverter flips the level once, so two cancel out: bit 1 on a line inverted at the port
  // gives 0, and with inverted wiring as well gives 1 again.
  return (registerBit != kPrinterLines.lines[portLine].invertedAtPin) != w.inverted;
}

// The position here is also the index into inputs_. The search in request() has no end check, so
// each Bias value a map can hold must be listed.
constexpr Bias kInputBiases[] = {Bias::PullUp, Bias::PullDown, Bias::Disable, Bias::AsIs};

class GpioPort final : public Port {
 public:
  // The port takes over the chip handle and closes it in release().
  GpioPort(const std::string& name, gpiod_chip* chip, const PinMap& map)
      : name_(name), chip_(chip), map_(map) {}
  ~GpioPort() override {
    std::string ignored;
    release(ignored);
  }

  // "" when every mapped line is one the chip has, else the first that is not.
  std::string checkLines() {
    unsigned count = calls->chipNumLines(chip_);
    for (int i = 0; i < kPortLines; ++i) {
      const LineWiring& w = map_.lines[i];
      // Lines count from 0: with 54 lines, 53 passes and 54 is refused.
      if (w.mapped && w.line >= count)
        return mapPlace(map_, i) + "no line " + std::to_string(w.line) + " for " + portLineName(i) +
               ": the chip has " + std::to_string(count) + " lines";
    }
    return "";
  }

  // Requests every mapped line that the board uses; "" or the reason it
  // cannot. The others stay free for other programs.
  std::string request(const char* consumer, const BoardLines& board) {
    // The first pass looks at each needed line before anything is requested, so a line already
    // seen busy is refused while no output has been driven yet. Entries left null are skipped in
    // the second pass.
    std::vector<gpiod_line*> lines(kPortLines, nullptr);
    for (int i = 0; i < kPortLines; ++i) {
      const LineWiring& w = map_.lines[i];
      if (!w.mapped || !boardUses(board, i)) continue;
      lines[i] = calls->chipGetLine(chip_, w.line);
      if (!lines[i])
        return "cannot get line " + std::to_string(w.line) + ": " + std::strerror(errno);
      if (std::string busy = busyText(lines[i], w.line); !busy.empty()) return busy;
    }
    for (int i = 0; i < kPortLines; ++i) {
      if (!lines[i]) continue;
      LineGroup* g = &data_;
      if (map_.isInput(i)) {
        int b = 0;
        while (kInputBiases[b] != map_.lines[i].bias) ++b;
        g = &inputs_[b];
      } else if (kPrinterLines.lines[i].reg == Reg::Control) {
        g = &control_;
      }
      // The index must be stored before the add, because size() reads the bulk's own count and the
      // add raises it.
      g->portLine[g->size()] = i;
      gpiod_line_bulk_add(&g->bulk, lines[i]);
    }
    // Outputs start at their opening levels as part of the request. Data goes before control, so
    // the data levels stand when the control lines are first driven. If a later group fails, those
    // already granted are given back by release().
    if (std::string why =
            requestGroup(data_, consumer, GPIOD_LINE_REQUEST_DIRECTION_OUTPUT, 0, kGpioDataAtOpen);
        !why.empty())
      return why;
    if (std::string why = requestGroup(control_, consumer, GPIOD_LINE_REQUEST_DIRECTION_OUTPUT, 0,
                                       kGpioControlAtOpen);
        !why.empty())
      return why;
    for (int b = 0; b < int(std::size(inputs_)); ++b) {
      std::string why = requestGroup(inputs_[b], consumer, GPIOD_LINE_REQUEST_DIRECTION_INPUT,
                                     biasFlag(kInputBiases[b]), 0);
      if (!why.empty()) return why;
    }
    return "";
  }

  void writeData(uint8_t v) override { set(data_, v, "write the data register"); }
  void writeControl(uint8_t v) override { set(control_, v, "write the control register"); }
  uint8_t readStatus() override {
    // A status line the map leaves out reads as an idle port's: its pin high.
    uint8_t status = kStatusBitsWithoutPin;
    int values[kPortLines];
    bool pin[kPortLines];
    for (bool& p : pin) p = true;
    for (LineGroup& g : inputs_) {
      if (g.size() == 0) continue;
      if (failed_) return 0;
      if (calls->getValueBulk(&g.bulk, values) < 0) {
        fail("read the status register");
        return 0;
      }
      for (unsigned k = 0; k < g.size(); ++k) {
        int i = g.portLine[k];
        // Undoes only the wiring's inverter, which leaves the level at the printer port's pin; the
        // port's own inverter is applied below.
        pin[i] = (values[k] != 0) != map_.lines[i].inverted;
      }
    }
    // Needed besides the check in the loop, which is not reached when no input group has lines.
    if (failed_) return 0;
    for (int i = firstLineOf(Reg::Status); i < firstLineOf(Reg::Control); ++i) {
      const PortLine& line = kPrinterLines.lines[i];
      // An unmapped line, taken as high, thus reads 1 if the port does not invert it and 0 if it
      // does.
      if (pin[i] != line.invertedAtPin) status |= line.mask();
    }
    return status;
  }
  bool failed() const override { return failed_; }
  bool release(std::string&) override {
    // A null chip_ marks a port already released, so the destructor may follow an explicit
    // release.
    if (!chip_) return true;
    auto give = [](LineGroup& g) {
      if (g.requested) calls->releaseBulk(&g.bulk);
    };
    give(data_);
    give(control_);
    for (LineGroup& g : inputs_) give(g);
    // Closing the chip also frees its line handles, so the groups have to be released before it.
    calls->chipClose(chip_);
    chip_ = nullptr;
    return true;
  }

 private:
  std::string busyText(gpiod_line* line, unsigned number) {
    // The handle holds line information from an earlier look; without the update a user that came
    // since would be missed.
    if (calls->lineUpdate(line) < 0)
      return "cannot read line " + std::to_string(number) + ": " + std::strerror(errno);
    if (!calls->lineIsUsed(line)) return "";
    const char* user = calls->lineConsumer(line);
    // requestGroup() searches for the words " is busy" to tell this text from a read error, so
    // change both together.
    std::string text = "GPIO line " + std::to_string(number) + " is busy";
    if (user && *user) text += std::string(" (used by '") + user + "')";
    return text;
  }

  std::string requestGroup(LineGroup& g, const char* consumer, int type, int flags,
                           uint8_t registerValue) {
    if (g.size() == 0) return "";
    gpiod_line_request_config config = {consumer, type, flags};
    int defaults[kPortLines];
    levels(g, registerValue, defaults);
    if (calls->requestBulk(&g.bulk, &config,
                           type == GPIOD_LINE_REQUEST_DIRECTION_OUTPUT ? defaults : nullptr) < 0) {
      // Saved at once, because the busyText() calls below can overwrite errno.
      int err = errno;
      // Taken since it was looked at: name the user.
      for (unsigned k = 0; k < g.size(); ++k) {
        std::string busy =
            busyText(gpiod_line_bulk_get_line(&g.bulk, k), map_.lines[g.portLine[k]].line);
        // A line that merely cannot be read is passed over, and the request's own error is
        // reported instead.
        if (busy.find(" is busy") != std::string::npos) return busy;
      }
      return std::string("cannot request the lines: ") + std::strerror(err);
    }
    g.requested = true;
    return "";
  }

  void levels(const LineGroup& g, uint8_t registerValue, int* values) const {
    for (unsigned k = 0; k < g.size(); ++k) {
      int i = g.portLine[k];
      // The masked value converts to bool, so a set bit counts as 1 wherever it sits: 0x80 gives
      // true.
      values[k] = lineLevel(i, map_.lines[i], registerValue & kPrinterLines.lines[i].mask());
    }
  }

  void set(LineGroup& g, uint8_t v, const char* access) {
    if (failed_ || g.size() == 0) return;  // a port that failed is left alone
    int values[kPortLines];
    levels(g, v, values);
    if (calls->setValueBulk(&g.bulk, values) < 0) fail(access);
  }

  void fail(const char* access) {
    int err = errno;
    // Set before the report; since writes and reads stop on this flag, a port reports one fault at
    // most.
    failed_ = true;
    reportPortFault({name_.c_str(), access, err});
  }

  std::string name_;
  gpiod_chip* chip_;
  PinMap map_;
  LineGroup data_, control_;
  LineGroup inputs_[std::size(kInputBiases)];  // one request per bias
  bool failed_ = false;
};

}  // namespace

void setGpiodCalls(const GpiodCalls* fake) {
  calls = fake ? fake : &kLibgpiod;
}

const GpiodCalls& gpiodCalls() {
  return *calls;
}

std::unique_ptr<Port> openGpioPort(const std::string& name, const PortOpening& how,
                                   std::string& error) {
  // "gpio:gpiochip0:my.map" gives chip "gpiochip0" and file "my.map"; "gpio:" gives an empty chip
  // name and keeps the built-in map. Only the first colon after the prefix splits, so the file's
  // path may contain others.
  std::string rest = name.substr(name.find(':') + 1);  // after "gpio:"
  size_t colon = rest.find(':');
  std::string chipName = rest.substr(0, colon);
  PinMap map = raspberryPiMap();
  std::string why;
  if (colon != std::string::npos && !loadPinMap(rest.substr(colon + 1), map, why)) {
    error = shownName(name) + ": " + why;
    return nullptr;
  }
  // The map is checked against the board before the chip is opened, so a map that lacks lines is
  // refused without touching hardware.
  if (why = missingLines(map, how.board); !why.empty()) {
    error = shownName(name) + ": " + why;
    return nullptr;
  }
  std::string note;
  gpiod_chip* chip = openGpioChip(chipName, note, why);
  if (!chip) {
    error = shownName(name) + ": " + why;
    return nullptr;
  }
  auto port = std::make_unique<GpioPort>(name, chip, map);
  why = port->checkLines();
  // The program's short name becomes the consumer label, which other programs see as the user of
  // these lines.
  if (why.empty()) why = port->request(program_invocation_short_name, how.board);
  // The port object already owns the chip, so returning here releases any granted lines and closes
  // it.
  if (!why.empty()) {
    error = shownName(name) + ": " + why;
    return nullptr;
  }
  if (how.note) *how.note = note;
  return port;
}

}  // namespace platform
