// What the adapter does with each port line, for the waveform trace.
#include "romtools/common/adapter.h"

namespace romtools {

const platform::PinNames kAdapterPins = {
    {"D0_pin2_bit_select0_data0", "D1_pin3_bit_select1_data1", "D2_pin4_bit_select2_data2",
     "D3_pin5_data3", "D4_pin6_data4", "D5_pin7_address_step_data5", "D6_pin8_address_reset_data6",
     "D7_pin9_data7"},
    {"S3_pin15_unused", "S4_pin13_unused", "S5_pin12_unused", "S6_pin10_ACK_memory_bit",
     "S7_pin11_unused"},
    {"C0_pin1_STROBE_program_pulse", "C1_pin14_unused", "C2_pin16_unused", "C3_pin17_unused"},
};

}  // namespace romtools
