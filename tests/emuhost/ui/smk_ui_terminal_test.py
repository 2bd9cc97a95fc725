#!/usr/bin/env python3
"""Drives the real SMK in a real terminal (tmux) as a user would: keys in,
the rendered screen read back, and the terminal checked after every way out."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.path.join(
    os.environ.get("ROMBENCH_BIN",
                   os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../build/bin")),
    "SMK")
SLOW = 3 if os.environ.get("ROMBENCH_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE") else 1


class Pane:
    """One tmux server with a shell in a pane of the given size."""

    count = 0

    def __init__(self, cwd, width=100, height=30, term=None):
        Pane.count += 1
        self.cwd = cwd
        self.sock = "smkui%d_%d" % (os.getpid(), Pane.count)
        env = dict(os.environ)
        env.pop("TMUX", None)
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-c", cwd,
                  "env -i PATH=/usr/bin:/bin HOME=%s TERM=%s PS1='$ ' sh" % (cwd, term or "screen"),
                  env=env)

    def tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null"] + list(args),
                              check=True, capture_output=True, text=True, env=env).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "0", *keys)

    def raw(self, data):
        self.tmux("send-keys", "-t", "0", "-H", *["%02x" % b for b in data])

    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-t", "0"] + (["-e"] if escapes else [])
        return self.tmux(*args)

    def alternate(self):
        return self.tmux("display", "-p", "-t", "0", "#{alternate_on}").strip()

    def wait_for(self, text, timeout=10):
        end = time.time() + timeout * SLOW
        while time.time() < end:
            s = self.screen()
            if text in s:
                return s
            time.sleep(0.05)
        raise AssertionError("%r not on screen:\n%s" % (text, self.screen()))

    def wait_file(self, name, timeout=10):
        path = os.path.join(self.cwd, name)
        end = time.time() + timeout * SLOW
        while time.time() < end:
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return text.strip()
            time.sleep(0.05)
        raise AssertionError("%s never written; screen:\n%s" % (name, self.screen()))

    def wait_file_bytes(self, name, size, timeout=10):
        path = os.path.join(self.cwd, name)
        end = time.time() + timeout * SLOW
        while time.time() < end:
            if os.path.isfile(path) and os.path.getsize(path) == size:
                with open(path, "rb") as f:
                    return f.read()
            time.sleep(0.05)
        raise AssertionError("%s never written; screen:\n%s" % (name, self.screen()))

    def close(self):
        subprocess.run(["tmux", "-L", self.sock, "kill-server"], capture_output=True)


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="smk_ui_")
        self.pane = None

    def tearDown(self):
        if self.pane:
            self.pane.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def setup_file(self, rom_type=2, file_type=2, number=0):
        block = bytearray(102)
        block[number * 10] = rom_type
        block[number * 10 + 2] = file_type
        block[101] = number
        with open(os.path.join(self.dir, "SMKE.SET"), "wb") as f:
            f.write(block)

    def start(self, args, env="SMK_PORTS=none", prefix="", **pane):
        """Runs SMK in the pane's shell, between two `stty -g`; a small runner
        notes its pid and its exit code (128 + signal when a signal ended it)."""
        if self.pane:  # a row of a table of runs that failed: its tmux server goes too
            self.pane.close()
        for f in ("rc", "pid", "before", "after"):
            if os.path.exists(os.path.join(self.dir, f)):
                os.remove(os.path.join(self.dir, f))
        self.pane = Pane(self.dir, **pane)
        self.pane.wait_for("$")
        runner = ("import subprocess,sys;p=subprocess.Popen(sys.argv[1:]);"
                  "open('pid','w').write('%d\\n'%p.pid);r=p.wait();"
                  "open('rc','w').write('%d\\n'%(128-r if r<0 else r))")
        cmd = ('%s stty -g > before; %s /usr/bin/python3 -c "%s" %s %s; '
               "stty -g > after; echo; echo SHELL-BACK" % (prefix, env, runner, BIN, args))
        self.pane.keys(cmd, "Enter")

    def finish(self):
        """The run's exit code, after checking the terminal is as it was."""
        rc = int(self.pane.wait_file("rc"))
        self.pane.wait_for("SHELL-BACK")
        self.assertEqual(self.pane.wait_file("before"), self.pane.wait_file("after"),
                         "terminal modes restored")
        self.assertEqual(self.pane.alternate(), "0", "normal screen")
        return rc

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def test_menu_keys_and_save(self):
        self.start("")
        s = self.pane.wait_for("SABLEMARK Setup")
        self.assertIn("█▀▀▀", s)
        self.assertIn("◄─┘ Save & Exit        ESC Exit", s)
        self.assertIn("← → Setup: 0 1 2 3 4 5 6 7 8 9", s)
        self.pane.keys("r", "r", "Right", "f")
        self.pane.keys("o", "8", "0", "0", "0", "Enter")
        self.pane.wait_for("Offset: 008000")
        self.pane.keys("Enter")
        self.assertEqual(self.finish(), 0)
        block = self.read("SMKE.SET")
        self.assertEqual(len(block), 102)
        self.assertEqual(block[0], 2)
        self.assertEqual(block[10:16], bytes([0, 0, 1, 0, 0x80, 0]))
        self.assertEqual(block[101], 1)
        s = self.pane.screen()
        self.assertIn("Getting setup file...", s)
        self.assertIn("Saving setup file...", s)
        self.assertIn("===== Quorvane Sablemark", s)

    def test_menu_esc_writes_nothing(self):
        self.start("")
        self.pane.wait_for("SABLEMARK Setup")
        self.pane.keys("r", "Escape")
        self.assertEqual(self.finish(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "SMKE.SET")))

    def test_editor_keys_through_the_terminal(self):
        self.setup_file(rom_type=2)
        self.start("EDIT")
        self.pane.wait_for("SABLEMARK Editor")
        # Hex entry, text entry, then the common escape sequence forms.
        self.pane.keys("h", "4", "1", "4", "2", "Enter", "t", "Hi", "Enter")
        self.pane.wait_for("000000-  41 42 48 69 FF")
        self.assertIn("AB" + "Hi" + "∙" * 12, self.pane.screen())
        self.pane.keys("End")
        self.pane.wait_for("Offset: 007FFF")
        self.pane.raw(b"\x1b[1~")  # Home as screen and the Linux console send it
        self.pane.wait_for("Offset: 000000")
        self.pane.raw(b"\x1b[4~")
        self.pane.wait_for("Offset: 007FFF")
        self.pane.raw(b"\x1b[7~")
        self.pane.wait_for("Offset: 000000")
        self.pane.raw(b"\x1b[F")
        self.pane.wait_for("Offset: 007FFF")
        self.pane.raw(b"\x1bOH")
        self.pane.wait_for("Offset: 000000")
        self.pane.keys("NPage")
        self.pane.wait_for("Offset: 000100")
        self.pane.raw(b"\x1b[A\x1bOB\x1bOD\x1b[C\x7f")
        self.pane.wait_for("Offset: 0000FF")
        # The cursor cell is white on red.
        self.assertRegex(self.pane.screen(escapes=True), r"\x1b\[[0-9;]*41[;m]")
        self.pane.keys("u")
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 0)
        rom = self.read("SMKE.ROM")
        self.assertEqual(rom[:4], b"ABHi")
        s = self.pane.screen()
        self.assertIn("Getting editor file...", s)
        self.assertIn("Saving editor file...", s)

    def test_key_bursts_change_only_what_was_edited(self):
        self.setup_file(rom_type=4)  # 2764: 8 KB
        original = bytes((i * 37 + 11) & 0xFF for i in range(0x2000))
        with open(os.path.join(self.dir, "SMKE.ROM"), "wb") as f:
            f.write(original)
        self.start("EDIT")
        self.pane.wait_for("SABLEMARK Editor")
        # Every byte a terminal can send, but the editor's command and mode
        # letters and the keys the terminal itself turns into signals (Ctrl-C,
        # Ctrl-Z); escape sequences cut short at the end of each chunk.
        excluded = set(b"HhTtFfCcOoDdUuRrSs") | {0x03, 0x1A}
        every = bytes(b for b in range(256) if b not in excluded)
        for chunk, cut in ((every[:128], b"\x1b["), (every[128:], b"\x1bO"), (every, b"\x1b[1;")):
            self.pane.raw(chunk + cut)
            time.sleep(0.2)
        # Thousands of movement keys in one burst.
        moves = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1bOA", b"\x1b[5~", b"\x1b[6~",
                 b"\x1b[1~", b"\x1b[4~", b"\x1b[H", b"\x1b[F", b"\x7f", b" "]
        burst = b"".join(moves[(i * 7 + i // 13) % len(moves)] for i in range(3000))
        for i in range(0, len(burst), 2000):
            self.pane.raw(burst[i:i + 2000])
        self.pane.raw(b"\x1b[1~")
        self.pane.wait_for("Offset: 000000")
        # Hex entry of 3000 digits from the first byte: 1500 bytes replaced.
        digits = "".join("0123456789abcdef"[(i * 5 + i // 3) % 16] for i in range(3000))
        self.pane.keys("h")
        for i in range(0, len(digits), 500):
            self.pane.keys("-l", digits[i:i + 500])
        self.pane.keys("Enter")
        self.pane.wait_for("Offset: 0005DC")
        self.pane.keys("u")
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 0)
        expected = bytes.fromhex(digits) + original[1500:]
        self.assertEqual(self.read("SMKE.ROM"), expected)

    # Keys that are no key of any table: an Alt with a letter (ESC at once
    # followed by it), Ctrl- and Alt-modified cursor keys, Ctrl-\ (no SIGQUIT)
    # and Ctrl-S / Ctrl-Q (no flow control that would freeze the screen).
    # Each is typed, then a marker key shows that the view goes on and that
    # the key changed nothing.
    NOTHING_KEYS = (
        ("alt-x", b"\x1bx"), ("alt-u", b"\x1bu"), ("alt-r", b"\x1br"), ("alt-s", b"\x1bs"),
        ("alt-d", b"\x1bd"), ("alt-o", b"\x1bo"), ("alt-esc", b"\x1b\x1b"),
        ("alt-down as esc esc", b"\x1b\x1b[B"), ("alt-down", b"\x1b[1;3B"),
        ("alt-page-down", b"\x1b[6;3~"), ("ctrl-right", b"\x1b[1;5C"),
        ("ctrl-end", b"\x1b[1;5F"), ("ctrl-page-down", b"\x1b[6;5~"),
        ("ctrl-backslash", b"\x1c"), ("ctrl-s", b"\x13"), ("ctrl-q", b"\x11"),
    )

    def test_alt_ctrl_and_flow_control_keys_do_nothing(self):
        self.setup_file(rom_type=2)
        self.start("EDIT", env="SMK_PORTS=sim:emu.bin")
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("h", "4", "1", "Enter")
        self.pane.wait_for("000000-  41 FF")
        offset = 1
        for name, data in self.NOTHING_KEYS:
            with self.subTest(key=name, where="browse"):
                self.pane.raw(data)
                self.pane.keys("Right")
                offset += 1
                s = self.pane.wait_for("Offset: %06X" % offset)
                self.assertIn("SABLEMARK Editor", s)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "SMKE.ROM")), "no Update")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "emu.bin")), "no Download")
        # Alt-X inside hex entry, text entry, the hex field and the setup menu.
        self.pane.keys("Home", "h")
        for name, data in self.NOTHING_KEYS:
            self.pane.raw(data)
        self.pane.keys("5", "a", "Enter", "t")
        for name, data in self.NOTHING_KEYS:
            self.pane.raw(data)
        self.pane.keys("Q", "Enter")
        self.pane.wait_for("000000-  5A 51 FF")
        self.pane.keys("o")
        self.pane.raw(b"\x1bx\x1b[1;5C")
        self.pane.keys("1", "0", "Enter")
        self.pane.wait_for("Offset: 000010")
        self.pane.keys("s")
        self.pane.wait_for("SABLEMARK Setup")
        self.pane.raw(b"\x1bx")
        self.pane.raw(b"\x1br\x1b[1;5C\x1c\x13")
        self.pane.keys("Escape")
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("u")
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 0)
        self.assertEqual(self.read("SMKE.ROM")[:3], b"\x5a\x51\xff")
        self.assertEqual(self.read("SMKE.SET")[0], 2, "the setup menu changed nothing")

    def test_small_terminal_takes_only_esc(self):
        self.setup_file(rom_type=2)
        self.start("EDIT", width=70, height=20)
        self.pane.wait_for("Please enlarge the terminal")
        # Unseen keys would move, edit, save and download.
        self.pane.keys("Right", "h", "5", "a", "Enter", "u", "d", "Enter")
        time.sleep(0.3)
        self.pane.tmux("resize-window", "-t", "0", "-x", "100", "-y", "30")
        s = self.pane.wait_for("SABLEMARK Editor")
        self.assertIn("Offset: 000000", s)
        self.assertIn("000000-  FF FF", s)
        self.pane.tmux("resize-window", "-t", "0", "-x", "60", "-y", "20")
        self.pane.wait_for("Please enlarge the terminal")
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "SMKE.ROM")))

    def test_terminal_without_alternate_screen_gets_the_dos_lines_back(self):
        self.setup_file(rom_type=2)
        self.start("EDIT", term="linux")
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("u")  # its lines are printed between two pictures of the editor
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 0)
        s = self.pane.screen()
        self.assertNotIn("SABLEMARK Editor", s)
        rows = [r.rstrip() for r in s.split("\n")]
        start = next(i for i, r in enumerate(rows) if "Quorvane Sablemark" in r)
        self.assertEqual(rows[start:start + 8], [
            "===== Quorvane Sablemark  v1.4  [/h for help]",
            "===== Copyright Quorvane, all rights reserved",
            "===== Quorvane: ask your dealer for support",
            "",
            "Getting setup file...",
            "Getting editor file...",
            "Saving editor file...",
            "",
        ], s)

    def test_download_from_the_editor(self):
        self.setup_file(rom_type=3)
        mem = os.path.join(self.dir, "emu.bin")
        self.start("EDIT", env="SMK_PORTS=sim:%s" % mem)
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("h", "5", "a", "Enter", "d")
        self.pane.wait_for("000000-  5A FF")
        time.sleep(0.3)
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 0)
        data = self.read("emu.bin")
        self.assertEqual(len(data), 0x20000)
        self.assertEqual(data[-0x4000], 0x5A)

    def test_trace_that_cannot_be_opened_waits_until_the_screen_is_given_back(self):
        # D in the editor with a trace that cannot be opened: nothing is sent,
        # the bell only; the message is written once the editor has given the
        # screen back, and the run ends with exit code 1. The edits stay.
        self.setup_file(rom_type=3)
        self.start("EDIT", env="SMK_PORTS=sim:emu.bin SMK_TRACE=nodir/trace.txt")
        before = self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("h", "5", "a", "Enter", "d", "h", "6", "b", "Enter")
        s = self.pane.wait_for("000000-  5A 6B FF")
        self.assertNotIn("trace", s)
        self.assertEqual([r.find("SABLEMARK Editor") for r in s.split("\n")],
                         [r.find("SABLEMARK Editor") for r in before.split("\n")],
                         "the picture has not moved")
        self.pane.keys("u")
        self.pane.wait_for("SABLEMARK Editor")
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 1)
        self.assertIn("SMK: trace: nodir/trace.txt: No such file or directory", self.pane.screen())
        self.assertEqual(self.read("SMKE.ROM")[:2], b"\x5a\x6b")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "emu.bin")))

    def test_monochrome_terminal(self):
        self.start("", term="vt100")
        s = self.pane.wait_for("SABLEMARK Setup")
        self.assertIn("┌────", s)
        self.assertIn("├────", s)
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 0)

    def test_small_terminal_then_resize(self):
        self.start("", width=70, height=20)
        self.pane.wait_for("Please enlarge the terminal")
        self.pane.tmux("resize-window", "-t", "0", "-x", "100", "-y", "30")
        before = self.pane.wait_for("SABLEMARK Setup").split("\n")
        row = next(i for i, r in enumerate(before) if "SABLEMARK Setup" in r) + 8
        # Shrunk and grown again, the screen moves to the new centre and
        # nothing of the old pictures stays above or beside it.
        self.pane.tmux("resize-window", "-t", "0", "-x", "60", "-y", "20")
        self.pane.wait_for("Please enlarge the terminal")
        self.pane.tmux("resize-window", "-t", "0", "-x", "130", "-y", "45")
        end = time.time() + 10 * SLOW
        while time.time() < end:
            rows = self.pane.screen().split("\n")
            if len(rows) >= 45 and "SABLEMARK Setup" in rows[row]:
                break
            time.sleep(0.05)
        self.assertIn("SABLEMARK Setup", rows[row], "\n".join(rows))
        outside = rows[:10] + rows[35:] + [r[:25] + r[105:] for r in rows[10:35]]
        self.assertEqual("".join(outside).strip(), "", "\n".join(rows))
        self.pane.keys("Escape")
        self.assertEqual(self.finish(), 0)

    def test_signals_give_the_terminal_back(self):
        rows = [(sig, "screen") for sig in
                (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT)]
        rows.append((signal.SIGTERM, "linux"))  # no alternate screen: painted back
        for sig, term in rows:
            with self.subTest(sig=sig, term=term):
                self.setup_file()
                self.start("EDIT", prefix="ulimit -c 0;", term=term)
                self.pane.wait_for("SABLEMARK Editor")
                os.kill(int(self.pane.wait_file("pid")), sig)
                self.assertEqual(self.finish(), 128 + sig)
                s = self.pane.screen()
                self.assertIn("Getting editor file...", s)
                self.assertNotIn("SABLEMARK Editor", s)

    def test_failed_file_steps_come_back_to_the_editor(self):
        # A full disk (a file size limit of 512 bytes), and an editor file that
        # cannot be written (a directory has taken its name) and is then freed:
        # the error line stays on the normal screen until a key is pressed,
        # then the editor comes back with its edits and its cursor. The run
        # ends with exit code 1 even when a later save went through.
        for case in ("full disk", "freed"):
            with self.subTest(case=case):
                self.setup_file()
                limit = "ulimit -f 1; trap '' XFSZ;" if case == "full disk" else ""
                self.start("EDIT", prefix=limit)
                self.pane.wait_for("SABLEMARK Editor")
                self.pane.keys("h", "4", "2", "Enter")
                self.pane.wait_for("Offset: 000001")
                if case == "freed":
                    os.mkdir(os.path.join(self.dir, "SMKE.ROM"))
                self.pane.keys("u")
                s = self.pane.wait_for("Press any key to return to the editor")
                self.assertEqual(self.pane.alternate(), "0", "on the normal screen")
                error = ("FILE WRITE ERROR!!!  Insufficient disk space" if case == "full disk"
                         else "OUTPUT FILE ERROR!!!  Access denied")
                self.assertIn("Saving editor file...\n\n" + error + "\n"
                              "Press any key to return to the editor", s)
                self.pane.keys("x")
                s = self.pane.wait_for("SABLEMARK Editor")
                self.assertIn("000000-  42 FF", s)
                self.assertIn("Offset: 000001", s)
                if case == "freed":
                    os.rmdir(os.path.join(self.dir, "SMKE.ROM"))
                    self.pane.keys("u")
                    self.pane.wait_for("SABLEMARK Editor")
                    self.assertEqual(self.pane.wait_file_bytes("SMKE.ROM", 0x8000)[:2], b"\x42\xff")
                self.pane.keys("Escape")
                self.assertEqual(self.finish(), 1, "a file error was reported")
                self.assertEqual(os.path.exists(os.path.join(self.dir, "SMKE.ROM")),
                                 case == "freed")
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 sorted(["SMKE.SET", "before", "after", "rc", "pid"] +
                                        (["SMKE.ROM"] if case == "freed" else [])))
                self.pane.close()
                for f in ("rc", "pid", "before", "after", "SMKE.ROM"):
                    if os.path.exists(os.path.join(self.dir, f)):
                        os.remove(os.path.join(self.dir, f))

    def test_terminal_that_cannot_move_the_cursor_is_refused(self):
        self.setup_file()
        self.start("EDIT", term="dumb")
        self.assertEqual(self.finish(), 4)
        s = self.pane.screen()
        self.assertIn("SMK: cannot use the terminal type dumb", s)
        self.assertNotIn("SABLEMARK", s)

    def test_without_a_terminal_the_view_is_refused(self):
        r = subprocess.run([BIN], cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(r.returncode, 4)
        self.assertIn(b"needs a terminal", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "SMKE.SET")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
