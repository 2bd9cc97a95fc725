"""File names in the messages of every program, shown as coreutils shows them:
quoted for the shell, each byte of a control character (C0, DEL, C1 as a
byte or as a UTF-8 character) or of what the locale cannot read escaped,
while the file opened is the name as given. One row per place that shows a
name; a new place is a new row."""
import collections
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("ROMBENCH_BIN", os.path.join(os.getcwd(), "bin"))
SMK_SETUP = bytes(10 * [4, 0, 3, 0, 0, 0, 0, 0, 0, 0]) + bytes([0, 0])  # 2764, binary, download
SMK_INTEL = bytes(10 * [4, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + bytes([0, 0])  # 2764, Intel Hex
NO_FILE = b"No such file or directory"
ESC = b"t\x1b[2Jx"  # a name that would clear the screen
ESC_SHOWN = b"'t'$'\\033''[2Jx'"
C1 = b"t\x9b2Jx"  # the same through the 8-bit CSI, which SMK's command line can hold
C1_SHOWN = b"'t'$'\\233''2Jx'"


def link(name, target):
    return lambda d: os.symlink(target, os.path.join(d, name))


def hard_link(name, content):
    def make(d):
        with open(os.path.join(d, name), "wb") as f:
            f.write(content)
        os.link(os.path.join(d, name), os.path.join(d, b"other"))
    return make


def text_file(name, content):
    def make(d):
        with open(os.path.join(d, name), "wb") as f:
            f.write(content)
    return make


def each(*makers):
    return lambda d: [make(d) for make in makers]


# A place: the program, its arguments, environment and typed answers, what
# the directory holds first, and the line (or part of it) that shows the name.
Place = collections.namedtuple("Place", "what prog args env answers prepare shown locale",
                               defaults=({}, b"", None, None, "C"))

PLACES = [
    # SMK, whose command line ends at a control byte: C1 and DEL are what a name can hold.
    Place("SMK input not found", "SMK", [C1], shown=b"File not found: " + C1_SHOWN + b"\r\n"),
    Place("SMK input not found, DEL and a quote", "SMK", [b"it's\x7f\x7f.bin"],
          shown=b"File not found: 'it'\\''s'$'\\177\\177''.bin'\r\n"),
    Place("SMK input without end", "SMK", [C1],
          prepare=each(link(C1, "/dev/zero"), text_file(b"SMKE.SET", SMK_INTEL)),
          shown=b"Longer than any file of its type: " + C1_SHOWN + b"\r\n"),
    Place("SMK trace", "SMK", [b"in.bin"], {"SMK_TRACE": b"t\x1b/x"},
          shown=b"SMK: trace: 't'$'\\033''/x': " + NO_FILE),
    Place("SMK simulated memory", "SMK", [b"in.bin"], {"SMK_PORTS": b"sim:no\x9b/m"},
          shown=b"sim: 'no'$'\\233''/m': " + NO_FILE),
    Place("SMK same file", "SMK", [b"in.bin"], {"SMK_TRACE": ESC, "SMK_PORTS": b"sim:" + ESC},
          shown=b"SMK: SMK_TRACE " + ESC_SHOWN + b" and printer port 1 'sim:t'$'\\033''[2Jx' "
                b"are the same file\n"),
    Place("SMK same file, the input", "SMK", [C1], {"SMK_PORTS": b"sim:" + C1},
          prepare=text_file(C1, b"\x01"),
          shown=b"SMK: printer port 1 'sim:t'$'\\233''2Jx' and the input file " + C1_SHOWN +
                b" are the same file\n"),
    # The bench tools.
    Place("bench trace", "romread", [], {"ROMTOOLS_TRACE": b"t\n/x"},
          shown=b"romread: cannot open the trace 't'$'\\n''/x': " + NO_FILE),
    Place("bench port", "romcomp", [], {"ROMTOOLS_PORT": b"sim:no\x1b/m"},
          shown=b"romcomp: cannot open the port 'sim:no'$'\\033''/m': 'no'$'\\033''/m': " + NO_FILE),
    Place("bench same file", "romread", [], {"ROMTOOLS_TRACE": ESC, "ROMTOOLS_PORT": b"sim:" + ESC},
          shown=b"romread: ROMTOOLS_TRACE " + ESC_SHOWN + b" and ROMTOOLS_PORT 'sim:t'$'\\033''[2Jx' "
                b"are the same file\n"),
    Place("bench ROM image file is the trace", "romprog", [], {"ROMTOOLS_TRACE": C1 + b".rom"},
          answers=C1 + b"\n", prepare=text_file(C1 + b".rom", b" 1 "),
          shown=b"romprog: ROMTOOLS_TRACE 't'$'\\233''2Jx.rom' and the ROM image file "
                b"'t'$'\\233''2Jx.rom' are the same file\n"),
    # romtrace and romconv.
    Place("romtrace input", "romtrace", [b"in\x1b.txt"],
          shown=b"romtrace: 'in'$'\\033''.txt': " + NO_FILE),
    Place("romtrace bad line", "romtrace", [ESC], prepare=text_file(ESC, b"junk\n"),
          shown=b"romtrace: " + ESC_SHOWN + b":1: not a trace line\n"),
    Place("romtrace time goes back", "romtrace", [ESC],
          prepare=text_file(ESC, b"5 1 D W 00\n4 1 D W 00\n"),
          shown=b"romtrace: " + ESC_SHOWN + b":2: the time goes back from 5 to 4 us"),
    Place("romtrace time beyond a dump", "romtrace", [ESC],
          prepare=text_file(ESC, b"99999999999999999 1 D W 00\n"),
          shown=b"romtrace: " + ESC_SHOWN + b":1: the time 99999999999999999 us is beyond"),
    Place("romtrace scratch folder", "romtrace", [b"-"], {"TMPDIR": b"/no/" + ESC},
          shown=b"romtrace: scratch copy in '/no/t'$'\\033''[2Jx': " + NO_FILE),
    Place("romtrace detached links", "romtrace", [b"in.txt", ESC],
          prepare=hard_link(ESC, b"old\n"),
          shown=b"romtrace: " + ESC_SHOWN + b": note: replaced by a new file"),
    Place("romconv input", "romconv", [b"in\x1b.hex", b"out.bin"],
          shown=b"romconv: 'in'$'\\033''.hex': " + NO_FILE),
]

# The quoter's rules by locale, shown through romtrace's open error, which
# takes any bytes: (LC_ALL, more of the environment, name, shown).
LOCALES = [
    ("C", {}, b"caf\xc3\xa9", b"'caf'$'\\303\\251'"),  # ASCII: every byte past it
    ("POSIX", {}, b"caf\xe9", b"'caf'$'\\351'"),
    ("C.UTF-8", {}, b"caf\xc3\xa9", b"caf\xc3\xa9"),
    ("C.utf8", {}, b"caf\xc3\xa9", b"caf\xc3\xa9"),
    ("C.UTF-8", {}, b"caf\xc2\x9b2J", b"'caf'$'\\302\\233''2J'"),  # C1 as a character
    ("C.UTF-8", {}, b"caf\xe9\x9b2J", b"'caf'$'\\351\\233''2J'"),  # no UTF-8
    ("C.UTF-8", {}, b"o\xc0\xafv", b"'o'$'\\300\\257''v'"),  # overlong
    ("C.UTF-8", {}, b"\xe0\x80\xaf", b"''$'\\340\\200\\257'"),  # overlong, three bytes
    ("C.UTF-8", {}, b"\xf0\x82\x82\xac", b"''$'\\360\\202\\202\\254'"),  # and four
    ("C.UTF-8", {}, b"\xf4\x90\x80\x80", b"''$'\\364\\220\\200\\200'"),  # past U+10FFFF
    ("C.UTF-8", {}, b"s\xed\xa0\x80s", b"'s'$'\\355\\240\\200''s'"),  # a surrogate
    ("C.UTF-8", {}, b"cut\xe2\x82", b"'cut'$'\\342\\202'"),  # cut short
    ("C.UTF-8", {}, b"\xe2\x82\xac\xf0\x9f\x92\xbe", b"\xe2\x82\xac\xf0\x9f\x92\xbe"),
    ("C.UTF-8", {}, b"a\rb", b"'a'$'\\r''b'"),
    ("C.UTF-8", {}, b"\x07\x08\t\n\x0b\x0c\r\x01",
     b"''$'\\a\\b\\t\\n\\v\\f\\r\\001'"),
    ("fr_FR.ISO-8859-1", {}, b"caf\xe9\x9b", b"'caf\xe9'$'\\233'"),  # 8-bit: C1 only
    ("fr_FR", {}, b"caf\xe9\xa0", b"caf\xe9\xa0"),
    # LC_ALL, then LC_CTYPE, then LANG.
    ("C", {"LC_CTYPE": b"C.UTF-8", "LANG": b"C.UTF-8"}, b"caf\xc3\xa9", b"'caf'$'\\303\\251'"),
    ("", {"LC_CTYPE": b"C.UTF-8", "LANG": b"C"}, b"caf\xc3\xa9", b"caf\xc3\xa9"),
    ("", {"LC_CTYPE": b"C", "LANG": b"C.UTF-8"}, b"caf\xc3\xa9", b"'caf'$'\\303\\251'"),
    ("", {"LANG": b"C.UTF-8"}, b"caf\xc3\xa9", b"caf\xc3\xa9"),
    ("", {}, b"caf\xc3\xa9", b"'caf'$'\\303\\251'"),
]


class ShownNames(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="shown_names_")
        self.fresh_dir()

    def fresh_dir(self):
        """A folder of its own for each place."""
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)
        for name, data in (("SMKE.SET", SMK_SETUP), ("in.bin", b"\x01"), ("in.txt", b"0 1 D W FF\n")):
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        self.tmp.cleanup()

    def run_program(self, prog, locale, env, args, answers=b""):
        full = {k: v for k, v in os.environ.items()
                if not k.startswith(("ROMTOOLS_", "SMK_", "LC_", "LANG"))}
        full.update({"ASAN_OPTIONS": "detect_leaks=0",
                     "ROMTOOLS_PORT": "sim:mem.bin", "SMK_PORTS": "sim:mem.bin"})
        if locale:
            full["LC_ALL"] = locale
        full = {k.encode(): v.encode() if isinstance(v, str) else v for k, v in full.items()}
        full.update({k.encode(): v for k, v in env.items()})
        return subprocess.run([os.path.join(BIN, prog).encode()] + args, cwd=self.dir, env=full,
                              input=answers, capture_output=True, timeout=60)

    def test_every_place_that_shows_a_name(self):
        for place in PLACES:
            if not os.path.exists(os.path.join(BIN, place.prog)):
                continue  # romconv without libsrecord
            with self.subTest(place.what):
                self.fresh_dir()
                if place.prepare:
                    place.prepare(os.fsencode(self.dir))
                p = self.run_program(place.prog, place.locale, place.env, place.args,
                                     place.answers)
                self.assertIn(place.shown, p.stdout + p.stderr)

    def test_the_locale_decides_what_is_escaped(self):
        for locale, env, name, shown in LOCALES:
            with self.subTest(locale=locale, env=env, name=name):
                p = self.run_program("romtrace", locale, env, [name])
                self.assertEqual(p.stderr, b"romtrace: " + shown + b": " + NO_FILE + b"\n")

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
