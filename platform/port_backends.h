// Back ends for real parallel ports.
#pragma once

#include <memory>
#include <string>

#include "platform/port.h"

namespace platform {

// Linux ppdev: open, PPCLAIM; PPRELEASE and close when destroyed.
std::unique_ptr<Port> openPpdevPort(const std::string& path, std::string& error);

// "io:0x378": ioperm on base..base+2 and inb/outb (x86, root only).
std::unique_ptr<Port> openDirectIoPort(const std::string& name, std::string& error);

}  // namespace platform
