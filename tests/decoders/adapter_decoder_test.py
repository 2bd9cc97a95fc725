"""rombench_adapter on the bench tools' dumps: a romread decodes to the
memory, a romprog to the values and pulse lengths typed; the warnings on
dumps of hand-edited text traces; a capture on the cable's pins."""
import os
import random
import re
import sys
import unittest

import sigrok_support as ss

ADAPTER = ss.readme_mapping("rombench_adapter")
BYTE = re.compile(r"^0x([0-9A-F]{4}) = 0x([0-9A-F]{2})$")
def read_trace(values, settle=25000, short_at=None):
    """The traffic of romread for `values`: the reset, then for each byte the
    eight selects each read after `settle` us (the select `short_at` = (byte,
    bit) read after 10 ms), and the step."""
    lines, t = ["0 1 D W 40"], 0
    for i, value in enumerate(values):
        for b in range(8):
            lines.append("%d 1 D W %02X" % (t, b))
            t += 10000 if (i, b) == short_at else settle
            lines.append("%d 1 S R %02X" % (t, 0x40 if value >> b & 1 else 0))
        lines.append("%d 1 D W 20" % t)
    return "\n".join(lines) + "\n"


class Folder(ss.SigrokCase):
    def test_the_source_folder_holds_the_two_decoders_and_nothing_else(self):
        # libsigrokdecode takes every entry of the folder for a decoder.
        listed = ss.sigrok(self, ["-L"]).decode()
        self.assertRegex(listed, r"\n  rombench_adapter +EPROM bench adapter\n")
        self.assertRegex(listed, r"\n  rombench_link +Sablemark ROM emulator link\n")


class KitDumps(ss.SigrokCase):
    def test_romread_of_1_k_octet_decodes_address_for_address(self):
        memory = random.Random(19).randbytes(1024)
        with open(self.path("eprom.bin"), "wb") as f:
            f.write(memory)
        self.run_program("romread", {"ROMTOOLS_PORT": "sim:" + self.path("eprom.bin"),
                                     "ROMTOOLS_TRACE": self.path("read.vcd")},
                         b"1\ncopy\n\n\n\n")
        found = ss.annotations(self, self.path("read.vcd"), ss.ADAPTER_RATE, ADAPTER,
                               ["bytes", "warnings"])
        self.assertEqual([a[2] for a in found if not BYTE.match(a[2])], [], "no warnings")
        self.assertEqual([a[2] for a in found],
                         ["0x%04X = 0x%02X" % (i, v) for i, v in enumerate(memory)])
        # Each byte spans its eight selects of 25 ms.
        self.assertAlmostEqual(found[1][1] - found[1][0], 200000, delta=1)

    def test_romprog_decodes_to_the_values_and_pulse_lengths_typed(self):
        values = [0x55, 0xAA, 0x0F, 300, -1, 0]
        with open(self.path("v.rom"), "w") as f:
            f.write("".join(" %d " % v for v in values))
        # Two memories: the first with 10 ms pulses, the second with 50 ms.
        self.run_program("romprog", {"ROMTOOLS_PORT": "sim:" + self.path("eprom.bin"),
                                     "ROMTOOLS_TRACE": self.path("prog.vcd")},
                         b"v\n10\n\n\n\n\n\no\n50\n\n\n\n\n\nn\n")
        dump = self.path("prog.vcd")
        found = ss.annotations(self, dump, ss.ADAPTER_RATE, ADAPTER,
                               ["pulses", "bytes", "warnings"])
        want = []
        for ms in (10, 50):
            for i, v in enumerate(values):
                want += ["Pulse %d.00 ms, data 0x%02X" % (ms, v & 0xFF),
                         "0x%04X = 0x%02X" % (i, v & 0xFF)]
        self.assertEqual([a[2] for a in found], want)
        self.assertEqual(ss.binary(self, dump, ss.ADAPTER_RATE, ADAPTER, "image"),
                         bytes(v & 0xFF for v in values), "the image once")


class PythonOutput(ss.SigrokCase):
    def test_bytes_read_and_programmed_for_a_stacked_decoder(self):
        prog = "0 1 D W 00\n0 1 D W 55\n0 1 C W 01\n10000 1 D W FF\n10000 1 C W 00\n"
        for trace, want in [(read_trace([0x6E, 0x01]), ["BYTE [0, 110]", "BYTE [1, 1]"]),
                            (prog, ["PROGRAM [0, 85, 0.01]"])]:
            with self.subTest(trace=trace[:40]):
                ss.romtrace(self, "adapter", trace, self.path("t.vcd"))
                got = ss.python_output(self, self.path("t.vcd"), ss.ADAPTER_RATE, ADAPTER)
                # A pulse's length to the microsecond.
                got = [re.sub(r"0\.0(09999|10000)\d*", "0.01", g) for g in got]
                self.assertEqual(got, want)


class Warnings(ss.SigrokCase):
    """Dumps of hand-edited traces: each warning at the access that breaks
    the protocol, and nothing else."""

    def test_each_fault_is_warned_at_its_time(self):
        prog = "0 1 D W 00\n0 1 D W 55\n0 1 C W 01\n%s%d 1 D W FF\n%d 1 C W 00\n"
        cases = [
            # name, trace, (start us, end us, warning)
            ("read before the settle time", read_trace([0x6E, 0x01], short_at=(1, 3)),
             [(275000, 285000, "Bit 3 read within 10.00 ms of its select: "
               "the settle time is 25 ms")]),
            ("short pulse", prog % ("", 2000, 2000),
             [(0, 2000, "Pulse of 2.00 ms at address 0x0000: at least 5 ms needed")]),
            ("write while the pulse is on", prog % ("3000 1 D W 12\n", 10000, 10000),
             [(3000, 3000, "Data 0x12 written while the pulse is on")]),
            ("three bit reads", "0 1 D W 40\n0 1 D W 00\n25000 1 D W 01\n50000 1 D W 02\n"
             "75000 1 D W 20\n75000 1 D W 00\n", [(0, 75000, "Byte of 3 bit reads at address "
                                                    "0x0000: eight needed")]),
            ("no read command", "0 1 D W 40\n0 1 D W 13\n5000 1 D W 00\n",
             [(0, 5000, "Data 0x13 is no command of the read configuration")]),
            ("correct read", read_trace([0x6E, 0x01]), []),
        ]
        # The dump spreads the accesses of one microsecond.
        ss.check_warnings(self, "adapter", cases, ss.ADAPTER_RATE, ADAPTER, delta=1)


class CableCapture(ss.SigrokCase):
    """The same traffic as a logic analyser on the pins records it: sampled
    at a fixed rate, STROBE low during the pulse, decoded with the default
    levels and the analyser's channel names."""
    # Analyser channels 0-9: D0-D7, ACK, STROBE (the pin inverts the bit).
    PROBES = [(w, 0) for w in range(8)] + [(11, 0), (13, 1)]
    PINS = "rombench_adapter:d0=0:d1=1:d2=2:d3=3:d4=4:d5=5:d6=6:d7=7:ack=8:strobe=9"

    def test_read_and_programming_on_the_pins(self):
        prog = ("0 1 D W 00\n0 1 D W 55\n0 1 C W 01\n10000 1 D W FF\n10000 1 C W 00\n"
                "10000 1 D W 0F\n10000 1 C W 01\n15000 1 D W FF\n15000 1 C W 00\n")
        cases = [
            ("read", read_trace([0x6E, 0x01, 0xFF]),
             ["0x0000 = 0x6E", "0x0001 = 0x01", "0x0002 = 0xFF"]),
            ("programming", prog, ["Pulse 10.00 ms, data 0x55", "0x0000 = 0x55",
                                   "Pulse 5.00 ms, data 0x0F", "0x0001 = 0x0F"]),
        ]
        for name, trace, want in cases:
            with self.subTest(name):
                ss.romtrace(self, "adapter", trace, self.path("t.vcd"))
                ss.capture(self.path("t.vcd"), self.path("t.bin"), ss.ADAPTER_RATE, self.PROBES)
                found = ss.annotations(self, self.path("t.bin"), ss.ADAPTER_RATE, self.PINS,
                                       ["pulses", "bytes", "warnings"], channels=10)
                self.assertEqual([a[2] for a in found], want)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main(verbosity=2)
