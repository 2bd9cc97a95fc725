"""A file size limit (ulimit -f) on every program, with SIGXFSZ at its default
as a shell leaves it: the write that reaches the limit is an error the program
reports as its error table says, never the signal that would end it without a
word, and the file it replaces is left as it was."""
import os
import resource
import signal
import subprocess
import tempfile
import unittest

BIN = os.environ.get("ROMBENCH_BIN", os.path.join(os.getcwd(), "bin"))
OLD = b"old contents\n"


class FileSizeLimit(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="fsize_")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def run_limited(self, args, fsize, stdin=b"", **env):
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        full_env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("SMK_", "ROMTOOLS_"))}
        full_env.setdefault("ASAN_OPTIONS", "detect_leaks=0")  # SMK ends by exit()
        full_env.update(LC_ALL="C.UTF-8", **env)
        return subprocess.run([os.path.join(BIN, args[0])] + args[1:], input=stdin,
                              capture_output=True, cwd=self.dir, env=full_env,
                              preexec_fn=limit, timeout=60)

    def test_every_program_reports_the_limit(self):
        hex_file = b":10000000" + b"00" * 16 + b"F0\n:00000001FF\n"
        # " 0 " is 3 bytes a value: with 999 bytes allowed the write of value
        # 334 starts at the limit.
        cases = [
            # name, files, command, size limit, stdin, environment, exit code,
            # (stream, message), file that keeps its old contents
            ("romread at the limit", {"eprom.bin": bytes(1024), "copy.rom": OLD},
             ["romread"], 999, b"1\ncopy\n\n\n\n", {"ROMTOOLS_PORT": "sim:eprom.bin"}, 101,
             ("stdout", b"Runtime error 101 at "), None),
            ("romread writing nothing", {"eprom.bin": bytes(1024)},
             ["romread"], 0, b"1\ncopy\n\n\n\n", {"ROMTOOLS_PORT": "sim:eprom.bin"}, 101,
             ("stdout", b"Runtime error 101 at "), None),
            ("romprog writing the memory back", {"eprom.bin": b"\xff" * 1024, "v.rom": b" 0 "},
             ["romprog"], 0, b"v\n10\n\n\n\n\n\n\nn\n", {"ROMTOOLS_PORT": "sim:eprom.bin"}, 1,
             ("stderr", b"File too large"), ("eprom.bin", b"\xff" * 1024)),
            ("SMK saving its setup file", {"SMKE.SET": b""}, ["SMK", "MONO"], 0, b"", {}, 1,
             ("stdout", b"Saving setup file...\r\n\r\nFILE WRITE ERROR!!!  \x07"
                        b"Insufficient disk space\r\n"), None),
            ("romconv", {"in.hex": hex_file, "out.rom": OLD}, ["romconv", "in.hex", "out.rom"],
             0, b"", {}, 1, ("stderr", b"romconv: out.rom: File too large\n"),
             ("out.rom", OLD)),
            ("romtrace", {"in.txt": b"0 1 D W 40\n", "out.vcd": OLD},
             ["romtrace", "in.txt", "out.vcd"], 0, b"", {}, 1,
             ("stderr", b"romtrace: out.vcd: File too large\n"), ("out.vcd", OLD)),
        ]
        for name, files, args, fsize, stdin, env, code, (stream, message), kept in cases:
            with self.subTest(name):
                for f in os.listdir(self.dir):
                    os.unlink(os.path.join(self.dir, f))
                for f, data in files.items():
                    self.write(f, data)
                p = self.run_limited(args, fsize, stdin, **env)
                self.assertEqual(p.returncode, code, (p.stdout[-300:], p.stderr))
                self.assertIn(message, getattr(p, stream), (p.stdout[-300:], p.stderr))
                if kept:
                    self.assertEqual(self.read(kept[0]), kept[1])
                scratch = [f for f in os.listdir(self.dir) if f.endswith(".new")]
                self.assertEqual(scratch, [])


if __name__ == "__main__":
    unittest.main()
