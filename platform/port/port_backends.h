// Back ends for real parallel ports.
#pragma once

#include <memory>
#include <string>

#include "platform/port/port.h"

namespace platform {

// Linux ppdev: open, PPCLAIM; every register access is checked (a failure
// goes to reportPortFault); PPRELEASE and close at release() or when
// destroyed.
std::unique_ptr<Port> openPpdevPort(const std::string& path, std::string& error);
// The ioctl the ppdev back end calls, for tests that fake the lowest layer;
// nullptr restores the system's.
using PpdevIoctl = int (*)(int fd, unsigned long request, void* arg);
void setPpdevIoctl(PpdevIoctl fn);

// "io:0x378": ioperm on base..base+2 and inb/outb (x86, root only).
std::unique_ptr<Port> openDirectIoPort(const std::string& name, std::string& error);

// "ftdi:", "ftdi:SERIAL", "ftdi:VID:PID[:SERIAL][:INTERFACE]": an FT232H or
// FT2232H through libftdi in MPSSE mode, the port's lines on its GPIO pins.
// Without libftdi in the build every name is refused with a message.
std::unique_ptr<Port> openFtdiPort(const std::string& name, std::string& error);

}  // namespace platform
