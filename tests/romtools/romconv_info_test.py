"""romconv --info against srec_info and against checksums computed here
(zlib's CRC-32, plain sums) on random sparse images, its JSON read back with
a JSON reader, and its exit codes."""
import json
import os
import random
import re
import subprocess
import unittest
import zlib

from benchkit import tool
from romconv_test import ConvCase, srec_cat

SEED = 18
DATA_LINE = re.compile(rb"^(?:Data:)?\s+([0-9A-F]+) - ([0-9A-F]+)", re.M)


def sums(data):
    return {"crc32": zlib.crc32(data), "sum8": sum(data) & 0xFF, "sum16": sum(data) & 0xFFFF}


class Info(ConvCase):
    def info(self, *args):
        return self.conv("--info", *args)

    def info_json(self, *args):
        p = self.info("--json", *args)
        return p.returncode, json.loads(p.stdout)["files"], p.stderr

    def sparse_file(self, rnd, name, fmt):
        """Random pieces at random addresses below 1 MiB, written by srec_cat;
        returns the image as a dict of address to byte."""
        image, args, at = {}, [], rnd.randrange(0, 0x400)
        for k in range(rnd.randrange(1, 5)):
            piece = rnd.randbytes(rnd.randrange(1, 3000))
            self.write(f"p{k}.bin", piece)
            args += [f"p{k}.bin", "-binary", "-offset", hex(at)]
            image.update((at + i, b) for i, b in enumerate(piece))
            at += len(piece) + rnd.choice([0, 1, rnd.randrange(2, 0x40000)])
        extra = ["-header", "fw " + str(rnd.randrange(100)),
                 "-execution-start-address", hex(rnd.randrange(1 << 32))] if fmt == "motorola" else []
        srec_cat(args + extra + ["-o", name, "-" + fmt], self.dir)
        return image

    def test_random_sparse_images(self):
        rnd = random.Random(SEED)
        for i in range(24):
            fmt = ("intel", "motorola")[i % 2]
            name = "img." + ("hex" if fmt == "intel" else "s19")
            fill = rnd.choice([0xFF, 0x00, rnd.randrange(256)])
            with self.subTest(i=i, fmt=fmt, fill=fill):
                image = self.sparse_file(rnd, name, fmt)
                # The ranges with data: srec_info's own lines.
                p = self.info("--fill", str(fill), name)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                theirs = subprocess.run(
                    ["srec_info", name] + (["-intel"] if fmt == "intel" else []), cwd=self.dir,
                    check=True, capture_output=True).stdout
                self.assertEqual(DATA_LINE.findall(p.stdout.split(b"Total:")[0]),
                                 DATA_LINE.findall(theirs))
                header = re.search(rb'^Header: "(.*)"$', theirs, re.M)
                start = re.search(rb"^Execution Start Address: ([0-9A-F]+)$", theirs, re.M)

                rc, files, _ = self.info_json("--split", "--fill", str(fill), name)
                self.assertEqual(rc, 0)
                got = files[0]
                self.assertEqual(got["format"], fmt)
                self.assertEqual(got["header"], header and header.group(1).decode())
                self.assertEqual(got["start"], start and int(start.group(1), 16))
                self.assertEqual(got["bytes"], len(image))
                self.assertEqual(sum(r["size"] for r in got["ranges"]), len(image))
                # From address 0 to past the highest byte, the gaps filled.
                end = max(image) + 1
                filled = bytearray([fill]) * end
                for a, b in image.items():
                    filled[a] = b
                self.assertEqual(got["image"], dict(start=0, end=end, size=end, fill=fill,
                                                    **sums(bytes(filled))))
                for k, half in enumerate(got["halves"]):
                    part = bytes(filled[k::2])
                    self.assertEqual(half, dict(half=("even", "odd")[k], start=0, end=len(part),
                                                size=len(part), **sums(part)))

    def test_header_bytes_are_escaped(self):
        """A header with a control byte, DEL, a quote and a backslash: escaped
        in the text, and the same bytes when the JSON is read back."""
        self.write("p.bin", b"\x01\x02")
        srec_cat(["p.bin", "-binary", "-header", 'a%7Fb%01"c\\', "-o", "h.s19", "-motorola"],
                 self.dir)
        p = self.info("h.s19")
        self.assertIn(b'Header:      "a\\x7Fb\\x01\\"c\\\\"\n', p.stdout)
        rc, files, _ = self.info_json("h.s19")
        self.assertEqual((rc, files[0]["header"]), (0, 'a\x7fb\x01"c\\'))

    def test_the_image_a_rom_gets(self):
        # A board whose ROM sits at 0xE000, into a 2764: the moved, cropped
        # and filled 8 KB the programmer sees.
        data = random.Random(SEED + 1).randbytes(0x1800)
        self.write("fw.bin", data)
        srec_cat(["fw.bin", "-binary", "-offset", "0xE000", "-o", "fw.hex", "-intel"], self.dir)
        rc, files, _ = self.info_json("--offset", "-0xE000", "--size", "8K", "fw.hex")
        rom = data + b"\xff" * 0x800
        self.assertEqual(rc, 0)
        self.assertEqual(files[0]["ranges"], [{"first": 0, "last": 0x17FF, "size": 0x1800}])
        self.assertEqual(files[0]["image"], dict(start=0, end=0x2000, size=0x2000, fill=255,
                                                 **sums(rom)))
        # The same as text, as a programmer prints it; and a binary file.
        self.write("rom.bin", rom)
        p = self.info("rom.bin")
        s = sums(rom)
        self.assertIn(b"Image:       0000 - 1FFF  8192 bytes, gaps 0xFF\n"
                      b"CRC-32:      0x%08X\nSum 8-bit:   0x%02X\nSum 16-bit:  0x%04X\n"
                      % (s["crc32"], s["sum8"], s["sum16"]), p.stdout)
        # Moved, the image runs from 0 as the binary file a conversion writes.
        rc, files, _ = self.info_json("--offset", "0x100", "fw.bin")
        self.assertEqual(self.conv("--offset", "0x100", "fw.bin", "moved.bin").returncode, 0)
        moved = self.read("moved.bin")
        self.assertEqual((rc, files[0]["image"]),
                         (0, dict(start=0, end=len(moved), size=len(moved), fill=255,
                                  **sums(moved))))

    def test_a_crop_starts_the_image_whatever_the_input(self):
        """--crop=S,E: the image runs from S to E, for every input format."""
        data = random.Random(SEED + 2).randbytes(0x800)
        self.write("fw.bin", data)
        self.assertEqual(self.conv("fw.bin", "fw.rom").returncode, 0)
        srec_cat(["fw.bin", "-binary", "-o", "fw.hex", "-intel"], self.dir)
        srec_cat(["fw.bin", "-binary", "-o", "fw.s19", "-motorola"], self.dir)
        kept = data[0x100:] + b"\xff" * 0x100
        for name in ("fw.bin", "fw.rom", "fw.hex", "fw.s19"):
            with self.subTest(file=name):
                rc, files, _ = self.info_json("--crop", "0x100,0x900", name)
                self.assertEqual((rc, files[0]["image"]),
                                 (0, dict(start=0x100, end=0x900, size=0x800, fill=255,
                                          **sums(kept))))

    def test_crops_at_the_top_of_the_address_space(self):
        """Sums over any range a conversion takes, at once: a crop that ends
        at 2^32 or just below it, with and without data there."""
        bios = random.Random(SEED + 3).randbytes(0xFFF0)
        self.write("bios.bin", bios)
        srec_cat(["bios.bin", "-binary", "-offset", "0xFFFF0000", "-o", "bios.hex", "-intel"],
                 self.dir)
        self.write("low.hex", b":0400000001020304F2\n:00000001FF\n")
        top = bios + b"\xff" * 0x10
        for name, crop, image in (
                ("low.hex", "0xFFFFFFF0,0xFFFFFFFF", b"\xff" * 15),
                ("low.hex", "0xFFFFFFFF,0x100000000", b"\xff"),
                ("bios.hex", "0xFFFF0000,0x100000000", top),
                ("bios.hex", "0xFFFFFFE0,0xFFFFFFFF", top[-0x20:-1])):
            start, end = (int(x, 16) for x in crop.split(","))
            with self.subTest(file=name, crop=crop):
                rc, files, _ = self.info_json("--split", "--crop", crop, name)
                self.assertEqual(rc, 0)
                self.assertEqual(files[0]["image"], dict(start=start, end=end, size=end - start,
                                                         fill=255, **sums(image)))
                for k, half in enumerate(files[0]["halves"]):
                    part = image[(k - start) % 2::2]
                    self.assertEqual((half["size"], half["crc32"], half["sum16"]),
                                     (len(part), sums(part)["crc32"], sums(part)["sum16"]))
                self.assertEqual(self.info("--crop", crop, name).returncode, 0)
        # Data at both ends: two ranges (a 32-bit unsigned long would join
        # them), an image past 16 MiB, and the top 16 bytes summed.
        self.write("ends.hex", b":02000004FFFFFC\n:02FFFE000102FE\n:020000040000FA\n"
                               b":020000000304F7\n:00000001FF\n")
        rc, files, _ = self.info_json("ends.hex")
        self.assertEqual((rc, files[0]["ranges"], files[0]["image"]),
                         (0, [{"first": 0, "last": 1, "size": 2},
                              {"first": 0xFFFFFFFE, "last": 0xFFFFFFFF, "size": 2}], None))
        rc, files, _ = self.info_json("--crop", "0xFFFFFFF0,0x100000000", "ends.hex")
        self.assertEqual(files[0]["image"]["crc32"], zlib.crc32(b"\xff" * 14 + b"\x01\x02"))

    def test_image_limits(self):
        """A 64 KiB image shows srec_info's four digits; an image of exactly
        16 MiB is summed, one byte more is not."""
        self.write("64k.bin", bytes(range(256)) * 256)
        srec_cat(["64k.bin", "-binary", "-o", "64k.hex", "-intel"], self.dir)
        p = self.info("64k.hex")
        theirs = subprocess.run(["srec_info", "64k.hex", "-intel"], cwd=self.dir, check=True,
                                capture_output=True).stdout
        self.assertEqual(DATA_LINE.findall(p.stdout), DATA_LINE.findall(theirs))
        self.assertIn(b"Image:       0000 - FFFF  65536 bytes", p.stdout)
        self.write("top.hex", b":0200000400FFFB\n:01FFFF0055AC\n:00000001FF\n")  # 0xFFFFFF
        for extra, summed in (([], True), (["--offset", "1"], False)):
            with self.subTest(args=extra):
                rc, files, _ = self.info_json(*extra, "top.hex")
                self.assertEqual(rc, 0)
                image = files[0]["image"]
                if summed:
                    self.assertEqual(image, dict(start=0, end=1 << 24, size=1 << 24, fill=255,
                                                 **sums(b"\xff" * 0xFFFFFF + b"\x55")))
                else:
                    self.assertIsNone(image)

    def test_names(self):
        """A name is the file's own in JSON: UTF-8 as UTF-8, any other byte as
        \\uDCXX (Python's surrogateescape); in text, headings and messages show
        it quoted, so that no name drives the terminal."""
        evil = b"x\x1b]0;PWNED\x07.hex"
        for name in ("café.hex".encode(), b"caf\xe9.hex", evil):
            self.write(os.fsdecode(name), b":0400000001020304F2\n:00000001FF\n")
        p = subprocess.run([tool("romconv"), "--info", "--json", "café.hex", b"caf\xe9.hex", evil],
                           cwd=self.dir, capture_output=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn('"file": "café.hex"'.encode(), p.stdout)
        self.assertIn(b'"file": "caf\\uDCE9.hex"', p.stdout)
        got = [f["file"].encode("utf-8", "surrogateescape") for f in json.loads(p.stdout)["files"]]
        self.assertEqual(got, ["café.hex".encode(), b"caf\xe9.hex", evil])
        # Headings, a read error and a library warning, each naming the file.
        self.write(os.fsdecode(b"w\x1b[2J.hex"),
                   b":0400000001020304F2\n:0400000001020304F2\n:00000001FF\n")
        p = subprocess.run([tool("romconv"), "--info", evil, b"no\x1b[2J.hex", b"w\x1b[2J.hex"],
                           cwd=self.dir, capture_output=True)
        self.assertEqual(p.returncode, 1)
        self.assertNotIn(b"\x1b", p.stdout + p.stderr)
        self.assertIn(b"'x'$'\\033'']0;PWNED'$'\\a''.hex':\n", p.stdout)
        self.assertIn(b"romconv: 'no'$'\\033''[2J.hex': No such file or directory\n", p.stderr)
        self.assertIn(b"romconv: 'w'$'\\033''[2J.hex': 2: warning: redundant", p.stderr)

    def test_failures_and_usage(self):
        self.write("good.bin", b"\x01\x02")
        self.write("bad.hex", b":0400000001020304F0\n:00000001FF\n")  # bad checksum
        rc, files, err = self.info_json("good.bin", "missing.bin", "bad.hex")
        self.assertEqual(rc, 1)  # the first failure's code
        self.assertEqual(files[0]["image"]["sum8"], 3)
        self.assertEqual(files[1], {"file": "missing.bin", "exit": 1,
                                    "error": "missing.bin: No such file or directory"})
        self.assertEqual(files[2]["exit"], 2)
        self.assertEqual(err.count(b"romconv: "), 2)
        self.assertEqual(self.info("bad.hex").returncode, 2)
        p = self.info("good.bin", "good.bin")
        self.assertEqual(p.stdout.count(b"good.bin:\n"), 2)
        for args in (["--json", "good.bin", "x.hex"], ["--info", "--join", "good.bin"],
                     ["--info", "--to=intel", "good.bin"], ["--info"]):
            with self.subTest(args=args):
                p = self.conv(*args)
                self.assertEqual(p.returncode, 2)
                self.assertIn(b"Try 'romconv --help'", p.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
