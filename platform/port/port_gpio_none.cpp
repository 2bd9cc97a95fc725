// A build without libgpiod: a gpio: port is refused with the reason.
#include "platform/files/quoted_name.h"
#include "platform/port/port_backends.h"

namespace platform {

std::unique_ptr<Port> openGpioPort(const std::string& name, const PortOpening&,
                                   std::string& error) {
  error = shownName(name) + ": this build has no GPIO back end (built without libgpiod)";
  return nullptr;
}

}  // namespace platform
