"""Running the kit's protocol decoders with sigrok-cli on the kit's own dumps
and on captures made from them, as a user does; the decoders come from the
source tree (SIGROKDECODE_DIR)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "emuhost"))
import smk_support  # noqa: E402,F401  (re-exported for the drivers)

SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ.get("ROMBENCH_BIN", os.path.join(os.getcwd(), "bin"))
DECODERS = os.path.join(SOURCE, "decoders")
# The dumps' accesses of one microsecond lie a quarter microsecond apart.
ADAPTER_RATE = 4_000_000
LINK_RATE = 10_000_000
ANNOTATION = re.compile(r"^(\d+)-(\d+) (\w+)-1: (.*)$")


def readme_mapping(decoder):
    """The -P argument of README's recipe for the kit's dumps; the overview
    page gives the same."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        found = re.findall(r"-P (%s:levels=register:\S+)" % decoder, f.read())
    with open(os.path.join(SOURCE, "man", "rombench.7"), encoding="utf-8") as f:
        page = f.read().replace("\\e\n", "").replace("\\-", "-")
    found += re.findall(r"-P (%s:levels=register:\S+)" % decoder, page)
    assert len(found) == 2 and found[0] == found[1], found
    return found[0]


def env(decoders=DECODERS):
    full = {k: v for k, v in os.environ.items() if not k.startswith(("ROMTOOLS_", "SMK_"))}
    # Decoders straight from the source tree, leaving no byte code in it.
    full.update({"SIGROKDECODE_DIR": decoders, "PYTHONDONTWRITEBYTECODE": "1",
                 "ASAN_OPTIONS": "detect_leaks=0", "LC_ALL": "C.UTF-8"})
    return full


def sigrok(test, args, decoders=DECODERS):
    """sigrok-cli's standard output; it exits 0 even when a decoder fails, so
    its standard error must be empty too."""
    p = subprocess.run(["sigrok-cli"] + args, capture_output=True, env=env(decoders),
                       timeout=600)
    test.assertEqual((p.returncode, p.stderr.decode()), (0, ""))
    return p.stdout


def input_args(dump, rate, channels):
    if dump.endswith(".vcd"):
        return ["-i", dump, "-I", "vcd:downsample=%d" % (1_000_000_000 // rate)]
    return ["-i", dump, "-I", "binary:numchannels=%d:samplerate=%d" % (channels, rate)]


def annotations(test, dump, rate, pd, rows, channels=8):
    """(start in us, end in us, text) of each annotation of the rows."""
    decoder = pd.split(":")[0]
    out = sigrok(test, input_args(dump, rate, channels) +
                 ["-P", pd, "-A", decoder + "=" + ":".join(rows), "--protocol-decoder-samplenum"])
    found = []
    for line in out.decode().splitlines():
        m = ANNOTATION.match(line)
        test.assertIsNotNone(m, line)
        found.append((int(m.group(1)) * 1e6 / rate, int(m.group(2)) * 1e6 / rate, m.group(4)))
    return found


def python_output(test, dump, rate, pd, channels=8):
    """The decoder's Python output packets, as texts, through a decoder
    stacked on it (python_echo beside the kit's decoders)."""
    folder = tempfile.mkdtemp(dir=test.dir)
    for name in ("rombench_adapter", "rombench_link"):
        os.symlink(os.path.join(DECODERS, name), os.path.join(folder, name))
    os.symlink(os.path.join(os.path.dirname(os.path.abspath(__file__)), "python_echo"),
               os.path.join(folder, "python_echo"))
    out = sigrok(test, input_args(dump, rate, channels) +
                 ["-P", pd + ",python_echo", "-A", "python_echo"], decoders=folder)
    return [line.split(": ", 1)[1] for line in out.decode().splitlines()]


def binary(test, dump, rate, pd, output, channels=8):
    decoder = pd.split(":")[0]
    return sigrok(test, input_args(dump, rate, channels) +
                  ["-P", pd, "-B", decoder + "=" + output])


def romtrace(test, board, text, out):
    """A dump made from a text trace, as romtrace makes it."""
    p = subprocess.run([os.path.join(BIN, "romtrace"), "--board", board, "-", out],
                       input=text.encode(),
                       capture_output=True, timeout=120)
    test.assertEqual((p.returncode, p.stderr), (0, b""))


def check_warnings(test, board, cases, rate, pd, delta):
    """Each (name, text trace, [(start us, end us, warning)]) case: the dump
    romtrace makes of the trace gets these warnings at these times (within
    `delta` us), and no others."""
    for name, trace, want in cases:
        with test.subTest(name):
            romtrace(test, board, trace, test.path("t.vcd"))
            found = annotations(test, test.path("t.vcd"), rate, pd, ["warnings"])
            test.assertEqual([a[2] for a in found], [w[2] for w in want])
            for (start, end, _), (wstart, wend, _) in zip(found, want):
                test.assertAlmostEqual(start, wstart, delta=delta)
                test.assertAlmostEqual(end, wend, delta=delta)


def parse_vcd(path):
    """Wire names in order, and the changes as (ns, wire index, bit)."""
    with open(path) as f:
        head, _, body = f.read().partition("$enddefinitions $end")
    codes = {}
    for line in head.splitlines():
        if line.startswith("$var"):
            _, _, _, code, name, _ = line.split()
            codes[code] = len(codes)
    t, changes = 0, []
    for tok in body.split():
        if tok.startswith("#"):
            t = int(tok[1:])
        elif tok[0] in "01x" and tok[1:] in codes:
            changes.append((t, codes[tok[1:]], 1 if tok[0] == "1" else 0))
    return changes


def capture(vcd, out, rate, probes):
    """What a logic analyser clipped on the cable records of the run of a
    dump: the level of each probe at every sample, one or two bytes a
    sample.
    `probes` lists, for analyser channel 0, 1, ..., the wire index of the
    dump and whether the pin shows the register bit inverted."""
    changes = parse_vcd(vcd)
    period = 1_000_000_000 // rate
    wires = [0] * 17
    runs = []  # (first sample, probe byte)
    i = 0
    while i < len(changes):
        t = changes[i][0]
        while i < len(changes) and changes[i][0] == t:
            wires[changes[i][1]] = changes[i][2]
            i += 1
        byte = sum((wires[w] ^ inv) << k for k, (w, inv) in enumerate(probes))
        byte = byte.to_bytes((len(probes) + 7) // 8, "little")
        first = -(-t // period)  # the first sample at or after the change
        if runs and runs[-1][0] == first:
            runs[-1] = (first, byte)
        else:
            runs.append((first, byte))
    with open(out, "wb") as f:
        for (first, byte), nxt in zip(runs, runs[1:] + [(runs[-1][0] + 1, 0)]):
            f.write(byte * (nxt[0] - first))


class SigrokCase(smk_support.ScratchCase):
    prefix = "decoders_"

    @classmethod
    def setUpClass(cls):
        if shutil.which("sigrok-cli") is None:
            raise unittest.SkipTest("sigrok-cli is not installed (scripts/setup-deps.sh)")

    def run_program(self, name, env, answers=b"", args=(), rc=0):
        full = {k: v for k, v in os.environ.items() if not k.startswith(("ROMTOOLS_", "SMK_"))}
        full.update(env)
        full.update({"ASAN_OPTIONS": "detect_leaks=0", "LC_ALL": "C.UTF-8"})
        p = subprocess.run([os.path.join(BIN, name)] + list(args), input=answers, cwd=self.dir,
                           env=full, capture_output=True, timeout=600)
        self.assertEqual(p.returncode, rc, p.stdout[-300:] + p.stderr[-300:])
        self.assertEqual(p.stderr, b"")
        return p.stdout
