// The text and file helpers, and the progress band's gradient, as tables of cases.
#include "portal/base/uMyFce.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "portal/testing/test_oracle.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scratch_folder.h"

namespace tarvelo {
namespace {

using namespace std::string_view_literals;

using testing_support::ReadFileText;
using testing_support::ScratchFolder;

TEST(MyFce, TrimRemovesCodesBelow33AtBothEnds) {
  EXPECT_EQ(Trim(" \t\r\n\x01x y\x1f "sv), "x y");
  EXPECT_EQ(Trim(u"\u0020\u0009a\u00A0"sv), u"a\u00A0");  // no-break space is not trimmed
  EXPECT_EQ(Trim("   "sv), "");
}

TEST(MyFce, NormalizeSerialNumber) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"000", "0"},                // zeros only keep one
      {"", ""},                    // empty stays empty
      {" 0a 0b ", "A0B"},          // trim, upper-case, blanks out, then the leading zero
      {"0", "0"},                  // a single zero is kept
      {"  00 00 1f  ", "1F"},      // zeros separated by blanks are leading zeros too
      {"\t01ab\r\n", "1AB"},       // control characters at the ends are trimmed
      {"0\t1", "\t1"},             // only blanks are removed inside, not tabs
      {"7fXyz", "7FXYZ"},          // only a to z change case
      {"\xE9" "a", "\xE9" "A"},    // an 8-bit letter is left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeSerialNumber(c.in), c.out);
    // The wide form (the answer's serial numbers) follows the same rules.
    const std::u16string wide_in(c.in.begin(), c.in.end());
    const std::u16string wide_out(c.out.begin(), c.out.end());
    EXPECT_EQ(NormalizeSerialNumber(std::u16string_view(wide_in)), wide_out);
  }
  // Letters beyond a to z keep their case in the wide form too.
  EXPECT_EQ(NormalizeSerialNumber(std::u16string_view(u" 00ša ")), u"šA");
}

TEST(MyFce, StripTrailingNul) {
  struct Case {
    std::u16string_view in;
    std::u16string_view out;
  };
  const Case cases[] = {
      {u"ABC\0"sv, u"ABC"},          // one NUL removed
      {u"ABC\0\0"sv, u"ABC\0"sv},    // only one
      {u"ABC"sv, u"ABC"},            // nothing to remove
      {u""sv, u""},                  // empty
      {u"\0"sv, u""},                // the NUL alone
      {u"A\0B"sv, u"A\0B"sv},        // an inner NUL stays
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(StripTrailingNul(cases[i].in), cases[i].out);
  }
}

TEST(MyFce, WrapLines76) {
  // length of the input -> lengths of the lines
  struct Case {
    std::size_t length;
    std::vector<std::size_t> lines;
  };
  const Case cases[] = {
      {0, {}},              // empty gives empty
      {1, {1}},             // short text unchanged
      {76, {76}},           // exactly one line, no LF
      {77, {76, 1}},        // one character more starts a second line
      {136, {76, 60}},      // the Base64 of 100 bytes
      {152, {76, 76}},      // two full lines, no trailing LF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text;
    for (std::size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('A' + i % 26));
    std::string wrapped = WrapLines76(text);
    std::vector<std::size_t> lines;
    std::string rejoined;
    std::size_t pos = 0;
    while (!wrapped.empty() && pos <= wrapped.size()) {
      std::size_t end = wrapped.find('\n', pos);
      if (end == std::string::npos) end = wrapped.size();
      lines.push_back(end - pos);
      rejoined += wrapped.substr(pos, end - pos);
      pos = end + 1;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(rejoined, text);
  }
}

TEST(MyFce, MakeTempFileNameGivesAFreeNameInTheTemporaryFolder) {
  ScratchFolder dir("tarvelo-test-");
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  std::string first = MakeTempFileName();
  std::string second = MakeTempFileName();
  ::setenv("TMPDIR", (dir.path() / "missing").c_str(), 1);
  std::string none = MakeTempFileName();
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  for (const std::string& name : {first, second}) {
    SCOPED_TRACE(name);
    std::filesystem::path path(name);
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(~[0-9A-F]+\.tmp)")));
    EXPECT_FALSE(std::filesystem::exists(path));  // the name is returned, the file is gone
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(none, "");  // no folder, no name
}

TEST(MyFce, AppendToFile) {
  ScratchFolder dir("tarvelo-test-");
  const std::filesystem::path file = dir.path() / "log.txt";

  // Created when missing, private, then appended to.
  EXPECT_TRUE(AppendToFile(file, "first\r\n"));
  EXPECT_TRUE(AppendToFile(file, "druh\xE1\r\n"));
  EXPECT_EQ(ReadFileText(file), "first\r\ndruh\xE1\r\n");
  EXPECT_EQ(testing_support::RunProcess({"stat", "-c", "%a", file.string()}).out, "600\n");

  // Empty text still makes the file.
  const std::filesystem::path empty = dir.path() / "empty.txt";
  EXPECT_TRUE(AppendToFile(empty, ""));
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);

  // Refusals: each returns false and writes nothing anywhere.
  const std::filesystem::path target = dir.path() / "target.txt";
  ASSERT_TRUE(testing_support::WriteFileBytes(target, "keep"));
  std::filesystem::create_symlink(target, dir.path() / "link.txt");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder");
  struct Case {
    const char* what;
    std::filesystem::path path;
  };
  const Case refusals[] = {
      {"a link is not followed", dir.path() / "link.txt"},
      {"a FIFO is no log file (and must not block)", dir.path() / "fifo"},
      {"a folder", dir.path() / "folder"},
      {"a missing folder is not created", dir.path() / "missing" / "log.txt"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(AppendToFile(c.path, "x"));
  }
  EXPECT_EQ(ReadFileText(target), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(MyFce, HorizontalGradientColorsMatchPython) {
  struct Case {
    const char* what;
    int width;
    RgbColor from;
    RgbColor to;
  };
  const RgbColor black{0, 0, 0};
  const RgbColor white{255, 255, 255};
  const RgbColor button_face{240, 240, 240};
  const Case cases[] = {
      {"black to white over 4", 4, black, white},
      {"the band's left half", 101, button_face, black},
      {"the band's right half", 101, black, button_face},
      {"one column is the start colour", 1, {10, 20, 30}, white},
      {"channels move apart", 7, {0, 255, 100}, {255, 0, 100}},
      {"uneven steps", 3, {1, 2, 3}, {200, 7, 250}},
  };
  std::string input;
  std::string ours;
  for (const Case& c : cases) {
    input += std::to_string(c.width);
    for (BYTE v : {c.from.red, c.from.green, c.from.blue, c.to.red, c.to.green, c.to.blue}) {
      input.append(" ").append(std::to_string(v));
    }
    input += "\n";
    for (const RgbColor& col : HorizontalGradientColors(c.width, c.from, c.to)) {
      ours += std::to_string(col.red) + "," + std::to_string(col.green) + "," +
              std::to_string(col.blue) + " ";
    }
    ours += "\n";
  }
  std::string python = tarvelo_test::Python(
      "import math, sys\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    n, *v = map(int, line.split())\n"
      "    cols = []\n"
      "    for k in range(n):\n"
      "        cols.append(','.join(str((v[c] + math.ceil((v[c + 3] - v[c]) / n * k)) % 256)\n"
      "                             for c in range(3)))\n"
      "    print(''.join(c + ' ' for c in cols))\n",
      input);
  EXPECT_EQ(ours, python);

  std::vector<RgbColor> four = HorizontalGradientColors(4, black, white);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[1], (RgbColor{64, 64, 64}));
  EXPECT_EQ(four[3], (RgbColor{192, 192, 192}));
  EXPECT_TRUE(HorizontalGradientColors(0, black, white).empty());
  EXPECT_TRUE(HorizontalGradientColors(-5, black, white).empty());
}

}  // namespace
}  // namespace tarvelo
