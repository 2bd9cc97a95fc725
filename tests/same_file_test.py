"""Two files of one run that are one file (the trace, the simulated memory
files, SMKE.SET and SMKE.ROM, SMK's input file), however they are spelled or
linked, are refused before anything is opened for writing: exit code 1, a
message naming both, and every file as it was."""
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("ROMBENCH_BIN", os.path.join(os.getcwd(), "bin"))
MEMORY = bytes(range(256)) * 4
SETUP = bytes([4, 0, 3, 0, 0, 0, 0, 0, 1, 0]) + bytes(90) + bytes(2)  # a 2764 binary job
INPUT = bytes(range(16))
ROM = b" 1  2  3 "  # a ROM image text file


def snapshot(d):
    files = {}
    for f in os.listdir(d):
        if os.path.isfile(os.path.join(d, f)):
            with open(os.path.join(d, f), "rb") as inp:
                files[f] = inp.read()
    return files


def bench(port, trace, tool="romread", answers=b"1\ncopy\n\n\n\n"):
    env = {"ROMTOOLS_PORT": port}
    if trace is not None:
        env["ROMTOOLS_TRACE"] = trace
    return [tool], env, answers


def smk(args, ports=None, trace=None):
    env = {}
    if ports is not None:
        env["SMK_PORTS"] = ports
    if trace is not None:
        env["SMK_TRACE"] = trace
    return ["SMK"] + args, env, b""


# name, links to make (name -> target), command, message after "PROGRAM: "
CASES = [
    ("trace is the memory", {}, bench("sim:mem.vcd", "mem.vcd"),
     b"romread: ROMTOOLS_TRACE mem.vcd and ROMTOOLS_PORT sim:mem.vcd are the same file\n"),
    ("a text trace is the memory", {}, bench("sim:mem.vcd", "./mem.vcd"),
     b"romread: ROMTOOLS_TRACE ./mem.vcd and ROMTOOLS_PORT sim:mem.vcd are the same file\n"),
    ("trace through a link", {"link": "mem.vcd"}, bench("sim:mem.vcd", "link"),
     b"romread: ROMTOOLS_TRACE link and ROMTOOLS_PORT sim:mem.vcd are the same file\n"),
    ("memory not made yet", {"here": "."}, bench("sim:new.bin", "here/new.bin"),
     b"romread: ROMTOOLS_TRACE here/new.bin and ROMTOOLS_PORT sim:new.bin are the same file\n"),
    ("link to a memory not made yet", {"lnk": "new.bin"}, bench("sim:new.bin", "lnk"),
     b"romread: ROMTOOLS_TRACE lnk and ROMTOOLS_PORT sim:new.bin are the same file\n"),
    # The ROM image text file, once the dialogue names it.
    ("romprog's file is the trace", {}, bench("sim:mem.vcd", "ref.rom", "romprog", b"ref\n"),
     b"romprog: ROMTOOLS_TRACE ref.rom and the ROM image file ref.rom are the same file\n"),
    ("romread's file is the trace", {}, bench("sim:mem.vcd", "rd.rom", "romread", b"1\nrd\n"),
     b"romread: ROMTOOLS_TRACE rd.rom and the ROM image file rd.rom are the same file\n"),
    ("romcomp's file is the dump", {"t.vcd": "ref.rom"},
     bench("sim:mem.vcd", "t.vcd", "romcomp", b"ref\n"),
     b"romcomp: ROMTOOLS_TRACE t.vcd and the ROM image file ref.rom are the same file\n"),
    ("romprog's file is the memory", {}, bench("sim:ref.rom", None, "romprog", b"./ref\n"),
     b"romprog: ROMTOOLS_PORT sim:ref.rom and the ROM image file ./ref.rom are the same file\n"),
    ("SMK trace is the memory", {}, smk(["in.bin"], "sim:emu.vcd", "emu.vcd"),
     b"SMK: SMK_TRACE emu.vcd and printer port 1 sim:emu.vcd are the same file\n"),
    ("two emulators share a memory", {}, smk(["in.bin"], "sim:a.bin,idle,sim:./a.bin"),
     b"SMK: printer port 1 sim:a.bin and printer port 3 sim:./a.bin are the same file\n"),
    ("trace is the setup file", {}, smk(["in.bin"], "sim:emu.bin", "SMKE.SET"),
     b"SMK: SMK_TRACE SMKE.SET and SMKE.SET are the same file\n"),
    ("trace is the editor file", {}, smk(["EDIT"], "sim:emu.bin", "./SMKE.ROM"),
     b"SMK: SMK_TRACE ./SMKE.ROM and SMKE.ROM are the same file\n"),
    ("memory is the input file", {}, smk(["in.bin"], "sim:in.bin"),
     b"SMK: printer port 1 sim:in.bin and the input file in.bin are the same file\n"),
    ("the fourth port's memory is the input file", {},
     smk(["in.bin"], "idle,idle,idle,sim:in.bin"),
     b"SMK: printer port 4 sim:in.bin and the input file in.bin are the same file\n"),
    ("trace is the input file", {}, smk(["./in.bin"], "sim:emu.bin", "in.bin"),
     b"SMK: SMK_TRACE in.bin and the input file ./in.bin are the same file\n"),
    ("editor file links to the input", {"SMKE.ROM": "in.bin"}, smk(["in.bin"], "sim:emu.bin"),
     b"SMK: SMKE.ROM and the input file in.bin are the same file\n"),
    ("editor file links to the setup file", {"SMKE.ROM": "SMKE.SET"}, smk(["MONO"]),
     b"SMK: SMKE.SET and SMKE.ROM are the same file\n"),
]


class SameFile(unittest.TestCase):
    def test_pairs_are_refused_before_anything_is_written(self):
        for name, links, (args, env, stdin), message in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="same_file_") as d:
                for f, data in (("mem.vcd", MEMORY), ("emu.vcd", MEMORY), ("a.bin", MEMORY),
                                ("SMKE.SET", SETUP), ("in.bin", INPUT), ("ref.rom", ROM)):
                    with open(os.path.join(d, f), "wb") as out:
                        out.write(data)
                for link, target in links.items():
                    os.symlink(target, os.path.join(d, link))
                before = snapshot(d)
                full_env = {k: v for k, v in os.environ.items()
                            if not k.startswith(("SMK_", "ROMTOOLS_"))}
                full_env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
                full_env.update(env)
                p = subprocess.run([os.path.join(BIN, args[0])] + args[1:], input=stdin,
                                   capture_output=True, cwd=d, env=full_env, timeout=60)
                self.assertEqual(p.returncode, 1, (p.stdout, p.stderr))
                self.assertEqual(p.stderr, message)
                self.assertEqual(snapshot(d), before)

    def test_a_device_may_be_shared(self):
        with tempfile.TemporaryDirectory(prefix="same_file_") as d:
            with open(os.path.join(d, "SMKE.SET"), "wb") as out:
                out.write(SETUP)
            with open(os.path.join(d, "in.bin"), "wb") as out:
                out.write(INPUT)
            env = {k: v for k, v in os.environ.items() if not k.startswith("SMK_")}
            env.update(ASAN_OPTIONS="detect_leaks=0", SMK_PORTS="sim:/dev/null",
                       SMK_TRACE="/dev/null")
            p = subprocess.run([os.path.join(BIN, "SMK"), "in.bin"], capture_output=True, cwd=d,
                               env=env, stdin=subprocess.DEVNULL, timeout=60)
            self.assertEqual(p.returncode, 0, (p.stdout, p.stderr))


if __name__ == "__main__":
    unittest.main()
