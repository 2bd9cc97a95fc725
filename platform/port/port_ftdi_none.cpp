// A build without libftdi1: an ftdi: port is refused with the reason.
#include "platform/port/port_backends.h"

namespace platform {

std::unique_ptr<Port> openFtdiPort(const std::string& name, const PortOpening&,
                                   std::string& error) {
  error = name + ": this build has no FTDI back end (built without libftdi1)";
  return nullptr;
}

}  // namespace platform
