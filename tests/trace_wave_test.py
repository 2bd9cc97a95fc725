"""Waveform traces. The dumps that romread, romprog and SMK write when the trace
file ends in .vcd, read back by sigrok-cli and by GTKWave's vcd2fst, against
the text trace of the same run; and romtrace, which turns that text trace into
the same dump."""
import csv
import fcntl
import io
import os
import random
import resource
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "emuhost"))
import smk_support  # noqa: E402

BIN = os.environ.get("ROMBENCH_BIN",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "../build/bin"))

# The wires of a port, in their order: register and bit.
WIRES = ([("D", b) for b in range(8)] + [("S", b) for b in range(3, 8)] +
         [("C", b) for b in range(4)])
ADAPTER_NAMES = ["D0_pin2_bit_select0_data0", "D1_pin3_bit_select1_data1",
                 "D2_pin4_bit_select2_data2", "D3_pin5_data3", "D4_pin6_data4",
                 "D5_pin7_address_step_data5", "D6_pin8_address_reset_data6", "D7_pin9_data7",
                 "S3_pin15_unused", "S4_pin13_unused", "S5_pin12_unused",
                 "S6_pin10_ACK_memory_bit", "S7_pin11_unused", "C0_pin1_STROBE_program_pulse",
                 "C1_pin14_unused", "C2_pin16_unused", "C3_pin17_unused"]
LINK_NAMES = ["D0_pin2_serial_data", "D1_pin3_shift_clock_A16", "D2_pin4_location_strobe",
              "D3_pin5_probe_start_A15", "D4_pin6_high", "D5_pin7_high", "D6_pin8_high",
              "D7_pin9_high", "S3_pin15_unused", "S4_pin13_unused", "S5_pin12_unused",
              "S6_pin10_unused", "S7_pin11_BUSY_answer", "C0_pin1_unused", "C1_pin14_unused",
              "C2_pin16_unused", "C3_pin17_unused"]


def text_states(path):
    """The lines of port 1 after each access of the text trace, an unknown
    line as 0 (as sigrok shows it); repeats of the same state dropped."""
    regs = {"D": 0, "S": 0, "C": 0}
    states = []
    with open(path) as f:
        for line in f:
            _, port, reg, _, value = line.split()
            assert port == "1", line
            regs[reg] = int(value, 16)
            state = tuple((regs[r] >> b) & 1 for r, b in WIRES)
            if not states or states[-1] != state:
                states.append(state)
    return states


def sigrok_states(test, vcd, names):
    """The samples sigrok-cli reads from the dump, repeats dropped. sigrok-cli
    exits 0 even on a file it cannot read, so what it prints is checked."""
    p = subprocess.run(["sigrok-cli", "-I", "vcd:compress=1", "-i", vcd, "-O", "csv"],
                       capture_output=True, text=True, timeout=300)
    test.assertEqual(p.returncode, 0, p.stderr)
    lines = p.stdout.splitlines()
    channels = next((l for l in lines if l.startswith("; Channels")), None)
    test.assertIsNotNone(channels, p.stdout[:500] + p.stderr)
    test.assertEqual(channels.split(": ", 1)[1].split(", "), names)
    data = [l for l in lines if l and not l.startswith((";", "META", "logic"))]
    states = []
    for row in csv.reader(data):
        state = tuple(int(v) for v in row)
        if not states or states[-1] != state:
            states.append(state)
    return states


def parse_vcd(text):
    """Scopes, variables and the value changes as (time, code, value), sorted."""
    head, _, body = text.partition("$enddefinitions $end")
    scopes = [l.split()[2] for l in head.splitlines() if l.startswith("$scope")]
    wires = [tuple(l.split()[1:5]) for l in head.splitlines() if l.startswith("$var")]
    t, changes = 0, []
    for tok in body.split():
        if tok.startswith("#"):
            t = int(tok[1:])
        elif not tok.startswith("$"):
            changes.append((t, tok[1:], tok[0]))
    return scopes, wires, sorted(changes)


def without_comment(text):
    assert text.startswith("$comment\n"), text[:80]
    return text[text.index("$end\n") + 5:]


class WaveCase(smk_support.ScratchCase):
    prefix = "trace_wave_"

    def run_twice(self, argv, env, trace_var, answers=b""):
        """The same job on the virtual clock with a text trace, then with a
        dump; both runs make the same accesses at the same times."""
        out = {}
        for ending in ("txt", "vcd"):
            trace = self.path("trace." + ending)
            full = {k: v for k, v in os.environ.items() if not k.startswith(("ROMTOOLS_", "SMK_"))}
            full.update(env)
            full.update({trace_var: trace, "ASAN_OPTIONS": "detect_leaks=0"})
            p = subprocess.run(argv, input=answers, capture_output=True, cwd=self.dir, env=full,
                               timeout=300)
            self.assertEqual(p.returncode, 0, p.stdout[-300:] + p.stderr[-300:])
            out[ending] = p.stdout
            self.assertEqual(p.stderr, b"")
        self.assertEqual(out["txt"], out["vcd"], "a dump changes nothing of the dialogue")
        return self.path("trace.txt"), self.path("trace.vcd")

    def check_dump(self, text_trace, vcd, names, program, board):
        with open(vcd) as f:
            dump = f.read()
        self.assertIn(f"  {program} (rombench ", dump.split("$end")[0])
        self.assertIn("printer port 1 sim:", dump.split("$end")[0])
        self.assertIn("virtual clock", dump.split("$end")[0])
        states = sigrok_states(self, vcd, names)
        expected = text_states(text_trace)
        # sigrok shows the unknown lines before the first access as 0.
        if states and states[0] == (0,) * len(WIRES) and expected[0] != states[0]:
            states = states[1:]
        for i, (reg, bit) in enumerate(WIRES):
            with self.subTest(wire=names[i]):
                self.assertEqual([s[i] for s in states], [s[i] for s in expected])
        self.assertEqual(states, expected)

        # GTKWave's converter takes the dump whole: what it gives back has
        # every scope, wire and change of ours.
        fst = self.path("trace.fst")
        p = subprocess.run(["vcd2fst", vcd, fst], capture_output=True, text=True, timeout=300)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        back = subprocess.run(["fst2vcd", fst], capture_output=True, text=True, timeout=300)
        self.assertEqual(back.returncode, 0, back.stderr)
        self.assertEqual(parse_vcd(back.stdout), parse_vcd(dump))

        # romtrace makes the same dump from the text trace, from a file and
        # from standard input.
        converted = self.path("converted.vcd")
        p = subprocess.run([os.path.join(BIN, "romtrace"), "--board", board, text_trace,
                            converted], capture_output=True, timeout=300)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        with open(converted) as f:
            self.assertEqual(without_comment(f.read()), without_comment(dump))
        with open(text_trace, "rb") as f:
            p = subprocess.run([os.path.join(BIN, "romtrace"), "--board", board, "-"], stdin=f,
                               capture_output=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(without_comment(p.stdout.decode()), without_comment(dump))
        return states

    @staticmethod
    def rises(states, wire):
        i = WIRES.index(wire)
        return sum(1 for a, b in zip(states, states[1:]) if a[i] == 0 and b[i] == 1)

    @staticmethod
    def falls(states, wire):
        i = WIRES.index(wire)
        return sum(1 for a, b in zip(states, states[1:]) if a[i] == 1 and b[i] == 0)


class BenchToolDumps(WaveCase):
    def bench_env(self):
        return {"ROMTOOLS_PORT": "sim:" + self.path("eprom.bin"), "LC_ALL": "C.UTF-8"}

    def test_romread_of_1_k_octet(self):
        memory = random.Random(9).randbytes(1024)
        with open(self.path("eprom.bin"), "wb") as f:
            f.write(memory)
        txt, vcd = self.run_twice([os.path.join(BIN, "romread")], self.bench_env(),
                                  "ROMTOOLS_TRACE", b"1\ncopy\n\n\n\n")
        states = self.check_dump(txt, vcd, ADAPTER_NAMES, "romread", "adapter")
        self.assertEqual(self.rises(states, ("D", 5)), 1024, "one advance pulse per byte")
        d6 = WIRES.index(("D", 6))
        self.assertEqual((states[0][d6], self.rises(states, ("D", 6))), (1, 0),
                         "the address reset once, before the first select")

    def test_romprog_of_a_few_values(self):
        values = [0x55, 0xAA, 0x0F, 300, -1, 0]
        with open(self.path("v.rom"), "w") as f:
            f.write("".join(f" {v} " for v in values))
        txt, vcd = self.run_twice([os.path.join(BIN, "romprog")], self.bench_env(),
                                  "ROMTOOLS_TRACE", b"v\n10\n\n\n\n\n\nn\n")
        states = self.check_dump(txt, vcd, ADAPTER_NAMES, "romprog", "adapter")
        # Each pulse: the value on the data wires while STROBE's bit is 1.
        strobe = WIRES.index(("C", 0))
        pulses = [s for a, s in zip(states, states[1:]) if a[strobe] == 0 and s[strobe] == 1]
        self.assertEqual([sum(s[b] << b for b in range(8)) for s in pulses],
                         [v & 0xFF for v in values])


class SmkDump(WaveCase):
    def test_download_of_a_2764(self):
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk_support.setup_file(smk_support.record(rom=4, ftype=3)))
        with open(self.path("image.bin"), "wb") as f:
            f.write(random.Random(4).randbytes(0x2000))
        env = {"SMK_PORTS": "sim:" + self.path("emulator.bin")}
        txt, vcd = self.run_twice([smk_support.SMK, "image.bin"], env, "SMK_TRACE")
        states = self.check_dump(txt, vcd, LINK_NAMES, "SMK", "emulator")
        # D2 falls once at the start sequence, once for each of the 32,768
        # skip pulses and twice for each of the 16,384 locations.
        self.assertEqual(self.falls(states, ("D", 2)), 1 + 32768 + 2 * 16384)


class DumpLock(WaveCase):
    def test_a_dump_being_written_refuses_a_second_run(self):
        """While a run writes a dump (it holds the lock), a second run tracing
        to it stops with a message and exit 1 and leaves the dump as it is:
        SMK before any port, a bench tool once its port is open (a simulated
        memory made erased) and before any access."""
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk_support.setup_file(smk_support.record(rom=4, ftype=3)))
        with open(self.path("image.bin"), "wb") as f:
            f.write(bytes(0x2000))
        base = {k: v for k, v in os.environ.items() if not k.startswith(("ROMTOOLS_", "SMK_"))}
        for argv, env, message, memory in (
                ([os.path.join(BIN, "romread")],
                 {"ROMTOOLS_PORT": "sim:mem.bin", "ROMTOOLS_TRACE": "run.vcd"},
                 b"romread: cannot open the trace run.vcd: the dump is being written by another "
                 b"run\n", b"\xff" * 32768),
                ([smk_support.SMK, "image.bin"],
                 {"SMK_PORTS": "sim:mem.bin", "SMK_TRACE": "run.vcd"},
                 b"SMK: trace: run.vcd: the dump is being written by another run\n", None)):
            with self.subTest(program=os.path.basename(argv[0])):
                with open(self.path("run.vcd"), "w") as held:
                    held.write("$comment\n  half a dump of the first run\n")
                    held.flush()
                    fcntl.flock(held, fcntl.LOCK_EX)
                    p = subprocess.run(argv, input=b"1\ncopy\n\n\n\n", capture_output=True,
                                       cwd=self.dir, env=dict(base, **env), timeout=60)
                self.assertEqual((p.returncode, p.stderr), (1, message))
                with open(self.path("run.vcd")) as f:
                    self.assertEqual(f.read(), "$comment\n  half a dump of the first run\n")
                if memory is None:
                    self.assertFalse(os.path.exists(self.path("mem.bin")), "no port touched")
                else:
                    with open(self.path("mem.bin"), "rb") as f:
                        self.assertEqual(f.read(), memory, "no access made")
                    os.remove(self.path("mem.bin"))


    def test_a_run_without_accesses_replaces_a_longer_dump_with_a_whole_one(self):
        """romread that ends at its first question: the dump has its header
        and its initial values, and nothing of the longer dump it replaced."""
        with open(self.path("run.vcd"), "w") as f:
            f.write("#999 old dump\n" * 10000)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ROMTOOLS_", "SMK_"))}
        env.update(ROMTOOLS_PORT="sim:mem.bin", ROMTOOLS_TRACE="run.vcd",
                   ASAN_OPTIONS="detect_leaks=0")
        subprocess.run([os.path.join(BIN, "romread")], stdin=subprocess.DEVNULL,
                       capture_output=True, cwd=self.dir, env=env, timeout=60)
        with open(self.path("run.vcd")) as f:
            dump = f.read()
        self.assertNotIn("old dump", dump)
        scopes, wires, changes = parse_vcd(without_comment(dump))
        self.assertEqual((scopes, len(wires)), (["lpt1"], len(ADAPTER_NAMES)))
        self.assertEqual(changes, sorted((0, w[2], "x") for w in wires))
        self.assertTrue(dump.endswith("$end\n"), dump[-80:])


class OldTraceKept(WaveCase):
    """A run that cannot open its port, or cannot write its whole dump,
    leaves the old trace as it was and makes none where there was none."""
    OLD = "$comment\n  the dump of an earlier run\n$end\n"

    def run_traced(self, argv, env, answers=b"", fsize=None):
        def limit():
            if fsize is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        full = {k: v for k, v in os.environ.items() if not k.startswith(("ROMTOOLS_", "SMK_"))}
        full.update(env, ASAN_OPTIONS="detect_leaks=0")
        return subprocess.run(argv, input=answers, capture_output=True, cwd=self.dir, env=full,
                              preexec_fn=limit, timeout=60)

    def test_a_port_that_cannot_be_opened_leaves_the_trace_alone(self):
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk_support.setup_file(smk_support.record(rom=4, ftype=3)))
        with open(self.path("image.bin"), "wb") as f:
            f.write(bytes(0x2000))
        missing = self.path("no/parport0")
        for argv, env in (([os.path.join(BIN, "romread")], {"ROMTOOLS_PORT": missing}),
                          ([os.path.join(BIN, "romcomp")], {"ROMTOOLS_PORT": "io:zz"}),
                          ([smk_support.SMK, "image.bin"], {"SMK_PORTS": missing})):
            var = "SMK_TRACE" if "SMK_PORTS" in env else "ROMTOOLS_TRACE"
            with self.subTest(program=os.path.basename(argv[0]), port=list(env.values())[0]):
                with open(self.path("old.vcd"), "w") as f:
                    f.write(self.OLD)
                for trace in ("old.vcd", "new.vcd", "new.txt"):
                    p = self.run_traced(argv, dict(env, **{var: trace}), b"1\nx\n\n\n\n")
                    self.assertNotEqual(p.returncode, 0, p.stderr)
                with open(self.path("old.vcd")) as f:
                    self.assertEqual(f.read(), self.OLD)
                self.assertEqual(sorted(n for n in os.listdir(self.dir) if "vcd" in n or
                                        "txt" in n), ["old.vcd"])

    def test_a_dump_cut_short_keeps_the_old_one(self):
        with open(self.path("old.vcd"), "w") as f:
            f.write(self.OLD)
        p = self.run_traced([os.path.join(BIN, "romread")],
                            {"ROMTOOLS_PORT": "sim:mem.bin", "ROMTOOLS_TRACE": "old.vcd"},
                            b"1\ncopy\n\n\n\n", fsize=40000)
        self.assertEqual(p.returncode, 1, p.stdout[-300:] + p.stderr)
        self.assertIn(b"trace: old.vcd: File too large\n", p.stderr)
        with open(self.path("old.vcd")) as f:
            self.assertEqual(f.read(), self.OLD)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if "vcd" in n), ["old.vcd"])


class RomtraceFaults(WaveCase):
    """What romtrace does with traces it cannot take and outputs it cannot
    write: the exit code, the message, and an old OUT.vcd left as it was."""
    GOOD = "0 1 D W 40\n25000 1 S R 40\n"

    def romtrace(self, args, stdin=None, fsize=None, env=None):
        def limit():
            if fsize is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        return subprocess.run([os.path.join(BIN, "romtrace")] + args, input=stdin,
                              capture_output=True, cwd=self.dir, preexec_fn=limit, timeout=60,
                              env=None if env is None else dict(os.environ, **env))

    def test_replacing_a_dump_with_other_hard_links_says_so(self):
        with open(self.path("in.txt"), "w") as f:
            f.write(self.GOOD)
        with open(self.path("out.vcd"), "w") as f:
            f.write("old dump\n")
        os.link(self.path("out.vcd"), self.path("other.vcd"))
        p = self.romtrace(["in.txt", "out.vcd"])
        self.assertEqual((p.returncode, p.stderr),
                         (0, b"romtrace: out.vcd: note: replaced by a new file; its other hard "
                             b"links keep the old contents\n"))
        with open(self.path("other.vcd")) as f:
            self.assertEqual(f.read(), "old dump\n")
        p = self.romtrace(["in.txt", "out.vcd"])
        self.assertEqual((p.returncode, p.stderr), (0, b""))

    def test_scratch_copy_of_standard_input_is_made_in_tmpdir(self):
        long_trace = "".join(f"{i} 1 D W {i % 256:02X}\n" for i in range(100000)).encode()
        os.mkdir(self.path("tmp"))
        for tmpdir, fsize, code, message in (
                (self.path("tmp"), None, 0, b""),
                ("", None, 0, b""),  # empty: as unset, /tmp
                (self.path("missing"), None, 1,
                 b"romtrace: scratch copy in %s: No such file or directory\n"
                 % self.path("missing").encode()),
                (self.path("tmp"), 200000, 1,
                 b"romtrace: scratch copy in %s: File too large\n" % self.path("tmp").encode())):
            with self.subTest(tmpdir=tmpdir, fsize=fsize):
                p = self.romtrace(["-", "-"], stdin=long_trace, fsize=fsize,
                                  env={"TMPDIR": tmpdir})
                self.assertEqual((p.returncode, p.stderr), (code, message))
                self.assertEqual(os.listdir(self.path("tmp")), [])

    def test_refused_traces_and_outputs(self):
        long_trace = "".join(f"{i} 1 D W {i % 256:02X}\n" for i in range(100000))
        cases = [
            # name, trace text, output, fsize, exit code, message
            ("bad line", self.GOOD + "25000 1 S W 40\n" + self.GOOD, "out.vcd", None, 1,
             b"romtrace: in.txt:3: not a trace line\n"),
            ("overlong line", "1" * 5000 + " 1 D W 00\n", "out.vcd", None, 1,
             b"romtrace: in.txt:1: not a trace line\n"),
            ("missing trace", None, "out.vcd", None, 1,
             b"romtrace: in.txt: No such file or directory\n"),
            ("missing directory", self.GOOD, "no/out.vcd", None, 1, b"romtrace: no/out.vcd: "),
            ("file size limit", long_trace, "out.vcd", 200000, 1,
             b"romtrace: out.vcd: File too large\n"),
            ("time beyond a dump", self.GOOD + "18446744073709551615 1 D W 00\n", "out.vcd", None,
             2, b"romtrace: in.txt:3: the time 18446744073709551615 us is beyond what a dump "
                b"holds\n"),
            ("time going back", self.GOOD + self.GOOD, "out.vcd", None, 2,
             b"romtrace: in.txt:3: the time goes back from 25000 to 0 us: the trace holds "
             b"another run from this line\n"),
        ]
        for name, trace, output, fsize, code, message in cases:
            with self.subTest(name):
                if os.path.exists(self.path("in.txt")):
                    os.unlink(self.path("in.txt"))
                if trace is not None:
                    with open(self.path("in.txt"), "w") as f:
                        f.write(trace)
                with open(self.path("out.vcd"), "w") as f:
                    f.write("old dump\n")
                p = self.romtrace(["in.txt", output], fsize=fsize)
                self.assertEqual(p.returncode, code, p.stderr)
                self.assertTrue(p.stderr.startswith(message), p.stderr)
                with open(self.path("out.vcd")) as f:
                    self.assertEqual(f.read(), "old dump\n")
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 sorted(["out.vcd"] + (["in.txt"] if trace else [])))

    def test_the_latest_time_a_dump_holds(self):
        latest = (2**64 - 1) // 1000 // 2
        for last, code in ((latest, 0), (latest + 1, 2)):
            with self.subTest(last=last):
                p = self.romtrace(["-"], stdin=b"0 1 D W 00\n%d 1 D W 01\n" % last)
                self.assertEqual(p.returncode, code, p.stderr)
                if code == 0:
                    self.assertIn(b"\n#%d\n" % (latest * 1000), p.stdout)

    def test_interrupted_dump_leaves_no_scratch(self):
        with open(self.path("in.txt"), "w") as f:
            f.write("".join(f"{i} 1 D W {i % 256:02X}\n" for i in range(600000)))

        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal.Signals(sig).name):
                with open(self.path("out.vcd"), "w") as f:
                    f.write("old dump\n")
                # The signal comes once the scratch dump is there; a run that
                # ends first is tried again.
                for _ in range(20):
                    p = subprocess.Popen([os.path.join(BIN, "romtrace"), "in.txt", "out.vcd"],
                                         cwd=self.dir, stderr=subprocess.PIPE, preexec_fn=no_core)
                    seen = False
                    while p.poll() is None and not seen:
                        seen = any(n.startswith(".out.vcd.") for n in os.listdir(self.dir))
                    if seen:
                        p.send_signal(sig)
                    p.communicate(timeout=60)
                    if seen:
                        break
                if not seen:
                    self.skipTest("romtrace ended before its scratch dump could be seen")
                self.assertEqual(p.returncode, -sig)
                with open(self.path("out.vcd")) as f:
                    self.assertEqual(f.read(), "old dump\n")
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "out.vcd"])

    def test_scopes_follow_the_ports_of_the_trace(self):
        emulator = "0 3 D W FE\n3 1 D W FE\n6 3 S R 7F\n"
        for board, trace, scopes in [("adapter", "", ["lpt1"]), ("emulator", "", []),
                                     ("emulator", emulator, ["lpt1", "lpt3"])]:
            with self.subTest(board=board, trace=trace):
                p = self.romtrace(["--board", board, "-"], stdin=trace.encode())
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                got_scopes, wires, _ = parse_vcd(p.stdout.decode())
                self.assertEqual(got_scopes, scopes)
                self.assertEqual(len(wires), 17 * len(scopes))


if __name__ == "__main__":
    import ctest_skip  # noqa: E402
    ctest_skip.main(verbosity=2)
