"""The bench tools on the simulated adapter, answers given on a pipe."""
import os
import resource
import signal
import stat
import subprocess
import sys
import threading
import unittest

from benchkit import (APPLY_5V, BenchCase, CONNECT, END_TEXTS, SIZE_Q, WARN_5V, Trace,
                      random_bytes, rom_text, tool)


class RoundTrip(BenchCase):
    """Read, blank check, program and compare with no hand-made step."""

    def test_read_blank_program_compare(self):
        source = random_bytes(32768, 1)
        self.set_memory(source)
        p = self.run_tool("romread", b"4 k-octets svp\ncopy\n\n\n\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, b"")
        with open(self.path("copy.rom"), "rb") as f:
            written = f.read()
        self.assertEqual(written, rom_text(source[:4096]))
        self.check_read_traffic(4096)

        # A fresh simulated memory is an erased one.
        os.unlink(self.mem)
        p = self.run_tool("romblank", b"4\n\n\n\n")
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"--------- TEST DE VIRGINITE EN COURS ----------\n\n"
                      b" OPERATION DE TEST VIRGINITE TERMINEE \n", p.stdout)
        self.assertNotIn(b"*", p.stdout)
        self.assertEqual(self.memory(), b"\xff" * 32768)

        p = self.run_tool("romprog", b"copy\n10\n\n\n\n\n\nn\n")
        self.assertEqual(p.returncode, 0, p.stdout)
        self.assertIn(b"de 4096 octets au moins\n", p.stdout)
        self.assertEqual(self.memory()[:4096], source[:4096])
        self.assertEqual(self.memory()[4096:], b"\xff" * (32768 - 4096))
        self.check_program_traffic(source[:4096], 10)

        p = self.run_tool("romcomp", b"copy\n\n\n\n")
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"--------- COMPARAISON EN COURS ----------\n\n COMPARAISON TERMINEE \n",
                      p.stdout)
        self.check_read_traffic(4096)

        mem = bytearray(self.memory())
        for addr, value in ((0, 0x00), (1234, 0x55), (4095, mem[4095] ^ 0xFF)):
            mem[addr] = value
        self.set_memory(mem)
        p = self.run_tool("romcomp", b"copy\n\n\n\n")
        lines = [l for l in p.stdout.split(b"\n") if b"au lieu de" in l]
        expect = [f"{a} : {mem[a]} au lieu de  {source[a]}".encode() for a in (0, 1234, 4095)]
        self.assertEqual(lines, expect)

    def check_read_traffic(self, count):
        rows = self.trace.rows
        self.assertEqual(self.trace.writes("C"), [], "reading tools never write control")
        self.assertEqual(rows[0][1:], ("D", "W", 0x40))
        body = rows[1:]
        self.assertEqual(len(body), count * 17)
        for i in range(count):
            byte = body[i * 17:(i + 1) * 17]
            for b in range(8):
                sel, st = byte[2 * b], byte[2 * b + 1]
                self.assertEqual(sel[1:], ("D", "W", b))
                self.assertEqual(st[1:3], ("S", "R"))
                self.assertGreaterEqual(st[0] - sel[0], 25000)
            self.assertEqual(byte[16][1:], ("D", "W", 0x20))

    def check_program_traffic(self, data, pulse_ms):
        rows = self.trace.rows
        self.assertEqual(rows[0][1:], ("D", "W", 0x00))
        body = rows[1:1 + 4 * len(data)]
        for i, v in enumerate(data):
            d, on, ff, off = body[4 * i:4 * i + 4]
            self.assertEqual([d[1:], on[1:], ff[1:], off[1:]],
                             [("D", "W", v), ("C", "W", 1), ("D", "W", 0xFF), ("C", "W", 0)])
            self.assertGreaterEqual(ff[0] - on[0], pulse_ms * 1000)
            self.assertLess(ff[0] - on[0], pulse_ms * 1000 + 1000)
        self.assertEqual([r[1:] for r in rows[1 + 4 * len(data):]], [("D", "W", 0x00)])


class Texts(BenchCase):
    """Whole outputs, byte for byte, on a pipe (no clear sequence)."""

    def test_romread_with_refused_sizes_and_zero(self):
        p = self.run_tool("romread", b"33\n-1\n\n   \n0 16\nzero\n\n\n\n")
        refused = b" TAILLE ENTRE 0 ET 32 k-octets SVP \n" + SIZE_Q
        expect = (SIZE_Q + refused + refused + b"\n" +
                  b" NOM A DONNER AU FICHIER (sans extension) ? \n\n" + WARN_5V + CONNECT +
                  APPLY_5V + b"\n--------- LECTURE EN COURS ----------\n\n" +
                  b" OPERATION DE LECTURE TERMINEE \n" + END_TEXTS)
        self.assertEqual(p.stdout, expect)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(os.path.getsize(self.path("zero.rom")), 0)
        self.assertEqual([r[1:] for r in self.trace.rows], [("D", "W", 0x40)])

    def test_romblank_marks(self):
        self.set_memory([0xFE, 0x7F, 0x00] + [0xFF] * 1021)
        p = self.run_tool("romblank", b"1\n\n\n\n")
        expect = (SIZE_Q + b"\n" + WARN_5V + CONNECT + APPLY_5V + b"\n" +
                  b"--------- TEST DE VIRGINITE EN COURS ----------\n" + b"*" * 10 + b"\n" +
                  b" OPERATION DE TEST VIRGINITE TERMINEE \n" + END_TEXTS)
        self.assertEqual(p.stdout, expect)
        self.assertEqual(len(self.trace.rows), 1 + 1024 * 17)

    def test_e_acute_in_the_encoding_of_the_locale(self):
        # Locales made for the test with localedef; a machine without the
        # sources skips the ones it cannot make.
        made = 0
        for charmap, e_acute in (("ISO-8859-1", b"\xe9"), ("IBM437", b"\x82")):
            with self.subTest(charmap=charmap):
                name = "fr_FR." + charmap
                subprocess.run(["localedef", "-c", "-i", "fr_FR", "-f", charmap,
                                    self.path(name)], capture_output=True)
                if not os.path.isdir(self.path(name)):
                    continue
                made += 1
                p = self.run_tool("romblank", b"0\n\n\n\n", LOCPATH=self.dir, LC_ALL=name,
                                  LANG=name)
                self.assertEqual(p.returncode, 0)
                self.assertIn(b" puis retirer la m" + e_acute + b"moire \n", p.stdout)
        if made == 0:
            self.skipTest("localedef cannot make the locales here")

    def test_romprog_whole_dialogue_two_passes(self):
        with open(self.path("img.rom"), "wb") as f:
            f.write(b" 1 \r\n 256 \t -1 \x1a 77 ")
        p = self.run_tool("romprog", b"img\n100\n\n\n\n\n\noui\n-7\n\n\n\n\n\nnon\n")
        self.assertEqual(p.returncode, 0, p.stdout)
        one_pass = (b"DUREE DE L'IMPULSION DE PGMATION en ms ?\n"
                    b"CONNECTER UNE EPROM VIERGE\nde 3 octets au moins\npuis presser ENTER\n"
                    b"APPLIQUER LE +5V puis presser ENTER\nAPPLIQUER LE VPP puis presser ENTER\n"
                    b"ATTENTION A LA VALEUR DE VPP !\n\n"
                    b"------------ PROGRAMMATION EN COURS ----------------\n\n"
                    b"COUPER LE VPP puis presser ENTER\nCOUPER LE +5V puis presser ENTER\n"
                    b"RETIRER LA MEMOIRE OU CONFIGURER EN LECTURE POUR VERIFICATION\n\n"
                    b"AUTRE EPROM A PROGRAMMER ? o/n + ENTER\n")
        expect = (b"ATTENTION! LES ALIMENTATIONS DOIVENT ETRE COUPEES\n\n"
                  b"NOM DU FICHIER A ECRIRE EN EPROM ? (sans extension)\n"
                  b"-------- LECTURE DU FICHIER EN COURS ----------\n" + one_pass + one_pass +
                  b"TERMINE\n")
        self.assertEqual(p.stdout, expect)
        # Pulses: 100 brought to 50 ms, -7 to 5 ms; 256 programs 0x00, -1 0xFF.
        # Each ends 1 us after the data is let go.
        on = [r[0] for r in self.trace.rows if r[1:3] == ("C", "W") and r[3] == 1]
        off = [r[0] for r in self.trace.rows if r[1:3] == ("C", "W") and r[3] == 0]
        self.assertEqual([b - a for a, b in zip(on, off)], [50001] * 3 + [5001] * 3)
        self.assertEqual(self.trace.writes("D"),
                         [0] + [1, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0] * 2)
        self.assertEqual(self.memory()[:4], b"\x01\x00\xff\xff")

    def test_romprog_empty_file_gives_one_value_zero(self):
        open(self.path("e.rom"), "wb").close()
        p = self.run_tool("romprog", b"e\n20\n\n\n\n\n\n\n")
        self.assertIn(b"de 1 octets au moins\n", p.stdout)
        self.assertEqual(self.trace.writes("D"), [0, 0, 0xFF, 0])
        self.assertEqual(self.memory()[:2], b"\x00\xff")

    def test_romprog_refuses_more_than_4096_values(self):
        with open(self.path("big.rom"), "wb") as f:
            f.write(rom_text([0] * 4097))
        p = self.run_tool("romprog", b"big\n10\n\n\n\n\n\nn\n")
        self.assertNotEqual(p.returncode, 0)
        self.assertTrue(p.stdout.endswith(
            b"-------- LECTURE DU FICHIER EN COURS ----------\n"
            b"FICHIER TROP LONG : PLUS DE 4096 VALEURS, AUCUNE EPROM PROGRAMMEE\n"))
        self.assertEqual([r[1:] for r in self.trace.rows], [("D", "W", 0)])
        with open(self.path("full.rom"), "wb") as f:
            f.write(rom_text([0] * 4096) + b"\r\n\x1a")
        p = self.run_tool("romprog", b"full\n10\n\n\n\n\n\nn\n")
        self.assertIn(b"de 4096 octets au moins\n", p.stdout)

    def test_romcomp_whole_dialogue(self):
        self.set_memory([12, 255, 7, 0])
        with open(self.path("ref.rom"), "wb") as f:
            f.write(rom_text([12, 12, 7]) + b"\r\n")
        p = self.run_tool("romcomp", b"ref\n\n\n\n")
        expect = (b" NOM DU FICHIER DE REFERENCE (sans extension) ? \n\n" + WARN_5V + CONNECT +
                  APPLY_5V + b"\n--------- COMPARAISON EN COURS ----------\n" +
                  b"1 : 255 au lieu de  12\n\n COMPARAISON TERMINEE \n" + END_TEXTS)
        self.assertEqual(p.stdout, expect)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(len(self.trace.rows), 1 + 3 * 17)

    def test_romcomp_prints_true_addresses_past_32767(self):
        mem = bytes(32768)
        self.set_memory(mem)
        values = [0] * 32770
        values[32767], values[32769] = 1, -1  # the memory wraps: 32769 reads address 1
        with open(self.path("long.rom"), "wb") as f:
            f.write(rom_text(values))
        p = self.run_tool("romcomp", b"long\n\n\n\n", ROMTOOLS_TRACE="")
        lines = [l for l in p.stdout.split(b"\n") if b"au lieu de" in l]
        self.assertEqual(lines, [b"32767 : 0 au lieu de  1", b"32769 : 0 au lieu de  -1"])

    def test_romcomp_empty_reference_compares_address_0(self):
        self.set_memory([0xFF, 0])
        with open(self.path("e.rom"), "wb") as f:
            f.write(b"  \n ")
        p = self.run_tool("romcomp", b"e\n\n\n\n")
        self.assertIn(b"----------\n0 : 255 au lieu de  0\n\n COMPARAISON TERMINEE", p.stdout)
        self.assertEqual(len(self.trace.rows), 1 + 17)

    def test_port_that_cannot_be_opened(self):
        p = self.run_tool("romblank", b"1\n\n\n\n", ROMTOOLS_PORT="/nonexistent/parport7")
        self.assertNotEqual(p.returncode, 0)
        self.assertIn(b"/nonexistent/parport7", p.stderr)
        self.assertIn(b"No such file or directory", p.stderr)
        self.assertEqual(p.stdout, b"")
        self.assertEqual(self.trace.rows, [])

    @unittest.skipIf(os.path.exists("/dev/parport0"), "this machine has a parallel port")
    def test_trace_that_cannot_be_written_is_no_success(self):
        self.set_memory([0xFF] * 1024)
        p = self.run_tool("romblank", b"1\n\n\n\n", ROMTOOLS_TRACE="/dev/full")
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"trace: /dev/full: No space left on device", p.stderr)
        self.assertIn(b" OPERATION DE TEST VIRGINITE TERMINEE ", p.stdout)

    def test_unset_port_means_the_first_printer_port(self):
        env = self.env()
        del env["ROMTOOLS_PORT"]
        p = subprocess.run([tool("romread")], input=b"1\nx\n", capture_output=True,
                           cwd=self.dir, env=env, timeout=60)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"/dev/parport0", p.stderr)
        self.assertFalse(os.path.exists(self.path("x.rom")))


class ErrorStops(BenchCase):
    """Real faults stop the tools with the error numbers of the README's table; the port stays as it was."""

    def test_missing_reference_file_and_directory(self):
        os.mkdir(self.path("adir.rom"))
        for name, number in ((b"absent", 2), (b"nodir/x", 3), (b"adir", 5)):
            p = self.run_tool("romcomp", name + b"\n\n\n\n")
            self.assertStop(p, number)
            self.assertEqual(self.trace.rows, [])
            p = self.run_tool("romprog", name + b"\n")
            self.assertStop(p, number)
            self.assertNotIn(b"LECTURE DU FICHIER", p.stdout)  # stopped at the opening
            self.assertEqual([r[1:] for r in self.trace.rows], [("D", "W", 0)])

    def test_target_that_cannot_be_written(self):
        os.mkdir(self.path("taken.rom"))
        for name in (b"taken", b"/sys/romtools-test", b"nodir/x"):
            p = self.run_tool("romread", b"1\n" + name + b"\n\n\n\n")
            self.assertStop(p, 3 if name == b"nodir/x" else 5)
            self.assertEqual(self.trace.rows, [])
        if os.geteuid() != 0:
            ro = self.path("ro.rom")
            open(ro, "w").close()
            os.chmod(ro, stat.S_IRUSR)
            self.assertStop(self.run_tool("romread", b"1\nro\n\n\n\n"), 5)

    def test_full_disk_is_101_and_the_port_is_left_alone(self):
        self.set_memory(bytes(1024))
        fifo = self.path("trace.fifo")
        os.mkfifo(fifo)
        rows = []

        def drain():
            with open(fifo) as f:
                rows.extend(f.read().splitlines())

        reader = threading.Thread(target=drain)
        reader.start()

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

        p = self.run_tool("romread", b"1\nout\n\n\n\n", preexec=limit, ROMTOOLS_TRACE=fifo)
        reader.join()
        self.assertStop(p, 101)
        self.assertNotIn(b"TERMINEE", p.stdout)
        self.assertEqual(os.path.getsize(self.path("out.rom")), 1000)
        # " 0 " takes 3 bytes: value 334 is the one that did not fit.
        self.assertEqual(len(rows), 1 + 334 * 17)
        self.assertTrue(rows[-1].endswith("D W 20"))

    def test_nul_in_a_piped_name_is_dropped(self):
        # A NUL cannot be part of a file name: it is dropped as a terminal
        # drops control keys, so the file is still NAME.rom and never NAME.
        self.set_memory([7, 8, 9])
        with open(self.path("notes"), "wb") as f:
            f.write(b"keep me")
        cases = (("romread", b"1\nno\0tes\0\n\n\n\n"),
                 ("romcomp", b"\0notes\n\n\n\n"),
                 ("romprog", b"not\0es\n10\n\n\n\n\n\nn\n"))
        for name, answers in cases:
            with self.subTest(tool=name):
                p = self.run_tool(name, answers)
                self.assertEqual(p.returncode, 0, p.stdout[-300:])
                with open(self.path("notes"), "rb") as f:
                    self.assertEqual(f.read(), b"keep me")
                with open(self.path("notes.rom"), "rb") as f:
                    self.assertTrue(f.read().startswith(b" 7  8  9 "))
        self.assertIn(b"de 1024 octets au moins\n", p.stdout)  # romprog read notes.rom

    def test_bad_numbers_and_tokens_are_106(self):
        p = self.run_tool("romread", b"deux\nx\n\n\n\n")
        self.assertStop(p, 106)
        self.assertEqual(self.trace.rows, [])
        self.assertFalse(os.path.exists(self.path("x.rom")))

        p = self.run_tool("romprog", b"img\n")  # missing: 2
        self.assertStop(p, 2)
        with open(self.path("img.rom"), "wb") as f:
            f.write(b" 1  2  3x  4 ")
        p = self.run_tool("romprog", b"img\n")
        self.assertStop(p, 106)
        self.assertEqual([r[1:] for r in self.trace.rows], [("D", "W", 0)])

        self.set_memory([9, 9, 9, 9])
        p = self.run_tool("romcomp", b"img\n\n\n\n")
        self.assertStop(p, 106)
        self.assertIn(b"0 : 9 au lieu de  1\n1 : 9 au lieu de  2\nRuntime error 106", p.stdout)
        self.assertEqual(len(self.trace.rows), 1 + 3 * 17)  # the third byte was read first
        self.assertEqual(self.trace.rows[-1][1:], ("D", "W", 0x20))

        p = self.run_tool("romprog", b"\n5x\n", ROMTOOLS_TRACE="")
        self.assertStop(p, 2)  # ".rom" does not exist

    def test_end_of_input_at_a_question_is_100(self):
        for name, answers in (("romread", b"   \n"), ("romblank", b"1\n\n"), ("romcomp", b"")):
            p = self.run_tool(name, answers)
            self.assertStop(p, 100)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import ctest_skip  # noqa: E402
    ctest_skip.main()
