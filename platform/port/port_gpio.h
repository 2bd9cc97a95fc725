// The Linux GPIO back end ("gpio:[CHIP][:MAPFILE]") on libgpiod (the v1
// API): the port lines on the chip's lines by a pin map, which must give
// every line the board uses; of those, the data and control lines as
// outputs, the status lines as inputs, all requested at open under the
// program's name (a line another program holds is refused, never taken).
// The chip is found as gpio_chip.h says. A register access is one bulk set
// or get; every libgpiod call is checked (a failure goes to reportPortFault).
#pragma once

#include <gpiod.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/port/port_backends.h"

namespace platform {

// The calls the back end makes, for tests that fake the lowest layer: the
// system's, to look at a chip's device before libgpiod opens it, and
// libgpiod's. The fake's chips and lines are its own objects behind the
// pointers.
struct GpiodCalls {
  int (*openPath)(const char* path);  // open(path, O_PATH | O_CLOEXEC): opens no device
  int (*fstat)(int fd, struct stat* st);
  ssize_t (*readLink)(const char* path, char* buf, size_t size);
  int (*closeFd)(int fd);
  std::vector<std::string> (*chipNodes)();  // the names in /dev that begin with "gpiochip"
  gpiod_chip* (*chipOpen)(const char* path);
  void (*chipClose)(gpiod_chip* chip);
  const char* (*chipName)(gpiod_chip* chip);
  const char* (*chipLabel)(gpiod_chip* chip);
  unsigned (*chipNumLines)(gpiod_chip* chip);
  gpiod_line* (*chipGetLine)(gpiod_chip* chip, unsigned offset);
  int (*lineUpdate)(gpiod_line* line);
  bool (*lineIsUsed)(gpiod_line* line);
  const char* (*lineConsumer)(gpiod_line* line);
  int (*requestBulk)(gpiod_line_bulk* bulk, const gpiod_line_request_config* config,
                     const int* defaults);
  void (*releaseBulk)(gpiod_line_bulk* bulk);
  int (*setValueBulk)(gpiod_line_bulk* bulk, const int* values);
  int (*getValueBulk)(gpiod_line_bulk* bulk, int* values);
};
// nullptr restores libgpiod's own.
void setGpiodCalls(const GpiodCalls* calls);
const GpiodCalls& gpiodCalls();

// Register value of the lines an output register starts with at open: data
// lines low, no control line active.
constexpr uint8_t kGpioDataAtOpen = 0x00;
constexpr uint8_t kGpioControlAtOpen = 0x00;
// Status bits 0..2 have no pin; they read 1, as an idle port's do.
constexpr uint8_t kStatusBitsWithoutPin = 0x07;

}  // namespace platform
