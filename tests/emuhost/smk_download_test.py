"""SMK download jobs end to end on the simulated emulator, with the port trace."""
import concurrent.futures
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from smk_support import *  # noqa: E402,F401,F403

FORMATS = ["Intel", "Motorola", "Hex", "Binary"]


def download_job(rom, split, ftype):
    with tempfile.TemporaryDirectory() as tmp:
        size = image_size(rom, split)
        data = random_bytes(size, seed=rom * 100 + split * 10 + ftype)
        # Record formats are placed above 64 KB too, to need the upper address records.
        offset = 0x30000 if ftype in (0, 1) else 0
        name = make_input(tmp, data, ftype, offset)
        with open(os.path.join(tmp, "SMKE.SET"), "wb") as f:
            f.write(setup_file(record(rom, split, ftype, offset)))
        r = run_smk(tmp, [name], {"SMK_PORTS": "sim:mem.bin"})
        with open(os.path.join(tmp, "mem.bin"), "rb") as f:
            mem = f.read()
        return data, r, mem


class DownloadJobs(unittest.TestCase):
    def test_every_rom_type_split_and_format(self):
        jobs = [(rom, split, ftype) for rom in range(5) for split in (0, 1) for ftype in range(4)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = dict(zip(jobs, pool.map(lambda j: download_job(*j), jobs)))
        for (rom, split, ftype), (data, r, mem) in results.items():
            with self.subTest(rom=rom, split=split, format=FORMATS[ftype]):
                size = len(data)
                self.assertEqual(r.rc, 0, r.err)
                self.assertNotIn(b"sim:", r.err)
                expected = (BANNER + b"Getting setup file...\r\nReading input file...\r\n"
                            b"Downloading...\r\n\r\n===== Done - %06Xh bytes - highest %06Xh\r\n\r\n"
                            % (size, size - 1))
                self.assertEqual(r.out, expected)
                self.assertEqual(len(mem), 0x20000 << split)
                self.assertTrue(mem[-size:] == data)
                if rom == 4:  # the 2764 image fills its 16 KB window twice
                    self.assertTrue(mem[-2 * size:-size] == data)


def traced(rom, split, ports, parallel_port=0, size=None):
    tmp = scratch_dir()
    n = image_size(rom, split)
    with open(os.path.join(tmp, "in.bin"), "wb") as f:
        f.write(random_bytes(size or n, seed=7))
    with open(os.path.join(tmp, "SMKE.SET"), "wb") as f:
        f.write(setup_file(record(rom, split, 3, 0, port=parallel_port)))
    r = run_smk(tmp, ["in.bin"], {"SMK_PORTS": ports, "SMK_TRACE": "trace.txt"})
    path = os.path.join(tmp, "trace.txt")
    rows = trace_lines(path) if os.path.exists(path) else []
    return tmp, r, rows


def writes(rows, port):
    return [row for row in rows if row[1] == port and row[3] == "W"]


class Trace(unittest.TestCase):
    def check_spacing(self, rows):
        last = None
        for t, _, reg, rw, _ in rows:
            if rw == "W":
                if last is not None:
                    self.assertGreater(t - last, 2, "writes closer than 2.5 us")
                last = t

    def check_probe(self, rows, port):
        mine = [row for row in rows if row[1] == port]
        self.assertEqual([r[3] for r in mine[:16]], ["W"] * 16)
        self.assertEqual([r[3] for r in mine[16:40]], ["R", "W", "W"] * 8)
        self.assertEqual([r[4] for r in mine[16:40] if r[3] == "W"], [0xFF, 0xFD] * 8)

    def test_2764_after_an_idle_port(self):
        tmp, r, rows = traced(4, 0, "idle,sim:mem.bin")
        self.assertEqual(r.rc, 0, r.err)
        idle = [row for row in rows if row[1] == 1]
        self.assertEqual(sum(1 for x in idle if x[3] == "W"), 32)
        self.assertEqual(sum(1 for x in idle if x[3] == "R"), 8)
        self.check_probe(rows, 2)
        w = writes(rows, 2)[32:]
        # Start sequence: two waits of two to three ticks.
        self.assertEqual([x[4] for x in w[:2]], [0xF8, 0xF0])
        for a, b in ((w[0], w[1]), (w[1], w[2])):
            self.assertTrue(110000 <= b[0] - a[0] <= 165000, b[0] - a[0])
        skips = w[2:2 + 65536]
        self.assertEqual([x[4] for x in skips], [0xF4, 0xF0] * 32768)
        body = w[2 + 65536:-1]
        self.assertEqual(len(body), 16384 * 23)
        self.assertEqual([x[4] for x in body[18:23]], [0xFE, 0xFA, 0xFE, 0xFA, 0xF2])
        self.assertEqual(w[-1][4], 0xFF)
        self.check_spacing(rows)

    def test_emulator_on_the_last_printer_port(self):
        tmp, r, rows = traced(4, 0, "idle,idle,idle,sim:mem.bin")
        self.assertEqual(r.rc, 0, r.err)
        self.check_probe(rows, 4)
        with open(os.path.join(tmp, "mem.bin"), "rb") as f:
            self.assertEqual(f.read()[-0x2000:], random_bytes(image_size(4, 0), seed=7))
        # Its memory file is written at the end of the run, and a failure said.
        tmp, r, rows = traced(4, 0, "idle,idle,idle,sim:no/mem.bin")
        self.assertEqual((r.rc, r.err), (1, b"sim: no/mem.bin: No such file or directory\n"))

    def test_27128_16_bit_costs_39_writes_a_location(self):
        tmp, r, rows = traced(3, 1, "sim:mem.bin")
        self.assertEqual(r.rc, 0, r.err)
        w = writes(rows, 1)[32 + 2 + 65536:]
        self.assertEqual(len(w), 16384 * 39 + 1)
        self.check_spacing(rows)

    def test_27512_first_strobe(self):
        tmp, r, rows = traced(1, 0, "sim:mem.bin")
        self.assertEqual(r.rc, 0, r.err)
        w = writes(rows, 1)[34:]
        self.assertEqual(len(w), 65536 * 23 + 1)
        self.assertEqual([x[4] for x in w[18:23]], [0xF6, 0xF2, 0xF6, 0xF2, 0xF2])
        self.assertNotIn(b"sim:", r.err)

    def test_chosen_port_without_a_port_is_not_touched(self):
        tmp, r, rows = traced(4, 0, "sim:mem.bin,none", parallel_port=2)
        self.assertEqual(r.rc, 3)
        self.assertEqual(rows, [])
        self.assertFalse(os.path.exists(os.path.join(tmp, "mem.bin")))

    def test_auto_passes_over_a_port_that_cannot_be_opened(self):
        tmp, r, rows = traced(4, 0, "/nonexistent/parport9,sim:mem.bin")
        self.assertEqual(r.rc, 0, r.err)
        self.assertIn(b"SMK: printer port 1: /nonexistent/parport9: No such file or directory", r.err)
        self.assertTrue(r.out.endswith(b"highest 001FFFh\r\n\r\n"))
        # A real port among the ports: the waits are real, and the dump says so.
        r = run_smk(tmp, ["in.bin"], {"SMK_PORTS": "/nonexistent/parport9,sim:mem.bin",
                                      "SMK_TRACE": "trace.vcd"})
        self.assertEqual(r.rc, 0, r.err)
        with open(os.path.join(tmp, "trace.vcd")) as f:
            self.assertIn(" real clock\n", f.read().split("$end")[0])

    def test_chosen_port_that_cannot_be_opened_ends_the_run(self):
        tmp, r, rows = traced(4, 0, "/nonexistent/parport9", parallel_port=1)
        self.assertEqual(r.rc, 3)
        self.assertIn(b"/nonexistent/parport9", r.err)

    def test_trace_that_cannot_be_opened_ends_the_run_before_any_port(self):
        for trace, reason in (("nodir/trace.txt", b"No such file or directory"),
                              (".", b"Is a directory")):
            with self.subTest(trace=trace):
                tmp = scratch_dir()
                with open(os.path.join(tmp, "in.bin"), "wb") as f:
                    f.write(bytes(16))
                with open(os.path.join(tmp, "SMKE.SET"), "wb") as f:
                    f.write(setup_file(record(4, 0, 3)))
                r = run_smk(tmp, ["in.bin"], {"SMK_PORTS": "sim:mem.bin", "SMK_TRACE": trace})
                self.assertEqual(r.rc, 1)
                self.assertEqual(r.err, b"SMK: trace: %s: %s\n" % (trace.encode(), reason))
                self.assertTrue(r.out.endswith(b"Downloading...\r\n\r\n"), r.out)
                self.assertFalse(os.path.exists(os.path.join(tmp, "mem.bin")), "no port touched")

    def test_no_emulator(self):
        for ports in ("idle", "none", "", "idle,idle,idle,idle"):
            with self.subTest(ports=ports):
                tmp, r, rows = traced(4, 0, ports)
                self.assertEqual(r.rc, 3)
                self.assertTrue(r.out.endswith(
                    b"Downloading...\r\n\r\nERROR!!!  \x07ROM Emulator must be:\r\n"
                    b"\t  - connected to a parallel port\r\n\t  - powered by the target system"
                    b"\r\n\r\n"), r.out)
                self.assertNotIn(b"Done", r.out)
                self.assertEqual(sum(1 for x in rows if x[2] == "S"), 8 * ports.count("idle"))


class Console(unittest.TestCase):
    def test_progress_lines_are_out_while_the_download_runs(self):
        # The trace is a FIFO: the download waits at its opening until a reader
        # comes, and its progress lines must be readable meanwhile.
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "in.bin"), "wb") as f:
                f.write(bytes(16))
            with open(os.path.join(tmp, "SMKE.SET"), "wb") as f:
                f.write(setup_file(record(4, 0, 3)))
            fifo = os.path.join(tmp, "trace")
            os.mkfifo(fifo)
            env = {k: v for k, v in os.environ.items() if not k.startswith("SMK_")}
            env.update(SMK_PORTS="sim:mem.bin", SMK_TRACE=fifo, ASAN_OPTIONS="detect_leaks=0")
            p = subprocess.Popen([SMK, "in.bin"], cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out = b""
            while not out.endswith(b"Downloading...\r\n"):
                if not select.select([p.stdout], [], [], 20)[0]:
                    break
                chunk = os.read(p.stdout.fileno(), 4096)
                if not chunk:
                    break
                out += chunk
            with open(fifo, "rb") as reader:  # lets the download go on
                drain = threading.Thread(target=reader.read)
                drain.start()
                rest, _ = p.communicate(timeout=600)
                drain.join()
            self.assertEqual(out, BANNER + b"Getting setup file...\r\nReading input file...\r\n"
                             b"Downloading...\r\n")
            self.assertEqual(p.returncode, 0)
            self.assertTrue(rest.startswith(b"\r\n===== Done - 000010h bytes"), rest)


class HeldProcess(unittest.TestCase):
    def test_a_download_stopped_again_and_again_loads_the_image(self):
        # A 27010 of 8 bits in real time, its process stopped for 1.5 ms every
        # 10 ms: some stops fall where a location strobe leaves D3 high and
        # D2..D0 low, which the emulator would take as a start.
        held = re.compile(rb"^SMK: printer port 1: download held off the processor in (\d+) "
                          rb"location strobes?, each sent again after a new start\n$")
        data = random_bytes(0x20000, seed=23)
        for attempt in range(3):  # a run with no such stop shows nothing: again
            with tempfile.TemporaryDirectory() as tmp:
                with open(os.path.join(tmp, "in.bin"), "wb") as f:
                    f.write(data)
                with open(os.path.join(tmp, "SMKE.SET"), "wb") as f:
                    f.write(setup_file(record(0, 0, 3)))
                env = {k: v for k, v in os.environ.items() if not k.startswith("SMK_")}
                env.update(SMK_PORTS="sim:mem.bin", SMK_REALTIME="1",
                           ASAN_OPTIONS="detect_leaks=0")
                p = subprocess.Popen([SMK, "in.bin"], cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                stopper = threading.Thread(target=stop_now_and_then, args=(p,))
                stopper.start()
                out, err = p.communicate(timeout=300)
                stopper.join()
                with open(os.path.join(tmp, "mem.bin"), "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertEqual(p.returncode, 0, err)
                self.assertIn(b"===== Done", out)
                self.assertNotIn(b"sim: timing:", err)
                if err:
                    self.assertRegex(err, held)
                    return
        self.fail("no stop fell on the start levels of a strobe")


def stop_now_and_then(p):
    while p.poll() is None:
        time.sleep(0.010)
        try:
            os.kill(p.pid, signal.SIGSTOP)
            time.sleep(0.0015)
            os.kill(p.pid, signal.SIGCONT)
        except ProcessLookupError:
            return


if __name__ == "__main__":
    unittest.main(verbosity=2)
