// The table of port back ends: one row per kind of port name. A back end is
// its own file with its open function, and one row here and in
// port_backends.cpp; a back end that needs a library is built, and listed,
// only when the library is found (its row under #if).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "platform/port/clock.h"
#include "platform/port/port.h"
#include "platform/port/port_lines.h"

namespace platform {

// What a back end is given besides the port's name.
struct PortOpening {
  Clock& clock;                     // the clock of the run
  const DeviceFactory& simFactory;  // the program's simulated board, for sim:FILE
  const BoardLines& board;          // the board on the port: a back end with pins of
                                    // its own maps these lines to them
  std::string* note = nullptr;      // where a back end says what it chose for the name
                                    // (the chip gpio: took), "" for nothing; the program
                                    // shows it on standard error
};

// Opens the port; nullptr with `error` ("name: reason") when it cannot be
// opened or claimed.
using PortOpen = std::unique_ptr<Port> (*)(const std::string& name, const PortOpening& how,
                                           std::string& error);

struct PortBackend {
  const char* prefix;  // what the name begins with; "" for any other name (a device path)
  const char* form;    // the name's form in help texts, e.g. "sim:FILE"
  const char* help;    // one line: what it is
  bool simulated;      // a board in the process, on the virtual clock
  PortOpen open;
};

// Every back end built, in the order the help texts and the manual list them.
std::span<const PortBackend> portBackends();

// The back end of a port name: the row whose prefix the name begins with,
// else the one without a prefix.
const PortBackend& portBackendFor(const std::string& name);

// The memory file of a simulated port ("sim:FILE"), "" for a port of the
// hardware.
std::string simulatedFile(const std::string& name);

// Opens a port by name, through its back end.
std::unique_ptr<Port> openPort(const std::string& name, const PortOpening& how, std::string& error);

// The forms of all port names, for a help text: "/dev/parportN, io:0xBASE or
// sim:FILE".
std::string portFormsText();

// Linux ppdev: open, PPCLAIM; every register access is checked (a failure
// goes to reportPortFault); PPRELEASE and close at release() or when
// destroyed.
std::unique_ptr<Port> openPpdevPort(const std::string& path, const PortOpening& how,
                                    std::string& error);
// The ioctl the ppdev back end calls, for tests that fake the lowest layer;
// nullptr restores the system's.
using PpdevIoctl = int (*)(int fd, unsigned long request, void* arg);
void setPpdevIoctl(PpdevIoctl fn);

// "io:0x378": ioperm on base..base+2 and inb/outb (x86, root only).
std::unique_ptr<Port> openDirectIoPort(const std::string& name, const PortOpening& how,
                                       std::string& error);

// "gpio:[CHIP][:MAPFILE]": Linux GPIO lines through libgpiod (port_gpio.h); a
// build without libgpiod refuses the name with the reason.
std::unique_ptr<Port> openGpioPort(const std::string& name, const PortOpening& how,
                                   std::string& error);

// "sim:FILE": the program's simulated board, made by how.simFactory.
std::unique_ptr<Port> openSimulatedPort(const std::string& name, const PortOpening& how,
                                        std::string& error);

// "ftdi:", "ftdi:SERIAL", "ftdi:VID:PID[:SERIAL][:INTERFACE]", each with an
// optional ":MAPFILE": an FT232H or FT2232H through libftdi in MPSSE mode,
// the port's lines on its GPIO pins (port_ftdi.cpp); built only with libftdi.
std::unique_ptr<Port> openFtdiPort(const std::string& name, const PortOpening& how,
                                   std::string& error);

}  // namespace platform
