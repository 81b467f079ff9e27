#!/usr/bin/env python3
"""Tests of check_message_numbers.py: the bare message numbers it finds in small sources, the
numbers it must leave alone, and the program's answer on a folder with bad files."""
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
            ("the string table's lookup, as the base of a language's block",
             "void F(UINT block) {\n  LoadLangString(8017 + block, &caption);\n"
             "  LoadLangString(static_cast<UINT>(0x1F51), &text);\n}\n",
             [(2, "looks up text 8017"), (3, "looks up text 0x1F51")]),
            ("a lookup built on it, and one built on that, with each arm of a choice",
             "std::u16string Text(SHORT language, UINT id) {\n"
             "  LoadLangString(id + static_cast<UINT>(kLanguageBlock * language), &out);\n"
             "  return out;\n}\n"
             "void F(SHORT lang, int many) {\n"
             "  auto optional_line = [&](UINT id) { return hide ? u\"\" : Text(lang, id); };\n"
             "  title = Text(lang, 8022);\n"
             "  label = Text(lang, many > 1 ? 8015 : (hide ? 8034 : 8014));\n"
             "  line = optional_line(8003);\n}\n",
             [(7, "looks up text 8022"), (8, "looks up text 8014"), (8, "looks up text 8015"),
              (8, "looks up text 8034"), (9, "looks up text 8003")]),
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
            ("a lookup's names, its other arguments, and calls that are no lookup",
             "std::u16string LangText(const CCryptoContext& engine, int id, bool numbered,\n"
             "                        LONG index) {\n"
             "  LoadLangString(static_cast<UINT>(id + kLanguageBlock * 2), &text);\n"
             "  return FormatText(text, index + 1);\n}\n"
             "void F(const CCryptoContext& engine, int count) {\n"
             "  a = LangText(engine, count == 1 ? kMsgFileLabel : kMsgFilesLabel, true, 3);\n"
             "  LoadLangString(kMsgVersionFormat + Block(2), &b);\n"
             "  c = Show(engine, 8022);\n}\n"),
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
                    ("side/text.h", "std::u16string Text(SHORT language, int id);\n"),
                    ("side/text.cpp",
                     "std::u16string Text(SHORT language, int id) {\n"
                     "  LoadLangString(static_cast<UINT>(id + kLanguageBlock * language), &out);\n"
                     "  return out;\n}\n"),
                    ("side/dialog.cpp",
                     "void D(SHORT lang) {\n  caption = Text(lang, kMsgWarningCaption);\n"
                     "  question = Text(lang, 8028);\n}\n"),
                    ("side/bad_test.cpp", "void T(LONG rc) { EXPECT_TRUE(rc == 1004); }\n"),
                    ("side/testing/helper.cpp", "LONG H() { return 3; }\n"),
                    ("engine/good.h", "inline LONG G() { return kMsgSuccess; }\n")]:
                Path(root, name).parent.mkdir(parents=True, exist_ok=True)
                Path(root, name).write_text(text)
            run = self.run_check(root)
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn("side/bad.cpp:2: bare message number: returns 2", run.stdout)
            # A lookup defined in one file is known in the others.
            self.assertIn("side/dialog.cpp:3: bare message number: looks up text 8028",
                          run.stdout)
            self.assertIn("2 bare message number(s)", run.stdout)
            self.assertNotIn("bad_test.cpp", run.stdout)
            self.assertNotIn("helper.cpp", run.stdout)
            run = self.run_check(root, allowed="# until the rename\nside\n")
            self.assertEqual(run.returncode, 0, run.stdout)
            self.assertIn("folders still allowed: side", run.stdout)


if __name__ == "__main__":
    unittest.main()
