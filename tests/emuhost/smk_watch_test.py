"""SMK --watch on a simulated emulator: every way of saving gives one download
of the whole file, a bad save its error line and the watch goes on, Ctrl-C
ends it with exit code 0 and the terminal as it was. In tmux as an operator
sees it, and on a pipe for the rounds' lines."""
import os
import random
import re
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from smk_support import SMK, ScratchCase, record, setup_file  # noqa: E402

ROUND = re.compile(r"^(\d\d:\d\d:\d\d) (.*?)\r?$", re.M)
DONE = re.compile(r"===== Done - 008000h bytes - highest 007FFFh - downloaded in \d+\.\d\d s$")
QUIET = 0.6  # long past the settle time: a second round would have begun


def intel_hex(data, base=0):
    lines = []
    for a in range(0, len(data), 32):
        chunk = data[a:a + 32]
        rec = bytes([len(chunk), (base + a) >> 8 & 0xFF, (base + a) & 0xFF, 0]) + chunk
        lines.append(":" + rec.hex().upper() + "%02X" % (-sum(rec) & 0xFF))
    return ("\n".join(lines) + "\n:00000001FF\n").encode()


def image(seed):
    return random.Random(seed).randbytes(0x8000)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Saves:
    """The ways editors and assemblers save a file."""

    @staticmethod
    def by_rename(path, data):
        write(path + ".tmp", data)
        os.rename(path + ".tmp", path)

    @staticmethod
    def in_place(path, data):
        # Two writes 50 ms apart, the end record only in the second.
        with open(path, "r+b") as f:
            f.truncate(0)
            f.write(data[:len(data) // 2])
            f.flush()
            time.sleep(0.05)
            f.write(data[len(data) // 2:])

    @staticmethod
    def delete_and_create(path, data):
        os.remove(path)
        time.sleep(0.05)
        write(path, data)


class WatchCase(ScratchCase):
    def setUp(self):
        super().setUp()
        # 27256, 8-bit, Intel Hex, editor file Off, download On.
        write(self.path("SMKE.SET"), setup_file(record(rom=2, ftype=0)))
        self.memory = self.path("emulator.bin")

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("SMK_")}
        env.update(SMK_PORTS="sim:" + self.memory, TERM="xterm", ASAN_OPTIONS="detect_leaks=0")
        env.update(extra)
        return env

    def emulated(self):
        with open(self.memory, "rb") as f:
            return f.read()[-0x8000:]


class OnPipe(WatchCase):
    """Rounds read from SMK's standard output."""

    def start(self, *args, **env):
        self.proc = subprocess.Popen([SMK, "--watch"] + list(args), cwd=self.dir,
                                     env=self.env(**env), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for chunk in iter(lambda: self.proc.stdout.read1(4096), b""):
            self.out += chunk

    def rounds(self):
        return [m.group(2) for m in ROUND.finditer(self.out.decode("latin-1"))]

    def wait_rounds(self, n, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline and len(self.rounds()) < n:
            time.sleep(0.02)
        self.assertEqual(len(self.rounds()), n, self.out)
        time.sleep(QUIET)
        self.assertEqual(len(self.rounds()), n, self.out)
        return self.rounds()[-1]

    def stop(self):
        self.proc.send_signal(2)
        rc = self.proc.wait(timeout=30)
        self.reader.join()
        self.proc.stderr.close()
        self.proc.stdout.close()
        return rc

    def test_failed_rounds_and_the_next_good_save(self):
        fw = self.path("fw.hex")
        self.start("fw.hex", SMK_PORTS="idle")
        # No file yet: the round says so; its creation is the next round.
        self.assertEqual(self.wait_rounds(1), "INPUT FILE ERROR!!!  \x07File not found: fw.hex")
        write(fw, intel_hex(image(1)))
        self.assertEqual(self.wait_rounds(2), "ERROR!!!  \x07ROM Emulator must be connected to a "
                         "parallel port and powered by the target system")
        self.assertEqual(self.stop(), 0)

    def test_update_keeps_the_editor_file_between_rounds(self):
        # Setup 3: editor file Update, download Off; each save lays 16 bytes over it.
        write(self.path("SMKE.SET"),
              setup_file(record(rom=2, ftype=0, editor=2, download=1), slot=3))
        write(self.path("SMKE.ROM"), b"\x11" * 0x8000)
        fw = self.path("fw.hex")
        write(fw, intel_hex(b"\x22" * 16))
        self.start("fw.hex", "3")
        self.assertEqual(self.wait_rounds(1), "===== Done - 000010h new bytes - highest 00000Fh")
        Saves.by_rename(fw, intel_hex(b"\x33" * 16, base=0x100))
        self.assertEqual(self.wait_rounds(2), "===== Done - 000010h new bytes - highest 00010Fh")
        self.assertEqual(self.stop(), 0)
        with open(self.path("SMKE.ROM"), "rb") as f:
            rom = f.read()
        self.assertEqual(rom, b"\x22" * 16 + b"\x11" * 0xF0 + b"\x33" * 16 + b"\x11" * 0x7EF0)
        self.assertFalse(os.path.exists(self.memory))  # download Off: no port touched

    def test_a_file_without_its_end_record_waits_for_it(self):
        fw = self.path("fw.hex")
        data = intel_hex(image(2))
        write(fw, data)
        self.start("--settle=50", "fw.hex")
        self.wait_rounds(1)
        new = intel_hex(image(3))
        cut = new.rindex(b":00000001FF")
        with open(fw, "wb") as f:
            f.write(new[:cut])
            f.flush()
            time.sleep(0.4)  # eight settle times without the end record
            f.write(new[cut:])
        self.assertRegex(self.wait_rounds(2), DONE)
        self.assertEqual(self.emulated(), image(3))
        self.assertEqual(self.stop(), 0)

    def test_a_removed_file_is_waited_for_until_it_is_back(self):
        fw = self.path("fw.hex")
        write(fw, intel_hex(image(4)))
        self.start("--settle=50", "fw.hex")
        self.assertRegex(self.wait_rounds(1), DONE)
        os.remove(fw)
        time.sleep(QUIET)
        self.assertEqual(len(self.rounds()), 1, self.out)
        write(fw, intel_hex(image(5)))
        self.assertRegex(self.wait_rounds(2), DONE)
        self.assertEqual(self.emulated(), image(5))
        self.assertEqual(self.stop(), 0)

    def test_usage(self):
        for args in (["--watch"], ["--watch", "EDIT"], ["--watch", "--settle=0", "fw.hex"],
                     ["--watch", "--settle=x", "fw.hex"], ["mono", "--WATCH"]):
            with self.subTest(args=args):
                p = subprocess.run([SMK] + args, cwd=self.dir, env=self.env(),
                                   stdin=subprocess.DEVNULL, capture_output=True)
                self.assertEqual(p.returncode, 2)
                self.assertIn(b"SMK: --watch needs an input file", p.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["SMKE.SET"])


class InTmux(WatchCase):
    """The watch in a tmux pane."""

    def setUp(self):
        super().setUp()
        if subprocess.run(["which", "tmux"], capture_output=True).returncode != 0:
            self.skipTest("tmux is not installed")
        self.socket = "smk_watch_test_%d" % os.getpid()

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        super().tearDown()

    def tmux(self, *args):
        p = subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                           text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout

    def start(self, args, env):
        exports = " ".join(f"{k}='{v}'" for k, v in env.items()
                           if k.startswith(("SMK_", "TERM", "ASAN")))
        self.tmux("new-session", "-d", "-s", "job", "-x", "100", "-y", "40",
                  f"trap 'true' INT; cd '{self.dir}'; stty -g > tty.before; "
                  f"env {exports} {SMK} --watch {args}; echo rc=$?; stty -g > tty.after; "
                  "sleep 600")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-S", "-200", "-t", "job")

    def rounds(self):
        return [m.group(2) for m in ROUND.finditer(self.screen())]

    def wait_for(self, test, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            screen = self.screen()
            if test(screen):
                return screen
            time.sleep(0.02)
        self.fail("not on the screen:\n" + self.screen())

    def wait_rounds(self, n):
        self.wait_for(lambda s: len(self.rounds()) >= n)
        time.sleep(QUIET)
        rounds = self.rounds()
        self.assertEqual(len(rounds), n, self.screen())
        return rounds[-1]

    def test_every_way_of_saving_gives_one_download(self):
        os.mkdir(self.path("out"))
        fw = self.path("fw.hex")
        write(fw, intel_hex(image(0)))
        self.start("fw.hex", self.env(SMK_PROGRESS="1"))
        self.assertRegex(self.wait_rounds(1), DONE)
        self.assertEqual(self.emulated(), image(0))
        n = 1
        for seed, save in enumerate((Saves.by_rename, Saves.in_place, Saves.delete_and_create),
                                    start=1):
            with self.subTest(save=save.__name__):
                save(fw, intel_hex(image(seed)))
                n += 1
                self.assertRegex(self.wait_rounds(n), DONE)
                self.assertEqual(self.emulated(), image(seed))
        # Through a link: the link put in place, then the file it points to
        # saved by its own program, in its own folder.
        real = self.path("out/fw.hex")
        write(real, intel_hex(image(10)))
        os.symlink("out/fw.hex", self.path("fw.lnk"))
        os.rename(self.path("fw.lnk"), fw)
        n += 1
        self.assertRegex(self.wait_rounds(n), DONE)
        self.assertEqual(self.emulated(), image(10))
        for seed, save in ((11, Saves.by_rename), (12, Saves.in_place)):
            with self.subTest(save="link, " + save.__name__):
                save(real, intel_hex(image(seed)))
                n += 1
                self.assertRegex(self.wait_rounds(n), DONE)
                self.assertEqual(self.emulated(), image(seed))
        # A bad checksum: the format error, no download, and the watch goes on.
        bad = bytearray(intel_hex(image(13)))
        bad[9] ^= 1
        Saves.by_rename(real, bytes(bad))
        n += 1
        self.assertEqual(self.wait_rounds(n), "ERROR!!!  Incorrect Intel Hex format")
        self.assertEqual(self.emulated(), image(12))
        Saves.by_rename(real, intel_hex(image(14)))
        n += 1
        self.assertRegex(self.wait_rounds(n), DONE)
        self.assertEqual(self.emulated(), image(14))

        self.tmux("send-keys", "-t", "job", "C-c")
        screen = self.wait_for(lambda s: "rc=" in s)
        self.assertIn("\n^C\nrc=0\n", screen)
        self.assertNotIn(" bytes  ", screen)  # no status line left
        self.wait_for(lambda s: os.path.exists(self.path("tty.after")))
        with open(self.path("tty.before")) as a, open(self.path("tty.after")) as b:
            self.assertEqual(a.read(), b.read())

    def test_status_line_in_each_download(self):
        # Real waits: a 2764 round takes about 1.4 s, long enough to see it.
        write(self.path("SMKE.SET"), setup_file(record(rom=4, ftype=0)))
        fw = self.path("fw.hex")
        write(fw, intel_hex(image(0)[:0x2000]))
        self.start("fw.hex", self.env(SMK_PROGRESS="1", SMK_REALTIME="1"))
        for n in (1, 2):
            self.wait_for(lambda s: "/16384 bytes" in s)
            self.wait_for(lambda s: len(self.rounds()) == n)
            self.assertNotIn("/16384 bytes", self.screen())
            Saves.by_rename(fw, intel_hex(image(n)[:0x2000]))
        self.wait_for(lambda s: len(self.rounds()) == 3)
        self.tmux("send-keys", "-t", "job", "C-c")
        self.wait_for(lambda s: "rc=0" in s)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main(verbosity=2)
