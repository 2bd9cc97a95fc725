"""The programs on ftdi: through the real USB stack: Debian's kernel under
QEMU with vhci-hcd, the FT232H model served over USB/IP from inside the
guest, libftdi and libusb on usbfs as on a laptop. Only the chip is modelled;
the server logs every GPIO set at the model's pins.

- SMK's 27010 download lands whole in the emulator;
- a 2764 download, with the trace of the same download through sim: (times
  aside), and at the pins: the chip spaces the writes, and where the guest
  fell behind and the chip held the lines, never within a location's strobe;
- the chip dropping off the bus mid-download stops SMK with exit code 3, and
  one line that gives the reason;
- the first bytes of the adapter's memory read by the bench tools' protocol
  (the helper that the GPIO guest test uses), as through sim:;
- romblank and romprog drive STROBE high from the open, before the first
  step; romprog's data is on the pins 2 us before each pulse, and every
  write comes 1 us or more after the one before.

Skipped, with exit code 77, when QEMU or the kernel packages cannot be had,
and in the sanitizer build (the same code runs there in the unit tests over
the faked libftdi).
"""
import gzip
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
ROMBLANK = os.path.join(BIN, "romblank")
ROMPROG = os.path.join(BIN, "romprog")
SERVER = os.environ.get("ROMBENCH_USBIP", "")
READ_BYTES = os.environ.get("ROMBENCH_READ_BYTES", "")
EXIT_NO_EMULATOR = 3
READ_COUNT = 4
READ_TRACE_LINES = 1 + READ_COUNT * 17  # 0x40, then 8 selects and reads and a step a byte
PROGRAMMED = [0x12, 0x5A, 0xA5, 0x00, 0xFF, 0x81, 0x3C, 0x07]
STROBE_PIN = 0x10  # ADBUS4, byte 0 of the pins
LOCATION_WRITES = 23  # an 8-bit location: 16 for the byte, 2 extra clock, 5 strobe

SCRIPT = """
cd /tmp
cp /data/SMKE.SET /data/eprom.bin /tmp/
cp /data/eprom.bin /tmp/eprom_sim.bin
mkdir /tmp/small && cp /data/SMKE2764.SET /tmp/small/SMKE.SET
dev=1
serve() {  # the board, then the server's options; waits for the next device
  dev=$((dev+1))
  @SERVER@ "$@" --port $((dev-2)) 2> /tmp/server$dev.err &
  srv=$!
  d=$(printf %03d $dev)
  i=0
  while [ ! -e /dev/bus/usb/001/$d ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done
  [ -e /dev/bus/usb/001/$d ] || { echo "no device $d"; dmesg | tail -20; }
}
stop() { kill $srv; wait $srv; echo "server rc $? at $(cut -d' ' -f1 /proc/uptime)"; }
without_times() { cut -d' ' -f2- "$1" | md5sum | cut -d' ' -f1; }

serve emulator:/tmp/ftdi.bin
t0=$(cut -d' ' -f1 /proc/uptime)
SMK_PORTS=ftdi: @SMK@ /data/in.bin > /tmp/ftdi.out 2>&1
echo "ftdi smk rc $?"
t1=$(cut -d' ' -f1 /proc/uptime)
echo "ftdi smk seconds $t0 $t1"
stop

cd /tmp/small
SMK_PORTS=sim:/tmp/small_sim.bin SMK_TRACE=/tmp/small_sim.txt @SMK@ /data/small.bin \\
  > /tmp/small_sim.out 2>&1
echo "sim small smk rc $?"
serve emulator:/tmp/small.bin --pins /tmp/pins_link.txt
SMK_PORTS=ftdi: SMK_TRACE=/tmp/small.txt @SMK@ /data/small.bin > /tmp/small.out 2>&1
echo "small smk rc $?"
stop
cd /tmp
echo "traces $(without_times /tmp/small_sim.txt) $(without_times /tmp/small.txt)"
echo "trace lines $(wc -l < /tmp/small_sim.txt) $(wc -l < /tmp/small.txt)"
gzip -1 /tmp/pins_link.txt
echo "at $(cut -d' ' -f1 /proc/uptime)"

serve emulator:/tmp/cut.bin --unplug-after 400000
SMK_PORTS=ftdi: @SMK@ /data/in.bin > /tmp/cut.out 2>&1
echo "unplugged smk rc $?"
wait

ROMTOOLS_PORT=sim:/tmp/eprom_sim.bin ROMTOOLS_TRACE=/tmp/romread_sim.txt @ROMREAD@ \\
  < /data/read_answers > /tmp/read_sim.out 2>&1
echo "sim romread rc $?"
head -n @TRACE_LINES@ /tmp/romread_sim.txt > /tmp/read_sim.txt
serve adapter:/tmp/eprom.bin --pins /tmp/pins_read.txt
@READ_BYTES@ ftdi: @COUNT@ /tmp/read_ftdi.txt > /tmp/read_ftdi.out 2>&1
echo "ftdi read rc $?"
@READ_BYTES@ "ftdi:S$(printf '\\033')[2J" 1 /tmp/quoted.txt > /tmp/quoted.out 2>&1
echo "odd serial rc $?"
stop

serve adapter:/tmp/eprom.bin --pins /tmp/pins_blank.txt
ROMTOOLS_PORT=ftdi: @ROMBLANK@ < /data/blank_answers > /tmp/blank.out 2>&1
echo "ftdi romblank rc $?"
stop

cp /data/prog.rom /tmp/
serve adapter:/tmp/programmed.bin --pins /tmp/pins_prog.txt
ROMTOOLS_PORT=ftdi: @ROMPROG@ < /data/prog_answers > /tmp/prog.out 2>&1
echo "ftdi romprog rc $?"
stop
"""

COLLECT = ["/tmp/ftdi.bin", "/tmp/ftdi.out", "/tmp/server2.err", "/tmp/small_sim.bin",
           "/tmp/small.bin", "/tmp/small.out", "/tmp/pins_link.txt.gz", "/tmp/server3.err",
           "/tmp/cut.out", "/tmp/server4.err",
           "/tmp/read_sim.out", "/tmp/read_ftdi.out", "/tmp/read_sim.txt", "/tmp/read_ftdi.txt",
           "/tmp/pins_read.txt", "/tmp/server5.err", "/tmp/quoted.out",
           "/tmp/blank.out", "/tmp/pins_blank.txt", "/tmp/server6.err",
           "/tmp/prog.out", "/tmp/programmed.bin", "/tmp/pins_prog.txt", "/tmp/server7.err"]


def accesses(text):
    """The trace's lines without their times."""
    return [line.split(None, 1)[1] for line in text.decode().splitlines() if line.strip()]


def masked_status(lines):
    """Status reads keep the lines the chip has wired (ACK, BUSY)."""
    out = []
    for line in lines:
        fields = line.split()
        assert len(fields) == 4, f"a trace line of {len(fields)} fields: {line!r} in {lines!r}"
        port, reg, rw, value = fields
        if reg == "S":
            value = "%x" % (int(value, 16) & 0xC0)
        out.append(" ".join((port, reg, rw, value)))
    return out


def pin_sets(text):
    """The server's log: (ns, byte, levels, directions) for every GPIO set,
    ns since the first."""
    sets, ns = [], 0
    for line in text.decode().splitlines():
        fields = line.split()
        assert len(fields) == 4, f"a pin log line of {len(fields)} fields: {line!r}"
        delta, byte, levels, directions = fields
        ns += int(delta)
        sets.append((ns, int(byte), int(levels, 16), int(directions, 16)))
    return sets


def skip_reason():
    if os.environ.get("ROMBENCH_SANITIZE") == "ON":
        return "the sanitizer build runs the FTDI back end over the faked libftdi only"
    if not SERVER or not READ_BYTES:
        return "ROMBENCH_USBIP or ROMBENCH_READ_BYTES is not set"
    return vm.skip_reason([SMK, ROMREAD, SERVER, READ_BYTES])


class ThroughTheKernelsUsbStack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        image = random_bytes(0x20000, seed=17)
        small = random_bytes(0x2000, seed=23)
        eprom = random_bytes(1024, seed=5)
        prog = "".join(f" {v} " for v in PROGRAMMED).encode()
        start = time.monotonic()
        kern = vm.kernel()
        files = {"/data/in.bin": image, "/data/small.bin": small, "/data/eprom.bin": eprom,
                 "/data/prog.rom": prog,
                 # 27010 and 2764, binary, printer port 1
                 "/data/SMKE.SET": setup_file(record(0, 0, 3, 0, port=1)),
                 "/data/SMKE2764.SET": setup_file(record(4, 0, 3, 0, port=1)),
                 "/data/read_answers": b"1\nread\n\n\n\n",
                 "/data/blank_answers": b"0\n\n\n\n",  # no k-octet: the port opened, 0x40
                 "/data/prog_answers": b"prog\n5\n\n\n\n\n\nn\n"}  # 5 ms pulses, one copy
        guest = vm.Guest(kern, modules=["vhci-hcd"],
                         binaries=[SMK, ROMREAD, ROMBLANK, ROMPROG, SERVER, READ_BYTES],
                         files=files,
                         memory_mb=512)
        script = SCRIPT
        for key, value in (("@SERVER@", SERVER), ("@SMK@", SMK), ("@ROMREAD@", ROMREAD),
                           ("@ROMBLANK@", ROMBLANK), ("@TRACE_LINES@", str(READ_TRACE_LINES)),
                           ("@ROMPROG@", ROMPROG), ("@READ_BYTES@", READ_BYTES),
                           ("@COUNT@", str(READ_COUNT))):
            script = script.replace(key, value)
        cls.r = guest.run(script, timeout=800, collect=COLLECT)
        cls.seconds = time.monotonic() - start
        cls.image, cls.small, cls.eprom = image, small, eprom
        print(f"guest run: {cls.r.seconds:.1f} s (with the packages' cache: "
              f"{cls.seconds:.1f} s in all)", file=sys.stderr)
        print(cls.r.output, file=sys.stderr)

    def file(self, name):
        return self.r.files.get(name) or b""

    def output_line(self, prefix):
        for line in self.r.output.splitlines():
            if line.startswith(prefix):
                return line[len(prefix):].split()
        self.fail(f"no line {prefix!r} in the guest's output")

    def test_the_download_lands_whole(self):
        self.assertIn("ftdi smk rc 0", self.r.output, self.file("/tmp/ftdi.out"))
        mem = self.file("/tmp/ftdi.bin")
        self.assertEqual(len(mem), 0x20000)
        self.assertTrue(mem == self.image, "the emulator's memory is the image")
        self.assertNotIn(b"sim: timing", self.file("/tmp/server2.err"))

    def test_a_2764_download_has_the_simulated_runs_trace(self):
        self.assertIn("sim small smk rc 0", self.r.output)
        self.assertIn("small smk rc 0", self.r.output, self.file("/tmp/small.out"))
        self.assertTrue(self.file("/tmp/small.bin")[-0x2000:] == self.small)
        self.assertTrue(self.file("/tmp/small.bin") == self.file("/tmp/small_sim.bin"))
        sim_lines, ftdi_lines = self.output_line("trace lines ")
        self.assertGreater(int(sim_lines), 16384 * LOCATION_WRITES)
        self.assertEqual(ftdi_lines, sim_lines)
        sim_sum, ftdi_sum = self.output_line("traces ")
        self.assertEqual(ftdi_sum, sim_sum, "the traces differ")

    def test_the_link_at_the_pins_is_spaced_and_held_only_between_strobes(self):
        self.assertIn("small smk rc 0", self.r.output, self.file("/tmp/small.out"))
        self.assertNotIn(b"sim: timing", self.file("/tmp/server3.err"))
        sets = pin_sets(gzip.decompress(self.file("/tmp/pins_link.txt.gz")))
        # At open: the data byte driven at the level it floated at; STROBE,
        # which the link does not use, left an input.
        self.assertEqual(sets[0][1:], (1, 0xFF, 0xFF))
        self.assertTrue(all(s[1] == 1 for s in sets), "only the data byte is set")
        writes = [s[2] for s in sets[1:]]  # D0..D7 on ACBUS0..7: the value written
        times = [s[0] for s in sets[1:]]
        self.assertGreaterEqual(times[0] - sets[0][0], 1000)
        self.assertGreaterEqual(min(b - a for a, b in zip(times, times[1:])), 2500)
        start = next(i for i in range(len(writes) - 1) if writes[i:i + 2] == [0xF8, 0xF0])
        first = start + 2
        while writes[first] in (0xF4, 0xF0):  # the skip pulses
            first += 1
        held = []
        for k in range(first, len(times) - 1):
            if times[k + 1] - times[k] >= 200000:
                held.append((k - first) % LOCATION_WRITES)
        self.assertTrue(held, "the guest never fell behind the chip: nothing was shown")
        within = [o for o in held if 18 <= o <= 21]
        self.assertEqual(within, [], f"{len(held)} holds, {len(within)} within a strobe")

    def test_a_chip_unplugged_mid_download_stops_the_job_with_one_line(self):
        self.assertIn(f"unplugged smk rc {EXIT_NO_EMULATOR}", self.r.output,
                      self.file("/tmp/cut.out"))
        lines = [line for line in self.file("/tmp/cut.out").decode().splitlines()
                 if "ftdi:" in line]
        self.assertEqual(lines, ["SMK: printer port 1: ftdi:: cannot write the data register: "
                                 "No such device"])

    def test_the_adapters_bytes_are_read_as_through_a_simulated_port(self):
        self.assertIn("ftdi read rc 0", self.r.output, self.file("/tmp/read_ftdi.out"))
        self.assertIn("sim romread rc 0", self.r.output, self.file("/tmp/read_sim.out"))
        expected = " ".join("%02X" % b for b in self.eprom[:READ_COUNT]) + "\n"
        self.assertEqual(self.file("/tmp/read_ftdi.out").decode(), expected)
        self.assertEqual(len(accesses(self.file("/tmp/read_sim.txt"))), READ_TRACE_LINES)
        self.assertNotIn(b"sim: timing", self.file("/tmp/server5.err"))
        self.assertEqual(masked_status(accesses(self.file("/tmp/read_ftdi.txt"))),
                         masked_status(accesses(self.file("/tmp/read_sim.txt"))))
        self.check_spacing(pin_sets(self.file("/tmp/pins_read.txt")))

    def test_a_serial_in_the_error_is_shown_quoted(self):
        self.assertIn("odd serial rc 1", self.r.output)
        self.assertEqual(self.file("/tmp/quoted.out"),
                         b"gpio_read_bytes: cannot open the port 'ftdi:S'$'\\033''[2J': "
                         b"no FT232H with serial 'S'$'\\033''[2J'; "
                         b"found 0403:6014 FT232H FT1ROMB1\n")

    def test_strobe_is_driven_idle_from_the_open(self):
        for tool, log, server in (("romblank", "/tmp/pins_blank.txt", "/tmp/server6.err"),
                                  ("romprog", "/tmp/pins_prog.txt", "/tmp/server7.err")):
            with self.subTest(tool=tool):
                self.assertIn(f"ftdi {tool} rc 0", self.r.output)
                self.assertNotIn(b"sim: timing", self.file(server))
                sets = pin_sets(self.file(log))
                # The first set: ADBUS4 an output, high (no pulse), before any
                # write of the data byte.
                self.assertEqual(sets[0][1], 0)
                self.assertEqual(sets[0][3] & STROBE_PIN, STROBE_PIN)
                self.assertEqual(sets[0][2] & STROBE_PIN, STROBE_PIN)
                self.assertTrue(all(s[3] & STROBE_PIN for s in sets if s[1] == 0))
                self.assertEqual(sets[1][1:], (1, 0xFF, 0xFF), "the data lines at open")
                data = [s[2] for s in sets[2:] if s[1] == 1]
                self.assertEqual(data[0], 0x40 if tool == "romblank" else 0x00)

    def test_romprogs_data_is_set_up_before_each_pulse(self):
        self.assertIn("ftdi romprog rc 0", self.r.output, self.file("/tmp/prog.out"))
        self.assertEqual(self.file("/tmp/programmed.bin")[:len(PROGRAMMED)], bytes(PROGRAMMED))
        sets = pin_sets(self.file("/tmp/pins_prog.txt"))
        self.check_spacing(sets)
        pulses, strobe, data_ns = 0, STROBE_PIN, None
        for ns, byte, levels, _ in sets[2:]:
            if byte == 1:
                data_ns = ns
            elif strobe and not levels & STROBE_PIN:  # STROBE falls: the pulse begins
                pulses += 1
                self.assertGreaterEqual(ns - data_ns, 2000, f"pulse {pulses}")
            if byte == 0:
                strobe = levels & STROBE_PIN
        self.assertEqual(pulses, len(PROGRAMMED))

    def check_spacing(self, sets):
        """Every write 1 us or more after the one before; a control write
        2 us after a data write (the two sets at open aside)."""
        for (t0, b0, _, _), (t1, b1, _, _) in zip(sets[1:], sets[2:]):
            self.assertGreaterEqual(t1 - t0, 2000 if (b0, b1) == (1, 0) else 1000)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main(skip_reason=skip_reason())
