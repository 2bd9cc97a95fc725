"""The bash completion of the kit, in a bash driven through a pseudo-terminal
as a user types: Tab completes a word, Tab Tab lists the choices."""
import os
import re
import shutil
import sys
import tempfile
import unittest

import pexpect

BIN = os.environ.get("ROMBENCH_BIN", os.path.join(os.getcwd(), "bin"))
SCRIPT = os.path.join(os.path.dirname(__file__), "..", "completion", "rombench")
PROMPT = "PROMPT> "


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="completion_test_")
        for name in ("fw.hex", "fw.s19", "notes.txt", "image.bin", "run.log", "wave.vcd",
                     "Old.HEX"):
            open(os.path.join(cls.tmp.name, name), "w").close()
        os.mkdir(os.path.join(cls.tmp.name, "out"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        env = {"PATH": BIN + ":/usr/bin:/bin", "TERM": "dumb", "HOME": self.tmp.name,
               "INPUTRC": "/dev/null", "PS1": PROMPT}
        self.bash = pexpect.spawn("bash", ["--norc", "--noprofile"], env=env, cwd=self.tmp.name,
                                  encoding="utf-8", timeout=10, dimensions=(50, 200))
        self.addCleanup(self.bash.close, force=True)
        self.bash.expect_exact(PROMPT)
        # Every choice in one listing, without a question or a pager.
        # Ctrl-T shows the line as it stands, between << and >>.
        self.bash.sendline("bind 'set completion-query-items 1000'; bind 'set page-completions off'"
                           "; bind -x '\"\\C-t\": printf \"<<%s>>\\n\" \"$READLINE_LINE\"'"
                           f"; source {SCRIPT}")
        self.bash.expect_exact(PROMPT)

    def typed(self, text, tabs):
        """The line after `text` and the Tabs, and what bash listed."""
        self.bash.send(text + "\t" * tabs)
        self.bash.send("\x14")
        self.bash.expect(r"<<(.*)>>\r\n")
        line, before = self.bash.match.group(1), self.bash.before
        self.bash.send("\x15echo __READY__\r")  # the line cleared, then a new prompt
        self.bash.expect_exact("\r\n__READY__\r\n")
        self.bash.expect_exact(PROMPT)
        # The choices are listed on lines of their own below the typed line.
        listing = [s for s in before.replace("\x07", "").split("\r\n")[1:] if PROMPT not in s]
        return line, " ".join(listing).split()

    def test_formats_after_to_and_from(self):
        line, listed = self.typed("romconv --to=", 2)
        outs = {"intel", "motorola", "binary", "rom", "asm", "c-array", "vhdl"}
        self.assertTrue(outs <= set(listed), listed)
        line, listed = self.typed("romconv --from=", 2)
        self.assertIn("intel", listed)
        self.assertNotIn("asm", listed)  # written only
        self.assertEqual(self.typed("romconv --to=mot", 1)[0], "romconv --to=motorola ")
        self.assertEqual(self.typed("romconv -I ti-ta", 1)[0], "romconv -I ti-tagged")

    def test_files_by_the_extensions_of_the_input(self):
        cases = [
            ("romconv ", ["Old.HEX", "fw.hex", "fw.s19", "image.bin", "out/"]),
            ("romconv --info fw.hex ", ["Old.HEX", "fw.hex", "fw.s19", "image.bin", "out/"]),
            # The output of a conversion: any file.
            ("romconv fw.hex ", ["Old.HEX", "fw.hex", "fw.s19", "image.bin", "notes.txt",
                                 "out/", "run.log", "wave.vcd"]),
            ("SMK ", ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "EDIT", "MONO",
                      "Old.HEX", "fw.hex", "fw.s19", "image.bin", "notes.txt", "out/"]),
            ("romtrace run.log ", ["out/", "wave.vcd"]),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(sorted(self.typed(text, 2)[1]), sorted(want))

    def test_words_and_options(self):
        cases = [
            ("SMK ed", "SMK EDIT "),
            ("SMK --wa", "SMK --watch "),
            ("SMK --watch fw.h", "SMK --watch fw.hex "),
            ("romtrace --board e", "romtrace --board emulator "),
            ("romconv --spl", "romconv --split "),
            ("romconv --cr", "romconv --crop="),
            ("romprog --v", "romprog --version "),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(self.typed(text, 1)[0], want)
        self.assertEqual(sorted(self.typed("romread --", 2)[1]), ["--help", "--version"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
