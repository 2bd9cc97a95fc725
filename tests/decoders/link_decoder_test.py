"""rombench_link on SMK's dumps: downloads decode, through the binary
output, to the simulated emulator's memory file; the probe of an idle port
is unanswered; the warnings on dumps of hand-edited text traces; a capture on
the cable's pins at a fixed sample rate."""
import os
import random
import re
import sys
import unittest

import sigrok_support as ss

smk = ss.smk_support
LINK = ss.readme_mapping("rombench_link")
FOUND = "Probe 0xA5, answer 0xA5: emulator found"


class Download(ss.SigrokCase):
    def download(self, rom, split, trace="load.vcd", seed=1, ports="sim:{}", env=None):
        """SMK's download of a random image on a simulated emulator; the
        image and the emulator's memory file."""
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk.setup_file(smk.record(rom=rom, split=split, ftype=3)))
        image = random.Random(seed).randbytes(smk.image_size(rom, split))
        with open(self.path("image.bin"), "wb") as f:
            f.write(image)
        self.run_program("SMK", dict(env or {}, SMK_PORTS=ports.format(self.path("emulator.bin")),
                                     SMK_TRACE=self.path(trace)), args=["image.bin"])
        with open(self.path("emulator.bin"), "rb") as f:
            return image, f.read()


class KitDumps(Download):
    def test_27010_download_decodes_to_the_memory_file(self):
        _, memory = self.download(rom=0, split=0)
        dump = self.path("load.vcd")
        self.assertEqual(ss.binary(self, dump, ss.LINK_RATE, LINK, "memory"), memory)
        found = [a[2] for a in ss.annotations(self, dump, ss.LINK_RATE, LINK,
                                              ["fields", "warnings"])]
        self.assertEqual(found[0], FOUND)
        self.assertRegex(found[1], r"^Start: D3 high 1[1-6]\d\.\d\d ms$")
        self.assertRegex(found[2], r"^Start: all lines low 1[1-6]\d\.\d\d ms$")
        self.assertEqual(found[3:5], ["Byte 0x%02X, 9 clocks" % memory[0],
                                      "Strobe 0x00000: A16 0, A15 0, counter 0x0000"])
        self.assertEqual(found[-3:], ["Byte 0x%02X, 9 clocks" % memory[-1],
                                      "Strobe 0x1FFFF: A16 1, A15 1, counter 0x7FFF",
                                      "End of load: 8-bit memory of 131072 bytes"])
        self.assertEqual(len(found), 3 + 2 * 0x20000 + 1, "no warnings")

    def test_16_bit_2764_download_decodes_location_for_location(self):
        image, memory = self.download(rom=4, split=1)
        dump = self.path("load.vcd")
        self.assertEqual(ss.binary(self, dump, ss.LINK_RATE, LINK, "memory"), memory)
        self.assertEqual(len(memory), 0x40000)
        found = [a[2] for a in ss.annotations(self, dump, ss.LINK_RATE, LINK,
                                              ["fields", "locations", "warnings"])]
        self.assertEqual(found[0], FOUND)
        self.assertEqual(found[3], "32768 skip pulses, counter 0x4000")
        # The 8 K-location image twice from 0x1C000, the odd byte sent first.
        locations = [a for a in found if a.startswith("0x")]
        self.assertEqual(locations, ["0x%05X = 0x%02X%02X" % (0x1C000 + k, image[2 * (k % 0x2000)
                                     + 1], image[2 * (k % 0x2000)]) for k in range(0x4000)])
        self.assertEqual(found[-1], "End of load: 16-bit memory of 262144 bytes")
        self.assertEqual(len(found), 4 + 3 * 0x4000 + 1, "no warnings")

    def test_real_clock_download_has_no_warning(self):
        # Whole microseconds in the dump: 2.5 us apart may show as 2 (on a
        # fast host nearly every download has such writes; the edited trace
        # of the Warnings case below holds one whatever the host).
        _, memory = self.download(rom=4, split=0, env={"SMK_REALTIME": "1"})
        dump = self.path("load.vcd")
        self.assertEqual(ss.annotations(self, dump, ss.LINK_RATE, LINK, ["warnings"]), [])
        self.assertEqual(ss.binary(self, dump, ss.LINK_RATE, LINK, "memory"), memory)

    def test_dump_of_two_ports_decodes_the_port_named_by_its_wires(self):
        _, memory = self.download(rom=4, split=0, ports="idle,sim:{}")
        dump = self.path("load.vcd")
        port2 = re.sub(r"=([DSC]\d_pin)", r"=lpt2_\1", LINK)
        self.assertEqual(ss.binary(self, dump, ss.LINK_RATE, port2, "memory"), memory)
        # The idle port's lines had the probe alone: no memory, and the
        # recipe's check of an empty output says so.
        port1 = re.sub(r"=([DSC]\d_pin)", r"=lpt1_\1", LINK)
        self.assertEqual(ss.binary(self, dump, ss.LINK_RATE, port1, "memory"), b"")
        found = ss.annotations(self, dump, ss.LINK_RATE, port1, ["fields"])
        self.assertEqual([a[2] for a in found], ["Probe 0xA5, answer 0xFF: no emulator"])

    def test_probe_of_an_idle_port_is_unanswered(self):
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk.setup_file(smk.record(rom=4, ftype=3)))
        with open(self.path("image.bin"), "wb") as f:
            f.write(bytes(16))
        self.run_program("SMK", {"SMK_PORTS": "idle", "SMK_TRACE": self.path("idle.vcd")},
                         args=["image.bin"], rc=3)
        found = ss.annotations(self, self.path("idle.vcd"), ss.LINK_RATE, LINK,
                               ["fields", "warnings"])
        self.assertEqual([a[2] for a in found], ["Probe 0xA5, answer 0xFF: no emulator"])
        self.assertEqual(ss.binary(self, self.path("idle.vcd"), ss.LINK_RATE, LINK, "memory"),
                         b"")


class PythonOutput(Download):
    def test_packets_of_a_2764_download_for_a_stacked_decoder(self):
        image, _ = self.download(rom=4, split=0)
        got = ss.python_output(self, self.path("load.vcd"), ss.LINK_RATE, LINK)
        self.assertEqual(got[:3], ["PROBE [165, 165, True]", "START None",
                                   "SKIP [32768, 16384]"])
        self.assertEqual(got[3:-1], ["LOCATION [%d, %d, 8]" % (0x1C000 + k, image[k % 0x2000])
                                     for k in range(0x4000)])
        self.assertEqual(got[-1], "MEMORY 131072 bytes")


class Warnings(Download):
    """A 2764 download's text trace, edited: each warning at the write that
    breaks the protocol, and none on the trace as it was."""

    def test_each_fault_is_warned_at_its_time(self):
        self.download(rom=4, split=0, trace="load.txt")
        with open(self.path("load.txt")) as f:
            lines = f.read().splitlines()
        # The first location: after the start sequence and the skip pulses,
        # its 18 shift writes.
        first = next(i for i, l in enumerate(lines) if l.endswith(" D W F6") or
                     l.endswith(" D W F7"))
        us = [int(l.split()[0]) for l in lines]
        close = list(lines)
        close[first + 4] = "%d 1 D W %s" % (us[first + 3] + 1, lines[first + 4].split()[-1])
        # A trace keeps whole microseconds: 2 us apart may be 2.5 us.
        within = list(lines)
        within[first + 4] = "%d 1 D W %s" % (us[first + 3] + 2, lines[first + 4].split()[-1])
        short = lines[:first + 2] + lines[first + 4:]  # one bit's clock left out
        low = list(lines)
        low[first + 4] = "%d 1 D W %02X" % (us[first + 4], int(lines[first + 4].split()[-1], 16)
                                            & ~0x10)  # D4 low
        cases = [
            ("writes 1 us apart", close,
             [(us[first + 3], us[first + 3] + 1, "Writes 1.000 us apart: at least 2.5 us")]),
            ("writes shown 2 us apart", within, []),
            ("strobe after 8 clock falls", short,
             [(us[first], us[first + 21], "Strobe after 8 clock falls: 9 for a byte, "
               "17 for a word")]),
            ("D4 low", low, [(us[first + 4], us[first + 4], "D4-D7 not all high")]),
            ("download as made", lines, []),
        ]
        ss.check_warnings(self, "emulator", [(n, "\n".join(t) + "\n", w) for n, t, w in cases],
                          ss.LINK_RATE, LINK, delta=0.5)


class CableCapture(Download):
    """The download as a logic analyser on the pins records it: every line
    sampled at 10 MHz, BUSY as the pin shows it, the analyser's own channel
    names; decoded with the default levels."""
    # Analyser channels 0-7: D0-D3, BUSY (the port inverts it), D4-D6.
    PROBES = [(0, 0), (1, 0), (2, 0), (3, 0), (12, 1), (4, 0), (5, 0), (6, 0)]
    PINS = "rombench_link:d0=0:d1=1:d2=2:d3=3:busy=4:d4=5:d5=6:d6=7"

    def test_16_bit_download_decodes_to_the_same_memory(self):
        _, memory = self.download(rom=4, split=1)
        ss.capture(self.path("load.vcd"), self.path("load.bin"), ss.LINK_RATE, self.PROBES)
        last_ns = ss.parse_vcd(self.path("load.vcd"))[-1][0]
        self.assertEqual(os.path.getsize(self.path("load.bin")), -(-last_ns // 100) + 1,
                         "one byte every 100 ns")
        self.assertEqual(ss.binary(self, self.path("load.bin"), ss.LINK_RATE, self.PINS,
                                   "memory"), memory)
        found = ss.annotations(self, self.path("load.bin"), ss.LINK_RATE, self.PINS,
                               ["warnings"])
        self.assertEqual(found, [])
        # Read as a dump's register levels, the same capture has BUSY the
        # other way round: the answer is the pattern inverted.
        found = ss.annotations(self, self.path("load.bin"), ss.LINK_RATE,
                               self.PINS + ":levels=register", ["fields", "warnings"])
        self.assertEqual([a[2] for a in found[:2]], [
            "Probe 0xA5, answer 0x5A: no emulator",
            "Answer is the pattern inverted: BUSY levels the other way round (option levels)"])


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main(verbosity=2)
