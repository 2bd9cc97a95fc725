"""The EXAMPLES of the program pages run as a reader would paste them, with
the programs of this build first on PATH, and show what the pages say."""
import os
import re
import subprocess
import tempfile
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
BIN = os.environ.get("ROMBENCH_BIN",
                     os.path.join(os.path.dirname(os.path.abspath(__file__)), "../build/bin"))

# page: (texts the session's output holds, texts it must not hold)
PAGES = {
    "romread.1": ([" 255  255  255 "], []),
    "romcomp.1": (["1 : 255 au lieu de  0\n", "3 : 255 au lieu de  2\n"], ["0 : "]),
    "romblank.1": ([" OPERATION DE TEST VIRGINITE TERMINEE \n"], ["*"]),
    "romprog.1": (["TERMINE\n", " COMPARAISON TERMINEE \n"], ["au lieu de"]),
    "SMK.1": (["===== Done - 000004h bytes - highest 000003h",
               "0098304 01 02 03 04 ff ff ff ff\n"], ["ERROR"]),
    # sigrok-cli reads the dump: its channels are the adapter's lines.
    "romtrace.1": (["; Channels (17/17): D0_pin2_bit_select0_data0, ",
                    "S6_pin10_ACK_memory_bit, S7_pin11_unused, C0_pin1_STROBE_program_pulse, "], []),
}
ESCAPES = [(r"\e", "\\"), (r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\&", "")]


def example_commands(page):
    """The lines of the page's example blocks, with roff's escapes undone."""
    with open(os.path.join(SOURCE, "man", page), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^\.SH EXAMPLES\n(.*?)(?=^\.SH )", text, re.M | re.S).group(1)
    lines = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE\n", section, re.M | re.S):
        for line in block.splitlines():
            # Undo the escapes in one pass, so that "\e" never starts another.
            line = re.sub("|".join(re.escape(e) for e, _ in ESCAPES),
                          lambda m: dict(ESCAPES)[m.group(0)], line)
            lines.append(line)
    return lines


class ManExamplesTest(unittest.TestCase):
    def test_examples_run_as_written(self):
        for page, (wanted, unwanted) in PAGES.items():
            with self.subTest(page=page), tempfile.TemporaryDirectory(prefix="man_") as tmp:
                script = "\n".join(["set -e"] + example_commands(page))
                env = {k: v for k, v in os.environ.items()
                       if not k.startswith(("ROMTOOLS_", "SMK_"))}
                # mktemp -d of the example makes its folder in ours.
                env.update({"PATH": BIN + ":/usr/bin:/bin", "TMPDIR": tmp,
                            "ASAN_OPTIONS": "detect_leaks=0", "LC_ALL": "C.UTF-8"})
                p = subprocess.run(["/bin/bash", "-c", script], cwd=tmp, env=env,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, b"")
                for text in wanted:
                    self.assertIn(text, out)
                for text in unwanted:
                    self.assertNotIn(text, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
