"""The arm64 programs on the Raspberry Pi's own GPIO driver: Debian's arm64
kernel on an emulated Raspberry Pi 3 (QEMU's raspi3b with the Pi 3 B device
tree of the kernel package), where pinctrl-bcm2835 gives gpiochip0 with the
54 lines of the SoC, GPIO0 to GPIO53.

Each program runs on gpio: with the built-in map, its answers on a pipe; the
kernel's list of the lines (debugfs) is kept while it holds them, and every
access of its trace is held against the kernel's gpio_value events
(gpio_events.py). QEMU's GPIO model has no inputs: an undriven line reads 0,
which is the far side the programs get, an adapter whose memory reads 0
everywhere and an emulator that never answers. romread and romblank are
stopped with SIGTERM after three bytes (the 25 ms settle times add up),
romprog programs a file of a few values, SMK probes and finds no emulator.
Skipped (exit code 77) when QEMU, the packages or arm64 programs are missing.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "emuhost"))
from gpio_events import (ACK, ADAPTER_AT_OPEN, BUSY, DATA, EventChecks, LINK_AT_OPEN,  # noqa: E402
                         STROBE)
import vm  # noqa: E402
from smk_support import record, setup_file  # noqa: E402

BIN = os.environ.get("ROMBENCH_BIN", "bin")
MACHINE = vm.RASPI3B
PROGRAMS = ["romread", "romblank", "romprog", "SMK"]

# The header's chip, as the programs are told it: by name, and with no chip
# named (found by its label). Every job runs on each port of the list.
PORTS = ["gpio:gpiochip0", "gpio:"]

# romread and romblank are stopped once the kernel has logged three bytes:
# the request's levels of the outputs (9 lines), the start value (8), and
# for each byte 8 bit selects with their ACK reads and the step (80).
READ_BYTES = 3
READ_STOP = 9 + 8 + READ_BYTES * 80
PROGRAM_VALUES = [0x01, 0xA5, 0x5A, 0xFF, 0x00]
PULSE_MS = 5

GUEST = r"""
set -e
T=/sys/kernel/tracing
G=/sys/kernel/debug/gpio
BASE=$(sed -n 's/^gpiochip0: GPIOs \([0-9]*\)-.*/\1/p' $G)
echo "chip $(grep '^gpiochip0:' $G)"
echo "base $BASE"
echo 1 > $T/events/gpio/gpio_value/enable
mkdir -p /tmp/out

# held NAME OUT: waits until NAME holds lines, then keeps the chip's list.
held() {
  end=$(($(date +%s) + 5))
  until grep -q "|$1 " $G; do
    [ $(date +%s) -lt $end ] || { echo "$1 holds no line"; return 0; }
    sleep 0.01
  done
  sed -n '/^gpiochip0:/,/^$/p' $G > $2
}

# stop PID EVENTS: SIGTERM to PID once the kernel has logged EVENTS events.
stop() {
  end=$(($(date +%s) + 60))
  until [ $(grep -c gpio_value $T/trace) -ge $2 ]; do
    [ $(date +%s) -lt $end ] || { echo "no $2 events"; break; }
    sleep 0.1
  done
  kill -TERM $1
}

# job TAG NAME STOP VARIABLE=VALUE... COMMAND: runs COMMAND with its answers
# from /tmp/answers on a pipe; the lines are listed while it holds them
# (unless NAME is -), and it is stopped with SIGTERM once the kernel has
# logged STOP events, unless STOP is 0.
job() {
  tag=$1 name=$2 stop=$3; shift 3
  out=/tmp/out/$tag
  rm -f /tmp/in; mkfifo /tmp/in
  echo > $T/trace
  env "$@" < /tmp/in > $out.out 2>&1 &
  pid=$!
  exec 3> /tmp/in
  [ $name = - ] || held $name $out.lines
  cat /tmp/answers >&3
  [ $stop = 0 ] || stop $pid $stop
  rc=0; wait $pid || rc=$?
  exec 3>&-
  cp $T/trace $out.log
  echo "$tag exit $rc"
}

cd /data
JOBS

echo $((BASE + 17)) > /sys/class/gpio/export
ROMTOOLS_PORT=gpio:gpiochip0 BIN/romread < /dev/null > /dev/null 2> /tmp/out/busy.err || echo "busy exit $?"
echo $((BASE + 17)) > /sys/class/gpio/unexport
ROMTOOLS_PORT=gpio:gpiochip9 BIN/romread < /dev/null > /dev/null 2> /tmp/out/missing.err || echo "missing exit $?"
"""


def jobs(k, port):
    """The guest's lines for the jobs on port number k."""
    tools = f"ROMTOOLS_PORT={port} ROMTOOLS_TRACE=/tmp/out/{{0}}{k}.txt BIN/{{0}}"
    smk = f"SMK_PORTS={port} SMK_TRACE=/tmp/out/{{0}}{k}.txt BIN/SMK"
    answers = {
        "romread": "1\\nread\\n\\n\\n",  # 1 k-octet, stopped after a few bytes
        "romblank": "1\\n\\n\\n",
        "romprog": f"prog\\n{PULSE_MS}\\n\\n\\n\\n\\n\\nnon\\n",
    }
    lines = []
    for tool, given in answers.items():
        stop = 0 if tool == "romprog" else READ_STOP
        lines.append(f"printf '{given}' > /tmp/answers")
        lines.append(f"job {tool}{k} {tool} {stop} {tools.format(tool)}")
    lines.append(": > /tmp/answers")
    lines.append(f"job smk{k} - 0 {smk.format('smk')} in.bin")
    # In a watch SMK keeps its port between rounds: the lines are listed then.
    lines.append(f"job watch{k} SMK 1 {smk.format('watch')} --watch in.bin")  # stopped at once
    return "\n".join(lines)


def guest_script():
    all_jobs = "\n".join(jobs(k, port) for k, port in enumerate(PORTS))
    return GUEST.replace("JOBS", all_jobs).replace("BIN", BIN)


def collected():
    names = ["busy.err", "missing.err"]
    for k in range(len(PORTS)):
        for tag in ("romread", "romblank", "romprog", "smk", "watch"):
            names += [f"{tag}{k}.{ext}" for ext in ("out", "lines", "log", "txt")]
    return ["/tmp/out/" + n for n in names]


LINE = re.compile(r"gpio-(\d+) \((\S*)\s*\|(\S*)\s*\) (in|out)")


def held_lines(listing, base):
    """{line: (consumer, "in"|"out")} of the chip's lines in use."""
    return {int(m[1]) - base: (m[3], m[4]) for m in LINE.finditer(listing.decode())}


class PiGpio(EventChecks, unittest.TestCase):
    lines = 54  # GPIO0..GPIO53 of the BCM2837

    @classmethod
    def setUpClass(cls):
        kernel = vm.kernel(MACHINE)
        files = {"/data/SMKE.SET": setup_file(record(0, 0, 3, 0)),  # a 27010, binary file
                 "/data/in.bin": bytes(range(256)) * 512,
                 "/data/prog.rom": "".join(f" {v} " for v in PROGRAM_VALUES).encode()}
        guest = vm.Guest(kernel, files=files, binaries=[os.path.join(BIN, p) for p in PROGRAMS])
        cls.run_ = guest.run(guest_script(), timeout=300, collect=collected())
        cls.files = {os.path.basename(k): v for k, v in cls.run_.files.items()}
        m = re.search(r"^base (\d+)$", cls.run_.output, re.M)
        cls.base = int(m[1]) if m else None

    def setUp(self):
        if self.run_.rc != 0 or self.base is None:
            self.fail(f"the guest failed (exit {self.run_.rc}):\n{self.run_.output}\n"
                      f"{self.run_.console[-3000:]}")

    def file(self, name):
        body = self.files.get(name)
        self.assertIsNotNone(body, f"{name} was not made")
        return body

    def ended(self, tag, how):
        self.assertIn(f"{tag} exit {how}", self.run_.output.splitlines())

    def test_the_pis_own_driver_gives_the_header_chip(self):
        self.assertRegex(self.run_.output, r"chip gpiochip0: GPIOs \d+-\d+, parent: "
                                           r"platform/3f200000.gpio, pinctrl-bcm2835")

    def test_the_maps_lines_are_held_under_the_programs_name(self):
        adapter = {line: "out" for line in DATA + [STROBE]} | {ACK: "in"}
        link = {line: "out" for line in DATA} | {BUSY: "in"}
        for k, port in enumerate(PORTS):
            for tag, name, want in (("romread", "romread", adapter), ("romblank", "romblank", adapter),
                                    ("romprog", "romprog", adapter), ("watch", "SMK", link)):
                with self.subTest(port=port, program=name):
                    held = held_lines(self.file(f"{tag}{k}.lines"), self.base)
                    self.assertEqual(held, {line: (name, d) for line, d in want.items()})

    def test_reads_of_a_memory_that_reads_0_match_the_kernels_log(self):
        for k, port in enumerate(PORTS):
            for tool in ("romread", "romblank"):
                with self.subTest(port=port, program=tool):
                    self.ended(f"{tool}{k}", 143)  # SIGTERM after a few bytes
                    events, accesses = self.compare(self.file(f"{tool}{k}.txt"),
                                                    self.file(f"{tool}{k}.log"), ACK,
                                                    ADAPTER_AT_OPEN)
                    self.assert_settled(events, accesses)
                    gets = [a for a in accesses if a[0][0] == "get"]
                    self.assertGreaterEqual(len(gets), 8 * READ_BYTES, "the bytes before the stop")
                    self.assertEqual({a[0] for a in gets}, {("get", ACK, 0)})
            with self.subTest(port=port, program="romblank marks"):
                # A mark for every bit read 0, every bit the trace read; the
                # stop may come at the console operation of the last one.
                reads = self.file(f"romblank{k}.txt").decode().count(" S R ")
                self.assertIn(self.file(f"romblank{k}.out").count(b"*"), (reads - 1, reads))

    def test_romprog_programs_the_files_values_on_the_lines(self):
        for k, port in enumerate(PORTS):
            with self.subTest(port=port):
                self.ended(f"romprog{k}", 0)
                self.assertIn(b"------------ PROGRAMMATION EN COURS ----------------",
                              self.file(f"romprog{k}.out"))
                events, accesses = self.compare(self.file(f"romprog{k}.txt"),
                                                self.file(f"romprog{k}.log"), ACK, ADAPTER_AT_OPEN)
                # The register writes the lines carried: a pulse cycle for
                # each value, between the two clears of the data lines.
                writes = [("C", 1 - a[0][2]) if a[0][1] == STROBE else
                          ("D", sum(v << bit for bit, (_, _, v) in enumerate(a))) for a in accesses]
                cycles = [w for v in PROGRAM_VALUES for w in (("D", v), ("C", 1), ("D", 0xFF),
                                                             ("C", 0))]
                self.assertEqual(writes, [("D", 0x00)] + cycles + [("D", 0x00)])
                # Each pulse on STROBE lasts the pulse length on the kernel's clock.
                pulses = [t for t, line, _, _ in events if line == STROBE]
                self.assertEqual(len(pulses), 2 * len(PROGRAM_VALUES))
                for on, off in zip(pulses[::2], pulses[1::2]):
                    self.assertGreaterEqual(off - on, PULSE_MS * 1000)

    def test_smk_probes_and_finds_no_emulator(self):
        for k, port in enumerate(PORTS):
            with self.subTest(port=port):
                self.ended(f"smk{k}", 3)
                self.assertIn(b"ERROR!!!  \x07ROM Emulator must be:", self.file(f"smk{k}.out"))
                _, accesses = self.compare(self.file(f"smk{k}.txt"), self.file(f"smk{k}.log"),
                                           BUSY, LINK_AT_OPEN)
                self.assertEqual(sum(a[0][0] == "get" for a in accesses), 8,
                                 "the probe reads 8 bits")

    def test_a_busy_line_is_refused_with_its_user(self):
        self.assertIn("busy exit 1", self.run_.output)
        self.assertEqual(self.file("busy.err").decode(),
                         "romread: cannot open the port gpio:gpiochip0: "
                         "GPIO line 17 is busy (used by 'sysfs')\n")

    def test_a_missing_chip_is_named(self):
        self.assertIn("missing exit 1", self.run_.output)
        self.assertEqual(self.file("missing.err").decode(),
                         "romread: cannot open the port gpio:gpiochip9: No such file or directory\n")


def skip_reason():
    for program in PROGRAMS:
        if why := vm.architecture_problem(MACHINE, os.path.join(BIN, program)):
            return why
    return vm.skip_reason(machine=MACHINE)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main(skip_reason=skip_reason())
