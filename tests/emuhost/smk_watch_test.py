"""SMK --watch on a simulated emulator: every way of saving gives one download
of the whole file, a bad save its error line and the watch goes on, Ctrl-C
ends it with exit code 0 and the terminal as it was. In tmux as an operator
sees it, and on a pipe for the rounds' lines."""
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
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


class PipeCase(WatchCase):
    """A watch whose rounds are read from SMK's standard output."""

    def start(self, *args, wrap=(), fsize=None, **env):
        def limit():
            if fsize is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))

        self.proc = subprocess.Popen(list(wrap) + [SMK, "--watch"] + list(args), cwd=self.dir,
                                     env=self.env(**env), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=limit)
        self.out = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def tearDown(self):
        proc = getattr(self, "proc", None)
        if proc and proc.poll() is None:  # a test that failed midway
            proc.kill()
            proc.wait()
        super().tearDown()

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

    def stop(self, sig=signal.SIGINT):
        self.proc.send_signal(sig)
        rc = self.proc.wait(timeout=30)
        self.reader.join()
        self.err = self.proc.stderr.read()
        self.proc.stderr.close()
        self.proc.stdout.close()
        return rc

    def quiet(self, n):
        """No round starts: there are still n."""
        time.sleep(QUIET)
        self.assertEqual(len(self.rounds()), n, self.out)

    def saved(self, n, seed):
        """Round n, and no other since, downloaded image(seed)."""
        self.assertRegex(self.wait_rounds(n), DONE)
        self.assertEqual(self.emulated(), image(seed))


class OnPipe(PipeCase):
    """Rounds read from SMK's standard output."""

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
        usage = b"SMK: --watch needs an input file"
        for args, message in (
                (["--watch"], usage), (["--watch", "EDIT"], usage), (["mono", "--WATCH"], usage),
                (["--watch", "--settle=0", "fw.hex"],
                 b"SMK: --settle=0: the settle time is 1 to 60000 ms\n"),
                (["--watch", "--settle=x", "fw.hex"],
                 b"SMK: --settle=x: the settle time is 1 to 60000 ms\n"),
                (["--watch", "--settle=60001"], b"SMK: --settle=60001: the settle time is")):
            with self.subTest(args=args):
                p = subprocess.run([SMK] + args, cwd=self.dir, env=self.env(),
                                   stdin=subprocess.DEVNULL, capture_output=True)
                self.assertEqual(p.returncode, 2)
                self.assertTrue(p.stderr.startswith(message), p.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["SMKE.SET"])


    def test_names_are_shown_as_every_message_shows_them(self):
        for name, shown in (("~fw.hex", "~fw.hex"), ("a\x7fb.hex", "'a'$'\\177''b.hex'")):
            with self.subTest(name=name):
                self.start("--settle=50", name)
                self.assertEqual(self.wait_rounds(1),
                                 "INPUT FILE ERROR!!!  \x07File not found: " + shown)
                self.assertEqual(self.stop(), 0)
                self.assertIn(("\r\nWatching %s - Ctrl-C ends\r\n" % shown).encode(), self.out)

    def test_the_runs_own_files_are_refused_in_each_round(self):
        # The input made a link to a file the run writes: the line naming
        # both, nothing written, no round started by the run's own writes.
        fw = self.path("fw.hex")
        write(fw, intel_hex(image(1)))
        write(self.path("SMKE.ROM"), intel_hex(image(9)))
        self.start("--settle=50", "fw.hex")
        self.saved(1, 1)
        for k, (own, what) in enumerate(((self.memory, "printer port 1 sim:" + self.memory),
                                         ("SMKE.ROM", "SMKE.ROM"))):
            with self.subTest(own=own):
                os.symlink(own, self.path("fw.lnk"))
                os.rename(self.path("fw.lnk"), fw)
                self.assertEqual(self.wait_rounds(2 + 2 * k),
                                 what + " and the input file fw.hex are the same file")
                self.assertEqual(self.emulated(), image(1 + k))
                Saves.by_rename(fw, intel_hex(image(2 + k)))
                self.saved(3 + 2 * k, 2 + k)
        self.assertEqual(self.stop(), 0)

    def test_inputs_that_are_no_regular_file(self):
        # A folder, then a named pipe: one line each round, never a wait on
        # the pipe; a regular file saved over it is downloaded.
        fw = self.path("fw.hex")
        os.mkdir(fw)
        self.start("--settle=50", "fw.hex")
        denied = "INPUT FILE ERROR!!!  \x07Access denied: fw.hex"
        self.assertEqual(self.wait_rounds(1), denied)
        os.rmdir(fw)
        os.mkfifo(fw)
        self.assertEqual(self.wait_rounds(2), denied)
        fd = os.open(fw, os.O_RDWR)  # a writer that needs no reader
        os.write(fd, intel_hex(image(1))[:1000])
        os.close(fd)
        self.assertEqual(self.wait_rounds(3), denied)
        Saves.by_rename(fw, intel_hex(image(2)))
        self.saved(4, 2)
        self.assertEqual(self.stop(), 0)
        self.assertNotIn(b"File not found", self.out)

    def test_the_last_rounds_trace_is_whole_while_waiting(self):
        # Ended by SIGTERM or SIGHUP while waiting: the trace holds the whole
        # round, as the download job's trace of the same file does.
        write(self.path("fw.hex"), intel_hex(image(1)))
        for trace, sig in (("t.txt", signal.SIGTERM), ("t.vcd", signal.SIGHUP)):
            with self.subTest(trace=trace):
                subprocess.run([SMK, "fw.hex"], cwd=self.dir,
                               env=self.env(SMK_TRACE="job." + trace), stdin=subprocess.DEVNULL,
                               capture_output=True, check=True)
                self.start("fw.hex", SMK_TRACE=trace)
                self.assertRegex(self.wait_rounds(1), DONE)
                self.assertEqual(self.stop(sig), -sig)
                with open(self.path("job." + trace), "rb") as a, open(self.path(trace), "rb") as b:
                    job, watched = a.read(), b.read()
                # A dump is put in place whole at the end of each round.
                self.assertEqual(len(watched), len(job))
                self.assertEqual(watched, job)

    def test_a_round_whose_memory_or_trace_cannot_be_written_says_so(self):
        fw = self.path("fw.hex")
        write(fw, intel_hex(image(1)))
        # The trace, the size limit, the line of each round, and at the end
        # nothing more: each round said what failed in it.
        for trace, fsize, line, rc, end in (
                (None, 100000, "sim: %s: File too large" % self.memory, 0, b""),
                ("t.txt", 200000, "trace: t.txt: File too large", 0, b""),
                ("t.vcd", 200000, "trace: t.vcd: File too large", 0, b"")):
            with self.subTest(trace=trace):
                env = {"SMK_TRACE": trace} if trace else {}
                self.start("--settle=50", "fw.hex", fsize=fsize, **env)
                self.assertEqual(self.wait_rounds(1), line)
                Saves.by_rename(fw, intel_hex(image(2)))
                self.assertEqual(self.wait_rounds(2), line)
                self.assertEqual(self.stop(), rc)
                self.assertEqual(self.err, end)
                self.assertNotIn(b"Done", self.out)

    def test_a_folder_of_the_way_replaced(self):
        # Each change of a folder on the way, then saves: one round each.
        def moved_and_made_again():
            os.rename(self.path("d"), self.path("d.old"))
            os.mkdir(self.path("d"))

        def removed_and_made_again_slowly():
            shutil.rmtree(self.path("d"))
            time.sleep(1.5)
            os.mkdir(self.path("d"))

        for change in (moved_and_made_again, removed_and_made_again_slowly):
            with self.subTest(change=change.__name__):
                os.mkdir(self.path("d"))
                fw = self.path("d/fw.hex")
                write(fw, intel_hex(image(1)))
                self.start("--settle=50", "d/fw.hex")
                self.saved(1, 1)
                write(self.path("d/other.hex"), b"x")  # no save: no round
                self.quiet(1)
                change()
                self.quiet(1)
                write(fw, intel_hex(image(2)))
                self.saved(2, 2)
                Saves.by_rename(fw, intel_hex(image(3)))
                self.saved(3, 3)
                self.assertEqual(self.stop(), 0)
                shutil.rmtree(self.path("d"))
                shutil.rmtree(self.path("d.old"), ignore_errors=True)

    def test_a_link_of_the_way_pointed_elsewhere(self):
        # A linked folder, then the watched link itself, pointed with
        # ln -sfn to another folder's file: one round, then the new file's saves.
        for link, name in (("cur", "cur/fw.hex"), ("fw.hex", "fw.hex")):
            with self.subTest(link=link), tempfile.TemporaryDirectory(dir=self.dir) as top:
                for k, folder in enumerate(("r1", "r2"), start=1):
                    os.mkdir(os.path.join(top, folder))
                    write(os.path.join(top, folder, "fw.hex"), intel_hex(image(k)))
                first, second = ("r1", "r2") if link == "cur" else ("r1/fw.hex", "r2/fw.hex")
                os.symlink(first, os.path.join(top, link))
                self.start("--settle=50", os.path.join(top, name))
                self.saved(1, 1)
                os.utime(os.path.join(top, link), follow_symlinks=False)  # no save: no round
                self.quiet(1)
                subprocess.run(["ln", "-sfn", second, link], cwd=top, check=True)
                self.saved(2, 2)
                Saves.by_rename(os.path.join(top, "r2/fw.hex"), intel_hex(image(3)))
                self.saved(3, 3)
                Saves.by_rename(os.path.join(top, "r1/fw.hex"), intel_hex(image(4)))
                self.quiet(3)
                self.assertEqual(self.stop(), 0)

    def test_a_save_in_parts_waits_for_the_last(self):
        # A binary file, which is whole at any length, written in three parts
        # 100 ms apart: each part starts the settle time anew.
        write(self.path("SMKE.SET"), setup_file(record(rom=2, ftype=3)))
        fw = self.path("fw.bin")
        write(fw, image(1))
        self.start("--settle=150", "fw.bin")
        self.assertEqual(len(self.wait_rounds(1)) > 0, True)
        self.assertEqual(self.emulated(), image(1))
        data = image(2)
        with open(fw, "r+b") as f:
            for part in range(3):
                f.write(data[part * 0x2AAB:(part + 1) * 0x2AAB])
                f.flush()
                time.sleep(0.1)
        self.wait_rounds(2)
        self.assertEqual(self.emulated(), image(2))
        self.assertEqual(self.stop(), 0)


class Limits(PipeCase):
    """The inotify limits of a user namespace of the test's own."""

    def setUp(self):
        super().setUp()
        if subprocess.run(["unshare", "-Ur", "true"], capture_output=True).returncode != 0:
            self.skipTest("no user namespace may be made here")

    @staticmethod
    def limited(count, what="watches"):
        return ("unshare", "-Ur", "sh", "-c",
                'echo %d > /proc/sys/user/max_inotify_%s && exec "$@"' % (count, what), "sh")

    def test_no_watch_left_at_start(self):
        write(self.path("fw.hex"), intel_hex(image(1)))
        for what, why in (("watches", b"no inotify watch left (fs.inotify.max_user_watches)"),
                          ("instances",
                           b"no inotify instance left (fs.inotify.max_user_instances)")):
            with self.subTest(what=what):
                p = subprocess.run(list(self.limited(0, what)) + [SMK, "--watch", "fw.hex"],
                                   cwd=self.dir, env=self.env(), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=30)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(p.stderr, b"SMK: cannot watch fw.hex: " + why + b"\n")
                self.assertFalse(os.path.exists(self.memory))

    def test_no_watch_left_for_a_new_folder(self):
        # One watch: the folder of fw.hex. A link into a sub-folder then needs
        # a second: the line names the limit, and the file is looked at instead.
        os.mkdir(self.path("sub"))
        write(self.path("fw.hex"), intel_hex(image(1)))
        write(self.path("sub/fw.hex"), intel_hex(image(2)))
        self.start("--settle=50", "fw.hex", wrap=self.limited(1))
        self.saved(1, 1)
        os.symlink("sub/fw.hex", self.path("fw.lnk"))
        os.rename(self.path("fw.lnk"), self.path("fw.hex"))
        self.saved(2, 2)
        self.assertIn(b"\nA folder of fw.hex cannot be watched: no inotify watch left "
                      b"(fs.inotify.max_user_watches); looked at every 16 ms\r\n", self.out)
        Saves.by_rename(self.path("sub/fw.hex"), intel_hex(image(3)))
        self.saved(3, 3)
        self.assertEqual(self.stop(), 0)


class OnFuse(PipeCase):
    """A folder mounted with bindfs, written beneath the mount as another
    machine writes a network folder: no inotify event comes."""

    def setUp(self):
        super().setUp()
        self.under, self.mnt = self.path("under"), self.path("mnt")
        os.mkdir(self.under)
        os.mkdir(self.mnt)
        if not shutil.which("bindfs") or not os.path.exists("/dev/fuse"):
            self.skipTest("bindfs or /dev/fuse is missing")
        p = subprocess.run(["bindfs", self.under, self.mnt], capture_output=True)
        if p.returncode != 0:
            self.skipTest("FUSE mount refused: " + p.stderr.decode(errors="replace"))

    def tearDown(self):
        proc = getattr(self, "proc", None)
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
        subprocess.run(["fusermount", "-u", self.mnt], capture_output=True)
        super().tearDown()

    def test_saves_made_beneath_the_mount(self):
        write(os.path.join(self.under, "fw.hex"), intel_hex(image(1)))
        self.start("mnt/fw.hex")
        self.saved(1, 1)
        self.assertEqual(self.out.count(b" is on a FUSE file system"), 1, self.out)
        self.assertIn(b"mnt/fw.hex is on a FUSE file system, whose saves made by another machine "
                      b"give no event: looked at every 50 ms\r\n", self.out)
        for seed, save in enumerate((Saves.by_rename, Saves.in_place, Saves.delete_and_create),
                                    start=2):
            with self.subTest(save=save.__name__):
                save(os.path.join(self.under, "fw.hex"), intel_hex(image(seed)))
                self.saved(seed, seed)
        self.assertEqual(self.out.count(b" is on a FUSE file system"), 1, self.out)
        self.assertEqual(self.stop(), 0)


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
