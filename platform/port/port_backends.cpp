#include "platform/port/port_backends.h"

#include <cstring>
#include <iterator>

namespace platform {

namespace {

// A back end that needs a library keeps its row in every build: where the
// library is missing, a stand-in of its open function refuses the name with
// the reason (port_gpio_none.cpp, port_ftdi_none.cpp).
const PortBackend kBackends[] = {
    // prefix, form, help, simulated, open
    {"", "/dev/parportN", "Linux ppdev: PPCLAIM, raw register values", false, openPpdevPort},
    {"io:", "io:0xBASE", "x86 direct I/O with ioperm (needs root)", false, openDirectIoPort},
    {"gpio:", "gpio:[CHIP][:MAPFILE]", "Linux GPIO lines through libgpiod, by a pin map", false,
     openGpioPort},
    {"ftdi:", "ftdi:[ID][:MAPFILE]", "an FT232H or FT2232H on USB (libftdi, MPSSE), by a pin map",
     false, openFtdiPort},
    {"sim:", "sim:FILE", "a simulated board in the same process", true, openSimulatedPort},
};

}  // namespace

std::span<const PortBackend> portBackends() {
  return kBackends;
}

const PortBackend& portBackendFor(const std::string& name) {
  const PortBackend* any = nullptr;
  for (const PortBackend& b : kBackends) {
    if (!*b.prefix)
      any = &b;
    else if (name.starts_with(b.prefix))
      return b;
  }
  return *any;
}

std::string simulatedFile(const std::string& name) {
  const PortBackend& b = portBackendFor(name);
  return b.simulated ? name.substr(std::strlen(b.prefix)) : "";
}

std::unique_ptr<Port> openPort(const std::string& name, const PortOpening& how,
                               std::string& error) {
  return portBackendFor(name).open(name, how, error);
}

std::string portFormsText() {
  std::string text;
  size_t n = std::size(kBackends);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += i + 1 == n ? " or " : ", ";
    text += kBackends[i].form;
  }
  return text;
}

}  // namespace platform
