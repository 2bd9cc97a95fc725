##
## This file is part of the rombench kit.
##
## This program is free software: you can redistribute it and/or modify
## it under the terms of the GNU General Public License as published by
## the Free Software Foundation, either version 3 of the License, or
## (at your option) any later version.
##

'''
The EPROM bench adapter of romread, romcomp, romblank and romprog on a PC
parallel port: D0-D7 (pins 2-9), ACK (pin 10) and STROBE (pin 1); without
STROBE the decoder takes the traffic for the read configuration.

Read configuration: a write of 0x40 sets the adapter's address to 0, a write
of 0x20 steps it, a bit select 0-7 makes ACK show that data bit of the memory
25 ms later; the decoder shows each write, the bit read on ACK before the
next write, and the byte assembled from the eight bit reads of an address.
Programming configuration (from the first pulse on): the data lines hold the
byte, the pulse on STROBE programs it; the decoder shows each pulse with its
data and length and the byte programmed at each address (a data write that
no pulse follows before the next one starts a new memory at address 0).

Warnings: a bit read before the 25 ms settle time (the next write came
sooner), a pulse shorter than 5 ms, data written while the pulse is on (other
than the 0xFF that ends each pulse), an address step after another number of
bit reads than eight, a read-configuration write that is no adapter command.

The binary output 'image' is the memory read or programmed, one byte per
address from 0, each address as first read or programmed in the capture.

Option 'levels': 'pin' for a capture on the cable (STROBE low while the pulse
is on), 'register' for the kit's own dumps (each line as the register bit the
program wrote or read: STROBE high while the pulse is on).
'''

from .pd import Decoder
