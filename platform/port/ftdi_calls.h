// The libftdi (and libusb) calls the FTDI back end makes, as one table, so
// that tests can fake the lowest layer and run the real back end above it.
#pragma once

#include <libftdi1/ftdi.h>
#include <libusb.h>

namespace platform {

struct FtdiCalls {
  ftdi_context* (*newContext)();
  void (*freeContext)(ftdi_context*);
  int (*setInterface)(ftdi_context*, ftdi_interface);
  int (*findAll)(ftdi_context*, ftdi_device_list**, int vid, int pid);
  void (*listFree)(ftdi_device_list**);
  int (*deviceDescriptor)(libusb_device*, libusb_device_descriptor*);
  int (*strings)(ftdi_context*, libusb_device*, char* manufacturer, int, char* description, int,
                 char* serial, int);
  int (*openDevice)(ftdi_context*, libusb_device*);
  int (*reset)(ftdi_context*);
  int (*setLatencyTimer)(ftdi_context*, unsigned char ms);
  int (*setBitmode)(ftdi_context*, unsigned char mask, unsigned char mode);
  int (*purge)(ftdi_context*);
  int (*setWriteChunk)(ftdi_context*, unsigned int bytes);
  ftdi_transfer_control* (*writeSubmit)(ftdi_context*, unsigned char* buf, int size);
  int (*transferDone)(ftdi_transfer_control*);
  int (*readData)(ftdi_context*, unsigned char* buf, int size);
  int (*close)(ftdi_context*);
  const char* (*errorString)(ftdi_context*);
};

// nullptr restores libftdi's own calls.
void setFtdiCalls(const FtdiCalls* calls);

}  // namespace platform
