"""Closed standard input, output or error: no program takes their numbers for
the files it opens, so no message lands in one of its files."""
import os
import re
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("ROMBENCH_BIN", os.path.join(os.getcwd(), "bin"))
TRACE_LINE = re.compile(rb"^\d+ \d+ [DSC] [RW] [0-9A-F]{2}$")
SMK_SETUP = bytes([4, 0, 3, 0, 0, 0, 0, 0, 0, 0]) + bytes(90) + bytes([0, 0])  # 2764, binary


def closing(fds):
    def close():
        for fd in fds:
            os.close(fd)
    return close


class ClosedStandardFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="standard_files_")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def environment(self, **values):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ROMTOOLS_", "SMK_"))}
        env["ASAN_OPTIONS"] = "detect_leaks=0"
        env.update(values)
        return env

    def test_a_file_opened_never_takes_a_closed_number(self):
        # The input is a named pipe held open here, so each program waits in
        # its read with the file open: its number is then looked at.
        cases = [  # (program, arguments given the pipe's name)
            ("SMK", lambda f: [f]),
            ("romtrace", lambda f: [f, "out.vcd"]),
            ("romconv", lambda f: ["-I", "binary", f, "out.bin"]),
        ]
        for prog, args in cases:
            if not os.path.exists(os.path.join(BIN, prog)):
                continue  # romconv without libsrecord
            for closed in ((0, 1, 2), (2,)):
                with self.subTest(prog=prog, closed=closed):
                    self.check_numbers(prog, args, closed)

    def check_numbers(self, prog, args, closed):
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(SMK_SETUP)
        fifo = self.path("in.pipe")
        os.mkfifo(fifo)
        held = os.open(fifo, os.O_RDWR)
        p = subprocess.Popen([os.path.join(BIN, prog)] + args("in.pipe"), cwd=self.dir,
                             env=self.environment(SMK_PORTS="none"), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=closing(closed))
        try:
            numbers = {}
            end = time.time() + 20
            while time.time() < end and fifo not in numbers.values():
                for name in os.listdir("/proc/%d/fd" % p.pid):
                    try:
                        numbers[int(name)] = os.readlink("/proc/%d/fd/%s" % (p.pid, name))
                    except OSError:
                        pass
                time.sleep(0.02)
        finally:
            os.close(held)
            p.wait(30)
            os.unlink(fifo)
        self.assertIn(fifo, numbers.values())
        for fd in range(3):
            self.assertNotEqual(numbers.get(fd), fifo, "fd %d" % fd)
            if fd in closed:
                self.assertEqual(numbers.get(fd), "/dev/null", "fd %d" % fd)

    def test_a_message_stays_out_of_the_trace(self):
        # Standard error closed, a port that cannot be opened: the message
        # would go to the trace opened before it.
        cases = [  # (program, port variable, trace variable, arguments, answers)
            ("SMK", "SMK_PORTS", "SMK_TRACE", ["in.bin"], b""),
            ("romread", "ROMTOOLS_PORT", "ROMTOOLS_TRACE", [], b"1\nx\n\n\n\n\n"),
        ]
        for prog, port_var, trace_var, args, answers in cases:
            with self.subTest(prog=prog):
                with open(self.path("SMKE.SET"), "wb") as f:
                    f.write(SMK_SETUP)
                with open(self.path("in.bin"), "wb") as f:
                    f.write(b"\x01\x02")
                trace = self.path("trace.txt")
                env = self.environment(**{port_var: "sim:nodir/mem.bin", trace_var: trace})
                p = subprocess.run([os.path.join(BIN, prog)] + args, cwd=self.dir, env=env,
                                   input=answers, stdout=subprocess.DEVNULL,
                                   preexec_fn=closing((2,)), timeout=60)
                self.assertNotEqual(p.returncode, 0)
                if os.path.exists(trace):
                    with open(trace, "rb") as f:
                        lines = f.read().splitlines()
                    os.unlink(trace)
                    for line in lines:
                        self.assertRegex(line, TRACE_LINE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
