"""The opt-in status line of the long jobs (ROMTOOLS_PROGRESS, SMK_PROGRESS):
shown on a terminal only, gone before every other output so that the screen
after the job is cell for cell the one without it, a time left that is true on
the virtual clock, and a clean terminal after Ctrl-C. Driven through a
pseudo-terminal (pexpect, pyte) and through tmux."""
import io
import itertools
import os
import random
import re
import subprocess
import sys
import time
import unittest

import pexpect
import pyte

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "emuhost"))
import smk_support  # noqa: E402

BIN = os.environ.get("ROMBENCH_BIN",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "../build/bin"))
COLUMNS, ROWS = 80, 24
# xterm's sc (ESC 7) comes before each drawing of the line.
STATUS = re.compile(rb"\x1b7(\d+)/(\d+) (octets|bytes)  (\d+)%  (?:temps|elapsed) ([\d.:]+s?)  "
                    rb"(?:reste|left) ([\d.:]+s?)")
END_PROMPT = b"POUR SORTIR DU PROGRAMME \r\n"


def seconds(text):
    """ "1.25s", "42.3s", "1:42", "1:02:03" in seconds."""
    text = text.decode()
    if text.endswith("s"):
        return float(text[:-1])
    value = 0
    for part in text.split(":"):
        value = value * 60 + int(part)
    return float(value)


def rom_text(values):
    return "".join(f" {v} " for v in values).encode()


# Each job: the tool, the memory, files beside it, and the dialogue as
# (prompt awaited, keys typed). Memories that give romblank marks over many
# lines and romcomp many difference lines, so that a status line left or
# misplaced would show on the screen.
def blank_memory():
    m = bytearray(b"\xff" * 1024)
    for i in range(0, 1024, 5):
        m[i] = 0x00 if i % 3 else 0x7E
    return bytes(m)


def comp_reference():
    rnd = random.Random(5)
    return rom_text([rnd.choice([255, 255, 255, 7]) for _ in range(1024)])


JOBS = {
    "romblank": ("romblank", blank_memory(), {},
                 [(b"k-octets) ? \r\n", b"1\r"), (b"presser ENTER\r\n", b"\r"),
                  (b"presser ENTER \r\n", b"\r"), (END_PROMPT, b"\r")]),
    "romcomp": ("romcomp", b"\xff" * 1024, {"ref.rom": comp_reference()},
                [(b"(sans extension) ? \r\n", b"ref\r"), (b"presser ENTER\r\n", b"\r"),
                 (b"presser ENTER \r\n", b"\r"), (END_PROMPT, b"\r")]),
    "romprog": ("romprog", b"\xff" * 1024, {"v.rom": rom_text(range(300))},
                [(b"(sans extension)\r\n", b"v\r"), (b"en ms ?\r\n", b"20\r"),
                 (b"puis presser ENTER\r\n", b"\r"), (b"+5V puis presser ENTER\r\n", b"\r"),
                 (b"VPP !\r\n", b"\r"), (b"COUPER LE VPP puis presser ENTER\r\n", b"\r"),
                 (b"COUPER LE +5V puis presser ENTER\r\n", b"\r"), (b"o/n + ENTER\r\n", b"n\r")]),
    "romread": ("romread", random.Random(3).randbytes(1024), {},
                [(b"k-octets) ? \r\n", b"1\r"), (b"(sans extension) ? \r\n", b"copy\r"),
                 (b"presser ENTER\r\n", b"\r"), (b"presser ENTER \r\n", b"\r"),
                 (END_PROMPT, b"\r")]),
}


class ScratchCase(smk_support.ScratchCase):
    prefix = "progress_"

    def prepare(self, job):
        name, memory, files, dialogue = JOBS[job]
        with open(self.path("eprom.bin"), "wb") as f:
            f.write(memory)
        for file, data in files.items():
            with open(self.path(file), "wb") as f:
                f.write(data)
        return name, dialogue

    def check_time_left(self, raw, truth_at):
        drawn = [(int(d[0]), int(d[1]), seconds(d[5])) for d in STATUS.findall(raw)]
        for share in (0.10, 0.50, 0.90):
            with self.subTest(share=share):
                done, total, left = min(drawn, key=lambda d: abs(d[0] / d[1] - share))
                self.assertLess(abs(done / total - share), 0.02)
                truth = truth_at(done)
                self.assertLessEqual(abs(left - truth), 0.05 * truth, (done, left, truth))

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ROMTOOLS_", "SMK_"))}
        env.update({"ROMTOOLS_PORT": "sim:" + self.path("eprom.bin"), "TERM": "xterm",
                    "LC_ALL": "C.UTF-8", "ASAN_OPTIONS": "detect_leaks=0"})
        env.update(extra)
        return env


class InAPseudoTerminal(ScratchCase):
    def run_job(self, job, progress, stderr_to=None):
        """The job typed at on a terminal; every byte the terminal got, and
        the screen after it. `stderr_to` "file" or "pipe" sends standard error
        there while standard output stays on the terminal."""
        name, dialogue = self.prepare(job)
        env = self.env(ROMTOOLS_TRACE=self.path("trace.txt"))
        if progress:
            env["ROMTOOLS_PROGRESS"] = "1"
        argv = [os.path.join(BIN, name)]
        if stderr_to == "file":
            argv = ["/bin/sh", "-c", 'exec "$0" 2>"$1"', argv[0], self.path("stderr")]
        elif stderr_to == "pipe":
            argv = ["/bin/sh", "-c", '{ "$0" 2>&1 >&3 | cat >"$1"; } 3>&1', argv[0],
                    self.path("stderr")]
        log = io.BytesIO()
        p = pexpect.spawn(argv[0], argv[1:], env=env, cwd=self.dir, timeout=120,
                          dimensions=(ROWS, COLUMNS))
        p.logfile_read = log
        for prompt, keys in dialogue:
            p.expect_exact(prompt)
            p.send(keys)
        p.expect(pexpect.EOF)
        p.close()
        self.assertEqual(p.exitstatus, 0, log.getvalue()[-400:])
        screen = pyte.Screen(COLUMNS, ROWS)
        stream = pyte.ByteStream(screen)
        stream.feed(log.getvalue())
        return log.getvalue(), (screen.display, screen.cursor.x, screen.cursor.y)

    def test_shown_only_with_the_variable_and_standard_error_on_a_terminal(self):
        for job in ("romblank", "romcomp", "romprog", "romread"):
            with self.subTest(job=job):
                raw, _ = self.run_job(job, progress=True)
                drawn = STATUS.findall(raw)
                self.assertGreater(len(drawn), 10, raw[-400:])
                self.assertTrue(all(int(d[1]) == (300 if job == "romprog" else 1024)
                                    for d in drawn))
                self.assertNotIn(b"octets  ", self.run_job(job, progress=False)[0])
                for where in ("file", "pipe"):
                    raw, _ = self.run_job(job, progress=True, stderr_to=where)
                    self.assertNotIn(b"octets  ", raw, where)
                    with open(self.path("stderr"), "rb") as f:
                        self.assertEqual(f.read(), b"", where)

    def test_screen_after_the_job_is_cell_for_cell_the_one_without(self):
        for job in ("romblank", "romcomp", "romprog", "romread"):
            with self.subTest(job=job):
                raw, with_line = self.run_job(job, progress=True)
                self.assertRegex(raw, STATUS)
                _, without = self.run_job(job, progress=False)
                self.assertEqual(with_line, without)
                if job == "romblank":  # the marks ran over several lines
                    self.assertGreater(sum("*" in row for row in without[0]), 3)
                if job == "romcomp":
                    self.assertGreater(sum("au lieu de" in row for row in without[0]), 10)

    def test_time_left_is_within_5_percent_at_10_50_and_90_percent(self):
        raw, _ = self.run_job("romread", progress=True)
        # The truth from the trace: when each byte's first select was written,
        # and when the last byte's advance was.
        starts, end, begun = [], None, False
        with open(self.path("trace.txt")) as f:
            for line in f:
                us, _, reg, _, value = line.split()
                if reg != "D":
                    continue
                begun = begun or value == "40"
                if begun and value == "00":
                    starts.append(int(us))
                if value == "20":
                    end = int(us)
        self.assertEqual(len(starts), 1024)
        self.check_time_left(raw, lambda done: (end - starts[done]) / 1e6)


class SmkDownloadInAPseudoTerminal(ScratchCase):
    def download(self, progress):
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk_support.setup_file(smk_support.record(rom=0, ftype=3)))
        with open(self.path("image.bin"), "wb") as f:
            f.write(random.Random(2).randbytes(0x20000))
        env = self.env(SMK_PORTS="sim:" + self.path("emulator.bin"),
                       SMK_TRACE=self.path("trace.txt"))
        if progress:
            env["SMK_PROGRESS"] = "1"
        log = io.BytesIO()
        p = pexpect.spawn(smk_support.SMK, ["image.bin"], env=env, cwd=self.dir, timeout=120,
                          dimensions=(ROWS, COLUMNS))
        p.logfile_read = log
        p.expect(pexpect.EOF)
        p.close()
        self.assertEqual(p.exitstatus, 0, log.getvalue()[-400:])
        screen = pyte.Screen(COLUMNS, ROWS)
        pyte.ByteStream(screen).feed(log.getvalue())
        return log.getvalue(), (screen.display, screen.cursor.x, screen.cursor.y)

    def test_download_line_time_left_and_screen(self):
        raw, with_line = self.download(progress=True)
        self.assertRegex(raw, STATUS)
        self.assertTrue(all(d[1] == b"131072" and d[2] == b"bytes" for d in STATUS.findall(raw)))
        # The truth from the trace: the first write of each location (23
        # writes each after the start sequence) and the last write.
        writes = []
        with open(self.path("trace.txt")) as f:
            for line in f:
                us, _, reg, _, value = line.split()
                if reg == "D":
                    writes.append((int(us), value))
        first = next(i for i, w in enumerate(writes) if w[1] == "F8") + 2
        self.assertEqual(len(writes) - first, 131072 * 23 + 1)
        self.check_time_left(raw, lambda done: (writes[-1][0] - writes[first + 23 * done][0]) / 1e6)
        _, without = self.download(progress=False)
        self.assertEqual(with_line, without)


# Every server of the run has a name of its own: a name used again could
# reach the server of an earlier test that kill-server is still ending
# ("server exited unexpectedly").
SERVERS = itertools.count()


class InTmux(ScratchCase):
    """The jobs in a tmux pane, as an operator sees them."""

    def setUp(self):
        super().setUp()
        self.sockets = []

    def tearDown(self):
        for socket in self.sockets:
            subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)
        super().tearDown()

    def tmux(self, *args):
        p = subprocess.run(["tmux", "-L", self.sockets[-1]] + list(args), capture_output=True,
                           text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout

    def start(self, command, env):
        # A server of its own for each job: one being killed cannot take the next.
        self.sockets.append("progress_test_%d_%d" % (os.getpid(), next(SERVERS)))
        exports = " ".join(f"{k}='{v}'" for k, v in env.items() if k.startswith(
            ("ROMTOOLS_", "SMK_", "TERM", "LC_ALL", "ASAN")))
        self.tmux("new-session", "-d", "-s", "job", "-x", str(COLUMNS), "-y", str(ROWS),
                  # The shell outlives a Ctrl-C that ends the job (a trap, not
                  # an ignored signal, so the job gets the default action).
                  f"trap 'true' INT; cd '{self.dir}'; env {exports} {command}; echo rc=$?; "
                  "sleep 600")

    def pane(self):
        return self.tmux("capture-pane", "-p", "-t", "job")

    def wait_for(self, text, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            screen = self.pane()
            if text in screen:
                return screen
            time.sleep(0.05)
        self.fail(f"{text!r} not on the screen:\n{self.pane()}")

    def run_comp(self, progress):
        name, dialogue = self.prepare("romcomp")
        env = self.env()
        if progress:
            env["ROMTOOLS_PROGRESS"] = "1"
        self.start(os.path.join(BIN, name), env)
        for prompt, keys in dialogue[:-1]:
            self.wait_for(prompt.decode().strip())
            self.tmux("send-keys", "-t", "job", keys.decode().rstrip("\r"), "Enter")
        screen = self.wait_for("TAPER ENTER POUR SORTIR DU PROGRAMME")
        self.tmux("send-keys", "-t", "job", "Enter")
        self.wait_for("rc=0")
        self.tmux("kill-server")
        return screen

    def test_romcomp_screen_is_the_same_with_and_without_the_line(self):
        with_line = self.run_comp(True)
        self.assertGreater(with_line.count("au lieu de"), 10)
        self.assertEqual(with_line, self.run_comp(False))

    def test_ctrl_c_leaves_no_status_line(self):
        # Real waits: a status line is up when Ctrl-C comes. romblank acts on
        # it at its next mark (byte 12 holds a 0 bit), SMK dies of it at once.
        memory = bytearray(b"\xff" * 1024)
        memory[12] = 0xFE
        with open(self.path("eprom.bin"), "wb") as f:
            f.write(memory)
        env = self.env(ROMTOOLS_PROGRESS="1", ROMTOOLS_REALTIME="1")
        self.start(os.path.join(BIN, "romblank"), env)
        for prompt, keys in JOBS["romblank"][3][:3]:
            self.wait_for(prompt.decode().strip())
            self.tmux("send-keys", "-t", "job", keys.decode().rstrip("\r"), "Enter")
        self.wait_for("/1024 octets")
        self.tmux("send-keys", "-t", "job", "C-c")
        screen = self.wait_for("rc=255")
        self.assertNotIn("octets", screen)
        self.assertIn("--------- TEST DE VIRGINITE EN COURS ----------\n^C\nrc=255", screen)
        self.tmux("kill-server")

        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk_support.setup_file(smk_support.record(rom=0, ftype=3)))
        with open(self.path("image.bin"), "wb") as f:
            f.write(bytes(0x20000))
        env = self.env(SMK_PORTS="sim:" + self.path("emulator.bin"), SMK_PROGRESS="1",
                       SMK_REALTIME="1")
        self.start(smk_support.SMK + " image.bin", env)
        self.wait_for("/131072 bytes")
        self.tmux("send-keys", "-t", "job", "C-c")
        screen = self.wait_for("rc=130")
        self.assertNotIn("bytes ", screen)
        # Nothing follows the text: the terminal echoes nothing during the job.
        self.assertIn("Downloading...\nrc=130\n", screen)

    def shell(self, env):
        """An interactive shell in a pane of its own, with the job's variables."""
        self.sockets.append("progress_test_%d_%d" % (os.getpid(), next(SERVERS)))
        exports = {k: v for k, v in env.items() if k.startswith(("ROMTOOLS_", "SMK_", "ASAN"))}
        exports.update(PATH="/usr/bin:/bin", HOME=self.dir, TERM="screen", PS1="$ ")
        self.tmux("new-session", "-d", "-s", "job", "-x", str(COLUMNS), "-y", str(ROWS), "-c",
                  self.dir, "env -i " + " ".join(f"{k}='{v}'" for k, v in exports.items()) +
                  " sh -i")
        self.wait_for("$")

    def run_in_shell(self, command):
        """Runs `command` between two `stty -g`, so the modes can be compared."""
        self.tmux("send-keys", "-t", "job", f"stty -g > before; {command}; echo rc=$?; "
                  "stty -g > after", "Enter")

    def modes_given_back(self):
        deadline = time.time() + 20
        while time.time() < deadline and not os.path.exists(self.path("after")):
            time.sleep(0.05)
        time.sleep(0.2)
        with open(self.path("before")) as b, open(self.path("after")) as a:
            self.assertEqual(b.read(), a.read(), "terminal modes given back")

    def test_keys_typed_during_a_bench_job_wait_for_the_next_question(self):
        # A line typed ahead and a cursor key during romprog's programming: not
        # shown then, nothing moves; the next question reads the line and
        # shows it (the cursor key's whole sequence dropped).
        with open(self.path("eprom.bin"), "wb") as f:
            f.write(b"\xff" * 1024)
        with open(self.path("v.rom"), "wb") as f:
            f.write(rom_text(range(40)))
        self.shell(self.env(ROMTOOLS_PROGRESS="1", ROMTOOLS_REALTIME="1"))
        self.run_in_shell(os.path.join(BIN, "romprog"))
        dialogue = JOBS["romprog"][3]
        for prompt, keys in dialogue[:5]:
            self.wait_for(prompt.decode().strip())
            self.tmux("send-keys", "-t", "job", keys.decode().rstrip("\r"), "Enter")
        self.wait_for("/40 octets")
        self.tmux("send-keys", "-t", "job", "x", "Up", "y", "Enter")
        time.sleep(0.3)
        during = self.pane()
        self.assertNotIn("x", during.split("PROGRAMMATION EN COURS")[1].replace("octets", ""))
        screen = self.wait_for("COUPER LE +5V puis presser ENTER")
        lines = screen.split("\n")
        at = lines.index("COUPER LE VPP puis presser ENTER")
        self.assertEqual(lines[at + 1], "xy", screen)
        self.assertIn("------------ PROGRAMMATION EN COURS ----------------", lines)
        self.assertNotIn("/40 octets", screen)
        for prompt, keys in dialogue[6:]:
            self.wait_for(prompt.decode().strip())
            self.tmux("send-keys", "-t", "job", keys.decode().rstrip("\r"), "Enter")
        self.wait_for("rc=0")
        self.modes_given_back()

    def test_keys_typed_during_a_download_reach_the_shell_afterwards(self):
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk_support.setup_file(smk_support.record(rom=0, ftype=3)))
        with open(self.path("image.bin"), "wb") as f:
            f.write(bytes(0x20000))
        for stop in (False, True):
            with self.subTest(ctrl_z=stop):
                for f in ("before", "after"):
                    if os.path.exists(self.path(f)):
                        os.remove(self.path(f))
                self.shell(self.env(SMK_PORTS="sim:" + self.path("emulator.bin"),
                                    SMK_PROGRESS="1", SMK_REALTIME="1"))
                self.tmux("send-keys", "-t", "job", "stty -g > before", "Enter")
                self.tmux("send-keys", "-t", "job", smk_support.SMK + " image.bin", "Enter")
                self.wait_for("/131072 bytes")
                if stop:
                    # Ctrl-Z: the job stops on the shell's modes, without its
                    # status line; after fg it goes on as quietly.
                    self.tmux("send-keys", "-t", "job", "C-z")
                    stopped = self.wait_for("Stopped")
                    self.assertNotIn("^Z", stopped)
                    self.assertNotIn("/131072 bytes", stopped)
                    self.tmux("send-keys", "-t", "job", "fg", "Enter")
                    self.wait_for("$ fg\n")  # the shell echoes again
                    self.wait_for("bytes ")
                self.tmux("send-keys", "-t", "job", "echo TYPED", "Enter")
                screen = self.wait_for("===== Done")
                self.assertNotIn("TYPED", screen.split("===== Done")[0])
                self.assertIn("Downloading...\n", screen)
                self.assertNotIn("/131072 bytes", screen)
                self.tmux("send-keys", "-t", "job", "echo rc=$?; stty -g > after", "Enter")
                self.wait_for("TYPED\n")
                self.wait_for("rc=0")
                self.modes_given_back()
                self.tmux("kill-server")

if __name__ == "__main__":
    unittest.main(verbosity=2)
