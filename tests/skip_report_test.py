"""A Python driver that skips says so to CTest: ctest_skip.main ends a run
with a skipped case with 77 (the drivers' SKIP_RETURN_CODE), and every
driver that can skip a case ends through it or exits with 77 itself."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

TESTS = os.path.dirname(os.path.abspath(__file__))
CAN_SKIP = re.compile(r"skipTest|skipIf|skipUnless|SkipTest|sigrok_support")
SAYS_SO = re.compile(r"ctest_skip\.main\(|sys\.exit\(77\)")

DRIVER = """import sys, unittest
sys.path.insert(0, {tests!r})
import ctest_skip
class Case(unittest.TestCase):
    def test_it(self):
        {body}
ctest_skip.main()
"""


class SkipReport(unittest.TestCase):
    def test_exit_codes(self):
        for body, rc in (("pass", 0), ("self.skipTest('no tool')", 77),
                         ("self.fail('wrong')", 1)):
            with self.subTest(body=body), tempfile.TemporaryDirectory() as d:
                script = os.path.join(d, "driver.py")
                with open(script, "w") as f:
                    f.write(DRIVER.format(tests=TESTS, body=body))
                p = subprocess.run([sys.executable, script], capture_output=True, text=True)
                self.assertEqual(p.returncode, rc, p.stderr)
                if rc == 77:
                    self.assertIn("skipped: __main__.Case.test_it: no tool", p.stdout)

    def test_every_driver_that_can_skip_says_so(self):
        for top, _, files in os.walk(TESTS):
            for name in files:
                if not name.endswith("_test.py") or name == os.path.basename(__file__):
                    continue
                with open(os.path.join(top, name), encoding="utf-8") as f:
                    text = f.read()
                if CAN_SKIP.search(text):
                    with self.subTest(driver=name):
                        self.assertTrue(SAYS_SO.search(text), "skips reported as passes")


if __name__ == "__main__":
    unittest.main(verbosity=2)
