// The Linux GPIO back end ("gpio:CHIP" or "gpio:CHIP:MAPFILE") on libgpiod
// (the v1 API): the port lines on the chip's lines by a pin map; of the lines
// the board uses, the data and control lines as outputs, the status lines as
// inputs, all requested at open under the program's name (a line another
// program holds is refused, never taken). A register access is one bulk set or get; every
// libgpiod call is checked (a failure goes to reportPortFault).
#pragma once

#include <gpiod.h>

#include "platform/port/port_backends.h"

namespace platform {

// The libgpiod calls the back end makes, for tests that fake the lowest
// layer. The fake's chips and lines are its own objects behind the pointers.
struct GpiodCalls {
  gpiod_chip* (*chipOpenLookup)(const char* descr);
  void (*chipClose)(gpiod_chip* chip);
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

// Register value of the lines an output register starts with at open: data
// lines low, no control line active.
constexpr uint8_t kGpioDataAtOpen = 0x00;
constexpr uint8_t kGpioControlAtOpen = 0x00;
// Status bits 0..2 have no pin; they read 1, as an idle port's do.
constexpr uint8_t kStatusBitsWithoutPin = 0x07;

}  // namespace platform
