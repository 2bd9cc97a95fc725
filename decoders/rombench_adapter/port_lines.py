##
## This file is part of the rombench kit.
##
## This program is free software: you can redistribute it and/or modify
## it under the terms of the GNU General Public License as published by
## the Free Software Foundation, either version 3 of the License, or
## (at your option) any later version.
##

'''What the kit's two decoders (rombench_adapter, rombench_link) share: their
outputs, the sample rate, the levels option, the annotation helpers and the
timing checks.'''

import sigrokdecode as srd


class PortLines:
    warning = None  # the decoder's warning annotation
    slack = 0.0     # seconds the timing checks allow beyond one sample

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)
        self.out_python = self.register(srd.OUTPUT_PYTHON)
        self.out_binary = self.register(srd.OUTPUT_BINARY)
        # The kit's dumps show the register bits, a capture the pins.
        self.register_levels = self.options['levels'] == 'register'

    def metadata(self, key, value):
        if key == srd.SRD_CONF_SAMPLERATE:
            self.samplerate = value

    def ann(self, ss, es, cls, texts):
        self.put(ss, es, self.out_ann, [cls, texts])

    def warn(self, ss, es, text):
        self.put(ss, es, self.out_ann, [self.warning, [text]])

    def duration(self, samples):
        if not self.samplerate:
            return '%d samples' % samples
        s = samples / self.samplerate
        if s < 1e-3:
            return '%.3f us' % (s * 1e6)
        if s < 1:
            return '%.2f ms' % (s * 1e3)
        return '%.3f s' % s

    def shorter_than(self, ss, es, seconds):
        # An edge is seen up to one sample late: only what is shorter even
        # with that sample (and the slack) added counts.
        return self.samplerate and (es - ss + 1) / self.samplerate + self.slack < seconds
