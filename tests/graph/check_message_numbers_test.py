#!/usr/bin/env python3
"""Tests of check_message_numbers.py: the bare message numbers it finds in small sources, the
numbers it must leave alone, and the program's answer on a folder with one bad file."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import check_message_numbers as check  # noqa: E402


class FindingsTest(unittest.TestCase):
    def test_found(self):
        cases = [
            ("a returned number", "LONG Open() {\n  if (bad) return 14;\n  return 0;\n}\n",
             [(2, "returns 14")]),
            ("both arms of a returned choice",
             "LONG Load(bool a) {\n  return a ? 0x10 : 23;\n}\n",
             [(2, "returns 0x10"), (2, "returns 23")]),
            ("a returned number handed through a call",
             "LONG Hash() {\n  return finish(empty ? 1 : 30);\n}\n",
             [(2, "returns 1"), (2, "returns 30")]),
            ("a member function and an export",
             "LONG CEngine::Run(DWORD f) const {\n  return 2;\n}\n"
             "LONG WINAPI ExportW(BSTR s) {\n  return 5;\n}\n",
             [(2, "returns 2"), (5, "returns 5")]),
            ("a lambda declared LONG",
             "void F() {\n  auto fail = [&](LONG e) -> LONG {\n    return 40;\n  };\n}\n",
             [(3, "returns 40")]),
            ("a lambda without a result type inside a LONG function",
             "LONG F() {\n  return Behind([&] {\n    return 6;\n  });\n}\n",
             [(3, "returns 6")]),
            ("comparisons either way round",
             "void F(LONG number, LONG rc) {\n  if (number != 3011) G();\n"
             "  if (1004 == rc) G();\n  if (err.GetNumber() == 28) G();\n}\n",
             [(2, "compares with 3011"), (3, "compares with 1004"), (4, "compares with 28")]),
            ("a switch on a message number",
             "void F(LONG number) {\n  switch (number) {\n    case 3027:\n      break;\n  }\n}\n",
             [(3, "compares with 3027 (case)")]),
            ("the error record",
             "void F() {\n  Record(42);\n  lastError.Set(1033, 0);\n"
             "  slot.signatureError->SetInfo(1511);\n  SetFromLastError(1028, 0);\n}\n",
             [(2, "records 42"), (3, "records 1033"), (4, "records 1511"),
              (5, "records 1028")]),
        ]
        for comment, source, expected in cases:
            with self.subTest(comment):
                self.assertEqual(check.findings(source), expected)

    def test_left_alone(self):
        cases = [
            ("success and negative results",
             "LONG F() {\n  if (a) return -1;\n  return 0;\n}\n"),
            ("sizes and counts of functions of other types",
             "size_t Size() { return 16; }\nint Count() {\n  return 2;\n}\n"
             "static bool Ok() { return 1; }\n"),
            ("a declaration is no body", "LONG F(int a);\nint G() { return 3; }\n"),
            ("a lambda with its own result type inside a LONG function",
             "LONG F() {\n  auto size = [](int a) -> int { return 8; };\n  return 0;\n}\n"),
            ("names and comments",
             "LONG F() {\n  // return 2;\n  /* number == 3011 */\n  G(\"return 7;\");\n"
             "  return kMsgDecodeFailed;\n}\n"),
            ("variables that hold no message number",
             "void F(int n, SHORT count) {\n  if (n == 2 || count != 1004) G();\n"
             "  if (e.size == 3 || x.number == 5 || p->rc == 6) G();\n}\n"),
            ("a holder name declared with another type",
             "const char* Name(SHORT number) {\n  switch (number) {\n    case 1: return \"a\";\n"
             "  }\n  if (number == 2) return \"b\";\n  return nullptr;\n}\n"),
            ("other calls with numbers",
             "LONG F() {\n  s.resize(16);\n  bits.Set(3, true);\n  return Text(lang, 8060);\n}\n"),
        ]
        for comment, source in cases:
            with self.subTest(comment):
                self.assertEqual(check.findings(source), [])


class ProgramTest(unittest.TestCase):
    def run_check(self, root, allowed=None):
        argv = [sys.executable, str(HERE / "check_message_numbers.py"), str(root)]
        if allowed is not None:
            Path(root.parent, "allowed.txt").write_text(allowed)
            argv.append(str(Path(root.parent, "allowed.txt")))
        return subprocess.run(argv, capture_output=True, text=True)

    def test_a_bad_file_fails_unless_its_folder_is_allowed(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder, "crypto")
            for name, text in [
                    ("side/bad.cpp", "LONG F() {\n  return 2;\n}\n"),
                    ("side/bad_test.cpp", "void T(LONG rc) { EXPECT_TRUE(rc == 1004); }\n"),
                    ("side/testing/helper.cpp", "LONG H() { return 3; }\n"),
                    ("engine/good.h", "inline LONG G() { return kMsgSuccess; }\n")]:
                Path(root, name).parent.mkdir(parents=True, exist_ok=True)
                Path(root, name).write_text(text)
            run = self.run_check(root)
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn("side/bad.cpp:2: bare message number: returns 2", run.stdout)
            self.assertNotIn("bad_test.cpp", run.stdout)
            self.assertNotIn("helper.cpp", run.stdout)
            run = self.run_check(root, allowed="# until the rename\nside\n")
            self.assertEqual(run.returncode, 0, run.stdout)
            self.assertIn("folders still allowed: side", run.stdout)


if __name__ == "__main__":
    unittest.main()
