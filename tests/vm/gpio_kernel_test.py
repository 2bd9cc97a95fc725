"""The GPIO back end against the real kernel: Debian's kernel under QEMU with
its GPIO simulator (gpio-sim, built for it), the programs on gpio: with the
Raspberry Pi map, and the kernel's own record of every line it set or read
(the gpio_value tracepoint) held against the program's trace, access by
access, as a logic analyser would.

A model of the adapter on the far side of the lines follows the kernel's
events and answers ACK through the sim's pull files, so a read of a few
bytes gives its memory. Nothing can answer SMK's probe at 2.5 us from there,
so SMK ends with "no emulator" and its probe traffic is checked in the log.
Skipped (exit code 77) when QEMU or the kernel's packages cannot be had.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "emuhost"))
import gpio_sim  # noqa: E402
from gpio_events import ACK, ADAPTER_AT_OPEN, BUSY, EventChecks, LINK_AT_OPEN  # noqa: E402
import vm  # noqa: E402
from smk_support import record, setup_file  # noqa: E402

BIN = os.environ.get("ROMBENCH_BIN", "bin")
TEST_BIN = os.environ.get("ROMBENCH_TEST_BIN", "tests")
MEMORY = bytes([0x00, 0xFF, 0xA5, 0x5A, 0x81])

GUEST = r"""
set -e
C=/sys/kernel/config/gpio-sim
T=/sys/kernel/tracing
chip() {  # a chip of 28 lines, as the BCM numbers of a Pi's header need
  mkdir $C/$1 $C/$1/bank0
  echo 28 > $C/$1/bank0/num_lines
}
chip pi
echo 1 > $C/pi/live
chip busy
mkdir $C/busy/bank0/line17 $C/busy/bank0/line17/hog
echo i2c > $C/busy/bank0/line17/hog/name
echo output-low > $C/busy/bank0/line17/hog/direction
echo 1 > $C/busy/live
PI=$(cat $C/pi/bank0/chip_name)
BUSY=$(cat $C/busy/bank0/chip_name)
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
"""

COLLECT = ["/tmp/read.txt", "/tmp/read.out", "/tmp/read.log", "/tmp/smk.txt", "/tmp/smk.out",
           "/tmp/smk.log", "/tmp/busy.err", "/tmp/missing.err"]

class GpioOnTheKernel(EventChecks, unittest.TestCase):
    lines = 28  # of the sim chip

    @classmethod
    def setUpClass(cls):
        kernel = vm.kernel()
        module = gpio_sim.module(kernel)
        binaries = [os.path.join(BIN, "SMK"), os.path.join(BIN, "romread"),
                    os.path.join(TEST_BIN, "gpio_read_bytes"), os.path.join(TEST_BIN, "adapter_model")]
        script = (GUEST.replace("TESTBIN", TEST_BIN).replace("BIN", BIN)
                  .replace("MEMORY", MEMORY.hex()).replace("COUNT", str(len(MEMORY))))
        files = {"/data/SMKE.SET": setup_file(record(0, 0, 3, 0)),  # a 27010, binary file
                 "/data/in.bin": bytes(range(256)) * 512}
        guest = vm.Guest(kernel, modules=gpio_sim.MODULES, extra_modules=[module], files=files,
                         binaries=binaries)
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


if __name__ == "__main__":
    why = vm.skip_reason() or gpio_sim.skip_reason()
    if why:
        print(f"skipped: {why}")
        sys.exit(77)
    unittest.main()
