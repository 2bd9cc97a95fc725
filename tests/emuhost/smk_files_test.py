"""How SMK replaces its files: devices and pipes, owners, a kept editor file, signals."""
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from smk_support import *  # noqa: E402,F401,F403

KEPT_LINE = b"Editor file of another size kept as SMKE.BAK\r\n"


class Dir:
    """A temporary directory with a setup file for a 2764 binary job."""

    def __init__(self, case, **fields):
        self.tmp = tempfile.TemporaryDirectory(prefix="smk_files_")
        case.addCleanup(self.tmp.cleanup)
        self.path = self.tmp.name
        rec = dict(rom=4, split=0, ftype=3, offset=0, download=1)
        rec.update(fields)
        self.setup = setup_file(record(**rec))
        self.write("SMKE.SET", self.setup)
        self.write("in.bin", bytes(range(16)))

    def at(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        with open(self.at(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.at(name), "rb") as f:
            return f.read()

    def run(self, *args, **kw):
        return run_smk(self.path, args, **kw)

    def files(self):
        return sorted(os.listdir(self.path))


def image_of(data, size=0x2000):
    return data + b"\xff" * (size - len(data))


class DeviceNodes(unittest.TestCase):
    """A device or a pipe as SMKE.ROM or SMKE.SET, by name or through a link, is
    written in place and stays what it is."""

    CASES = [  # (node, reached by, file)
        ("fifo", "name", "SMKE.ROM"), ("fifo", "link", "SMKE.ROM"),
        ("fifo", "name", "SMKE.SET"), ("fifo", "link", "SMKE.SET"),
        ("char", "name", "SMKE.ROM"), ("char", "link", "SMKE.ROM"),
        ("char", "name", "SMKE.SET"), ("char", "link", "SMKE.SET"),
    ]

    def test_nodes(self):
        for node, reached, name in self.CASES:
            with self.subTest(node=node, reached=reached, file=name):
                if node == "char" and os.geteuid() != 0:
                    self.skipTest("a private device node (mknod) needs root")
                self.check(node, reached, name)

    def check(self, node, reached, name):
        d = Dir(self, editor=1)
        where = d.at("node") if reached == "link" else d.at(name)
        if os.path.exists(d.at(name)):
            os.unlink(d.at(name))
        if reached == "link":
            os.symlink("node", d.at(name))
        got = []
        if node == "char":
            os.mknod(where, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # a null device
        else:
            os.mkfifo(where)

            def serve():
                if name == "SMKE.SET":  # the setup is read first, then written
                    with open(where, "wb") as f:
                        f.write(d.setup)
                with open(where, "rb") as f:
                    got.append(f.read())
            reader = threading.Thread(target=serve, daemon=True)
            reader.start()
        r = d.run("MONO" if name == "SMKE.SET" else "in.bin")
        self.assertEqual(r.rc, 0, r.out)
        if node == "fifo":
            reader.join(30)
            expect = image_of(bytes(range(16))) if name == "SMKE.ROM" else None
            if expect is not None:
                self.assertEqual(got, [expect])
            else:
                self.assertEqual(len(got[0]), 102)
                self.assertEqual(got[0][100], 1)  # monochrome now on
        mode = os.lstat(where).st_mode
        self.assertTrue(stat.S_ISCHR(mode) if node == "char" else stat.S_ISFIFO(mode))
        if reached == "link":
            self.assertTrue(os.path.islink(d.at(name)))
        self.assertEqual(d.files(), sorted({name, "SMKE.SET", "in.bin"} |
                                           ({"node"} if reached == "link" else set())))


class InputWithoutEnd(unittest.TestCase):
    """An input that is no regular file is read up to the largest file its
    type can describe, then refused with the file's name; one that ends
    before is loaded as a file is."""

    def test_dev_zero_by_type(self):
        refused = b"FILE READ ERROR!!!  \x07Longer than any file of its type: /dev/zero\r\n"
        for ftype, rc, shown in ((0, 1, refused), (1, 1, refused), (2, 1, refused),
                                 (3, 0, b"===== Done - 002000h bytes")):  # binary ends at the image
            with self.subTest(ftype=ftype):
                d = Dir(self, ftype=ftype)
                r = d.run("/dev/zero", env={"SMK_PORTS": "sim:" + d.at("emu.bin")})
                self.assertEqual(r.rc, rc, r.out)
                self.assertIn(shown, r.out)

    def test_a_pipe_that_ends_is_loaded(self):
        d = Dir(self, ftype=0)
        os.mkfifo(d.at("in.hex"))

        def serve():
            with open(d.at("in.hex"), "wb") as f:
                f.write(b":0400000001020304F2\r\n:00000001FF\r\n")
        writer = threading.Thread(target=serve, daemon=True)
        writer.start()
        r = d.run("in.hex", env={"SMK_PORTS": "sim:" + d.at("emu.bin")})
        writer.join(30)
        self.assertEqual(r.rc, 0, r.out)
        self.assertIn(b"===== Done - 000004h bytes", r.out)


class Links(unittest.TestCase):
    """A link to a file not made yet: the save creates that file and the link stays."""

    def test_dangling_links_create_their_files(self):
        d = Dir(self, editor=1)
        os.mkdir(d.at("roms"))
        os.symlink("roms/board.rom", d.at("SMKE.ROM"))
        os.rename(d.at("SMKE.SET"), d.at("roms/board.set"))
        os.symlink(os.path.join(d.path, "roms/board.set"), d.at("SMKE.SET"))
        for job in ("in.bin", "MONO"):
            with self.subTest(job=job):
                self.assertEqual(d.run(job).rc, 0)
        self.assertEqual(d.read("roms/board.rom"), image_of(bytes(range(16))))
        self.assertEqual(d.read("roms/board.set")[100], 1)
        for name in ("SMKE.ROM", "SMKE.SET"):
            self.assertTrue(os.path.islink(d.at(name)), name)
        self.assertEqual(sorted(os.listdir(d.at("roms"))), ["board.rom", "board.set"])

    def test_a_link_into_a_missing_folder_is_a_missing_path(self):
        cases = [  # (editor file mode, the error line's end)
            (1, b"Saving editor file...\r\n\r\nOUTPUT FILE ERROR!!!  \x07Path not found\r\n"),
            (2, b"Getting editor file...\r\n\r\nINPUT FILE ERROR!!!  \x07Path not found: "
                b"SMKE.ROM\r\n"),
        ]
        for mode, line in cases:
            with self.subTest(editor=mode):
                d = Dir(self, editor=mode)
                os.symlink("gone/board.rom", d.at("SMKE.ROM"))
                r = d.run("in.bin")
                self.assertEqual(r.rc, 1, r.out)
                self.assertTrue(r.out.endswith(line + b"\r\n"), r.out)
                self.assertEqual(d.files(), ["SMKE.ROM", "SMKE.SET", "in.bin"])


class Owners(unittest.TestCase):
    """Run as root over a user's files: owner, group and mode stay the user's."""

    def test_owner_group_and_mode_are_kept(self):
        if os.geteuid() != 0:
            self.skipTest("giving files to another user needs root")
        d = Dir(self, editor=1)
        d.write("SMKE.ROM", b"\x55" * 0x2000)
        for name, mode in (("SMKE.ROM", 0o640), ("SMKE.SET", 0o600)):
            os.chown(d.at(name), 4321, 4322)
            os.chmod(d.at(name), mode)
        before = {n: os.stat(d.at(n)) for n in ("SMKE.ROM", "SMKE.SET")}
        for job in ("in.bin", "MONO"):
            with self.subTest(job=job):
                self.assertEqual(d.run(job).rc, 0)
        self.assertEqual(d.read("SMKE.ROM"), image_of(bytes(range(16))))
        self.assertEqual(d.read("SMKE.SET")[100], 1)
        for name, old in before.items():
            new = os.stat(d.at(name))
            self.assertNotEqual(new.st_ino, old.st_ino, name)  # replaced
            self.assertEqual((new.st_uid, new.st_gid, new.st_mode),
                             (old.st_uid, old.st_gid, old.st_mode), name)
        self.assertEqual(d.files(), ["SMKE.ROM", "SMKE.SET", "in.bin"])


class UpdateWithAnotherSize(unittest.TestCase):
    """Update mode and an editor file of another size than the ROM: the old file
    is kept as SMKE.BAK, and a line says so."""

    def test_old_file_is_kept(self):
        cases = [("shorter", 0x1000), ("longer", 0x4000), ("empty", 0)]
        for label, size in cases:
            with self.subTest(label):
                d = Dir(self, editor=2, background=1)  # 0x00
                old = bytes((i * 3) & 0xFF for i in range(size))
                d.write("SMKE.BAK", b"an earlier backup")
                d.write("SMKE.ROM", old)
                r = d.run("in.bin")
                self.assertEqual(r.rc, 0, r.out)
                self.assertIn(b"Getting editor file...\r\nReading input file...\r\n"
                              b"Saving editor file...\r\n" + KEPT_LINE, r.out)
                self.assertEqual(d.read("SMKE.BAK"), old)
                self.assertEqual(d.read("SMKE.ROM"), bytes(range(16)) + bytes(0x2000 - 16))
                self.assertEqual(d.files(), ["SMKE.BAK", "SMKE.ROM", "SMKE.SET", "in.bin"])

    def test_a_failed_save_keeps_both_files(self):
        # A full disk (a file size limit below the image) and a folder that
        # takes no new name: SMKE.ROM and the earlier SMKE.BAK stay as they were.
        for case in ("full disk", "read-only folder"):
            with self.subTest(case):
                d = Dir(self, editor=2)
                old = b"\x44" * 0x1000
                d.write("SMKE.BAK", b"an earlier backup")
                d.write("SMKE.ROM", old)
                if case == "read-only folder" and os.geteuid() == 0:
                    # Root writes into any folder: the folder mounted read-only.
                    if subprocess.run(["mount", "--bind", "-o", "ro", d.path, d.path],
                                      capture_output=True).returncode != 0:
                        self.skipTest("root writes into a read-only folder, and mount is refused")
                    self.addCleanup(subprocess.run, ["umount", d.path], check=True)
                elif case == "read-only folder":
                    os.chmod(d.path, 0o555)
                    self.addCleanup(os.chmod, d.path, 0o755)
                r = d.run("in.bin", fsize=0x1000 if case == "full disk" else None)
                self.assertEqual(r.rc, 1, r.out)
                self.assertNotIn(KEPT_LINE, r.out)
                self.assertEqual(d.read("SMKE.ROM"), old)
                self.assertEqual(d.read("SMKE.BAK"), b"an earlier backup")
                self.assertEqual(d.files(), ["SMKE.BAK", "SMKE.ROM", "SMKE.SET", "in.bin"])

    def test_same_size_or_missing_keeps_no_backup(self):
        for old in (b"\x22" * 0x2000, None):
            with self.subTest(present=old is not None):
                d = Dir(self, editor=2)
                if old is not None:
                    d.write("SMKE.ROM", old)
                r = d.run("in.bin")
                self.assertEqual(r.rc, 0)
                self.assertNotIn(KEPT_LINE, r.out)
                self.assertEqual(d.files(), ["SMKE.ROM", "SMKE.SET", "in.bin"])

    def test_through_a_link_the_file_linked_to_is_kept(self):
        d = Dir(self, editor=2)
        os.mkdir(d.at("roms"))
        d.write("roms/board.rom", b"\x33" * 100)
        os.symlink("roms/board.rom", d.at("SMKE.ROM"))
        r = d.run("in.bin")
        self.assertEqual(r.rc, 0, r.out)
        self.assertIn(KEPT_LINE, r.out)
        self.assertTrue(os.path.islink(d.at("SMKE.ROM")))
        self.assertEqual(d.read("roms/SMKE.BAK"), b"\x33" * 100)
        self.assertEqual(len(d.read("roms/board.rom")), 0x2000)


class FileSizeLimitDuringAWrite(unittest.TestCase):
    """A file size limit stops a write (one that starts at the limit, with the
    SIGXFSZ that comes with it): SMK reports the error of a full disk, no
    scratch file stays and the old file is whole."""

    def test_no_scratch_file_stays(self):
        cases = [  # (what is written, setup fields, environment, size limit, message)
            ("emulator memory", dict(download=0), {"SMK_PORTS": "sim:mem.bin"}, 0,
             (b"stderr", b"sim: ")),
            # the second buffer of a 64 KB image goes past the limit
            ("editor file", dict(rom=1, editor=1), {}, 0x6000,
             (b"stdout", b"FILE WRITE ERROR!!!  \x07Insufficient disk space\r\n")),
        ]
        for label, fields, env, fsize, (stream, message) in cases:
            with self.subTest(label):
                d = Dir(self, **fields)
                d.write("SMKE.ROM", b"old")
                full_env = {k: v for k, v in os.environ.items() if not k.startswith("SMK_")}
                full_env.update(env)

                def limit():
                    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

                p = subprocess.run([SMK, "in.bin"], cwd=d.path, env=full_env,
                                   stdin=subprocess.DEVNULL, capture_output=True,
                                   preexec_fn=limit, timeout=60)
                self.assertEqual(p.returncode, 1, p.stdout)
                self.assertIn(message, p.stderr if stream == b"stderr" else p.stdout, p)
                self.assertEqual(d.read("SMKE.ROM"), b"old")
                self.assertEqual(d.files(), ["SMKE.ROM", "SMKE.SET", "in.bin"])


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main()
