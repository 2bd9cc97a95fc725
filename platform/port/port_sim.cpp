#include "platform/files/quoted_name.h"
#include "platform/port/port_backends.h"

namespace platform {

std::unique_ptr<Port> openSimulatedPort(const std::string& name, const PortOpening& how,
                                        std::string& error) {
  if (!how.simFactory) {
    error = shownName(name) + ": no simulated device for this program";
    return nullptr;
  }
  std::string why;
  auto device = how.simFactory(name.substr(name.find(':') + 1), why);
  if (!device) {
    error = shownName(name) + ": " + why;
    return nullptr;
  }
  return std::make_unique<SimPort>(std::move(device), how.clock);
}

}  // namespace platform
