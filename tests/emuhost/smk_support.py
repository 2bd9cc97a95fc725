"""Helpers for driving the SMK binary in temporary directories."""
import os
import random
import resource
import signal
import subprocess
import tempfile
import unittest

# Every directory a driver makes lies in one root that is removed when the
# driver ends, whatever its tests did.
_root = tempfile.TemporaryDirectory(prefix="smk_test_")


def scratch_dir():
    """A fresh empty directory, removed with the root when the driver ends."""
    return tempfile.mkdtemp(dir=_root.name)


class ScratchCase(unittest.TestCase):
    """A test with an empty directory of its own (self.dir), removed after it."""

    prefix = "smk_test_"

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix=self.prefix)
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


BIN = os.environ.get("ROMBENCH_BIN",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../build/bin"))
SMK = os.path.join(BIN, "SMK")
ROM_SIZES = [0x20000, 0x10000, 0x8000, 0x4000, 0x2000]
BANNER = (b"\r\n===== Quorvane Sablemark  v1.4  [/h for help]\r\n"
          b"===== Copyright Quorvane, all rights reserved\r\n"
          b"===== Quorvane: ask your dealer for support\r\n\r\n")


def record(rom=0, split=0, ftype=0, offset=0, background=0, editor=0, download=0, port=0):
    return bytes([rom, split, ftype, offset & 0xFF, (offset >> 8) & 0xFF, (offset >> 16) & 0xFF,
                  background, editor, download, port])


def setup_file(rec=None, slot=0, mono=0, slots=None):
    recs = list(slots) if slots else [bytes(10)] * 10
    if rec is not None:
        recs[slot] = rec
    return b"".join(recs) + bytes([mono, slot])


def image_size(rom, split):
    return ROM_SIZES[rom] << (split & 1)


def random_bytes(n, seed):
    return random.Random(seed).randbytes(n)


class Run:
    def __init__(self, rc, out, err, rusage=None):
        self.rc, self.out, self.err, self.rusage = rc, out, err, rusage


def run_smk(cwd, args, env=None, fsize=None, wait4=False):
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("SMK_")}
    full_env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    full_env.update(env or {})

    def limit():
        if fsize is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))

    p = subprocess.Popen([SMK] + list(args), cwd=cwd, env=full_env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit)
    if not wait4:
        out, err = p.communicate(timeout=600)
        return Run(p.returncode, out, err)
    out = p.stdout.read()
    err = p.stderr.read()
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return Run(p.returncode, out, err, ru)


def hex_text(data):
    lines = []
    for i in range(0, len(data), 16):
        chunk = data[i:i + 16]
        fmt = "%02x" if (i // 16) % 2 else "%02X"
        lines.append(" ".join(fmt % b for b in chunk))
    return ("\r\n".join(lines) + "\r\n").encode()


def make_input(tmp, data, ftype, offset):
    """Writes `data` as an input file of the given type; record formats start at `offset`."""
    binpath = os.path.join(tmp, "image.bin")
    with open(binpath, "wb") as f:
        f.write(data)
    if ftype == 0:
        out = os.path.join(tmp, "image.hex")
        subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", "--change-addresses",
                        hex(offset), binpath, out], check=True)
    elif ftype == 1:
        out = os.path.join(tmp, "image.s")
        subprocess.run(["srec_cat", binpath, "-binary", "-offset", hex(offset), "-o", out,
                        "-motorola"], check=True)
    elif ftype == 2:
        out = os.path.join(tmp, "image.txt")
        with open(out, "wb") as f:
            f.write(hex_text(data))
    else:
        out = binpath
    return os.path.basename(out)


def trace_lines(path):
    rows = []
    with open(path) as f:
        for line in f:
            t, port, reg, rw, v = line.split()
            rows.append((int(t), int(port), reg, rw, int(v, 16)))
    return rows
