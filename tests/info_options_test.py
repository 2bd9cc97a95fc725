"""--help, --version and stray arguments of every program: what each prints,
its exit code, and that no port is opened (the trace stays absent and the
simulated board's memory file is not created).

A program is one row of PROGRAMS; a row names the variables that choose its
port and trace, and the command lines that ask for help, the version or are
refused."""
import os
import re
import subprocess
import tempfile
import unittest
from dataclasses import dataclass, field

BIN = os.environ.get("ROMBENCH_BIN",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "../build/bin"))
VERSION_LINE = r"^{name} \(rombench\) \d+\.\d+\.\d+\n"
LICENCE = (b"License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           b"This is free software: you are free to change and redistribute it.\n"
           b"There is NO WARRANTY, to the extent permitted by law.\n")
SMK_HELP = (b"\r\nCommand line syntax:\r\n\r\n"
            b"SMK x\t\t\t;invoke setup menu\r\n"
            b"SMK filename x\t\t;download file\r\n"
            b"SMK EDIT x\t\t;invoke editor\r\n"
            b"SMK MONO x\t\t;toggle monochrome mode\r\n\r\n"
            b"Note: x is an optional digit which forces the use of that setup\r\n")


@dataclass
class Program:
    name: str
    port_var: str
    trace_var: str
    help_text: bytes                 # found in the standard output of every help line
    help_lines: list                 # command lines that ask for the help text
    stray_lines: list = field(default_factory=list)   # refused with exit code 2


def bench_tool(name):
    return Program(name, "ROMTOOLS_PORT", "ROMTOOLS_TRACE",
                   f"Usage: {name} [--help | --version]\n".encode(),
                   [["--help"], ["--help", "--version"]],
                   [["firmware.rom"], ["-h"], ["--help", "x"], ["--version", "--"], [""],
                    ["--HELP"], ["--help=yes"]])


PROGRAMS = [
    bench_tool("romread"),
    bench_tool("romcomp"),
    bench_tool("romblank"),
    bench_tool("romprog"),
    # A converter of files: it takes options and file names, and refuses
    # unknown options; the port variables only show that it opens no port.
    Program("romconv", "ROMTOOLS_PORT", "ROMTOOLS_TRACE", b"Usage: romconv [OPTION]... ",
            [["--help"], ["-h"], ["--help", "a.hex", "b.rom"], ["--help", "--version"]],
            [["--bogus"], ["-Z"], ["--HELP"], ["--help=yes"]]),
    Program("SMK", "SMK_PORTS", "SMK_TRACE", SMK_HELP,
            [["--help"], ["-h"], ["/H"], ["--help", "3"], ["firmware.hex", "-H"], ["--HELP"]],
            # Every word is a job or a file name; the help goes out as the
            # console's other texts.
            ),
    # The converter opens no port; the variables only show that it reads none.
    Program("romtrace", "ROMTOOLS_PORT", "ROMTOOLS_TRACE",
            b"Usage: romtrace [--board adapter|emulator] TEXT-TRACE [OUT.vcd]\n",
            [["--help"], ["--board", "emulator", "--help"], ["--help", "--version"]],
            [["-h"], ["--HELP"], ["--help=yes"], ["--trace"]]),
]
# romconv is built only where libsrecord is installed (the test command
# requires it); a build without it has no row to check.
PROGRAMS = [p for p in PROGRAMS
            if p.name != "romconv" or os.path.exists(os.path.join(BIN, "romconv"))]


class InfoOptionsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="info_options_")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, prog, args, stdout=subprocess.PIPE, close_stdout=False):
        work = tempfile.mkdtemp(dir=self.dir)  # one empty directory per run
        mem = os.path.join(work, "memory.bin")
        trace = os.path.join(work, "trace.txt")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ROMTOOLS_", "SMK_"))}
        env.update({prog.port_var: "sim:" + mem, prog.trace_var: trace,
                    "ASAN_OPTIONS": "detect_leaks=0"})
        p = subprocess.run([os.path.join(BIN, prog.name)] + args, cwd=work, env=env,
                           stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                           timeout=30, preexec_fn=(lambda: os.close(1)) if close_stdout else None)
        # Nothing of the run's set-up happened: no port, no trace, no setup file.
        self.assertEqual(sorted(os.listdir(work)), [], args)
        return p

    def test_help(self):
        for prog in PROGRAMS:
            for args in prog.help_lines:
                with self.subTest(prog=prog.name, args=args):
                    p = self.run_program(prog, args)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertIn(prog.help_text, p.stdout)
                    self.assertEqual(p.stderr, b"")

    def test_version(self):
        for prog in PROGRAMS:
            with self.subTest(prog=prog.name):
                p = self.run_program(prog, ["--version"])
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertRegex(p.stdout.decode(), VERSION_LINE.format(name=prog.name))
                self.assertTrue(p.stdout.endswith(LICENCE), p.stdout)
                self.assertEqual(p.stderr, b"")

    def test_stray_argument(self):
        for prog in PROGRAMS:
            for args in prog.stray_lines:
                with self.subTest(prog=prog.name, args=args):
                    p = self.run_program(prog, args)
                    self.assertEqual(p.returncode, 2, p.stderr)
                    self.assertEqual(p.stdout, b"")
                    stray = next(a for a in args if a not in ("--help", "--version"))
                    self.assertIn(f"{prog.name}: unexpected argument '{stray}'\n".encode(),
                                  p.stderr)
                    self.assertIn(f"Usage: {prog.name} ".encode(), p.stderr)

    def test_unwritable_output_is_no_success(self):
        # A full disk behind standard output, or none at all: the text is
        # lost, so the exit code says so and standard error tells why.
        for prog in PROGRAMS:
            for args in [["--version"]] + prog.help_lines:
                for where, reason in (("/dev/full", b"No space left on device"),
                                      (None, b"Bad file descriptor")):
                    with self.subTest(prog=prog.name, args=args, stdout=where or "closed"), \
                            open(where or os.devnull, "wb") as out:
                        p = self.run_program(prog, args, stdout=out, close_stdout=not where)
                        self.assertEqual(p.returncode, 1)
                        self.assertIn(b"%s: cannot write to standard output: %s\n" %
                                      (prog.name.encode(), reason), p.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
