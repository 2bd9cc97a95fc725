"""Helpers for driving the bench tools on the simulated adapter."""
import os
import random
import re
import signal
import subprocess
import tempfile
import unittest

# The programs of the build beside the sources, wherever the driver runs from;
# CTest names them in ROMBENCH_BIN.
BIN = os.environ.get("ROMBENCH_BIN",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../build/bin"))
RUNTIME_ERROR = re.compile(rb"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\n")

# Texts of the reading tools' dialogues, as the tools write them.
SIZE_Q = b" TAILLE MEMOIRE A LIRE (en k-octets) ? \n"
WARN_5V = b" ATTENTION ! LE +5V DOIT ETRE COUPE ! \n"
CONNECT = b"CONNECTER LA MEMOIRE A LIRE, puis presser ENTER\n"
APPLY_5V = b" APPLIQUER LE +5V, puis presser ENTER \n"
END_TEXTS = (b" COUPER LE +5V \n" + " puis retirer la mémoire \n".encode() +
             b" TAPER ENTER POUR SORTIR DU PROGRAMME \n")


def tool(name):
    return os.path.join(BIN, name)


def rom_text(values):
    return "".join(f" {v} " for v in values).encode()


class Trace:
    """A register trace: list of (us, reg, dir, value)."""

    def __init__(self, path):
        self.rows = []
        if os.path.exists(path):
            with open(path) as f:
                for line in f:
                    us, port, reg, rw, val = line.split()
                    assert port == "1", line
                    self.rows.append((int(us), reg, rw, int(val, 16)))

    def writes(self, reg):
        return [r[3] for r in self.rows if r[1] == reg and r[2] == "W"]


class BenchCase(unittest.TestCase):
    """A scratch directory with a simulated memory and a trace file."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="romtools_")
        self.dir = self.tmp.name
        self.mem = os.path.join(self.dir, "eprom.bin")
        self.trace_path = os.path.join(self.dir, "trace.txt")

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def set_memory(self, data):
        with open(self.mem, "wb") as f:
            f.write(bytes(data))

    def memory(self):
        with open(self.mem, "rb") as f:
            return f.read()

    def env(self, **extra):
        env = dict(os.environ)
        env.pop("ROMTOOLS_REALTIME", None)
        env.update(ROMTOOLS_PORT="sim:" + self.mem, ROMTOOLS_TRACE=self.trace_path,
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.update(extra)
        return env

    def run_tool(self, name, answers, preexec=None, **extra):
        if os.path.exists(self.trace_path):
            os.unlink(self.trace_path)
        p = subprocess.run([tool(name)], input=answers, capture_output=True, cwd=self.dir,
                           env=self.env(**extra), preexec_fn=preexec, timeout=120)
        self.trace = Trace(self.trace_path)
        return p

    def assertStop(self, p, number):
        m = RUNTIME_ERROR.search(p.stdout)
        self.assertIsNotNone(m, p.stdout[-300:])
        self.assertEqual(int(m.group(1)), number)
        self.assertTrue(p.stdout.endswith(m.group(0)), "the message is the last output")
        self.assertEqual(p.returncode, number)


def random_bytes(n, seed):
    rnd = random.Random(seed)
    return bytes(rnd.randrange(256) for _ in range(n))
