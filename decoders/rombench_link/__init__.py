##
## This file is part of the rombench kit.
##
## This program is free software: you can redistribute it and/or modify
## it under the terms of the GNU General Public License as published by
## the Free Software Foundation, either version 3 of the License, or
## (at your option) any later version.
##

'''
The link between SMK and the Sablemark ROM emulator on a PC parallel port:
D0 (pin 2) serial data, D1 (pin 3) shift clock and A16, D2 (pin 4) location
strobe, D3 (pin 5) probe/start line and A15; the emulator answers on BUSY
(pin 11). D4-D7 (pins 6-9) stay high.

The decoder shows the probe (the pattern shifted in, the answer on BUSY),
the start sequence, the skip pulses, every serial byte or 16-bit word with
its number of clock falls, every location strobe with its address (A16, A15
and the emulator's 15-bit location counter) and the value stored there. It
warns of writes closer than 2.5 us and of a strobe after another number of
clock falls than 9 (a byte) or 17 (a word), and of D4-D7 low (when those
optional channels are given).

The binary output 'memory' is the emulator's memory after a load, in the
layout of the simulated emulator's memory file: 131,072 locations, one byte
each after an 8-bit load, two bytes each (the byte sent second first) after
a 16-bit load; locations not loaded read 0xFF.

Option 'levels': 'pin' for a capture on the cable (BUSY as the pin shows it),
'register' for the kit's own dumps (BUSY as the status register reads it,
inverted by the port). A dump gives its times to the microsecond, so with
'register' writes shown 2 us apart may have been 2.5 us apart and are not
warned of; 1 us is.

A dump of several printer ports (SMK_PORTS=idle,sim:FILE, say) has each
port's wires under names that begin with the port: lpt2_D0_pin2_serial_data
and so on. Map the channels to the wires of the port that had the download;
the lines of a port that only had a probe give no memory (an empty output).
'''

from .pd import Decoder
