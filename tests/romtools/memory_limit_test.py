"""A question's endless line of junk takes no memory: the tool under an
address space limit. On its own, since the sanitizers and qemu-user reserve
more address space than the limit, and a skip here leaves the other cases
counted as run."""
import os
import resource
import subprocess
import sys
import unittest

from benchkit import BenchCase, tool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import elf_cpu  # noqa: E402


class MemoryLimit(BenchCase):
    @unittest.skipIf(os.environ.get("ROMBENCH_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE"),
                     "the sanitizers reserve more address space than the limit")
    @unittest.skipIf(elf_cpu.emulated(tool("romblank")),
                     "qemu-user's translation buffer alone takes more address space than the limit")
    def test_endless_line_of_junk_takes_no_memory(self):
        # 128 MB of NUL bytes without a line end, then the answers: a tool that
        # kept the whole line would die of its 40 MB address space limit.
        answers = self.path("answers")
        with open(answers, "wb") as f:
            f.truncate(128 << 20)  # sparse: no disk taken
        with open(answers, "ab") as f:
            f.write(b"\n1\n\n\n\n")

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (40 << 20, 40 << 20))

        with open(answers, "rb") as stdin:
            p = subprocess.run([tool("romblank")], stdin=stdin, capture_output=True, cwd=self.dir,
                               env=self.env(ROMTOOLS_TRACE=""), preexec_fn=limit, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr[-300:])
        self.assertIn(b"TEST DE VIRGINITE EN COURS ----------\n\n", p.stdout)  # 1 k erased



if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main()
