"""The GPIO back end against the real kernel: Debian's kernel under QEMU with
its GPIO simulator (gpio-sim, built for it), the programs on gpio: with the
Raspberry Pi map, and the kernel's own record of every line it set or read
(the gpio_value tracepoint) held against the program's trace, access by
access, as a logic analyser would.

A model of the adapter on the far side of the lines follows the kernel's
events and answers ACK through the sim's pull files, so a read of a few
bytes gives its memory. Nothing can answer SMK's probe at 2.5 us from there,
so SMK ends with "no emulator" and its probe traffic is checked in the log.
The chip is labelled as a Pi 3's header is, for gpio: alone to find it (and
the names and maps the port refuses are run once each, a line apiece).
Skipped (exit code 77) when QEMU or the kernel's packages cannot be had.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "emuhost"))
import gpio_sim  # noqa: E402
from gpio_events import (ACK, ADAPTER_AT_OPEN, BUSY, DATA, STROBE, EventChecks,  # noqa: E402
                         LINK_AT_OPEN)
import vm  # noqa: E402
from smk_support import record, setup_file  # noqa: E402

BIN = os.environ.get("ROMBENCH_BIN", "bin")
TEST_BIN = os.environ.get("ROMBENCH_TEST_BIN", "tests")
BINARIES = [os.path.join(BIN, "SMK"), os.path.join(BIN, "romread"),
            os.path.join(TEST_BIN, "gpio_read_bytes"), os.path.join(TEST_BIN, "adapter_model")]
MEMORY = bytes([0x00, 0xFF, 0xA5, 0x5A, 0x81])

GUEST = r"""
set -e
C=/sys/kernel/config/gpio-sim
T=/sys/kernel/tracing
chip() {  # a chip of 28 lines, as the BCM numbers of a Pi's header need
  mkdir $C/$1 $C/$1/bank0
  echo 28 > $C/$1/bank0/num_lines
}
chip busy
mkdir $C/busy/bank0/line17 $C/busy/bank0/line17/hog
echo i2c > $C/busy/bank0/line17/hog/name
echo output-low > $C/busy/bank0/line17/hog/direction
echo 1 > $C/busy/live
BUSY=$(cat $C/busy/bank0/chip_name)
# No chip of a Pi's header yet: gpio: alone lists the chips there are.
ROMTOOLS_PORT=gpio: BIN/romread < /dev/null > /dev/null 2> /tmp/noheader.err || echo "noheader exit $?"
chip pi
echo pinctrl-bcm2835 > $C/pi/bank0/label  # a Pi 3's header, as its driver labels it
echo 1 > $C/pi/live
PI=$(cat $C/pi/bank0/chip_name)
SIM=/sys/devices/platform/$(cat $C/pi/dev_name)/$PI
BASE=$(cat /sys/devices/platform/$(cat $C/pi/dev_name)/gpio/gpiochip*/base)
echo "chip $PI base $BASE"

echo 1 > $T/events/gpio/gpio_value/enable
mkdir $T/instances/model
echo 1 > $T/instances/model/events/gpio/gpio_value/enable
TESTBIN/adapter_model $T/instances/model/trace_pipe $BASE $SIM MEMORY &
MODEL=$!
sleep 1
echo > $T/trace
TESTBIN/gpio_read_bytes gpio:$PI COUNT /tmp/read.txt > /tmp/read.out
cp $T/trace /tmp/read.log
kill $MODEL

echo > $T/trace
cd /data
SMK_PORTS=gpio:/dev/$PI SMK_TRACE=/tmp/smk.txt BIN/SMK in.bin > /tmp/smk.out 2>&1 || echo "SMK exit $?"
cp $T/trace /tmp/smk.log

ROMTOOLS_PORT=gpio:$BUSY BIN/romread < /dev/null > /dev/null 2> /tmp/busy.err || echo "busy exit $?"
ROMTOOLS_PORT=gpio:gpiochip9 BIN/romread < /dev/null > /dev/null 2> /tmp/missing.err || echo "missing exit $?"
ROMTOOLS_PORT=gpio: BIN/romread < /dev/null > /dev/null 2> /tmp/header.err || echo "header exit $?"
# Maps and names the port refuses, each with its one line.
for port in gpio:$PI:/data/noack.map gpio:$PI:/data/past.map gpio:$PI:/dev/null gpio:/dev/null; do
  ROMTOOLS_PORT=$port BIN/romread < /dev/null > /dev/null 2>> /tmp/refused.err || echo "refused exit $?"
done
"""

COLLECT = ["/tmp/read.txt", "/tmp/read.out", "/tmp/read.log", "/tmp/smk.txt", "/tmp/smk.out",
           "/tmp/smk.log", "/tmp/busy.err", "/tmp/missing.err", "/tmp/noheader.err",
           "/tmp/header.err", "/tmp/refused.err"]

# The adapter's lines of the Raspberry Pi map, but for ACK.
ADAPTER_MAP = "".join(f"D{bit} {line}\n" for bit, line in enumerate(DATA)) + f"STROBE {STROBE}\n"


class GpioOnTheKernel(EventChecks, unittest.TestCase):
    lines = 28  # of the sim chip

    @classmethod
    def setUpClass(cls):
        kernel = vm.kernel()
        module = gpio_sim.module(kernel)
        script = (GUEST.replace("TESTBIN", TEST_BIN).replace("BIN", BIN)
                  .replace("MEMORY", MEMORY.hex()).replace("COUNT", str(len(MEMORY))))
        files = {"/data/SMKE.SET": setup_file(record(0, 0, 3, 0)),  # a 27010, binary file
                 "/data/in.bin": bytes(range(256)) * 512,
                 "/data/noack.map": ADAPTER_MAP.encode(),
                 "/data/past.map": (ADAPTER_MAP + "ACK 28\n").encode()}
        guest = vm.Guest(kernel, modules=gpio_sim.MODULES, extra_modules=[module], files=files,
                         binaries=BINARIES)
        cls.run_ = guest.run(script, timeout=600, collect=COLLECT)
        cls.files = cls.run_.files
        m = re.search(r"chip (\S+) base (\d+)", cls.run_.output)
        cls.base = int(m[2]) if m else None

    def setUp(self):
        if self.run_.rc != 0 or self.base is None:
            self.fail(f"the guest failed (exit {self.run_.rc}):\n{self.run_.output}\n"
                      f"{self.run_.console[-3000:]}")

    def test_a_read_through_the_lines_gives_the_models_memory(self):
        self.assertEqual(self.files["/tmp/read.out"].decode().split(),
                         [f"{b:02X}" for b in MEMORY])
        events, accesses = self.compare(self.files["/tmp/read.txt"], self.files["/tmp/read.log"],
                                        ACK, ADAPTER_AT_OPEN)
        self.assert_settled(events, accesses)

    def test_smk_probes_through_the_lines_and_finds_no_emulator(self):
        self.assertIn(b"ERROR!!!  \x07ROM Emulator must be:", self.files["/tmp/smk.out"])
        self.assertIn("SMK exit 3", self.run_.output)
        events, accesses = self.compare(self.files["/tmp/smk.txt"], self.files["/tmp/smk.log"],
                                        BUSY, LINK_AT_OPEN)
        self.assertEqual(sum(a[0][0] == "get" for a in accesses), 8, "the probe reads 8 bits")
        # The link's spacing on the kernel's clock: 2.5 us or more from one
        # write's last line to the next write's first (the log counts whole us).
        i, last = 0, None
        for access in accesses:
            times = [t for t, _, _, _ in events[i:i + len(access)]]
            if access[0][0] == "set":
                if last is not None:
                    self.assertGreaterEqual(times[0] - last, 2)
                last = times[-1]
            i += len(access)

    def test_a_busy_line_is_refused_with_its_user(self):
        self.assertIn("busy exit 1", self.run_.output)
        err = self.files["/tmp/busy.err"].decode()
        self.assertRegex(err, r"^romread: cannot open the port gpio:gpiochip\d+: "
                              r"GPIO line 17 is busy \(used by 'i2c'\)\n$")

    def test_a_missing_chip_is_named(self):
        self.assertIn("missing exit 1", self.run_.output)
        self.assertEqual(self.files["/tmp/missing.err"].decode(),
                         "romread: cannot open the port gpio:gpiochip9: No such file or directory\n")

    def test_gpio_alone_takes_the_pi_header_by_its_label(self):
        self.assertRegex(self.files["/tmp/header.err"].decode(),
                         r"^romread: gpio: took gpiochip\d+ \[pinctrl-bcm2835\] \(28 lines\), "
                         r"the Raspberry Pi's 40-pin header\n")
        self.assertIn("noheader exit 1", self.run_.output)
        self.assertRegex(self.files["/tmp/noheader.err"].decode(),
                         r"^romread: cannot open the port gpio:: no chip of a Raspberry Pi's "
                         r"40-pin header \(labelled pinctrl-bcm2835, pinctrl-bcm2711 or "
                         r"pinctrl-rp1\); the chips: gpiochip\d+ \[gpio-sim\.\d+-node0\] "
                         r"\(28 lines\); name one as gpio:CHIP\n$")

    def test_maps_and_names_that_do_not_fit_are_refused(self):
        self.assertEqual(self.run_.output.count("refused exit 1"), 4)
        chip = re.escape(re.search(r"chip (\S+) base", self.run_.output)[1])
        lines = self.files["/tmp/refused.err"].decode().splitlines()
        want = [
            rf"gpio:{chip}:/data/noack.map: /data/noack.map: the map gives no line for ACK, "
            r"which the adapter uses",
            rf"gpio:{chip}:/data/past.map: /data/past.map:10: no line 28 for ACK: the chip has "
            r"28 lines",
            rf"gpio:{chip}:/dev/null: /dev/null: not a regular file: a map is a text file",
            r"gpio:/dev/null: not a GPIO chip",
        ]
        self.assertEqual(len(lines), len(want), lines)
        for line, pattern in zip(lines, want):
            self.assertRegex(line, "^romread: cannot open the port " + pattern + "$")


if __name__ == "__main__":
    why = vm.skip_reason(BINARIES) or gpio_sim.skip_reason()
    if why:
        print(f"skipped: {why}")
        sys.exit(77)
    unittest.main()
