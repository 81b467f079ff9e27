#!/usr/bin/env python3
"""Tests of check_library_graph.py: what it reports for small graphs, and that the repository's
table rejects the edges the architecture forbids.

Usage: check_library_graph_test.py <the repository's table>
"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import check_library_graph as graph  # noqa: E402

TABLE = """
@low = low_a low_b
low_a:
low_b: low_a
mid: @low   # a comment
top: mid low_b
"""


def line(name, kind="STATIC_LIBRARY", links="", headers=""):
    return f"{name}\t{kind}\t{links}\t{headers}\n"


class CheckTest(unittest.TestCase):
    def test_reports(self):
        cases = [
            ("a graph that keeps to the table",
             line("low_a") + line("low_b", links="low_a;OpenSSL::Crypto;-ldl")
             + line("mid", links="$<LINK_ONLY:low_b>;/usr/lib/libz.so") + line("top", links="mid"),
             []),
            ("an edge the table lacks, through linking",
             line("low_a", links="mid") + line("mid"),
             ["edge not in the table: low_a -> mid"]),
            ("an edge the table lacks, through a header use",
             line("low_a") + line("low_b", headers="top") + line("top"),
             ["edge not in the table: low_b -> top"]),
            ("a wrapped private link is still an edge",
             line("low_a", links="$<LINK_ONLY:low_b>") + line("low_b"),
             ["edge not in the table: low_a -> low_b"]),
            ("a library missing from the table",
             line("low_a") + line("stray", links="low_a"),
             ["library not in the table: stray"]),
            ("an executable missing from the table is a test or a tool",
             line("low_a") + line("some_test", kind="EXECUTABLE", links="top;low_a"),
             []),
            ("an executable in the table is checked",
             line("low_a") + line("top", kind="EXECUTABLE", links="low_a"),
             ["edge not in the table: top -> low_a"]),
            ("a cycle, even of allowed edges",
             line("low_a", links="low_b") + line("low_b", links="low_a"),
             ["edge not in the table: low_a -> low_b", "cycle: low_a <-> low_b"]),
            ("a cycle through three libraries",
             line("low_a", links="top") + line("mid", links="low_a") + line("top", links="mid"),
             ["edge not in the table: low_a -> top", "cycle: low_a <-> mid <-> top"]),
        ]
        for comment, graph_text, expected in cases:
            with self.subTest(comment):
                self.assertEqual(graph.check(TABLE, graph_text), expected)

    def test_table_mistakes_are_refused(self):
        for comment, table in [("a rule without a colon", "low_a low_b\n"),
                               ("an unknown group", "low_a: @nothing\n"),
                               ("a target listed twice", "low_a:\nlow_a: low_b\n")]:
            with self.subTest(comment):
                with self.assertRaises(ValueError):
                    graph.check(table, "")

    def test_the_program_fails_and_names_the_edge(self):
        with tempfile.TemporaryDirectory() as folder:
            table, graph_file = Path(folder, "table.txt"), Path(folder, "graph.tsv")
            table.write_text(TABLE)
            graph_file.write_text(line("low_a", links="top") + line("top"))
            run = subprocess.run([sys.executable, str(HERE / "check_library_graph.py"),
                                  str(table), str(graph_file)], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("edge not in the table: low_a -> top", run.stdout)
            graph_file.write_text(line("low_a") + line("top", links="low_b") + line("low_b"))
            run = subprocess.run([sys.executable, str(HERE / "check_library_graph.py"),
                                  str(table), str(graph_file)], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout)


class RepositoryTableTest(unittest.TestCase):
    """The table of the repository forbids what the architecture forbids."""

    table = None

    def test_forbidden_edges(self):
        forbidden = [
            ("platform_sys", "platform_text"),  # sys <- text, not the reverse
            ("platform_text", "platform_registry"),
            ("asn1", "crypto_engine"),
            ("crypto_engine", "crypto_certs"),
            ("crypto_create_shared", "crypto_certs"),
            ("crypto_certs", "crypto_create"),
            ("crypto_create", "crypto_decode"),
            ("crypto_decode", "crypto_create"),
            ("crypto_create", "crypto_timestamp"),
            ("crypto_decode", "crypto_timestamp"),
            ("crypto_timestamp", "crypto_create"),
            ("crypto_engine", "crypto_face"),
            ("tarvelo_exchange", "crypto_face"),
            ("tarvelo_exchange", "crypto_engine"),
            ("vardec_ui", "crypto_face"),
        ]
        for user, used in forbidden:
            with self.subTest(f"{user} -> {used}"):
                graph_text = line(user, links=used) + line(used)
                self.assertIn(f"edge not in the table: {user} -> {used}",
                              graph.check(self.table, graph_text))

    def test_allowed_edges(self):
        allowed = [("platform_text", "platform_sys"), ("crypto_certs", "crypto_create_shared"),
                   ("crypto_create", "crypto_certs"), ("crypto_decode", "crypto_cms"),
                   ("crypto_face", "crypto_decode"), ("tarvelo_crypto_binding", "crypto_palvex_interface")]
        for user, used in allowed:
            with self.subTest(f"{user} -> {used}"):
                self.assertEqual(graph.check(self.table, line(user, links=used) + line(used)), [])


if __name__ == "__main__":
    RepositoryTableTest.table = Path(sys.argv.pop(1)).read_text(encoding="utf-8")
    unittest.main()
