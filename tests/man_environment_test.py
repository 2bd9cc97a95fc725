"""Every environment variable that the programs read is described in the
kit's overview page, and in the page of each program that reads it."""
import os
import re
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))
CODE_DIRS = ["platform", "devices", "romtools", "emuhost"]
VARIABLE = re.compile(r'"((?:ROMTOOLS|SMK)_[A-Z_]+)"')
# The pages of the programs that read each family of variables.
PAGES = {"ROMTOOLS_": ["romread.1", "romcomp.1", "romblank.1", "romprog.1"],
         "SMK_": ["SMK.1"]}


def variables_in_code():
    found = set()
    for d in CODE_DIRS:
        for top, _, files in os.walk(os.path.join(SOURCE, d)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(top, name), encoding="utf-8") as f:
                        found.update(VARIABLE.findall(f.read()))
    return found


def environment_section(page):
    with open(os.path.join(SOURCE, "man", page), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^\.SH ENVIRONMENT\n(.*?)(?=^\.SH )", text, re.M | re.S)
    return m.group(1) if m else ""


class ManEnvironmentTest(unittest.TestCase):
    def test_every_variable_is_described(self):
        variables = variables_in_code()
        self.assertTrue(variables)
        for var in sorted(variables):
            prefix = next(p for p in PAGES if var.startswith(p))
            for page in ["rombench.7"] + PAGES[prefix]:
                with self.subTest(variable=var, page=page):
                    self.assertRegex(environment_section(page), rf"\.B {var}\n")

    def test_smk_ports_names_every_port_form(self):
        with open(os.path.join(SOURCE, "platform", "port", "port_backends.cpp"),
                  encoding="utf-8") as f:
            forms = re.findall(r'^\s*\{"[^"]*", "([^"[]+)', f.read(), re.M)
        self.assertIn("ftdi:", forms)
        for page in ("rombench.7", "SMK.1"):
            m = re.search(r"^\.B SMK_PORTS\n(.*?)(?=^\.TP|^\.SH)", environment_section(page),
                          re.M | re.S)
            text = re.sub(r"\\f[BIRP]|^\.\w+ ?", "", m.group(1), flags=re.M).replace(" ", "")
            for form in forms:
                with self.subTest(page=page, form=form):
                    self.assertIn(form.rstrip("N"), text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
