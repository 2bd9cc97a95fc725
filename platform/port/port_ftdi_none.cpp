// The build without libftdi: an FTDI port name is refused.
#include "platform/port/port_backends.h"

namespace platform {

std::unique_ptr<Port> openFtdiPort(const std::string& name, std::string& error) {
  error = name + ": this build has no FTDI support (libftdi1 was not installed)";
  return nullptr;
}

}  // namespace platform
