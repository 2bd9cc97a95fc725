"""The bench tools on a pseudo-terminal, typed at as an operator would."""
import io
import os
import signal
import termios
import time
import unittest

import pexpect

from benchkit import BenchCase, Trace, rom_text, tool

CLEAR = b"\x1b[H\x1b[2J"  # xterm's clear capability
EACUTE_LINE = " puis retirer la mémoire \r\n".encode("utf-8")


class Operator:
    """One tool run on a terminal; `log` holds every byte the terminal got."""

    def __init__(self, case, name, **extra):
        self.log = io.BytesIO()
        env = case.env(TERM="xterm", **extra)
        self.p = pexpect.spawn(tool(name), env=env, cwd=case.dir, timeout=60)
        self.p.logfile_read = self.log

    def at(self, prompt, keys):
        self.p.expect_exact(prompt)
        self.p.send(keys)

    def end(self):
        self.p.expect(pexpect.EOF)
        self.p.close()
        return self.log.getvalue(), self.p.exitstatus


def tty(text):
    return text.replace(b"\n", b"\r\n")


class TerminalDialogues(BenchCase):
    def test_romread_transcript_with_words_empty_lines_backspace_and_ctrl_z(self):
        self.set_memory(bytes(range(256)) * 8)
        op = Operator(self, "romread")
        op.at(b"k-octets) ? \r\n", b"\r")
        time.sleep(0.05)
        op.p.send(b"  \r")
        time.sleep(0.05)
        op.p.send(b"2 ko\r")
        op.at(b"(sans extension) ? \r\n", b"cq\x7fopy\r")
        op.at(b"presser ENTER\r\n", b"\x1a\r")
        op.at(b"presser ENTER \r\n", b"pret\r")
        op.at(b"POUR SORTIR DU PROGRAMME \r\n", b"\r")
        log, code = op.end()
        expect = (CLEAR + tty(b" TAILLE MEMOIRE A LIRE (en k-octets) ? \n") + b"\r\n" +
                  b"  \r\n" + b"2 ko\r\n" + b"\r\n" +
                  tty(b" NOM A DONNER AU FICHIER (sans extension) ? \n") +
                  b"cq\b \bopy\r\n" + b"\r\n" +
                  tty(b" ATTENTION ! LE +5V DOIT ETRE COUPE ! \n"
                      b"CONNECTER LA MEMOIRE A LIRE, puis presser ENTER\n") +
                  b"\r\n" + CLEAR + tty(b" APPLIQUER LE +5V, puis presser ENTER \n") +
                  b"pret\r\n" + tty(b"\n--------- LECTURE EN COURS ----------\n\n") + CLEAR +
                  tty(b" OPERATION DE LECTURE TERMINEE \n COUPER LE +5V \n") + EACUTE_LINE +
                  tty(b" TAPER ENTER POUR SORTIR DU PROGRAMME \n") + b"\r\n")
        self.assertEqual(log, expect)
        self.assertEqual(code, 0)
        with open(self.path("copy.rom"), "rb") as f:
            self.assertEqual(f.read(), rom_text(list(range(256)) * 8))

    def test_romprog_one_letter_answer_and_long_name(self):
        with open(self.path("abcdefgh.rom"), "wb") as f:
            f.write(rom_text([0x12]))
        op = Operator(self, "romprog")
        op.at(b"(sans extension)\r\n", b"abcdefgh\r")
        op.at(b"en ms ?\r\n", b"20 ms\r")
        for _ in range(5):
            op.at(b"ENTER\r\n", b"\r")
        op.at(b"o/n + ENTER\r\n", b"Oui\r")
        op.at(b"en ms ?\r\n", b"7\r")
        for _ in range(5):
            op.at(b"ENTER\r\n", b"\r")
        op.at(b"o/n + ENTER\r\n", b"\r")
        log, code = op.end()
        self.assertEqual(code, 0)
        self.assertTrue(log.endswith(b"o/n + ENTER\r\n\r\nTERMINE\r\n"))
        self.assertEqual(log.count(CLEAR), 3)
        self.assertEqual(log.count(b"de 1 octets au moins\r\n"), 2)
        on = [r[0] for r in Trace(self.trace_path).rows if r[1] == "C" and r[3] == 1]
        off = [r[0] for r in Trace(self.trace_path).rows if r[1] == "C" and r[3] == 0]
        self.assertEqual([b - a for a, b in zip(on, off)], [20001, 7001])  # 1 us after the data is let go


def romprog_to_the_supplies(case):
    """romprog on 30 values with 50 ms pulses, its answers given up to the
    programming loop."""
    with open(case.path("img.rom"), "wb") as f:
        f.write(rom_text([0] * 30))
    op = Operator(case, "romprog", ROMTOOLS_REALTIME="1")
    op.at(b"(sans extension)\r\n", b"img\r")
    op.at(b"en ms ?\r\n", b"50\r")
    for _ in range(3):
        op.at(b"ENTER\r\n", b"\r")
    return op


class KeySequences(BenchCase):
    # Arrow and function keys send escape sequences: typed during the
    # programming loop or at a question, none of their bytes is shown or
    # enters the answer.
    KEYS = b"\x1b[A\x1bOB\x1b[11~\x1b[1;5C"  # up, down (application mode), F1, Ctrl-right

    def test_keys_typed_during_programming_are_no_text(self):
        op = romprog_to_the_supplies(self)
        op.at(b"PROGRAMMATION EN COURS ----------------\r\n", self.KEYS)
        for _ in range(2):
            op.at(b"ENTER\r\n", b"\r")
        op.at(b"o/n + ENTER\r\n", self.KEYS + b"n" + self.KEYS + b"\r")
        log, code = op.end()
        self.assertEqual(code, 0)
        tail = log[log.index(b"PROGRAMMATION EN COURS"):]
        for shown in (b"[A", b"OB", b"[11~", b"[1;5C", b"\x1b["):
            self.assertNotIn(shown, tail)
        self.assertTrue(log.endswith(b"o/n + ENTER\r\nn\r\nTERMINE\r\n"), log[-80:])


class TerminalGivenBack(BenchCase):
    def test_ctrl_backslash_is_a_dropped_key_and_sigquit_gives_the_terminal_back(self):
        # The shell waits for a line, so the terminal's first settings can be
        # taken before the tool changes them.
        p = pexpect.spawn("/bin/sh", ["-c", 'ulimit -c 0; read go; exec "$0"', tool("romread")],
                          env=self.env(TERM="xterm"), cwd=self.dir, timeout=60)
        first = termios.tcgetattr(p.child_fd)
        p.sendline(b"")
        p.expect_exact(b"k-octets) ? \r\n")
        time.sleep(0.1)
        self.assertNotEqual(termios.tcgetattr(p.child_fd), first)  # the tool's settings
        # Ctrl-\ and Ctrl-Z inside the answers: no signal, nothing enters the line.
        p.send(b"\x1c1\x1a\x1c\r")
        p.expect_exact(b"(sans extension) ? \r\n")
        p.send(b"co\x1cpy\x1a\r")
        p.expect_exact(b"presser ENTER\r\n")
        p.send(b"\x1c\r")
        p.expect_exact(b"presser ENTER \r\n")
        self.assertTrue(p.isalive())
        self.assertTrue(os.path.exists(self.path("copy.rom")))
        # A SIGQUIT from outside ends the tool like SIGTERM, on a terminal given back.
        os.kill(p.pid, signal.SIGQUIT)
        p.expect(pexpect.EOF)
        self.assertEqual(termios.tcgetattr(p.child_fd), first)  # Ctrl-Z and Ctrl-\ work again
        p.close()
        self.assertEqual(p.signalstatus, signal.SIGQUIT)


class CtrlC(BenchCase):
    """Ctrl-C: the ^C line, exit code 255, no port access after it."""

    def test_at_a_question(self):
        op = Operator(self, "romprog")
        op.at(b"(sans extension)\r\n", b"abc")
        time.sleep(0.1)
        op.p.sendintr()
        log, code = op.end()
        self.assertEqual(code, 255)
        # The ^C line is the tool's own: the terminal echoes nothing of the key.
        self.assertTrue(log.endswith(b"(sans extension)\r\nabc^C\r\n"), log)
        self.assertEqual(log.count(b"^C"), 1)
        self.assertEqual([r[1:] for r in Trace(self.trace_path).rows], [("D", "W", 0)])

    def test_drops_the_keys_typed_ahead(self):
        # A line typed during the job and then Ctrl-C: the line never reaches
        # the program that reads the terminal next (here the shell's read).
        with open(self.path("img.rom"), "wb") as f:
            f.write(rom_text([0] * 30))
        # The shell outlives the Ctrl-C: a trap, which the tool does not inherit.
        script = "trap : INT; " + tool("romprog") + '; read -t 1 left; echo "left:[$left]"'
        env = self.env(TERM="xterm", ROMTOOLS_REALTIME="1")
        p = pexpect.spawn("/bin/bash", ["-c", script], env=env, cwd=self.dir, timeout=60)
        for prompt, keys in ((b"(sans extension)\r\n", b"img\r"), (b"en ms ?\r\n", b"50\r"),
                             (b"ENTER\r\n", b"\r"), (b"ENTER\r\n", b"\r"), (b"ENTER\r\n", b"\r")):
            p.expect_exact(prompt)
            p.send(keys)
        p.expect_exact(b"PROGRAMMATION EN COURS")
        p.send(b"rm -rf x\r")
        time.sleep(0.2)
        p.sendintr()
        p.expect_exact(b"left:[")
        p.expect_exact(b"]")
        self.assertEqual(p.before, b"")
        p.expect(pexpect.EOF)

    def test_while_opening_a_pipe_that_nobody_writes(self):
        os.mkfifo(self.path("fifo.rom"))
        op = Operator(self, "romcomp")
        op.at(b"(sans extension) ? \r\n", b"fifo\r")
        op.p.expect_exact(b"fifo\r\n")
        for _ in range(100):  # until the open is under way and broken off
            op.p.sendintr()
            if not op.p.isalive() or op.p.expect([pexpect.EOF, pexpect.TIMEOUT], 0.1) == 0:
                break
        log, code = op.end()
        self.assertEqual(code, 255, log[-80:])
        self.assertTrue(log.endswith(b"^C\r\n"), log[-80:])
        self.assertNotIn(b"Runtime error", log)

    def test_during_the_blank_check_acts_at_the_next_mark(self):
        self.set_memory(bytes(1024))  # every bit reads 0: a mark per bit
        op = Operator(self, "romblank", ROMTOOLS_REALTIME="1")
        op.at(b"k-octets) ? \r\n", b"1\r")
        op.at(b"ENTER\r\n", b"\r")
        op.at(b"ENTER \r\n", b"\r")
        op.p.expect_exact(b"***")
        op.p.sendintr()
        log, code = op.end()
        self.assertEqual(code, 255)
        tail = log.split(b"EN COURS ----------\r\n")[1]
        self.assertRegex(tail, rb"^\**\^C\r\n$")
        rows = Trace(self.trace_path).rows
        self.assertEqual(rows[-1][1:3], ("S", "R"))  # the bit whose mark was not written
        reads = sum(1 for r in rows if r[1] == "S")
        self.assertEqual(tail.count(b"*"), reads - 1)

    def test_during_programming_acts_after_the_loop(self):
        op = romprog_to_the_supplies(self)
        op.p.expect_exact(b"PROGRAMMATION EN COURS ----------------\r\n")
        op.p.sendintr()
        log, code = op.end()
        self.assertEqual(code, 255)
        self.assertTrue(log.endswith(b"EN COURS ----------------\r\n^C\r\n"), log[-80:])
        rows = Trace(self.trace_path).rows
        self.assertEqual(len(rows), 1 + 30 * 4)  # every cycle made, then no clearData
        self.assertEqual(rows[-1][1:], ("C", "W", 0))
        self.assertEqual(self.memory()[:31], bytes(30) + b"\xff")  # written back


if __name__ == "__main__":
    unittest.main()
