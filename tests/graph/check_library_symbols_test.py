#!/usr/bin/env python3
"""Tests of check_library_symbols.py: what it reports for small symbol sets, and, on two real
archives compiled here, that a call against the table's direction fails the check.

Usage: check_library_symbols_test.py --cc <C compiler> --ar <ar> --nm <nm>
"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import check_library_symbols as symbols  # noqa: E402
from check_library_graph import read_table  # noqa: E402

TOOLS = {"--cc": "cc", "--ar": "ar", "--nm": "nm"}

TABLE = """
low:
mid: low
top: mid low
"""


class ReadTest(unittest.TestCase):
    def test_nm_output(self):
        nm_output = "\n".join([
            "lib.a[one.o]:",
            "own_call T 0 10",
            "inline_copy W 0 8",
            "DW.ref.__gxx_personality_v0 V 0 8",
            "needed U         ",
            "own_call U         ",     # another member's definition meets it
            "optional w         ",
            "lib.a[two.o]:",
            "needed U         ",
            "later U         ",
        ])
        defined, undefined = symbols.read_symbols(nm_output)
        self.assertEqual(defined, {"own_call", "inline_copy", "DW.ref.__gxx_personality_v0"})
        self.assertEqual(undefined, {"needed": "one.o", "later": "two.o"})

    def test_known_violations_file(self):
        self.assertEqual(symbols.read_known("# why\nmid -> top  # until the move\n\n"),
                         {("mid", "top")})
        for bad in ("mid top\n", "-> top\n", "mid ->\n"):
            with self.subTest(bad):
                with self.assertRaises(ValueError):
                    symbols.read_known(bad)


class CheckTest(unittest.TestCase):
    rules = read_table(TABLE)

    def test_reports(self):
        def lib(defined=(), needed=()):
            return set(defined), {n: "x.o" for n in needed}

        cases = [
            ("needs met below", {"low": lib(["a"]), "mid": lib(["b"], ["a"]),
                                 "top": lib([], ["a", "b"])}, set(), {}, {}, []),
            ("a need from outside is no edge", {"low": lib([], ["strlen", "EVP_sign"])},
             set(), {}, {}, []),
            ("a need met only above", {"low": lib([], ["b"]), "mid": lib(["b"])}, set(),
             {("low", ("mid",)): ["b"]}, {}, []),
            ("defined both above and in an allowed library", {
                "low": lib(["c"]), "mid": lib(["c"], ["c2"]), "top": lib(["c", "c2"])},
             set(), {("mid", ("top",)): ["c2"]}, {}, []),
            ("defined in two forbidden libraries", {
                "low": lib([], ["d"]), "mid": lib(["d"]), "top": lib(["d"])}, set(),
             {("low", ("mid", "top")): ["d"]}, {}, []),
            ("a known edge is tolerated", {"low": lib([], ["b"]), "mid": lib(["b"])},
             {("low", "mid")}, {}, {("low", ("mid",)): ["b"]}, []),
            ("a known edge that matches nothing is named", {"low": lib(["a"])},
             {("low", "mid")}, {}, {}, [("low", "mid")]),
            ("a library outside the table is not checked",
             {"low": lib(["a"]), "stray": lib([], ["a", "zz"]), "mid": lib(["zz"])}, set(),
             {}, {}, []),
        ]
        for comment, syms, known, new, tolerated, unused in cases:
            with self.subTest(comment):
                self.assertEqual(symbols.check(self.rules, syms, known),
                                 (new, tolerated, unused))


class ArchiveTest(unittest.TestCase):
    """Two archives compiled from C: low calls a function of top, which the table forbids."""

    def build(self, folder, name, source):
        c, o, a = (Path(folder, name + ext) for ext in (".c", ".o", ".a"))
        c.write_text(source)
        subprocess.run([TOOLS["--cc"], "-c", "-o", str(o), str(c)], check=True)
        subprocess.run([TOOLS["--ar"], "rcs", str(a), str(o)], check=True)
        return a

    def run_check(self, folder, archives, known=None):
        table, listing = Path(folder, "table.txt"), Path(folder, "archives.tsv")
        table.write_text(TABLE)
        listing.write_text("".join(f"{n}\t{p}\n" for n, p in archives.items()))
        argv = [sys.executable, str(HERE / "check_library_symbols.py"), str(table), str(listing)]
        if known is not None:
            Path(folder, "known.txt").write_text(known)
            argv.append(str(Path(folder, "known.txt")))
        return subprocess.run(argv + ["--nm", TOOLS["--nm"]], capture_output=True, text=True)

    def test_a_bad_edge_fails_and_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            low = self.build(folder, "low", "#include <string.h>\n"
                             "int top_value(void);\n"
                             "int low_value(const char* s) { return (int)strlen(s); }\n"
                             "int low_uses_top(void) { return top_value(); }\n")
            top = self.build(folder, "top", "int low_value(const char* s);\n"
                             "int top_value(void) { return low_value(\"ab\"); }\n")
            run = self.run_check(folder, {"low": low, "top": top})
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn("symbol not in the table: low -> top", run.stdout)
            self.assertIn("low.o: top_value", run.stdout)
            self.assertNotIn("strlen", run.stdout)
            run = self.run_check(folder, {"low": low, "top": top}, known="low -> top\n")
            self.assertEqual(run.returncode, 0, run.stdout)
            self.assertIn("known violation (tolerated): low -> top", run.stdout)

    def test_the_allowed_direction_passes(self):
        with tempfile.TemporaryDirectory() as folder:
            low = self.build(folder, "low", "int low_value(void) { return 1; }\n")
            top = self.build(folder, "top", "int low_value(void);\n"
                             "int top_value(void) { return low_value() + 1; }\n")
            run = self.run_check(folder, {"low": low, "top": top}, known="")
            self.assertEqual(run.returncode, 0, run.stdout)
            self.assertIn("no symbol outside the table", run.stdout)

    def test_an_archive_not_built_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            run = self.run_check(folder, {"low": Path(folder, "absent.a")})
            self.assertEqual(run.returncode, 1)
            self.assertIn("archive not built: low", run.stdout)


if __name__ == "__main__":
    for flag in TOOLS:
        if flag in sys.argv:
            i = sys.argv.index(flag)
            TOOLS[flag] = sys.argv[i + 1]
            del sys.argv[i:i + 2]
    unittest.main()
