"""SMK jobs from the command line: setups, editor file modes, error lines, exit codes."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from smk_support import *  # noqa: E402,F401,F403

PROGRESS_SET = b"Getting setup file...\r\n"


class Dir:
    """A temporary directory with a setup file for a 2764 binary job, download Off."""

    def __init__(self, **fields):
        self.path = scratch_dir()
        rec = dict(rom=4, split=0, ftype=3, offset=0, download=1)
        rec.update(fields)
        self.write("SMKE.SET", setup_file(record(**rec)))

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(os.path.join(self.path, name))

    def run(self, *args, **kw):
        return run_smk(self.path, args, **kw)

    def files(self):
        return sorted(os.listdir(self.path))


def make_immutable(path):
    """A file that may not be written, also for root. False when that cannot be had."""
    if os.geteuid() != 0:
        os.chmod(path, 0o444)
        return True
    return subprocess.run(["chattr", "+i", path], capture_output=True).returncode == 0


def release(path):
    if os.geteuid() == 0:
        subprocess.run(["chattr", "-i", path], capture_output=True)


class EditorFileModes(unittest.TestCase):
    def test_three_modes(self):
        data = bytes(range(16))
        old = bytes([0x55]) * 0x2000
        cases = [
            (0, b"Reading input file...\r\n", old, b""),
            (1, b"Reading input file...\r\nSaving editor file...\r\n",
             b"\xff" * 0x100 + data + b"\xff" * (0x2000 - 0x110), b""),
            (2, b"Getting editor file...\r\nReading input file...\r\nSaving editor file...\r\n",
             old[:0x100] + data + old[0x110:], b" new"),
        ]
        for mode, lines, after, new in cases:
            with self.subTest(editorFile=mode):
                d = Dir(offset=0x100, editor=mode)
                d.write("in.bin", data)
                d.write("SMKE.ROM", old)
                r = d.run("in.bin")
                self.assertEqual(r.rc, 0)
                self.assertEqual(r.out, BANNER + PROGRESS_SET + lines +
                                 b"\r\n===== Done - 000010h%s bytes - highest 00010Fh\r\n\r\n" % new)
                self.assertEqual(d.read("SMKE.ROM"), after)
                self.assertEqual(d.files(), ["SMKE.ROM", "SMKE.SET", "in.bin"])

    def test_wrong_length_editor_file_gives_the_background(self):
        for length in (0x1FFF, 0x2001):
            with self.subTest(length=length):
                d = Dir(editor=2, background=1)
                d.write("in.bin", b"")
                d.write("SMKE.ROM", b"\x55" * length)
                r = d.run("in.bin")
                self.assertEqual(r.rc, 0)
                self.assertEqual(d.read("SMKE.ROM"), bytes(0x2000))
                self.assertTrue(r.out.endswith(b"===== Done - 000000h new bytes\r\n\r\n"))


class Reports(unittest.TestCase):
    def test_out_of_range_and_highest(self):
        cases = [  # offset, data, report tail
            (0x1FFC, bytes(10), b"000004h bytes - highest 001FFFh - out of range data ignored"),
            (0, b"\x01", b"000001h bytes"),
            (0x2000, b"\x01\x02", b"000000h bytes - out of range data ignored"),
        ]
        for offset, data, tail in cases:
            with self.subTest(offset=offset):
                d = Dir(offset=offset)
                d.write("in.bin", data)
                r = d.run("in.bin")
                self.assertEqual(r.rc, 0)
                self.assertTrue(r.out.endswith(b"===== Done - " + tail + b"\r\n\r\n"), r.out)


class ErrorLines(unittest.TestCase):
    def test_missing_input_file_and_directory(self):
        # The error line names the file it could not open.
        for name, text in (("nothere.bin", b"File not found"), ("nodir/x.bin", b"Path not found"),
                           ("n" * 300 + ".bin", b"Path not found"),
                           ("my file.bin", b"File not found")):
            with self.subTest(name=name):
                d = Dir()
                d.write("file.bin", b"\x01")
                r = d.run(name)
                self.assertEqual(r.rc, 1)
                self.assertEqual(r.out, BANNER + PROGRESS_SET + b"Reading input file...\r\n"
                                 b"\r\nINPUT FILE ERROR!!!  \x07" + text + b": " +
                                 name.encode() + b"\r\n\r\n")

    def test_format_errors_stop_before_save_and_download(self):
        cases = [
            (0, b":0400000001020304F3\r\n", b"Incorrect Intel Hex format"),
            (1, b"S107000001020304EF\r\n", b"Incorrect Motorola S format"),
        ]
        for ftype, content, text in cases:
            with self.subTest(ftype=ftype):
                d = Dir(ftype=ftype, editor=1, download=0)
                d.write("in.txt", content)
                r = d.run("in.txt", env={"SMK_PORTS": "sim:mem.bin"})
                self.assertEqual(r.rc, 2)
                self.assertTrue(r.out.endswith(b"Reading input file...\r\n\r\nERROR!!!  \x07" + text +
                                               b"\r\n\r\n"), r.out)
                self.assertFalse(d.exists("SMKE.ROM"))
                self.assertFalse(d.exists("mem.bin"))

    def test_editor_file_that_may_not_be_written(self):
        d = Dir(editor=1)
        d.write("in.bin", b"\x01")
        d.write("SMKE.ROM", b"old")
        path = os.path.join(d.path, "SMKE.ROM")
        if not make_immutable(path):
            self.skipTest("no way to make a file unwritable here")
        try:
            r = d.run("in.bin")
        finally:
            release(path)
        self.assertEqual(r.rc, 1)
        self.assertTrue(r.out.endswith(b"Saving editor file...\r\n\r\nOUTPUT FILE ERROR!!!  \x07"
                                       b"Access denied\r\n\r\n"), r.out)
        self.assertEqual(d.read("SMKE.ROM"), b"old")
        self.assertEqual(d.files(), ["SMKE.ROM", "SMKE.SET", "in.bin"])

    def test_full_disk_keeps_the_old_files(self):
        d = Dir(rom=0, split=1, editor=1)
        d.write("in.bin", b"\x01")
        d.write("SMKE.ROM", b"old")
        setup_before = d.read("SMKE.SET")
        r = d.run("in.bin", fsize=100000)
        self.assertEqual(r.rc, 1)
        self.assertTrue(r.out.endswith(b"Saving editor file...\r\n\r\nFILE WRITE ERROR!!!  \x07"
                                       b"Insufficient disk space\r\n\r\n"), r.out)
        self.assertEqual(d.read("SMKE.ROM"), b"old")
        self.assertEqual(d.files(), ["SMKE.ROM", "SMKE.SET", "in.bin"])
        # The setup file: MONO with room for fewer than 102 bytes.
        r = d.run("MONO", fsize=50)
        self.assertEqual(r.rc, 1)
        self.assertTrue(r.out.endswith(b"Saving setup file...\r\n\r\nFILE WRITE ERROR!!!  \x07"
                                       b"Insufficient disk space\r\n\r\n"), r.out)
        self.assertEqual(d.read("SMKE.SET"), setup_before)
        self.assertEqual(d.files(), ["SMKE.ROM", "SMKE.SET", "in.bin"])

    def test_a_directory_fails_at_its_open(self):
        d = Dir()
        os.mkdir(os.path.join(d.path, "sub"))
        r = d.run("sub")
        self.assertEqual(r.rc, 1)
        self.assertTrue(r.out.endswith(b"Reading input file...\r\n"
                                       b"\r\nINPUT FILE ERROR!!!  \x07Access denied: sub\r\n\r\n"),
                        r.out)
        # The setup file too: refused as it is opened, not taken for a missing file.
        os.rename(os.path.join(d.path, "SMKE.SET"), os.path.join(d.path, "kept"))
        os.mkdir(os.path.join(d.path, "SMKE.SET"))
        r = d.run("sub")
        self.assertEqual((r.rc, r.out), (1, BANNER + PROGRESS_SET +
                                         b"\r\nINPUT FILE ERROR!!!  \x07Access denied: SMKE.SET"
                                         b"\r\n\r\n"))


class CommandLine(unittest.TestCase):
    def test_help_reads_no_file(self):
        help_text = (b"\r\nCommand line syntax:\r\n\r\nSMK x\t\t\t;invoke setup menu\r\n"
                     b"SMK filename x\t\t;download file\r\nSMK EDIT x\t\t;invoke editor\r\n"
                     b"SMK MONO x\t\t;toggle monochrome mode\r\n\r\n"
                     b"Note: x is an optional digit which forces the use of that setup\r\n\r\n")
        for args in (["/h"], ["/H", "3"], ["3", "/h"]):
            with self.subTest(args=args):
                d = scratch_dir()
                r = run_smk(d, args)
                self.assertEqual((r.rc, r.out), (0, BANNER + help_text))
                self.assertEqual(os.listdir(d), [])

    def test_report_that_cannot_be_written_fails_the_run(self):
        # A full disk or no file at all behind standard output: the job does
        # all its work, then the run ends with exit code 1 and says why.
        for where, reason in (("/dev/full", b"No space left on device"),
                              (None, b"Bad file descriptor")):
            with self.subTest(stdout=where or "closed"):
                d = Dir(editor=1, download=0)
                d.write("in.bin", b"\x01\x02")
                env = {k: v for k, v in os.environ.items() if not k.startswith("SMK_")}
                env.update(SMK_PORTS="sim:mem.bin", ASAN_OPTIONS="detect_leaks=0")
                with open(where or os.devnull, "wb") as out:
                    p = subprocess.run([SMK, "in.bin"], cwd=d.path, env=env, stdout=out,
                                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                       preexec_fn=None if where else (lambda: os.close(1)),
                                       timeout=60)
                self.assertEqual(p.returncode, 1)
                self.assertEqual(p.stderr, b"SMK: cannot write to standard output: " + reason +
                                 b"\n")
                image = b"\x01\x02" + b"\xff" * 0x1FFE
                self.assertEqual(d.read("SMKE.ROM"), image)
                self.assertEqual(d.read("mem.bin")[-0x2000:], image)

    def test_setup_digit_picks_the_slot_and_leaves_the_file(self):
        d = Dir()
        slots = [record(rom=4, ftype=3, offset=k, download=1) for k in range(10)]
        d.write("SMKE.SET", setup_file(slots=slots, slot=4))
        before = d.read("SMKE.SET")
        d.write("in.bin", b"\x01\x02")
        r = d.run("in.bin", "7")
        self.assertTrue(r.out.endswith(b"000002h bytes - highest 000008h\r\n\r\n"), r.out)
        self.assertEqual(d.read("SMKE.SET"), before)

    def test_words(self):
        cases = [  # arguments, the file that must be loaded (its one byte goes to offset 0)
            (["first.bin", "second.bin"], "second.bin"),
            (["12"], "12"),
            (["Mixed.Case.BIN"], "Mixed.Case.BIN"),
            (["my file.bin"], "my file.bin"),  # one argument is one word, spaces and all
            (["edit me"], "edit me"),
            (["a" * 70 + "/deep.bin", "3"], None),
        ]
        for args, name in cases:
            with self.subTest(args=args):
                d = Dir()
                slots = [record(rom=4, ftype=3, offset=k, download=1) for k in range(10)]
                d.write("SMKE.SET", setup_file(slots=slots))
                for f in ("first.bin", "second.bin", "12", "Mixed.Case.BIN", "my file.bin",
                          "file.bin", "my", "edit me", "me"):
                    d.write(f, b"\x01" * (len(f)))
                os.mkdir(os.path.join(d.path, "a" * 70))
                d.write("a" * 70 + "/deep.bin", b"\x01")
                r = d.run(*args)
                self.assertEqual(r.rc, 0, r.out)
                if name:
                    n = len(name)
                    self.assertTrue(r.out.endswith(b"%06Xh bytes - highest %06Xh\r\n\r\n"
                                                   % (n, n - 1)), r.out)
                else:  # the digit after a long path is not lost
                    self.assertTrue(r.out.endswith(b"000001h bytes - highest 000003h\r\n\r\n"), r.out)

    def test_tab_ends_the_command_line(self):
        d = Dir()
        d.write("in.bin", b"\x01")
        r = d.run("in.bin\t3")
        self.assertTrue(r.out.endswith(b"000001h bytes\r\n\r\n"), r.out)  # slot 0, offset 0

    def test_mono_twice(self):
        d = scratch_dir()
        r = run_smk(d, ["mono"])
        self.assertEqual(r.out, BANNER + PROGRESS_SET + b"Saving setup file...\r\n"
                         b"\r\nMonochrome mode is ON\r\n\r\n")
        with open(os.path.join(d, "SMKE.SET"), "rb") as f:
            self.assertEqual(f.read(), bytes(100) + b"\x01\x00")
        r = run_smk(d, ["MONO", "5"])
        self.assertTrue(r.out.endswith(b"\r\nMonochrome mode is OFF\r\n\r\n"))
        with open(os.path.join(d, "SMKE.SET"), "rb") as f:
            self.assertEqual(f.read(), bytes(100) + b"\x00\x05")

    def test_invalid_setup_files_take_the_menu_path(self):
        good = setup_file(record(rom=4, ftype=3, download=1))
        cases = [good[:101], good + b"\x00", good[:101] + b"\x0a", good[:90] + b"\x05" + good[91:]]
        for content in cases:
            with self.subTest(length=len(content)):
                d = Dir()
                d.write("SMKE.SET", content)
                d.write("in.bin", b"\x01")
                r = d.run("in.bin")
                self.assertEqual(r.out, BANNER + PROGRESS_SET + b"\r\n")
                self.assertEqual(d.read("SMKE.SET"), content)
                self.assertFalse(d.exists("SMKE.ROM"))


class ToolFiles(unittest.TestCase):
    """Intel Hex and S-records written by objcopy and srec_cat load as the binary they came from."""

    def test_loaded_image_equals_the_binary(self):
        cases = [  # rom, split, file type, offset, tool command (in, out), marks the file must hold
            (0, 0, 0, 0, ["objcopy", "-I", "binary", "-O", "ihex"], [b":02000002"]),
            (0, 1, 0, 0x100000, ["objcopy", "-I", "binary", "-O", "ihex", "--change-addresses",
                                 "0x100000"], [b":020000040013", b":04000005"]),
            (0, 1, 0, 0x30000, ["srec_cat", "{in}", "-binary", "-offset", "0x30000", "-o", "{out}",
                                "-intel"], [b":020000040005"]),
            (1, 0, 1, 0, ["srec_cat", "{in}", "-binary", "-o", "{out}", "-motorola",
                          "-address-length=2", "-execution-start-address=0"],
             [b"S0", b"S1", b"S5", b"S9"]),
            (0, 0, 1, 0x30000, ["srec_cat", "{in}", "-binary", "-offset", "0x30000", "-o", "{out}",
                                "-motorola", "-address-length=3",
                                "-execution-start-address=0x30000"], [b"S0", b"S2", b"S5", b"S8"]),
            (0, 1, 1, 0x340000, ["srec_cat", "{in}", "-binary", "-offset", "0x12340000", "-o",
                                 "{out}", "-motorola", "-address-length=4",
                                 "-execution-start-address=0x12340000"],
             [b"S0", b"S3", b"S5", b"S7"]),
        ]
        for rom, split, ftype, offset, cmd, marks in cases:
            with self.subTest(tool=" ".join(cmd)):
                d = Dir(rom=rom, split=split, ftype=ftype, offset=offset, editor=1)
                data = random_bytes(image_size(rom, split), seed=len(cmd) + offset)
                d.write("in.bin", data)
                if "{in}" not in cmd:
                    cmd = cmd + ["in.bin", "in.rec"]
                subprocess.run([a.format(**{"in": "in.bin", "out": "in.rec"}) for a in cmd],
                               cwd=d.path, check=True)
                text = d.read("in.rec")
                lines = text.splitlines()
                for mark in marks:
                    self.assertTrue(any(x.startswith(mark) for x in lines), mark)
                r = d.run("in.rec")
                self.assertEqual(r.rc, 0, r.out)
                self.assertTrue(r.out.endswith(b"===== Done - %06Xh bytes - highest %06Xh\r\n\r\n"
                                               % (len(data), len(data) - 1)), r.out)
                self.assertTrue(d.read("SMKE.ROM") == data)


class LargeInput(unittest.TestCase):
    def test_100_mb_loads_in_constant_memory(self):
        small, big = Dir(), Dir()
        small.write("in.bin", b"\x01")
        with open(os.path.join(big.path, "in.bin"), "wb") as f:
            block = bytes(range(256)) * 4096
            for _ in range(100):
                f.write(block)
        r1 = small.run("in.bin", wait4=True)
        r2 = big.run("in.bin", wait4=True)
        self.assertEqual((r1.rc, r2.rc), (0, 0))
        # The file is laid once: after the 8 KB image nothing more lands, even
        # where the addresses would come round again at 16 MiB.
        self.assertTrue(r2.out.endswith(b"002000h bytes - highest 001FFFh - out of range data "
                                        b"ignored\r\n\r\n"), r2.out[-80:])
        grown_kb = r2.rusage.ru_maxrss - r1.rusage.ru_maxrss
        self.assertLess(grown_kb, 4096, "max RSS grew by %d KB" % grown_kb)
        shutil.rmtree(big.path)

    def test_sparse_gigabyte(self):
        # 8 KB of 0x11 and, at 16 MiB, four bytes of 0x77 that once came round
        # to address 0; the file is a sparse gigabyte. As Hex text the pairs
        # come at the end of the gigabyte, beyond the image too. The file past
        # 4 GiB has its offsets and size past what 32 bits hold.
        hex_tail = b"77 77 77 77\r\n"
        for ftype, head, tail, at, size in (
                (3, b"\x11" * 0x2000, b"\x77" * 4, 16 << 20, 1 << 30),
                (2, b"11" * 0x2000, hex_tail, (1 << 30) - len(hex_tail), 1 << 30),
                (2, b"11" * 0x2000, hex_tail, (1 << 32) + 4096, (5 << 30))):
            with self.subTest(ftype=ftype, size=size):
                d = Dir(ftype=ftype, editor=1)
                path = os.path.join(d.path, "in.dat")
                with open(path, "wb") as f:
                    f.write(head)
                    f.seek(at)
                    f.write(tail)
                    f.truncate(size)
                r = d.run("in.dat")
                self.assertEqual(r.rc, 0, r.out)
                self.assertTrue(r.out.endswith(b"002000h bytes - highest 001FFFh - out of range "
                                               b"data ignored\r\n\r\n"), r.out[-80:])
                self.assertEqual(d.read("SMKE.ROM"), b"\x11" * 0x2000)
                shutil.rmtree(d.path)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main(verbosity=2)
