"""unittest's main for a test that CTest runs: a run in which a case was
skipped (a tool or a right the machine lacks) ends with exit code 77, the
tests' SKIP_RETURN_CODE, so that CTest counts it skipped, not passed; a
failure ends with 1 as before."""
import sys
import unittest


def main(verbosity=1, skip_reason=None):
    """`skip_reason`: why the whole test cannot run here, or None."""
    if skip_reason:
        print(f"skipped: {skip_reason}")
        sys.exit(77)
    result = unittest.main(module="__main__", verbosity=verbosity, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        for case, why in result.skipped:
            print(f"skipped: {case.id()}: {why}")
        sys.exit(77)
    sys.exit(0)
