##
## This file is part of the rombench kit.
##
## This program is free software: you can redistribute it and/or modify
## it under the terms of the GNU General Public License as published by
## the Free Software Foundation, either version 3 of the License, or
## (at your option) any later version.
##

import sigrokdecode as srd

from .port_lines import PortLines

'''
OUTPUT_PYTHON format:

Packet:
[<ptype>, <pdata>]

<ptype>, <pdata>:
 - 'BYTE', [<address>, <value>]                  a byte read
 - 'PROGRAM', [<address>, <value>, <seconds>]    a byte programmed, the pulse length
'''

RESET_VALUE = 0x40    # read configuration: address counter to 0
ADVANCE_VALUE = 0x20  # read configuration: next address
SETTLE_TIME = 25e-3   # ACK shows the selected bit 25 ms after the select
MIN_PULSE = 5e-3      # shorter pulses do not program
UNKNOWN, READ, PROGRAM = range(3)
ACK, STROBE = 8, 9    # channel numbers


class Ann:
    RESET, STEP, SELECT, DATA, OTHER, BIT, PULSE, BYTE, PROGRAMMED, WARNING = range(10)


class Decoder(PortLines, srd.Decoder):
    api_version = 3
    id = 'rombench_adapter'
    name = 'rombench adapter'
    longname = 'EPROM bench adapter'
    desc = 'Reading and programming of an EPROM on the bench adapter of a PC parallel port.'
    license = 'gplv3+'
    inputs = ['logic']
    outputs = ['rombench_adapter']  # the Python output, for stacked decoders
    tags = ['Memory']
    channels = tuple(
        {'id': 'd%d' % i, 'name': 'D%d' % i, 'desc': 'Pin %d: %s' % (i + 2, use)}
        for i, use in enumerate(['bit select 0, data 0', 'bit select 1, data 1',
                                 'bit select 2, data 2', 'data 3', 'data 4',
                                 'address step, data 5', 'address reset, data 6',
                                 'data 7'])) + (
        {'id': 'ack', 'name': 'ACK', 'desc': 'Pin 10: the selected bit of the memory'},
    )
    optional_channels = (
        {'id': 'strobe', 'name': 'STROBE', 'desc': 'Pin 1: programming pulse'},
    )
    options = (
        {'id': 'levels', 'desc': 'STROBE as the pin shows it, or as the control '
            'register holds it (the kit\'s dumps)', 'default': 'pin',
            'values': ('pin', 'register')},
    )
    annotations = (
        ('reset', 'Address reset'),
        ('step', 'Address step'),
        ('select', 'Bit select'),
        ('data', 'Data to program'),
        ('other', 'Other write'),
        ('bit', 'Bit read'),
        ('pulse', 'Programming pulse'),
        ('byte', 'Byte read'),
        ('programmed', 'Byte programmed'),
        ('warning', 'Warning'),
    )
    annotation_rows = (
        ('writes', 'Writes', (Ann.RESET, Ann.STEP, Ann.SELECT, Ann.DATA, Ann.OTHER)),
        ('bits', 'Bits', (Ann.BIT,)),
        ('pulses', 'Pulses', (Ann.PULSE,)),
        ('bytes', 'Bytes', (Ann.BYTE, Ann.PROGRAMMED)),
        ('warnings', 'Warnings', (Ann.WARNING,)),
    )
    warning = Ann.WARNING
    slack = 1e-6  # the kit's dumps give times to the microsecond
    binary = (
        ('image', 'Memory image read or programmed'),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.samplerate = None
        self.config = UNKNOWN
        self.data = 0
        self.data_ss = 0
        self.ack = 0
        self.address = 0
        self.bits = {}
        self.byte_ss = 0
        self.pulse = False
        self.pulse_ss = 0
        self.pulse_and = 0xFF
        self.pulsed = False     # the data on the lines had a pulse
        self.unpulsed = False   # a data write that no pulse has followed yet
        self.new_memory = False
        self.image_size = 0

    def image(self, ss, es, address, value):
        # One image: each address as first read or programmed.
        if address == self.image_size:
            self.put(ss, es, self.out_binary, [0, bytes([value])])
            self.image_size += 1

    def end_byte(self, n):
        bits = self.bits
        if not bits:
            return
        self.bits = {}
        if len(bits) != 8:
            self.warn(self.byte_ss, n, 'Byte of %d bit reads at address 0x%04X: eight needed'
                      % (len(bits), self.address))
            return
        value = sum(bit << b for b, bit in bits.items())
        self.ann(self.byte_ss, n, Ann.BYTE,
                 ['0x%04X = 0x%02X' % (self.address, value), '0x%02X' % value])
        self.put(self.byte_ss, n, self.out_python, ['BYTE', [self.address, value]])
        self.image(self.byte_ss, n, self.address, value)

    def end_read_write(self, u, ss, n, ack):
        # What the value written at ss did, once the next write ends it.
        if self.config != READ:
            self.ann(ss, n, Ann.OTHER, ['Data 0x%02X' % u, '0x%02X' % u])
        elif u <= 7:
            self.ann(ss, n, Ann.SELECT, ['Bit select %d' % u, 'Select %d' % u, '%d' % u])
            self.ann(ss, n, Ann.BIT, ['Bit %d = %d' % (u, ack), '%d' % ack])
            self.bits[u] = ack
            if self.shorter_than(ss, n, SETTLE_TIME):
                self.warn(ss, n, 'Bit %d read within %s of its select: the settle time is 25 ms'
                          % (u, self.duration(n - ss)))
        elif u == RESET_VALUE:
            self.ann(ss, n, Ann.RESET, ['Address reset', 'Reset', 'R'])
        elif u == ADVANCE_VALUE:
            self.ann(ss, n, Ann.STEP, ['Address step to 0x%04X' % self.address, 'Step', 'S'])
        else:
            self.ann(ss, n, Ann.OTHER, ['Data 0x%02X' % u, '0x%02X' % u])
            self.warn(ss, n, 'Data 0x%02X is no command of the read configuration' % u)

    def data_write(self, n, v, ack):
        u, ss = self.data, self.data_ss
        self.data, self.data_ss = v, n
        if self.config == PROGRAM:
            if self.pulsed:
                self.ann(ss, n, Ann.DATA, ['Data 0x%02X' % u, '0x%02X' % u])
            else:
                self.ann(ss, n, Ann.DATA, ['Data 0x%02X, no pulse: next pulse at address 0'
                                           % u, '0x%02X, no pulse' % u, '0x%02X' % u])
            self.pulsed = self.pulse
            if self.pulse:
                self.pulse_and &= v  # every value on the lines during the pulse is burnt in
                if v != 0xFF:
                    self.warn(n, n, 'Data 0x%02X written while the pulse is on' % v)
                return
            # Lines written twice without a pulse: the operator swapped the memory.
            if self.unpulsed:
                self.new_memory = True
            self.unpulsed = True
            return
        self.end_read_write(u, ss, n, ack)
        self.begin_read_write(v, n)

    def begin_read_write(self, v, n):
        if v == RESET_VALUE:
            self.end_byte(n)
            self.config = READ
            self.address = 0
        elif self.config != READ:
            return
        elif v == ADVANCE_VALUE:
            self.end_byte(n)
            self.address += 1
        elif v <= 7 and not self.bits:
            self.byte_ss = n

    def strobe_edge(self, n, on):
        self.pulse = on
        if on:
            if self.config != PROGRAM:
                # The switch was on programming all along.
                self.config = PROGRAM
                self.address = 0
                self.bits = {}
                self.unpulsed = self.new_memory = False
            if self.new_memory:
                self.address = 0
                self.new_memory = False
            self.pulse_ss = n
            self.pulse_and = self.data
            self.pulsed = True
            self.unpulsed = False
            return
        if self.config != PROGRAM:
            return
        ss, value, address = self.pulse_ss, self.pulse_and, self.address
        length = self.duration(n - ss)
        self.ann(ss, n, Ann.PULSE, ['Pulse %s, data 0x%02X' % (length, value),
                                    'Pulse %s' % length, 'P'])
        if self.shorter_than(ss, n, MIN_PULSE):
            self.warn(ss, n, 'Pulse of %s at address 0x%04X: at least 5 ms needed'
                      % (length, address))
            self.ann(ss, n, Ann.PROGRAMMED, ['0x%04X = 0x%02X, pulse too short'
                                             % (address, value), '0x%02X' % value])
        else:
            self.ann(ss, n, Ann.PROGRAMMED, ['0x%04X = 0x%02X' % (address, value),
                                             '0x%02X' % value])
        seconds = (n - ss) / self.samplerate if self.samplerate else None
        self.put(ss, n, self.out_python, ['PROGRAM', [address, value, seconds]])
        self.image(ss, n, address, value)
        self.address = address + 1

    def decode(self):
        has_strobe = self.has_channel(STROBE)
        watched = [STROBE] if has_strobe else []
        if not self.register_levels:
            # On the cable ACK counts as it was before the next write; in a
            # dump it shows the value read, which comes before that write.
            watched.append(ACK)
        conds = [{i: 'e'} for i in list(range(8)) + watched]
        # D3, D4 and D7 do nothing in the read configuration: fewer lines to
        # watch make a long read decode faster.
        read_conds = [{i: 'e'} for i in [0, 1, 2, 5, 6] + watched]
        off = 0 if self.register_levels else 1  # STROBE is low at the pin while on
        pins = self.wait()
        self.data = (pins[0] | pins[1] << 1 | pins[2] << 2 | pins[3] << 3 | pins[4] << 4 |
                     pins[5] << 5 | pins[6] << 6 | pins[7] << 7)
        self.ack = pins[ACK]
        self.pulse = has_strobe and pins[STROBE] != off
        self.begin_read_write(self.data, 0)
        wait = self.wait
        while True:
            pins = wait(read_conds if self.config == READ else conds)
            n = self.samplenum
            v = (pins[0] | pins[1] << 1 | pins[2] << 2 | pins[3] << 3 | pins[4] << 4 |
                 pins[5] << 5 | pins[6] << 6 | pins[7] << 7)
            if v != self.data:
                self.data_write(n, v, pins[ACK] if self.register_levels else self.ack)
            if has_strobe:
                on = pins[STROBE] != off
                if on != self.pulse:
                    self.strobe_edge(n, on)
            self.ack = pins[ACK]
