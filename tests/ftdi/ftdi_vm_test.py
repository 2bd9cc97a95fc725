"""The programs on ftdi: through the real USB stack: Debian's kernel under
QEMU with vhci-hcd, the FT232H model served over USB/IP from inside the
guest, libftdi and libusb on usbfs as on a laptop. Only the chip is modelled.

- SMK's 27010 download lands whole in the emulator, with the trace of the
  same download through sim: (times aside);
- romread reads the adapter's memory, as through sim:;
- the chip dropping off the bus mid-download stops SMK with exit code 3.

Skipped when QEMU or the kernel packages cannot be had, and in the sanitizer
build (the same code runs there in the unit tests over the faked libftdi).
"""
import os
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vm"))
sys.path.insert(0, os.path.join(HERE, "..", "emuhost"))
import vm  # noqa: E402
from smk_support import SMK, random_bytes, record, setup_file  # noqa: E402

BIN = os.environ.get("ROMBENCH_BIN", "")
ROMREAD = os.path.join(BIN, "romread")
SERVER = os.environ.get("ROMBENCH_USBIP", "")
EXIT_NO_EMULATOR = 3

SCRIPT = """
cd /tmp
cp /data/SMKE.SET /data/eprom.bin /tmp/
cp /data/eprom.bin /tmp/eprom_sim.bin
wait_device() {
  i=0
  while [ ! -e /dev/bus/usb/001/$1 ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done
  [ -e /dev/bus/usb/001/$1 ] || { echo "no device $1"; dmesg | tail -20; }
}
SMK_PORTS=sim:/tmp/sim.bin SMK_TRACE=/tmp/sim.txt @SMK@ /data/in.bin > /tmp/sim.out 2>&1
echo "sim smk rc $?"
@SERVER@ emulator:/tmp/ftdi.bin --port 0 2> /tmp/server1.err &
srv=$!
wait_device 002
t0=$(cut -d' ' -f1 /proc/uptime)
SMK_PORTS=ftdi: SMK_TRACE=/tmp/ftdi.txt @SMK@ /data/in.bin > /tmp/ftdi.out 2>&1
echo "ftdi smk rc $?"
t1=$(cut -d' ' -f1 /proc/uptime)
echo "ftdi smk seconds $t0 $t1"
kill $srv; wait $srv; echo "server rc $?"
@SERVER@ emulator:/tmp/cut.bin --port 1 --unplug-after 400000 2> /tmp/server2.err &
wait_device 003
SMK_PORTS=ftdi: @SMK@ /data/in.bin > /tmp/cut.out 2>&1
echo "unplugged smk rc $?"
wait
ROMTOOLS_PORT=sim:/tmp/eprom_sim.bin ROMTOOLS_TRACE=/tmp/romread_sim.txt @ROMREAD@ \\
  < /data/answers > /dev/null 2>&1
echo "sim romread rc $?"
mv /tmp/read.rom /tmp/read_sim.rom
@SERVER@ adapter:/tmp/eprom.bin --port 2 2> /tmp/server3.err &
srv=$!
wait_device 004
ROMTOOLS_PORT=ftdi: ROMTOOLS_TRACE=/tmp/romread_ftdi.txt @ROMREAD@ < /data/answers > /tmp/romread.out 2>&1
echo "ftdi romread rc $?"
kill $srv; wait $srv
"""

COLLECT = ["/tmp/sim.bin", "/tmp/ftdi.bin", "/tmp/sim.txt", "/tmp/ftdi.txt", "/tmp/ftdi.out",
           "/tmp/server1.err", "/tmp/cut.out", "/tmp/server2.err", "/tmp/read_sim.rom",
           "/tmp/read.rom", "/tmp/romread_sim.txt", "/tmp/romread_ftdi.txt", "/tmp/romread.out",
           "/tmp/server3.err"]


def accesses(text):
    """The trace's lines without their times."""
    return [line.split(None, 1)[1] for line in text.decode().splitlines() if line.strip()]


def masked_status(lines):
    """Status reads keep the lines the chip has wired (ACK, BUSY)."""
    out = []
    for line in lines:
        port, reg, rw, value = line.split()
        if reg == "S":
            value = "%x" % (int(value, 16) & 0xC0)
        out.append(" ".join((port, reg, rw, value)))
    return out


def skip_reason():
    if os.environ.get("ROMBENCH_SANITIZE") == "ON":
        return "the sanitizer build runs the FTDI back end over the faked libftdi only"
    if not SERVER:
        return "ROMBENCH_USBIP is not set"
    return vm.skip_reason([SMK, ROMREAD, SERVER])


class ThroughTheKernelsUsbStack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        image = random_bytes(0x20000, seed=17)
        eprom = random_bytes(1024, seed=5)
        with tempfile.TemporaryDirectory() as tmp:
            setup = os.path.join(tmp, "SMKE.SET")
            with open(setup, "wb") as f:
                f.write(setup_file(record(0, 0, 3, 0, port=1)))  # 27010, binary, printer port 1
            start = time.monotonic()
            kern = vm.kernel()
            guest = vm.Guest(kern, modules=["vhci-hcd"], binaries=[SMK, ROMREAD, SERVER],
                             files={"/data/in.bin": image, "/data/SMKE.SET": setup,
                                    "/data/eprom.bin": eprom,
                                    "/data/answers": b"1\nread\n\n\n\n"},
                             memory_mb=512)
            script = SCRIPT.replace("@SERVER@", SERVER).replace("@SMK@", SMK) \
                .replace("@ROMREAD@", ROMREAD)
            cls.r = guest.run(script, timeout=1200, collect=COLLECT)
            cls.seconds = time.monotonic() - start
        cls.image = image
        cls.eprom = eprom
        print(f"guest run: {cls.r.seconds:.1f} s (with the packages' cache: "
              f"{cls.seconds:.1f} s in all)", file=sys.stderr)
        print(cls.r.output, file=sys.stderr)

    def file(self, name):
        return self.r.files.get(name) or b""

    def test_the_download_lands_whole_with_the_simulated_runs_trace(self):
        self.assertIn("ftdi smk rc 0", self.r.output, self.file("/tmp/ftdi.out"))
        self.assertIn("sim smk rc 0", self.r.output)
        mem = self.file("/tmp/ftdi.bin")
        self.assertEqual(len(mem), 0x20000)
        self.assertTrue(mem == self.image, "the emulator's memory is the image")
        self.assertTrue(mem == self.file("/tmp/sim.bin"))
        self.assertNotIn(b"sim: timing", self.file("/tmp/server1.err"))
        ftdi, sim = accesses(self.file("/tmp/ftdi.txt")), accesses(self.file("/tmp/sim.txt"))
        self.assertEqual(len(ftdi), len(sim))
        self.assertTrue(ftdi == sim, "the traces differ")

    def test_romread_reads_the_adapters_memory(self):
        self.assertIn("ftdi romread rc 0", self.r.output, self.file("/tmp/romread.out"))
        self.assertEqual(self.file("/tmp/read.rom"), self.file("/tmp/read_sim.rom"))
        self.assertTrue(self.file("/tmp/read.rom"))
        self.assertNotIn(b"sim: timing", self.file("/tmp/server3.err"))
        self.assertEqual(masked_status(accesses(self.file("/tmp/romread_ftdi.txt"))),
                         masked_status(accesses(self.file("/tmp/romread_sim.txt"))))

    def test_a_chip_unplugged_mid_download_stops_the_job(self):
        self.assertIn(f"unplugged smk rc {EXIT_NO_EMULATOR}", self.r.output,
                      self.file("/tmp/cut.out"))
        self.assertIn(b"SMK: printer port 1: ftdi:: cannot ", self.file("/tmp/cut.out"))


if __name__ == "__main__":
    why = skip_reason()
    if why:
        print(f"skipped: {why}")
        sys.exit(77)
    unittest.main()
