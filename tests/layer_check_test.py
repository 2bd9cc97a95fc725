"""The includes of the sources against the layers of layers.txt: no include
runs up a layer or sideways into a layer its own is not ordered against."""
import os
import re
import tempfile
import unittest

SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TABLE = "layers.txt"
SOURCE_ENDINGS = (".c", ".cpp", ".h", ".h.in")
# Both forms: every target sees the source root, so <platform/...> reaches
# the project's headers as "platform/..." does.
INCLUDE = re.compile(r'^\s*#\s*include\s*("([^"]+)"|<([^>]+)>)')


class TableError(Exception):
    pass


def read_table(path):
    """The layers, what each may include (its own layer and those below it),
    and the free folders."""
    below = {}
    free = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("free:"):
                free += line[len("free:"):].split()
                continue
            chain = [part.strip() for part in line.split("<")]
            if any(not part or " " in part for part in chain):
                raise TableError(f"{path}:{number}: not a line 'A < B < ...': {raw.strip()}")
            for layer in chain:
                below.setdefault(layer, set())
            for lower, upper in zip(chain, chain[1:]):
                below[upper].add(lower)
    # Each layer may include what lies below it through any line.
    reach = {}
    for layer in below:
        seen, todo = set(), list(below[layer])
        while todo:
            lower = todo.pop()
            if lower not in seen:
                seen.add(lower)
                todo += below[lower]
        if layer in seen:
            raise TableError(f"{path}: {layer} is below itself")
        reach[layer] = seen
    return reach, free


def layer_of(path, layers):
    """The longest layer holding `path` (a path from the source root)."""
    best = None
    for layer in layers:
        if (path == layer or path.startswith(layer + "/")) and (best is None or len(layer) > len(best)):
            best = layer
    return best


def source_files(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            # Build trees, packages and hidden folders hold no sources.
            dirs[:] = [d for d in dirs if not d.startswith((".", "build", "dist"))]
        for name in files:
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.normpath(os.path.join(rel, name))


def check(root):
    """The arrows that break the order, one message each."""
    reach, free = read_table(os.path.join(root, TABLE))
    layers = list(reach)
    problems = []
    for path in sorted(source_files(root)):
        if layer_of(path, free):
            continue
        own = layer_of(path, layers)
        if own is None:
            problems.append(f"{path}: in no layer of {TABLE}")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = m.group(2) or m.group(3)
                named = os.path.exists(os.path.join(root, header)) or header.startswith(
                    tuple(layer + "/" for layer in layers))
                if m.group(3) and not named:
                    continue  # a system header
                # Headers are named from the source root; a bare name is a
                # neighbour in the same folder.
                if not named:
                    beside = os.path.normpath(os.path.join(os.path.dirname(path), header))
                    if os.path.exists(os.path.join(root, beside)):
                        header = beside
                theirs = layer_of(header, layers)
                where = f"{path}:{number}: #include {m.group(1)}"
                if theirs is None:
                    problems.append(f"{where}: the header is in no layer of {TABLE}")
                elif theirs != own and theirs not in reach[own]:
                    way = "up" if own in reach[theirs] else "sideways"
                    problems.append(f"{where} runs {way}: {own} may not include {theirs}")
    return problems


class LayerCheck(unittest.TestCase):
    def test_the_sources_keep_the_order_of_the_layers(self):
        problems = check(SOURCE_ROOT)
        if problems:
            self.fail("includes against the order of " + TABLE + ":\n" + "\n".join(problems))

    def test_arrows_up_and_sideways_are_found(self):
        table = "low < mid < high\nlow < side\nfree: tests\n"
        files = {
            "low/a.h": "",
            "mid/b.h": '#include "low/a.h"\n',  # down: good
            "mid/c.cpp": '#include "mid/b.h"\n#include "high/d.h"\n',  # up
            "mid/g.cpp": "#include <string>\n#include <low/a.h>\n#include <high/d.h>\n",  # up too
            "high/d.h": '#include "side/e.h"\n',  # sideways
            "side/e.h": '#include "e2.h"\n',  # a neighbour, by its bare name
            "side/e2.h": "",
            "tests/t.cpp": '#include "high/d.h"\n',  # free
            "other/f.cpp": "",  # in no layer
        }
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, TABLE), "w") as f:
                f.write(table)
            for name, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            self.assertEqual(check(root), [
                'high/d.h:1: #include "side/e.h" runs sideways: high may not include side',
                'mid/c.cpp:2: #include "high/d.h" runs up: mid may not include high',
                "mid/g.cpp:3: #include <high/d.h> runs up: mid may not include high",
                "other/f.cpp: in no layer of layers.txt",
            ])

    def test_a_circle_in_the_table_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, TABLE)
            with open(path, "w") as f:
                f.write("a < b\nb < a\n")
            with self.assertRaisesRegex(TableError, "below itself"):
                read_table(path)


if __name__ == "__main__":
    unittest.main()
