"""romconv against srec_cat and against the bench tools on the simulated
adapter: random images through every direction, the 16-bit split and join,
programming and comparing what it wrote, and broken inputs and outputs."""
import os
import random
import resource
import signal
import subprocess
import time
import unittest

from benchkit import BenchCase, rom_text, tool

SEED = 8


def romconv(args, cwd, stdin=None, preexec=None):
    return subprocess.run([tool("romconv")] + args, cwd=cwd, input=stdin, capture_output=True,
                          preexec_fn=preexec, timeout=60)


def srec_cat(args, cwd):
    subprocess.run(["srec_cat"] + args, cwd=cwd, check=True, capture_output=True)


class ConvCase(BenchCase):
    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def conv(self, *args, stdin=None, preexec=None):
        return romconv(list(args), self.dir, stdin, preexec)

    def ok(self, *args, stdin=None):
        p = self.conv(*args, stdin=stdin)
        self.assertEqual((p.returncode, p.stderr), (0, b""), args)
        return p

    def random_image_file(self, rnd, name, size, fmt):
        """A file made by srec_cat from `size` random bytes with random gaps;
        returns the sorted gap ranges."""
        self.write("blob.bin", bytes(rnd.randrange(256) for _ in range(size)))
        gaps = []
        gone = set()
        for _ in range(rnd.randrange(4)):
            start = rnd.randrange(size)
            gap = (start, min(size, start + rnd.randrange(1, 3000)))
            if len(gone | set(range(*gap))) == size:
                continue  # srecord refuses a file without data
            gone |= set(range(*gap))
            gaps.append(gap)
        args = ["blob.bin", "-binary"]
        for start, end in gaps:
            args += ["-exclude", str(start), str(end)]
        srec_cat(args + ["-o", name, "-" + fmt], self.dir)
        return sorted(gaps)


class Differential(ConvCase):
    """srec_cat's file -> romconv -> ROM image text -> romconv -> binary equals
    srec_cat's own filled binary of the file."""

    def test_random_images_through_the_text_file(self):
        rnd = random.Random(SEED)
        sizes = [1, 65536] + [rnd.randrange(1, 65537) for _ in range(30)]
        for i, size in enumerate(sizes):
            fmt = ("intel", "motorola")[i % 2]
            fill = rnd.randrange(256)
            sized = i % 3 != 0
            with self.subTest(size=size, fmt=fmt, fill=fill, sized=sized):
                src = "img." + ("hex" if fmt == "intel" else "s19")
                gaps = self.random_image_file(rnd, src, size, fmt)
                end = size
                if not sized:
                    # Without a size the image ends after its highest byte.
                    for start, stop in reversed(gaps):
                        if stop >= end > start:
                            end = start
                srec_cat([src, "-" + fmt, "-fill", hex(fill), "0", str(end),
                          "-o", "ref.bin", "-binary"], self.dir)
                size_args = ["--size", str(size)] if sized else []
                self.ok("--fill", str(fill), *size_args, src, "img.rom")
                self.ok("img.rom", "back.bin")
                ref = self.read("ref.bin")
                self.assertEqual(self.read("back.bin"), ref)
                self.assertEqual(self.read("img.rom"), rom_text(ref))

    def test_text_file_is_what_romread_writes(self):
        rnd = random.Random(SEED + 1)
        for kbytes in (1, 7, 32):
            with self.subTest(kbytes=kbytes):
                self.random_image_file(rnd, "img.hex", kbytes * 1024, "intel")
                self.ok("--size", f"{kbytes}K", "img.hex", "conv.rom")
                self.ok("conv.rom", "mem.bin")
                os.replace(self.path("mem.bin"), self.mem)
                p = self.run_tool("romread", f"{kbytes}\nread\n\n\n\n".encode(), ROMTOOLS_TRACE="")
                self.assertEqual(p.returncode, 0, p.stdout[-200:])
                self.assertEqual(self.read("read.rom"), self.read("conv.rom"))

    def test_standard_input_and_output(self):
        data = random.Random(SEED + 2).randbytes(3000)
        self.write("img.bin", data)
        srec_cat(["img.bin", "-binary", "-o", "img.hex", "-intel"], self.dir)
        p = self.ok("-I", "intel", "-O", "rom", "-", "-", stdin=self.read("img.hex"))
        self.assertEqual(p.stdout, rom_text(data))
        text = p.stdout
        p = self.ok("--from=rom", "--to=binary", "-", "-", stdin=text)
        self.assertEqual(p.stdout, data)
        # A record format through its writer process to standard output.
        p = self.ok("-I", "rom", "-O", "intel", "-", "-", stdin=text)
        self.assertEqual(p.stdout, self.read("img.hex"))


class TextFileReading(ConvCase):
    """The ROM image text file is read as the bench tools read it."""

    CASES = [
        ("as romread writes it", b" 0  255  12 ", b"\x00\xff\x0c"),
        ("lines, tabs, carriage returns", b"1\r\n2\t3\n\n  4\f5", b"\x01\x02\x03\x04\x05"),
        ("signs and leading zeros", b"+7 007 -0", b"\x07\x07\x00"),
        ("end-of-data mark", b" 1  2 \x1a 3 junk", b"\x01\x02"),
        ("mark right after a value", b" 9\x1a7", b"\x09"),
        ("empty file", b"", b""),
        ("blanks and line ends only", b" \n\r\n\t ", b""),
        ("mark first", b"\x1a 5 ", b""),
    ]

    def test_table(self):
        for name, text, image in self.CASES:
            with self.subTest(case=name):
                self.write("in.rom", text)
                self.ok("in.rom", "out.bin")
                self.assertEqual(self.read("out.bin"), image)


class RecordFormatGaps(ConvCase):
    """A record format keeps its gaps unless --fill or --size asks for them
    filled: each case is the same steps in srec_cat."""

    CASES = [
        ([], []),
        (["--fill", "0xAA"], ["-fill", "0xAA", "0", "0x24"]),
        (["--size", "0x40"], ["-crop", "0", "0x40", "-fill", "0xFF", "0", "0x40"]),
        (["--crop", "0x12,0x22"], ["-crop", "0x12", "0x22"]),
        (["--crop", "0x12,0x30", "--fill", "0"],
         ["-crop", "0x12", "0x30", "-fill", "0", "0x12", "0x30"]),
        (["--offset", "0x100"], ["-offset", "0x100"]),
    ]

    def test_table(self):
        self.write("a.bin", bytes(range(4)))
        self.write("b.bin", bytes(range(100, 104)))
        srec_cat(["a.bin", "-binary", "-offset", "0x10", "b.bin", "-binary", "-offset", "0x20",
                  "-o", "in.hex", "-intel"], self.dir)
        for ours, theirs in self.CASES:
            with self.subTest(args=ours):
                self.ok(*ours, "in.hex", "out.s19")
                srec_cat(["in.hex", "-intel"] + theirs + ["-o", "ref.s19", "-motorola"], self.dir)
                self.assertEqual(self.read("out.s19"), self.read("ref.s19"))


    def test_header_and_start_address_are_carried(self):
        self.write("st.s19", b"S00600004844521B\nS107000001020304EE\nS9030002FA\n")
        for ours, theirs in ((["--offset", "0x100"], ["-offset", "0x100"]),
                             (["--fill", "0", "--size", "8"], ["-fill", "0", "0", "8"])):
            with self.subTest(args=ours):
                self.ok(*ours, "st.s19", "out.s19")
                srec_cat(["st.s19"] + theirs + ["-o", "ref.s19"], self.dir)
                self.assertEqual(self.read("out.s19"), self.read("ref.s19"))


    def test_crop_to_the_end_of_the_address_space(self):
        """END may be 2^32, so that the top address can be kept."""
        self.write("a.bin", b"\x01\x02\x03\x04")
        srec_cat(["a.bin", "-binary", "-offset", "0xFFFFFFFC", "-o", "top.hex", "-intel"],
                 self.dir)
        srec_cat(["a.bin", "-binary", "-crop", "2", "4", "-offset", "0xFFFFFFFC", "-o", "ref.hex",
                  "-intel"], self.dir)
        self.write("filled.bin", bytes(0xFC) + b"\x01\x02\x03\x04")
        srec_cat(["filled.bin", "-binary", "-offset", "0xFFFFFF00", "-o", "filled.hex", "-intel"],
                 self.dir)
        for args, ref in ((["--crop", "0,0x100000000"], "top.hex"),
                          (["--crop", "0xFFFFFFFE,0x100000000"], "ref.hex"),
                          (["--crop", "0xFFFFFF00,0x100000000", "--fill", "0"], "filled.hex")):
            with self.subTest(args=args):
                self.ok(*args, "top.hex", "out.hex")
                self.assertEqual(self.read("out.hex"), self.read(ref))


class SplitJoin(ConvCase):
    def test_split_equals_srec_cat_and_join_restores(self):
        rnd = random.Random(SEED + 3)
        for size in (2, 4097, 65536):
            with self.subTest(size=size):
                self.random_image_file(rnd, "img.hex", size, "intel")
                # Record formats keep the gaps: the halves are srec_cat's text.
                self.ok("--split", "img.hex", "even.hex", "odd.hex")
                for half, name in ((0, "even"), (1, "odd")):
                    srec_cat(["img.hex", "-intel", "-split", "2", str(half),
                              "-o", f"ref_{name}.hex", "-intel"], self.dir)
                    self.assertEqual(self.read(f"{name}.hex"), self.read(f"ref_{name}.hex"))
                # Filled EPROM images of the halves, and the join back.
                self.ok("--size", str(size), "--split", "img.hex", "even.rom", "odd.bin")
                srec_cat(["img.hex", "-intel", "-fill", "0xFF", "0", str(size),
                          "-o", "whole.bin", "-binary"], self.dir)
                whole = self.read("whole.bin")
                self.assertEqual(self.read("even.rom"), rom_text(whole[0::2]))
                self.assertEqual(self.read("odd.bin"), whole[1::2])
                self.ok("--join", "even.rom", "odd.bin", "joined.bin")
                self.assertEqual(self.read("joined.bin"), whole)


class ProgramRoundTrip(ConvCase):
    def test_hex_programmed_and_compared(self):
        image = random.Random(SEED + 4).randbytes(4096)
        self.write("fw.bin", image)
        self.write("ram.bin", b"\x55" * 64)
        # A board whose ROM sits at 0xE000 (and the file also holds RAM data
        # at 0): the offset brings the ROM to address 0, the size drops the rest.
        srec_cat(["fw.bin", "-binary", "-offset", "0xE000", "ram.bin", "-binary",
                  "-o", "fw.hex", "-intel"], self.dir)
        self.ok("--offset", "-0xE000", "--size", "4K", "fw.hex", "fw.rom")
        p = self.run_tool("romprog", b"fw\n10\n\n\n\n\n\nn\n", ROMTOOLS_TRACE="")
        self.assertEqual(p.returncode, 0, p.stdout[-300:])
        self.assertEqual(self.memory()[:4096], image)
        p = self.run_tool("romcomp", b"fw\n\n\n\n", ROMTOOLS_TRACE="")
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"COMPARAISON EN COURS ----------\n\n COMPARAISON TERMINEE", p.stdout)
        self.assertNotIn(b"au lieu de", p.stdout)


GOOD_HEX = b":0400000001020304F2\n:00000001FF\n"
# libsrecord 1.64 does not read these back as it writes them (srec_cat fails
# the same way): no end record found, a checksum it computes otherwise.
SRECORD_ONE_WAY = {"fairchild", "formatted-binary"}
OLD = b"old contents\n"


class BadInput(ConvCase):
    """Broken files in each direction: the message names the file and the
    line, the exit code tells a file error (1) from a format error (2), and an
    existing output file is left as it was, with no scratch file beside it."""

    CASES = [
        # name, input file name, its bytes (None: not made), arguments, exit, message
        ("hex bad checksum", "in.hex", b":0400000001020304F2\n:0400040001020304EF\n", [], 2,
         b"romconv: in.hex: 2: checksum mismatch"),
        ("hex bad digit", "in.hex", b":0400000001020G04F2\n", [], 2,
         b"romconv: in.hex: 1: hexadecimal digit expected"),
        ("srec bad checksum", "in.s19", b"S00600004844521B\nS107000001020304EF\n", [], 2,
         b"romconv: in.s19: 2: checksum mismatch"),
        ("hex cut short", "in.hex", b":0400000001020304F2\n:0400040001020304EE\n\n", [], 2,
         b"romconv: in.hex: 2: no end-of-file record: the file is cut short\n"),
        ("srec cut short", "in.s19", b"S00600004844521B\nS107000001020304EE\n", [], 2,
         b"romconv: in.s19: 2: neither a count record (S5, S6) nor a termination record (S7, "
         b"S8, S9): the file is cut short\n"),
        ("srec count disagrees", "in.s19",
         b"S00600004844521B\nS107000001020304EE\nS5030001FB\nS107000401020304EA\n", [], 2,
         b"romconv: in.s19: 4: the count record of line 3 counts 1 data records, the file has 2: "
         b"the file is cut short or joined\n"),
        ("text above 255", "in.rom", b" 1  2 \n 3  256 ", [], 2,
         b"romconv: in.rom: 2: value 4 (address 0x000003) is 256, not a byte (0 to 255)"),
        ("text below 0", "in.rom", b" 0\n\n -1 ", [], 2,
         b"romconv: in.rom: 3: value 2 (address 0x000001) is -1, not a byte (0 to 255)"),
        ("text not a number", "in.rom", b" 1 12a 3 ", [], 2,
         b"romconv: in.rom: 1: value 2 (address 0x000001) is not a decimal number"),
        ("text too long a number", "in.rom", b"\t99999999999", [], 2,
         b"romconv: in.rom: 1: value 1 (address 0x000000) is not a decimal number"),
        ("missing input", "in.hex", None, [], 1, b"romconv: in.hex: No such file or directory"),
        ("missing directory", "no/in.hex", None, [], 1,
         b"romconv: no/in.hex: No such file or directory"),
        ("input is a directory", "d.hex", "dir", [], 1, b"romconv: d.hex: Is a directory"),
        ("a format that cannot hold the image", "in.hex", GOOD_HEX, ["-O", "fairchild"], 2,
         b": 1: The Fairchild output format uses 8-byte alignment, but unaligned data"),
        ("offset below address 0", "in.hex", GOOD_HEX, ["--offset", "-2"], 2,
         b"romconv: in.hex: --offset moves data below address 0; keep the part"),
        ("offset beyond the filled 16 MiB", "in.hex", GOOD_HEX, ["--offset", "16M", "--fill", "0"],
         2, b"the image runs to address 0x1000004, beyond the 16 MiB that romconv fills"),
        ("unknown extension", "in.xyz", GOOD_HEX, [], 2,
         b"romconv: in.xyz: cannot tell the format from the name; name it with --from"),
        ("too wide for the format", "in.hex", GOOD_HEX, ["-O", "tektronix", "--offset", "0x10000"],
         2, b"holds addresses up to 0xFFFF"),
    ]

    def test_table(self):
        for name, src, data, extra, code, message in self.CASES:
            for out in ("out.bin", "out.rom", "out.hex"):
                with self.subTest(case=name, out=out):
                    self.tmp.cleanup()
                    os.makedirs(self.dir)
                    if data == "dir":
                        os.mkdir(self.path(src))
                    elif data is not None:
                        self.write(src, data)
                    self.write(out, OLD)
                    before = sorted(os.listdir(self.dir))
                    p = self.conv(*extra, src, out)
                    self.assertEqual(p.returncode, code, p.stderr)
                    self.assertIn(message, p.stderr)
                    self.assertEqual(p.stderr.count(b"\n"), 1, p.stderr)
                    self.assertEqual(self.read(out), OLD)
                    self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_library_warnings_are_shown_as_srec_cat_shows_them(self):
        """Each warning of the library is one line naming the file and the line,
        the same as srec_cat's; a complete file says nothing."""
        s5 = b"S00600004844521B\nS107000001020304EE\nS5030001FB\n"  # srec_cat's, no S9
        for name, data in (
                ("redundant.hex", b":0400000001020304F2\n:0400000001020304F2\n:00000001FF\n"),
                ("descending.hex", b":0400100001020304E2\n:0400000001020304F2\n:00000001FF\n"),
                ("top then 0.hex", b":02000004FFFFFC\n:02FFFE000102FE\n:020000040000FA\n"
                                   b":020000000304F7\n:00000001FF\n"),
                ("after-end.s19", s5 + b"S9030000FC\nS107000401020304EA\nS5030002FA\n"),
                ("garbage.s19", b"junk\n" + s5),
                ("count only.s19", s5),
                ("32-bit data counted.s37", b"S3090000000001020304EC\nS5030001FB\n"),
                ("24-bit count.s28", b"S107000001020304EE\nS604000001FA\n"),
                ("end only.s19", b"S107000001020304EE\nS9030000FC\n")):
            with self.subTest(file=name):
                self.write(name, data)
                p = self.conv(name, "out.hex")
                self.assertEqual(p.returncode, 0, p.stderr)
                fmt = ["-intel"] if name.endswith(".hex") else []
                theirs = subprocess.run(["srec_cat", name] + fmt + ["-o", "/dev/null"],
                                        cwd=self.dir, capture_output=True).stderr.decode()
                lines = [" ".join(m.split()) for m in theirs.split("srec_cat: ")[1:]]
                # srec_cat warns of an S-record file without S7..S9 even when
                # its count record shows that it is whole.
                lines = [l for l in lines if not l.endswith("no execution start address record")]
                self.assertEqual(p.stderr.decode(), "".join(f"romconv: {l}\n" for l in lines))
                if "warning" not in theirs:
                    self.assertEqual(p.stderr, b"")
        # A record past the top of the address space wraps to address 0: the
        # same warning whether the library splits it or not, and whatever the
        # width of its integers.
        for name, data in (("wrapping.hex", b":02000004FFFFFC\n:04FFFE0001020304F5\n:00000001FF\n"),
                           ("wrapping.s37", b"S0030000FC\nS309FFFFFFFE01020304F1\nS5030001FB\n")):
            with self.subTest(file=name):
                self.write(name, data)
                p = self.conv(name, "out.hex")
                self.assertEqual((p.returncode, p.stderr),
                                 (0, b"romconv: %s: %d: warning: data record runs past address "
                                     b"0xFFFFFFFF; the bytes beyond it are at address 0\n"
                                     % (name.encode(), 2)))
                self.assertEqual(self.read("out.hex"), b":020000040000FA\n:020000000304F7\n"
                                 b":02000004FFFFFC\n:02FFFE000102FE\n:00000001FF\n")
        self.write("cut.hex", b":0400000001020304F2\n")
        p = self.conv("-I", "intel", "-", "out.bin", stdin=self.read("cut.hex"))
        self.assertEqual((p.returncode, p.stderr),
                         (2, b"romconv: standard input: 1: no end-of-file record: the file is "
                             b"cut short\n"))

    def test_read_errors_are_file_errors(self):
        """A read that fails (EIO from /proc/self/mem, EBADF from a standard
        input open only for writing) is a file error, in every format."""
        def write_only_stdin():
            fd = os.open(self.path("sink"), os.O_WRONLY | os.O_CREAT)
            os.dup2(fd, 0)

        def closed_stdin():
            os.close(0)

        for fmt in ("rom", "binary", "intel", "motorola", "tektronix"):
            for src, preexec, message in (
                    ("/proc/self/mem", None, b"romconv: /proc/self/mem: Input/output error\n"),
                    ("-", write_only_stdin, b"romconv: standard input: Bad file descriptor\n"),
                    ("-", closed_stdin, b"romconv: standard input: Bad file descriptor\n")):
                with self.subTest(format=fmt, input=src, preexec=preexec):
                    self.write("out.bin", OLD)
                    p = self.conv("-I", fmt, src, "out.bin", preexec=preexec)
                    self.assertEqual((p.returncode, p.stderr), (1, message))
                    self.assertEqual(self.read("out.bin"), OLD)

    def test_count_record_counts_modulo_its_width(self):
        """S5 holds the count of data records modulo 2^16: 65,537 records
        and S5 0001 are a whole file; S5 0002 is not."""
        lines = []
        for a in range(65537):
            body = bytes([5, a >> 16, (a >> 8) & 0xFF, a & 0xFF, a & 0xFF])
            lines.append(b"S2" + body.hex().upper().encode() + b"%02X" % (~sum(body) & 0xFF))
        for count, code in ((1, 0), (2, 2)):
            with self.subTest(count=count):
                s5 = bytes([3, 0, count])
                self.write("many.s28", b"\n".join(lines) + b"\nS5" + s5.hex().upper().encode() +
                           b"%02X\n" % (~sum(s5) & 0xFF))
                p = self.conv("many.s28", "out.bin")
                self.assertEqual(p.returncode, code, p.stderr[-300:])

    def test_pipes_and_devices_are_read_up_to_a_bound(self):
        """An input that is no regular file is read up to 16 MiB of binary
        data (256 MiB of text) and then refused; a regular file is not."""
        message = (b"romconv: %s: more than 16 MiB from a pipe or device, the most romconv reads "
                   b"from one\n")
        for args in (["--info", "--from", "binary", "/dev/zero"],
                     ["--from", "binary", "/dev/zero", "out.hex"]):
            with self.subTest(args=args):
                p = self.conv(*args)
                self.assertEqual((p.returncode, p.stderr), (2, message % b"/dev/zero"))
        for size, code in ((1 << 24, 0), ((1 << 24) + 1, 2)):
            with self.subTest(size=size):
                p = self.conv("--info", "--json", "--from", "binary", "-", stdin=bytes(size))
                self.assertEqual(p.returncode, code, p.stderr)
                if code:
                    self.assertEqual(p.stderr, message % b"standard input")
        p = self.conv("--info", "-I", "rom", "-", stdin=b"0\n" * ((1 << 24) + 1))
        self.assertEqual((p.returncode, p.stderr), (2, message % b"standard input"))
        self.write("big.bin", bytes((1 << 24) + 1))
        self.assertEqual(self.conv("--info", "big.bin").returncode, 0)
        p = self.conv("-I", "intel", "/dev/zero", "out.bin")
        self.assertEqual((p.returncode, p.stderr),
                         (2, b"romconv: /dev/zero: more than 256 MiB of text from a pipe or "
                             b"device, the most romconv reads from one\n"))

    def test_outputs_that_cannot_be_written(self):
        big = bytes(range(256)) * 64
        self.write("in.bin", big)
        self.write("out.rom", OLD)
        os.mkdir(self.path("sub.rom"))

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # romconv ignores it itself
            resource.setrlimit(resource.RLIMIT_FSIZE, (10000, 10000))

        for out, preexec, message in (
                ("out.rom", limit, b"romconv: out.rom: File too large"),
                ("nodir/out.rom", None, b"romconv: nodir/out.rom: No such file or directory"),
                ("sub.rom", None, b"romconv: sub.rom: Is a directory")):
            with self.subTest(out=out):
                before = sorted(os.listdir(self.dir))
                p = self.conv("in.bin", out, preexec=preexec)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(message + b"\n", p.stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), before)
        self.assertEqual(self.read("out.rom"), OLD)
        # Both halves of a split, or neither: the second failing keeps the first.
        self.write("even.rom", OLD)
        p = self.conv("--split", "in.bin", "even.rom", "nodir/odd.rom")
        self.assertEqual(p.returncode, 1)
        self.assertEqual(self.read("even.rom"), OLD)

    def test_interrupted_conversion_leaves_the_old_file(self):
        self.write("out.rom", OLD)
        p = subprocess.Popen([tool("romconv"), "-I", "intel", "-", "out.rom"], cwd=self.dir,
                             stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(GOOD_HEX[:20])  # half a file: romconv waits for the rest
        p.stdin.flush()
        time.sleep(0.2)
        p.send_signal(signal.SIGINT)
        p.wait(timeout=30)
        p.stdin.close()
        p.stderr.close()
        self.assertEqual(p.returncode, -signal.SIGINT)
        self.assertEqual(self.read("out.rom"), OLD)
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.rom"])

    def test_replacing_keeps_mode_and_follows_links(self):
        self.write("in.bin", b"\x01\x02")
        self.write("target.rom", OLD)
        os.chmod(self.path("target.rom"), 0o640)
        os.symlink("target.rom", self.path("link.rom"))
        self.ok("in.bin", "link.rom")
        self.assertTrue(os.path.islink(self.path("link.rom")))
        self.assertEqual(self.read("target.rom"), b" 1  2 ")
        self.assertEqual(os.stat(self.path("target.rom")).st_mode & 0o777, 0o640)
        self.ok("-O", "binary", "in.bin", "/dev/null")

    def test_replacing_a_file_with_other_hard_links_says_so(self):
        self.write("in.bin", b"\x01\x02")
        self.write("out.rom", OLD)
        os.link(self.path("out.rom"), self.path("other.rom"))
        p = self.conv("in.bin", "out.rom")
        self.assertEqual((p.returncode, p.stderr),
                         (0, b"romconv: out.rom: note: replaced by a new file; its other hard "
                             b"links keep the old contents\n"))
        self.assertEqual(self.read("out.rom"), b" 1  2 ")
        self.assertEqual(self.read("other.rom"), OLD)
        self.ok("in.bin", "out.rom")  # now its only name


class CommandLine(ConvCase):
    def test_usage_errors(self):
        self.write("a.hex", GOOD_HEX)
        for args, message in (
                (["a.hex"], b"give an input and an output file"),
                (["a.hex", "b.rom", "c.rom"], b"unexpected argument 'c.rom'"),
                (["--split", "a.hex", "b.rom"], b"give an input and two output files"),
                (["--split", "--join", "a.hex", "b.rom", "c.rom"],
                 b"give --split or --join, not both"),
                (["--join", "-", "-", "b.rom"], b"standard input can be only one of the inputs"),
                (["--split", "a.hex", "-", "-"], b"the even and the odd half need two files"),
                (["--fill", "256", "a.hex", "b.rom"], b"bad fill byte '256'"),
                (["--crop", "0x100,0x80", "a.hex", "b.rom"],
                 b"bad crop '0x100,0x80': END 0x80 is not above START 0x100"),
                (["--crop=16,16", "a.hex", "b.rom"],
                 b"bad crop '16,16': END 16 is not above START 16"),
                (["--crop", "0x100", "a.hex", "b.rom"], b"bad crop '0x100': give START,END"),
                (["--crop", "1,0x100000001", "a.hex", "b.rom"],
                 b"bad crop '1,0x100000001': END is at most 0x100000000"),
                (["--crop", "0x100000000,0x100000000", "a.hex", "b.rom"],
                 b"bad crop '0x100000000,0x100000000': START is at most 0xFFFFFFFF"),
                (["--crop", "1x,8", "a.hex", "b.rom"], b"bad crop '1x,8': START is no number"),
                (["--size", "32K", "--crop", "0,8", "a.hex", "b.rom"],
                 b"give one --crop or --size"),
                (["-I", "nosuch", "a.hex", "b.rom"], b"unknown format 'nosuch'"),
                (["-O", "asm", "b.asm", "a.hex"], b"b.asm: the asm format cannot be read"),
                (["--fill"], b"option '--fill' needs a value"),
                (["--bogus", "a.hex", "b.rom"], b"unexpected argument '--bogus'")):
            with self.subTest(args=args):
                p = self.conv(*args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(b"romconv: " + message, p.stderr)
                self.assertFalse(os.path.exists(self.path("b.rom")))

    def test_every_message_shows_names_quoted(self):
        """A name with a control byte is shown quoted in every message that
        shows it, so that no file name drives the terminal."""
        def esc(name):
            return b"e\x1b[2J" + name

        def shown(name):
            return b"'e'$'\\033''[2J" + name + b"'"

        self.write(os.fsdecode(esc(b".hex")), GOOD_HEX)
        self.write(os.fsdecode(esc(b"2.hex")), b":0400000001020304F2\n" * 2 + b":00000001FF\n")
        self.write(os.fsdecode(esc(b"bad.hex")), b":0400000001020304F0\n:00000001FF\n")
        self.write(os.fsdecode(esc(b"cut.hex")), b":0400000001020304F2\n")
        self.write("out.rom", OLD)
        os.link(self.path("out.rom"), self.path(os.fsdecode(esc(b"link.rom"))))
        for args, message in (
                ([esc(b"no.hex"), b"out.bin"], shown(b"no.hex") + b": No such file or directory"),
                ([esc(b"bad.hex"), b"out.bin"], shown(b"bad.hex") + b": 1: checksum mismatch"),
                ([esc(b"cut.hex"), b"out.bin"], shown(b"cut.hex") + b": 1: no end-of-file record"),
                ([esc(b"2.hex"), b"out.bin"], shown(b"2.hex") + b": 2: warning: redundant"),
                ([esc(b".hex"), esc(b"/x.bin")], shown(b"/x.bin") + b": No such file or directory"),
                ([b"-O", b"fairchild", esc(b".hex"), esc(b".out")], shown(b".out") + b": 1: The "),
                ([b"--offset", b"-8", esc(b".hex"), b"x.bin"], shown(b".hex") + b": --offset"),
                ([esc(b".hex"), esc(b"link.rom")], shown(b"link.rom") + b": note: replaced"),
                ([b"--split", esc(b".hex"), esc(b"a.rom"), b"./" + esc(b"a.rom")],
                 shown(b"a.rom") + b" and './e'$'\\033''[2Ja.rom' are the same file"),
                ([esc(b".hex")], b"give an input and an output file"),
                ([esc(b".hex"), b"x.bin", esc(b"y")], b"unexpected argument '" + shown(b"y")),
                ([b"-I", esc(b"f"), esc(b".hex"), b"x.bin"], b"unknown format '" + shown(b"f"))):
            with self.subTest(args=args):
                p = subprocess.run([tool("romconv")] + args, cwd=self.dir, capture_output=True)
                self.assertNotIn(b"\x1b", p.stderr)
                self.assertIn(b"romconv: " + message, p.stderr)

    def test_split_halves_that_are_one_file(self):
        """Two spellings of one output are refused before anything is
        written, whether the file exists or not."""
        self.write("in.bin", bytes(range(8)))
        os.symlink(".", self.path("here"))
        cases = [
            ("ev.rom", "./ev.rom"),
            ("ev.rom", self.path("ev.rom")),
            ("ev.rom", "here/ev.rom"),
            ("ev.rom", "hard.rom"),  # a hard link of ev.rom
            ("new.rom", "./new.rom"),  # not made yet
            ("new.rom", "here/new.rom"),
        ]
        for even, odd in cases:
            with self.subTest(even=even, odd=odd):
                for name in ("ev.rom", "hard.rom", "new.rom"):
                    if os.path.exists(self.path(name)):
                        os.unlink(self.path(name))
                self.write("ev.rom", OLD)
                os.link(self.path("ev.rom"), self.path("hard.rom"))
                before = sorted(os.listdir(self.dir))
                p = self.conv("--split", "in.bin", even, odd)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(p.stderr, b"romconv: %s and %s are the same file; the even and "
                                 b"the odd half need two files\n" % (even.encode(), odd.encode()))
                self.assertEqual(self.read("ev.rom"), OLD)
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_formats_list_every_srecord_format(self):
        p = self.ok("--formats")
        names = [line.split()[0] for line in p.stdout.decode().splitlines()]
        for name in ("rom", "binary", "intel", "motorola", "tektronix", "vhdl"):
            self.assertIn(name, names)
        # Every listed format that goes both ways carries an image there and
        # back (16 bytes at 0x100: aligned for the formats of words and blocks).
        self.write("a.hex", b":10010000000102030405060708090A0B0C0D0E0F77\n:00000001FF\n")
        for line in p.stdout.decode().splitlines():
            name, ways = line.split()[:2]
            if ways != "in/out" or name in ("rom", "binary") or name in SRECORD_ONE_WAY:
                continue
            with self.subTest(format=name):
                extra = ["--fill", "0", "--crop", "0,0x110"] if name == "logisim" else []
                for args in (["-O", name] + extra + ["a.hex", "x.out"],
                             ["-I", name, "x.out", "back.bin"]):
                    p2 = self.conv(*args)
                    # A format may warn (msbin: no start address) but not fail.
                    self.assertEqual(p2.returncode, 0, p2.stderr)
                self.assertEqual(self.read("back.bin")[0x100:], bytes(range(16)), name)

class SrecCatNames(ConvCase):
    """Every format name means what srec_cat's option of that name means,
    endianness included: romconv writes what srec_cat writes (or refuses what
    it refuses), and reads what srec_cat wrote as srec_cat reads it."""

    def srec_cat_ok(self, args):
        return subprocess.run(["srec_cat"] + args, cwd=self.dir, capture_output=True).returncode == 0

    def test_every_format_both_ways(self):
        rnd = random.Random(SEED + 5)
        self.write("img.bin", bytes(rnd.randrange(256) for _ in range(256)))
        names = [line.split()[:2] for line in self.ok("--formats").stdout.decode().splitlines()]
        self.assertIn(["atmel-generic-be", "in/out"], names)
        # 256 bytes without gaps from 0 and from 0x100: some formats take
        # only one of them.
        for at in (0, 0x100):
            srec_cat(["img.bin", "-binary", "-offset", str(at), "-o", "img.hex", "-intel"],
                     self.dir)
            for name, ways in names:
                if name == "rom" or (name == "binary" and at):
                    continue  # the bench tools' own; binary runs from address 0
                with self.subTest(format=name, at=at):
                    if ways != "in":
                        p = self.conv("-O", name, "img.hex", "ours.out")
                        ok = self.srec_cat_ok(["img.hex", "-intel", "-o", "theirs.out", "-" + name])
                        self.assertEqual(p.returncode == 0, ok, p.stderr)
                        if ok and name == "dec-binary":
                            # srec_cat pads the DEC blocks otherwise: the same
                            # records, read back by srec_cat.
                            for f in ("ours", "theirs"):
                                srec_cat([f + ".out", "-dec-binary", "-o", f + ".back", "-intel"],
                                         self.dir)
                            self.assertEqual(self.read("ours.back"), self.read("theirs.back"))
                        elif ok:
                            # The generated comments name the program.
                            self.assertEqual(
                                self.read("ours.out").replace(b"romconv", b"srec_cat"),
                                self.read("theirs.out"))
                    if ways != "out" and self.srec_cat_ok(
                            ["img.hex", "-intel", "-o", "src.in", "-" + name]) and \
                            self.srec_cat_ok(["src.in", "-" + name, "-o", "theirs.hex", "-intel"]):
                        p = self.conv("-I", name, "src.in", "ours.hex")
                        self.assertEqual(p.returncode, 0, p.stderr)
                        self.assertEqual(self.read("ours.hex"), self.read("theirs.hex"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
