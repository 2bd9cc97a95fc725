"""The file romread writes: the name it is created under and a failed close."""
import os
import sys
import unittest

from benchkit import BenchCase


class CreatedName(BenchCase):
    """The file is created under the first 79 characters of NAME.rom."""

    def test_long_names_are_cut_at_79_characters(self):
        self.set_memory([1, 2])
        for typed, created in ((b"n" * 75, "n" * 75 + ".rom"),
                               (b"m" * 77, "m" * 77 + ".r"),
                               (b"k" * 100, "k" * 79)):
            with self.subTest(length=len(typed)):
                p = self.run_tool("romread", b"1\n" + typed + b"\n\n\n\n")
                self.assertEqual(p.returncode, 0, p.stdout[-300:])
                with open(self.path(created), "rb") as f:
                    self.assertTrue(f.read().startswith(b" 1  2 "))
                os.unlink(self.path(created))


@unittest.skipUnless(os.environ.get("ROMBENCH_CLOSE_FAULT"), "no close fault library")
class FailedClose(BenchCase):
    """A close that fails (a network disk's late write error) is an error stop."""

    def test_is_runtime_error_162(self):
        self.set_memory([1, 2])
        p = self.run_tool("romread", b"1\nout\n\n\n\n", LD_PRELOAD=os.environ["ROMBENCH_CLOSE_FAULT"],
                          CLOSE_FAULT_SUFFIX="/out.rom",
                          ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0")
        self.assertStop(p, 162)
        self.assertIn(b" OPERATION DE LECTURE TERMINEE ", p.stdout)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main()
