"""File names with control bytes in the messages of every program: shown
quoted for the shell, their control bytes escaped (C1 too where the locale is
not UTF-8), while the file opened is the name as given."""
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("ROMBENCH_BIN", os.path.join(os.getcwd(), "bin"))
SMK_SETUP = bytes(10 * [4, 0, 3, 0, 0, 0, 0, 0, 0, 0]) + bytes([0, 0])  # 2764, binary, download
NO_FILE = b"No such file or directory"

# (program, locale, environment, arguments, what standard output or error holds)
CASES = [
    # SMK's command line ends at a control byte: C1 and DEL are what a name can hold.
    ("SMK", "C", {}, [b"caf\xe9\x9b2J.hex"], b"File not found: 'caf\xe9'$'\\233''2J.hex'\r\n"),
    ("SMK", "C.UTF-8", {}, [b"caf\xe9\x9b2J.hex"], b"File not found: caf\xe9\x9b2J.hex\r\n"),
    ("SMK", "C.utf8", {}, [b"caf\xe9\x9b2J.hex"], b"File not found: caf\xe9\x9b2J.hex\r\n"),
    ("SMK", "C", {"LANG": b"C.UTF-8"}, [b"caf\xe9\x9b2J.hex"],
     b"File not found: 'caf\xe9'$'\\233''2J.hex'\r\n"),  # LC_ALL comes first
    ("SMK", "C", {}, [b"caf\xe9\xa0.hex"], b"File not found: caf\xe9\xa0.hex\r\n"),  # past C1
    ("SMK", "C.UTF-8", {}, [b"it's\x7f\x7f.bin"], b"File not found: 'it'\\''s'$'\\177\\177''.bin'\r\n"),
    ("SMK", "C", {}, [b"\x7fx"], b"File not found: ''$'\\177''x'\r\n"),
    ("SMK", "C", {"SMK_TRACE": b"t\x1b/x"}, [b"in.bin"], b"SMK: trace: 't'$'\\033''/x': " + NO_FILE),
    ("SMK", "C", {"SMK_PORTS": b"sim:no\x9b/m"}, [b"in.bin"],
     b"sim: 'no'$'\\233''/m': " + NO_FILE),
    ("romread", "C", {"ROMTOOLS_TRACE": b"t\n/x"}, [],
     b"romread: cannot open the trace 't'$'\\n''/x': " + NO_FILE),
    ("romcomp", "C", {"ROMTOOLS_PORT": b"sim:no\x1b/m"}, [],
     b"romcomp: cannot open the port 'sim:no'$'\\033''/m': 'no'$'\\033''/m': " + NO_FILE),
    ("romtrace", "C", {}, [b"in\x1b.txt"], b"romtrace: 'in'$'\\033''.txt': " + NO_FILE),
    ("romconv", "C", {}, [b"in\x1b.hex", b"out.bin"], b"romconv: 'in'$'\\033''.hex': " + NO_FILE),
]


class ShownNames(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="shown_names_")
        self.dir = self.tmp.name
        with open(os.path.join(self.dir, "SMKE.SET"), "wb") as f:
            f.write(SMK_SETUP)
        with open(os.path.join(self.dir, "in.bin"), "wb") as f:
            f.write(b"\x01")

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, prog, locale, env, args):
        full = {k: v for k, v in os.environ.items()
                if not k.startswith(("ROMTOOLS_", "SMK_", "LC_", "LANG"))}
        full.update({"LC_ALL": locale, "ASAN_OPTIONS": "detect_leaks=0",
                     "ROMTOOLS_PORT": "sim:mem.bin", "SMK_PORTS": "sim:mem.bin"})
        full = {k.encode(): v.encode() if isinstance(v, str) else v for k, v in full.items()}
        full.update({k.encode(): v for k, v in env.items()})
        return subprocess.run([os.path.join(BIN, prog).encode()] + args, cwd=self.dir, env=full,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def test_names_in_messages(self):
        for prog, locale, env, args, shown in CASES:
            if not os.path.exists(os.path.join(BIN, prog)):
                continue  # romconv without libsrecord
            with self.subTest(prog=prog, locale=locale, args=args, env=env):
                p = self.run_program(prog, locale, env, args)
                self.assertNotEqual(p.returncode, 0)
                self.assertIn(shown, p.stdout + p.stderr)

    def test_the_file_opened_is_the_name_as_given(self):
        cases = [  # (program, the file's name, its content, arguments after it, output)
            ("SMK", b"a\x9b\x7f.bin", b"\x01\x02", [], b"000002h bytes"),
            ("romtrace", b"in\x1b\n.txt", b"0 1 D W FF\n", [b"out.vcd"], b""),
        ]
        for prog, name, content, rest, out in cases:
            with self.subTest(prog=prog):
                with open(os.path.join(os.fsencode(self.dir), name), "wb") as f:
                    f.write(content)
                p = self.run_program(prog, "C", {}, [name] + rest)
                self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
                self.assertIn(out, p.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
