// The output path list: splitting, stepping through it and writing with each CfgToFile mode.
#include "crypto/create_shared/output_file_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/bstr.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using testing_support::ReadFileText;

const BYTE* Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

TEST(COutputFileList, SplitsAndSteps) {
  struct Row {
    const char* why;
    std::u16string list;
    std::vector<std::string> paths;
  } rows[] = {
      {"bars before, between (two) and after", u"|a||b|", {"a", "b"}},
      {"one path", u"C:\\out\\x.p7m", {"C:\\out\\x.p7m"}},
      {"three bars between", u"a|||b", {"a", "b"}},
      {"line feeds are part of a name", u"a\nb|c", {"a\nb", "c"}},
      {"Czech letters in the ANSI code page",
       u"\u017elu\u0165ou\u010dk\u00fd|b",
       {"\x9elu\x9d"
        "ou\xe8k\xfd",
        "b"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    COutputFileList list(0);
    platform::Bstr text(r.list);
    ASSERT_EQ(list.SetPaths(text.get()), 0);
    for (size_t i = 0; i < r.paths.size(); ++i) {
      if (i > 0) {
        ASSERT_EQ(list.NextPath(false), 0);
      }
      EXPECT_EQ(list.CurrentPath(), r.paths[i]);
    }
    EXPECT_EQ(list.NextPath(false), 14);  // none left
    EXPECT_EQ(list.NextPath(true), 0);    // back to the first
    EXPECT_EQ(list.CurrentPath(), r.paths[0]);
  }
}

TEST(COutputFileList, RefusedLists) {
  COutputFileList list(0);
  EXPECT_EQ(list.SetPaths(nullptr), 19);
  platform::Bstr empty(u"");
  EXPECT_EQ(list.SetPaths(empty.get()), 19);
  platform::Bstr bars(u"||");
  EXPECT_EQ(list.SetPaths(bars.get()), 14);  // nothing but separators: no path to take first
  platform::Bstr foreign(u"a\u4e2d.txt");
  EXPECT_EQ(list.SetPaths(foreign.get()), 1);  // not in the ANSI code page
  EXPECT_EQ(list.Write(Bytes("x"), 1), 20);    // and no path to write to
}

TEST(COutputFileList, WriteModes) {
  testing_support::ScopedUserState state;
  const auto dir = state.root() / "out";
  std::filesystem::create_directories(dir);
  struct Row {
    const char* why;
    SHORT options;
    std::string after;
  } rows[] = {
      {"0 appends", 0, "oldnew"},
      {"vdFileDer alone appends", vdFileDer, "oldnew"},
      {"vdOverwrite replaces", vdOverwrite, "new"},
      {"vdAddIntoPkcs7 replaces", vdAddIntoPkcs7, "new"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto file = dir / "r.p7s";
    ASSERT_TRUE(testing_support::WriteFileBytes(file, "old"));
    COutputFileList list(r.options);
    platform::Bstr path = platform::Bstr::from_utf8(file.string());
    ASSERT_EQ(list.SetPaths(path.get()), 0);
    EXPECT_EQ(list.Write(Bytes("new"), 3), 0);
    EXPECT_EQ(ReadFileText(file), r.after);
  }
  // A new file is created in either mode; each path of the list takes its own result.
  COutputFileList list(0);
  platform::Bstr paths =
      platform::Bstr::from_utf8((dir / "a").string() + "|" + (dir / "b").string());
  ASSERT_EQ(list.SetPaths(paths.get()), 0);
  EXPECT_EQ(list.Write(Bytes("1"), 1), 0);
  ASSERT_EQ(list.NextPath(false), 0);
  EXPECT_EQ(list.Write(Bytes("22"), 2), 0);
  EXPECT_EQ(ReadFileText(dir / "a"), "1");
  EXPECT_EQ(ReadFileText(dir / "b"), "22");
  // A path in a missing folder cannot be created.
  platform::Bstr missing = platform::Bstr::from_utf8((dir / "no" / "x").string());
  ASSERT_EQ(list.SetPaths(missing.get()), 0);
  EXPECT_EQ(list.Write(Bytes("x"), 1), 20);
}

}  // namespace
