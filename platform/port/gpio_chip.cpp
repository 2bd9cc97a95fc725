#include "platform/port/gpio_chip.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files/quoted_name.h"
#include "platform/port/port_gpio.h"

namespace platform {

namespace {

// True when the file behind `fd` (opened with O_PATH) is a GPIO chip's
// character device; false with errno set (ENODEV: a file of another kind).
bool isGpioDevice(int fd) {
  const GpiodCalls& c = gpiodCalls();
  struct stat st;
  if (c.fstat(fd, &st) < 0) return false;
  errno = ENODEV;
  if (!S_ISCHR(st.st_mode)) return false;
  std::string link = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                     std::to_string(minor(st.st_rdev)) + "/subsystem";
  char target[256];
  ssize_t n = c.readLink(link.c_str(), target, sizeof target);
  errno = ENODEV;
  if (n <= 0 || size_t(n) >= sizeof target) return false;
  std::string_view to(target, size_t(n));
  return to.substr(to.rfind('/') + 1) == "gpio";
}

// The chip at `path`, opened once it is known to be one; nullptr with errno.
gpiod_chip* openChipAt(const std::string& path) {
  const GpiodCalls& c = gpiodCalls();
  int probe = c.openPath(path.c_str());
  if (probe < 0) return nullptr;
  gpiod_chip* chip = nullptr;
  if (isGpioDevice(probe)) {
    // The file just looked at, not the path again: it cannot be swapped.
    std::string self = "/proc/self/fd/" + std::to_string(probe);
    chip = c.chipOpen(self.c_str());
  }
  int err = errno;
  c.closeFd(probe);
  errno = err;
  return chip;
}

// A chip as gpiodetect lists it: "gpiochip0 [pinctrl-bcm2835] (54 lines)".
std::string described(gpiod_chip* chip) {
  const GpiodCalls& c = gpiodCalls();
  return shownName(c.chipName(chip)) + " [" + shownName(c.chipLabel(chip)) + "] (" +
         std::to_string(c.chipNumLines(chip)) + " lines)";
}

bool isPiHeader(const char* label) {
  for (const char* l : kPiHeaderLabels)
    if (std::strcmp(label, l) == 0) return true;
  return false;
}

// The first chip in /dev that `wanted` takes, opened; nullptr with errno
// ENOENT when none does (or the error of a chip that could not be opened).
// `listed` gets every chip as gpiodetect lists it.
template <typename Wanted>
gpiod_chip* findChip(Wanted wanted, std::vector<std::string>& listed) {
  const GpiodCalls& c = gpiodCalls();
  int err = ENOENT;
  for (const std::string& node : c.chipNodes()) {
    gpiod_chip* chip = openChipAt("/dev/" + node);
    if (!chip) {
      if (err == ENOENT) err = errno;
      listed.push_back(shownName(node) + " (" + std::strerror(errno) + ")");
      continue;
    }
    listed.push_back(described(chip));
    if (wanted(chip)) return chip;
    c.chipClose(chip);
  }
  errno = err;
  return nullptr;
}

std::string piHeaderLabels() {
  std::string text;
  for (size_t i = 0; i < std::size(kPiHeaderLabels); ++i)
    text += std::string(i == 0                                ? ""
                        : i + 1 == std::size(kPiHeaderLabels) ? " or "
                                                              : ", ") +
            kPiHeaderLabels[i];
  return text;
}

gpiod_chip* openPiHeader(std::string& note, std::string& error) {
  std::vector<std::string> listed;
  gpiod_chip* chip =
      findChip([](gpiod_chip* c) { return isPiHeader(gpiodCalls().chipLabel(c)); }, listed);
  if (chip) {
    note = "gpio: took " + described(chip) + ", the Raspberry Pi's 40-pin header";
    return chip;
  }
  error = "no chip of a Raspberry Pi's 40-pin header (labelled " + piHeaderLabels() + "); ";
  if (listed.empty()) return error += "there is no GPIO chip", nullptr;
  error += "the chips:";
  for (size_t i = 0; i < listed.size(); ++i) error += (i ? ", " : " ") + listed[i];
  error += "; name one as gpio:CHIP";
  return nullptr;
}

bool allDigits(const std::string& s) {
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return !s.empty() && s.size() < 10;
}

}  // namespace

gpiod_chip* openGpioChip(const std::string& field, std::string& note, std::string& error) {
  if (field.empty()) return openPiHeader(note, error);
  gpiod_chip* chip = nullptr;
  if (allDigits(field)) {
    chip = openChipAt("/dev/gpiochip" + field);
  } else if (field.find('/') != std::string::npos) {
    chip = openChipAt(field);
  } else {
    chip = openChipAt("/dev/" + field);
    if (!chip && errno == ENOENT) {
      std::vector<std::string> listed;
      chip = findChip([&](gpiod_chip* c) { return field == gpiodCalls().chipLabel(c); }, listed);
    }
  }
  if (!chip) error = errno == ENODEV ? "not a GPIO chip" : std::strerror(errno);
  return chip;
}

}  // namespace platform
