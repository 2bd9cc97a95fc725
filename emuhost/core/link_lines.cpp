// What the emulator link does with each port line, for the waveform trace.
#include "emuhost/core/download.h"

namespace smk {

const platform::PinNames kLinkPins = {
    {"D0_pin2_serial_data", "D1_pin3_shift_clock_A16", "D2_pin4_location_strobe",
     "D3_pin5_probe_start_A15", "D4_pin6_high", "D5_pin7_high", "D6_pin8_high", "D7_pin9_high"},
    {"S3_pin15_unused", "S4_pin13_unused", "S5_pin12_unused", "S6_pin10_unused",
     "S7_pin11_BUSY_answer"},
    {"C0_pin1_unused", "C1_pin14_unused", "C2_pin16_unused", "C3_pin17_unused"},
};

}  // namespace smk
