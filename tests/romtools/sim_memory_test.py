"""The simulated adapter's memory file: how it is replaced, and what ends a run."""
import os
import select
import signal
import subprocess
import time
import unittest

from benchkit import BenchCase, Trace, rom_text, tool


class MemoryFile(BenchCase):
    """The memory file is replaced whole, and no other file of the user's is touched."""

    def test_files_beside_the_memory_survive(self):
        # The names a scratch file could have had, with the user's own contents.
        mine = {"eprom.bin.tmp": b"notes", "eprom.bin.new": b"more", ".eprom.bin.new": b"hidden"}
        for name, data in mine.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
        with open(self.path("img.rom"), "wb") as f:
            f.write(rom_text([0x12, 0x34]))
        runs = [("romblank", b"1\n\n\n\n"),  # creates the missing memory file
                ("romprog", b"img\n10\n\n\n\n\n\nn\n")]  # writes it back
        for name, answers in runs:
            with self.subTest(tool=name):
                p = self.run_tool(name, answers)
                self.assertEqual(p.returncode, 0, p.stderr)
                for other, data in mine.items():
                    with open(self.path(other), "rb") as f:
                        self.assertEqual(f.read(), data, other)
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 sorted(["eprom.bin", "img.rom", "trace.txt"] + list(mine)))
        self.assertEqual(self.memory()[:3], b"\x12\x34\xff")

    def test_stale_scratch_of_a_dead_process_is_removed(self):
        gone = os.fork()
        if gone == 0:
            os._exit(0)
        os.waitpid(gone, 0)
        stale = self.path(".eprom.bin.%d.new" % gone)
        with open(stale, "wb") as f:
            f.write(b"half")
        self.set_memory(b"\xff" * 16)
        with open(self.path("img.rom"), "wb") as f:
            f.write(rom_text([0]))
        p = self.run_tool("romprog", b"img\n10\n\n\n\n\n\nn\n")
        self.assertEqual(p.returncode, 0)
        self.assertFalse(os.path.exists(stale))
        self.assertEqual(self.memory(), b"\x00" + b"\xff" * 15)

    def test_owner_and_mode_of_the_memory_file_are_kept(self):
        self.set_memory(b"\xff" * 16)
        os.chmod(self.mem, 0o640)
        if os.geteuid() == 0:
            os.chown(self.mem, 4321, 4322)
        before = os.stat(self.mem)
        with open(self.path("img.rom"), "wb") as f:
            f.write(rom_text([1]))
        p = self.run_tool("romprog", b"img\n10\n\n\n\n\n\nn\n")
        self.assertEqual(p.returncode, 0)
        after = os.stat(self.mem)
        self.assertEqual((after.st_uid, after.st_gid, after.st_mode),
                         (before.st_uid, before.st_gid, before.st_mode))
        self.assertEqual(self.memory()[0], 1)


class EndingSignals(BenchCase):
    """SIGTERM, SIGHUP or SIGQUIT while romprog's pulses run: what was programmed is kept."""

    def test_signal_during_the_pulses(self):
        values = [(7 * i) & 0xFF for i in range(200)]
        with open(self.path("img.rom"), "wb") as f:
            f.write(rom_text(values))
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                self.set_memory(b"\xff" * 1024)
                if os.path.exists(self.trace_path):
                    os.unlink(self.trace_path)
                p = subprocess.Popen(
                    ["/bin/sh", "-c", 'ulimit -c 0; exec "$0"', tool("romprog")],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    cwd=self.dir, env=self.env(ROMTOOLS_REALTIME="1"))
                p.stdin.write(b"img\n5\n\n\n\n")
                p.stdin.flush()
                seen = b""
                while b"PROGRAMMATION EN COURS" not in seen:
                    ready, _, _ = select.select([p.stdout], [], [], 30)
                    self.assertTrue(ready, seen)
                    chunk = os.read(p.stdout.fileno(), 4096)
                    self.assertTrue(chunk, seen)
                    seen += chunk
                time.sleep(0.2)  # some 5 ms pulses, far from all of them
                p.send_signal(sig)
                p.communicate(timeout=60)
                self.assertEqual(p.returncode, -sig)
                rows = Trace(self.trace_path).rows
                pulses = sum(1 for r in rows if r[1:] == ("C", "W", 0))
                self.assertGreater(pulses, 0)
                self.assertLess(pulses, len(values))
                self.assertEqual(rows[-1][1:], ("C", "W", 0), "the last pulse was ended")
                self.assertEqual(self.memory(),
                                 bytes(values[:pulses]) + b"\xff" * (1024 - pulses))
                self.assertEqual(sorted(os.listdir(self.dir)), ["eprom.bin", "img.rom",
                                                                "trace.txt"])


if __name__ == "__main__":
    unittest.main()
