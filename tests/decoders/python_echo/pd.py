import sigrokdecode as srd


class Decoder(srd.Decoder):
    api_version = 3
    id = 'python_echo'
    name = 'python echo'
    longname = 'Python output echo'
    desc = 'Each Python output packet of the decoder below as an annotation.'
    license = 'gplv3+'
    inputs = ['rombench_adapter', 'rombench_link']
    outputs = []
    tags = ['Util']
    annotations = (('packet', 'Packet'),)

    def reset(self):
        pass

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def decode(self, ss, es, data):
        ptype, pdata = data
        text = '%d bytes' % len(pdata) if isinstance(pdata, bytes) else repr(pdata)
        self.put(ss, es, self.out_ann, [0, ['%s %s' % (ptype, text)]])
