"""SMK's command-line job on a terminal keeps the terminal quiet without
taking over what the operator chose before it started."""
import os
import re
import signal
import unittest

import pexpect

import smk_support


class QuietJob(smk_support.ScratchCase):
    def start(self, before="", preexec=None, after=None):
        with open(self.path("SMKE.SET"), "wb") as f:
            f.write(smk_support.setup_file(smk_support.record(rom=0, ftype=3)))
        with open(self.path("image.bin"), "wb") as f:
            f.write(bytes(0x20000))
        env = dict(os.environ, TERM="xterm", SMK_PORTS="sim:" + self.path("emulator.bin"),
                   SMK_REALTIME="1")
        script = before + ("exec " + smk_support.SMK + " image.bin" if after is None
                           else smk_support.SMK + " image.bin" + after)
        p = pexpect.spawn("/bin/bash", ["-c", script], env=env, cwd=self.dir, timeout=60,
                          preexec_fn=preexec)
        p.expect_exact(b"Downloading...")
        return p

    def test_newline_echo_is_off_too(self):
        # A terminal set to echo newlines alone still shows nothing typed.
        p = self.start(before="stty echonl; ")
        p.send(b"\r\r")
        p.expect_exact(b"===== Done")
        # On a busy machine a real-time download may be held and say so.
        shown = re.sub(rb"SMK: printer port 1: download held off the processor in \d+ location "
                       rb"strobes?, each sent again after a new start\r\n", b"", p.before)
        self.assertEqual(shown, b"\r\r\n\r\r\n")  # SMK's CR LF through the terminal's ONLCR
        p.expect(pexpect.EOF)

    def test_ctrl_z_ignored_at_start_stays_ignored(self):
        # Under a job-control shell (a group that is not orphaned, where a stop
        # would take effect) started with Ctrl-Z ignored, as nohup-like
        # launchers do: the job goes on.
        p = self.start(before="set -m; ", after="; echo rc=$?",
                       preexec=lambda: signal.signal(signal.SIGTSTP, signal.SIG_IGN))
        p.send(b"\x1a")
        p.expect_exact(b"===== Done")
        p.expect_exact(b"rc=")
        p.expect_exact(b"\r\n")
        self.assertEqual(p.before, b"0")
        p.expect(pexpect.EOF)


if __name__ == "__main__":
    unittest.main()
