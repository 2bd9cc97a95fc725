#include "platform/port/ftdi_pins.h"

namespace platform {

const PortPinMap kFtdiDefaultPins = {
    {{8, false},
     {9, false},
     {10, false},
     {11, false},
     {12, false},
     {13, false},
     {14, false},
     {15, false}},
    {{-1, false}, {-1, false}, {-1, false}, {5, false}, {6, true}},  // S6 ACK, S7 BUSY
    {{4, true}, {-1, false}, {-1, false}, {-1, false}},              // C0 STROBE
};

}  // namespace platform
