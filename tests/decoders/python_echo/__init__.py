'''
Shows each Python output packet of the decoder below it as an annotation,
for the tests of the kit's decoders.
'''

from .pd import Decoder
