"""cmake --install lays the kit out as a Linux user expects: every program of
the build in bin with its manual page, the overview page, the documents, the
bash completion under each program's name."""
import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD = os.environ["ROMBENCH_BUILD"]
PAGES_7 = ["rombench.7"]
DOCS = ["README.md", "copyright", "LICENSE"]
KIT = ["SMK", "romblank", "romcomp", "romconv", "romprog", "romread", "romtrace"]


class InstallLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="install_layout_")
        cls.prefix = os.path.join(cls.tmp.name, "usr")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        cls.programs = sorted(os.listdir(os.path.join(BUILD, "bin")))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_every_program_is_installed_and_runs_from_there(self):
        self.assertTrue(self.programs)
        self.assertEqual(sorted(os.listdir(self.installed("bin"))), self.programs)
        for prog in self.programs:
            with self.subTest(prog=prog):
                p = subprocess.run([self.installed("bin", prog), "--version"],
                                   capture_output=True, env={"PATH": "/usr/bin:/bin"})
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertTrue(p.stdout.startswith(f"{prog} (rombench) ".encode()))

    def test_manual_pages_are_compressed_in_their_sections(self):
        pages = [p + ".1" for p in self.programs] + PAGES_7
        for page in pages:
            with self.subTest(page=page):
                path = self.installed("share", "man", "man" + page[-1], page + ".gz")
                with gzip.open(path, "rt") as f:
                    head = f.read(400)
                name = page.rsplit(".", 1)[0]
                self.assertIn(f".TH {name.upper()} {page[-1]} ", head)
                self.assertNotIn("@PROJECT_VERSION@", head)
        listed = sorted(os.listdir(self.installed("share", "man", "man1")) +
                        os.listdir(self.installed("share", "man", "man7")))
        self.assertEqual(listed, sorted(p + ".gz" for p in pages))

    def test_protocol_decoders_load_from_their_folder(self):
        folder = self.installed("share", "libsigrokdecode", "decoders")
        self.assertEqual(sorted(os.listdir(folder)), ["rombench_adapter", "rombench_link"])
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "rombench_adapter"))),
                         ["__init__.py", "pd.py", "port_lines.py"])
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "rombench_link"))),
                         ["__init__.py", "pd.py"])
        if shutil.which("sigrok-cli") is None:
            self.skipTest("sigrok-cli is not installed")
        # libsigrokdecode takes a folder named in SIGROKDECODE_DIR as it takes
        # its own; no byte code is written into the installed tree.
        p = subprocess.run(["sigrok-cli", "-L"], capture_output=True, text=True,
                           env={"PATH": "/usr/bin:/bin", "SIGROKDECODE_DIR": folder,
                                "PYTHONDONTWRITEBYTECODE": "1"})
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        self.assertRegex(p.stdout, r"\n  rombench_adapter +EPROM bench adapter\n")
        self.assertRegex(p.stdout, r"\n  rombench_link +Sablemark ROM emulator link\n")

    def test_documents(self):
        self.assertEqual(sorted(os.listdir(self.installed("share", "doc", "rombench"))),
                         sorted(DOCS))
        with open(self.installed("share", "doc", "rombench", "copyright")) as f:
            self.assertIn("License: GPL-3.0+", f.read())

    def test_bash_completion_of_each_program(self):
        folder = self.installed("share", "bash-completion", "completions")
        self.assertEqual(sorted(os.listdir(folder)), KIT)
        for name in KIT:
            with self.subTest(name=name):
                # bash-completion sources the file of the command's name.
                p = subprocess.run(["bash", "--norc", "-c", f"source {folder}/{name}; complete -p"],
                                   capture_output=True, text=True)
                self.assertEqual(p.returncode, 0, p.stderr)
                completed = sorted(line.split()[-1] for line in p.stdout.splitlines())
                self.assertEqual(completed, KIT)


if __name__ == "__main__":
    import ctest_skip  # noqa: E402
    ctest_skip.main(verbosity=2)
