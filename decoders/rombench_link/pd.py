##
## This file is part of the rombench kit.
##
## This program is free software: you can redistribute it and/or modify
## it under the terms of the GNU General Public License as published by
## the Free Software Foundation, either version 3 of the License, or
## (at your option) any later version.
##

import sigrokdecode as srd

# The helpers shared by the kit's two decoders live with the adapter's.
from rombench_adapter.port_lines import PortLines

'''
OUTPUT_PYTHON format:

Packet:
[<ptype>, <pdata>]

<ptype>, <pdata>:
 - 'PROBE', [<pattern>, <answer>, <answered>]
 - 'START', None
 - 'SKIP', [<pulses>, <counter>]       a run of skip pulses, the counter after it
 - 'LOCATION', [<location>, <value>, <bits>]   <bits> is 8 or 16
 - 'MEMORY', <bytes>                   the memory after a load (see 'memory')
'''

LOCATIONS = 0x20000
COUNTER_MASK = 0x7FFF    # the emulator's own location counter: A0-A14
MIN_SPACING = 2.5e-6     # every write is followed by a wait of 2.5 us
START_HOLD = 1e-3        # the start level is held for ticks, a strobe passes it
D0, D1, D2, D3 = 1, 2, 4, 8
START_LEVEL = D3         # D3 high, D2-D0 low
END_LEVEL = 0xF          # the host ends a load with all lines high


class Ann:
    PROBE_BIT, PROBE, START, SKIP, SKIPS, BIT, WORD, STROBE, LOCATION, END, \
        WARNING = range(11)


# Made once: a download has two million bits and thousands of skip pulses.
BIT_ANN = ([Ann.BIT, ['0']], [Ann.BIT, ['1']])
SKIP_ANN = [Ann.SKIP, ['Skip', 'S']]


class Decoder(PortLines, srd.Decoder):
    api_version = 3
    id = 'rombench_link'
    name = 'rombench link'
    longname = 'Sablemark ROM emulator link'
    desc = 'SMK download to the ROM emulator on a PC parallel port.'
    license = 'gplv3+'
    inputs = ['logic']
    outputs = ['rombench_link']  # the Python output, for stacked decoders
    tags = ['Embedded/industrial', 'Memory']
    channels = (
        {'id': 'd0', 'name': 'D0', 'desc': 'Pin 2: serial data'},
        {'id': 'd1', 'name': 'D1', 'desc': 'Pin 3: shift clock, A16'},
        {'id': 'd2', 'name': 'D2', 'desc': 'Pin 4: location strobe'},
        {'id': 'd3', 'name': 'D3', 'desc': 'Pin 5: probe and start line, A15'},
        {'id': 'busy', 'name': 'BUSY', 'desc': 'Pin 11: the emulator\'s answer'},
    )
    optional_channels = tuple(
        {'id': 'd%d' % i, 'name': 'D%d' % i, 'desc': 'Pin %d: always high' % (i + 2)}
        for i in range(4, 8))
    options = (
        {'id': 'levels', 'desc': 'BUSY as the pin shows it, or as the status '
            'register reads it (the kit\'s dumps)', 'default': 'pin',
            'values': ('pin', 'register')},
    )
    annotations = (
        ('probe-bit', 'Probe clock'),
        ('probe', 'Probe'),
        ('start', 'Start sequence'),
        ('skip', 'Skip pulse'),
        ('skips', 'Skip pulses'),
        ('bit', 'Serial bit'),
        ('word', 'Serial byte or word'),
        ('strobe', 'Location strobe'),
        ('location', 'Location'),
        ('end', 'End of load'),
        ('warning', 'Warning'),
    )
    annotation_rows = (
        ('bits', 'Bits', (Ann.PROBE_BIT, Ann.SKIP, Ann.BIT)),
        ('fields', 'Fields', (Ann.PROBE, Ann.START, Ann.SKIPS, Ann.WORD,
                              Ann.STROBE, Ann.END)),
        ('locations', 'Locations', (Ann.LOCATION,)),
        ('warnings', 'Warnings', (Ann.WARNING,)),
    )
    warning = Ann.WARNING
    binary = (
        ('memory', 'Emulator memory, as the simulated emulator\'s file'),
    )

    def __init__(self):
        self.reset()

    def start(self):
        PortLines.start(self)
        # The kit's dumps keep whole microseconds: two writes 2.5 us apart
        # may show 2 us apart there, never 1.
        self.slack = 1e-6 if self.register_levels else 0.0

    def reset(self):
        self.samplerate = None
        self.memory = [0xFFFF] * LOCATIONS
        self.wide = False
        self.dirty = False
        self.lines = 0
        self.last_write = None
        self.load = False
        self.load_ss = 0
        self.start_ss = 0
        self.low_ss = None
        # The emulator's registers.
        self.counter = 0
        self.d2_falls = 0
        self.shifted = 0
        self.shift_count = 0
        # What the annotations need.
        self.clock_ss = 0
        self.busy_at_rise = None
        self.probe_clocks = 0
        self.probe_ss = 0
        self.pattern = 0
        self.answer = 0
        self.word_ss = 0
        self.last_fall = 0
        self.d2_rise = 0
        self.skips = 0
        self.skips_ss = 0
        self.skips_es = 0
        self.high_low = False

    def probe_clock(self, n, v):
        if self.probe_clocks == 0:
            self.probe_ss = self.clock_ss
            self.pattern = self.answer = 0
        self.probe_clocks += 1
        if self.probe_clocks <= 8:
            bit = v & D0
            self.pattern = self.pattern << 1 | bit
            self.ann(self.clock_ss, n, Ann.PROBE_BIT, ['Sent %d' % bit, '%d' % bit])
        else:
            # The host reads BUSY before it raises D1 for the next bit.
            busy = self.busy_at_rise if self.busy_at_rise is not None else self.busy
            bit = busy ^ 1 if self.register_levels else busy
            self.answer = self.answer << 1 | bit
            self.ann(self.clock_ss, n, Ann.PROBE_BIT, ['BUSY %d' % bit, '%d' % bit])
        if self.probe_clocks < 16:
            return
        self.probe_clocks = 0
        found = self.answer == self.pattern
        texts = ['Probe 0x%02X, answer 0x%02X: emulator found' % (self.pattern, self.answer),
                 'Found 0x%02X' % self.pattern, 'Found'] if found else [
                 'Probe 0x%02X, answer 0x%02X: no emulator' % (self.pattern, self.answer),
                 'Unanswered 0x%02X' % self.answer, 'Unanswered']
        self.ann(self.probe_ss, n, Ann.PROBE, texts)
        self.put(self.probe_ss, n, self.out_python,
                 ['PROBE', [self.pattern, self.answer, found]])
        if not found and self.answer == self.pattern ^ 0xFF:
            self.warn(self.probe_ss, n, 'Answer is the pattern inverted: BUSY levels '
                      'the other way round (option levels)')

    def end_skips(self):
        if not self.skips:
            return
        self.ann(self.skips_ss, self.skips_es, Ann.SKIPS,
                 ['%d skip pulses, counter 0x%04X' % (self.skips, self.counter),
                  '%d skips' % self.skips])
        self.put(self.skips_ss, self.skips_es, self.out_python,
                 ['SKIP', [self.skips, self.counter]])
        self.skips = 0

    def store(self, n, v):
        count = self.shift_count
        location = (0x10000 if v & D1 else 0) | (0x8000 if v & D3 else 0) | self.counter
        wide = count >= 17
        if wide:
            value = self.shifted >> 16
            word = ['Word 0x%04X, %d clocks' % (value, count), '0x%04X' % value]
            shown = '0x%04X' % value
            self.memory[location] = value
        else:
            value = self.shifted >> 24
            word = ['Byte 0x%02X, %d clocks' % (value, count), '0x%02X' % value]
            shown = '0x%02X' % value
            self.memory[location] = 0xFF00 | value
        self.wide = wide
        self.dirty = True
        ss = self.word_ss
        self.ann(ss, self.last_fall, Ann.WORD, word)
        self.ann(self.last_fall, n, Ann.STROBE,
                 ['Strobe 0x%05X: A16 %d, A15 %d, counter 0x%04X'
                  % (location, location >> 16, location >> 15 & 1, self.counter),
                  'Strobe 0x%05X' % location, 'S'])
        self.ann(ss, n, Ann.LOCATION, ['0x%05X = %s' % (location, shown), shown])
        self.put(ss, n, self.out_python, ['LOCATION', [location, value, 16 if wide else 8]])
        if count != 9 and count != 17:
            self.warn(ss, n, 'Strobe after %d clock falls: 9 for a byte, 17 for a word'
                      % count)
        self.shifted = 0
        self.shift_count = 0

    def memory_file(self):
        if self.wide:
            out = bytearray(2 * LOCATIONS)
            out[0::2] = bytes(w & 0xFF for w in self.memory)  # the byte sent second
            out[1::2] = bytes(w >> 8 for w in self.memory)
            return bytes(out)
        return bytes(w & 0xFF for w in self.memory)

    def end_load(self, n):
        self.end_skips()
        data = self.memory_file()
        self.ann(self.load_ss, n, Ann.END,
                 ['End of load: %d-bit memory of %d bytes' % (16 if self.wide else 8, len(data)),
                  'End'])
        self.put(self.load_ss, n, self.out_binary, [0, data])
        self.put(self.load_ss, n, self.out_python, ['MEMORY', data])
        self.dirty = False
        self.load = False

    def write(self, n, v, pins):
        p = self.lines
        self.lines = v
        if self.last_write is not None and self.shorter_than(self.last_write, n, MIN_SPACING):
            self.warn(self.last_write, n, 'Writes %s apart: at least 2.5 us'
                      % self.duration(n - self.last_write))
        self.last_write = n
        if self.low_ss is not None:
            self.ann(self.low_ss, n, Ann.START,
                     ['Start: all lines low %s' % self.duration(n - self.low_ss), 'Low'])
            self.low_ss = None

        # The emulator's side, as the board does it.
        if v == START_LEVEL and p != START_LEVEL:
            self.start_ss = n
        if p == START_LEVEL and v == 0 and (
                not self.shorter_than(self.start_ss, n, START_HOLD) if self.samplerate
                else not self.load):
            self.end_skips()
            self.counter = self.d2_falls = self.shifted = self.shift_count = 0
            self.probe_clocks = 0
            self.ann(self.start_ss, n, Ann.START,
                     ['Start: D3 high %s' % self.duration(n - self.start_ss), 'Start'])
            self.put(self.start_ss, n, self.out_python, ['START', None])
            self.low_ss = n
            self.load = True
            self.load_ss = self.start_ss
            return
        rise = v & ~p
        fall = p & ~v
        if rise & D1:
            self.clock_ss = n
            self.busy_at_rise = pins[4]
            if self.skips:
                self.end_skips()
        if rise & D2:
            self.d2_rise = n
        if fall & D1:
            if v & D3:
                # D1 falls with D3 high only in a probe: a load that went
                # without its end is over.
                self.load = False
                self.probe_clock(n, v)
            else:
                bit = v & D0
                if self.shift_count == 0:
                    self.word_ss = self.clock_ss
                if self.shift_count < 32:
                    self.shifted |= bit << (31 - self.shift_count)
                self.shift_count += 1
                self.last_fall = n
                self.put(self.clock_ss, n, self.out_ann, BIT_ANN[bit])
        if fall & D2:
            self.d2_falls += 1
            if self.shift_count == 0:
                if self.load:
                    self.put(self.d2_rise, n, self.out_ann, SKIP_ANN)
                    if not self.skips:
                        self.skips_ss = self.d2_rise
                    self.skips += 1
                    self.skips_es = n
            if self.d2_falls % 2 == 0:
                if self.shift_count:
                    self.store(n, v)
                self.counter = (self.counter + 1) & COUNTER_MASK
        if v == END_LEVEL and self.dirty and not self.high_low:
            self.end_load(n)

    def decode(self):
        high = [i for i in range(5, 9) if self.has_channel(i)]
        # Only the writes of D0-D3 are waited for: BUSY counts at the clock's
        # rise, and D4-D7 are checked at each write (fewer lines to watch
        # make a long download decode faster).
        conds = [{i: 'e'} for i in range(4)]
        pins = self.wait()
        self.lines = pins[0] | pins[1] << 1 | pins[2] << 2 | pins[3] << 3
        self.busy = pins[4]
        wait = self.wait
        while True:
            pins = wait(conds)
            n = self.samplenum
            self.busy = pins[4]
            if high:
                low = not all(pins[i] for i in high)
                if low and not self.high_low:
                    self.warn(n, n, 'D4-D7 not all high')
                self.high_low = low
            v = pins[0] | pins[1] << 1 | pins[2] << 2 | pins[3] << 3
            if v != self.lines:
                self.write(n, v, pins)
